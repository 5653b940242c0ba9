/*
 * Checks trilinear interpolation in a grid of 17 nodes a side, both for single colours and for the
 * fill of a table with an entry for each 24-bit colour. Colours are packed with alpha in the top
 * byte, then red, green and blue, and grid and table both run blue fastest. The single lookup is
 * held against worked values and a floating-point reference. The table fill is then held against
 * the identity and against the single lookup, under different worker counts.
 */
#include <vg/lut/lut_trilinear.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Each argument must lie in 0 to 255, as nothing is masked. The casts come before the shifts
// because an alpha of 128 or more shifted by 24 does not fit a signed int.
std::uint32_t pack(int r, int g, int b, int a)
{
    return std::uint32_t(a) << 24 | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

std::vector<std::uint32_t> identity_grid()
{
    std::vector<std::uint32_t> grid(vg::lut17_entries);
    // Nodes are 16 apart, and the last, 16 * 16 = 256, is capped at 255 to fit a byte.
    auto value = [](int n) { return std::min(16 * n, 255); };
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                grid[std::size_t(r * 289 + g * 17 + b)] = pack(value(r), value(g), value(b), 255);
    return grid;
}

// Independent reference: per-byte trilinear weights in double precision,
// rounded once. Agrees with the three rounded steps within 2.
double reference_byte(std::vector<std::uint32_t> const& grid, int r, int g, int b, int shift)
{
    // Values above 246 move up by one so that 255 reaches the last node: 256 / 16 = 16. 247
    // becomes 248 / 16 = 15.5.
    auto pos = [](int v) { return std::min(v > 246 ? v + 1 : v, 256) / 16.0; };
    double const p[3] = {pos(r), pos(g), pos(b)};
    int n[3];
    double f[3];
    for (int i = 0; i < 3; ++i) {
        // The cell index stops at 15 so that the upper corner, index + 1, stays inside the grid.
        // For 255 this gives cell 15 with fraction 1, which is node 16.
        n[i] = std::min(int(p[i]), 15);
        f[i] = p[i] - n[i];
    }
    double sum = 0;
    for (int dr = 0; dr < 2; ++dr)
        for (int dg = 0; dg < 2; ++dg)
            for (int db = 0; db < 2; ++db) {
                double const w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                auto const c = grid[std::size_t((n[0] + dr) * 289 + (n[1] + dg) * 17 + n[2] + db)];
                sum += w * double((c >> shift) & 255u);
            }
    return sum;
}

TEST(lut_trilinear, identity_grid_returns_every_colour_except_247_as_248)
{
    auto const grid = identity_grid();
    std::vector<std::uint32_t> table(std::size_t(vg::colour_table_entries));
    test_support::scoped_core_count cores(3);
    vg::lut17_fill_table_trilinear(grid.data(), table.data());

    // 247 lies halfway between node values 240 and 255, at 247.5, which rounds to 248.
    auto expected = [](int v) { return v == 247 ? 248 : v; };
    std::int64_t wrong = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                auto const got = table[std::size_t(r << 16 | g << 8 | b)];
                // The counter rises only on a mismatch. The first five are printed, while the
                // total is checked after the loops.
                if (got != pack(expected(r), expected(g), expected(b), 255) && wrong++ < 5)
                    ADD_FAILURE() << r << "," << g << "," << b << " -> " << std::hex << got;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(lut_trilinear, nodes_are_returned_unchanged_and_weights_follow_the_raised_scale)
{
    std::vector<std::uint32_t> grid(vg::lut17_entries);
    std::mt19937 random(7);
    for (auto& c : grid)
        c = random();

    EXPECT_EQ(vg::lut17_lookup_trilinear(grid.data(), 0, 0, 0), grid[0]);
    // The last node is 16 * 289 + 16 * 17 + 16 = 4912.
    EXPECT_EQ(vg::lut17_lookup_trilinear(grid.data(), 255, 255, 255), grid[4912]);
    EXPECT_EQ(vg::lut17_lookup_trilinear(grid.data(), 128, 16, 255), grid[8 * 289 + 1 * 17 + 16]);

    // On the B axis alone: 246 is node 15 at 96/256, 247 halfway to node 16.
    std::vector<std::uint32_t> ramp(vg::lut17_entries, 0);
    // Entry 16 is red 0, green 0, blue 16, so only the weight along blue shows in the result.
    ramp[16] = pack(0, 0, 255, 0);
    EXPECT_EQ(vg::lut17_lookup_trilinear(ramp.data(), 0, 0, 246), pack(0, 0, 96, 0));  // 95.625
    EXPECT_EQ(vg::lut17_lookup_trilinear(ramp.data(), 0, 0, 247), pack(0, 0, 128, 0));  // 127.5 to even
}

TEST(lut_trilinear, random_grid_stays_within_rounding_of_exact_interpolation)
{
    std::vector<std::uint32_t> grid(vg::lut17_entries);
    std::mt19937 random(11);
    for (auto& c : grid)
        c = random();
    std::uniform_int_distribution<int> channel(0, 255);
    for (int i = 0; i < 20000; ++i) {
        int const r = channel(random), g = channel(random), b = channel(random);
        auto const got = vg::lut17_lookup_trilinear(grid.data(), r, g, b);
        // The four shifts cover blue, green, red and alpha, as alpha is interpolated too.
        for (int shift = 0; shift < 32; shift += 8)
            ASSERT_NEAR(double((got >> shift) & 255u), reference_byte(grid, r, g, b, shift), 2.0)
                << r << "," << g << "," << b << " byte " << shift / 8;
    }
}

TEST(lut_trilinear, table_fill_is_the_same_for_every_worker_count)
{
    std::vector<std::uint32_t> grid(vg::lut17_entries);
    std::mt19937 random(5);
    for (auto& c : grid)
        c = random();
    std::vector<std::uint32_t> table(std::size_t(vg::colour_table_entries));
    for (int count : test_support::core_counts) {
        test_support::scoped_core_count cores(count);
        // Cleared before each count, so entries left from the previous fill cannot pass for new
        // ones.
        std::fill(table.begin(), table.end(), 0u);
        vg::lut17_fill_table_trilinear(grid.data(), table.data());
        // Every 4099th entry is compared. The last one reached is 4093 * 4099 = 16777207, short of
        // 16777215, so the final entry is checked separately below.
        for (std::int64_t i = 0; i < vg::colour_table_entries; i += 4099) {
            int const r = int(i >> 16), g = int(i >> 8) & 255, b = int(i) & 255;
            ASSERT_EQ(table[std::size_t(i)], vg::lut17_lookup_trilinear(grid.data(), r, g, b)) << count << " " << i;
        }
        ASSERT_EQ(table.back(), grid[4912]);
    }
}

}  // namespace
