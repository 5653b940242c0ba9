/*
 * Checks the geometry behind the output pictures on small made-up images: cropping with a fill
 * colour, copying to a freeimage, working out the border in pixels, centring and framing.
 * numbered() gives each pixel a value of its own, so one taken from the wrong place is noticed,
 * and window_pixel() states the cropping rule for a single pixel as the expected value. Cropping
 * and framing run on both image types against the same expectations.
 */
#include "output/output_geometry.h"

#include <support/test_support.h>

#include <gtest/gtest.h>

#include <cstdint>

using namespace output;

namespace {

// A w x h picture with a distinct value (alpha included) per pixel.
crossbreed numbered(int w, int h)
{
    crossbreed image(w, h, false);
    // The low bytes hold x and y, the top byte x + 7 * y + 1: pixel (2, 1) is 0x0a000201. In the
    // sizes used here, up to 12 x 7, alpha runs from 1 to 54 and red stays 0, so no pixel can be
    // mistaken for a fill colour or for an empty canvas.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.get(x, y) = vg::pixel_argb(0x01000000u * std::uint32_t(x + 7 * y + 1) + std::uint32_t(x << 8 | y));
    return image;
}

template <class Img>
std::uint32_t at(Img const& image, int x, int y)
{
    return image.get(x, y).value();
}

// What the window (x, y, w, h) of the source holds, fill outside.
std::uint32_t window_pixel(crossbreed const& source, int x, int y, int i, int j, std::uint32_t fill)
{
    // i and j count from the window's corner: with x = -2, i = 0 and 1 lie left of the source and
    // give the fill, and i = 2 reads column 0.
    int const sx = x + i;
    int const sy = y + j;
    bool const inside = sx >= 0 && sy >= 0 && sx < source.width() && sy < source.height();
    return inside ? at(source, sx, sy) : fill;
}

}  // namespace

