#pragma once
// Memory figures of the machine and of this process, in bytes, read once at
// construction. A figure whose query fails stays 0: callers that divide by
// one must test it first.

#include <cstddef>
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
