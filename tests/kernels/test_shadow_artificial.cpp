/*
 * Checks the drop-shadow filter shadow_artificial against a slow reference that works one step at
 * a time. cutout makes a reproducible picture, reference_shadow computes the expected pixels, and
 * largest_difference compares them with what the SSE2 and AVX2 bodies and the member of three
 * image kinds produce. Filter and reference have to run under the same worker count, because they
 * share the toolkit's box blur. Further tests cover inputs with a known outcome, kinds that are
 * refused, and repeated runs in which two blur jobs work at once.
 */
#include <vg/core/assert_check.h>
#include <vg/core/cpu_features.h>
#include <vg/image/image_unified.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using plane_type = vg::image_unified<vg::image_simple<1, unsigned char>>;
using raster4_type = vg::image_unified<vg::image_simple<4, unsigned char>>;

// strength multiplies the shadow's alpha; the other four are fractions of the longer image side.
// The brace lists below fill the members by position, so reordering them would silently change the
// cases.
struct shadow_settings {
    float strength, shadow_blur, mask_blur, offset, spread;
};

// What the panel passes for its defaults (strength 100, blur 150, offset 50).
shadow_settings const panel_defaults{1.0f, 0.015f, 0.666f * 0.015f, 0.05f, 3.5f * 0.05f};

// A cut-out: opaque ellipse with a soft rim, scattered semi-transparent
// pixels, transparent background; random colours everywhere.
std::vector<vg::pixel_argb> cutout(int w, int h, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<vg::pixel_argb> pixels(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double const dx = (x - w * 0.5) / (w * 0.3 + 0.5), dy = (y - h * 0.45) / (h * 0.3 + 0.5);
            double const d = dx * dx + dy * dy;
            std::uint32_t const colour = random() & 0x00ffffffu;
            // d is 1 on the outer edge of the ellipse. Between 0.7 and 1 the alpha falls linearly
            // from 255 to 0, so d = 0.85 gives 127.
            int alpha = d < 0.7 ? 255 : d < 1.0 ? int((1.0 - d) / 0.3 * 255) : 0;
            if (random() % 11 == 0)
                alpha = int(random() % 256);
            pixels[std::size_t(y) * w + x] = vg::pixel_argb(colour | std::uint32_t(alpha) << 24);
        }
    return pixels;
}

int scaled(int u, float fraction)
{
    // The cast truncates towards zero, so -0.1 on a side of 41 gives -4, not -5. Small fractions
    // vanish: 0.015 on a side of 61 is 0.915 and becomes radius 0, which skips the blur.
    return static_cast<int>(float(u) * fraction);
}

// The shadow step by step on the calling thread; only the box blur is the
// toolkit's own (its rounding follows the worker count, which both sides share).
std::vector<vg::pixel_argb> reference_shadow(std::vector<vg::pixel_argb> pixels, int w, int h, shadow_settings p)
{
    int const u = std::max(w, h);
    std::size_t const n = std::size_t(w) * h;
    plane_type shadow(w, h, false), mask(w, h, false);
    for (std::size_t i = 0; i < n; ++i)
        shadow.impl.data_[i] = pixels[i].a;
    // Output row y reads row y + dy, so a positive offset moves the mask up and a negative one
    // moves it down. Rows read from outside the picture count as 0, so a shift beyond the height
    // empties the mask.
    int const dy = scaled(u, p.offset);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            long const sy = long(y) + dy;
            mask.impl.data_[std::size_t(y) * w + x] = (sy >= 0 && sy < h) ? shadow.impl.data_[std::size_t(sy) * w + x] : 0;
        }

    int const spread = scaled(u, p.spread);
    // The blur carries non-zero alpha out to neighbouring pixels, and the threshold after it lifts
    // whatever is above 0 to 255. Together they widen the mask into a hard silhouette.
    if (spread > 0)
        mask.blur_box(spread, true, false);
    for (std::size_t i = 0; i < n; ++i)
        mask.impl.data_[i] = mask.impl.data_[i] ? 255 : 0;
    // Softening has to follow the threshold, which would otherwise make the soft edge hard again.
    int const soften = scaled(u, p.mask_blur);
    for (int k = 0; soften > 0 && k < 3; ++k)
        mask.blur_box(soften, true, true);

    // Two blurs run before the strength is applied and a third after it. The order matters because
    // the strength step clamps: 200 at strength 1.7 is 340 and becomes 255, and the last blur
    // smooths the flattened area.
    int const radius = scaled(u, p.shadow_blur);
    for (int k = 0; radius > 0 && k < 2; ++k)
        shadow.blur_box(radius, true, true);
    for (std::size_t i = 0; i < n; ++i)
        shadow.impl.data_[i] = static_cast<unsigned char>(std::min(float(shadow.impl.data_[i]) * p.strength, 255.0f));
    if (radius > 0)
        shadow.blur_box(radius, true, true);

    for (std::size_t i = 0; i < n; ++i) {
        int const s = std::max(int(shadow.impl.data_[i]) - int(mask.impl.data_[i]), 0);
        auto& px = pixels[i];
        // The old alpha is read first because px.a is overwritten last. The shadow is black, so it
        // adds alpha and no colour: colour 200 with a = 128 and s = 60 becomes colour 100 with
        // alpha 188.
        int const a = px.a;
        px.b = static_cast<unsigned char>(px.b * a / 255);
        px.g = static_cast<unsigned char>(px.g * a / 255);
        px.r = static_cast<unsigned char>(px.r * a / 255);
        px.a = static_cast<unsigned char>(std::min(a + s, 255));
    }
    return pixels;
}

