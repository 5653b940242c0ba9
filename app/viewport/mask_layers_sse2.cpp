// Mask layer bodies, baseline build (SSE4.1): the mask four values per
// vector, the merges sixteen pixels per step.

#include "viewport/mask_layers.h"

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mask_layers {

namespace {

#include "viewport/mask_layers_steps.h"

// The plan's values are broadcast once per run, ahead of its loop. The limits stay integers for
// exact comparisons; the two slopes are floats.
struct thresholds_x4 {
    __m128i black, white, middle;
    __m128 below, above;

    explicit thresholds_x4(mask_thresholds const& t)
        : black(_mm_set1_epi32(t.black)),
          white(_mm_set1_epi32(t.white)),
          middle(_mm_set1_epi32(t.middle)),
          below(_mm_set1_ps(t.below)),
          above(_mm_set1_ps(t.above))
    {
    }
};

// See mapped(); four source values in 32-bit lanes, results 0..255 or
// beyond (the caller packs with saturation).
inline __m128i mapped_x4(__m128i v, thresholds_x4 const& t, bool chroma_key)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i const all = _mm_set1_epi32(-1);
    __m128i const full = _mm_set1_epi32(255);
    // Values at or under black are lifted to 0 before scaling: black 20 and below 1.6 take v = 60
    // to 64. The conversion rounds by the same mode as rounded(), so vector lanes and scalar tails
    // agree.
    __m128i const low =
        _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_max_epi32(_mm_sub_epi32(v, t.black), zero)), t.below));
    __m128i const high = _mm_add_epi32(_mm_set1_epi32(128),
                                       _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(v, t.middle)), t.above)));
    __m128i const below_middle = _mm_cmplt_epi32(v, t.middle);
    if (!chroma_key) {
        __m128i r = _mm_min_epi32(high, full);
        r = _mm_blendv_epi8(r, full, _mm_cmpgt_epi32(v, t.white));
        // The low ramp is blended last, so v < middle wins over v > white, matching the order of
        // the tests in mapped().
        return _mm_blendv_epi8(r, low, below_middle);
    }
    __m128i const below_white = _mm_cmplt_epi32(v, t.white);
    // With a chroma key the start is 255 from white upward and 0 elsewhere; the blends then fill
    // both ramps. White itself gives 255 here, whereas without a key it still goes through the
    // upper ramp.
    __m128i r = _mm_andnot_si128(below_white, full);
    r = _mm_blendv_epi8(r, low, _mm_and_si128(_mm_cmpgt_epi32(v, t.black), below_middle));
    return _mm_blendv_epi8(r, high, _mm_and_si128(_mm_xor_si128(below_middle, all), below_white));
}

inline __m128i byte_channel(__m128i pixels, int c)
{
    return _mm_and_si128(_mm_srl_epi32(pixels, _mm_cvtsi32_si128(8 * c)), _mm_set1_epi32(255));
}

// See key_value().
inline __m128i key_value_x4(__m128i pixels, int key_channel)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i const full = _mm_set1_epi32(255);
    __m128i const k = byte_channel(pixels, key_channel);
    __m128i const o1 = byte_channel(pixels, key_channel == 2 ? 1 : 2);
    __m128i const o2 = byte_channel(pixels, key_channel == 0 ? 1 : 0);
    // The shift must be arithmetic: a weak key channel gives a negative excess, which has to stay
    // negative to be clamped to 0. With k = 200, o1 = 60 and o2 = 40, excess is 150 and spread 10,
    // giving 115.
    __m128i const excess = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(k, k), _mm_add_epi32(o1, o2)), 1);
    __m128i const clamped = _mm_min_epi32(_mm_max_epi32(excess, zero), full);
    __m128i const spread = _mm_srli_epi32(_mm_abs_epi32(_mm_sub_epi32(o1, o2)), 1);
    return _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(_mm_sub_epi32(full, clamped), spread), zero), full);
}

