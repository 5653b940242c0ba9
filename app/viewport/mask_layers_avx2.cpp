// Mask layer bodies, AVX2 build: the mask eight values per vector, the
// merges 32 pixels per step. Each step mirrors its baseline original in
// mask_layers_sse2.cpp.

#include "viewport/mask_layers.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mask_layers {

namespace {

#include "viewport/mask_layers_steps.h"

// Holds each threshold repeated in all eight lanes, built once per run of pixels rather than once
// per vector.
struct thresholds_x8 {
    __m256i black, white, middle;
    __m256 below, above;

    explicit thresholds_x8(mask_thresholds const& t)
        : black(_mm256_set1_epi32(t.black)),
          white(_mm256_set1_epi32(t.white)),
          middle(_mm256_set1_epi32(t.middle)),
          below(_mm256_set1_ps(t.below)),
          above(_mm256_set1_ps(t.above))
    {
    }
};

// AVX2 has only a signed greater-than for 32-bit integers, so less-than swaps the operands.
inline __m256i less_than(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(b, a); }

// See mapped_x4.
inline __m256i mapped_x8(__m256i v, thresholds_x8 const& t, bool chroma_key)
{
    __m256i const zero = _mm256_setzero_si256();
    __m256i const all = _mm256_set1_epi32(-1);
    __m256i const full = _mm256_set1_epi32(255);
    // Lower segment: black maps to 0 and the slope leads towards 127. With black 51 and middle
    // 127, v = 100 gives 49 * 127 / 76 = 81.9, rounded to 82. The max keeps values under black at
    // 0.
    __m256i const low = _mm256_cvtps_epi32(
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_sub_epi32(v, t.black), zero)), t.below));
    // Upper segment: the middle maps to 128, and the white point itself would reach 128 + 128 =
    // 256, one more than a byte holds.
    __m256i const high = _mm256_add_epi32(
        _mm256_set1_epi32(128), _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(v, t.middle)), t.above)));
    __m256i const below_middle = less_than(v, t.middle);
    // All candidates are computed and then selected by lane masks. The order matters: low is
    // blended last, so it wins for every value under the middle.
    if (!chroma_key) {
        __m256i r = _mm256_min_epi32(high, full);
        r = _mm256_blendv_epi8(r, full, _mm256_cmpgt_epi32(v, t.white));
        return _mm256_blendv_epi8(r, low, below_middle);
    }
    // Starts with 255 at or above white and 0 elsewhere, then fills in low strictly between black
    // and middle and high from middle up to white. Values at or below black keep the 0.
    __m256i const below_white = less_than(v, t.white);
    __m256i r = _mm256_andnot_si256(below_white, full);
    r = _mm256_blendv_epi8(r, low, _mm256_and_si256(_mm256_cmpgt_epi32(v, t.black), below_middle));
    return _mm256_blendv_epi8(r, high, _mm256_and_si256(_mm256_xor_si256(below_middle, all), below_white));
}

// The shift count travels in a register because c is known only at run time; c = 2 shifts by 16
// and leaves bits 16..23.
inline __m256i byte_channel(__m256i pixels, int c)
{
    return _mm256_and_si256(_mm256_srl_epi32(pixels, _mm_cvtsi32_si128(8 * c)), _mm256_set1_epi32(255));
}

// See key_value_x4.
inline __m256i key_value_x8(__m256i pixels, int key_channel)
{
    __m256i const zero = _mm256_setzero_si256();
    __m256i const full = _mm256_set1_epi32(255);
    __m256i const k = byte_channel(pixels, key_channel);
    // Picks the two channels other than the key: 1 and 0 for key 2, 2 and 0 for key 1, 2 and 1 for
    // key 0.
    __m256i const o1 = byte_channel(pixels, key_channel == 2 ? 1 : 2);
    __m256i const o2 = byte_channel(pixels, key_channel == 0 ? 1 : 0);
    // Half of 2k - o1 - o2 is how far the key channel exceeds the mean of the others. With green
    // as key, r 40, g 200, b 60 gives 150; the spread is 10, so the result is 255 - 150 + 10 =
    // 115. Pure green gives 0 and any grey 255.
    __m256i const excess = _mm256_srai_epi32(_mm256_sub_epi32(_mm256_add_epi32(k, k), _mm256_add_epi32(o1, o2)), 1);
    __m256i const clamped = _mm256_min_epi32(_mm256_max_epi32(excess, zero), full);
    __m256i const spread = _mm256_srli_epi32(_mm256_abs_epi32(_mm256_sub_epi32(o1, o2)), 1);
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(_mm256_sub_epi32(full, clamped), spread), zero), full);
}

