#pragma once
// A file's time in nanoseconds since 1970, as the program compares shots by
// it. A drive may hold any time a program set (ext4 keeps times up to the
// year 2446, a card's file system what its writer put there): one beyond
// what nanoseconds in 64 bits reach (the years 1678 to 2262) is taken as
// the nearest of those ends, never overflowing.

#include <cstdint>
#include <limits>

namespace file_times {

inline std::int64_t nanoseconds(std::int64_t seconds, std::int64_t nanoseconds_in)
{
    constexpr std::int64_t per_second = 1000000000;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max() / per_second - 1;
    if (seconds > most)
        return std::numeric_limits<std::int64_t>::max();
    if (seconds < -most)
        return std::numeric_limits<std::int64_t>::min();
    return seconds * per_second + nanoseconds_in;
}

template <typename Time>
std::int64_t nanoseconds(Time const& t)
{
    return nanoseconds(static_cast<std::int64_t>(t.tv_sec), static_cast<std::int64_t>(t.tv_nsec));
}

}  // namespace file_times
