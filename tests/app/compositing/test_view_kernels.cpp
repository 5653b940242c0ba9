// The view kernels against a per-pixel reference written from the rules,
// on both instruction sets, through the band loop with 1, 3 and 8 workers.

#include "compositing/view_kernels.h"

#include "support/test_support.h"

#include <vg/core/cpu_features.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

using compositing::view_kernel_inputs;
using compositing::view_kernel_kind;
using compositing::view_kernel_state;

namespace {

// Asks vg's CPU detector whether AVX2 can be used; kernel_sets() relies on this answer before it
// hands out the AVX2 bodies.
bool machine_has_avx2()
{
    return simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2;
}

std::vector<compositing::view_kernel_set const*> kernel_sets()
{
    std::vector<compositing::view_kernel_set const*> sets{&compositing::view_kernels_sse2()};
    // Running AVX2 instructions on a processor without them kills the process, so this set joins
    // only after the check, and on such a machine the tests pass without covering it.
    if (machine_has_avx2())
        sets.push_back(&compositing::view_kernels_avx2());
    // The set returned by view_kernels() is tested as well; should it be one of the sets above, it
    // simply runs twice.
    sets.push_back(&compositing::view_kernels());
    return sets;
}

// Deterministic scrambler behind the tables and the highlight input. Multiplying by an odd
// constant and xoring with a right shift can both be undone, so for one salt two different i never
// give the same result, and a kernel that looks up the wrong entry of an unmasked table gets a
// wrong value.
std::uint32_t mix(std::uint32_t i, std::uint32_t salt)
{
    std::uint32_t v = i * 0x9E3779B1u ^ salt;
    v ^= v >> 15;
    v *= 0x85EBCA77u;
    v ^= v >> 13;
    return v;
}

// The three colour tables, filled once: the display table opaque, the
// others with any alpha.
struct tables {
    // Each table has 2^24 entries of four bytes, 64 MiB, and is indexed by the low 24 bits of a
    // pixel. Callers must mask the alpha byte off the index or they read past the end.
    std::vector<std::uint32_t> icc, full, key;
    tables() : icc(16777216), full(16777216), key(16777216)
    {
        for (std::uint32_t i = 0; i < 16777216u; ++i) {
            icc[i] = mix(i, 1) | 0xFF000000u;
            full[i] = mix(i, 2);
            key[i] = mix(i, 3);
        }
    }
};
// Built on the first call and kept until the program ends, because filling 192 MiB for every scene
// would dominate the run time. Scenes hold raw pointers into these vectors.
tables const& shared_tables()
{
    static tables const t;
    return t;
}

// Byte c of a 0xAARRGGBB pixel: 0 is blue, 1 green, 2 red, 3 alpha. For 0xFF102030, byte 2 is
// 0x10.
int byte_of(std::uint32_t p, int c) { return int((p >> (8 * c)) & 255u); }
// v must lie in 0 to 255: a larger or negative value would spill into the bytes above c. The
// callers clamp or average before they get here.
std::uint32_t with_byte(std::uint32_t p, int c, int v)
{
    return (p & ~(255u << (8 * c))) | (std::uint32_t(v) << (8 * c));
}
int clamp255(long v) { return int(std::clamp<long>(v, 0, 255)); }

// Owns the pixel planes, while `in` only points at them. Tests may overwrite values in place, even
// after construction, but must not resize a vector, or the pointers in `in` would dangle.
struct scene {
    int w = 0, h = 0;
    std::vector<std::uint32_t> photo;
    std::vector<std::uint8_t> brush, polygons, stains, optimized;
    view_kernel_inputs in;

