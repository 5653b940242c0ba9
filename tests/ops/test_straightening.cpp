// The lean of a bright subject's centre line, and the robust mean under it.
#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(median_average, mean_of_the_middle_half)
{
    EXPECT_FLOAT_EQ(vg::median_average({4, 1, 3, 2, 100, -50, 0, 2}), 2.0f);
    // Five values: q = 1, the second and third smallest.
    EXPECT_FLOAT_EQ(vg::median_average({9, -1, 5, 7, 100}), 6.0f);
    // Seven values: still the second and third smallest.
    EXPECT_FLOAT_EQ(vg::median_average({70, 10, 20, 30, 40, 50, 60}), 25.0f);
    // Fewer than four values: 0, not 0 / 0.
    for (auto const& few : {std::vector<float>{}, {3.0f}, {1.0f, 2.0f}, {5.0f, 6.0f, 7.0f}})
        EXPECT_EQ(vg::median_average(few), 0.0f) << few.size();
}

// A grey image with a bright bar 5 wide whose left edge is at
// left(y) for every row y.
template <class F>
vg::image_unified_w8 bar(int w, int h, F left)
{
    vg::image_unified_w8 image(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = left(y); x < left(y) + 5; ++x)
            image.data_row(y)[x] = 255;
    return image;
}

TEST(correct_rotation, lean_of_the_centre_line)
{
    float const lean = static_cast<float>(std::atan(1.0 / 15.0) / 3.141592653589793 * 180.0);
    auto const upright = bar(60, 100, [](int) { return 20; });
    auto const right = bar(60, 100, [](int y) { return 10 + (y - 1) / 15; });
    auto const left = bar(60, 100, [](int y) { return 40 - (y - 1) / 15; });
    EXPECT_EQ(upright.correct_rotation(QRect()), 0.0f);
    EXPECT_NEAR(right.correct_rotation(QRect()), lean, 1e-4);
    EXPECT_NEAR(left.correct_rotation(QRect()), -lean, 1e-4);
    EXPECT_NEAR(right.correct_rotation(QRect(0, 0, 60, 100)), lean, 1e-4);
    // Nothing bright, and a rectangle of zero width: 0.
    EXPECT_EQ(vg::image_unified_w8(30, 30, true).correct_rotation(QRect()), 0.0f);
    EXPECT_EQ(right.correct_rotation(QRect(5, 0, 0, 100)), 0.0f);
    // Two or three samples give fewer than four slopes: 0, never NaN.
    float const short_range = right.correct_rotation(QRect(0, 0, 60, 40));
    EXPECT_FALSE(std::isnan(short_range));
    EXPECT_EQ(short_range, 0.0f);
}

TEST(correct_rotation, sampled_rows_and_columns)
{
    // Rows 1, 16, ... 91 of the rectangle (0, 0)-(w - 1, 99) are sampled:
    // one bright pixel per sampled row; a shifted one on row 2 is not seen.
    vg::image_unified_w8 image(40, 120, true);
    int const centres[] = {10, 11, 12, 14, 16, 18, 20};
    int i = 0;
    for (int y = 1; y <= 91; y += 15)
        image.data_row(y)[centres[i++]] = 200;
    image.data_row(2)[39] = 200;
    // Row 106 is beyond the rectangle and would change the slopes.
    image.data_row(106)[0] = 200;
    // Slopes 1, 1, 2, 2, 2, 2 (/15): q = 1, middle pair {1, 2} / 15.
    float const expected = static_cast<float>(std::atan(1.5f / 15.0f) / 3.141592653589793 * 180.0);
    EXPECT_NEAR(image.correct_rotation(QRect(QPoint(0, 0), QPoint(39, 99))), expected, 1e-4);
    // Column `right` itself is not examined.
    vg::image_unified_w8 edge(40, 100, true);
    for (int y = 0; y < 100; ++y)
        edge.data_row(y)[39] = 255;
    EXPECT_EQ(edge.correct_rotation(QRect()), 0.0f);
}

TEST(correct_rotation, brightness_per_kind)
{
    // 128 is dark and 129 bright in grey; colour kinds take the integer mean
    // of bytes 0..2 (129, 129, 128 gives 128: dark) and never alpha.
    auto const lean_with = [](auto image, auto paint) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 5; ++x)
                paint(image, x + 10 + (y - 1) / 15, y);
        return image.correct_rotation(QRect());
    };
    float const lean = static_cast<float>(std::atan(1.0 / 15.0) / 3.141592653589793 * 180.0);

    EXPECT_EQ(lean_with(vg::image_unified_w8(40, 100, true), [](auto& im, int x, int y) { im.data_row(y)[x] = 128; }), 0.0f);
    EXPECT_NEAR(lean_with(vg::image_unified_w8(40, 100, true), [](auto& im, int x, int y) { im.data_row(y)[x] = 129; }),
                lean, 1e-4);
    auto const rgb = [](unsigned char a, unsigned char b, unsigned char c) {
        return [=](auto& im, int x, int y) {
            unsigned char* p = im.data_row(y) + 3 * x;
            p[0] = a;
            p[1] = b;
            p[2] = c;
        };
    };
    EXPECT_EQ(lean_with(vg::image_unified_rgb24(40, 100, true), rgb(129, 129, 128)), 0.0f);
    EXPECT_NEAR(lean_with(vg::image_unified_rgb24(40, 100, true), rgb(129, 129, 129)), lean, 1e-4);

    auto const argb = [](std::uint32_t v) {
        return [=](auto& im, int x, int y) { std::memcpy(im.data_row(y) + 4 * x, &v, 4); };
    };
    // Opaque black background; alpha alone is not bright.
    EXPECT_EQ(lean_with(vg::image_unified_argb32(40, 100, true), argb(0xff808081u)), 0.0f);
    EXPECT_NEAR(lean_with(vg::image_unified_argb32(40, 100, true), argb(0x00818181u)), lean, 1e-4);
    EXPECT_NEAR(lean_with(vg::image_unified_freeimage(40, 100, true), argb(0xff818181u)), lean, 1e-4);
    EXPECT_NEAR(lean_with(vg::image_unified_crossbreed(40, 100, true), argb(0xff818181u)), lean, 1e-4);
}

TEST(correct_rotation, freeimage_of_another_depth_is_refused)
{
    // Four-byte reads would run past the rows of an 8-bit bitmap.
    vg::image_unified_freeimage grey(std::in_place, 40, 100, vg::pixel_w(200));
    try {
        (void)grey.correct_rotation(QRect());
        FAIL() << "no assertion";
    } catch (std::string const& text) {
        EXPECT_EQ(text, vg::assert_text(vg::image_simple_header_path, 1022,
                                        "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4"));
    }
}

}  // namespace
