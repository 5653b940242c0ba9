// Nearest-neighbour resize and window, bilinear enlargement and the exact
// area average, on every kind that has them.
#include <vg/image/image_unified.h>

#include "support/pixel_bytes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::packed_pixels;
using test_support::random_bytes;

// Builds a w x h image whose rows hold the packed `bytes`, n bytes to a pixel; `bytes` needs at
// least w * h * n of them. The FreeImage kind takes its depth from the constructor chosen here.
// The other kinds never see n, so the caller must pass the n that matches Impl.
template <class Impl>
vg::image_unified<Impl> image_from(std::vector<unsigned char> const& bytes, int w, int h, int n)
{
    vg::image_unified<Impl> image;
    if constexpr (vg::is_freeimage_v<Impl>) {
        if (n == 1)
            image = vg::image_unified<Impl>(std::in_place, w, h, vg::pixel_w(0));
        else
            image = vg::image_unified<Impl>(w, h, false);
    } else {
        image = vg::image_unified<Impl>(w, h, false);
    }
    // The source is packed while the image's rows may carry padding, as a one-byte FreeImage row
    // of width 7 does. Copying row by row through data_row keeps the padding out of the pixels.
    for (int y = 0; y < h; ++y)
        std::memcpy(const_cast<unsigned char*>(image.data_row(y)), &bytes[static_cast<std::size_t>(y) * w * n],
                    static_cast<std::size_t>(w) * n);
    return image;
}

// A one-row grey image as wide as the list, so the expected bytes of a line can be written out by
// hand.
vg::image_unified_w8 grey_row(std::vector<unsigned char> const& values)
{
    return image_from<vg::image_simple<1>>(values, static_cast<int>(values.size()), 1, 1);
}

// ---------------------------------------------------------------------------
// scaled_fast

TEST(scaled_fast, picks_truncated_float_positions)
{
    // The ratio is 4 / 2 = 2, so outputs 0 and 1 read columns 0 and 2.
    EXPECT_EQ(packed_pixels(grey_row({10, 20, 30, 40}).scaled_fast(2, 1), 1), (std::vector<unsigned char>{10, 30}));

    // Odd ratios on the raster and QImage kinds against trunc(x * (float)(src / dst)).
    int const sw = 23;
    int const sh = 11;
    std::vector<unsigned char> const bytes = random_bytes(sw * sh * 4, 1);
    auto const argb = image_from<vg::image_simple<4>>(bytes, sw, sh, 4);
    auto const qt = image_from<vg::image_crossbreed>(bytes, sw, sh, 4);
    // One reduction, one enlargement and the equal size, where both ratios are 1 and the expected
    // bytes are the source itself.
    for (auto [dw, dh] : {std::pair<int, int>{7, 5}, {40, 29}, {23, 11}}) {
        std::vector<unsigned char> expected;
        // The ratio is rounded to float before it is multiplied by x. Working in double could
        // truncate to another column when a product falls next to a whole number.
        float const rx = static_cast<float>(sw) / static_cast<float>(dw);
        float const ry = static_cast<float>(sh) / static_cast<float>(dh);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // For 23 to 7 the ratio is about 3.286, so x = 6 gives 19.71 and reads column 19.
                // The min guards against a product that rounds up to the source width.
                int const sx = std::min(sw - 1, static_cast<int>(static_cast<float>(x) * rx));
                int const sy = std::min(sh - 1, static_cast<int>(static_cast<float>(y) * ry));
                expected.insert(expected.end(), &bytes[(sy * sw + sx) * 4], &bytes[(sy * sw + sx) * 4] + 4);
            }
        // The expected bytes are built once, outside this loop, so the output must not depend on
        // the worker count.
        for (int count : {1, 3, 8}) {
            test_support::scoped_core_count cores(count);
            EXPECT_EQ(packed_pixels(argb.scaled_fast(dw, dh), 4), expected) << dw << "x" << dh;
            EXPECT_EQ(packed_pixels(qt.scaled_fast(dw, dh), 4), expected) << dw << "x" << dh;
        }
    }
}

