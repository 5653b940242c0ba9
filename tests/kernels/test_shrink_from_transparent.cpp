/*
 * Checks the filter that clears pixels lying near a 0 in an 8-bit plane against a brute-force
 * search of the square around each pixel. A grid becomes an image, is filtered in place, read back
 * and compared with reference_shrink on the same input. Some tests call the SSE2 and AVX2 bodies
 * directly, others go through the member function. Sizes, radii and worker counts are combined
 * because errors would show where vector steps or the workers' shares meet.
 */
#include "kernels/mask_test_images.h"
#include "support/test_support.h"

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

using mask_test::grid;

namespace {

// A pixel becomes 0 when a 0 lies in the (2r+1) square around it, clipped
// to the image; all others keep their value.
grid reference_shrink(grid const& in, int r)
{
    // Zeros are looked up in the input and written to the copy. Searching the copy would let a
    // fresh 0 clear its own neighbours, and the cleared area would grow far beyond r.
    grid out = in;
    for (int y = 0; y < in.h; ++y)
        for (int x = 0; x < in.w; ++x)
            for (int yy = std::max(0, y - r); yy <= std::min(in.h - 1, y + r); ++yy)
                for (int xx = std::max(0, x - r); xx <= std::min(in.w - 1, x + r); ++xx)
                    if (in.at(xx, yy) == 0)
                        out.at(x, y) = 0;
    return out;
}

template <class Impl>
using body = void (*)(vg::image_unified<Impl>&, int);

template <class Impl>
void check_against_reference(body<Impl> sse2, body<Impl> avx2)
{
    // The seed rises with each combination, so a failure is not tied to one picture.
    unsigned seed = 300;
    for (auto [w, h] : mask_test::awkward_sizes())
        for (int r : {1, 2, 3, 5, 40})
            for (int count : test_support::core_counts)
                for (bool use_avx2 : mask_test::paths()) {
                    test_support::scoped_core_count cores(count);
                    grid const input = mask_test::random_grid(w, h, 1, ++seed, 1);
                    auto image = mask_test::make_image<Impl>(input);
                    (use_avx2 ? avx2 : sse2)(image, r);
                    if (!(mask_test::read_image(image, 1) == reference_shrink(input, r))) {
                        // The report names size, radius, worker count and path, which is enough to
                        // repeat the case; the return ends the nested loops at the first mismatch.
                        ADD_FAILURE() << mask_test::describe(w, h, r, count, use_avx2);
                        return;
                    }
                }
}

}  // namespace

TEST(ShrinkFromTransparent, BodiesMatchReference)
{
    check_against_reference<vg::image_simple<1, unsigned char>>(vg::shrink_from_transparent_bpp1_sse2_simple1,
                                                                vg::shrink_from_transparent_bpp1_avx2_simple1);
    // Padded 8-bit scan lines.
    check_against_reference<vg::image_freeimage>(vg::shrink_from_transparent_bpp1_sse2_freeimage,
                                                 vg::shrink_from_transparent_bpp1_avx2_freeimage);
}

TEST(ShrinkFromTransparent, LongRowsAndColumnsMatchReference)
{
    // Rows long enough for the 32-wide steps between the clamped ends and
    // for several strips of column blocks.
    for (int count : {1, 3}) {
        test_support::scoped_core_count cores(count);
        // The windows of 2r + 1 pixels are 67 wide at radius 33, 127 at 63 and 129 at 64, so the
        // last two fall on either side of 128.
        for (int r : {1, 3, 7, 33, 63, 64}) {
            for (grid const& input :
                 {mask_test::random_grid(1301, 70, 1, 7u + r, 1), mask_test::disc_grid(1301, 120, 1, 9u + r)}) {
                auto image = mask_test::make_image<vg::image_simple<1, unsigned char>>(input);
                image.shrink_from_transparent(r);
                EXPECT_EQ(mask_test::read_image(image, 1), reference_shrink(input, r)) << r;
            }
        }
    }
}

// A row whose first or last pixel is 0: the clamped window ends repeat it,
// and only there.
TEST(ShrinkFromTransparent, ZeroOnARowEnd)
{
    // The values run from 1 to 254 and contain no 0, so the one planted below is the single cause
    // of cleared pixels.
    grid opaque(150, 5, 1);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 150; ++x)
            opaque.at(x, y) = static_cast<std::uint8_t>(1 + (x * 7 + y) % 254);
    for (int end_x : {0, 149}) {
        // With radius 33, a 0 at column 149 clears columns 116 to 149 and a 0 at column 0 clears
        // columns 0 to 33. Radius 200 is wider than the row and clears the whole grid, as the
        // other rows are at most 2 away.
        grid input = opaque;
        input.at(end_x, 2) = 0;
        for (int count : {1, 3})
            for (bool use_avx2 : mask_test::paths())
                for (int r : {1, 33, 40, 70, 200}) {
                    test_support::scoped_core_count cores(count);
                    auto image = mask_test::make_image<vg::image_simple<1, unsigned char>>(input);
                    (use_avx2 ? vg::shrink_from_transparent_bpp1_avx2_simple1
                              : vg::shrink_from_transparent_bpp1_sse2_simple1)(image, r);
                    EXPECT_EQ(mask_test::read_image(image, 1), reference_shrink(input, r))
                        << end_x << " " << mask_test::describe(150, 5, r, count, use_avx2);
                }
    }
}

TEST(ShrinkFromTransparent, WorkedCases)
{
    test_support::scoped_core_count cores(2);
    using plane = vg::image_simple<1, unsigned char>;
    // No zero: unchanged, 1 included, borders included; nothing becomes 255.
    grid opaque(45, 9, 1);
    for (std::size_t i = 0; i < opaque.px.size(); ++i)
        opaque.px[i] = static_cast<std::uint8_t>(1 + i % 254);
    for (int r : {1, 4, 100}) {
        auto image = mask_test::make_image<plane>(opaque);
        image.shrink_from_transparent(r);
        EXPECT_EQ(mask_test::read_image(image, 1), opaque) << r;
    }
    // A 0 on the border clears only the clipped square.
    grid border = opaque;
    // At radius 2 the square around (0, 4) spans columns -2 to 2 and rows 2 to 6; clipping leaves
    // 3 x 5 = 15 pixels.
    border.at(0, 4) = 0;
    auto image = mask_test::make_image<plane>(border);
    image.shrink_from_transparent(2);
    grid const got = mask_test::read_image(image, 1);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 45; ++x)
            EXPECT_EQ(got.at(x, y), (x <= 2 && y >= 2 && y <= 6) ? 0 : opaque.at(x, y)) << x << ", " << y;
    // A radius beyond both sizes clears everything for one 0.
    grid one_zero = opaque;
    // The farthest pixel is 30 columns and 8 rows away, well within 50, so the expected grid holds
    // nothing but 0.
    one_zero.at(30, 8) = 0;
    auto all = mask_test::make_image<vg::image_freeimage>(one_zero);
    all.shrink_from_transparent(50);
    EXPECT_EQ(mask_test::read_image(all, 1), grid(45, 9, 1, 0));
}
