/*
 * Checks the box blur byte for byte against a plain scalar model of it. Pixels start as a grid,
 * are copied into an image of the storage kind under test, blurred in place and copied back, while
 * reference_box works from the untouched grid. Vector blocks and leftover pixels round differently
 * and the blocks are laid out per worker band, so the model must get the worker count and vector
 * path the blur runs with. Hand-computed values back up the model, and further tests switch one
 * pass off and check that the image's other data survives.
 */
#include "kernels/mask_test_images.h"
#include "support/test_support.h"

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <functional>

using mask_test::grid;

namespace {

// The box blur as its rules define it, with the vector parts placed by the
// band split: one-byte rows round in 8-row groups (AVX2) else truncate;
// four-byte rows round; column blocks (16 or 32 bytes from the band's first
// column, over whole multiples of the block span) round, the columns left
// over truncate (one byte) or divide exactly (four bytes).
grid reference_box(grid const& in, int r, bool rows, bool columns, int count, bool avx2)
{
    // Must stay a single-precision factor. At radius 20 a uniform 255 sums to 255 * 41 = 10455;
    // times q that lands just under 255 and truncates to 254, where an exact division gives 255.
    float const q = 1.0f / float(2 * r + 1);
    int const w = in.w;
    int const h = in.h;
    grid t = in;
    if (rows) {
        for (auto [y1, y2] : mask_test::bands(h, count)) {
            std::vector<bool> round(static_cast<std::size_t>(h), in.bpp == 4);
            if (avx2 && in.bpp == 1) {
                // Last absolute row at which a group of eight may start. The division must floor:
                // y2 = 6 gives -1 and limit -8, so no group, where integer division would give 0
                // and a group past the band. For the band 5 … 20 the limit is 8: rows 5 … 12
                // round, and 13 … 20 truncate although eight more would fit.
                int const limit = 8 * static_cast<int>(std::floor((y2 - 7) / 8.0));
                for (int s = y1; s <= limit; s += 8)
                    for (int k = 0; k < 8; ++k)
                        round[static_cast<std::size_t>(s + k)] = true;
            }
            for (int y = y1; y <= y2; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < in.bpp; ++c) {
                        // Reads in, not t, so pixels already blurred stay out of the window. The
                        // window runs along the row while the bands split the rows, so the split
                        // affects the rounding and not the sums.
                        long const s = mask_test::window_sum([&](int k) { return in.at(k, y, c); }, w, x, r);
                        float const f = float(s) * q;
                        t.at(x, y, c) = static_cast<std::uint8_t>(round[static_cast<std::size_t>(y)]
                                                                      ? mask_test::rounded(f)
                                                                      : mask_test::truncated(f));
                    }
        }
    }
    if (!columns)
        return t;
    grid out = t;
    int const span = avx2 ? 32 : 16;
    for (auto [x1, x2] : mask_test::bands(w, count)) {
        int const n = x2 - x1 + 1;
        // Blocks count from the band's first column. 33 columns for two workers give bands of 16
        // and 17: with span 16 each holds one block and column 32 is left over, with span 32
        // neither holds any.
        int const blocked = n >= span ? span * (n / span) : 0;
        for (int x = x1; x <= x2; ++x)
            for (int y = 0; y < h; ++y)
                for (int c = 0; c < in.bpp; ++c) {
                    long const s = mask_test::window_sum([&](int k) { return t.at(x, k, c); }, h, y, r);
                    float const f = float(s) * q;
                    int v = 0;
                    // The rules differ by one unit: a sum of 200 at radius 1 gives 67 rounded but
                    // 66 truncated or divided, and 10455 at radius 20 gives 254 truncated but 255
                    // rounded or divided.
                    if (x < x1 + blocked)
                        v = mask_test::rounded(f);
                    else if (in.bpp == 1)
                        v = mask_test::truncated(f);
                    else
                        v = mask_test::clamp_byte(s / (2 * r + 1));
                    out.at(x, y, c) = static_cast<std::uint8_t>(v);
                }
    }
    return out;
}

template <class Impl>
using body = void (*)(vg::image_unified<Impl>&, int, bool, bool);

// Meant for grids already found unequal: if all of want's pixels agree, the sizes are blamed. It
// walks want's extent, so got must be at least that large and have as many channels.
std::string first_difference(grid const& got, grid const& want)
{
    for (int y = 0; y < want.h; ++y)
        for (int x = 0; x < want.w; ++x)
            for (int c = 0; c < want.bpp; ++c)
                if (got.at(x, y, c) != want.at(x, y, c))
                    return "at (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(c) +
                           ": got " + std::to_string(got.at(x, y, c)) + ", want " + std::to_string(want.at(x, y, c));
    return "sizes differ";
}

// Stops at the first mismatch, so a broken kernel gives one message and not thousands. Radius 70
// exceeds the largest size, 65, so its windows reach past both ends of a line at once.
template <class Impl>
void check_against_reference(int bpp, body<Impl> sse2, body<Impl> avx2)
{
    struct pass_switch {
        bool rows;
        bool columns;
    };
    // Raised before each use: each combination gets its own pixels, and a rerun sees the same
    // ones.
    unsigned seed = 1;
    for (auto [w, h] : mask_test::awkward_sizes())
        for (int r : {1, 3, 20, 70})
            for (pass_switch passes : {pass_switch{true, true}, pass_switch{true, false}, pass_switch{false, true}})
                for (int count : test_support::core_counts)
                    for (bool use_avx2 : mask_test::paths()) {
                        // Has to stay alive during the blur call. reference_box gets the same
                        // count and places its bands by it.
                        test_support::scoped_core_count cores(count);
                        grid const input = mask_test::random_grid(w, h, bpp, ++seed);
                        auto image = mask_test::make_image<Impl>(input);
                        (use_avx2 ? avx2 : sse2)(image, r, passes.rows, passes.columns);
                        grid const got = mask_test::read_image(image, bpp);
                        grid const want = reference_box(input, r, passes.rows, passes.columns, count, use_avx2);
                        if (!(got == want)) {
                            ADD_FAILURE() << mask_test::describe(w, h, r, count, use_avx2) << " rows " << passes.rows
                                          << " columns " << passes.columns << " " << first_difference(got, want);
                            return;
                        }
                    }
}

grid one_byte_row(std::vector<int> values)
{
    grid g(static_cast<int>(values.size()), 1, 1);
    for (std::size_t i = 0; i < values.size(); ++i)
        g.px[i] = static_cast<std::uint8_t>(values[i]);
    return g;
}

}  // namespace