    // Everything random comes from one generator with a fixed seed, so a failing scene can be
    // rebuilt from its size and seed. The order of the plane() calls and the photo loop is part of
    // that: swapping them changes every scene.
    scene(int w_, int h_, unsigned seed) : w(w_), h(h_)
    {
        std::mt19937 rng(seed);
        // neutral_percent of the pixels get 127, the value that means "no mark", the next ten
        // percent get 0 or 255, and the rest a random byte. With 50, r from 0 to 49 gives 127, 50
        // to 59 gives 0 when even and 255 when odd, and 60 upwards is random.
        auto plane = [&](int neutral_percent) {
            std::vector<std::uint8_t> p(std::size_t(w * h));
            for (auto& v : p) {
                int const r = int(rng() % 100);
                v = std::uint8_t(r < neutral_percent ? 127 : (r < neutral_percent + 10 ? (r & 1) * 255 : rng() & 255));
            }
            return p;
        };
        photo.resize(std::size_t(w * h));
        for (auto& p : photo) {
            // A random alpha is 255 only once in 256 pixels, so about one pixel in five is made
            // opaque on purpose to exercise that common case.
            p = rng();
            if (rng() % 5 == 0)
                p |= 0xFF000000u;
        }
        brush = plane(50);
        polygons = plane(60);
        stains = plane(60);
        optimized = plane(0);
        in.image_photo = {reinterpret_cast<vg::pixel_argb*>(photo.data()), w, h, 0};
        in.image_mask_brush = {reinterpret_cast<vg::pixel_w*>(brush.data()), w, h, 0};
        in.image_mask_polygons = {reinterpret_cast<vg::pixel_w*>(polygons.data()), w, h, 0};
        in.image_mask_stains = {reinterpret_cast<vg::pixel_w*>(stains.data()), w, h, 0};
        in.image_mask_optimized = {reinterpret_cast<vg::pixel_w*>(optimized.data()), w, h, 0};
        in.image_mask_rotated_height = h;
        in.rect_output = QRectF(0, 0, w, h);
        tables const& t = shared_tables();
        in.lut_icc = t.icc.data();
        in.lut_full = t.full.data();
        in.desaturate_lut_full = t.key.data();
    }
    std::size_t at(int x, int y) const { return std::size_t(y) * std::size_t(w) + std::size_t(x); }
};

// ---- the reference, pixel by pixel ----

int mask_value(scene const& s, int x, int y, int band_x1)
{
    view_kernel_inputs const& in = s.in;
    // The shift moves the position used for the rectangle, row and group tests below. The mask
    // planes themselves are still read at the unshifted (x, y).
    int const sx = x + in.mask_shift.x();
    int const sy = y + in.mask_shift.y();
    QRectF const r = in.rect_output;
    // Rows are compared as doubles with both ends included, while columns are first truncated
    // towards zero. A rectangle at (-3.5, 0.25) therefore starts at column -3 but leaves out row
    // 0.
    bool const row_inside = r.y() <= double(sy) && double(sy) <= r.y() + r.height();
    long const first = long(std::trunc(r.x()));
    long const last = long(std::trunc(r.x() + r.width()));
    // Outside the rectangle the result is 0 before the brush is looked at, so no brush stroke can
    // raise the mask there.
    if (!row_inside || sx < first || sx > last)
        return 0;
    // 255 stands wherever the optimized plane is not read: for shifted rows off the rotated plane
    // when mask_file_variant is set, and for groups that lie wholly beside the plane.
    int m = 255;
    if (!(in.mask_file_variant && (sy < 0 || sy >= in.image_mask_rotated_height))) {
        // Groups of four are counted from the band's left edge, not from column 0. With band_x1 3,
        // column 9 gives 3 + 6 / 4 * 4 = 7, the group 7 to 10. The division needs x >= band_x1,
        // since it would round the wrong way for negative differences.
        int const group = band_x1 + (x - band_x1) / 4 * 4;
        bool touches = false;
        for (int i = 0; i < 4; ++i)
            touches |= 0 <= group + i + in.mask_shift.x() && group + i + in.mask_shift.x() <= s.w - 1;
        if (touches)
            m = s.optimized[s.at(x, y)];
    }
    int const b = s.brush[s.at(x, y)];
    // Maps the brush to a signed offset: 0 gives -255, 126 gives -3, 128 gives +1, 255 gives +255.
    // Plain 2 * b - 255 would make 127 an offset of -1, so the neutral value has its own case.
    int const o = b == 127 ? 0 : 2 * b - 255;
    return clamp255(m + o);
}

// The same dial in three precisions: S from 0 to 1024 picks the path, e from 0 to 256 weighs the
// photo's integer blend, and f from 0 to 1 weighs the composite's float blend. They must not be
// interchanged, because they round differently.
struct lut_numbers {
    int S, e;
    float f;
    bool off;
};
lut_numbers lut_of(view_kernel_inputs const& in)
{
    float const v = float(in.dial_lut / 1000.0);
    lut_numbers n;
    // S truncates while e below rounds. Dial 37500 gives v 37.5, S 384, e 96 and f 0.375.
    n.S = int(std::trunc(v / 100.0f * 1024.0f));
    n.f = v / 100.0f;
    n.e = int(std::lround(v * 256.0f / 100.0f));
    // A truncated strength of 0 also counts as off, so a dial up to 97 (0.097 / 100 * 1024 = 0.99)
    // leaves the colours alone, although it is not zero.
    n.off = in.lut_disabled || in.le_file_lut_empty || n.S == 0;
    return n;
}

// Colour goes through the LUT first and the display table second; the order matters because the
// second lookup is indexed by the result of the first.
std::uint32_t photo_reference(scene const& s, int x, int y)
{
    tables const& t = shared_tables();
    // A save's render has no display table: every colour is its own entry.
    auto const icc = [&s](std::uint32_t i) { return s.in.lut_icc ? s.in.lut_icc[i] : 0xFF000000u | i; };
    std::uint32_t const p = s.photo[s.at(x, y)];
    lut_numbers const n = lut_of(s.in);
    // With the LUT off only the colour passes through the display table, and the photo's alpha is
    // put back unchanged.
    if (n.off)
        return (icc(p & 0xFFFFFF) & 0xFFFFFF) | (p & 0xFF000000u);
    std::uint32_t d;
    if (n.S == 1024) {
        d = icc(t.full[p & 0xFFFFFF] & 0xFFFFFF);
    } else {
        std::uint32_t const l = t.full[p & 0xFFFFFF];
        // Both products are shifted separately, so each loses its own fraction. White over white
        // at e = 96 gives (255 * 160 >> 8) + (255 * 96 >> 8) = 159 + 95 = 254, not 255. Adding
        // before shifting would give a different byte.
        std::uint32_t b = 0;
        for (int c = 0; c < 4; ++c)
            b = with_byte(b, c,
                          std::min(255, ((byte_of(p, c) * std::max(0, 256 - n.e)) >> 8) + ((byte_of(l, c) * n.e) >> 8)));
        d = icc(b & 0xFFFFFF);
    }
    // The alpha of d is 255 for both display sources, so the product over 255 returns the photo's
    // alpha exactly. The LUT entry's own alpha was masked off before the display lookup.
    return (d & 0xFFFFFF) | (std::uint32_t(byte_of(d, 3) * byte_of(p, 3) / 255) << 24);
}

// Applies up to three tints in a fixed order. Each one halves what is already there, so a later
// tint weighs more, and changing the order changes the pixel.
std::uint32_t overlays(scene const& s, std::uint32_t p, int x, int y, int band_x1, bool border)
{
    // Averages all four bytes, alpha included, and drops the half. A tint therefore also pulls a
    // transparent pixel towards opaque: alpha 0 becomes 127.
    auto const blend = [&p](std::uint32_t k) {
        for (int c = 0; c < 4; ++c)
            p = with_byte(p, c, (byte_of(p, c) + byte_of(k, c)) >> 1);
    };
    view_kernel_inputs const& in = s.in;
    if (in.draw_highlights && in.b_mask_border && border)
        blend(0xFFFF00FFu);
    // Drawn while b_highlight_markings is false, and only once when both brush and polygon mark
    // the pixel.
    if (in.draw_highlights && !in.b_highlight_markings && (s.brush[s.at(x, y)] != 127 || s.polygons[s.at(x, y)] != 127))
        blend(0xFFFF0000u);
    if (in.draw_highlights && !in.b_show_stain_remover && s.stains[s.at(x, y)] != 127)
        blend((x - band_x1) % 2 == 0 ? 0xFF7FFF00u : 0xFFFF7F00u);
    return p;
}

std::uint32_t mask_reference(scene const& s, int x, int y, int band_x1)
{
    // The border tint goes to partial mask values, 1 to 254; pure black and pure white are left
    // out.
    int const g = mask_value(s, x, y, band_x1);
    std::uint32_t const p = 0xFF000000u | std::uint32_t(g) * 0x010101u;
    return overlays(s, p, x, y, band_x1, 1 <= g && g <= 254);
}

std::uint32_t highlight_reference(scene const& s, std::uint32_t p, int x, int y, int band_x1)
{
    int const a = byte_of(p, 3);
    // The upper bound is 253 here, one less than in mask_reference, so alpha 254 gets no border.
    // The range is tested on the alpha from before any tint.
    return overlays(s, p, x, y, band_x1, 1 <= a && a <= 253);
}

// Scale factor in 256ths for a key excess of i: 256 at i = 0, which leaves a byte unchanged after
// the shift by 8, falling to 0 at i = 255. With p = 1, i = 51 gives 0.8 * 256 = 204.8, truncated
// to 204.
int curve_at(float p, int i)
{
    return int(std::clamp(std::trunc(powf(float(255 - i) / 255.0f, p) * 256.0f), 0.0f, 256.0f));
}

// Works in the order chroma key, LUT, display table, mask. Each colour step indexes its table with
// the previous step's result, and the mask only touches alpha at the end.
std::uint32_t composite_reference(scene const& s, int x, int y, int band_x1)
{
    view_kernel_inputs const& in = s.in;
    tables const& t = shared_tables();
    std::uint32_t p = s.photo[s.at(x, y)];
    if (in.chroma_key_variant) {
        int const b = s.brush[s.at(x, y)];
        bool const keeps = in.settings_white_brush_disables_color_correction;
        // w is 0 only for a brush of 128 or more with the setting on. Such a pixel skips the
        // correction; neutral and dark brush values do not.
        int const w = keeps && b >= 128 ? 0 : 1;
        // Byte of the key colour: 1 selects red, 2 green, and any other value blue. o1 and o2 then
        // take the two remaining channels.
        int const kc = in.chromakey_color == 1 ? 2 : (in.chromakey_color == 2 ? 1 : 0);
        int const k = byte_of(p, kc);
        int const o1 = byte_of(p, kc == 2 ? 1 : 2);
        int const o2 = byte_of(p, kc == 0 ? 1 : 0);
        float const c = float(in.dial_chroma_factor / 1000.0);
        float const tt = c / 10.0f;
        // The fourth power keeps low dials gentle: dial 7300 gives t = 0.73 and an exponent of
        // about 2.84.
        float const exponent = std::min(10.0f, (tt * tt) * (tt * tt) * 10.0f);
        if (exponent != 0.0f) {
            // How far the key channel stands above the mean of the other two, floored. With k 200,
            // o1 100 and o2 61 it is floor(119.5) = 119; a key channel below the mean counts as 0.
            int const excess = clamp255(long(std::floor((2.0 * k - o1 - o2) / 2.0)));
            // Excess 0 selects factor 256, so a kept pixel comes out of the next lines with its
            // key byte unchanged.
            int const i = w == 1 ? excess : 0;
            int const corrected = clamp255((curve_at(exponent, i) * k) >> 8);
            int const average = (o1 + o2) >> 1;
            // Stops the correction at the mean of the other channels. With exponent 10, k 200 and
            // both others 100, the curve gives factor 1 and corrected 0, so the result is 100 and
            // the pixel turns grey instead of losing the channel.
            p = with_byte(p, kc, k > average && average > corrected ? average : corrected);
        }
        float const d = float(in.dial_desaturate_key / 1000.0) / 100.0f;
        int const D = int(std::trunc(d * 1024.0f));
        if (D != 0) {
            // Indexed with the pixel after the curve, so the desaturation must follow the
            // correction above.
            std::uint32_t const kt = t.key[p & 0xFFFFFF];
            // The plain lookup holds only if every pixel has w = 1. With the white brush setting
            // on, even full strength takes the blend, where kk = 0 leaves a kept pixel as it was.
            if (D == 1024 && !keeps) {
                p = (kt & 0xFFFFFF) | (p & 0xFF000000u);
            } else {
                float const kk = float(w) * d;
                // Alpha is left out. nearbyint rounds to the nearest integer, halves to even in
                // the default rounding mode, unlike the truncating integer blend in
                // photo_reference.
                for (int ch = 0; ch < 3; ++ch)
                    p = with_byte(p, ch,
                                  int(std::nearbyint(float(byte_of(p, ch)) * (1.0f - kk) + float(byte_of(kt, ch)) * kk)));
            }
        }
    }
    int const m = mask_value(s, x, y, band_x1);
    lut_numbers const n = lut_of(in);
    if (!n.off) {
        std::uint32_t const l = t.full[p & 0xFFFFFF];
        // Unlike the photo path, the LUT entry's alpha counts here: at full strength it replaces
        // the pixel's alpha, and the blend below mixes all four channels. The mask is then
        // subtracted from that new alpha.
        if (n.S == 1024) {
            p = l;
        } else {
            for (int ch = 0; ch < 4; ++ch)
                p = with_byte(p, ch,
                              clamp255(long(std::nearbyint(float(byte_of(p, ch)) * (1.0f - n.f) + float(byte_of(l, ch)) * n.f))));
        }
    }
    // On the screen the colour goes through the display table; the alpha
    // is the pixel's.
    if (in.lut_icc != nullptr)
        p = (in.lut_icc[p & 0xFFFFFF] & 0xFFFFFFu) | (p & 0xFF000000u);
    // The mask lowers alpha by what it lacks to 255, rather than multiplying: alpha 200 with m 155
    // gives 200 - 100 = 100. Below zero it stops at 0.
    return with_byte(p, 3, std::max(0, byte_of(p, 3) - (255 - m)));
}

// ---- running ----

constexpr std::uint32_t untouched = 0x5A5A5A5Au;

// Fills the output with a known pattern, so that a write outside the rectangle or a pixel left out
// shows up in the comparison.
vg::image_unified<vg::image_crossbreed> blank_output(int w, int h)
{
    vg::image_unified<vg::image_crossbreed> out(w, h, false);
    out.impl.fill(untouched);
    return out;
}

std::uint32_t pixel_of(vg::image_unified<vg::image_crossbreed> const& out, int x, int y)
{
    // Finds the row through data_row, so nothing is assumed about padding between rows.
    return reinterpret_cast<std::uint32_t const*>(out.data_row(y))[x];
}

using reference_fn = std::function<std::uint32_t(scene const&, int x, int y, int band_x1, std::uint32_t before)>;

// Runs `kind` over `rect` on every body and worker count; every pixel of the
// rectangle must equal the reference, every other pixel stay untouched.
// `before` fills the output first (the highlight kernel's input).
void expect_kernel(scene const& s, view_kernel_kind kind, QRect rect, reference_fn const& reference,
                   std::string const& what, std::function<void(vg::image_unified<vg::image_crossbreed>&)> before = {})
{
    // Prepared once and shared by all runs below. The caller must have finished changing s.in by
    // now.
    view_kernel_state const state = compositing::prepare_view_kernels(s.in);
    for (auto const* set : kernel_sets())
        for (int count : {1, 3, 8}) {
            // Lives for one pass of the loop body, so each run has its own worker count.
            test_support::scoped_core_count cores(count);
            auto out = blank_output(s.w, s.h);
            if (before)
                before(out);
            // Taken after `before` has filled the output and ahead of the run. It supplies both
            // the highlight reference's input and the expected value of pixels outside the
            // rectangle.
            auto const input = out;
            ASSERT_TRUE(compositing::run_view_kernel(*set, kind, state, out, rect)) << what;
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    std::uint32_t const was = pixel_of(input, x, y);
                    // The photo kernel is checked over the whole image whatever rect says. For the
                    // other kinds rect.left() is the column that groups and stain colours count
                    // from.
                    bool const inside = rect.contains(x, y) || kind == view_kernel_kind::photo;
                    std::uint32_t const expected = inside ? reference(s, x, y, rect.left(), was) : was;
                    if (pixel_of(out, x, y) != expected) {
                        ADD_FAILURE() << what << " " << s.w << "x" << s.h << " workers " << count
                                      << (set == &compositing::view_kernels_sse2() ? " sse2" : " other") << " at ("
                                      << x << ", " << y << "): " << std::hex << pixel_of(out, x, y) << " expected "
                                      << expected;
                        // Gives up at the first wrong pixel, so one broken kernel gives one report
                        // for this call instead of thousands. ADD_FAILURE does not stop the test,
                        // so the caller goes on with the next case.
                        return;
                    }
                }
        }
}