// Covers what sets the FreeImage kind apart from the other kinds in scaled_fast: the four-byte
// offset, rounded one-byte positions, the copy of a small source and the different minimum size.
TEST(scaled_fast, freeimage_offsets_and_small_sources)
{
    int const w = 7;
    int const h = 5;
    // Four bytes: 1536/1024 shifts the picture by one pixel at equal size.
    std::vector<unsigned char> const bytes = random_bytes(w * h * 4, 2);
    auto const colour = image_from<vg::image_freeimage>(bytes, w, h, 4);
    // One byte, width not a multiple of 4 (padded rows): reproduced at equal size.
    std::vector<unsigned char> const grey_bytes = random_bytes(w * h, 3);
    auto const grey = image_from<vg::image_freeimage>(grey_bytes, w, h, 1);
    for (int count : test_support::core_counts) {
        test_support::scoped_core_count cores(count);
        auto const shifted = colour.scaled_fast(w, h);
        auto const pixels = packed_pixels(shifted, 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // An offset of 1.5 pixels truncates to one, so output x reads column x + 1. The
                // last column and row have no successor and repeat: x = 6 reads column 6 again.
                int const sx = std::min(x + 1, w - 1);
                int const sy = std::min(y + 1, h - 1);
                ASSERT_EQ(std::memcmp(&pixels[(y * w + x) * 4], &bytes[(sy * w + sx) * 4], 4), 0) << x << "," << y;
            }
        // Width 7 makes the row stride longer than the pixel data, so a resize that took the
        // stride for the width would skew the rows here.
        auto const same = grey.scaled_fast(w, h);
        EXPECT_EQ(same.bytes_per_pixel(), 1);
        EXPECT_EQ(packed_pixels(same, 1), grey_bytes) << count << " workers";
        // Smaller: positions rounded, (double)(x * (float)ratio) + 0.5.
        std::vector<unsigned char> expected;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // Columns 0, 2.33 and 4.67 round to 0, 2 and 5, where truncation would give 4 for
                // the last. The product is taken in float and only then widened to double, and the
                // expected value keeps that order.
                int const sx = static_cast<int>(static_cast<double>(static_cast<float>(x) * (7.0f / 3.0f)) + 0.5);
                // y = 1 gives 2.5 + 0.5 = 3 exactly, so the two output rows read source rows 0 and
                // 3.
                int const sy = static_cast<int>(static_cast<double>(static_cast<float>(y) * (5.0f / 2.0f)) + 0.5);
                expected.push_back(grey_bytes[sy * w + sx]);
            }
        EXPECT_EQ(packed_pixels(grey.scaled_fast(3, 2), 1), expected);
    }

    // Too small to sample: a full copy, whatever the size asked.
    vg::image_unified_freeimage narrow(2, 100, true);
    narrow.tags["Model"] = "X";
    auto const copy = narrow.scaled_fast(50, 50);
    EXPECT_EQ(copy.width(), 2);
    EXPECT_EQ(copy.tags, narrow.tags);
    // A size below 1 becomes 10 here and 1 on the other kinds.
    EXPECT_EQ(colour.scaled_fast(0, -3).width(), 10);
    EXPECT_EQ(grey_row({1, 2, 3}).scaled_fast(0, 0).width(), 1);
}

// A three-byte FreeImage image must make scaled_fast throw a std::string that reaches the caller.
// An exception escaping a worker thread's own function would end the process instead of arriving
// at the catch.
TEST(scaled_fast, freeimage_of_an_unsampled_depth_is_refused_on_the_calling_thread)
{
    vg::image_unified_freeimage wide(8, 8, false);
    wide.set_bytes_per_pixel(3);
    // Stops the test if the depth change did not take, since the call below would then say nothing
    // about unsampled depths.
    ASSERT_EQ(wide.bytes_per_pixel(), 3);
    try {
        (void)wide.scaled_fast(4, 4);
        FAIL() << "no assertion";
    } catch (std::string const& text) {
        // The whole text is compared, with its line number, function signature and condition, so a
        // change to any of them must be made here too.
        EXPECT_EQ(text, vg::assert_text(vg::image_simple_header_path, 1022,
                                        "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4"));
    }
}

// ---------------------------------------------------------------------------
// scaled_and_translated_fast

TEST(scaled_and_translated_fast, samples_a_window_and_leaves_zero_outside)
{
    // Factor 0.5 from x = -1: -1 is outside, -0.5, 0 and 0.5 truncate to 0.
    auto const row = grey_row({10, 20, 30});
    // Positions run from -1 to 2.5 in steps of 0.5. Truncation is toward zero, so -0.5 lands on
    // column 0 and counts as inside, which is why 10 appears three times while 20 and 30 appear
    // twice.
    auto const window = row.scaled_and_translated_fast(-1, 0, 8, 1, 0.5f, false);
    EXPECT_EQ(packed_pixels(window, 1), (std::vector<unsigned char>{0, 10, 10, 10, 20, 20, 30, 30}));
    // A requested width of 0 becomes 2 here, whereas scaled_fast turns it into 1 on the same kind.
    EXPECT_EQ(row.scaled_and_translated_fast(0, 0, 0, -1, 1.0f, false).width(), 2);

    std::vector<unsigned char> const bytes = random_bytes(6 * 6 * 4, 4);
    auto const colour = image_from<vg::image_freeimage>(bytes, 6, 6, 4);
    auto const qt = image_from<vg::image_crossbreed>(bytes, 6, 6, 4);
    // At factor 1 the 5 x 5 window from (2, 3) overlaps a 6 x 6 source in 4 columns and 3 rows;
    // the remainder lies past the right and bottom edges.
    for (auto const& result : {packed_pixels(colour.scaled_and_translated_fast(2, 3, 5, 5, 1.0f, false), 4),
                               packed_pixels(qt.scaled_and_translated_fast(2, 3, 5, 5, 1.0f, false), 4)}) {
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) {
                bool const inside = x + 2 < 6 && y + 3 < 6;
                std::uint32_t got = 0;
                // `want` stays 0 for a pixel outside the source, so all four of its bytes, the
                // alpha byte included, have to be zero.
                std::uint32_t want = 0;
                std::memcpy(&got, &result[(y * 5 + x) * 4], 4);
                if (inside)
                    std::memcpy(&want, &bytes[((y + 3) * 6 + x + 2) * 4], 4);
                EXPECT_EQ(got, want) << x << "," << y;
            }
    }
}

