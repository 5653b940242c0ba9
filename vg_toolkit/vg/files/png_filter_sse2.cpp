// PNG row filters, baseline build (SSE4.1): 16 bytes per step; the first
// pixel and the tail of a row take the scalar steps.
#include <vg/files/png_filter.h>

#include <vg/files/png_filter_steps.h>

#include <smmintrin.h>

#include <algorithm>
#include <cstring>

namespace vg::png_filter {

namespace {

inline __m128i load(unsigned char const* p)
{
    return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
}

// floor((a + b) / 2): the rounding average less the bit it rounded up.
inline __m128i average_residual(__m128i x, __m128i a, __m128i b)
{
    // avg_epu8 rounds up without overflowing a byte, and the lowest bit of a ^ b is set just when
    // the sum is odd. For 3 and 4 this gives 4 - 1 = 3, for 3 and 5 it gives 4 - 0 = 4.
    __m128i const floor_mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    return _mm_sub_epi8(x, floor_mean);
}

// The Paeth predictor on 16-bit lanes: p - a = b - c, p - b = a - c,
// p - c = (b - c) + (a - c).
inline __m128i paeth_predictor16(__m128i a, __m128i b, __m128i c)
{
    // Differences of bytes span -255..255 and their sum -510..510, hence the 16-bit lanes.
    __m128i const bc = _mm_sub_epi16(b, c);
    __m128i const ac = _mm_sub_epi16(a, c);
    __m128i const pa = _mm_abs_epi16(bc);
    __m128i const pb = _mm_abs_epi16(ac);
    __m128i const pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
    // Strict comparisons keep the tie order of the scalar paeth_predictor: a before b before c.
    // With a = 10, b = 20, c = 15 the distances are 5, 5 and 0, so not_a is set and c is taken.
    __m128i const not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    __m128i const b_or_c = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
    return _mm_blendv_epi8(a, b_or_c, not_a);
}

inline __m128i paeth_residual(__m128i x, __m128i a, __m128i b, __m128i c)
{
    __m128i const zero = _mm_setzero_si128();
    __m128i const low = paeth_predictor16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                          _mm_unpacklo_epi8(c, zero));
    __m128i const high = paeth_predictor16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                           _mm_unpackhi_epi8(c, zero));
    // The predictors are input bytes, 0..255, so the saturating pack changes none of them and puts
    // the two halves back in order.
    return _mm_sub_epi8(x, _mm_packus_epi16(low, high));
}

// `none` must not come here, since the default case applies Paeth; apply_sse2 deals with it
// beforehand.
inline __m128i residual(type t, __m128i x, __m128i a, __m128i b, __m128i c)
{
    switch (t) {
    case sub: return _mm_sub_epi8(x, a);
    case up: return _mm_sub_epi8(x, b);
    case average: return average_residual(x, a, b);
    default: return paeth_residual(x, a, b, c);
    }
}

// Sum of the magnitudes of 16 residuals read as signed bytes, into two
// 64-bit lanes.
inline __m128i add_magnitudes(__m128i sum, __m128i residuals)
{
    // abs_epi8 leaves -128 as 0x80, which the unsigned sum counts as 128, the same as the scalar
    // magnitude.
    return _mm_add_epi64(sum, _mm_sad_epu8(_mm_abs_epi8(residuals), _mm_setzero_si128()));
}

inline std::uint64_t lanes_total(__m128i sum)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
           static_cast<std::uint64_t>(_mm_extract_epi64(sum, 1));
}

}  // namespace

void apply_sse2(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out)
{
    if (t == none) {
        std::memcpy(out, row, bytes);
        return;
    }
    // The first pixel has no left neighbour, and loading from row + i - bpp would start before the
    // row.
    std::size_t const head = std::min<std::size_t>(bpp, bytes);
    filter_bytes(t, row, previous, 0, head, bpp, out);
    std::size_t i = head;
    for (; i + 16 <= bytes; i += 16) {
        // Prediction uses the unfiltered bytes of row, so out must not overlap it: a later step
        // would take residuals for left neighbours.
        __m128i const r = residual(t, load(row + i), load(row + i - bpp), load(previous + i), load(previous + i - bpp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), r);
    }
    filter_bytes(t, row, previous, i, bytes, bpp, out);
}

type apply_best_sse2(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                     unsigned char* out)
{
    std::uint64_t cost[4] = {};
    std::size_t const head = std::min<std::size_t>(bpp, bytes);
    add_costs(row, previous, 0, head, bpp, cost);
    __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
    std::size_t i = head;
    for (; i + 16 <= bytes; i += 16) {
        __m128i const x = load(row + i);
        __m128i const a = load(row + i - bpp);
        __m128i const b = load(previous + i);
        __m128i const c = load(previous + i - bpp);
        sums[0] = add_magnitudes(sums[0], _mm_sub_epi8(x, a));
        sums[1] = add_magnitudes(sums[1], _mm_sub_epi8(x, b));
        sums[2] = add_magnitudes(sums[2], average_residual(x, a, b));
        sums[3] = add_magnitudes(sums[3], paeth_residual(x, a, b, c));
    }
    add_costs(row, previous, i, bytes, bpp, cost);
    // Head, vector part and tail add up to what add_costs alone would give for the row, so the
    // choice equals the scalar one.
    for (int k = 0; k < 4; ++k)
        cost[k] += lanes_total(sums[k]);
    type const chosen = cheapest(cost);
    apply_sse2(chosen, row, previous, bytes, bpp, out);
    return chosen;
}

void read_row_sse2(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue,
                   unsigned char* out)
{
    if (!swap_red_blue) {
        std::memcpy(out, in, bytes);
        return;
    }
    std::size_t i = 0;
    if (channels == 4) {
        __m128i const order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        for (; i + 16 <= bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(load(in + i), order));
    }
    // i is a multiple of 4 here, so no pixel is split; with 3 channels it is still 0 and the whole
    // row is done here. bytes must hold whole pixels, as read_bytes moves one pixel at a time.
    read_bytes(in, i, bytes, channels, true, out);
}

}  // namespace vg::png_filter