std::vector<int> widths()
{
    // 1 to 17 covers every remainder for steps of 4, 8 and 16 pixels, with one column to spare; 63
    // to 65 sits on both sides of a longer multiple.
    std::vector<int> w;
    for (int i = 1; i <= 17; ++i)
        w.push_back(i);
    for (int i : {63, 64, 65})
        w.push_back(i);
    return w;
}

// Settings the kernels branch on; each case is applied to a fresh scene.
struct setting {
    char const* name;
    std::function<void(scene&)> apply;
};

std::vector<setting> const& settings()
{
    static std::vector<setting> const list = {
        {"defaults", [](scene&) {}},
        {"lut whole", [](scene& s) { s.in.le_file_lut_empty = false, s.in.dial_lut = 100000; }},
        {"lut blend", [](scene& s) { s.in.le_file_lut_empty = false, s.in.dial_lut = 37500; }},
        {"lut 99999", [](scene& s) { s.in.le_file_lut_empty = false, s.in.dial_lut = 99999; }},
        {"lut disabled", [](scene& s) { s.in.le_file_lut_empty = false, s.in.dial_lut = 50000, s.in.lut_disabled = true; }},
        {"identity display table", [](scene& s) { s.in.lut_icc = nullptr, s.in.lut_icc_identity = true; }},
        {"identity display table, lut whole",
         [](scene& s) {
             // The null table and the identity flag go together: without the flag the run is
             // refused, as KernelsThatDoNotFitWriteNothing checks.
             s.in.lut_icc = nullptr, s.in.lut_icc_identity = true;
             s.in.le_file_lut_empty = false, s.in.dial_lut = 100000;
         }},
        {"identity display table, lut blend",
         [](scene& s) {
             s.in.lut_icc = nullptr, s.in.lut_icc_identity = true;
             s.in.le_file_lut_empty = false, s.in.dial_lut = 37500;
         }},
        {"overlays, shift, rectangle",
         [](scene& s) {
             s.in.b_mask_border = true, s.in.b_highlight_markings = false, s.in.b_show_stain_remover = false;
             // Puts the rectangle's edge inside the image. At width 16, columns 0 and 1 shift to
             // -5 and -4, left of the first column -3, and read 0.
             s.in.mask_shift = QPoint(-5, 1);
             s.in.rect_output = QRectF(-3.5, 0.25, s.w * 0.75 + 2, s.h - 1.5);
         }},
        {"overlays off without highlights",
         [](scene& s) {
             s.in.b_mask_border = true, s.in.b_highlight_markings = false, s.in.b_show_stain_remover = false;
             s.in.draw_highlights = false;
         }},
        {"shift right, rows off the rotated plane",
         [](scene& s) {
             // Rows 0 and 1 shift to -2 and -1, off the plane; the rectangle is made much larger
             // than the image so that those rows are not cut to 0 first.
             s.in.mask_shift = QPoint(6, -2);
             s.in.rect_output = QRectF(-20, -20, s.w + 40, s.h + 40);
             s.in.b_mask_border = true;
         }},
        {"chroma green, curve and desaturation",
         [](scene& s) {
             s.in.chroma_key_variant = true, s.in.mask_file_variant = false, s.in.chromakey_color = 2;
             s.in.dial_chroma_factor = 7300, s.in.dial_desaturate_key = 40000;
             // The rectangle still begins at row 0, so image rows 0 to 2 fall above it and get
             // mask 0. Only scenes four or five rows high show a mask beyond that.
             s.in.mask_shift = QPoint(0, -3);
         }},
        {"chroma red, whole desaturation, white brush keeps colour, lut blend",
         [](scene& s) {
             s.in.chroma_key_variant = true, s.in.mask_file_variant = false, s.in.chromakey_color = 1;
             s.in.dial_chroma_factor = 10000, s.in.dial_desaturate_key = 100000;
             s.in.settings_white_brush_disables_color_correction = true;
             s.in.le_file_lut_empty = false, s.in.dial_lut = 81234;
         }},
        {"chroma blue, whole desaturation, no curve, lut whole",
         [](scene& s) {
             s.in.chroma_key_variant = true, s.in.mask_file_variant = false, s.in.chromakey_color = 3;
             s.in.dial_desaturate_key = 100000, s.in.le_file_lut_empty = false, s.in.dial_lut = 100000;
         }},
        {"chroma green, curve only, white brush keeps colour",
         [](scene& s) {
             s.in.chroma_key_variant = true, s.in.mask_file_variant = false, s.in.chromakey_color = 2;
             s.in.dial_chroma_factor = 10000, s.in.settings_white_brush_disables_color_correction = true;
         }},
    };
    return list;
}

}  // namespace

