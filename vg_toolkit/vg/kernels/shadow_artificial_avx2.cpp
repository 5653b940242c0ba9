#include <vg/kernels/shadow_artificial_steps.h>

#include <vg/core/thread_pool.h>
#include <vg/image/image_ops_shadow.h>

#include <immintrin.h>

#include <cstdint>

namespace vg {

namespace {

// Each step: a scalar head up to the first 32-byte boundary of the written
// range (or its end), whole 32-byte blocks written with non-temporal
// stores, then a scalar tail; head and tail use the baseline formulas.

std::size_t head_length(void const* p, std::size_t count, std::size_t element)
{
    std::size_t const misalignment = reinterpret_cast<std::uintptr_t>(p) & 31u;
    if (misalignment % element != 0)
        return count;  // elements never reach a boundary: all scalar
    std::size_t const head = misalignment ? (32 - misalignment) / element : 0;
    return head < count ? head : count;
}

// Element order after packus_epi32 then packus_epi16 of four 8-lane vectors.
inline __m256i restore_order(__m256i packed)
{
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// See shadow_strength_sse2; here rounded to nearest, ties to even.
void shadow_strength_avx2(unsigned char* shadow, std::size_t count, float strength)
{
    std::size_t const head = head_length(shadow, count, 1);
    shadow_strength_sse2(shadow, head, strength);  // head
    std::size_t i = head;
    __m256 const factor = _mm256_set1_ps(strength);
    __m256 const limit = _mm256_set1_ps(255.0f);
    for (; i + 32 <= count; i += 32) {  // blocks
        __m256i words[4];
        for (int k = 0; k < 4; ++k) {
            __m256i const v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(shadow + i + 8 * k)));
            // min keeps a NaN or huge product at 255 before the conversion.
            __m256 const product = _mm256_min_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(v), factor), limit);
            words[k] = _mm256_cvtps_epi32(product);
        }
        __m256i const packed = _mm256_packus_epi16(_mm256_packus_epi32(words[0], words[1]),
                                                   _mm256_packus_epi32(words[2], words[3]));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(shadow + i), restore_order(packed));
    }
    shadow_strength_sse2(shadow + i, count - i, strength);  // tail
    _mm_sfence();
}

// See shadow_combine_sse2.
void shadow_combine_avx2(unsigned char* shadow, unsigned char const* mask, std::size_t count)
{
    std::size_t const head = head_length(shadow, count, 1);
    shadow_combine_sse2(shadow, mask, head);  // head
    std::size_t i = head;
    for (; i + 32 <= count; i += 32) {  // blocks
        __m256i const s = _mm256_load_si256(reinterpret_cast<__m256i const*>(shadow + i));
        __m256i const m = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(mask + i));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(shadow + i), _mm256_subs_epu8(s, m));
    }
    shadow_combine_sse2(shadow + i, mask + i, count - i);  // tail
    _mm_sfence();
}

// See shadow_apply_sse2; colours here are c * (a * (1/255 in single
// precision)), rounded to nearest.
void shadow_apply_avx2(pixel_argb* pixels, unsigned char const* shadow, std::size_t count)
{
    std::size_t const head = head_length(pixels, count, 4);
    shadow_apply_sse2(pixels, shadow, head);  // head
    std::size_t i = head;
    __m256 const reciprocal = _mm256_set1_ps(0.003921569f);
    __m256i const alpha_mask = _mm256_set1_epi32(static_cast<int>(0xff000000u));
    for (; i + 8 <= count; i += 8) {  // blocks of 8 pixels
        auto* block = reinterpret_cast<unsigned char*>(pixels + i);
        __m256i const original = _mm256_load_si256(reinterpret_cast<__m256i const*>(block));
        __m256i words[4];
        for (int k = 0; k < 4; ++k) {
            // Two pixels, one channel per lane; the alpha lane (3 of each
            // pixel) spread over its pixel's four lanes.
            __m256i const v = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(block + 8 * k)));
            __m256 const alpha = _mm256_cvtepi32_ps(_mm256_shuffle_epi32(v, 0xff));
            __m256 const factor = _mm256_mul_ps(alpha, reciprocal);
            words[k] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(v), factor));
        }
        __m256i const colours = restore_order(_mm256_packus_epi16(_mm256_packus_epi32(words[0], words[1]),
                                                                  _mm256_packus_epi32(words[2], words[3])));
        __m256i const added = _mm256_slli_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(shadow + i))), 24);
        __m256i const alpha = _mm256_adds_epu8(_mm256_and_si256(original, alpha_mask), added);
        __m256i const result = _mm256_or_si256(_mm256_andnot_si256(alpha_mask, colours), alpha);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(block), result);
    }
    shadow_apply_sse2(pixels + i, shadow + i, count - i);  // tail
    _mm_sfence();
}

}  // namespace

void shadow_artificial_avx2(image_access<pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                            float offset, float spread)
{
    // Made at the first call, kept until process exit.
    static thread_pool<void> pool(2);
    static shadow_steps const steps{shadow_strength_avx2, shadow_combine_avx2, shadow_apply_avx2};
    shadow_artificial_run(view, shadow_parameters{strength, shadow_blur, mask_blur, offset, spread}, steps, pool);
}

}  // namespace vg
