// Rotation against a scalar model written here from the rules of the
// operation: single-precision positions grouped as the bodies group them,
// blocks rounding to even and tails truncating, per-kind bilinear rounding.
#include <vg/core/cpu_features.h>
#include <vg/image/image_unified.h>
#include <vg/ops/rotation.h>

#include "support/pixel_bytes.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using test_support::packed_pixels;
using test_support::random_bytes;

// The two bodies differ in block width, 4 or 8 pixels, and for one-byte bilinear pixels also in
// rounding, so the model has to know which one it stands for.
enum class body { sse2, avx2 };

// Positions outside the picture take the nearest edge pixel: with last = 12, -3 gives 0 and 15
// gives 12.
int clamp_index(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

int round_product(float p) { return static_cast<int>(std::floor(static_cast<double>(p) + 0.5)); }

// The rotation of a packed w x h image of `n` bytes per pixel as `which`
// body computes it.
std::vector<unsigned char> model_rotation(std::vector<unsigned char> const& src, int w, int h, int n, float angle,
                                          bool bilinear, body which)
{
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * n);
    // The grouping matters to the last bit: the division is done in single precision, the product
    // with pi in double, and the result is cut back to single. check_bodies passes its angle
    // through the same steps.
    float const rad = static_cast<float>(static_cast<double>(angle / 180.0f) * 3.141592653589793);
    float const s = std::sin(rad);
    float const c = std::cos(rad);
    // The centre is half the width, not half of w - 1. For w = 16 it is 8, so pixel 8 stays in
    // place and a half turn sends x to 16 - x.
    float const cx = w * 0.5f;
    float const cy = h * 0.5f;
    int const step = which == body::avx2 ? 8 : 4;
    // Using w - 1 leaves at least one pixel for the tail. For w = 16 the blocks end at 12 with
    // 4-pixel steps and at 8 with 8-pixel steps; for w = 8 the wider body has no block at all.
    int block_end = ((w - 1) / step) * step;
    // This body is modelled without blocks, so nearest sampling truncates along the whole row.
    if (n == 3 && which == body::avx2)
        block_end = 0;
    auto at = [&](int x, int y) { return &src[(static_cast<std::size_t>(y) * w + x) * n]; };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float const dx = static_cast<float>(x) - cx;
            float const dy = static_cast<float>(y) - cy;
            // Works backwards, from a result pixel to its place in the source. The terms are added
            // in this order because another order could change the last bit and with it the pixel
            // chosen.
            float const sx = cx + (c * dx + s * dy);
            float const sy = cy + (c * dy + (-s) * dx);
            bool const in_block = x < block_end;
            unsigned char* o = &out[(static_cast<std::size_t>(y) * w + x) * n];
            if (!bilinear) {
                // Position 2.7 picks column 3 in a block but column 2 in the tail, and 2.5 picks 2
                // in both, as halves go to the even neighbour. Clamping comes after the conversion
                // to an integer.
                int const xi = in_block ? static_cast<int>(std::nearbyint(sx)) : static_cast<int>(std::trunc(sx));
                int const yi = in_block ? static_cast<int>(std::nearbyint(sy)) : static_cast<int>(std::trunc(sy));
                std::memcpy(o, at(clamp_index(xi, w - 1), clamp_index(yi, h - 1)), static_cast<std::size_t>(n));
                continue;
            }
            // Floor keeps the fractions non-negative left of and above the picture, where
            // truncation would not: -0.25 gives x0 = -1 and fx = 0.75.
            float const x0 = std::floor(sx);
            float const y0 = std::floor(sy);
            float const fx = sx - x0;
            float const fy = sy - y0;
            // Each neighbour is clamped by itself, so at the border both may be the same pixel.
            // With w = 13 and x0 = 12, xb would be 13 and falls back to 12.
            int const xa = clamp_index(static_cast<int>(x0), w - 1);
            int const xb = clamp_index(static_cast<int>(x0) + 1, w - 1);
            int const ya = clamp_index(static_cast<int>(y0), h - 1);
            int const yb = clamp_index(static_cast<int>(y0) + 1, h - 1);
            for (int k = 0; k < n; ++k) {
                // In these names the first digit is the column and the second the row, so p01 lies
                // below p00.
                int const p00 = at(xa, ya)[k];
                int const p01 = at(xa, yb)[k];
                int const p10 = at(xb, ya)[k];
                int const p11 = at(xb, yb)[k];
                int v = 0;
                if (n == 3) {
                    // Three-byte pixels round each product before adding, first down the columns
                    // and then across. Two rounded halves can pass the maximum: 255 at fy = 0.5
                    // gives 128 + 128 = 256, hence the cap.
                    int const left = std::min(255, round_product(fy * static_cast<float>(p01)) +
                                                       round_product((1.0f - fy) * static_cast<float>(p00)));
                    int const right = std::min(255, round_product(fy * static_cast<float>(p11)) +
                                                        round_product((1.0f - fy) * static_cast<float>(p10)));
                    v = std::min(255, round_product(fx * static_cast<float>(right)) +
                                          round_product((1.0f - fx) * static_cast<float>(left)));
                } else {
                    // The other pixel sizes stay in single precision through both directions and
                    // round once at the end.
                    float const a = (1.0f - fy) * static_cast<float>(p00) + fy * static_cast<float>(p01);
                    float const b = (1.0f - fy) * static_cast<float>(p10) + fy * static_cast<float>(p11);
                    float const f = (1.0f - fx) * a + fx * b;
                    // Four-byte pixels round halves to even throughout, one-byte pixels only
                    // inside the blocks of the wider body. Elsewhere lround takes halves away from
                    // zero, so 2.5 gives 3 instead of 2.
                    bool const to_even = n == 4 || (which == body::avx2 && in_block);
                    v = to_even ? static_cast<int>(std::nearbyint(f)) : static_cast<int>(std::lround(f));
                    v = std::max(0, std::min(255, v));
                }
                o[k] = static_cast<unsigned char>(v);
            }
        }
    }
    return out;
}

