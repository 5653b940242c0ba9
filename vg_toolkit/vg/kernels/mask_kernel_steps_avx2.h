// AVX2 steps shared by the mask kernel bodies; included inside the anonymous
// namespace of the *_avx2.cpp units only (see mask_kernel_steps.h).

inline __m256i load_32(unsigned char const* p) { return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)); }

// Inclusive prefix sum over eight int32 lanes.
inline __m256i prefix_epi32(__m256i d)
{
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    __m256i const low_total = _mm256_shuffle_epi32(_mm256_permute2x128_si256(d, d, 0x08), 0xff);
    return _mm256_add_epi32(d, low_total);
}
