// The LUT model: samplers against a naive double-precision reference, the
// expansion into the complete table (identities, agreement with the
// sampler, independence of the worker count), the complete-table form and
// the reset that unloading uses.
#include "lut/lut_fixtures.h"

#include <vg/core/exception.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using lut_fixtures::entry;
using vg::lut_rgba_variable;

// One word per 24-bit colour, indexed by red << 16 | green << 8 | blue. The tests share this large
// buffer, so what an earlier one left in it has to be overwritten before a check means something.
std::vector<std::uint32_t>& table()
{
    static std::vector<std::uint32_t> t(std::size_t(lut_rgba_variable::complete_count));
    return t;
}

// Trilinear in double, written from the definition: cell min(N - 2,
// floor(position)), weights (1 - f) and f on each axis.
entry reference_sample(lut_rgba_variable const& lut, double pr, double pg, double pb)
{
    int const n = int(lut.edge_length());
    double const p[3] = {pr, pg, pb};
    int cell[3];
    double f[3];
    for (int a = 0; a < 3; ++a) {
        // The last node has no upper neighbour, so the cell stops at N - 2: with N = 17, position
        // 16 gives cell 15 and f = 1, which puts the full weight on node 16.
        cell[a] = std::min(n - 2, int(std::floor(p[a])));
        f[a] = p[a] - cell[a];
    }
    double sum[4] = {0, 0, 0, 0};
    for (int dr = 0; dr < 2; ++dr)
        for (int dg = 0; dg < 2; ++dg)
            for (int db = 0; db < 2; ++db) {
                // The eight weights sum to 1. In the index below blue varies fastest and red
                // slowest: (r 16, g 5, b 3) at N = 17 is 3 + 17 * (5 + 17 * 16) = 4712.
                double const w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
                entry const& e = lut.entries()[std::size_t((cell[2] + db) + n * ((cell[1] + dg) + n * (cell[0] + dr)))];
                sum[0] += w * e.blue;
                sum[1] += w * e.green;
                sum[2] += w * e.red;
                sum[3] += w * e.alpha;
            }
    return {float(sum[0]), float(sum[1]), float(sum[2]), float(sum[3])};
}

void expect_near(entry const& a, entry const& b, char const* where)
{
    // 2e-6 is about 17 times the float epsilon, which leaves room for a few float roundings
    // against the double reference.
    EXPECT_NEAR(a.blue, b.blue, 2e-6) << where;
    EXPECT_NEAR(a.green, b.green, 2e-6) << where;
    EXPECT_NEAR(a.red, b.red, 2e-6) << where;
    EXPECT_NEAR(a.alpha, b.alpha, 2e-6) << where;
}

TEST(lut_model, default_is_identity_of_17_and_constructors_check_their_input)
{
    lut_rgba_variable const lut;
    EXPECT_EQ(lut.edge_length(), 17u);
    ASSERT_EQ(lut.entries().size(), 4913u);
    entry const& e = lut.entries()[std::size_t(3 + 17 * (5 + 17 * 16))];  // (r 16, g 5, b 3)
    EXPECT_EQ(e.red, 1.0f);
    EXPECT_EQ(e.green, 5.0f / 16);
    EXPECT_EQ(e.blue, 3.0f / 16);
    EXPECT_EQ(e.alpha, 1.0f);

    // Interpolation needs two nodes per axis, which rules out an edge of 1. A list must hold
    // edge^3 entries, so edge 2 wants 8 and not 7.
    EXPECT_THROW(lut_rgba_variable(1), vg::exception);
    EXPECT_THROW(lut_rgba_variable(257), vg::exception);
    EXPECT_THROW(lut_rgba_variable(2, std::vector<entry>(7)), vg::exception);
    EXPECT_THROW(lut_rgba_variable(256, std::vector<entry>()), vg::exception);

    float const nan = std::numeric_limits<float>::quiet_NaN();
    // The components are listed as blue, green, red, alpha: 1.5 is clamped to 1, -0.25 to 0, NaN
    // becomes 0, and 0.5 stays.
    std::vector<entry> wild(8, entry{1.5f, -0.25f, nan, 0.5f});
    lut_rgba_variable const clamped(2, wild);
    EXPECT_EQ(clamped.entries()[0].blue, 1.0f);
    EXPECT_EQ(clamped.entries()[0].green, 0.0f);
    EXPECT_EQ(clamped.entries()[0].red, 0.0f);
    EXPECT_EQ(clamped.entries()[0].alpha, 0.5f);
}