TEST(scaled_and_translated_fast, freeimage_centring_small_sources_and_depths)
{
    // Centring: x = trunc(-(7 / 2) * 2 + 5 / 2) = -4, y = trunc(-(3 / 2) * 2 + 4 / 2) = 0.
    std::vector<unsigned char> grey_bytes(7 * 3);
    // Values start at 1, so a 0 in the result can only mean a position outside the source.
    for (std::size_t i = 0; i < grey_bytes.size(); ++i)
        grey_bytes[i] = static_cast<unsigned char>(i + 1);
    auto const grey = image_from<vg::image_freeimage>(grey_bytes, 7, 3, 1);
    // With centring on, the position arguments are ignored: a window starting at 99, 99 would miss
    // the 7 x 3 source altogether, yet the checks below find its pixels.
    auto const centred = grey.scaled_and_translated_fast(99, 99, 5, 4, 2.0f, true);
    ASSERT_EQ(centred.bytes_per_pixel(), 1);
    // Row 0 samples source row 0 at columns -4, -2, 0, 2, 4.
    EXPECT_EQ(packed_pixels(centred, 1)[0], 0);
    // Output column 2 is at -4 + 2 * 2 = 0, the first source value; output column 4 is at source
    // column 4, which holds 5.
    EXPECT_EQ(packed_pixels(centred, 1)[2], 1);
    EXPECT_EQ(packed_pixels(centred, 1)[4], 5);
    // Row 2 samples source row 4: outside.
    EXPECT_EQ(packed_pixels(centred, 1)[2 * 5 + 2], 0);

    // A 2 x 2 source is too small to sample and gives opaque black rather than the zero fill used
    // outside a window. The height of 0 becomes 10.
    vg::image_unified_freeimage tiny(2, 2, false);
    auto const black = tiny.scaled_and_translated_fast(0, 0, 3, 0, 1.0f, false);
    ASSERT_EQ(black.width(), 3);
    ASSERT_EQ(black.height(), 10);
    EXPECT_EQ(black.get(2, 9).value(), 0xff000000u);

    // At 5 x 5 the source is past the small-source path above, so the three-byte depth is what
    // gets refused. The type thrown is vg::exception here, not the std::string that scaled_fast
    // throws.
    vg::image_unified_freeimage wide(5, 5, false);
    wide.set_bytes_per_pixel(3);
    EXPECT_THROW((void)wide.scaled_and_translated_fast(0, 0, 4, 4, 1.0f, false), vg::exception);
}

// ---------------------------------------------------------------------------
// scaled_bilinear

// Exact area average of one line: output j covers units [jS, (j+1)S) of a
// line where sample k covers [kD, (k+1)D). Returns the value before
// rounding.
std::vector<double> exact_average(std::vector<unsigned char> const& s, int D)
{
    // Measuring the line in units of 1 / D of a sample puts every sample and output edge on a
    // whole number. The sums are therefore exact integers, and only the final division can round.
    int const S = static_cast<int>(s.size());
    std::vector<double> out(static_cast<std::size_t>(D));
    for (int j = 0; j < D; ++j) {
        long long sum = 0;
        long long const lo = static_cast<long long>(j) * S;
        long long const hi = lo + S;
        for (int k = 0; k < S; ++k) {
            // The overlap of sample k with output j is its weight. For {0, 90, 180} to 2, output 0
            // covers [0, 3): sample 0 weighs 2 and sample 1 weighs 1, so 90 / 3 = 30. Output 1
            // gets 90 * 1 + 180 * 2 = 450, and 450 / 3 = 150.
            long long const a = std::max(lo, static_cast<long long>(k) * D);
            long long const b = std::min(hi, static_cast<long long>(k + 1) * D);
            if (b > a)
                sum += s[static_cast<std::size_t>(k)] * (b - a);
        }
        // The weights of one output add up to S, the width of its interval, so dividing by S gives
        // the average.
        out[static_cast<std::size_t>(j)] = static_cast<double>(sum) / S;
    }
    return out;
}

