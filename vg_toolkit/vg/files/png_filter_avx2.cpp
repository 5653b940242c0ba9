// PNG row filters, AVX2 build: the steps of png_filter_sse2.cpp on 32 bytes
// at a time; the first pixel and the tail of a row take the scalar steps.
#include <vg/files/png_filter.h>

#include <vg/files/png_filter_steps.h>

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace vg::png_filter {

namespace {

// Unaligned, because `row + i` and `row + i - bpp` lie 3 or 4 bytes apart and cannot both be on a
// 32-byte boundary.
inline __m256i load(unsigned char const* p)
{
    return _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
}

// See average_residual in png_filter_sse2.cpp.
inline __m256i average_residual(__m256i x, __m256i a, __m256i b)
{
    // avg_epu8 rounds up while PNG's Average rounds down, so 1 is taken off when a + b is odd,
    // which the low bit of a ^ b tells. For 5 and 8, avg gives 7, the bit is 1, and the result is
    // 6.
    __m256i const floor_mean =
        _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
    return _mm256_sub_epi8(x, floor_mean);
}

// See paeth_predictor16 in png_filter_sse2.cpp.
inline __m256i paeth_predictor16(__m256i a, __m256i b, __m256i c)
{
    // With p = a + b - c, the distances reduce to |p - a| = |b - c|, |p - b| = |a - c| and |p - c|
    // = |(b - c) + (a - c)|. The last reaches 510, hence 16-bit lanes.
    __m256i const bc = _mm256_sub_epi16(b, c);
    __m256i const ac = _mm256_sub_epi16(a, c);
    __m256i const pa = _mm256_abs_epi16(bc);
    __m256i const pb = _mm256_abs_epi16(ac);
    __m256i const pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
    // Strict comparisons let ties fall to a, then b, then c, the order PNG requires for the
    // decoder to agree. For a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is taken.
    __m256i const not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    __m256i const b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a, b_or_c, not_a);
}

// Unpacking and packing both work within 128-bit lanes, so the bytes come
// back in their order.
inline __m256i paeth_residual(__m256i x, __m256i a, __m256i b, __m256i c)
{
    __m256i const zero = _mm256_setzero_si256();
    __m256i const low = paeth_predictor16(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero),
                                          _mm256_unpacklo_epi8(c, zero));
    __m256i const high = paeth_predictor16(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero),
                                           _mm256_unpackhi_epi8(c, zero));
    // The predictor is one of a, b or c, so packus has nothing to clip. The subtraction wraps
    // modulo 256, which the decoder's addition reverses.
    return _mm256_sub_epi8(x, _mm256_packus_epi16(low, high));
}

inline __m256i residual(type t, __m256i x, __m256i a, __m256i b, __m256i c)
{
    // `none` would land in the Paeth default, so callers must deal with it first.
    switch (t) {
    case sub: return _mm256_sub_epi8(x, a);
    case up: return _mm256_sub_epi8(x, b);
    case average: return average_residual(x, a, b);
    default: return paeth_residual(x, a, b, c);
    }
}

inline __m256i add_magnitudes(__m256i sum, __m256i residuals)
{
    // A residual byte of 250 counts as -6, so 6. abs leaves -128 as 0x80, which sad reads unsigned
    // as the right 128. Each 64-bit lane grows by at most 1024 a step.
    return _mm256_add_epi64(sum, _mm256_sad_epu8(_mm256_abs_epi8(residuals), _mm256_setzero_si256()));
}

inline std::uint64_t lanes_total(__m256i sum)
{
    __m128i const both = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(both)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(both, 1));
}

}  // namespace

void apply_avx2(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out)
{
    if (t == none) {
        std::memcpy(out, row, bytes);
        return;
    }
    // The first pixel has no left neighbour, and the vector load at `row + i - bpp` would start
    // before the row. With 100 bytes and bpp 3, the scalar step does 0 to 2, three blocks do 3 to
    // 98, and byte 99 is left for the tail.
    std::size_t const head = std::min<std::size_t>(bpp, bytes);
    filter_bytes(t, row, previous, 0, head, bpp, out);
    std::size_t i = head;
    for (; i + 32 <= bytes; i += 32) {
        // Left neighbours come from the unfiltered row, so `out` must not overwrite bytes of `row`
        // that later blocks still load.
        __m256i const r = residual(t, load(row + i), load(row + i - bpp), load(previous + i), load(previous + i - bpp));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), r);
    }
    filter_bytes(t, row, previous, i, bytes, bpp, out);
}

type apply_best_avx2(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                     unsigned char* out)
{
    std::uint64_t cost[4] = {};
    std::size_t const head = std::min<std::size_t>(bpp, bytes);
    add_costs(row, previous, 0, head, bpp, cost);
    // Same order as `cost`, so sums[k] can be added to cost[k] below.
    __m256i sums[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                       _mm256_setzero_si256()};
    std::size_t i = head;
    for (; i + 32 <= bytes; i += 32) {
        __m256i const x = load(row + i);
        __m256i const a = load(row + i - bpp);
        __m256i const b = load(previous + i);
        __m256i const c = load(previous + i - bpp);
        sums[0] = add_magnitudes(sums[0], _mm256_sub_epi8(x, a));
        sums[1] = add_magnitudes(sums[1], _mm256_sub_epi8(x, b));
        sums[2] = add_magnitudes(sums[2], average_residual(x, a, b));
        sums[3] = add_magnitudes(sums[3], paeth_residual(x, a, b, c));
    }
    add_costs(row, previous, i, bytes, bpp, cost);
    // The scalar head and tail costs and the vector sums must be joined before the choice.
    for (int k = 0; k < 4; ++k)
        cost[k] += lanes_total(sums[k]);
    type const chosen = cheapest(cost);
    apply_avx2(chosen, row, previous, bytes, bpp, out);
    return chosen;
}

void read_row_avx2(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue,
                   unsigned char* out)
{
    if (!swap_red_blue) {
        std::memcpy(out, in, bytes);
        return;
    }
    std::size_t i = 0;
    if (channels == 4) {
        // The shuffle works within 128-bit lanes, so the 16 indices are given twice. Four 4-byte
        // pixels fill a lane exactly; 3-byte pixels would straddle it and take the scalar path.
        __m256i const order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5,
                                               4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        for (; i + 32 <= bytes; i += 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_shuffle_epi8(load(in + i), order));
    }
    // Starts on a pixel edge: i is a multiple of 32 for four channels, and 0 otherwise, which
    // leaves the whole row to this call.
    read_bytes(in, i, bytes, channels, true, out);
}

}  // namespace vg::png_filter
