/*
 * Holds up to two released blocks in a process-wide table so that a later request of the same size
 * can reuse one. A block passes from the caller to the table in give and back in take, and whoever
 * holds it must release it. One mutex guards the slots, and memory is freed only after it is
 * unlocked, so a slow free holds up no other thread.
 */
#include <vg/core/block_cache.h>

#include <cstdlib>
#include <mutex>

namespace vg::block_cache {

namespace {

constexpr int capacity = 2;
constexpr std::size_t most_bytes = std::size_t{512} << 20;

struct kept_blocks {
    std::mutex mutex;
    void* block[capacity] = {};
    std::size_t bytes[capacity] = {};  // 0: slot free
    unsigned long long age[capacity] = {};
    // Counts the blocks kept so far; each takes the next number as its age, so the lowest age is
    // the oldest block.
    unsigned long long clock = 0;
};

// Never destroyed: images released by other static destructors still give
// their blocks back.
kept_blocks& kept()
{
    static kept_blocks* const blocks = new kept_blocks;
    return *blocks;
}

}  // namespace

// The block still holds its former contents, and its slot is emptied so that no second caller can
// get it.
void* take(std::size_t bytes) noexcept
{
    if (bytes < smallest_kept)
        return nullptr;
    kept_blocks& k = kept();
    std::lock_guard<std::mutex> lock(k.mutex);
    for (int i = 0; i < capacity; ++i)
        if (k.bytes[i] == bytes) {
            void* const block = k.block[i];
            k.block[i] = nullptr;
            k.bytes[i] = 0;
            return block;
        }
    return nullptr;
}

void give(void* block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < smallest_kept || bytes > most_bytes) {
        std::free(block);
        return;
    }
    void* dropped[capacity] = {};
    {
        kept_blocks& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        // The slot of a free one, else of the oldest; blocks over the byte
        // limit go as well.
        int slot = 0;
        for (int i = 0; i < capacity; ++i) {
            if (k.bytes[i] == 0) {
                slot = i;
                break;
            }
            if (k.age[i] < k.age[slot])
                slot = i;
        }
        dropped[slot] = k.block[slot];
        k.block[slot] = block;
        k.bytes[slot] = bytes;
        k.age[slot] = ++k.clock;
        std::size_t total = 0;
        for (int i = 0; i < capacity; ++i)
            total += k.bytes[i];
        // The new block alone is within the limit, so dropping the other is enough: 300 MB joining
        // 300 MB makes 600, over 512, and the older one goes.
        for (int i = 0; i < capacity && total > most_bytes; ++i)
            if (i != slot && k.bytes[i] != 0) {
                total -= k.bytes[i];
                dropped[i] = k.block[i];
                k.block[i] = nullptr;
                k.bytes[i] = 0;
            }
    }
    for (void* d : dropped)
        std::free(d);
}

void clear() noexcept
{
    void* dropped[capacity] = {};
    {
        kept_blocks& k = kept();
        std::lock_guard<std::mutex> lock(k.mutex);
        for (int i = 0; i < capacity; ++i) {
            dropped[i] = k.block[i];
            k.block[i] = nullptr;
            k.bytes[i] = 0;
        }
    }
    for (void* d : dropped)
        std::free(d);
}

}  // namespace vg::block_cache