TEST(BoxBlur, OneByteBodiesMatchReference)
{
    check_against_reference<vg::image_simple<1, unsigned char>>(1, vg::blur_box_bpp1_sse2, vg::blur_box_bpp1_avx2);
}

TEST(BoxBlur, FourByteRasterBodiesMatchReference)
{
    check_against_reference<vg::image_simple<4, unsigned char>>(4, vg::blur_box_bpp4_sse2_simple4,
                                                                vg::blur_box_bpp4_avx2_simple4);
}

TEST(BoxBlur, FourByteQImageBodiesMatchReference)
{
    check_against_reference<vg::image_crossbreed>(4, vg::blur_box_bpp4_sse2_crossbreed,
                                                  vg::blur_box_bpp4_avx2_crossbreed);
}

TEST(BoxBlur, FourByteFreeImageBodiesMatchReference)
{
    check_against_reference<vg::image_freeimage>(4, vg::blur_box_bpp4_sse2_freeimage,
                                                 vg::blur_box_bpp4_avx2_freeimage);
}

// Rows longer than the strips the column blocks advance in, random and
// mask-like (flat runs take a shortcut).
TEST(BoxBlur, WideImagesMatchReference)
{
    for (int count : {1, 3})
        for (bool use_avx2 : mask_test::paths())
            for (int r : {2, 30, 70})
                for (bool disc : {false, true}) {
                    test_support::scoped_core_count cores(count);
                    // Three workers cut 1100 columns into 366, 366 and 368. With span 16 they
                    // leave 14, 14 and 0 columns over, with span 32 they leave 14, 14 and 16. At
                    // 90 rows the disc has a radius of 36 pixels, enough for long flat runs.
                    grid const plane = disc ? mask_test::disc_grid(1100, 90, 1, 40u + r)
                                            : mask_test::random_grid(1100, 13, 1, 40u + r);
                    auto raster = mask_test::make_image<vg::image_simple<1, unsigned char>>(plane);
                    (use_avx2 ? vg::blur_box_bpp1_avx2 : vg::blur_box_bpp1_sse2)(raster, r, true, true);
                    EXPECT_EQ(mask_test::read_image(raster, 1), reference_box(plane, r, true, true, count, use_avx2))
                        << mask_test::describe(plane.w, plane.h, r, count, use_avx2);
                    grid const colours = disc ? mask_test::disc_grid(301, 40, 4, 50u + r)
                                              : mask_test::random_grid(301, 11, 4, 50u + r);
                    auto bitmap = mask_test::make_image<vg::image_freeimage>(colours);
                    (use_avx2 ? vg::blur_box_bpp4_avx2_freeimage : vg::blur_box_bpp4_sse2_freeimage)(bitmap, r, true,
                                                                                                     true);
                    EXPECT_EQ(mask_test::read_image(bitmap, 4),
                              reference_box(colours, r, true, true, count, use_avx2))
                        << mask_test::describe(colours.w, colours.h, r, count, use_avx2);
                }
}