struct runs {
    static void rotated(unsigned char const* mask, unsigned char* out, int n, mask_update_plan const& p)
    {
        thresholds_x4 const t(p.t);
        __m128i const full = _mm_set1_epi32(255);
        int i = 0;
        for (; i + 16 <= n; i += 16) {
            __m128i const m = _mm_loadu_si128(reinterpret_cast<__m128i const*>(mask + i));
            auto const four = [&](__m128i bytes) {
                return mapped_x4(_mm_sub_epi32(full, _mm_cvtepu8_epi32(bytes)), t, false);
            };
            __m128i const r0 = four(m);
            // _mm_cvtepu8_epi32 widens just the lowest four bytes, so the later groups are shifted
            // down to them first.
            __m128i const r1 = four(_mm_srli_si128(m, 4));
            __m128i const r2 = four(_mm_srli_si128(m, 8));
            __m128i const r3 = four(_mm_srli_si128(m, 12));
            // Both packs saturate, which takes the place of clamp_byte in the scalar code, and
            // they keep r0 to r3 in pixel order.
            __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        }
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>(mapped(p.t, false, 255 - mask[i]));
    }

    static void key(std::uint32_t const* photo, unsigned char* out, int n, mask_update_plan const& p)
    {
        thresholds_x4 const t(p.t);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128i const pixels = _mm_loadu_si128(reinterpret_cast<__m128i const*>(photo + i));
            __m128i const r = mapped_x4(key_value_x4(pixels, p.key_channel), t, true);
            // Four results fill only the low four bytes that matter; memcpy stores exactly those,
            // with no alignment needed and no later pixel touched.
            __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(r, r), r);
            std::uint32_t const four = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
            std::memcpy(out + i, &four, 4);
        }
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>(mapped(p.t, true, key_value(photo[i], p.key_channel)));
    }
};

// See merged(). A rise 2v - 255 for v >= 128 is 2v + 1 in wrapping bytes;
// a fall 255 - 2v for v <= 126 is the complement of 2v.
inline __m128i merged_x16(__m128i target, __m128i layer)
{
    __m128i const twice = _mm_add_epi8(layer, layer);
    // As signed bytes, 128 to 255 are negative, which selects the rises. Layer 127 is in neither
    // mask and leaves the target alone. A layer of 200 doubles to 400, wraps to 144 and adds 145;
    // a layer of 100 subtracts 255 - 200 = 55.
    __m128i const rises = _mm_cmplt_epi8(layer, _mm_setzero_si128());
    __m128i const falls = _mm_cmpeq_epi8(_mm_min_epu8(layer, _mm_set1_epi8(126)), layer);
    // At most one of the two masks is set per byte, so either the add or the subtract is by 0, and
    // saturation does the clamping.
    target = _mm_adds_epu8(target, _mm_and_si128(_mm_add_epi8(twice, _mm_set1_epi8(1)), rises));
    return _mm_subs_epu8(target, _mm_andnot_si128(twice, falls));
}

}  // namespace

void update_mask_rows_sse2(mask_update_plan const& plan, int y1, int y2)
{
    update_mask_rows_with<runs>(plan, y1, y2);
}

void merge_rows_sse2(unsigned char const* layer, unsigned char* target, std::ptrdiff_t pitch, int x1, int y1, int x2,
                     int y2)
{
    for (int y = y1; y <= y2; ++y) {
        unsigned char const* l = layer + static_cast<std::ptrdiff_t>(y) * pitch;
        unsigned char* t = target + static_cast<std::ptrdiff_t>(y) * pitch;
        int x = x1;
        // x2 is inclusive, hence the + 1: the last full vector may end exactly on x2.
        for (; x + 16 <= x2 + 1; x += 16) {
            __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(t + x));
            __m128i const d = _mm_loadu_si128(reinterpret_cast<__m128i const*>(l + x));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(t + x), merged_x16(v, d));
        }
        for (; x <= x2; ++x)
            t[x] = merged(t[x], l[x]);
    }
}

bodies const& bodies_sse2()
{
    static bodies const b{update_mask_rows_sse2, merge_rows_sse2};
    return b;
}

}  // namespace mask_layers