// Equal to the exact average rounded half away from zero; at a value within
// a hair of a half the float accumulation may land on either side.
void expect_area_average(std::vector<unsigned char> const& got, std::vector<double> const& exact, std::string const& what)
{
    // Guards the indexing of `exact` below. A failure leaves this helper only; the calling test
    // goes on to its next line.
    ASSERT_EQ(got.size(), exact.size());
    for (std::size_t j = 0; j < got.size(); ++j) {
        double const v = exact[j];
        // An exact 12.5 may come out as 12 or 13, and the tolerance of 0.501 accepts both. Any
        // other value must match the rounded average exactly.
        bool const near_half = std::fabs(v - std::floor(v) - 0.5) < 1e-3;
        if (near_half)
            EXPECT_NEAR(got[j], v, 0.5 + 1e-3) << what << " output " << j;
        else
            EXPECT_EQ(got[j], static_cast<int>(std::lround(v))) << what << " output " << j;
    }
}

TEST(scaled_bilinear, reduction_is_the_exact_area_average)
{
    EXPECT_EQ(packed_pixels(grey_row({10, 20, 30, 40}).scaled_bilinear(2, 1), 1), (std::vector<unsigned char>{15, 35}));
    EXPECT_EQ(packed_pixels(grey_row({0, 90, 180}).scaled_bilinear(2, 1), 1), (std::vector<unsigned char>{30, 150}));

    // Rows only (same height) and columns only (same width), odd ratios.
    int const sw = 53;
    int const sh = 7;
    std::vector<unsigned char> const bytes = random_bytes(sw * sh, 6);
    auto const grey = image_from<vg::image_simple<1>>(bytes, sw, sh, 1);
    // 53 is prime, so each width between 1 and 53 makes outputs share samples. Width 1 averages
    // the whole row, and 53 must give the row back.
    for (int dw : {1, 2, 17, 26, 52, 53}) {
        auto const pixels = packed_pixels(grey.scaled_bilinear(dw, sh), 1);
        for (int y = 0; y < sh; ++y) {
            std::vector<unsigned char> const line(&bytes[y * sw], &bytes[y * sw] + sw);
            std::vector<unsigned char> const got(&pixels[y * dw], &pixels[y * dw] + dw);
            expect_area_average(got, exact_average(line, dw), "row " + std::to_string(y) + " to " + std::to_string(dw));
        }
    }
    // The same bytes read as an image 7 wide and 53 high. From here on `sh` is the width and `sw`
    // the height.
    auto const tall = image_from<vg::image_simple<1>>(bytes, sh, sw, 1);
    for (int dh : {3, 19, 40}) {
        auto const pixels = packed_pixels(tall.scaled_bilinear(sh, dh), 1);
        for (int x = 0; x < sh; ++x) {
            // Keeping the width leaves the horizontal pass nothing to change, so each column can
            // be gathered and compared as a line of its own.
            std::vector<unsigned char> line;
            std::vector<unsigned char> got;
            for (int y = 0; y < sw; ++y)
                line.push_back(bytes[y * sh + x]);
            for (int y = 0; y < dh; ++y)
                got.push_back(pixels[y * sh + x]);
            expect_area_average(got, exact_average(line, dh), "column " + std::to_string(x));
        }
    }
}

// The line reduction step by step in single precision, as a model: lanes
// interleaved byte lanes of S samples `step` bytes apart into D outputs.
void model_reduce_line(unsigned char const* s, std::ptrdiff_t step, int S, int D, int lanes, unsigned char* out,
                       std::ptrdiff_t out_step)
{
    // Interleaved lanes never mix: each starts afresh with its own sum, sample index and
    // remainder.
    for (int l = 0; l < lanes; ++l) {
        auto sample = [&](int k) { return static_cast<float>(s[std::min(k, S - 1) * step + l]); };
        float acc = 0.0f;
        int k = 0;
        // r is how much of the current output is still uncovered, in units where a sample is D
        // wide and an output S wide. For {0, 90, 180} to 2, r goes 3, 1, -1 for the first output,
        // then 2, 0 for the second.
        int r = S;
        for (int j = 0; j < D; ++j) {
            while (r >= D) {
                acc += sample(k);
                ++k;
                r -= D;
            }
            // The sample straddles the output's end, so only the fraction r / D belongs here. In
            // the 3 to 2 case 90 * 1/2 = 45 is added, and r becomes -1, the size of the part left
            // over. k stays put because the same sample is read again below.
            if (r > 0) {
                acc += sample(k) * (static_cast<float>(r) / static_cast<float>(D));
                r -= D;
            }
            // The sum counts whole samples, so D / S turns it into an average: 45 * 2/3 = 30. The
            // bracketed ratio is formed first, as another order of float operations could round
            // differently. The cap keeps a result just above 255 within a byte.
            out[j * out_step + l] = static_cast<unsigned char>(std::min(255.0f, std::round(acc * (static_cast<float>(D) / static_cast<float>(S)))));
            // The rest of the split sample opens the next output's sum, and only now is the sample
            // used up. In the example 45 is carried over, 180 is added, and 225 * 2/3 = 150.
            if (r != 0) {
                acc = sample(k) * (static_cast<float>(-r) / static_cast<float>(D));
                ++k;
            } else {
                acc = 0.0f;
            }
            // A negative r already accounts for the carried part: -1 + 3 = 2 units remain for the
            // second output.
            r += S;
        }
    }
}

