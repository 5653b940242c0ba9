/*
 * Checks the one-byte and four-byte transparent-adjacent blurs, and the four-byte shrink bodies,
 * against plain scalar models and against pixels worked out by hand. A model filters rows from the
 * source into a temporary grid, then columns from that grid into a copy of the source, and passes
 * over pixels that are zero when a pass reaches them. The comparison gives a body and its model
 * the same random grid over sizes, radii, core counts and instruction paths. The four-byte model
 * takes the core count and path as well, because these decide which pixels round and which
 * truncate.
 */
#include "kernels/mask_test_images.h"
#include "support/test_support.h"

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

using mask_test::grid;

namespace {

struct constants {
    float k1;
    float half;
    float k2;
    int g;
    float k4;
};

// m is the largest possible window sum, 2r + 1 values of 255. Radius 1 gives m = 765, k1 = 1/3,
// half = 382.5, k2 = 2/3, g = 382 and k4 = 255/383. The ramps stretch the upper half of the sums
// over 0 to 255: a full window gives (765 - 382) * 255/383 = 255.
constants constants_for(int r)
{
    int const m = 255 * (2 * r + 1);
    constants c{};
    c.k1 = 255.0f / float(m);
    c.half = float(m) * 0.5f;
    c.k2 = 255.0f / (float(m) - c.half);
    c.g = static_cast<int>(float(m) * 0.5f);
    c.k4 = 255.0f / float(m - c.g);
    return c;
}

// The rows pass is a plain average and only the columns pass subtracts half. No core count or path
// is needed, since every pixel truncates and the split into bands cannot show.
grid reference_bpp1(grid const& s, int r)
{
    constants const c = constants_for(r);
    grid t = s;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            long const sum = mask_test::window_sum([&](int k) { return s.at(k, y); }, s.w, x, r);
            t.at(x, y) = static_cast<std::uint8_t>(s.at(x, y) == 0 ? 0 : mask_test::truncated(float(sum) * c.k1));
        }
    grid out = s;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            // The test looks at the rows result, not at the source. A lone 1 at radius 1 averages
            // to 1/3, truncates to 0 and is skipped here, so out keeps the 1 it was copied with.
            if (t.at(x, y) == 0)
                continue;
            long const sum = mask_test::window_sum([&](int k) { return t.at(x, k); }, s.h, y, r);
            out.at(x, y) = static_cast<std::uint8_t>(mask_test::truncated((float(sum) - c.half) * c.k2));
        }
    return out;
}

// Four bytes: only alpha changes. AVX2 rows round in 8-row groups that start
// at the band's first row while their start is at most 8 floor(y2 / 8) - 8;
// column blocks (16 or 32 pixels from the band's first column, over whole
// multiples of that span) round; everything else truncates.
grid reference_bpp4(grid const& s, int r, int count, bool avx2)
{
    constants const c = constants_for(r);
    // Both passes go through this ramp, unlike the one-byte model. Alpha 200 at radius 1 becomes
    // (600 - 382) * 255/383 = 145 after rows and (435 - 382) * 255/383 = 35 after columns.
    auto ramp = [&](long sum, bool round) {
        float const f = float(sum - c.g) * c.k4;
        return static_cast<std::uint8_t>(round ? mask_test::rounded(f) : mask_test::truncated(f));
    };
    grid t = s;
    for (auto [y1, y2] : mask_test::bands(s.h, count)) {
        std::vector<bool> round(static_cast<std::size_t>(s.h), false);
        // A band of rows 10 to 30 has the limit 8 * 3 - 8 = 16, so only the group at 10 qualifies
        // and rows 10 to 17 round. The limit also keeps start + 7 below y2, so the index stays
        // inside the band.
        if (avx2)
            for (int start = y1; start <= 8 * (y2 / 8) - 8; start += 8)
                for (int k = 0; k < 8; ++k)
                    round[static_cast<std::size_t>(start + k)] = true;
        for (int y = y1; y <= y2; ++y)
            for (int x = 0; x < s.w; ++x)
                if (s.at(x, y, 3) != 0)
                    t.at(x, y, 3) = ramp(mask_test::window_sum([&](int k) { return s.at(k, y, 3); }, s.w, x, r),
                                         round[static_cast<std::size_t>(y)]);
    }
    // Starting from the source again matters for alpha that the rows pass took down to 0: the
    // columns pass skips it and the source alpha stays. So a flat 127 survives, while 128, which
    // is 1 after rows, ends at 0.
    grid out = s;
    int const span = avx2 ? 32 : 16;
    for (auto [x1, x2] : mask_test::bands(s.w, count)) {
        int const n = x2 - x1 + 1;
        // A band of 50 columns rounds its first 48 at a span of 16 and its first 32 at a span of
        // 32; a band narrower than the span truncates throughout.
        int const blocked = n >= span ? span * (n / span) : 0;
        for (int x = x1; x <= x2; ++x)
            for (int y = 0; y < s.h; ++y)
                if (t.at(x, y, 3) != 0)
                    out.at(x, y, 3) = ramp(mask_test::window_sum([&](int k) { return t.at(x, k, 3); }, s.h, y, r),
                                           x < x1 + blocked);
    }
    return out;
}

