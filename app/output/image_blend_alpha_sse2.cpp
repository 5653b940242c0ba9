// SSE2 body of the alpha blend, four pixels per step.
//
// One formula serves all four channels: with the foreground's alpha byte
// cleared (f') and the background's alpha byte inverted (b'),
//   floor((f' * fa + b' * (255 - fa)) / 255)
// is the colour for R, G, B and 255 - o.a for the alpha lane, whose result
// is inverted back. Every sum is at most 255 * 255, and floor(x / 255) is
// (x * 0x8081) >> 23 exactly for x < 65536.
#include "output/image_blend_alpha.h"

#include <emmintrin.h>

namespace vg {

namespace {

// Eight 16-bit lanes (two pixels): floor((f * fa + b * (255 - fa)) / 255).
inline __m128i blend_two_sse2(__m128i f, __m128i b, __m128i fa)
{
    __m128i const inverse = _mm_sub_epi16(_mm_set1_epi16(255), fa);
    __m128i const sum = _mm_add_epi16(_mm_mullo_epi16(f, fa), _mm_mullo_epi16(b, inverse));
    return _mm_srli_epi16(_mm_mulhi_epu16(sum, _mm_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Each pixel's alpha in all four of its 16-bit lanes.
inline __m128i spread_alpha_sse2(__m128i pixels16)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xff), 0xff);
}

}  // namespace

void blend_alpha_mul_sse2(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                          std::size_t pixels)
{
    __m128i const alpha_bytes = _mm_set1_epi32(static_cast<int>(0xff000000u));
    __m128i const zero = _mm_setzero_si128();
    std::size_t i = 0;
    // Block: four pixels at a time; the loads and stores need no alignment.
    for (; i + 4 <= pixels; i += 4) {
        __m128i const f = _mm_loadu_si128(reinterpret_cast<__m128i const*>(foreground + 4 * i));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(background + 4 * i));
        __m128i const f_colour = _mm_andnot_si128(alpha_bytes, f);
        __m128i const b_turned = _mm_xor_si128(b, alpha_bytes);
        __m128i const lo = blend_two_sse2(_mm_unpacklo_epi8(f_colour, zero), _mm_unpacklo_epi8(b_turned, zero),
                                          spread_alpha_sse2(_mm_unpacklo_epi8(f, zero)));
        __m128i const hi = blend_two_sse2(_mm_unpackhi_epi8(f_colour, zero), _mm_unpackhi_epi8(b_turned, zero),
                                          spread_alpha_sse2(_mm_unpackhi_epi8(f, zero)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + 4 * i),
                         _mm_xor_si128(_mm_packus_epi16(lo, hi), alpha_bytes));
    }
    // Tail: up to three pixels.
    if (i < pixels)
        blend_alpha_mul_scalar(background + 4 * i, foreground + 4 * i, output + 4 * i, pixels - i);
}

}  // namespace vg