int largest_difference(std::vector<vg::pixel_argb> const& a, std::vector<vg::pixel_argb> const& b)
{
    // The four bytes are compared separately, so one wrong channel in one pixel is enough. b must
    // have at least as many pixels as a.
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            worst = std::max(worst, std::abs(int((a[i].value() >> shift) & 255u) - int((b[i].value() >> shift) & 255u)));
    return worst;
}

using body_type = void (*)(vg::image_access<vg::pixel_argb>, float, float, float, float, float);

// Runs a body on the pixels placed 12 bytes past a 32-byte boundary, with
// guard pixels on both sides that must stay untouched.
std::vector<vg::pixel_argb> run_body(body_type body, std::vector<vg::pixel_argb> const& pixels, int w, int h,
                                     shadow_settings p)
{
    constexpr std::uint32_t guard = 0x5a5a5a5au;
    std::vector<vg::pixel_argb> buffer(pixels.size() + 32, vg::pixel_argb(guard));
    auto const address = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Counted in four-byte pixels: the first term reaches the next 32-byte boundary, 3 moves 12
    // bytes past it, and 8 adds 32 bytes of guard without changing the alignment. With address %
    // 32 = 16 this is 4 + 3 + 8 = 15, and 16 + 60 = 76 is 12 past 64.
    std::size_t const start = ((32 - address % 32) % 32) / 4 + 3 + 8;
    std::copy(pixels.begin(), pixels.end(), buffer.begin() + long(start));
    body(vg::image_access<vg::pixel_argb>{buffer.data() + start, w, h, 0}, p.strength, p.shadow_blur, p.mask_blur,
         p.offset, p.spread);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (i < start || i >= start + pixels.size()) {
            // EXPECT and not ASSERT: the fatal form contains a plain return and does not compile
            // in a function that returns a vector.
            EXPECT_EQ(buffer[i].value(), guard) << "guard pixel " << i << " written";
        }
    }
    return {buffer.begin() + long(start), buffer.begin() + long(start + pixels.size())};
}

bool processor_has_avx2()
{
    // Both flags are needed: AVX2 instructions fault when the operating system has not enabled the
    // wide registers, even if the processor has them.
    auto const& cpu = FeatureDetector::cpu_x86::instance();
    return cpu.avx2 && cpu.os_avx;
}

struct shadow_case {
    char const* name;
    int w, h;
    shadow_settings settings;
};

