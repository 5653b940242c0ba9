#pragma once
// A named timer with laps. When it ends (and `print` is set) it writes the
// total time, the throughput and every lap to standard output:
//
//   0.0123 \t<- name \t1.5 GB/s
//     0.004 \t<- 0 load
//     0.008 \t<- 1
//     0.0003 to end
//
// Durations are truncated to whole microseconds; "GB" means 2^30 bytes.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vg {

class scoped_timer {
public:
    using clock = std::chrono::steady_clock;

    struct lap_entry {
        std::string label;
        clock::time_point time;
        int bytes;
    };

    scoped_timer(std::string name, bool print = true, std::uint64_t bytes = 0);
    ~scoped_timer();
    scoped_timer(scoped_timer const&) = delete;
    scoped_timer& operator=(scoped_timer const&) = delete;

    void lap(std::string const& text = std::string(), int bytes = 0);

    // Writes the report that the destructor prints, measured up to `now`.
    void write_report(std::ostream& out, clock::time_point now) const;

    std::string name;
    std::vector<lap_entry> laps;
    bool print;
    std::uint64_t bytes;
    clock::time_point start;  // the owner may reset it
};

}  // namespace vg
