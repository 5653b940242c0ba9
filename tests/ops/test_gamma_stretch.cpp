/*
 * Checks the gamma mapping and the black and white stretch of unified images against fixed numbers
 * and scalar formulas worked out in the tests. Both operations change the image in place, so the
 * tests that compare with the input keep a copy from before the call. Several worker counts are
 * tried to show that the result does not depend on how the rows are shared out. Images with a
 * pixel size that an operation does not handle must keep their pixels and cause one printed line
 * per call.
 */
#include "image_kinds.h"

#include <support/test_support.h>

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace image_kinds;

namespace {

// Close to 1/2.2. Used as an exponent on values scaled to 0..1, it brightens the middle: 128
// becomes 186, while 0 and the maximum stay put.
constexpr float raw_gamma = 0.45454544f;

// Output lines other than the timer's report.
std::string notices(std::string const& out)
{
    std::string result;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a newline ends at the end of the text. The start then moves to size
        // + 1, which ends the loop.
        if (end == std::string::npos)
            end = out.size();
        std::string const line = out.substr(start, end - start);
        if (line.find("does not support") != std::string::npos)
            result += line + "\n";
        start = end + 1;
    }
    return result;
}

// Fills the three colour channels with v and alpha with 1234, a marker that lets a test see
// whether alpha was touched.
vg::image_unified_freeimage rgba16(int w, int h, std::uint16_t v)
{
    vg::image_unified_freeimage image;
    image.impl.bitmap = FreeImage_AllocateT(FIT_RGBA16, w, h, 64);
    for (int y = 0; y < h; ++y) {
        auto* p = reinterpret_cast<FIRGBA16*>(image.data_row(y));
        for (int x = 0; x < w; ++x)
            p[x] = {v, v, v, 1234};
    }
    return image;
}

FIRGBA16 pixel16(vg::image_unified_freeimage const& image, int x, int y)
{
    return reinterpret_cast<FIRGBA16 const*>(image.data_row(y))[x];
}

}  // namespace

TEST(Gamma, EightBitTableValues)
{
    vg::image_unified_argb32 image(5, 1, false);
    // The inputs sit at both ends and in the middle, where rounding to nearest shows: 1 maps to
    // about 20.5 and gives 21, 128 to about 186.4 and gives 186, 254 to about 254.5 and gives 255.
    unsigned char const in[5] = {0, 1, 128, 254, 255};
    for (int x = 0; x < 5; ++x)
        std::memcpy(image.impl.data_ + 4 * x, std::vector<unsigned char>{in[x], in[x], in[x], 77}.data(), 4);
    image.gamma(raw_gamma);
    unsigned char const out[5] = {0, 21, 186, 255, 255};
    for (int x = 0; x < 5; ++x) {
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(image.impl.data_[4 * x + c], out[x]) << x;
        EXPECT_EQ(image.impl.data_[4 * x + 3], 77);  // alpha is never mapped
    }
}

TEST(Gamma, SixteenBitTableValues)
{
    auto image = rgba16(3, 1, 0);
    auto* p = reinterpret_cast<FIRGBA16*>(image.data_row(0));
    p[0] = {1, 1, 1, 9};
    p[1] = {32768, 32768, 32768, 9};
    p[2] = {65535, 65535, 65535, 9};
    image.gamma(raw_gamma);
    // (1/65535) to the power raw_gamma, times 65535, is about 423.8. Each of the three pixels is
    // checked on a different channel, so red, green and blue are all covered.
    EXPECT_EQ(pixel16(image, 0, 0).red, 424);
    EXPECT_EQ(pixel16(image, 1, 0).green, 47824);
    EXPECT_EQ(pixel16(image, 2, 0).blue, 65535);
    EXPECT_EQ(pixel16(image, 2, 0).alpha, 9);
}

TEST(Gamma, OneIsTheIdentityAndGreyMapsEveryByte)
{
    for (int workers : test_support::core_counts) {
        test_support::scoped_core_count cores(workers);
        auto image = make<vg::image_freeimage>(31, 17);
        auto const before = image;
        image.gamma(1.0f);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x)
                ASSERT_EQ(read(image, x, y), read(before, x, y));

        auto grey = make<simple1>(31, 17);
        auto const original = grey;
        grey.gamma(raw_gamma);
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 31; ++x) {
                // The reference scales by 255, not 256, so that white stays white, and rounds to
                // nearest: 64 gives about 136.03 and so 136. One-byte images have no alpha, so
                // each byte goes through the mapping.
                float const v = std::round(powf(read(original, x, y) / 255.0f, raw_gamma) * 255.0f);
                ASSERT_EQ(read(grey, x, y), static_cast<std::uint64_t>(v));
            }
    }
}

TEST(GammaStretch, UnsupportedSizesPrintOneLineAndChangeNothing)
{
    auto rgb = make<simple3>(3, 3);
    auto const rgb_before = rgb;
    auto grey = make<simple1>(3, 3);
    auto const grey_before = grey;
    vg::image_unified_freeimage deep;
    // Three 16-bit channels make 6 bytes per pixel. Only the printed notice is checked for this
    // bitmap, so its pixels are left unset.
    deep.impl.bitmap = FreeImage_AllocateT(FIT_RGB16, 2, 2, 48);

    // The capture has to surround all five calls, and the expected text below lists their lines in
    // call order. There is no grey.gamma call, since gamma supports one byte per pixel.
    testing::internal::CaptureStdout();
    rgb.gamma(raw_gamma);
    rgb.adjust_black_white(0.1f);
    grey.adjust_black_white(0.1f);
    deep.gamma(raw_gamma);
    deep.adjust_black_white(0.1f);
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(notices(out),
              "gamma does not support images with 3 bytes per pixel. Only 1, 4 or 8 bytes per pixel are supported.\n"
              "adjust_black_white does not support images with 3 bytes per pixel. Only 4 or 8 bytes per pixel are "
              "supported.\n"
              "adjust_black_white does not support images with 1 bytes per pixel. Only 4 or 8 bytes per pixel are "
              "supported.\n"
              "gamma does not support images with 6 bytes per pixel. Only 1, 4 or 8 bytes per pixel are supported.\n"
              "adjust_black_white does not support images with 6 bytes per pixel. Only 4 or 8 bytes per pixel are "
              "supported.\n");
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(read(rgb, x, y), read(rgb_before, x, y));
            EXPECT_EQ(read(grey, x, y), read(grey_before, x, y));
        }
}

