/*
 * Puts counting versions of the C allocation functions over glibc's own. Blocks handed out add
 * their usable size to a shared atomic total, and freed blocks take it off again. A growing total
 * also raises the peak, which a caller resets before the work it measures and reads afterwards.
 */
#include "heap_meter.h"

#include <atomic>
#include <cstddef>

#include <malloc.h>

// glibc's own entry points, under the names the counting functions below
// take over.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::int64_t> in_use{0};
std::atomic<std::int64_t> peak{0};

void* counted(void* block)
{
    if (block) {
        // fetch_add returns the old total, so the size is added again: 100 in use and a 24-byte
        // block give 124.
        std::int64_t const now = in_use.fetch_add(std::int64_t(malloc_usable_size(block))) +
                                 std::int64_t(malloc_usable_size(block));
        std::int64_t seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once another thread has stored a peak
        // as high.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    return block;
}

void uncounted(void* block)
{
    if (block)
        in_use.fetch_sub(std::int64_t(malloc_usable_size(block)));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    // Comes first because the old block's size can't be read once it is freed or moved.
    uncounted(block);
    void* moved = __libc_realloc(block, size);
    // Null for size 0 means glibc freed the block, so it is not counted again.
    if (!moved && size != 0 && block) {
        counted(block);  // the old block stays
        return nullptr;
    }
    return counted(moved);
}

void free(void* block)
{
    uncounted(block);
    __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    // 24 is a multiple of 8 but no power of two: 24 & 23 is 16, so it is refused.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return 22;  // EINVAL
    void* block = counted(__libc_memalign(alignment, size));
    if (!block && size != 0)
        return 12;  // ENOMEM
    *out = block;
    return 0;
}

}  // extern "C"

namespace bench_support {

std::int64_t heap_bytes_in_use()
{
    return in_use.load();
}

std::int64_t heap_peak_bytes()
{
    return peak.load();
}

void reset_heap_peak()
{
    // Live blocks still count, so the peak restarts at the current total, not zero.
    peak.store(in_use.load());
}

}  // namespace bench_support