TEST(ViewKernels, EveryBodyMatchesTheReference)
{
    unsigned seed = 1;
    for (setting const& c : settings())
        for (int w : widths()) {
            // Heights run from 1 to 5, always fewer rows than the largest worker count of 8.
            int const h = 1 + (w * 7) % 5;
            scene s(w, h, ++seed);
            // Must come before expect_kernel, which derives the kernel state from s.in.
            c.apply(s);
            std::string const what = c.name;
            // The whole image, and a band whose left edge is not a multiple of four.
            QRect const whole(0, 0, w, h);
            // Starts at column 3, or at the last column of narrower images, and always fits. At
            // width 17 it covers 3 to 15, which leaves column 16 to reveal a write past the right
            // edge.
            QRect const inner(std::min(w - 1, 3), 0, std::max(1, w - 4), h);
            expect_kernel(s, view_kernel_kind::photo, whole,
                          [](scene const& sc, int x, int y, int, std::uint32_t) { return photo_reference(sc, x, y); },
                          what + " photo");
            for (QRect const& rect : {whole, inner}) {
                expect_kernel(
                    s, view_kernel_kind::mask, rect,
                    [](scene const& sc, int x, int y, int x1, std::uint32_t) { return mask_reference(sc, x, y, x1); },
                    what + " mask");
                expect_kernel(s, view_kernel_kind::composite, rect,
                              [](scene const& sc, int x, int y, int x1, std::uint32_t) {
                                  return composite_reference(sc, x, y, x1);
                              },
                              what + " composite");
                // Alphas all over the range, 0 to 255 included.
                auto const fill = [&s](vg::image_unified<vg::image_crossbreed>& out) {
                    for (int y = 0; y < s.h; ++y)
                        for (int x = 0; x < s.w; ++x)
                            reinterpret_cast<std::uint32_t*>(out.data_row(y))[x] =
                                mix(std::uint32_t(x * 31 + y), 9) ^ (std::uint32_t((x + y * 3) % 256) << 24);
                };
                expect_kernel(s, view_kernel_kind::highlight, rect,
                              [](scene const& sc, int x, int y, int x1, std::uint32_t before) {
                                  return highlight_reference(sc, before, x, y, x1);
                              },
                              what + " highlight", fill);
            }
        }
}