// The strengths are above 0 throughout, because the filter leaves the picture alone at 0 while
// reference_shadow would still premultiply it. Offsets of 2 and -2 on a side of 50 shift by 100
// rows, past the height of 30, so the mask is empty and cuts nothing out of the shadow.
shadow_case const cases[] = {
    {"panel defaults", 61, 43, panel_defaults},
    {"strong and wide", 37, 23, {1.7f, 0.05f, 0.03f, 0.1f, 0.2f}},
    {"unshifted mask", 64, 48, {0.8f, 0.02f, 0.0f, 0.0f, 0.0f}},
    {"no blur at all", 33, 65, {2.5f, 0.0f, 0.0f, 0.0f, 0.0f}},
    {"shift past the bottom", 50, 30, {1.0f, 0.04f, 0.02f, 2.0f, 0.1f}},
    {"shift past the top", 50, 30, {1.0f, 0.04f, 0.02f, -2.0f, 0.1f}},
    {"shift down", 41, 40, {1.3f, 0.03f, 0.02f, -0.1f, 0.05f}},
    {"one pixel", 1, 1, {3.0f, 0.5f, 0.5f, 0.0f, 1.0f}},
    {"thin strip", 97, 3, {0.6f, 0.03f, 0.01f, 0.02f, 0.04f}},
};

TEST(shadow_artificial, bodies_follow_the_step_by_step_reference)
{
    bool const avx2 = processor_has_avx2();
    for (int cores : test_support::core_counts) {
        test_support::scoped_core_count count(cores);
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", workers " + std::to_string(cores));
            auto const source = cutout(c.w, c.h, unsigned(c.w * 7 + c.h));
            // Computed anew for each worker count, since the blur inside could round differently
            // under another count.
            auto const expected = reference_shadow(source, c.w, c.h, c.settings);
            EXPECT_EQ(largest_difference(run_body(vg::shadow_artificial_sse2, source, c.w, c.h, c.settings), expected), 0);
            if (avx2) {
                // Vector blocks round where the baseline truncates or floors.
                EXPECT_LE(largest_difference(run_body(vg::shadow_artificial_avx2, source, c.w, c.h, c.settings), expected), 1);
            }

            // The member on every four-byte kind. Where AVX2 blocks start
            // follows each kind's pixel alignment, hence the tolerance.
            int const tolerance = simd_availability::instance().avx2 ? 1 : 0;
            raster4_type raster(c.w, c.h, false);
            std::memcpy(raster.impl.data_, source.data(), source.size() * 4);
            raster.shadow_artificial(c.settings.strength, c.settings.shadow_blur, c.settings.mask_blur,
                                     c.settings.offset, c.settings.spread);
            std::vector<vg::pixel_argb> got(source.size());
            std::memcpy(got.data(), raster.impl.data_, got.size() * 4);
            EXPECT_LE(largest_difference(got, expected), tolerance);

            vg::image_unified<vg::image_crossbreed> picture(c.w, c.h, false);
            // The picture gets pixels of its own before they are written. The copy taken
            // afterwards shares them, so the filter has to detach again by itself.
            picture.impl.detach();
            std::memcpy(picture.impl.bits(), source.data(), source.size() * 4);
            QImage const shared = picture.impl;  // must not see the shadow
            picture.shadow_artificial(c.settings.strength, c.settings.shadow_blur, c.settings.mask_blur,
                                      c.settings.offset, c.settings.spread);
            std::memcpy(got.data(), picture.impl.constBits(), got.size() * 4);
            EXPECT_LE(largest_difference(got, expected), tolerance);
            EXPECT_EQ(std::memcmp(shared.constBits(), source.data(), got.size() * 4), 0);

            vg::image_unified<vg::image_freeimage> bitmap(c.w, c.h, false);
            // Rows go through data_row, so the test does not depend on the order or padding of the
            // bitmap's scan lines.
            for (int y = 0; y < c.h; ++y)
                std::memcpy(bitmap.data_row(y), source.data() + std::size_t(y) * c.w, std::size_t(c.w) * 4);
            bitmap.shadow_artificial(c.settings.strength, c.settings.shadow_blur, c.settings.mask_blur,
                                     c.settings.offset, c.settings.spread);
            for (int y = 0; y < c.h; ++y)
                std::memcpy(got.data() + std::size_t(y) * c.w, bitmap.data_row(y), std::size_t(c.w) * 4);
            EXPECT_LE(largest_difference(got, expected), tolerance);
        }
    }
}