// Reduces along the rows first and then down the columns. The result between the passes is rounded
// to bytes, so swapping the passes could change the output.
std::vector<unsigned char> model_reduce(std::vector<unsigned char> const& s, int sw, int sh, int n, int dw, int dh)
{
    // The intermediate has the new width but still the old height.
    std::vector<unsigned char> rows(static_cast<std::size_t>(dw) * sh * n);
    for (int y = 0; y < sh; ++y)
        model_reduce_line(&s[static_cast<std::size_t>(y) * sw * n], n, sw, dw, n, &rows[static_cast<std::size_t>(y) * dw * n], n);
    std::vector<unsigned char> out(static_cast<std::size_t>(dw) * dh * n);
    // Down a column neighbouring samples are one reduced row, dw * n bytes, apart. That step
    // serves input and output alike, because both are packed and dw wide.
    for (int x = 0; x < dw; ++x)
        model_reduce_line(&rows[static_cast<std::size_t>(x) * n], dw * n, sh, dh, n, &out[static_cast<std::size_t>(x) * n], dw * n);
    return out;
}

TEST(scaled_bilinear, reduction_follows_the_single_precision_steps_on_every_kind)
{
    // Bit for bit, with ratios that split samples (and sums large enough
    // for the float steps to round), integer ratios, outputs of more than
    // 257 whole samples and equal sizes. Rows reduced by a whole factor of
    // 2 to 8 take their own path: every such factor, with output widths
    // that do not fill a vector step.
    struct size_case {
        int sw, sh, dw, dh;
    };
    // The whole factors along the rows are 46 to 23 for 2, 111 to 37 for 3, 28 to 7 for 4, 45 to 9
    // for 5, 30 to 5 for 6, 91 to 13 for 7 and 88 to 11 for 8. 600 x 530 to 2 x 2 sums 300 samples
    // per output across and 265 down.
    for (auto const& c : {size_case{100, 64, 32, 20}, size_case{97, 83, 13, 11}, size_case{640, 9, 7, 2},
                          size_case{48, 40, 12, 10}, size_case{33, 700, 33, 9}, size_case{21, 5, 21, 5},
                          size_case{600, 530, 2, 2}, size_case{46, 30, 23, 10}, size_case{111, 12, 37, 5},
                          size_case{28, 9, 7, 3}, size_case{45, 7, 9, 7}, size_case{30, 6, 5, 6},
                          size_case{91, 21, 13, 3}, size_case{88, 16, 11, 2}, size_case{16, 3, 2, 1}}) {
        std::vector<unsigned char> const grey_bytes = random_bytes(c.sw * c.sh, 11);
        std::vector<unsigned char> const bytes = random_bytes(c.sw * c.sh * 4, 12);
        // The models do not depend on the worker count, so one result per size serves each kind
        // and count below.
        auto const grey_model = model_reduce(grey_bytes, c.sw, c.sh, 1, c.dw, c.dh);
        auto const model = model_reduce(bytes, c.sw, c.sh, 4, c.dw, c.dh);
        auto const grey = image_from<vg::image_simple<1>>(grey_bytes, c.sw, c.sh, 1);
        auto const grey_fi = image_from<vg::image_freeimage>(grey_bytes, c.sw, c.sh, 1);
        auto const argb = image_from<vg::image_simple<4>>(bytes, c.sw, c.sh, 4);
        auto const colour = image_from<vg::image_freeimage>(bytes, c.sw, c.sh, 4);
        auto const qt = image_from<vg::image_crossbreed>(bytes, c.sw, c.sh, 4);
        std::string const size = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.dw) +
                                 "x" + std::to_string(c.dh);
        for (int count : test_support::core_counts) {
            test_support::scoped_core_count cores(count);
            EXPECT_EQ(packed_pixels(grey.scaled_bilinear(c.dw, c.dh), 1), grey_model) << size << ", " << count;
            EXPECT_EQ(packed_pixels(grey_fi.scaled_bilinear(c.dw, c.dh), 1), grey_model) << size << ", " << count;
            EXPECT_EQ(packed_pixels(argb.scaled_bilinear(c.dw, c.dh), 4), model) << size << ", " << count;
            EXPECT_EQ(packed_pixels(colour.scaled_bilinear(c.dw, c.dh), 4), model) << size << ", " << count;
            EXPECT_EQ(packed_pixels(qt.scaled_bilinear(c.dw, c.dh), 4), model) << size << ", " << count;
        }
    }
}