TEST(BoxBlur, MemberRunsTheBodyOfTheActivePath)
{
    // The member picks its variant itself, so the expected values follow the active path and not
    // what the processor could run. With the baseline forced, the one-byte rows truncate even on
    // an AVX2 machine.
    bool const avx2 = simd_availability::instance().avx2;
    EXPECT_EQ(avx2, mask_test::machine_has_avx2() && !test_support::baseline_forced());
    test_support::scoped_core_count one(1);
    // Uniform 255 over 12 rows at radius 20: the AVX2 group (rows 0 … 7)
    // rounds to 255, the truncating rows give 254.
    grid const input(9, 12, 1, 255);
    auto image = mask_test::make_image<vg::image_simple<1, unsigned char>>(input);
    image.blur_box(20, true, false);
    EXPECT_EQ(mask_test::read_image(image, 1), reference_box(input, 20, true, false, 1, avx2));

    // For either span, 37 columns split into 32 that round and 5 that divide exactly.
    grid const colours = mask_test::random_grid(37, 11, 4, 99);
    auto freeimage = mask_test::make_image<vg::image_freeimage>(colours);
    freeimage.blur_box(4, true, true);
    EXPECT_EQ(mask_test::read_image(freeimage, 4), reference_box(colours, 4, true, true, 1, avx2));
}

TEST(BoxBlur, WorkedValues)
{
    test_support::scoped_core_count cores(1);
    using plane = vg::image_unified<vg::image_simple<1, unsigned char>>;
    {
        // The windows of the three middle pixels each sum to 255, and 255 / 3 = 85; those of the
        // end pixels hold only zeros.
        auto image = mask_test::make_image<vg::image_simple<1, unsigned char>>(one_byte_row({0, 0, 255, 0, 0}));
        vg::blur_box_bpp1_sse2(image, 1, true, false);
        EXPECT_EQ(mask_test::read_image(image, 1), one_byte_row({0, 85, 85, 85, 0}));
    }
    {
        // Border repeat: sums 40, 60, 80; truncating 13, 20, 26.
        auto image = mask_test::make_image<vg::image_simple<1, unsigned char>>(one_byte_row({10, 20, 30}));
        vg::blur_box_bpp1_sse2(image, 1, true, false);
        EXPECT_EQ(mask_test::read_image(image, 1), one_byte_row({13, 20, 26}));
    }
    for (bool use_avx2 : mask_test::paths()) {
        // Uniform 255 at radius 20: the single-precision reciprocal of 41
        // truncates to 254; AVX2 groups of 8 rows round back to 255. Heights
        // below 8 have no group, so no row may be rounded (or written past
        // the band).
        for (int h : {1, 5, 7, 8, 12, 16}) {
            plane image = mask_test::make_image<vg::image_simple<1, unsigned char>>(grid(6, h, 1, 255));
            (use_avx2 ? vg::blur_box_bpp1_avx2 : vg::blur_box_bpp1_sse2)(image, 20, true, false);
            grid const got = mask_test::read_image(image, 1);
            for (int y = 0; y < h; ++y) {
                // Holds for a single worker, whose band starts at row 0: h = 12 gives rows 0 … 7,
                // h = 16 both groups, h = 7 none. Checking column 0 is enough for a row, as its
                // windows all sum to the same value.
                bool const in_group = use_avx2 && y < 8 * (h / 8);
                EXPECT_EQ(got.at(0, y), in_group ? 255 : 254) << "h " << h << " row " << y << " avx2 " << use_avx2;
            }
        }
        // Four bytes keep a uniform value (round and exact rules).
        grid const uniform(40, 9, 4, 255);
        auto image = mask_test::make_image<vg::image_simple<4, unsigned char>>(uniform);
        (use_avx2 ? vg::blur_box_bpp4_avx2_simple4 : vg::blur_box_bpp4_sse2_simple4)(image, 20, true, true);
        // The row pass rounds back up to 255. Of the 40 columns, 32 round and 8 divide exactly,
        // 10455 / 41 = 255, for either span.
        EXPECT_EQ(mask_test::read_image(image, 4), uniform);
    }
}

