#pragma once
// Large pixel blocks kept after release for the next allocation of the same
// size. A fresh block of tens of megabytes costs a page fault per page on
// first touch (more than most operations on it), and the allocator hands
// blocks that large back to the system at once; results of the scaling,
// rotation and filters are made and dropped at that size all day. At most
// two blocks (and 512 MB) are kept, the oldest going first.

#include <cstddef>

namespace vg::block_cache {

// Blocks below this size come from the allocator directly.
inline constexpr std::size_t smallest_kept = std::size_t{8} << 20;

// A kept block of exactly `bytes`, or nullptr.
void* take(std::size_t bytes) noexcept;

// Keeps `block` (of `bytes`, from std::malloc) or frees it.
void give(void* block, std::size_t bytes) noexcept;

// Frees every kept block.
void clear() noexcept;

}  // namespace vg::block_cache