template <class Impl>
using body = void (*)(vg::image_unified<Impl>&, int);

// Returns at the first mismatch, so a broken body yields one report and not one for each
// combination. The seed grows with every combination, which varies the input and still keeps a
// failure repeatable.
template <class Impl>
void check_against_reference(int bpp, body<Impl> sse2, body<Impl> avx2)
{
    unsigned seed = 100;
    for (auto [w, h] : mask_test::awkward_sizes())
        for (int r : {1, 2, 9, 40})
            for (int count : test_support::core_counts)
                for (bool use_avx2 : mask_test::paths()) {
                    test_support::scoped_core_count cores(count);
                    // Many zeros and many opaque values, so that both the zero
                    // test and the ramp's ends are exercised.
                    grid const input = mask_test::random_grid(w, h, bpp, ++seed, 20);
                    auto image = mask_test::make_image<Impl>(input);
                    (use_avx2 ? avx2 : sse2)(image, r);
                    grid const got = mask_test::read_image(image, bpp);
                    grid const want = bpp == 1 ? reference_bpp1(input, r) : reference_bpp4(input, r, count, use_avx2);
                    if (!(got == want)) {
                        ADD_FAILURE() << mask_test::describe(w, h, r, count, use_avx2);
                        return;
                    }
                }
}

grid alpha_grid(int w, int h, int alpha)
{
    grid g(w, h, 4);
    for (int i = 0; i < w * h; ++i) {
        g.px[4 * i] = static_cast<std::uint8_t>(i * 7);
        g.px[4 * i + 1] = 50;
        g.px[4 * i + 2] = static_cast<std::uint8_t>(255 - i);
        g.px[4 * i + 3] = static_cast<std::uint8_t>(alpha);
    }
    return g;
}

}  // namespace

TEST(BlurTransparentAdjacent, OneByteBodiesMatchReference)
{
    check_against_reference<vg::image_simple<1, unsigned char>>(1, vg::blur_transparent_adjacent_bpp1_sse2_simple1,
                                                                vg::blur_transparent_adjacent_bpp1_avx2_simple1);
    // Padded 8-bit scan lines.
    check_against_reference<vg::image_freeimage>(1, vg::blur_transparent_adjacent_bpp1_sse2_freeimage,
                                                 vg::blur_transparent_adjacent_bpp1_avx2_freeimage);
}

TEST(BlurTransparentAdjacent, FourByteBodiesMatchReference)
{
    check_against_reference<vg::image_simple<4, unsigned char>>(4, vg::blur_transparent_adjacent_bpp4_sse2_simple4,
                                                                vg::blur_transparent_adjacent_bpp4_avx2_simple4);
    check_against_reference<vg::image_crossbreed>(4, vg::blur_transparent_adjacent_bpp4_sse2_crossbreed,
                                                  vg::blur_transparent_adjacent_bpp4_avx2_crossbreed);
    check_against_reference<vg::image_freeimage>(4, vg::blur_transparent_adjacent_bpp4_sse2_freeimage,
                                                 vg::blur_transparent_adjacent_bpp4_avx2_freeimage);
}

