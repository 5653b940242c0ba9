#pragma once
// Memory figures of the machine and of this process, in bytes, read once at
// construction. A figure whose query fails stays 0: callers that divide by
// one must test it first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vg {

struct system_memory {
    system_memory();

    std::uint64_t physical_memory = 0;
    // What the system can hand out without swapping (MemAvailable).
    std::uint64_t available_memory = 0;
    // Resident size of this process.
    std::uint64_t resident_size = 0;
};

// What this process may still take, in bytes: the least of physical memory
// less its resident size, its address-space limit (RLIMIT_AS) less the
// address space it holds, and the memory limit of its cgroup (and of every
// group above it) less what the group uses. Free blocks of the heap count as
// room under each, since the next block comes from them. Changes with every
// block taken or freed: measured at each call (a few small reads under /proc
// and /sys). No limit known: the largest figure there is.
std::uint64_t memory_room();

// The figures memory_room() weighs, for a caller that wants to say which one
// binds. A limit of 0 is no limit.
struct memory_limits {
    std::uint64_t physical = 0;
    std::uint64_t resident = 0;
    std::uint64_t address_space_limit = 0;
    std::uint64_t address_space = 0;
    std::optional<std::uint64_t> cgroup_room;
    std::uint64_t heap_free = 0;

    static memory_limits of_this_process();
    std::uint64_t room() const;
};

// The room a memory cgroup leaves: for the group named in `membership` (the
// text of /proc/self/cgroup) and each group above it, whose folders lie
// under `root` (/sys/fs/cgroup: the unified hierarchy's memory.max and
// memory.current, or a version 1 "memory" hierarchy's memory.limit_in_bytes
// and memory.usage_in_bytes), the limit less the usage, the inactive file
// cache (memory.stat) counted as free; the least of them. Nothing when no
// group on the way has a limit.
std::optional<std::uint64_t> cgroup_memory_room(std::string const& root, std::string const& membership);

// Hands the pages of the heap's freed blocks back to the system once the
// freed blocks (the free top of the heap aside) have grown by `growth`
// bytes since they were last handed back, or since the lowest figure seen
// after that: small blocks coming and going leave them alone, holes that
// no block of the next size fits do not stay resident. The blocks stay free
// for the heap to hand out, faulting their pages in again when used; a free
// top up to `keep_top` bytes keeps its pages. True when pages were handed
// back.
bool give_back_freed_pages(std::size_t growth, std::size_t keep_top);

// Whether this program's heap keeps the pages of freed blocks itself (no
// block mapped on its own, a high trim threshold: see the program's start).
// The mask filters' raster scratch is then not kept between calls: a kept
// block would only hold memory the next picture could take. (The PNG
// encoder still keeps its blocks: it takes them on the workers, whose heaps
// are not the one the pictures come from.) False until the program says
// otherwise.
void set_heap_keeps_freed_pages(bool keeps);
bool heap_keeps_freed_pages();

}  // namespace vg