using band_body = void (*)(vg::rotation::band const&);

// Sizes other than 1 and 3 get the four-byte body, so callers must pass only 1, 3 or 4.
band_body body_of(int n, body which)
{
    if (which == body::avx2)
        return n == 1 ? vg::rotation::rotate_band_w8_avx2
                      : (n == 3 ? vg::rotation::rotate_band_rgb24_avx2 : vg::rotation::rotate_band_argb32_avx2);
    return n == 1 ? vg::rotation::rotate_band_w8_sse2
                  : (n == 3 ? vg::rotation::rotate_band_rgb24_sse2 : vg::rotation::rotate_band_argb32_sse2);
}

// Both the processor and the operating system must support the wide registers. This guards the
// direct calls in check_bodies, which would otherwise stop the program on an illegal instruction.
bool avx2_usable()
{
    // The processor's own record, not the one the baseline switch cleared.
    return FeatureDetector::cpu_x86::instance().avx2 && FeatureDetector::cpu_x86::instance().os_avx;
}

// The widths run through each tail length of both bodies, from pictures too narrow for a block to
// ones with several.
std::vector<int> const widths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 37};
std::vector<float> const angles = {0.5f, -7.3f, 33.3f, 90.0f, 180.0f};

std::string case_name(int n, int w, int h, float angle, bool bilinear)
{
    return std::to_string(n) + " bytes " + std::to_string(w) + "x" + std::to_string(h) + " angle " +
           std::to_string(angle) + (bilinear ? " bilinear" : " nearest");
}

// Both bodies, called directly, on every size and angle given, with the
// band split in two where there are rows enough.
void check_bodies(std::vector<int> const& pixel_widths, std::vector<int> const& sizes_w, std::vector<int> const& sizes_h,
                  std::vector<float> const& turns)
{
    std::vector<body> bodies = {body::sse2};
    if (avx2_usable())
        bodies.push_back(body::avx2);
    for (body which : bodies) {
        for (int n : pixel_widths) {
            for (int w : sizes_w) {
                for (int h : sizes_h) {
                    // 32 spare bytes behind the pixels, as the image kinds keep.
                    std::vector<unsigned char> src = random_bytes(static_cast<std::size_t>(w) * h * n + 32, w * 131 + h * 7 + n);
                    // The model and the output work without the spare bytes, while the bodies are
                    // given src, which still has them behind the last row.
                    std::vector<unsigned char> packed(src.begin(), src.end() - 32);
                    for (float angle : turns) {
                        for (bool bilinear : {false, true}) {
                            // Refilled for each case, so pixels that a band fails to write do not
                            // keep the right values from the case before.
                            std::vector<unsigned char> out(packed.size(), 0xcd);
                            // The last row of a band is included. For h = 7 the bands are 0 to 2
                            // and 3 to 6; for h = 1 the first would be 0 to -1 and is skipped.
                            int const split = h / 2;
                            for (auto [first, last] : {std::pair<int, int>{0, split - 1}, {split, h - 1}}) {
                                if (first > last)
                                    continue;
                                vg::rotation::band const b{src.data(), w * n, out.data(), w * n, w, h,
                                                           first, last, static_cast<float>(static_cast<double>(angle / 180.0f) * 3.141592653589793),
                                                           bilinear};
                                body_of(n, which)(b);
                            }
                            ASSERT_EQ(out, model_rotation(packed, w, h, n, angle, bilinear, which))
                                << (which == body::avx2 ? "avx2 " : "sse2 ") << case_name(n, w, h, angle, bilinear);
                        }
                    }
                }
            }
        }
    }
}