TEST(lut_model, samplers_follow_trilinear_definition)
{
    std::mt19937 random(7);
    for (unsigned edge : {2u, 5u, 17u, 33u}) {
        lut_rgba_variable const lut = lut_fixtures::random_lut(edge, edge);
        float const last = float(edge - 1);
        for (int i = 0; i < 300; ++i) {
            // Both input grids are stretched over the same nodes: at edge 5, input 128 of 255 is
            // position 128 * 4 / 255 = 2.008, and input 8 of 16 is position 2.
            int const r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
            expect_near(lut.sample_at_grid256(r, g, b),
                        reference_sample(lut, r * last / 255.0, g * last / 255.0, b * last / 255.0), "grid256");
            int const r17 = r % 17, g17 = g % 17, b17 = b % 17;
            expect_near(lut.sample_at_grid17(r17, g17, b17),
                        reference_sample(lut, r17 * last / 16.0, g17 * last / 16.0, b17 * last / 16.0), "grid17");
            float const nr = r / 255.0f, ng = g / 255.0f, nb = b / 255.0f;
            expect_near(lut.sample_normalized(nr, ng, nb),
                        reference_sample(lut, double(nr * last), double(ng * last), double(nb * last)), "normalized");
        }
        // The top corner lands on the last node, and out-of-range inputs are clamped.
        expect_near(lut.sample_at_grid256(255, 255, 255), lut.entries().back(), "corner");
        expect_near(lut.sample_normalized(2.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()),
                    lut.sample_normalized(1.0f, 1.0f, 0.0f), "clamped");
    }
    // At 17 points per axis grid17 returns the entry itself.
    lut_rgba_variable const lut = lut_fixtures::random_lut(17, 3);
    entry const e = lut.sample_at_grid17(4, 9, 13);
    entry const& node = lut.entries()[std::size_t(13 + 17 * (9 + 17 * 4))];
    // Compares bits, not nearness, so even a rounding error in the last place would fail.
    EXPECT_EQ(std::memcmp(&e, &node, sizeof e), 0);
}

TEST(lut_model, pack_takes_low_bits_of_rounded_components)
{
    EXPECT_EQ(lut_rgba_variable::pack({0.0f, 0.5f, 1.0f, 1.0f}), 0xFFFF8000u);  // 127.5 + 0.5 -> 128
    // The word holds alpha, red, green and blue from the top byte down. 0.998 * 255 + 0.5 = 254.99
    // gives FE, and 0.0019 * 255 + 0.5 = 0.98 gives 0.
    EXPECT_EQ(lut_rgba_variable::pack({1.0f / 255, 0.998f, 0.0019f, 0.0f}), 0x0000FE01u);
}

TEST(lut_model, identities_expand_to_every_colour_itself)
{
    auto& t = table();
    for (unsigned edge : {2u, 17u, 33u, 65u}) {
        lut_rgba_variable const lut(edge);
        for (int workers : {1, 3}) {
            test_support::scoped_core_count cores(workers);
            // The filler's top byte is 12 while an expected word has FF there, so an element left
            // unwritten counts as wrong.
            std::fill(t.begin(), t.end(), 0x12345678u);
            lut.expand_into(t.data());
            std::int64_t wrong = 0, first_wrong = -1;
            // Mismatches are counted and reported once, as an EXPECT per element would be far too
            // slow. wrong++ is reached on a mismatch, and its old value 0 marks the first one.
            for (std::int64_t i = 0; i < lut_rgba_variable::complete_count; ++i)
                if (t[std::size_t(i)] != (0xFF000000u | std::uint32_t(i)) && wrong++ == 0)
                    first_wrong = i;
            EXPECT_EQ(wrong, 0) << "edge " << edge << ", workers " << workers << ", first at " << first_wrong;
        }
    }
}

