/*
 * Lends out malloc buffers from a table shared under one mutex: constructing a block takes its
 * slot's buffer out, and destroying or overwriting the block puts it back or frees it. A buffer
 * belongs either to the table or to one block, so two blocks never share memory.
 */
#include <vg/files/kept_blocks.h>

#include <cstdlib>
#include <mutex>
#include <utility>

namespace vg::kept_blocks {

namespace {

struct kept {
    unsigned char* data = nullptr;
    std::size_t capacity = 0;
};

std::mutex& slots_mutex()
{
    static std::mutex mutex;
    return mutex;
}

kept* slots()
{
    static kept list[slot_count];
    return list;
}

}  // namespace

block::block(std::size_t slot, std::size_t bytes) : slot_(slot < slot_count ? slot : slot_count - 1)
{
    {
        std::lock_guard<std::mutex> lock(slots_mutex());
        kept& k = slots()[slot_];
        // A kept buffer that is too small stays in the slot; the new one competes with it in
        // give_back.
        if (k.data != nullptr && k.capacity >= bytes) {
            data_ = std::exchange(k.data, nullptr);
            capacity_ = std::exchange(k.capacity, 0);
            return;
        }
    }
    // malloc(0) may return null, which would look like memory running out. Capacity stays 0, so
    // give_back frees this byte.
    data_ = static_cast<unsigned char*>(std::malloc(bytes > 0 ? bytes : 1));
    capacity_ = data_ != nullptr ? bytes : 0;
}

block::~block()
{
    give_back();
}

block::block(block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      slot_(other.slot_)
{
}

block& block::operator=(block&& other) noexcept
{
    if (this != &other) {
        give_back();
        data_ = std::exchange(other.data_, nullptr);
        capacity_ = std::exchange(other.capacity_, 0);
        slot_ = other.slot_;
    }
    return *this;
}

void block::give_back() noexcept
{
    if (data_ == nullptr)
        return;
    unsigned char* freed = data_;
    {
        std::lock_guard<std::mutex> lock(slots_mutex());
        kept& k = slots()[slot_];
        // The larger of the two stays.
        if (k.capacity < capacity_) {
            // With 10 bytes kept and 20 returned, the 10 are freed; on a tie the returned buffer
            // is.
            freed = k.data;
            k.data = data_;
            k.capacity = capacity_;
        }
    }
    std::free(freed);
    data_ = nullptr;
    capacity_ = 0;
}

void clear() noexcept
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    for (std::size_t i = 0; i < slot_count; ++i) {
        std::free(slots()[i].data);
        // Without the reset the next block would be handed freed memory.
        slots()[i] = kept();
    }
}

}  // namespace vg::kept_blocks