// Worked values: each row one fact, on a 4 x 1 scene of one value per plane.
TEST(ViewKernels, WorkedValues)
{
    struct worked {
        char const* fact;
        view_kernel_kind kind;
        std::uint8_t optimized, brush;
        std::uint32_t photo, before;  // before: the output the highlight kernel starts from
        bool border;
        std::uint32_t expected;
        std::uint32_t const* display = nullptr;  // the display table, none for a file's render
    };
    // A display table that swaps red and blue.
    static std::vector<std::uint32_t> const swapped = [] {
        std::vector<std::uint32_t> t(16777216);
        // Index 0x102030 holds 0xFF302010, which gives the expected colour of the display table
        // row below.
        for (std::uint32_t i = 0; i < t.size(); ++i)
            t[i] = 0xFF000000u | ((i & 0xFF) << 16) | (i & 0xFF00) | (i >> 16);
        return t;
    }();
    // The border row at alpha 253 traces as 0x20 with 0xFF to 0x8F, 0x40 with 0 to 0x20, 0x60 with
    // 0xFF to 0xAF, and alpha (253 + 255) >> 1 = 254.
    worked const rows[] = {
        {"brush 128 raises M by one", view_kernel_kind::mask, 100, 128, 0, 0, false, 0xFF656565u},
        {"brush 127 leaves M", view_kernel_kind::mask, 100, 127, 0, 0, false, 0xFF646464u},
        {"alpha 255 with M 128 gives 128", view_kernel_kind::composite, 128, 127, 0xFF102030u, 0, false, 0x80102030u},
        {"M 0 gives alpha 0", view_kernel_kind::composite, 0, 127, 0xFF102030u, 0, false, 0x00102030u},
        {"the display table colours the composite, the mask its alpha", view_kernel_kind::composite, 128, 127,
         0xFF102030u, 0, false, 0x80302010u, swapped.data()},
        {"border at alpha 1: (A + 255) >> 1", view_kernel_kind::highlight, 0, 127, 0, 0x01000000u, true, 0x807F007Fu},
        {"border at alpha 253", view_kernel_kind::highlight, 0, 127, 0, 0xFD204060u, true, 0xFE8F20AFu},
        {"no border at alpha 254", view_kernel_kind::highlight, 0, 127, 0, 0xFE204060u, true, 0xFE204060u},
        {"no border at alpha 0", view_kernel_kind::highlight, 0, 127, 0, 0x00204060u, true, 0x00204060u},
    };
    for (worked const& r : rows) {
        scene s(4, 1, 5);
        std::fill(s.optimized.begin(), s.optimized.end(), r.optimized);
        std::fill(s.brush.begin(), s.brush.end(), r.brush);
        // Polygons and stains are made neutral so that no random mark can tint a row's single
        // fact.
        std::fill(s.polygons.begin(), s.polygons.end(), 127);
        std::fill(s.stains.begin(), s.stains.end(), 127);
        std::fill(s.photo.begin(), s.photo.end(), r.photo);
        s.in.b_mask_border = r.border;
        s.in.lut_icc = r.display;
        // Rows without a display table must declare the identity, or run_view_kernel would refuse
        // them.
        s.in.lut_icc_identity = r.display == nullptr;
        view_kernel_state const state = compositing::prepare_view_kernels(s.in);
        for (auto const* set : kernel_sets()) {
            auto out = blank_output(4, 1);
            out.impl.fill(r.before);
            ASSERT_TRUE(compositing::run_view_kernel(*set, r.kind, state, out, QRect(0, 0, 4, 1)));
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(pixel_of(out, x, 0), r.expected) << r.fact << " x " << x;
        }
    }
}