// Needs no model: the one-byte kind reduces each lane as a separate plane, and the planes woven
// together again are what the four-byte kinds must return.
TEST(scaled_bilinear, four_byte_lanes_and_band_splits_agree)
{
    // Every byte lane of a four-byte pixel is averaged like a grey plane;
    // the kinds and the worker counts give the same bytes.
    int const sw = 41;
    int const sh = 29;
    std::vector<unsigned char> const bytes = random_bytes(sw * sh * 4, 7);
    std::vector<unsigned char> reference;
    for (int lane = 0; lane < 4; ++lane) {
        std::vector<unsigned char> plane(sw * sh);
        for (int i = 0; i < sw * sh; ++i)
            plane[i] = bytes[i * 4 + lane];
        auto const reduced = packed_pixels(image_from<vg::image_simple<1>>(plane, sw, sh, 1).scaled_bilinear(13, 10), 1);
        // The first lane sizes the buffer; later lanes fill in their own byte of each pixel and
        // must not clear it.
        if (reference.empty())
            reference.resize(13 * 10 * 4);
        for (int i = 0; i < 13 * 10; ++i)
            reference[i * 4 + lane] = reduced[i];
    }
    auto const argb = image_from<vg::image_simple<4>>(bytes, sw, sh, 4);
    auto const colour = image_from<vg::image_freeimage>(bytes, sw, sh, 4);
    auto const qt = image_from<vg::image_crossbreed>(bytes, sw, sh, 4);
    for (int count : test_support::core_counts) {
        test_support::scoped_core_count cores(count);
        EXPECT_EQ(packed_pixels(argb.scaled_bilinear(13, 10), 4), reference) << count;
        EXPECT_EQ(packed_pixels(colour.scaled_bilinear(13, 10), 4), reference) << count;
        EXPECT_EQ(packed_pixels(qt.scaled_bilinear(13, 10), 4), reference) << count;
    }
    // Same size: both passes are the identity.
    EXPECT_EQ(packed_pixels(argb.scaled_bilinear(sw, sh), 4), bytes);
}

TEST(scaled_bilinear, enlarging_paths)
{
    // One byte: 1/1024 positions with the -480 bias.
    EXPECT_EQ(packed_pixels(grey_row({0, 255}).scaled_bilinear(4, 1), 1), (std::vector<unsigned char>{0, 7, 135, 255}));
    // Four bytes: float positions, no offset.
    vg::image_unified_argb32 pair(2, 1, false);
    // All four bytes of a pixel are alike, 0 on the left and 255 on the right, so each lane must
    // show the same ramp.
    std::memset(pair.data_row(0), 0, 4);
    std::memset(pair.data_row(0) + 4, 255, 4);
    auto const wider = packed_pixels(pair.scaled_bilinear(4, 1), 4);
    // Positions are 0, 0.5, 1 and 1.5. The second has weight 128, and 255 * 128 >> 8 = 127. The
    // last has no right neighbour and blends 255 with itself.
    for (int x = 0; x < 4; ++x)
        for (int b = 0; b < 4; ++b)
            EXPECT_EQ(wider[x * 4 + b], (std::vector<int>{0, 127, 255, 255})[x]) << x;

    // Growing in one direction interpolates both: 100 x 50 to 80 x 60 is not
    // an area average along x; the band split does not matter.
    std::vector<unsigned char> const bytes = random_bytes(100 * 50, 8);
    auto const grey = image_from<vg::image_simple<1>>(bytes, 100, 50, 1);
    auto const grey_fi = image_from<vg::image_freeimage>(bytes, 100, 50, 1);
    // Holds the output for the first worker count, which every later count and the FreeImage kind
    // must repeat.
    std::vector<unsigned char> first;
    for (int count : test_support::core_counts) {
        test_support::scoped_core_count cores(count);
        auto const pixels = packed_pixels(grey.scaled_bilinear(80, 60), 1);
        if (first.empty())
            first = pixels;
        EXPECT_EQ(pixels, first) << count;
        EXPECT_EQ(packed_pixels(grey_fi.scaled_bilinear(80, 60), 1), first) << count;
    }
    // Column 0 of row 0: position 0 - 480 clamps to 0, the weights are 0.
    EXPECT_EQ(first[0], bytes[0]);
}

