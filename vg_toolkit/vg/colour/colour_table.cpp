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

}  // namespace

colour_table::colour_table(colour_table&& other) noexcept
    : block(std::exchange(other.block, nullptr)),
      entries(std::exchange(other.entries, nullptr)),
      entry_count(std::exchange(other.entry_count, 0))
{
}

colour_table& colour_table::operator=(colour_table&& other) noexcept
{
    if (this != &other) {
        release();
        block = std::exchange(other.block, nullptr);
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
    // Large tables sit on huge pages where the system offers them: 32 page
    // faults instead of 16,384 for the full table, and far fewer TLB misses
    // for lookups scattered by colour.
    if (bytes >= huge_page) {
        if (posix_memalign(&block, huge_page, bytes) != 0)
            block = nullptr;
        else
            madvise(block, bytes, MADV_HUGEPAGE);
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
    std::free(block);
    block = nullptr;
    entries = nullptr;
    entry_count = 0;
}

}  // namespace vg
