/*
 * Collects time stamps while the timer lives and turns them into durations only when the report is
 * written. The constructor records the start, lap() appends the current time, and the destructor
 * hands its own end time to write_report(), which walks the laps in order and measures each from
 * the one before.
 */
#include <vg/core/scoped_timer.h>

#include <cstdlib>
#include <iostream>

namespace vg {

namespace {

double seconds_between(scoped_timer::clock::time_point from, scoped_timer::clock::time_point to)
{
    auto const micro = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return static_cast<double>(micro) / 1000000.0;
}

double gigabytes_per_second(std::uint64_t bytes, double seconds)
{
    return static_cast<double>(bytes) / seconds / 1024.0 / 1024.0 / 1024.0;
}

}  // namespace

scoped_timer::scoped_timer(std::string name_, bool print_, std::uint64_t bytes_)
    : name(std::move(name_)), print(print_), bytes(bytes_), start(clock::now())
{
}

scoped_timer::~scoped_timer()
{
    if (!print)
        return;
    // An exception raised while reporting ends the program here instead of leaving the destructor.
    try {
        write_report(std::cout, clock::now());
    } catch (...) {
        std::abort();
    }
}

void scoped_timer::lap(std::string const& text, int lap_bytes)
{
    // The number is the count of laps before this one is added, so the first lap is labelled 0.
    std::string label = std::to_string(laps.size());
    if (!text.empty()) {
        label += ' ';
        label += text;
    }
    laps.push_back({std::move(label), clock::now(), lap_bytes});
}

void scoped_timer::write_report(std::ostream& out, clock::time_point now) const
{
    double const total = seconds_between(start, now);
    if (!name.empty()) {
        out << total << " \t<- " << name;
        // A run shorter than one microsecond truncates to 0 seconds; the test keeps it out of the
        // division.
        if (bytes != 0 && total > 0)
            out << " \t" << gigabytes_per_second(bytes, total) << " GB/s";
        out << std::endl;
    } else {
        out << "timer time: " << total << std::endl;
    }
    clock::time_point previous = start;
    for (auto const& entry : laps) {
        double const duration = seconds_between(previous, entry.time);
        out << "  " << duration << " \t<- " << entry.label;
        if (entry.bytes != 0 && duration > 0)
            out << " \t" << gigabytes_per_second(static_cast<std::uint64_t>(entry.bytes), duration)
                << " GB/s";
        out << std::endl;
        previous = entry.time;
    }
    if (!laps.empty())
        out << "  " << seconds_between(previous, now) << " to end" << std::endl;
}

}  // namespace vg