// Holds no state; it only lets the typed test run once for each kind in four_byte_kinds.
template <class Impl>
class BlackWhite : public testing::Test {};
TYPED_TEST_SUITE(BlackWhite, four_byte_kinds);

TYPED_TEST(BlackWhite, UniformGreyAndWhite)
{
    // Grey 128: levels 383 / 385, b = 127.667, s = 382.5, channels become 127.
    vg::image_unified<TypeParam> grey(20, 10, true);
    grey.fill(vg::fill_pixel_t<TypeParam>());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            write(grey, x, y, 0x40808080u);
    // 0.1 percent of 200 pixels is 0.2, cut to 0, so the one filled level, 384, sets both ends.
    // The stretched channel is (128 - 127.667) * 382.5 = 127.5, truncated to 127, and alpha stays
    // 0x40.
    grey.adjust_black_white(0.1f);
    EXPECT_EQ(read(grey, 7, 3), 0x407f7f7fu);

    vg::image_unified<TypeParam> white(20, 10, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            write(white, x, y, 0xffffffffu);
    // White sums to 765 and is counted in level 764, so black is 763 and white 764. That gives b =
    // 254.333 and s = 765, and (255 - 254.333) * 765 = 510 is clamped to 255.
    white.adjust_black_white(0.1f);
    EXPECT_EQ(read(white, 19, 9), 0xffffffffu);
}

TEST(BlackWhite, StretchMatchesAReferenceAtEveryWorkerCount)
{
    // A scalar reference following the level search and the float stretch.
    auto const original = make<vg::image_freeimage>(64, 48);
    // Sums of three channels run from 0 to 765, one more value than there are levels, so 765
    // shares the last level with 764.
    std::vector<int> histogram(765, 0);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            auto const v = read(original, x, y);
            int const index = static_cast<int>((v & 0xff) + ((v >> 8) & 0xff) + ((v >> 16) & 0xff));
            ++histogram[index > 764 ? 764 : index];
        }
    // The number of pixels that may fall outside each end: 2 percent of 3072 is 61.44, cut to 61.
    // A level ends the search only when the running count exceeds this.
    int const n = static_cast<int>(static_cast<float>(64 * 48) * (2.0f / 100.0f));
    int black = 764;
    // Counts up from the dark end and stops one level below the one that passes n, or at 0 when
    // that is the first.
    for (int i = 0, sum = 0; i <= 764; ++i)
        if ((sum += histogram[i]) > n) {
            black = i == 0 ? 0 : i - 1;
            break;
        }
    int white = 0;
    // The same search from the bright end, stopping one level above.
    for (int k = 764, sum = 0; k >= 0; --k)
        if ((sum += histogram[k]) > n) {
            white = k == 764 ? 764 : k + 1;
            break;
        }
    // Levels are sums of three channels, so a third of them is a channel value. With black 30 and
    // white 630, b = 10 and s = 255 / 200 = 1.275, and a channel of 110 becomes 127.5, cut to 127.
    float const b = black / 3.0f;
    float const s = 255.0f / (white / 3.0f - b);
    auto stretched = [&](int v) {
        float const f = (static_cast<float>(v) - b) * s;
        return f >= 255.0f ? 255 : (f <= 0.0f ? 0 : static_cast<int>(f));
    };
    for (int workers : test_support::core_counts) {
        test_support::scoped_core_count cores(workers);
        auto image = original;
        image.adjust_black_white(2.0f);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                auto const in = read(original, x, y);
                auto const out = read(image, x, y);
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(static_cast<int>((out >> (8 * c)) & 0xff), stretched(static_cast<int>((in >> (8 * c)) & 0xff)));
                ASSERT_EQ(out >> 24, in >> 24);
            }
    }
}

TEST(BlackWhite, SixteenBitWithOverflowingProducts)
{
    // 500 white pixels among 20,000-grey ones: n = 1000, levels 59,999 and
    // 60,001, s ~ 98,111; the white products exceed 32 bits and clamp.
    for (int workers : {1, 3, 8}) {
        test_support::scoped_core_count cores(workers);
        auto image = rgba16(1000, 1000, 20000);
        // The white pixels fill half of one row. Being fewer than n = 1000, they do not set the
        // upper level; the grey ones do.
        auto* row = reinterpret_cast<FIRGBA16*>(image.data_row(999));
        for (int x = 0; x < 500; ++x)
            row[x] = {65535, 65535, 65535, 1234};
        image.adjust_black_white(0.1f);
        // In single precision b is 19999.666, and 0.33398 * 98,111 is about 32767.5, truncated to
        // 32767. For white, 45,535.33 * 98,111 is about 4.47 billion, above the 32-bit limit of
        // about 4.29 billion, and has to end at 65535.
        EXPECT_EQ(pixel16(image, 3, 3).red, 32767);
        EXPECT_EQ(pixel16(image, 3, 3).blue, 32767);
        EXPECT_EQ(pixel16(image, 3, 3).alpha, 1234);
        EXPECT_EQ(pixel16(image, 10, 999).green, 65535);
    }
}