// The enlarging rules pixel by pixel, as a model.
std::vector<unsigned char> model_enlarge_w8(std::vector<unsigned char> const& s, int sw, int sh, int dw, int dh)
{
    // Positions are in 1/1024 of a source pixel. The step is computed in double and narrowed to
    // float once, before it is multiplied by x.
    float const SX = static_cast<float>(sw * 1024.0 / dw);
    float const SY = static_cast<float>(sh * 1024.0 / dh);
    // Integer division makes the bias depend on the enlargement: 2 to 4 gives 2 - 480 = -478. With
    // the step of 512 the positions are -478, 34, 546 and 1058. The model has no upper clamp on
    // the cell, so it suits enlargements below 480 times, where the bias stays negative.
    int const BX = dw / sw - 480;
    int const BY = dh / sh - 480;
    std::vector<unsigned char> out;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            int px = static_cast<int>(static_cast<float>(x) * SX) + BX;
            int py = static_cast<int>(static_cast<float>(y) * SY) + BY;
            // Must come before the shift and the mask: a negative position would otherwise give
            // cell -1 with a non-zero weight.
            px = px <= 0 ? 0 : px;
            py = py <= 0 ? 0 : py;
            int const cx = px >> 10;
            int const cy = py >> 10;
            // The ten-bit fraction is cut to eight bits, so the two weights always add up to 256.
            // Position 546 gives cell 0 and weight 136, and between 0 and 255 that yields 255 *
            // 136 >> 8 = 135.
            int const fx = (px & 1023) >> 2;
            int const fy = (py & 1023) >> 2;
            // The last column and row act as their own neighbour, which keeps reads inside the
            // source.
            int const c1 = cx < sw - 1 ? cx + 1 : cx;
            int const r1 = cy < sh - 1 ? cy + 1 : cy;
            auto src = [&](int c, int r) { return s[r * sw + c]; };
            // Blends vertically first and drops the fraction before the horizontal blend. Both the
            // order and the two truncations affect the final byte.
            int const col0 = (src(cx, cy) * (256 - fy) + src(cx, r1) * fy) >> 8;
            int const col1 = (src(c1, cy) * (256 - fy) + src(c1, r1) * fy) >> 8;
            out.push_back(static_cast<unsigned char>((col0 * (256 - fx) + col1 * fx) >> 8));
        }
    return out;
}

std::vector<unsigned char> model_enlarge_argb32(std::vector<unsigned char> const& s, int sw, int sh, int dw, int dh)
{
    // Unlike the one-byte rule this has no bias and keeps positions in float, so the two models
    // give different bytes for the same plane.
    float const rx = static_cast<float>(sw) / static_cast<float>(dw);
    float const ry = static_cast<float>(sh) / static_cast<float>(dh);
    std::vector<unsigned char> out;
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            float const fy = static_cast<float>(y) * ry;
            int const cy = static_cast<int>(fy);
            // The fraction is truncated to 1/256 steps: position 1.275 gives cell 1 and weight 70.
            int const wy = static_cast<int>((fy - static_cast<float>(cy)) * 256);
            int const r1 = cy < sh - 1 ? cy + 1 : cy;
            float const fx = static_cast<float>(x) * rx;
            int const cx = static_cast<int>(fx);
            int const wx = static_cast<int>((fx - static_cast<float>(cx)) * 256);
            int const c1 = cx < sw - 1 ? cx + 1 : cx;
            // The four bytes are blended separately with the same weights; alpha does not weight
            // the colours.
            for (int b = 0; b < 4; ++b) {
                auto src = [&](int c, int r) { return s[(r * sw + c) * 4 + b]; };
                int const col0 = (src(cx, cy) * (256 - wy) + src(cx, r1) * wy) >> 8;
                int const col1 = (src(c1, cy) * (256 - wy) + src(c1, r1) * wy) >> 8;
                out.push_back(static_cast<unsigned char>((col0 * (256 - wx) + col1 * wx) >> 8));
            }
        }
    return out;
}