TEST(CropWithFill, WindowsInsideAcrossAndOutsideTheSource)
{
    auto const source = numbered(9, 6);
    std::uint32_t const fill = 0xff102030u;
    struct window {
        int x, y, w, h;
        int want_w, want_h;
    };
    // A width or height of 0 or less stands for the source's own: {3, 2, 0, 2} becomes 9 x 2, with
    // columns 3 to 8 from the source and three of fill. The other windows hang over the left, top
    // or bottom right edge, or miss the source and are all fill.
    for (window c : {window{-2, 0, 5, 3, 5, 3}, window{1, -3, 4, 5, 4, 5}, window{3, 2, 0, 2, 9, 2},
                     window{0, 0, -1, 0, 9, 6}, window{7, 4, 6, 5, 6, 5}, window{20, 1, 3, 3, 3, 3},
                     window{-10, -10, 4, 4, 4, 4}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
        // Three routes, one expectation: the default result type, a freeimage as result, and a
        // freeimage as source.
        auto const view = crop_with_fill(source, c.x, c.y, c.w, c.h, vg::pixel_argb(fill));
        auto const saved = crop_with_fill<freeimage>(source, c.x, c.y, c.w, c.h, vg::pixel_argb(fill));
        auto const from_freeimage = crop_with_fill(to_freeimage(source), c.x, c.y, c.w, c.h, vg::pixel_argb(fill));
        ASSERT_EQ(view.width(), c.want_w);
        ASSERT_EQ(view.height(), c.want_h);
        for (int j = 0; j < c.want_h; ++j)
            for (int i = 0; i < c.want_w; ++i) {
                std::uint32_t const want = window_pixel(source, c.x, c.y, i, j, fill);
                ASSERT_EQ(at(view, i, j), want) << i << "," << j;
                ASSERT_EQ(at(saved, i, j), want) << i << "," << j;
                ASSERT_EQ(at(from_freeimage, i, j), want) << i << "," << j;
            }
    }
}

TEST(ToFreeimage, SamePixelsNoProfile)
{
    auto const source = numbered(5, 4);
    auto const copy = to_freeimage(source);
    ASSERT_EQ(copy.bytes_per_pixel(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(at(copy, x, y), at(source, x, y));
    // FreeImage may hand back a profile record for a bitmap that has no profile, so a size of 0
    // counts as none too.
    FIICCPROFILE const* profile = FreeImage_GetICCProfile(copy.impl.bitmap);
    EXPECT_TRUE(!profile || profile->size == 0);
    // An empty source gives an empty freeimage, not a bitmap of size 0 x 0.
    EXPECT_FALSE(to_freeimage(crossbreed()));
}

TEST(OutputBorderPx, PixelsPercentagesOfTheBoxAndOfTheSubject)
{
    // Both corners belong to the box, so a side is last - first + 1: 0 to 199 is 200 columns.
    subject_box const tall{0, 0, 199, 399};   // 200 x 400
    subject_box const wide{0, 0, 399, 199};   // 400 x 200
    subject_box const small{5, 5, 304, 204};  // 300 x 200
    output_parameters size;
    size.mode = output_mode::output_size;
    size.size_border_px = false;
    size.size_border = "10";
    size.size_x = "800";
    size.size_y = "600";
    output_parameters keep;
    keep.mode = output_mode::keep_subject;
    keep.keep_subject_border_px = false;
    keep.keep_subject_border = "10";
    struct border_case {
        char const* what;
        output_parameters options;
        subject_box r;
        int want;
    };
    // Takes the options by value, so a change made for one case does not leak into size or keep.
    auto with = [](output_parameters o, auto change) {
        change(o);
        return o;
    };
    // With a usable box the percentage is of one of its sides, 600 for the tall subject and 800
    // for the wide one. If either text is missing or not an integer, it is of the subject's larger
    // side: 10 % of 400 is 40. Negative borders and pixel texts that are not integers give 0, and
    // a value too large for an int stops at INT_MAX.
    for (border_case const& c : {
             border_case{"10 % of the box height", size, tall, 60},
             border_case{"10 % of the box width", size, wide, 80},
             border_case{"no box: of the larger side", with(size, [](auto& o) { o.size_x.clear(); }), wide, 40},
             border_case{"box text not an integer", with(size, [](auto& o) { o.size_y = "6e2"; }), tall, 40},
             border_case{"pixels", with(size, [](auto& o) { o.size_border_px = true; o.size_border = "25"; }), tall, 25},
             border_case{"subject margin 10 %", keep, small, 30},
             border_case{"subject margin 15 px", with(keep, [](auto& o) { o.keep_subject_border_px = true; o.keep_subject_border = "15"; }), small, 15},
             border_case{"not an integer", with(keep, [](auto& o) { o.keep_subject_border_px = true; o.keep_subject_border = "1.5"; }), small, 0},
             border_case{"negative pixels", with(keep, [](auto& o) { o.keep_subject_border_px = true; o.keep_subject_border = "-20"; }), small, 0},
             border_case{"negative percent", with(size, [](auto& o) { o.size_border = "-5"; }), tall, 0},
             border_case{"huge percent", with(keep, [](auto& o) { o.keep_subject_border = "1e300"; }), small, INT_MAX},
             border_case{"keep size", with(keep, [](auto& o) { o.mode = output_mode::keep_size; }), small, 0},
             border_case{"only centre", with(size, [](auto& o) { o.mode = output_mode::only_center; }), small, 0},
         }) {
        EXPECT_EQ(output_border_px(c.options, c.r), c.want) << c.what;
    }
}

TEST(CenterImage, ShiftsOnACanvasOfItsOwnSize)
{
    for (int cores : test_support::core_counts) {
        test_support::scoped_core_count scoped(cores);
        auto const source = numbered(12, 7);
        output_parameters options;
        options.background = white;
        auto const moved = center_image(options, source, 5, -2);
        ASSERT_EQ(moved.width(), 12);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 12; ++x) {
                // Pixel (x, y) comes from (x - 5, y + 2), which leaves the first five columns and
                // the last two rows to the background. Source pixels arrive with their low alpha
                // as it was, not blended over the white.
                bool const from_source = x >= 5 && y + 2 < 7;
                ASSERT_EQ(at(moved, x, y), from_source ? at(source, x - 5, y + 2) : 0xffffffffu) << x << "," << y;
            }
        auto const same = center_image(options, to_freeimage(source), 0, 0);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 12; ++x)
                ASSERT_EQ(at(same, x, y), at(source, x, y));
        options.background = transparent;
        // A shift of 30 exceeds the width of 12. Since source alpha is at least 1, a value of 0
        // can only be canvas.
        EXPECT_EQ(at(center_image(options, source, -30, 0), 4, 4), 0u);  // everything dropped
    }
}

TEST(AddBorder, CanvasColoursAndPlacement)
{
    crossbreed source(std::in_place, 100, 50, vg::pixel_argb(0x80c86432u));  // half transparent
    output_parameters options;
    options.mode = output_mode::keep_subject;
    options.keep_subject_border = "10";
    // Tells pixels from percent: the border text "10" means 10 pixels here, while 10 % of a
    // 30-pixel subject would be 3.
    options.subject_bounds = QRect(0, 0, 30, 30);
    struct colour_case {
        int background;
        bool fill_white;
        std::uint32_t frame;
        std::uint32_t inside;
    };
    // Puts colour s with alpha a over ground k, rounding down. Red 200 at alpha 128 over white:
    // (255 * 127 + 200 * 128) / 255 = 227.
    auto over = [](unsigned k, unsigned s, unsigned a) { return (k * (255 - a) + s * a) / 255; };
    // Blending changes only the colours inside; alpha stays 0x80 even over white or black, while
    // the frame itself is opaque there. On transparent, the white option touches the frame alone.
    for (colour_case c : {colour_case{transparent, false, 0x00000000u, 0x80c86432u},
                          colour_case{transparent, true, 0x00ffffffu, 0x80c86432u},
                          colour_case{white, false, 0xffffffffu,
                                      0x80000000u | over(255, 0xc8, 0x80) << 16 | over(255, 0x64, 0x80) << 8 |
                                          over(255, 0x32, 0x80)},
                          colour_case{black, false, 0xff000000u,
                                      0x80000000u | over(0, 0xc8, 0x80) << 16 | over(0, 0x64, 0x80) << 8 |
                                          over(0, 0x32, 0x80)}}) {
        options.background = c.background;
        options.fill_transparent_with_white = c.fill_white;
        auto const framed = add_border(options, to_freeimage(source));
        ASSERT_EQ(framed.width(), 120);
        ASSERT_EQ(framed.height(), 70);
        // Column 9 is the last of the left frame and (119, 69) the far corner; the source covers
        // (10, 10) to (109, 59).
        EXPECT_EQ(at(framed, 9, 35), c.frame);
        EXPECT_EQ(at(framed, 119, 69), c.frame);
        EXPECT_EQ(at(framed, 10, 10), c.inside);
        EXPECT_EQ(at(framed, 109, 59), c.inside);
        EXPECT_EQ(at(add_border(options, source), 109, 59), c.inside);
    }
    // Without a border the canvas keeps the source's width.
    options.keep_subject_border = "0";
    EXPECT_EQ(add_border(options, source).width(), 100);
}