TEST(BoxBlur, SinglePassesEqualTheirHalf)
{
    test_support::scoped_core_count cores(2);
    grid const input = mask_test::random_grid(23, 14, 4, 5);
    auto both = mask_test::make_image<vg::image_freeimage>(input);
    both.blur_box(3, true, true);
    auto stepwise = mask_test::make_image<vg::image_freeimage>(input);
    stepwise.blur_box(3, true, false);
    stepwise.blur_box(3, false, true);
    // The row result is stored as bytes before the columns read it, so two calls in this order see
    // the same intermediate values. Columns first could round differently.
    EXPECT_EQ(mask_test::read_image(both, 4), mask_test::read_image(stepwise, 4));
}

// A switched-off pass hands pixel buffers over. The image must keep its
// profile (also the one embedded in its bitmap), transforms, tags and flags.
TEST(BoxBlur, HandoverKeepsProfileTransformsTagsAndFlags)
{
    test_support::scoped_core_count cores(2);
    grid const input = mask_test::random_grid(19, 13, 4, 11);
    for (bool rows : {true, false}) {
        auto image = mask_test::make_image<vg::image_freeimage>(input);
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        image.set_icc_profile(static_cast<void*>(srgb));
        // The test gives up its own handle here; what is compared after the blur is the handle the
        // image holds, read below.
        cmsCloseProfile(srgb);
        image.tags["Description"] = "subject 7";
        image.is_tiff = true;
        image.is_raw = true;
        // Without these two checks the comparisons after the blur could pass as null against null,
        // and reading the size would go through a null pointer.
        ASSERT_NE(image.get_icc_profile_transform(), nullptr);
        ASSERT_NE(image.get_icc_profile(), nullptr);
        long const embedded_size = image.get_icc_profile()->size;
        cmsHPROFILE const profile = image.impl.icc_profile;
        cmsHTRANSFORM const forward = image.get_icc_profile_transform();
        cmsHTRANSFORM const reverse = image.get_icc_profile_transform_reverse();

        image.blur_box(2, rows, !rows);

        EXPECT_EQ(image.impl.icc_profile, profile);
        EXPECT_EQ(image.get_icc_profile_transform(), forward);
        EXPECT_EQ(image.get_icc_profile_transform_reverse(), reverse);
        ASSERT_NE(image.get_icc_profile(), nullptr);
        EXPECT_EQ(image.get_icc_profile()->size, embedded_size);
        EXPECT_EQ(image.tags.at("Description"), "subject 7");
        EXPECT_TRUE(image.is_tiff);
        EXPECT_TRUE(image.is_raw);
        // Not set above, so it would catch flags being switched on wholesale instead of carried
        // over.
        EXPECT_FALSE(image.is_jpeg);
        bool const avx2 = simd_availability::instance().avx2;
        EXPECT_EQ(mask_test::read_image(image, 4), reference_box(input, 2, rows, !rows, 2, avx2));
    }
}

TEST(BoxBlur, HandoverOnRasterAndQImageKinds)
{
    test_support::scoped_core_count cores(3);
    bool const avx2 = simd_availability::instance().avx2;
    // Three workers get 2 rows and 7 columns each, so neither a group of eight rows nor a column
    // block fits. The one-byte result is truncated throughout; the four-byte one rounds its rows
    // and divides its columns.
    grid const colours = mask_test::random_grid(21, 6, 4, 21);
    grid const plane = mask_test::random_grid(21, 6, 1, 22);
    for (bool rows : {true, false}) {
        auto picture = mask_test::make_image<vg::image_crossbreed>(colours);
        picture.impl.setDotsPerMeterX(5000);
        // QImage copies share their pixels until one is written to. The copy has to come after
        // setDotsPerMeterX, because that call would detach the picture and leave nothing shared
        // when the blur runs.
        QImage const shared = picture.impl;  // a second owner: the blur must not write through it
        picture.blur_box(5, rows, !rows);
        EXPECT_EQ(mask_test::read_image(picture, 4), reference_box(colours, 5, rows, !rows, 3, avx2));
        EXPECT_EQ(picture.impl.dotsPerMeterX(), 5000);
        grid untouched(21, 6, 4);
        for (int y = 0; y < 6; ++y)
            std::memcpy(&untouched.px[static_cast<std::size_t>(y) * 21 * 4], shared.constScanLine(y), 21 * 4);
        EXPECT_EQ(untouched, colours);

        auto raster = mask_test::make_image<vg::image_simple<1, unsigned char>>(plane);
        raster.blur_box(5, rows, !rows);
        EXPECT_EQ(mask_test::read_image(raster, 1), reference_box(plane, 5, rows, !rows, 3, avx2));
    }
}