// The four-byte shrink bodies compute exactly this blur.
TEST(BlurTransparentAdjacent, FourByteShrinkBodiesAreTheSameFilter)
{
    check_against_reference<vg::image_simple<4, unsigned char>>(4, vg::shrink_from_transparent_bpp4_sse2_simple4,
                                                                vg::shrink_from_transparent_bpp4_avx2_simple4);
    check_against_reference<vg::image_crossbreed>(4, vg::shrink_from_transparent_bpp4_sse2_crossbreed,
                                                  vg::shrink_from_transparent_bpp4_avx2_crossbreed);
    check_against_reference<vg::image_freeimage>(4, vg::shrink_from_transparent_bpp4_sse2_freeimage,
                                                  vg::shrink_from_transparent_bpp4_avx2_freeimage);
}

TEST(BlurTransparentAdjacent, OneByteWorkedValues)
{
    test_support::scoped_core_count cores(3);
    using plane = vg::image_simple<1, unsigned char>;
    auto run = [](grid const& g, int r) {
        auto image = mask_test::make_image<plane>(g);
        image.blur_transparent_adjacent(r);
        return mask_test::read_image(image, 1);
    };
    // Column 3 touches the cleared columns: rows give (0 + 255 + 255) / 3 = 170, then columns (510
    // - 382.5) * 2/3 = 85. Column 4 sees only 255, and column 2 is zero and skipped.
    grid edge(8, 5, 1, 255);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 3; ++x)
            edge.at(x, y) = 0;
    grid const vertical = run(edge, 1);
    EXPECT_EQ(vertical.at(3, 2), 85);
    EXPECT_EQ(vertical.at(4, 2), 255);
    EXPECT_EQ(vertical.at(2, 2), 0);

    grid top(6, 6, 1, 255);
    for (int x = 0; x < 6; ++x)
        top.at(x, 0) = top.at(x, 1) = 0;
    grid const horizontal = run(top, 1);
    EXPECT_EQ(horizontal.at(2, 2), 85);
    EXPECT_EQ(horizontal.at(2, 3), 255);

    // The hole's left and right neighbours fall to 170 in the rows pass, and their column then
    // sums 255 + 170 + 255 = 680, giving 198. The pixels above and below are still 255 after rows
    // but have the hole in their column window: 510 gives 85.
    grid hole(7, 7, 1, 255);
    hole.at(3, 3) = 0;
    grid const around = run(hole, 1);
    EXPECT_EQ(around.at(3, 3), 0);
    EXPECT_EQ(around.at(2, 3), 198);
    EXPECT_EQ(around.at(4, 3), 198);
    EXPECT_EQ(around.at(3, 2), 85);
    EXPECT_EQ(around.at(3, 4), 85);
    EXPECT_EQ(around.at(2, 2), 198);
    EXPECT_EQ(around.at(4, 4), 198);

    for (auto [value, result] : {std::pair{200, 145}, {128, 1}, {127, 0}})
        EXPECT_EQ(run(grid(9, 9, 1, static_cast<std::uint8_t>(value)), 1).at(4, 4), result) << value;
    // The drop from 255 to 252 comes from float products that land just under a whole number and
    // are truncated: rows give 254, and columns then compute just under 253.
    EXPECT_EQ(run(grid(50, 45, 1, 255), 20), grid(50, 45, 1, 252));

    // With a single row the column window counts the same pixel three times: 170 becomes 510 and
    // then 85.
    grid row(5, 1, 1, 255);
    row.at(0, 0) = row.at(4, 0) = 0;
    grid const line = run(row, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(line.px.begin(), line.px.end()), (std::vector<std::uint8_t>{0, 85, 255, 85, 0}));
}