// Every pixel width, around the vector widths.
TEST(rotation, bodies_match_the_model_bit_for_bit)
{
    check_bodies({1, 3, 4}, widths, {1, 2, 7, 16}, angles);
}

// Straightening angles on pictures large enough for blocks well inside the
// source, whose neighbours are read in one go: turns either way, near a
// half turn (positions then fall along a block), and past the angle at
// which a block's rows stop fitting that read.
TEST(rotation, bodies_match_the_model_at_straightening_angles)
{
    check_bodies({1, 4}, {67, 40}, {45}, {3.7f, -2.0f, 0.05f, 8.5f, 10.0f, -179.5f, 178.0f, 93.0f});
}

// Pixels of any kind from packed rows.
template <class Impl>
vg::image_unified<Impl> image_from(std::vector<unsigned char> const& bytes, int w, int h, int n)
{
    vg::image_unified<Impl> image(w, h, false);
    // Copied row by row through data_row because the packed bytes have no gaps between rows, while
    // an image kind may pad its rows.
    for (int y = 0; y < h; ++y)
        std::memcpy(const_cast<unsigned char*>(image.data_row(y)), &bytes[static_cast<std::size_t>(y) * w * n],
                    static_cast<std::size_t>(w) * n);
    return image;
}

template <class Impl>
void check_member_against_model(int n)
{
    body const active = simd_availability::instance().avx2 ? body::avx2 : body::sse2;
    // Checks the choice itself: the narrower body may be active only when the baseline is forced
    // or the processor lacks the wider one. Without this, a wrong flag would pass unnoticed, since
    // the model follows the same flag.
    EXPECT_EQ(active == body::sse2, test_support::baseline_forced() || !avx2_usable());
    for (int w : {1, 4, 7, 8, 9, 16, 17, 37}) {
        for (int h : {3, 10}) {
            std::vector<unsigned char> const bytes = random_bytes(static_cast<std::size_t>(w) * h * n, w + 1000 * h);
            vg::image_unified<Impl> const source = image_from<Impl>(bytes, w, h, n);
            for (float angle : angles) {
                for (bool bilinear : {false, true}) {
                    vg::image_unified<Impl> const result = source.rotated(angle, bilinear);
                    ASSERT_EQ(result.width(), w);
                    ASSERT_EQ(result.height(), h);
                    // A failure here ends this call only; the calling test goes on with the next
                    // kind.
                    ASSERT_EQ(packed_pixels(result, n), model_rotation(bytes, w, h, n, angle, bilinear, active))
                        << case_name(n, w, h, angle, bilinear);
                }
            }
        }
    }
}

// The member on every kind runs the body that the processor flags pick
// (this binary also runs with the baseline forced).
TEST(rotation, every_kind_matches_the_model_of_the_active_body)
{
    check_member_against_model<vg::image_simple<1>>(1);
    check_member_against_model<vg::image_simple<3>>(3);
    check_member_against_model<vg::image_simple<4>>(4);
    check_member_against_model<vg::image_freeimage>(4);
    check_member_against_model<vg::image_crossbreed>(4);
}

template <class Impl>
void check_band_splits(int n, int w, int h, float angle)
{
    std::vector<unsigned char> const bytes = random_bytes(static_cast<std::size_t>(w) * h * n, 5);
    auto const source = image_from<Impl>(bytes, w, h, n);
    std::vector<unsigned char> first;
    for (int count : test_support::core_counts) {
        test_support::scoped_core_count cores(count);
        auto const pixels = packed_pixels(source.rotated(angle, true), n);
        // The first worker count supplies the reference for the later ones. This shows only that
        // they agree with each other; the model tests above check the values.
        if (first.empty())
            first = pixels;
        EXPECT_EQ(pixels, first) << n << " bytes, " << count << " workers";
    }
}

TEST(rotation, result_does_not_depend_on_the_band_split)
{
    check_band_splits<vg::image_simple<4>>(4, 37, 23, -7.3f);
    check_band_splits<vg::image_simple<4>>(4, 67, 45, 3.7f);
    check_band_splits<vg::image_simple<1>>(1, 67, 45, 3.7f);
}

