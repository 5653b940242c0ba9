#include "support/test_support.h"

#include <vg/colour/colour_table.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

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

}  // namespace
