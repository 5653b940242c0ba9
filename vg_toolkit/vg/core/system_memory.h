#pragma once
// Memory figures of the machine and of this process, in bytes, read once at
// construction. A figure whose query fails stays 0: callers that divide by
// one must test it first.

#include <cstdint>

namespace vg {

struct system_memory {
    system_memory();

    std::uint64_t physical_memory = 0;
    // What the system can hand out without swapping (MemAvailable).
    std::uint64_t available_memory = 0;
    // Resident size of this process.
    std::uint64_t resident_size = 0;
};

}  // namespace vg
