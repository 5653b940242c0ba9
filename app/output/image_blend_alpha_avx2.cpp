// AVX2 body of the alpha blend, eight pixels per step. The same lane
// formula as blend_alpha_mul_sse2 (see there); unpack and pack work within
// each 128-bit half, so the pixel order comes out unchanged.
#include "output/image_blend_alpha.h"

#include <immintrin.h>

namespace vg {

namespace {

// See blend_two_sse2.
inline __m256i blend_two_avx2(__m256i f, __m256i b, __m256i fa)
{
    __m256i const inverse = _mm256_sub_epi16(_mm256_set1_epi16(255), fa);
    __m256i const sum = _mm256_add_epi16(_mm256_mullo_epi16(f, fa), _mm256_mullo_epi16(b, inverse));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// See spread_alpha_sse2.
inline __m256i spread_alpha_avx2(__m256i pixels16)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pixels16, 0xff), 0xff);
}

}  // namespace

void blend_alpha_mul_avx2(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                          std::size_t pixels)
{
    __m256i const alpha_bytes = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    __m256i const zero = _mm256_setzero_si256();
    std::size_t i = 0;
    // Block: eight pixels at a time, unaligned.
    for (; i + 8 <= pixels; i += 8) {
        __m256i const f = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(foreground + 4 * i));
        __m256i const b = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(background + 4 * i));
        __m256i const f_colour = _mm256_andnot_si256(alpha_bytes, f);
        __m256i const b_turned = _mm256_xor_si256(b, alpha_bytes);
        __m256i const lo = blend_two_avx2(_mm256_unpacklo_epi8(f_colour, zero), _mm256_unpacklo_epi8(b_turned, zero),
                                          spread_alpha_avx2(_mm256_unpacklo_epi8(f, zero)));
        __m256i const hi = blend_two_avx2(_mm256_unpackhi_epi8(f_colour, zero), _mm256_unpackhi_epi8(b_turned, zero),
                                          spread_alpha_avx2(_mm256_unpackhi_epi8(f, zero)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 4 * i),
                            _mm256_xor_si256(_mm256_packus_epi16(lo, hi), alpha_bytes));
    }
    // Tail: up to seven pixels.
    if (i < pixels)
        blend_alpha_mul_sse2(background + 4 * i, foreground + 4 * i, output + 4 * i, pixels - i);
}

}  // namespace vg