// Stain colours alternate column by column from the band's left edge,
// green-yellow first, whatever that edge's parity in the image.
TEST(ViewKernels, StainColoursStartAtTheBandsLeftEdge)
{
    scene s(9, 1, 7);
    std::fill(s.brush.begin(), s.brush.end(), 127);
    std::fill(s.polygons.begin(), s.polygons.end(), 127);
    // Any stain value but 127 is a mark, so every column is tinted; with the optimized plane at 0
    // and a neutral brush the mask beneath is black throughout.
    std::fill(s.stains.begin(), s.stains.end(), 0);
    std::fill(s.optimized.begin(), s.optimized.end(), 0);
    s.in.b_show_stain_remover = false;
    view_kernel_state const state = compositing::prepare_view_kernels(s.in);
    for (auto const* set : kernel_sets())
        for (int x1 : {0, 1, 2}) {
            auto out = blank_output(9, 1);
            ASSERT_TRUE(compositing::run_view_kernel(*set, view_kernel_kind::mask, state, out, QRect(x1, 0, 9 - x1, 1)));
            for (int x = x1; x < 9; ++x)  // black (0, 0, 0, 255) halfway to the stain colour
                EXPECT_EQ(pixel_of(out, x, 0), (x - x1) % 2 == 0 ? 0xFF3F7F00u : 0xFF7F3F00u) << x1 << " " << x;
        }
}