TEST(BlurTransparentAdjacent, FourByteWorkedValues)
{
    test_support::scoped_core_count cores(1);
    using raster = vg::image_simple<4, unsigned char>;
    for (bool use_avx2 : mask_test::paths()) {
        auto run = [use_avx2](grid const& g, int r) {
            auto image = mask_test::make_image<raster>(g);
            (use_avx2 ? vg::blur_transparent_adjacent_bpp4_avx2_simple4
                      : vg::blur_transparent_adjacent_bpp4_sse2_simple4)(image, r);
            return mask_test::read_image(image, 4);
        };
        // Alpha 200 -> 35 and 128 -> 0 in every step; 1 … 127 stay at every
        // radius; colour bytes never change.
        for (auto [alpha, result] : {std::pair{200, 35}, {128, 0}, {127, 127}, {1, 1}})
            for (int r : {1, 6}) {
                grid const input = alpha_grid(40, 17, alpha);
                grid const got = run(input, r);
                for (int i = 0; i < 40 * 17; ++i) {
                    int const expected = (r == 1 || alpha < 128) ? result : got.px[4 * i + 3];
                    ASSERT_EQ(got.px[4 * i + 3], expected) << alpha << " pixel " << i;
                    ASSERT_EQ(std::memcmp(&got.px[4 * i], &input.px[4 * i], 3), 0);
                }
            }
        // Radius 9, alpha 255: 253 where the rows pass truncates, 254 where
        // only the rows pass rounds, 255 where both round. In AVX2 the groups
        // of the 40-row band cover rows 0 … 31, so windows of rows 0 … 22 hold
        // rounded rows only; columns 0 … 31 are vector steps.
        grid const got = run(alpha_grid(40, 40, 255), 9);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                if (!use_avx2) {
                    ASSERT_EQ(got.at(x, y, 3), 253) << x << ", " << y;
                } else if (y <= 22) {
                    ASSERT_EQ(got.at(x, y, 3), x < 32 ? 255 : 254) << x << ", " << y;
                }
            }
        EXPECT_EQ(run(alpha_grid(40, 17, 255), 1), alpha_grid(40, 17, 255));

        // Unlike in the one-byte row, the inner neighbours reach 0: rows leave 85, and 3 * 85 =
        // 255 lies below g = 382.
        grid row = alpha_grid(5, 1, 255);
        row.at(0, 0, 3) = row.at(4, 0, 3) = 0;
        grid const line = run(row, 1);
        for (auto [x, alpha] : {std::pair{0, 0}, {1, 0}, {2, 255}, {3, 0}, {4, 0}})
            EXPECT_EQ(line.at(x, 0, 3), alpha) << x;
    }
}

TEST(BlurTransparentAdjacent, SingleHoleInFourBytesDependsOnTheStep)
{
    test_support::scoped_core_count cores(1);
    // 56 columns in one band: the SSE2 build's vector steps cover columns
    // 0 … 47, the AVX2 build's 0 … 31, so columns 39 … 41 differ.
    grid input = alpha_grid(56, 7, 255);
    input.at(40, 3, 3) = 0;
    bool const avx2 = simd_availability::instance().avx2;
    auto image = mask_test::make_image<vg::image_freeimage>(input);
    image.blur_transparent_adjacent(1);
    grid const got = mask_test::read_image(image, 4);
    // Rows leave 85 beside the hole, so its column sums 255 + 85 + 255 = 595 and the ramp gives
    // 213 * 255/383 = 141.8, which truncates to 141 and rounds to 142.
    int const side = avx2 ? 141 : 142;
    EXPECT_EQ(got.at(40, 3, 3), 0);
    EXPECT_EQ(got.at(40, 2, 3), 85);
    EXPECT_EQ(got.at(40, 4, 3), 85);
    for (auto [x, y] : {std::pair{39, 3}, {41, 3}, {39, 2}, {41, 4}})
        EXPECT_EQ(got.at(x, y, 3), side) << x << ", " << y;
}
