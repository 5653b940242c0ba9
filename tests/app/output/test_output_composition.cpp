/*
 * Checks the pictures that save_without_background and save_with_background compose from a cut-out
 * subject: size, single pixels, ICC profile and file name suffix. Where a crossbreed and a
 * freeimage result are made from the same options, the two must match byte for byte;
 * without_background wraps that pair of calls for the first function. The source is composite(),
 * whose opaque pixels carry their own coordinates as colour, so a misplaced crop shows. Tests
 * start from plain_options and often go on changing the same options object, so later checks
 * depend on the settings left by earlier ones.
 */
#include "output/output_composition.h"

#include <support/test_support.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

using namespace output;

namespace {

// The colour bits tell a transparent pixel that was passed through from one that was cleared or
// whitened; alpha 0 alone would not show the difference.
constexpr std::uint32_t outside = 0x00123456u;  // transparent, with colour bits
constexpr std::uint32_t half = 0x64c80000u;     // R 200, alpha 100

// 300 x 500, a 200 x 400 opaque subject at (50, 50) with one half
// transparent pixel at (60, 60); the rest transparent.
crossbreed composite()
{
    crossbreed image(300, 500, false);
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 300; ++x) {
            bool const subject = x >= 50 && x < 250 && y >= 50 && y < 450;
            // Red is the column (at most 249, so it fits a byte) and green the row modulo 256: row
            // 300 has green 44. The fixed blue 0x40 keeps the opaque subject different from white,
            // which the "not white" checks rely on.
            image.get(x, y) =
                vg::pixel_argb(subject ? 0xff000000u | std::uint32_t(x) << 16 | std::uint32_t(y & 255) << 8 | 0x40u
                                       : outside);
        }
    // Has to follow the loops, which write this pixel too.
    image.get(60, 60) = vg::pixel_argb(half);
    return image;
}

freeimage adobe_photo()
{
    freeimage photo(300, 500, true);
    cmsHPROFILE const adobe = vg::load_adobe_rgb_profile();
    photo.set_icc_profile(adobe);
    // The handle can go at once: profile_of later reads the profile's bytes from the bitmap, not
    // through the handle.
    cmsCloseProfile(adobe);
    return photo;
}

// The options hold a bare pointer, so the photo must outlive them; tests that need no profile pass
// nullptr. The bounds match the opaque part of composite(): QRect takes a width and a height,
// hence columns 50 to 249 and rows 50 to 449.
output_parameters plain_options(freeimage const* photo)
{
    output_parameters options;
    options.subject_bounds = QRect(50, 50, 200, 400);
    options.photo = photo;
    return options;
}

bool same_pixels(crossbreed const& view, freeimage const& saved)
{
    // Sizes come first: the loop uses the view's width and height for both images and would read
    // past a smaller one.
    if (view.width() != saved.width() || view.height() != saved.height())
        return false;
    // Row by row, since a bitmap row may end in padding that is not picture. All 4 bytes count, so
    // alpha and the colour bits of transparent pixels must agree too.
    for (int y = 0; y < view.height(); ++y)
        if (std::memcmp(view.data_row(y), saved.data_row(y), static_cast<std::size_t>(view.width()) * 4) != 0)
            return false;
    return true;
}

// Copies the bytes out so that profiles compare with ==. No bitmap, no profile and no data all
// give an empty vector, so two images without a profile count as equal.
std::vector<unsigned char> profile_of(freeimage const& image)
{
    FIICCPROFILE const* p = image.impl.bitmap ? FreeImage_GetICCProfile(image.impl.bitmap) : nullptr;
    if (!p || !p->data)
        return {};
    auto const* d = static_cast<unsigned char const*>(p->data);
    return {d, d + p->size};
}

// Both instances on the same options: identical pixels and suffixes.
struct both_results {
    crossbreed view;
    freeimage saved;
    QString view_suffix;
    QString saved_suffix;
    bool view_complete = false;
    bool saved_complete = false;
};

both_results without_background(output_parameters const& options, crossbreed const& source)
{
    both_results r;
    r.view_complete = save_without_background(options, r.view, r.view_suffix, source);
    r.saved_complete = save_without_background(options, r.saved, r.saved_suffix, source);
    // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. The caller gets both results even after a mismatch, and the
    // comparison covers incomplete results as well.
    EXPECT_TRUE(same_pixels(r.view, r.saved));
    EXPECT_EQ(r.view_suffix, r.saved_suffix);
    EXPECT_EQ(r.view_complete, r.saved_complete);
    return r;
}

}  // namespace