// Each case grows in at least one direction, which is what selects interpolation over the area
// average. 30 x 4 to 12 x 9 gets narrower but still qualifies through its height.
TEST(scaled_bilinear, enlarging_follows_the_pixel_rules_on_every_kind)
{
    struct size_case {
        int sw, sh, dw, dh;
    };
    // Four-byte rows take one of three bodies by how the columns change:
    // every four destination pixels within four source pixels (7 to 29,
    // with a tail of five), every two within four (50 to 60, 30 to 12), or
    // pixel by pixel (30 to 9).
    for (auto const& c : {size_case{17, 9, 40, 23}, size_case{5, 30, 13, 31}, size_case{30, 4, 12, 9},
                          size_case{7, 3, 29, 13}, size_case{50, 6, 60, 7}, size_case{30, 4, 9, 9}}) {
        std::vector<unsigned char> const grey_bytes = random_bytes(c.sw * c.sh, 9);
        std::vector<unsigned char> const bytes = random_bytes(c.sw * c.sh * 4, 10);
        auto const grey_model = model_enlarge_w8(grey_bytes, c.sw, c.sh, c.dw, c.dh);
        auto const model = model_enlarge_argb32(bytes, c.sw, c.sh, c.dw, c.dh);
        std::string const size = std::to_string(c.dw) + "x" + std::to_string(c.dh);
        EXPECT_EQ(packed_pixels(image_from<vg::image_simple<1>>(grey_bytes, c.sw, c.sh, 1).scaled_bilinear(c.dw, c.dh), 1),
                  grey_model)
            << size;
        EXPECT_EQ(packed_pixels(image_from<vg::image_freeimage>(grey_bytes, c.sw, c.sh, 1).scaled_bilinear(c.dw, c.dh), 1),
                  grey_model)
            << size;
        EXPECT_EQ(packed_pixels(image_from<vg::image_simple<4>>(bytes, c.sw, c.sh, 4).scaled_bilinear(c.dw, c.dh), 4), model)
            << size;
        EXPECT_EQ(packed_pixels(image_from<vg::image_freeimage>(bytes, c.sw, c.sh, 4).scaled_bilinear(c.dw, c.dh), 4), model)
            << size;
        EXPECT_EQ(packed_pixels(image_from<vg::image_crossbreed>(bytes, c.sw, c.sh, 4).scaled_bilinear(c.dw, c.dh), 4),
                  model)
            << size;
    }
}

TEST(scaled_bilinear, enlarging_stays_inside_huge_and_tiny_sources)
{
    // More than 480 times larger: the integer part would pass the last pixel.
    auto const dot = grey_row({77}).scaled_bilinear(1000, 1);
    // The bias is 1000 - 480 = 520 here, so x = 999 reaches 1022 + 520 = 1542, which is cell 1 of
    // a source that has only cell 0. Each output must still be the one source value.
    for (unsigned char v : packed_pixels(dot, 1))
        ASSERT_EQ(v, 77);

    // Wider than 32,767 pixels: positions need more than 16 bits.
    int const sw = 40000;
    std::vector<unsigned char> line(sw);
    // The period of 251 does not divide 32768, so a column index that wrapped by that amount would
    // read a different value.
    for (int x = 0; x < sw; ++x)
        line[x] = static_cast<unsigned char>(x % 251);
    auto const panorama = image_from<vg::image_simple<1>>(line, sw, 1, 1);
    // Growing the height from 1 to 3 selects interpolation although the width is unchanged. With a
    // single source row the vertical blend mixes equal values, so only the horizontal rule shows.
    auto const taller = packed_pixels(panorama.scaled_bilinear(sw, 3), 1);
    // Along x the step is exactly one source pixel with the bias of -479/1024.
    for (int x : {0, 1, 32767, 32768, 39998, 39999}) {
        // At x = 32768 the cell is 32767 with weight 136, so the pair read lies across the 16-bit
        // signed limit.
        int p = x * 1024 - 479;
        p = p <= 0 ? 0 : p;
        int const c0 = p >> 10;
        int const c1 = std::min(c0 + 1, sw - 1);
        int const f = (p & 1023) >> 2;
        int const want = (line[c0] * (256 - f) + line[c1] * f) >> 8;
        EXPECT_EQ(taller[x], want) << x;
    }
}

TEST(scaled_bilinear, destination_and_checks)
{
    // Empty sources give the destination untouched.
    vg::image_unified_freeimage empty_fi;
    // The untouched destination is all zero on this kind and opaque white on the crossbreed kind
    // below, where a width of 0 also becomes 10.
    auto const zero = empty_fi.scaled_bilinear(3, 2);
    ASSERT_EQ(zero.width(), 3);
    EXPECT_EQ(zero.get(1, 1).value(), 0u);
    vg::image_unified_crossbreed empty_qt;
    auto const white = empty_qt.scaled_bilinear(0, 2);
    // Asserted, not just expected, because the pixel read next at column 9 exists only if the
    // width is 10.
    ASSERT_EQ(white.width(), 10);
    EXPECT_EQ(white.get(9, 1).value(), 0xffffffffu);

    vg::image_unified_freeimage wide(5, 5, false);
    wide.set_bytes_per_pixel(3);
    try {
        (void)wide.scaled_bilinear(2, 2);
        FAIL() << "no assertion";
    } catch (std::string const& text) {
        // The refusal comes from scaled_bilinear's own depth check, so the text names that method
        // and accepts depths 1 and 4. Like the scaled_fast text it includes a line number and has
        // to match in full.
        EXPECT_EQ(text, vg::assert_text(vg::image_simple_header_path, 4682,
                                        "image_unified<Impl> vg::image_unified<vg::image_freeimage>::scaled_bilinear(int, "
                                        "int) const [Impl = vg::image_freeimage]",
                                        "bpp==1||bpp==4"));
    }
}

}  // namespace