TEST(rotation, zero_angle_returns_a_full_copy)
{
    vg::image_unified_freeimage source(6, 4, true);
    source.tags["Make"] = "Velgrain";
    source.is_jpeg = true;
    // Negative zero has other bits but compares equal to zero, so it too must give the full copy.
    for (float angle : {0.0f, -0.0f}) {
        auto const copy = source.rotated(angle, true);
        EXPECT_EQ(copy.tags, source.tags);
        EXPECT_TRUE(copy.is_jpeg);
    }
    // Any other angle gives a new image that carries only pixels.
    auto const turned = source.rotated(3.0f, false);
    EXPECT_TRUE(turned.tags.empty());
    EXPECT_FALSE(turned.is_jpeg);
}

TEST(rotation, nan_angle_still_rotates_and_keeps_the_size)
{
    vg::image_unified_w8 source(9, 5, true);
    // NaN compares unequal to zero, so this is not the copy case. Only the size is checked, as no
    // position computed from NaN is meaningful.
    auto const result = source.rotated(std::nanf(""), true);
    EXPECT_EQ(result.width(), 9);
    EXPECT_EQ(result.height(), 5);
}

TEST(rotation, freeimage_of_another_depth_is_refused_on_the_calling_thread)
{
    vg::image_unified_freeimage grey(std::in_place, 8, 8, vg::pixel_w(10));
    // The assertion arrives as a std::string, so a handler for std::exception would miss it. An
    // exception that escapes a std::thread ends the program, which is why the check has to happen
    // before work is handed out. The comparison covers the path, line number and signature in the
    // text.
    try {
        (void)grey.rotated(10.0f, false);
        FAIL() << "no assertion";
    } catch (std::string const& text) {
        EXPECT_EQ(text, vg::assert_text(vg::image_simple_header_path, 1022,
                                        "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4"));
    }
}

TEST(rotation, empty_source_gives_an_empty_result_of_its_size)
{
    // With w = 0 the last column index is -1, so there is no edge pixel to clamp to and nothing
    // may be sampled.
    vg::image_unified_w8 source(0, 5, false);
    auto const result = source.rotated(12.0f, true);
    EXPECT_EQ(result.width(), 0);
    EXPECT_EQ(result.height(), 5);
}

// Properties that hold whatever the body: a half turn is not a flip, the
// centre stays, uniform stays uniform, clockwise is clockwise.
TEST(rotation, geometry_properties)
{
    int const w = 16;
    int const h = 10;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[static_cast<std::size_t>(y) * w + x] = static_cast<unsigned char>(x + 16 * y);
    // Each byte names its own origin: the low four bits are the column and the high four the row,
    // up to 15 + 16 * 9 = 159. That is why the remainder by 16 below gives the source column.
    auto const source = image_from<vg::image_simple<1>>(bytes, w, h, 1);

    // Half turn, nearest, block columns: columns 0 and 1 both show source
    // column w - 1; source column 0 never appears in a block.
    auto const half = source.rotated(180.0f, false);
    // With the centre at 8, column 0 looks to 16, which is clamped to 15, and column 1 looks to 15
    // directly. Rounding in the block absorbs the small error that the sine of a half turn has in
    // single precision.
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(half.data_row(y)[0] % 16, w - 1);
        EXPECT_EQ(half.data_row(y)[1] % 16, w - 1);
    }

    // At (8, 5) both distances from the centre are exactly zero, so the angle drops out and the
    // fractions are zero. This needs even sides; with an odd one the centre falls between pixels.
    for (float angle : {0.5f, 33.3f, 90.0f, -171.0f})
        for (bool bilinear : {false, true})
            EXPECT_EQ(source.rotated(angle, bilinear).data_row(h / 2)[w / 2], source.data_row(h / 2)[w / 2]);

    // The four bytes differ, so a mix-up between channels would show even though all pixels are
    // alike.
    vg::image_unified_argb32 uniform(13, 9, false);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 13; ++x)
            std::memcpy(uniform.data_row(y) + 4 * x, "\x11\x80\xfe\x7f", 4);
    auto const turned = uniform.rotated(-33.3f, true);
    for (int y = 0; y < 9; ++y)
        EXPECT_EQ(std::memcmp(turned.data_row(y), uniform.data_row(y), 13 * 4), 0);

    // Clockwise: the top-middle pixel comes from the left edge.
    vg::image_unified_w8 square(12, 12, true);
    // At 90 degrees result (6, 0) has dx = 0 and dy = -6, so it looks to column 6 - 6 = 0 and row
    // 6, where the bright pixel is. A turn the other way would look to the right edge.
    square.data_row(6)[0] = 200;
    auto const quarter = square.rotated(90.0f, false);
    EXPECT_EQ(quarter.data_row(0)[6], 200);
}

}  // namespace