TEST(OutputComposition, FillAndFitPlaceTheSubjectInTheBox)
{
    auto const source = composite();
    auto const photo = adobe_photo();
    auto options = plain_options(&photo);
    options.background = white;
    options.mode = output_mode::output_size;
    // The border leaves 780 x 580 of the box. The subject is 1:2, so the height limits it: 580 /
    // 400 = 1.45, and 200 * 1.45 = 290 columns.
    options.size_x = "800";
    options.size_y = "600";
    options.size_border = "10";
    // The same numbers must come out with one core and with three.
    for (int cores : {1, 3}) {
        test_support::scoped_core_count scoped(cores);
        // Fill: O 780, N 580, subject 290 x 580 at dx 245 in the 780 x 580
        // canvas, then the 10-pixel border: exactly the box.
        options.fill = true;
        auto const fill = without_background(options, source);
        ASSERT_TRUE(fill.saved_complete);
        ASSERT_EQ(fill.saved.width(), 800);
        ASSERT_EQ(fill.saved.height(), 600);
        EXPECT_EQ(fill.saved_suffix, "_white_background");
        // Counting the border, the subject covers columns 10 + 245 = 255 to 544, so 254 and 545
        // are the nearest white ones. The inner samples 256 and 543 keep one column away from the
        // scaled edges.
        for (int x : {0, 9, 10, 254, 545, 789, 799})
            EXPECT_EQ(fill.saved.get(x, 300).value(), 0xffffffffu) << x;
        for (int x : {256, 400, 543})
            EXPECT_NE(fill.saved.get(x, 300).value(), 0xffffffffu) << x;
        // The subject fills the inner height, so row 10 is its first row and row 9 the last of the
        // border.
        EXPECT_NE(fill.saved.get(400, 10).value(), 0xffffffffu);
        EXPECT_EQ(fill.saved.get(400, 9).value(), 0xffffffffu);
        EXPECT_EQ(profile_of(fill.saved), profile_of(photo));

        // Fit: the scaled subject with its border, 310 x 600.
        options.fill = false;
        auto const fit = without_background(options, source);
        EXPECT_EQ(fit.saved.width(), 310);
        EXPECT_EQ(fit.saved.height(), 600);
        EXPECT_EQ(fit.saved.get(9, 300).value(), 0xffffffffu);
        EXPECT_NE(fit.saved.get(10, 300).value(), 0xffffffffu);
    }
}

TEST(OutputComposition, BoxNoLargerThanTwiceTheBorderIsNoResult)
{
    auto const source = composite();
    auto const photo = adobe_photo();
    auto options = plain_options(&photo);
    options.mode = output_mode::output_size;
    options.size_x = "30";
    options.size_y = "30";
    options.size_border = "20";
    auto const r = without_background(options, source);
    // 30 - 2 * 20 is negative: no room is left for the subject, and the call reports false
    // although it has filled the image.
    EXPECT_FALSE(r.saved_complete);
    // The view keeps the bare crop: no suffix, no background, no border, no
    // profile.
    EXPECT_EQ(r.view.width(), 200);
    EXPECT_EQ(r.view.height(), 400);
    EXPECT_TRUE(r.saved_suffix.isEmpty());
    // The crop starts at (50, 50), so the source's pixel (60, 60) is found at (10, 10).
    EXPECT_EQ(r.view.get(10, 10).value(), half);
    EXPECT_TRUE(profile_of(r.saved).empty());

    options.size_border = "14";  // 30 - 28 leaves 2 x 2
    EXPECT_TRUE(without_background(options, source).saved_complete);
}

