#include <vg/colour/colour_table.h>

#include <vg/image/image_threaded_process.h>

#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace vg {

namespace {

constexpr std::size_t huge_page = std::size_t(2) << 20;

// A private mapping of at least `bytes`, starting on a huge-page boundary;
// `length` is what must be unmapped. Null when the system refuses.
void* map_aligned(std::size_t bytes, std::size_t& length)
{
    length = (bytes + huge_page - 1) & ~(huge_page - 1);
    std::size_t const room = length + huge_page;
    void* const raw = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        length = 0;
        return nullptr;
    }
    auto const start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t const aligned = (start + huge_page - 1) & ~std::uintptr_t(huge_page - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    std::size_t const tail = room - (aligned - start) - length;
    if (tail > 0)
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

colour_table::colour_table(colour_table&& other) noexcept
    : block(std::exchange(other.block, nullptr)),
      mapped(std::exchange(other.mapped, 0)),
      entries(std::exchange(other.entries, nullptr)),
      entry_count(std::exchange(other.entry_count, 0))
{
}

colour_table& colour_table::operator=(colour_table&& other) noexcept
{
    if (this != &other) {
        release();
        block = std::exchange(other.block, nullptr);
        mapped = std::exchange(other.mapped, 0);
        entries = std::exchange(other.entries, nullptr);
        entry_count = std::exchange(other.entry_count, 0);
    }
    return *this;
}

colour_table::~colour_table()
{
    release();
}

void colour_table::allocate(std::int64_t count)
{
    release();
    if (count <= 0)
        return;
    std::size_t const bytes = static_cast<std::size_t>(count) * sizeof(std::uint32_t) + 32;
    // Large tables are mapped on their own, on huge pages where the system
    // offers them: 32 page faults instead of 16,384 for the full table, and
    // far fewer TLB misses for lookups scattered by colour. Released, their
    // pages go back to the system at once instead of staying in the heap as
    // a hole no picture fits.
    if (bytes >= huge_page) {
        block = map_aligned(bytes, mapped);
    } else {
        block = std::malloc(bytes);
    }
    if (block == nullptr)
        throw std::bad_alloc();
    entries = static_cast<std::uint32_t*>(block);
    entry_count = count;
}

void colour_table::fill_identity()
{
    if (entry_count <= 0)
        return;
    // Rows of 65536 entries; the last row may be short.
    int const rows = static_cast<int>((entry_count + 65535) / 65536);
    std::uint32_t* const table = entries;
    std::int64_t const count = entry_count;
    image_threaded_process<0>(
        QRect(0, 0, 65536, rows),
        [table, count](QRect band) {
            std::int64_t const first = std::int64_t(band.top()) << 16;
            std::int64_t const end = std::min<std::int64_t>(std::int64_t(band.bottom() + 1) << 16, count);
            for (std::int64_t i = first; i < end; ++i)
                table[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
        },
        false);
}

void colour_table::release() noexcept
{
    if (mapped > 0)
        munmap(block, mapped);
    else
        std::free(block);
    block = nullptr;
    mapped = 0;
    entries = nullptr;
    entry_count = 0;
}

}  // namespace vg
