#pragma once
// Working memory of the PNG encoder kept from one encoding to the next: the
// filtered rows and the compressed pieces of a 24 MP picture come to tens
// of megabytes each time, and a fresh block costs a page fault per page on
// first touch (on a loaded machine more than the filtering itself). Each
// slot keeps at most one block, the largest asked of it so far; a slot in
// use when asked again (two encodings at once) gives a block of its own
// that is freed after use.

#include <cstddef>

namespace vg::kept_blocks {

// Slots: the filtered rows, then one per compressed piece.
inline constexpr std::size_t filtered_rows_slot = 0;
inline constexpr std::size_t first_piece_slot = 1;
inline constexpr std::size_t slot_count = 65;

// A block of at least `bytes` for `slot`; its contents are undefined.
// Empty when memory runs out.
class block {
public:
    block() = default;
    block(std::size_t slot, std::size_t bytes);
    ~block();
    block(block&& other) noexcept;
    block& operator=(block&& other) noexcept;
    block(block const&) = delete;
    block& operator=(block const&) = delete;

    unsigned char* data() const { return data_; }
    explicit operator bool() const { return data_ != nullptr; }

private:
    void give_back() noexcept;

    unsigned char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t slot_ = 0;
};

// Frees every kept block.
void clear() noexcept;

}  // namespace vg::kept_blocks