// Eight 32-bit results as eight saturated bytes.
inline void store8(unsigned char* out, __m256i r)
{
    // Packing the two 128-bit halves keeps the pixels in order, whereas a 256-bit pack would
    // interleave its lanes. The saturation turns 256 into 255 and negatives into 0.
    __m128i const words = _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

struct runs {
    static void rotated(unsigned char const* mask, unsigned char* out, int n, mask_update_plan const& p)
    {
        thresholds_x8 const t(p.t);
        __m256i const full = _mm256_set1_epi32(255);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            __m128i const m = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(mask + i));
            // The source is inverted before mapping, so a source byte of 0 enters the curve as
            // 255.
            store8(out + i, mapped_x8(_mm256_sub_epi32(full, _mm256_cvtepu8_epi32(m)), t, false));
        }
        // The remainder must match the vector path exactly, since the run length decides which
        // pixels land here.
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>(mapped(p.t, false, 255 - mask[i]));
    }

    static void key(std::uint32_t const* photo, unsigned char* out, int n, mask_update_plan const& p)
    {
        thresholds_x8 const t(p.t);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            __m256i const pixels = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(photo + i));
            store8(out + i, mapped_x8(key_value_x8(pixels, p.key_channel), t, true));
        }
        for (; i < n; ++i)
            out[i] = static_cast<unsigned char>(mapped(p.t, true, key_value(photo[i], p.key_channel)));
    }
};

// See merged_x16.
inline __m256i merged_x32(__m256i target, __m256i layer)
{
    // Doubling wraps modulo 256, which the rising case relies on: layer 200 gives 400 - 256 = 144,
    // and adding 1 makes 145 = 2 * 200 - 255.
    __m256i const twice = _mm256_add_epi8(layer, layer);
    // Read as signed, bytes 128..255 are negative, so this marks them. The test below marks
    // 0..126, and 127 falls in neither, leaving the target unchanged.
    __m256i const rises = _mm256_cmpgt_epi8(_mm256_setzero_si256(), layer);
    __m256i const falls = _mm256_cmpeq_epi8(_mm256_min_epu8(layer, _mm256_set1_epi8(126)), layer);
    target = _mm256_adds_epu8(target, _mm256_and_si256(_mm256_add_epi8(twice, _mm256_set1_epi8(1)), rises));
    // Inverting the doubled byte gives 255 - 2v: layer 100 subtracts 55. The saturating operations
    // do the clamping to 0..255.
    return _mm256_subs_epu8(target, _mm256_andnot_si256(twice, falls));
}

}  // namespace

void update_mask_rows_avx2(mask_update_plan const& plan, int y1, int y2)
{
    update_mask_rows_with<runs>(plan, y1, y2);
}

void merge_rows_avx2(unsigned char const* layer, unsigned char* target, std::ptrdiff_t pitch, int x1, int y1, int x2,
                     int y2)
{
    for (int y = y1; y <= y2; ++y) {
        unsigned char const* l = layer + static_cast<std::ptrdiff_t>(y) * pitch;
        unsigned char* t = target + static_cast<std::ptrdiff_t>(y) * pitch;
        int x = x1;
        // x2 is inclusive, hence the + 1. Columns 0..69 take two steps for 0..63 and leave 64..69
        // to the scalar loop, so nothing outside the range is written.
        for (; x + 32 <= x2 + 1; x += 32) {
            // Unaligned access is needed because x1 may be any column of the region.
            __m256i const v = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(t + x));
            __m256i const d = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(l + x));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(t + x), merged_x32(v, d));
        }
        for (; x <= x2; ++x)
            t[x] = merged(t[x], l[x]);
    }
}

bodies const& bodies_avx2()
{
    static bodies const b{update_mask_rows_avx2, merge_rows_avx2};
    return b;
}

}  // namespace mask_layers