// A group of four columns reads the optimized plane when any of its
// columns, shifted, lies on the plane, even a column past the band's right
// edge; a group wholly beside the plane reads 255.
TEST(ViewKernels, GroupsStraddlingTheOptimizedPlaneReadIt)
{
    scene s(8, 1, 11);
    // Each column holds its own value, so the grey in the output tells which column was read. It
    // also shows that the shift decides whether the plane is read, not where.
    for (int x = 0; x < 8; ++x)
        s.optimized[std::size_t(x)] = std::uint8_t(10 + x);
    std::fill(s.brush.begin(), s.brush.end(), 127);
    // Wide enough to contain every shifted column of the cases, so a 0 from the rectangle test
    // cannot hide the group rule.
    s.in.rect_output = QRectF(-50, 0, 100, 1);
    struct expectation {
        int shift;
        QRect band;
        std::vector<int> grey;  // per column of the band
    };
    expectation const cases[] = {
        {-5, QRect(0, 0, 8, 1), {255, 255, 255, 255, 14, 15, 16, 17}},  // group 0 sees -5..-2
        {-4, QRect(0, 0, 8, 1), {255, 255, 255, 255, 14, 15, 16, 17}},
        {-3, QRect(0, 0, 8, 1), {10, 11, 12, 13, 14, 15, 16, 17}},  // group 0 sees -3..0
        {4, QRect(0, 0, 8, 1), {10, 11, 12, 13, 255, 255, 255, 255}},  // group 4 sees 8..11
        {3, QRect(0, 0, 8, 1), {10, 11, 12, 13, 14, 15, 16, 17}},      // group 4 sees 7..10
        // Band 0..1: its only group spans columns 0..3; column 3, shifted to 0,
        // lies on the plane although it is not written.
        {-3, QRect(0, 0, 2, 1), {10, 11}},
        {-2, QRect(0, 0, 1, 1), {10}},
    };
    for (auto const& c : cases) {
        s.in.mask_shift = QPoint(c.shift, 0);
        view_kernel_state const state = compositing::prepare_view_kernels(s.in);
        for (auto const* set : kernel_sets()) {
            auto out = blank_output(8, 1);
            ASSERT_TRUE(compositing::run_view_kernel(*set, view_kernel_kind::mask, state, out, c.band));
            for (int i = 0; i < c.band.width(); ++i)
                EXPECT_EQ(pixel_of(out, c.band.left() + i, 0) & 255u, std::uint32_t(c.grey[std::size_t(i)]))
                    << "shift " << c.shift << " column " << i;
        }
    }
}

