#include "support/test_support.h"

#include <vg/colour/colour_table.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include <malloc.h>
#include <unistd.h>

namespace {

TEST(ColourTable, IdentityForEveryWorkerCount)
{
    for (int cores : test_support::core_counts) {
        test_support::scoped_core_count count(cores);
        vg::colour_table table(vg::colour_table::full_count);
        ASSERT_EQ(table.count(), 16777216);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.data()) % 16, 0u);
        table.fill_identity();
        std::int64_t wrong = 0;
        for (std::int64_t i = 0; i < table.count(); ++i)
            wrong += table.data()[i] != (0xFF000000u | std::uint32_t(i));
        EXPECT_EQ(wrong, 0) << cores << " workers";
    }
}

TEST(ColourTable, ShortTablesMovesAndReallocation)
{
    // A count that does not fill the last row of 65536 entries.
    vg::colour_table small(70000);
    small.fill_identity();
    EXPECT_EQ(small.data()[69999], 0xFF000000u | 69999u);

    vg::colour_table moved(std::move(small));
    EXPECT_EQ(small.count(), 0);
    EXPECT_EQ(small.data(), nullptr);
    EXPECT_EQ(moved.count(), 70000);
    EXPECT_EQ(moved.data()[65536], 0xFF000000u | 65536u);

    moved.allocate(0);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(moved.data(), nullptr);
    moved.fill_identity();
}

// Resident bytes of this process.
std::int64_t resident_bytes()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return std::int64_t(resident) * sysconf(_SC_PAGESIZE);
}

// The program keeps freed heap blocks for reuse (no block of its own
// mapping, no trimming below 1 GiB); a released full table must still give
// its pages back, or a window without a LUT file carries a 64 MB hole no
// picture fits.
TEST(ColourTable, ReleasedFullTableGivesItsPagesBack)
{
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    std::int64_t const table_bytes = vg::colour_table::full_count * 4;
    {
        vg::colour_table table(vg::colour_table::full_count);
        table.fill_identity();
        vg::colour_table moved(std::move(table));  // the mapping moves with the entries
        std::int64_t const filled = resident_bytes();
        moved.allocate(0);
        EXPECT_LT(resident_bytes(), filled - table_bytes * 9 / 10);
    }
    mallopt(M_MMAP_MAX, 65536);
}

}  // namespace
