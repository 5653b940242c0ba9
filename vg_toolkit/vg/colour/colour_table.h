#pragma once
// A table of packed 32-bit colours (0xAARRGGBB) indexed by a 24-bit colour
// (r << 16) | (g << 8) | b: one block holding the entries plus 32 spare
// bytes, so kernels may read a vector past the last entry. The entries start
// at the block's start, aligned to at least 16 bytes.

#include <cstddef>
#include <cstdint>

namespace vg {

class colour_table {
public:
    static constexpr std::int64_t full_count = 16777216;

    colour_table() = default;
    // Entries are not initialised; throws std::bad_alloc.
    explicit colour_table(std::int64_t count) { allocate(count); }
    colour_table(colour_table&& other) noexcept;
    colour_table& operator=(colour_table&& other) noexcept;
    colour_table(colour_table const&) = delete;
    colour_table& operator=(colour_table const&) = delete;
    ~colour_table();

    // Replaces the block by a new one of `count` uninitialised entries;
    // throws std::bad_alloc and then holds nothing.
    void allocate(std::int64_t count);

    std::uint32_t* data() const { return entries; }
    std::int64_t count() const { return entry_count; }

    // Entry i becomes 0xFF000000 | i (opaque, the colour unchanged), written
    // in row bands over the band loop's workers.
    void fill_identity();

private:
    void release() noexcept;

    void* block = nullptr;
    std::size_t mapped = 0;  // length of a block mapped on its own, else 0
    std::uint32_t* entries = nullptr;
    std::int64_t entry_count = 0;
};

}  // namespace vg