TEST(shadow_artificial, identities)
{
    int const w = 45, h = 29;
    auto run = [&](std::vector<vg::pixel_argb> pixels, shadow_settings p) {
        raster4_type raster(w, h, false);
        std::memcpy(raster.impl.data_, pixels.data(), pixels.size() * 4);
        raster.shadow_artificial(p.strength, p.shadow_blur, p.mask_blur, p.offset, p.spread);
        std::memcpy(pixels.data(), raster.impl.data_, pixels.size() * 4);
        return pixels;
    };
    auto const source = cutout(w, h, 1);

    // No strength: nothing changes, however large the other values.
    for (float strength : {0.0f, -1.0f})
        EXPECT_EQ(largest_difference(run(source, {strength, 0.1f, 0.1f, 0.1f, 0.1f}), source), 0);

    // Opaque stays as it is; transparent becomes (0, 0, 0, 0).
    std::vector<vg::pixel_argb> opaque(source), clear(source);
    // With a = 255 the colour step c * 255 / 255 changes nothing and the alpha is already at its
    // ceiling. With a = 0 the colours become 0, and an empty plane casts no shadow.
    for (auto& p : opaque)
        p.a = 255;
    for (auto& p : clear)
        p.a = 0;
    EXPECT_EQ(largest_difference(run(opaque, panel_defaults), opaque), 0);
    for (auto const& p : run(clear, panel_defaults))
        ASSERT_EQ(p.value(), 0u);

    // Strength 1 without blur or shift: alpha kept, colours premultiplied
    // (floor in the baseline, nearest in AVX2 blocks).
    auto const plain = run(source, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f});
    int const tolerance = simd_availability::instance().avx2 ? 1 : 0;
    // Without shift, spread or blur the mask is 255 wherever alpha is above 0, so shadow minus
    // mask clamps to 0 and no alpha is added.
    for (std::size_t i = 0; i < source.size(); ++i) {
        auto const& s = source[i];
        ASSERT_EQ(plain[i].a, s.a);
        ASSERT_NEAR(plain[i].g, s.g * s.a / 255, tolerance);
    }
}

// The expected text contains the header path, the number 2381, the full signature and the
// condition, so a change to one of them in the image header has to be repeated here.
TEST(shadow_artificial, refuses_pixels_other_than_four_bytes)
{
    plane_type plane(8, 8, true);
    std::string const plane_text =
        vg::assert_text(vg::image_simple_header_path, 2381,
                        "void vg::image_unified<vg::image_simple<1>>::shadow_artificial(float, float, float, float, "
                        "float) [Impl = vg::image_simple<1>]",
                        "bytes_per_pixel()==4");
    // The plane kind throws whatever the strength.
    for (float strength : {1.0f, 0.0f}) {
        try {
            plane.shadow_artificial(strength, 0.1f, 0.1f, 0.1f, 0.1f);
            ADD_FAILURE() << "no assertion";
        } catch (std::string const& text) {
            EXPECT_EQ(text, plane_text);
        }
    }

    vg::image_unified<vg::image_freeimage> grey(std::in_place, 8, 8, vg::pixel_w(77));
    EXPECT_THROW(grey.shadow_artificial(1.0f, 0.1f, 0.1f, 0.1f, 0.1f), std::string);
    EXPECT_EQ(grey.data_row(0)[0], 77);
}

// A race may show in one run and not in the next, hence 40 runs for each worker count. At 160
// pixels the panel defaults give a shadow radius of 2 and a mask radius of 1, so both jobs really
// blur; at a side of 61 both radii would be 0.
TEST(shadow_artificial, repeated_runs_with_concurrent_jobs_stay_exact)
{
    // The mask and shadow jobs blur at the same time through the band loop
    // of the plane kind; every run must match the sequential reference.
    int const w = 160, h = 120;
    auto const source = cutout(w, h, 9);
    for (int cores : {8, 3}) {
        test_support::scoped_core_count count(cores);
        auto const expected = reference_shadow(source, w, h, panel_defaults);
        for (int run = 0; run < 40; ++run) {
            auto const got = run_body(vg::shadow_artificial_sse2, source, w, h, panel_defaults);
            ASSERT_EQ(largest_difference(got, expected), 0) << "run " << run << ", workers " << cores;
        }
    }
}

}  // namespace
