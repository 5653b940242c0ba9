/*
 * Checks the colour conversions between RGB, HSV and HCL, and the tinting of a QImage by a QColor,
 * against fixed expected values. The cases share no state, so each can run alone. Integer HSV uses
 * degrees and percentages, the float form uses fractions for saturation and value, and integer HCL
 * scales everything by 1000.
 */
#include <vg/colour/color_models.h>

#include <gtest/gtest.h>

#include <tuple>

using p3 = vg::pixel<3, unsigned char>;
using p4 = vg::pixel<4, unsigned char>;

TEST(ColorModels, RgbToHsv)
{
    struct row {
        int r, g, b, h, s, v;
    } const rows[] = {
        {0, 0, 0, 0, 0, 0},        {255, 0, 0, 0, 100, 100},   {128, 128, 128, 0, 0, 50},
        {0, 255, 0, 120, 100, 100}, {0, 0, 255, 239, 100, 100}, {255, 0, 255, 300, 100, 100},
    };
    for (auto const& r : rows) {
        int h, s, v;
        vg::rgb_to_hsv(r.r, r.g, r.b, h, s, v);
        EXPECT_EQ(std::make_tuple(h, s, v), std::make_tuple(r.h, r.s, r.v)) << r.r << "," << r.g << "," << r.b;
    }
    // Blue lands just under 240 degrees in float, which is why the integer row above expects 239:
    // truncation drops the fraction, where rounding would give 240.
    float hf, sf, vf;
    vg::rgb_to_hsv_float(0, 0, 255, hf, sf, vf);
    EXPECT_LT(hf, 240.0f);
    EXPECT_GT(hf, 239.99f);
}

TEST(ColorModels, HsvToPixel)
{
    // Pixels are stored blue, green, red, so pure red shows up at index 2. The fourth channel
    // comes back as 0, not 255.
    p4 red = vg::pixel_hsv<p4>(0, 100, 100);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(red[1], 0);
    EXPECT_EQ(red[2], 255);
    EXPECT_EQ(red[3], 0);
    p3 white = vg::pixel_hsv<p3>(123, 0, 100);
    EXPECT_EQ(white, (vg::pixel_hsv<p3>(0, 0, 100)));
    EXPECT_EQ(white[0], 255);
    EXPECT_EQ(white[1], 255);
    EXPECT_EQ(white[2], 255);
    // Hue wraps modulo 360, so -30 equals 330 and 360 equals 0.
    EXPECT_EQ((vg::pixel_hsv<p3>(-30, 80, 90)), (vg::pixel_hsv<p3>(330, 80, 90)));
    EXPECT_EQ((vg::pixel_hsv<p3>(360, 80, 90)), (vg::pixel_hsv<p3>(0, 80, 90)));
    // Round trips of saturated colours through the float form.
    p3 const green = vg::pixel_hsv_float<p3>(120.0f, 1.0f, 1.0f);
    EXPECT_EQ(green[0], 0);
    EXPECT_EQ(green[1], 255);
    EXPECT_EQ(green[2], 0);
    EXPECT_EQ((vg::pixel_hsv_float<p3>(-30.0f, 0.5f, 0.5f)), (vg::pixel_hsv_float<p3>(330.0f, 0.5f, 0.5f)));
}

TEST(ColorModels, Hcl)
{
    int h, c, l;
    // The casts fix the channel depth, and the depths differ: 8-bit red reports hue 360000, 16-bit
    // red reports 0, the same angle.
    vg::rgb_to_hcl(static_cast<unsigned char>(255), static_cast<unsigned char>(0), static_cast<unsigned char>(0), h,
                   c, l);
    EXPECT_EQ(std::make_tuple(h, c, l), std::make_tuple(360000, 100000, 50000));
    vg::rgb_to_hcl(static_cast<unsigned short>(65535), static_cast<unsigned short>(0),
                   static_cast<unsigned short>(0), h, c, l);
    EXPECT_EQ(h, 0);

    int r, g, b;
    vg::hcl_to_rgb_8(12345, 77777, 100000, r, g, b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(255, 255, 255));
    vg::hcl_to_rgb_8(0, 100000, 50000, r, g, b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(255, 0, 0));
    vg::hcl_to_rgb_8(60000, 100000, 50000, r, g, b);
    EXPECT_EQ(std::make_tuple(r, g, b), std::make_tuple(255, 255, 0));

    unsigned short r16, g16, b16;
    // Full chroma cannot exist at luminance 90000, so adaptation gives up the luminance and
    // returns pure red.
    vg::hcl_to_rgb_16_adapt_luminance(0, 100000, 90000, r16, g16, b16);
    EXPECT_EQ(std::make_tuple(r16, g16, b16), std::make_tuple(65535, 0, 0));
    vg::hcl_to_rgb_16(0, 100000, 90000, r16, g16, b16);
    EXPECT_GT(b16, 0);  // without adaptation the chroma is limited instead
}

TEST(ColorModels, Tint)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, 0x80ff4020);
    image.setPixel(1, 0, 0xff010203);
    EXPECT_EQ(image * QColor(255, 255, 255, 255), image);
    // Tint alpha 255 keeps the image's own alpha, so 0x80 survives while the colour goes to black.
    QImage const dark = image * QColor(0, 0, 0, 255);
    EXPECT_EQ(dark.pixel(0, 0), 0x80000000u);
    QImage const half = image * QColor(128, 255, 255, 255);
    EXPECT_EQ(qRed(half.pixel(0, 0)), 128);  // 255 * 128/255, rounded
}