TEST(lut_model, expansion_equals_packed_samples_for_any_worker_count)
{
    auto& t = table();
    for (unsigned edge : {3u, 33u}) {
        lut_rgba_variable const lut = lut_fixtures::random_lut(edge, 100 + edge);
        std::vector<std::uint32_t> one;
        {
            test_support::scoped_core_count cores(1);
            lut.expand_into(t.data());
            one = t;
        }
        // The step 997 is odd and shares no factor with 256, so the blue byte runs through its 256
        // values instead of repeating a few.
        for (std::int64_t i = 0; i < lut_rgba_variable::complete_count; i += 997)
            ASSERT_EQ(one[std::size_t(i)],
                      lut_rgba_variable::pack(lut.sample_at_grid256(int(i >> 16), int(i >> 8) & 255, int(i) & 255)))
                << "edge " << edge << ", element " << i;
        for (int workers : {2, 3, 8}) {
            test_support::scoped_core_count cores(workers);
            // Clearing the buffer keeps the result of the previous worker count from passing for a
            // new one.
            std::fill(t.begin(), t.end(), 0u);
            lut.expand_into(t.data());
            EXPECT_EQ(std::memcmp(t.data(), one.data(), t.size() * 4), 0) << "edge " << edge << ", workers " << workers;
        }
    }
}

TEST(lut_model, complete_table_is_copied_sampled_and_reset_to_zero)
{
    std::vector<std::uint32_t> packed(std::size_t(lut_rgba_variable::complete_count));
    std::mt19937 random(11);
    for (auto& c : packed)
        c = random();
    lut_rgba_variable lut = lut_fixtures::random_lut(5, 1);
    // The assigned colours replace the table of edge 5 altogether; from here on it has edge 256
    // and no entry list.
    lut.assign_complete_table(packed.data());
    EXPECT_EQ(lut.edge_length(), 256u);
    EXPECT_TRUE(lut.entries().empty());

    auto& t = table();
    for (int workers : {1, 3}) {
        test_support::scoped_core_count cores(workers);
        lut.expand_into(t.data());
        EXPECT_EQ(std::memcmp(t.data(), packed.data(), t.size() * 4), 0);
    }
    // The samplers read the colours as nodes.
    for (int i = 0; i < 200; ++i) {
        // With 256 nodes per axis an 8-bit input falls exactly on a node, so packing the sample
        // must return the stored word.
        int const r = int(random() % 256), g = int(random() % 256), b = int(random() % 256);
        EXPECT_EQ(lut_rgba_variable::pack(lut.sample_at_grid256(r, g, b)), packed[std::size_t(r << 16 | g << 8 | b)]);
    }
    // Step 16 of the coarse grid lands on node 255, so this reads red 255, green 0, blue 255.
    EXPECT_EQ(lut_rgba_variable::pack(lut.sample_at_grid17(16, 0, 16)), packed[0xFF00FF]);

    lut_rgba_variable copy(lut);
    // The copy must have words of its own, because lut is reset below and the copy still has to
    // show the old colours.
    ASSERT_NE(copy.complete_table(), lut.complete_table());
    EXPECT_EQ(std::memcmp(copy.complete_table(), packed.data(), packed.size() * 4), 0);

    // A complete table resets to zeros and keeps edge 256, whereas a table with entries goes back
    // to the identity.
    lut.reset();
    EXPECT_EQ(lut.edge_length(), 256u);
    lut.expand_into(t.data());
    EXPECT_TRUE(std::all_of(t.begin(), t.end(), [](std::uint32_t c) { return c == 0; }));
    EXPECT_EQ(copy.complete_table()[1], packed[1]);

    lut_rgba_variable moved(std::move(copy));
    EXPECT_EQ(moved.edge_length(), 256u);
    EXPECT_EQ(copy.edge_length(), 17u);  // a moved-from table is still a valid identity
    EXPECT_EQ(copy.entries().size(), 4913u);
}

TEST(lut_model, reset_gives_identity_of_the_current_edge)
{
    lut_rgba_variable lut = lut_fixtures::random_lut(5, 2, "kept");
    lut.reset();
    // same_entries also compares titles, so the expected identity is rebuilt with the title that
    // reset has to keep.
    EXPECT_TRUE(lut_fixtures::same_entries(lut, lut_rgba_variable(5, lut_rgba_variable(5).entries(), "kept")));
}

}  // namespace