TEST(OutputComposition, SubjectModesBackgroundsAndSuffixes)
{
    auto const source = composite();
    freeimage const bare_photo(300, 500, true);
    auto options = plain_options(&bare_photo);

    // Keep size of subject: 300 x 200 with a 10 % margin is 360 x 260.
    options.mode = output_mode::keep_subject;
    // The percentage is taken of the larger side: 10 % of 300 is 30 pixels on each side, also
    // above and below.
    options.subject_bounds = QRect(0, 0, 300, 200);
    options.keep_subject_border_px = false;
    options.keep_subject_border = "10";
    options.background = black;
    auto const margin = without_background(options, source);
    EXPECT_EQ(margin.saved.width(), 360);
    EXPECT_EQ(margin.saved.height(), 260);
    EXPECT_EQ(margin.saved_suffix, "_black_background");
    EXPECT_TRUE(profile_of(margin.saved).empty());  // the photo has none

    // Keep size on white: every pixel put over white.
    options = plain_options(&bare_photo);
    options.background = white;
    auto const white_result = without_background(options, source);
    EXPECT_EQ(white_result.saved.width(), 300);
    // R floor((200 * 100 + 255 * 155) / 255) = 233, G and B 155.
    EXPECT_EQ(white_result.saved.get(60, 60).value(), 0xffe99b9bu);
    // With alpha 0 nothing of the hidden colour 0x123456 may show through.
    EXPECT_EQ(white_result.saved.get(0, 0).value(), 0xffffffffu);
    options.append_background_name = false;
    EXPECT_TRUE(without_background(options, source).saved_suffix.isEmpty());
    // A result of the right size is written over, tags and all.
    freeimage reused(std::in_place, 300, 500, vg::pixel_argb(0x12345678u));
    // The tag and the odd fill colour are there to show whether anything of the old image
    // survives.
    reused.tags["Artist"] = "old";
    QString suffix;
    ASSERT_TRUE(save_without_background(options, reused, suffix, source));
    EXPECT_TRUE(same_pixels(white_result.view, reused));
    EXPECT_TRUE(reused.tags.empty());

    // Transparent: alpha 0 gets white colour bits on request, others stay.
    options = plain_options(&bare_photo);
    options.fill_transparent_with_white = true;
    auto const clear = without_background(options, source);
    EXPECT_EQ(clear.saved_suffix, "_transparent_background");
    EXPECT_EQ(clear.saved.get(0, 0).value(), 0x00ffffffu);
    // Alpha 100 is not 0, so this pixel keeps its colour.
    EXPECT_EQ(clear.saved.get(60, 60).value(), half);

    // Only centre: the subject's centre (149, 249) moves to (150, 250).
    options = plain_options(&bare_photo);
    // The subject's last column is 50 + 200 - 1 = 249 and its centre (50 + 249) / 2 = 149 in whole
    // numbers, against 300 / 2 = 150 for the image. Shifted by one each way, the pixel from (60,
    // 60) is at (61, 61).
    options.mode = output_mode::only_center;
    auto const centred = without_background(options, source);
    EXPECT_EQ(centred.saved.get(61, 61).value(), half);
    // Last column 299 and last row 499 give the centre (1 + 299) / 2 = 150 and (1 + 499) / 2 =
    // 250, so nothing moves.
    options.subject_bounds = QRect(1, 1, 299, 499);  // already centred
    EXPECT_EQ(without_background(options, source).saved.get(60, 60).value(), half);
}

TEST(OutputComposition, ShrinkMaskRectangleRoundsAndFollowsTheMaskShift)
{
    auto const source = composite();
    auto options = plain_options(nullptr);
    options.mode = output_mode::output_size;  // box texts empty: the crop stays
    options.shrink_rect_as_subject_size = true;
    // Halves go up, not to the even number: 50.5 becomes 51. The sides round on their own, 200.4
    // down and 399.5 up.
    options.subject_rect = QRectF(49.5, 50.5, 200.4, 399.5);  // x1 50, y1 51, 200 x 400
    // The shift is subtracted from the corner, so the crop starts at (50 - 3, 51 + 2) = (47, 53).
    options.mask_shift = QPoint(3, -2);
    auto const r = without_background(options, source);
    ASSERT_EQ(r.saved.width(), 200);
    ASSERT_EQ(r.saved.height(), 400);
    EXPECT_EQ(r.saved.get(13, 7).value(), source.get(60, 60).value());  // (50 - 3 + 13, 51 + 2 + 7)
    // Outside the source the crop is opaque black.
    options.subject_rect = QRectF(-2.5, 0, 10, 10);
    options.mask_shift = QPoint();
    EXPECT_EQ(without_background(options, source).saved.get(0, 0).value(), 0xff000000u);
}

TEST(OutputComposition, BoxesThatCannotBeAllocatedThrowBadAlloc)
{
    auto const source = composite();
    auto options = plain_options(nullptr);
    options.mode = output_mode::output_size;
    // Even fitted tightly, the subject would grow to about 50000 x 99999 pixels, some 20 GB at 4
    // bytes each.
    options.size_x = "99999";
    options.size_y = "99999";
    crossbreed view;
    freeimage saved;
    QString suffix;
    EXPECT_THROW(save_without_background(options, view, suffix, source), std::bad_alloc);
    EXPECT_THROW(save_without_background(options, saved, suffix, source), std::bad_alloc);
    options.mode = output_mode::keep_subject;
    // Twice this border is 4000000000, more than a 32-bit int holds; the size must end in
    // bad_alloc and not wrap round to one that can be allocated.
    options.keep_subject_border = "2000000000";
    EXPECT_THROW(save_without_background(options, saved, suffix, source), std::bad_alloc);
}