TEST(ViewKernels, DerivedNumbers)
{
    view_kernel_inputs in;
    in.le_file_lut_empty = false;
    in.dial_lut = 100000;
    auto s = compositing::prepare_view_kernels(in);
    EXPECT_EQ(s.lut_strength, 1024);
    EXPECT_FALSE(s.lut_off);
    in.dial_lut = 99999;
    s = compositing::prepare_view_kernels(in);
    // 0.99999 * 1024 = 1023.99 truncates to 1023, while 99.999 * 256 / 100 = 255.997 rounds to
    // 256. The dial is thus still on the blend path although its integer weight is already full.
    EXPECT_EQ(s.lut_strength, 1023);
    EXPECT_EQ(s.lut_weight, 256);
    in.dial_lut = 0;
    EXPECT_TRUE(compositing::prepare_view_kernels(in).lut_off);
    in.dial_lut = 50000;
    // An empty LUT file switches the LUT off even with the dial at half.
    in.le_file_lut_empty = true;
    EXPECT_TRUE(compositing::prepare_view_kernels(in).lut_off);

    for (float p : {0.5f, 3.0f, 10.0f}) {
        compositing::update_images_correction_curve const curve{p};
        EXPECT_EQ(curve(0), 256) << p;
        EXPECT_EQ(curve(255), 0) << p;
        std::uint16_t table[256];
        compositing::make_correction_curve_table(table, curve);
        // Sorted when read backwards, so the table never rises with the index: more excess never
        // means less correction. Equal neighbours are allowed.
        EXPECT_TRUE(std::is_sorted(std::rbegin(table), std::rend(table))) << p;
    }
    // Exponent 10 x t^4, at most 10; 0 switches the curve off.
    in.chroma_key_variant = true;
    in.dial_chroma_factor = 5000;
    EXPECT_FLOAT_EQ(compositing::prepare_view_kernels(in).curve_exponent, 0.625f);
    in.dial_chroma_factor = 20000;
    // Dial 20000 makes t = 2 and 10 * 16 = 160, which the limit cuts to 10.
    EXPECT_FLOAT_EQ(compositing::prepare_view_kernels(in).curve_exponent, 10.0f);
    in.dial_chroma_factor = 0;
    EXPECT_FALSE(compositing::prepare_view_kernels(in).curve_on);
}

// Sizes or tables that do not fit refuse the run and leave the output alone.
TEST(ViewKernels, KernelsThatDoNotFitWriteNothing)
{
    scene s(8, 4, 13);
    view_kernel_state state = compositing::prepare_view_kernels(s.in);
    // One column wider than the scene's planes, so each of the four kinds has to refuse.
    auto out = blank_output(9, 4);
    for (auto kind : {view_kernel_kind::photo, view_kernel_kind::mask, view_kernel_kind::composite,
                      view_kernel_kind::highlight})
        EXPECT_FALSE(compositing::run_view_kernel(compositing::view_kernels(), kind, state, out, QRect(0, 0, 9, 4)));
    // No display table and no identity in its place.
    s.in.lut_icc = nullptr;
    // The state is prepared again after each change to s.in, so that the run sees the new inputs.
    state = compositing::prepare_view_kernels(s.in);
    auto same_size = blank_output(8, 4);
    EXPECT_FALSE(compositing::run_view_kernel(compositing::view_kernels(), view_kernel_kind::photo, state, same_size,
                                              QRect(0, 0, 8, 4)));
    // Puts the display table back, leaving the null output as the only cause of the next refusal.
    s.in.lut_icc = shared_tables().icc.data();
    state = compositing::prepare_view_kernels(s.in);
    vg::image_unified<vg::image_crossbreed> null_output;
    EXPECT_FALSE(compositing::run_view_kernel(compositing::view_kernels(), view_kernel_kind::composite, state,
                                              null_output, QRect(0, 0, 8, 4)));
    s.in.le_file_lut_empty = false;
    s.in.dial_lut = 50000;
    // At half strength the LUT is on and needs its table, so the missing table alone must cause
    // the refusal.
    s.in.lut_full = nullptr;
    state = compositing::prepare_view_kernels(s.in);
    auto fitting = blank_output(8, 4);
    EXPECT_FALSE(compositing::run_view_kernel(compositing::view_kernels(), view_kernel_kind::composite, state,
                                              fitting, QRect(0, 0, 8, 4)));
    // The output fitted in size here, so only the refusal keeps its fill pattern intact.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(pixel_of(fitting, x, y), untouched);
}
