/*
 * Compares the stack blur of the four-byte image kinds with a direct evaluation of its triangular
 * window. blurred copies packed words into a new image, blurs it in place and reads the words
 * back, and the outcome must equal reference_blur exactly, without a tolerance. Words are moved
 * row by row, so the comparison does not depend on how a kind lays out its scan lines. Separate
 * tests cover radii outside the useful range, QImage sharing and the kinds that are refused.
 */
#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Triangular window (weights r + 1 - |k|) over clamped samples, divided by
// (r + 1)^2 and floored: rows first, then columns of the row results.
std::vector<std::uint32_t> reference_blur(std::vector<std::uint32_t> const& src, int w, int h, int r)
{
    auto channel = [](std::uint32_t word, int shift) { return std::int64_t((word >> shift) & 255u); };
    // The weights add up to (r + 1)^2: for r = 2 they are 1, 2, 3, 2, 1 with sum 9. The quotient
    // is therefore at most 255 and cannot spill into the next byte of the word.
    std::int64_t const divsum = std::int64_t(r + 1) * (r + 1);
    std::vector<std::uint32_t> rows(src.size()), out(src.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::int64_t s = 0;
                // Samples beyond an edge repeat the edge pixel. In a row 0, 30, 90 with r = 1, the
                // pixel at x = 0 gets (0 * 1 + 0 * 2 + 30 * 1) / 4 = 7.
                for (int k = -r; k <= r; ++k)
                    s += channel(src[std::size_t(y * w + std::clamp(x + k, 0, w - 1))], shift) * (r + 1 - std::abs(k));
                word |= std::uint32_t(s / divsum) << shift;
            }
            rows[std::size_t(y * w + x)] = word;
        }
    // This pass reads rows already floored to 8 bits. One two-dimensional sum with a single
    // division would round once instead of twice and could give different words.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint32_t word = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                std::int64_t s = 0;
                for (int k = -r; k <= r; ++k)
                    s += channel(rows[std::size_t(std::clamp(y + k, 0, h - 1) * w + x)], shift) * (r + 1 - std::abs(k));
                word |= std::uint32_t(s / divsum) << shift;
            }
            out[std::size_t(y * w + x)] = word;
        }
    return out;
}

template <class Impl>
void write_words(vg::image_unified<Impl>& image, std::vector<std::uint32_t> const& words)
{
    // if constexpr drops the call for the other kinds, whose impl need not have a detach.
    if constexpr (vg::is_crossbreed_v<Impl>)
        image.impl.detach();
    int const w = image.width();
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(image.data_row(y), words.data() + std::size_t(y) * w, std::size_t(w) * 4);
}

template <class Impl>
std::vector<std::uint32_t> read_words(vg::image_unified<Impl> const& image)
{
    int const w = image.width();
    std::vector<std::uint32_t> words(std::size_t(w) * image.height());
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(words.data() + std::size_t(y) * w, image.data_row(y), std::size_t(w) * 4);
    return words;
}

template <class Impl>
std::vector<std::uint32_t> blurred(std::vector<std::uint32_t> const& words, int w, int h, int r)
{
    vg::image_unified<Impl> image(w, h, false);
    write_words(image, words);
    image.blur(r);
    return read_words(image);
}

std::vector<std::uint32_t> random_words(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint32_t> words(std::size_t(w) * h);
    for (auto& word : words)
        word = random();
    return words;
}

TEST(stack_blur, matches_the_triangular_window_on_every_four_byte_kind)
{
    struct blur_case {
        int w, h, r;
    };
    // Awkward sizes, a one-pixel-wide and a one-pixel-high image, radii
    // larger than the image.
    blur_case const cases[] = {{17, 11, 1}, {17, 11, 3}, {5, 9, 12}, {1, 13, 2}, {13, 1, 4}, {31, 7, 40}};
    // At width 1 the row pass changes nothing, because the clamped samples are the same pixel and
    // their weights sum to the divisor. That tests the column pass alone, and height 1 does the
    // same for the row pass.
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " r " + std::to_string(c.r));
        auto const source = random_words(c.w, c.h, unsigned(c.w * 100 + c.r));
        auto const expected = reference_blur(source, c.w, c.h, c.r);
        // The inner parentheses keep the commas of the template arguments from splitting the macro
        // arguments.
        EXPECT_EQ((blurred<vg::image_simple<4, unsigned char>>(source, c.w, c.h, c.r)), expected);
        EXPECT_EQ((blurred<vg::image_freeimage>(source, c.w, c.h, c.r)), expected);
        EXPECT_EQ((blurred<vg::image_crossbreed>(source, c.w, c.h, c.r)), expected);
    }
}

TEST(stack_blur, identities)
{
    auto const source = random_words(23, 19, 3);
    for (int r : {0, -5})
        EXPECT_EQ((blurred<vg::image_simple<4, unsigned char>>(source, 23, 19, r)), source);

    // At r = 7 each channel sum is the value times 64, so the division is exact and flooring loses
    // nothing.
    std::vector<std::uint32_t> const uniform(23 * 19, 0x80c0ff20u);
    EXPECT_EQ((blurred<vg::image_simple<4, unsigned char>>(uniform, 23, 19, 7)), uniform);
    // Radii above the algorithm's limit blur with the limit.
    EXPECT_EQ((blurred<vg::image_simple<4, unsigned char>>(uniform, 23, 19, 100000)), uniform);
    // A uniform picture cannot tell radii apart. Random words can, and they show that 300 acts as
    // 254.
    EXPECT_EQ((blurred<vg::image_simple<4, unsigned char>>(source, 23, 19, 300)),
              (blurred<vg::image_simple<4, unsigned char>>(source, 23, 19, 254)));

    // A QImage sharing its pixels with a copy is detached before the blur.
    vg::image_unified<vg::image_crossbreed> image(23, 19, false);
    write_words(image, source);
    QImage const shared = image.impl;
    image.blur(2);
    EXPECT_EQ(std::memcmp(shared.constBits(), source.data(), source.size() * 4), 0);
}

TEST(stack_blur, refuses_kinds_without_four_bytes_per_pixel)
{
    vg::image_unified<vg::image_simple<1, unsigned char>> grey(8, 8, true);
    vg::image_unified<vg::image_simple<3, unsigned char>> rgb(8, 8, true);
    // This bitmap has one byte per pixel, while the same kind is blurred with four bytes above, so
    // the refusal has to depend on the bitmap and not just on its type.
    vg::image_unified<vg::image_freeimage> grey_bitmap(std::in_place, 8, 8, vg::pixel_w(9));
    EXPECT_THROW(grey.blur(3), vg::exception);
    EXPECT_THROW(rgb.blur(3), vg::exception);
    EXPECT_THROW(grey_bitmap.blur(3), vg::exception);
    // The last pixel still has its fill value, so the refusal came before a write there.
    EXPECT_EQ(grey_bitmap.data_row(7)[7], 9);
    // Radius 0 returns before the test, as every mask filter does.
    EXPECT_NO_THROW(grey.blur(0));
}

}  // namespace
