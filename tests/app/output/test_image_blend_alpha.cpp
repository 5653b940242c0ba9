/*
 * Checks alpha blending of 32-bit pixels against a plain integer model that works one channel at a
 * time. The model is first pinned to hand-worked values, because the later blend checks take their
 * expected pixels from it. The row routines are then run on raw pixel arrays, both into a separate
 * output and in place over the foreground. Last, the whole-image blend is run on generated images
 * under several core counts, covering resizing, output allocation and reuse, and refusal of a
 * mismatched depth.
 */
#include "output/image_blend_alpha.h"

#include <support/test_support.h>

#include <vg/core/cpu_features.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The formulas as stated, one channel at a time.
std::uint32_t reference(std::uint32_t b, std::uint32_t f)
{
    unsigned const fa = f >> 24;
    unsigned const ba = b >> 24;
    // The division truncates before the subtraction, so a fractional result alpha rounds up: fa
    // 100 over ba 10 gives 155 * 245 / 255 = 148, hence 107, where the exact value is about 106.1.
    std::uint32_t out = (255u - (255u - fa) * (255u - ba) / 255u) << 24;
    for (int shift : {0, 8, 16}) {
        unsigned const fc = (f >> shift) & 255u;
        unsigned const bc = (b >> shift) & 255u;
        // Both products are summed before the one truncating division. For 200 at alpha 128 over
        // 50 that is 31950 / 255 = 125, while dividing each product separately would give 100 + 24
        // = 124. The sum never exceeds 255 * 255, so a channel cannot spill into its neighbour.
        // Background alpha plays no part here.
        out |= ((fc * fa + bc * (255u - fa)) / 255u) << shift;
    }
    return out;
}

using body = void (*)(unsigned char const*, unsigned char const*, unsigned char*, std::size_t);

// The arguments of run are background, foreground, output and a length counted in pixels, although
// the pointers are to bytes. The name labels assertion failures.
struct named_body {
    char const* name;
    body run;
};

// The AVX2 routine is listed only when the processor reports it, since calling it elsewhere would
// execute unsupported instructions.
std::vector<named_body> bodies()
{
    std::vector<named_body> all = {{"scalar", vg::blend_alpha_mul_scalar}, {"sse2", vg::blend_alpha_mul_sse2}};
    // The machine's own features, whatever HALVERN_SIMD forces for dispatch.
    if (simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2)
        all.push_back({"avx2", vg::blend_alpha_mul_avx2});
    return all;
}

// Components are not masked, so each must be at most 255 or it would corrupt the channel above.
std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace

TEST(ImageBlendAlpha, ReferenceGivesTheWorkedValues)
{
    // The shift drops green and blue, leaving alpha and red: (200 * 100 + 50 * 155) / 255 = 108.
    EXPECT_EQ(reference(argb(255, 50, 0, 0), argb(100, 200, 0, 0)) >> 16, 0xff00u | 108u);
    EXPECT_EQ(reference(argb(0, 50, 0, 0), argb(128, 200, 0, 0)) >> 16, 0x8000u | 125u);
    EXPECT_EQ(reference(argb(255, 255, 255, 255), argb(128, 0, 0, 0)) >> 16, 0xff00u | 127u);
    EXPECT_EQ(reference(argb(77, 1, 2, 3), argb(255, 9, 8, 7)), argb(255, 9, 8, 7));
    EXPECT_EQ(reference(argb(77, 1, 2, 3), argb(0, 9, 8, 7)), argb(77, 1, 2, 3));
}

// Every foreground alpha against every pair of foreground and background
// values (blue channel) and every background alpha, through each body, at
// every offset of the eight-pixel block so that each tail length runs.
TEST(ImageBlendAlpha, BodiesMatchTheFormulasExhaustively)
{
    constexpr std::size_t count = 65536;
    std::vector<std::uint32_t> background(count);
    std::vector<std::uint32_t> foreground(count);
    std::vector<std::uint32_t> expected(count);
    std::vector<std::uint32_t> output(count);
    for (unsigned fa = 0; fa < 256; ++fa) {
        for (std::size_t i = 0; i < count; ++i) {
            // The low byte of i is the foreground value and the high byte the background value, so
            // i = 0x1234 pairs 52 with 18. The background alpha reuses that high byte.
            unsigned const f = i & 255;
            unsigned const b = unsigned(i >> 8);
            foreground[i] = argb(fa, (f * 7) & 255, 255 - f, f);
            background[i] = argb(b, 255 - b, (b * 13) & 255, b);
            expected[i] = reference(background[i], foreground[i]);
        }
        // With fa = 10 the run starts at pixel 2 and stops one short of the end: 65533 pixels, a
        // remainder of 5 after blocks of eight.
        std::size_t const skip = fa % 8;
        for (named_body const& each : bodies()) {
            // Refilling the marker for each body keeps one body's results from passing as
            // another's, and exposes writes outside the requested range.
            std::fill(output.begin(), output.end(), 0xdeadbeefu);
            each.run(reinterpret_cast<unsigned char const*>(background.data() + skip),
                     reinterpret_cast<unsigned char const*>(foreground.data() + skip),
                     reinterpret_cast<unsigned char*>(output.data() + skip), count - skip - fa % 3);
            for (std::size_t i = 0; i < count; ++i) {
                bool const written = i >= skip && i < count - fa % 3;
                ASSERT_EQ(output[i], written ? expected[i] : 0xdeadbeefu)
                    << each.name << " fa " << fa << " pixel " << i;
            }
        }
    }
}