TEST(OutputComposition, OverTheBackgroundImage)
{
    // The folder goes and only the last extension is cut; a name without a dot stays whole.
    EXPECT_EQ(background_base_name("/shots/bg/studio.grey.png"), "studio.grey");
    EXPECT_EQ(background_base_name("/shots/bg/plain"), "plain");

    auto const source = composite();
    freeimage const photo(300, 500, true);
    freeimage background(std::in_place, 600, 300, vg::pixel_argb(0xff204060u));
    auto options = plain_options(&photo);
    options.background = background_image;
    options.background_image = &background;
    options.background_file = "/shots/bg/studio.grey.png";
    options.photo_original_width = 600;  // t = 1
    // Scale 1, offset 0: photo pixel (u, v) lands on (u, v).
    crossbreed view;
    freeimage saved;
    QString view_suffix;
    QString saved_suffix;
    save_with_background(options, view, view_suffix, source);
    save_with_background(options, saved, saved_suffix, source);
    EXPECT_TRUE(same_pixels(view, saved));
    EXPECT_EQ(saved_suffix, "_studio.grey");
    // The result is as wide as the background, not as the photo with its 300 columns.
    ASSERT_EQ(saved.width(), 600);
    EXPECT_EQ(saved.get(100, 100).value(), source.get(100, 100).value());
    EXPECT_EQ(saved.get(10, 10).value(), 0xff204060u);
    EXPECT_EQ(saved.get(450, 100).value(), 0xff204060u);  // beyond the photo

    // Scale 2 at offset (-20, -10): photo pixel (u, v) near (2u - 20, 2v - 10).
    options.photo_scale = 2.0f;
    options.photo_offset = QPoint(-20, -10);
    save_with_background(options, view, view_suffix, source);
    save_with_background(options, saved, saved_suffix, source);
    EXPECT_TRUE(same_pixels(view, saved));
    // Only the alpha is compared, as scaling may mix neighbouring colours.
    EXPECT_EQ(saved.get(280, 190).value() >> 24, 0xffu);         // photo (150, 100): the subject
    EXPECT_EQ(saved.get(20, 30).value(), 0xff204060u);           // photo (20, 20): left of it
    // The subject's last column, 249, lands near 478; four further on, 482 belongs to photo column
    // 251, just outside it.
    EXPECT_EQ(saved.get(2 * 249 - 20 + 4, 190).value(), 0xff204060u);  // right of it

    // The output box keeps the background's aspect ratio: 100 x 50.
    options.mode = output_mode::output_size;
    // The background is 600 x 300, so the width limits it: 300 * 100 / 600 = 50 rows.
    options.size_x = "100";
    options.size_y = "100";
    options.append_background_name = false;
    // Still holds the name from the calls above, so it is emptied before checking that this call
    // adds none.
    saved_suffix.clear();
    save_with_background(options, saved, saved_suffix, source);
    EXPECT_EQ(saved.width(), 100);
    EXPECT_EQ(saved.height(), 50);
    EXPECT_TRUE(saved_suffix.isEmpty());
}

TEST(OutputComposition, BackgroundTakesThePhotosColours)
{
    auto const source = composite();
    freeimage photo(300, 500, true);
    cmsHPROFILE const srgb = cmsCreate_sRGBProfile();
    photo.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    freeimage background(std::in_place, 40, 20, vg::pixel_argb(0xff804020u));
    cmsHPROFILE const adobe = vg::load_adobe_rgb_profile();
    background.set_icc_profile(adobe);
    cmsCloseProfile(adobe);
    auto options = plain_options(&photo);
    options.background_image = &background;
    options.photo_original_width = 300;
    options.photo_scale = 0.1f;  // the reduced photo covers the top-left corner only
    freeimage saved;
    QString suffix;
    save_with_background(options, saved, suffix, source);
    // The bottom right pixel of the 40 x 20 background lies clear of the photo, so it shows the
    // converted background alone.
    std::uint32_t const converted = saved.get(39, 19).value();
    EXPECT_NE(converted, 0xff804020u);
    EXPECT_EQ(converted >> 24, 0xffu);
    EXPECT_EQ(profile_of(saved), profile_of(photo));

    // The output view's background joins a photo layer in display colours:
    // Adobe RGB to a display of Adobe RGB leaves it as it is.
    cmsHPROFILE const display = vg::load_adobe_rgb_profile();
    // This profile replaces the photo's as the target for the background. The options hold the
    // handle, so it is closed only after the save.
    options.background_profile = display;
    save_with_background(options, saved, suffix, source);
    EXPECT_EQ(saved.get(39, 19).value(), 0xff804020u);
    cmsCloseProfile(display);
}