TEST(ImageBlendAlpha, BodiesBlendInPlace)
{
    std::vector<std::uint32_t> background = {argb(255, 50, 60, 70), argb(0, 1, 2, 3), argb(10, 200, 100, 0)};
    // The first three pixels stay and sixteen are appended; 19 gives two blocks of eight and a
    // tail of three.
    background.resize(19, argb(128, 9, 99, 199));
    std::vector<std::uint32_t> foreground(19, argb(100, 200, 0, 255));
    std::vector<std::uint32_t> expected(19);
    for (std::size_t i = 0; i < 19; ++i)
        expected[i] = reference(background[i], foreground[i]);
    for (named_body const& each : bodies()) {
        // Each body needs a fresh copy because it overwrites its own foreground.
        auto in_place = foreground;
        each.run(reinterpret_cast<unsigned char const*>(background.data()),
                 reinterpret_cast<unsigned char const*>(in_place.data()), reinterpret_cast<unsigned char*>(in_place.data()),
                 19);
        EXPECT_EQ(in_place, expected) << each.name;
    }
}

namespace {

// The sequence depends only on the seed and wraps modulo 2^32, so images repeat from run to run,
// with alpha varying too.
vg::image_unified_freeimage pattern(int w, int h, std::uint32_t seed)
{
    vg::image_unified_freeimage image(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.get(x, y) = vg::pixel_argb(seed);
        }
    return image;
}

template <class Impl>
void expect_blend(vg::image_unified<Impl> const& output, vg::image_unified_freeimage const& background,
                  vg::image_unified_freeimage const& foreground)
{
    // Sizes are asserted first because the loops index the output with the background's bounds.
    // The foreground must already have the background's size. A failed ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_EQ(output.width(), background.width());
    ASSERT_EQ(output.height(), background.height());
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            ASSERT_EQ(output.get(x, y).value(),
                      reference(background.get(x, y).value(), foreground.get(x, y).value()))
                << x << "," << y;
}

}  // namespace

TEST(ImageBlendAlpha, BothInstancesSizeTheirImagesAndSplitIntoRanges)
{
    auto background = pattern(37, 23, 1);
    // The foreground is rebuilt on each pass because the first blend changes its size; the two
    // later blends then receive it at 37 x 23.
    for (int cores : test_support::core_counts) {
        test_support::scoped_core_count scoped(cores);
        // A foreground of another size is resized to the background's first.
        auto foreground = pattern(10, 7, 2);
        vg::image_unified_crossbreed view;  // empty: made at 37 x 23
        vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, vg::image_crossbreed,
                              vg::policy_alpha_mul>(background, foreground, view);
        ASSERT_EQ(foreground.width(), 37);
        expect_blend(view, background, foreground);

        vg::image_unified_freeimage saved(5, 5, true);  // the wrong size: replaced
        vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, vg::image_freeimage,
                              vg::policy_alpha_mul>(background, foreground, saved);
        expect_blend(saved, background, foreground);

        auto const before = background;
        vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, vg::image_freeimage,
                              vg::policy_alpha_mul>(background, foreground, saved);  // the right size: reused
        expect_blend(saved, background, foreground);
        for (int y = 0; y < 23; ++y)
            ASSERT_EQ(std::memcmp(background.data_row(y), before.data_row(y), 37 * 4), 0);  // only read
    }
}

TEST(ImageBlendAlpha, RefusesOtherDepthsBeforeAnyWork)
{
    auto background = pattern(4, 4, 3);
    vg::image_unified_freeimage grey(std::in_place, 4, 4, vg::pixel_w(7));
    vg::image_unified_freeimage output;
    // The inner parentheses keep the commas of the template arguments from splitting the macro's
    // arguments. Both inputs are 4 x 4, so size cannot be the cause of the throw.
    EXPECT_THROW((vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, vg::image_freeimage,
                                        vg::policy_alpha_mul>(background, grey, output)),
                 vg::exception);
    // The output started empty and must still be so, which shows the refusal came before an image
    // was made for it.
    EXPECT_FALSE(output);
}
