// Box blur band jobs, baseline build (SSE4.1).
//
// Window sums are running sums: seed with the 2r samples -r … r-1 (border
// sample repeated), then per output add the entering sample, convert,
// subtract the leaving one. The sums are exact integers however they are
// gathered; only the conversion differs between the parts of a pass:
//   round     float(S) * q, nearest (ties to even), clamped
//   truncate  float(S) * q, toward zero
//   exact     S / (2r+1) in integers
// with q = 1.0f / float(2r+1) in single precision, which lies below 1/(2r+1)
// for some radii (a uniform 255 truncates to 254 at r = 20).

#include <vg/kernels/mask_band_jobs.h>

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>

namespace vg {

namespace {

// Rows are read well ahead of use: the hardware prefetcher alone leaves
// these loops waiting on memory.
constexpr int prefetch_distance = 1024;

#include <vg/kernels/mask_kernel_steps.h>

inline int truncate_to_byte(float v)
{
    int const i = _mm_cvttss_si32(_mm_set_ss(v));
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

inline int round_to_byte(float v)
{
    int const i = _mm_cvtss_si32(_mm_set_ss(v));  // MXCSR default: nearest, ties to even
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

// Per-lane in-register prefix sum of eight int16.
inline __m128i prefix_epi16(__m128i x)
{
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// Element 7 of eight int16, as four int32.
inline __m128i last_epi16_as_epi32(__m128i x)
{
    __m128i const t = _mm_shufflehi_epi16(x, 0xff);
    return _mm_cvtepi16_epi32(_mm_unpackhi_epi64(t, t));
}

template <bool Round>
inline __m128i convert_sums(__m128i s, __m128 q)
{
    __m128 const f = _mm_mul_ps(_mm_cvtepi32_ps(s), q);
    return Round ? _mm_cvtps_epi32(f) : _mm_cvttps_epi32(f);
}

// One row of one-byte samples, 16 outputs per step: the differences
// entering - leaving are summed in int16 lanes and added to the running sum.
// A step also runs where one end of the window is clamped for all 16
// outputs (the border sample, broadcast), so the cost per pixel does not
// grow with the radius.
template <bool Round>
void blur_row_bpp1(unsigned char const* p, unsigned char* out, int n, int radius, float q)
{
    auto convert = [q](int sum) {
        return static_cast<unsigned char>(Round ? round_to_byte(float(sum) * q) : truncate_to_byte(float(sum) * q));
    };
    int s = seed_sum(p, 1, n, radius) + p[min_int(radius, n - 1)];  // S(0)
    out[0] = convert(s);
    // From here s is S(i - 1); S(i) adds p[min(i + r, n - 1)] and drops
    // p[max(i - 1 - r, 0)].
    __m128 const qv = _mm_set1_ps(q);
    __m128i const zero = _mm_setzero_si128();
    __m128i const first_sample = _mm_set1_epi16(p[0]);
    __m128i const last_sample = _mm_set1_epi16(p[n - 1]);
    int i = 1;
    while (i < n) {
        bool const enter_loaded = i + 15 + radius <= n - 1;
        bool const enter_clamped = i + radius >= n - 1;
        bool const leave_loaded = i - 1 - radius >= 0;
        bool const leave_clamped = i + 14 - radius <= 0;
        if (i + 16 <= n && (enter_loaded || enter_clamped) && (leave_loaded || leave_clamped)) {
            _mm_prefetch(reinterpret_cast<char const*>(p + i + radius) + prefetch_distance, _MM_HINT_T0);
            __m128i const carry = _mm_set1_epi32(s);
            __m128i alo = last_sample;
            __m128i ahi = last_sample;
            __m128i blo = first_sample;
            __m128i bhi = first_sample;
            if (enter_loaded) {
                __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i + radius));
                alo = _mm_unpacklo_epi8(a, zero);
                ahi = _mm_unpackhi_epi8(a, zero);
            }
            if (leave_loaded) {
                __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + i - 1 - radius));
                blo = _mm_unpacklo_epi8(b, zero);
                bhi = _mm_unpackhi_epi8(b, zero);
            }
            __m128i const dlo = prefix_epi16(_mm_sub_epi16(alo, blo));
            __m128i const dhi = prefix_epi16(_mm_sub_epi16(ahi, bhi));
            __m128i const change = _mm_or_si128(dlo, dhi);
            if (_mm_testz_si128(change, change)) {
                // No change over the 16 (flat areas of a mask): the sum
                // stays, and so does its conversion.
                __m128i const v = convert_sums<Round>(carry, qv);
                __m128i const w = _mm_packs_epi32(v, v);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w, w));
                i += 16;
                continue;
            }
            __m128i const carry_hi = _mm_add_epi32(carry, last_epi16_as_epi32(dlo));
            __m128i const s0 = _mm_add_epi32(carry, _mm_cvtepi16_epi32(dlo));
            __m128i const s1 = _mm_add_epi32(carry, _mm_cvtepi16_epi32(_mm_srli_si128(dlo, 8)));
            __m128i const s2 = _mm_add_epi32(carry_hi, _mm_cvtepi16_epi32(dhi));
            __m128i const s3 = _mm_add_epi32(carry_hi, _mm_cvtepi16_epi32(_mm_srli_si128(dhi, 8)));
            __m128i const w01 = _mm_packs_epi32(convert_sums<Round>(s0, qv), convert_sums<Round>(s1, qv));
            __m128i const w23 = _mm_packs_epi32(convert_sums<Round>(s2, qv), convert_sums<Round>(s3, qv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w01, w23));
            s = _mm_extract_epi32(s3, 3);
            i += 16;
            continue;
        }
        s += p[min_int(i + radius, n - 1)] - p[max_int(i - 1 - radius, 0)];
        out[i] = convert(s);
        ++i;
    }
}

// Sixteen adjacent bytes as four int32 vectors.
inline void widen_16(__m128i v, __m128i w[4])
{
    w[0] = _mm_cvtepu8_epi32(v);
    w[1] = _mm_cvtepu8_epi32(_mm_srli_si128(v, 4));
    w[2] = _mm_cvtepu8_epi32(_mm_srli_si128(v, 8));
    w[3] = _mm_cvtepu8_epi32(_mm_srli_si128(v, 12));
}

inline __m128i load_16(unsigned char const* p) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }

// Column blocks of 16 bytes (16 one-byte columns or 4 four-byte pixels),
// each byte with its own sum, rounding. The blocks of a strip advance
// together row after row, their sums in a small local array, so that every
// row is read in long runs instead of 16 bytes a page.
constexpr int strip_blocks = 64;
constexpr int rows_ahead = 4;

void blur_strip16_down(mask_plane const& source, mask_plane const& target, int radius, std::ptrdiff_t offset,
                       int blocks)
{
    int const h = source.height;
    __m128 const q = _mm_set1_ps(1.0f / float(2 * radius + 1));
    unsigned char const* in = source.first + offset;
    unsigned char* out = target.first + offset;
    alignas(16) std::int32_t sums[strip_blocks * 16];
    auto* sum = reinterpret_cast<__m128i*>(sums);
    __m128i output[strip_blocks];  // each block's last bytes written
    __m128i w[4];

    __m128i const r_times = _mm_set1_epi32(radius);
    for (int b = 0; b < blocks; ++b) {
        widen_16(load_16(in + 16 * b), w);
        for (int k = 0; k < 4; ++k)
            sum[4 * b + k] = _mm_mullo_epi32(w[k], r_times);
    }
    int const inside = min_int(radius, h);
    for (int y = 0; y < inside; ++y)
        for (int b = 0; b < blocks; ++b) {
            widen_16(load_16(in + y * source.pitch + 16 * b), w);
            for (int k = 0; k < 4; ++k)
                sum[4 * b + k] = _mm_add_epi32(sum[4 * b + k], w[k]);
        }
    if (radius > h) {
        __m128i const extra = _mm_set1_epi32(radius - h);
        for (int b = 0; b < blocks; ++b) {
            widen_16(load_16(in + (h - 1) * source.pitch + 16 * b), w);
            for (int k = 0; k < 4; ++k)
                sum[4 * b + k] = _mm_add_epi32(sum[4 * b + k], _mm_mullo_epi32(w[k], extra));
        }
    }

    // The sums hold S(y - 1); S(y) adds the row entering at y + r and drops
    // the one that left at y - 1 - r (both clamped), so a block whose two
    // rows are equal (flat areas of a mask) keeps its sums and its output.
    for (int y = 0; y < h; ++y) {
        unsigned char const* entering = in + min_int(y + radius, h - 1) * source.pitch;
        unsigned char const* leaving = in + max_int(y - 1 - radius, 0) * source.pitch;
        unsigned char* row = out + y * target.pitch;
        prefetch_strip(in + min_int(y + radius + rows_ahead, h - 1) * source.pitch, 16 * blocks);
        prefetch_strip(out + min_int(y + rows_ahead, h - 1) * target.pitch, 16 * blocks);
        for (int b = 0; b < blocks; ++b) {
            __m128i const enter = load_16(entering + 16 * b);
            if (y == 0) {
                widen_16(enter, w);
                for (int k = 0; k < 4; ++k)
                    sum[4 * b + k] = _mm_add_epi32(sum[4 * b + k], w[k]);
            } else {
                __m128i const leave = load_16(leaving + 16 * b);
                __m128i const change = _mm_xor_si128(enter, leave);
                if (_mm_testz_si128(change, change)) {
                    // Same sums, same bytes as the row above.
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * b), output[b]);
                    continue;
                }
                __m128i v[4];
                widen_16(leave, v);
                widen_16(enter, w);
                for (int k = 0; k < 4; ++k)
                    sum[4 * b + k] = _mm_sub_epi32(_mm_add_epi32(sum[4 * b + k], w[k]), v[k]);
            }
            __m128i const lo = _mm_packs_epi32(convert_sums<true>(sum[4 * b], q), convert_sums<true>(sum[4 * b + 1], q));
            __m128i const hi =
                _mm_packs_epi32(convert_sums<true>(sum[4 * b + 2], q), convert_sums<true>(sum[4 * b + 3], q));
            output[b] = _mm_packus_epi16(lo, hi);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 16 * b), output[b]);
        }
    }
}

// Blocks of 16 bytes from byte `offset` on, `bytes` a multiple of 16.
void blur_blocks16_down(mask_plane const& source, mask_plane const& target, int radius, std::ptrdiff_t offset,
                        std::ptrdiff_t bytes)
{
    for (std::ptrdiff_t done = 0; done < bytes; done += 16 * strip_blocks) {
        std::ptrdiff_t const left = bytes - done;
        int const blocks = left >= 16 * strip_blocks ? strip_blocks : static_cast<int>(left / 16);
        blur_strip16_down(source, target, radius, offset + done, blocks);
    }
}

inline __m128i load_pixel(unsigned char const* p)
{
    int bytes;
    __builtin_memcpy(&bytes, p, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes));
}

// One row of four-byte pixels, four channel sums together, rounding; each
// output pixel goes out with a non-temporal store. The middle takes four
// pixels per step (differences summed in int16 lanes), from a 16-byte
// aligned output address on.
void blur_row_bpp4(unsigned char const* p, unsigned char* out, int n, int radius, __m128 q)
{
    __m128i s = _mm_mullo_epi32(load_pixel(p), _mm_set1_epi32(radius));
    int const inside = min_int(radius, n);
    for (int k = 0; k < inside; ++k)
        s = _mm_add_epi32(s, load_pixel(p + 4 * k));
    if (radius > n)
        s = _mm_add_epi32(s, _mm_mullo_epi32(load_pixel(p + 4 * (n - 1)), _mm_set1_epi32(radius - n)));

    auto emit = [&](int i) {
        __m128i const v = convert_sums<true>(s, q);
        __m128i const packed = _mm_packus_epi16(_mm_packs_epi32(v, v), v);
        _mm_stream_si32(reinterpret_cast<int*>(out + 4 * i), _mm_cvtsi128_si32(packed));
    };
    int i = 0;
    int const head_end = min_int(n, radius + 1);
    for (; i < head_end; ++i) {
        s = _mm_add_epi32(s, load_pixel(p + 4 * min_int(i + radius, n - 1)));
        emit(i);
        s = _mm_sub_epi32(s, load_pixel(p + 4 * max_int(i - radius, 0)));
    }
    int const middle_end = n - radius;
    for (; i < middle_end && (reinterpret_cast<std::uintptr_t>(out + 4 * i) & 15) != 0; ++i) {
        s = _mm_add_epi32(s, load_pixel(p + 4 * (i + radius)));
        emit(i);
        s = _mm_sub_epi32(s, load_pixel(p + 4 * (i - radius)));
    }
    if (i + 4 <= middle_end) {
        __m128i const zero = _mm_setzero_si128();
        __m128i carry = _mm_add_epi32(s, load_pixel(p + 4 * (i - 1 - radius)));  // S(i - 1)
        for (; i + 4 <= middle_end; i += 4) {
            _mm_prefetch(reinterpret_cast<char const*>(p + 4 * (i + radius)) + prefetch_distance, _MM_HINT_T0);
            __m128i const a = load_16(p + 4 * (i + radius));
            __m128i const b = load_16(p + 4 * (i - 1 - radius));
            __m128i const change = _mm_xor_si128(a, b);
            if (_mm_testz_si128(change, change)) {
                // Entering equal to leaving: the sums stay for all 4 pixels.
                __m128i const v = convert_sums<true>(carry, q);
                __m128i const w = _mm_packs_epi32(v, v);
                _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(w, w));
                continue;
            }
            __m128i d01 = _mm_sub_epi16(_mm_cvtepu8_epi16(a), _mm_cvtepu8_epi16(b));
            __m128i d23 = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
            d01 = _mm_add_epi16(d01, _mm_slli_si128(d01, 8));
            d23 = _mm_add_epi16(_mm_add_epi16(d23, _mm_slli_si128(d23, 8)), _mm_unpackhi_epi64(d01, d01));
            __m128i const s0 = _mm_add_epi32(carry, _mm_cvtepi16_epi32(d01));
            __m128i const s1 = _mm_add_epi32(carry, _mm_cvtepi16_epi32(_mm_srli_si128(d01, 8)));
            __m128i const s2 = _mm_add_epi32(carry, _mm_cvtepi16_epi32(d23));
            __m128i const s3 = _mm_add_epi32(carry, _mm_cvtepi16_epi32(_mm_srli_si128(d23, 8)));
            carry = s3;
            __m128i const v01 = _mm_packs_epi32(convert_sums<true>(s0, q), convert_sums<true>(s1, q));
            __m128i const v23 = _mm_packs_epi32(convert_sums<true>(s2, q), convert_sums<true>(s3, q));
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(v01, v23));
        }
        s = _mm_sub_epi32(carry, load_pixel(p + 4 * (i - 1 - radius)));
    }
    for (; i < n; ++i) {
        s = _mm_add_epi32(s, load_pixel(p + 4 * min_int(i + radius, n - 1)));
        emit(i);
        s = _mm_sub_epi32(s, load_pixel(p + 4 * max_int(i - radius, 0)));
    }
}

// The columns left over after the blocks lie a row pitch apart, out of the
// hardware prefetcher's reach: every row would wait on memory.
constexpr int leftover_rows_ahead = 8;

inline void prefetch_span(unsigned char const* p, int bytes)
{
    _mm_prefetch(reinterpret_cast<char const*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<char const*>(p + bytes - 1), _MM_HINT_T0);
}

}  // namespace

void blur_box_bpp1_columns_truncate(mask_plane const& source, mask_plane const& target, int radius, int first,
                                    int last)
{
    constexpr int strip = 64;
    int const h = source.height;
    float const q = 1.0f / float(2 * radius + 1);
    int sums[strip];
    for (int x0 = first; x0 <= last; x0 += strip) {
        int const n = min_int(strip, last - x0 + 1);
        for (int k = 0; k < n; ++k)
            sums[k] = seed_sum(source.first + x0 + k, source.pitch, h, radius);
        for (int y = 0; y < h; ++y) {
            unsigned char const* entering = source.first + min_int(y + radius, h - 1) * source.pitch + x0;
            unsigned char const* leaving = source.first + max_int(y - radius, 0) * source.pitch + x0;
            unsigned char* row = target.first + y * target.pitch + x0;
            prefetch_span(source.first + min_int(y + radius + leftover_rows_ahead, h - 1) * source.pitch + x0, n);
            prefetch_span(target.first + min_int(y + leftover_rows_ahead, h - 1) * target.pitch + x0, n);
            for (int k = 0; k < n; ++k) {
                int const s = sums[k] + entering[k];
                row[k] = static_cast<unsigned char>(truncate_to_byte(float(s) * q));
                sums[k] = s - leaving[k];
            }
        }
    }
}

void blur_box_bpp4_columns_exact(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    constexpr int strip = 64;  // bytes, 16 pixels
    int const h = source.height;
    int const divisor = 2 * radius + 1;
    // S / d for 0 <= S <= 255 d as (S * m) >> 32 with m = ceil(2^32 / d):
    // exact while S * d < 2^32, so for every d below 4104 (checked for all
    // S of every odd d there); larger windows divide.
    bool const by_multiply = divisor < 4104;
    std::uint64_t const m = ((std::uint64_t(1) << 32) + static_cast<std::uint64_t>(divisor) - 1) /
                            static_cast<std::uint64_t>(divisor);
    int sums[strip];
    for (int b0 = 4 * first; b0 < 4 * (last + 1); b0 += strip) {
        int const n = min_int(strip, 4 * (last + 1) - b0);
        for (int k = 0; k < n; ++k)
            sums[k] = seed_sum(source.first + b0 + k, source.pitch, h, radius);
        for (int y = 0; y < h; ++y) {
            unsigned char const* entering = source.first + min_int(y + radius, h - 1) * source.pitch + b0;
            unsigned char const* leaving = source.first + max_int(y - radius, 0) * source.pitch + b0;
            unsigned char* row = target.first + y * target.pitch + b0;
            prefetch_span(source.first + min_int(y + radius + leftover_rows_ahead, h - 1) * source.pitch + b0, n);
            prefetch_span(target.first + min_int(y + leftover_rows_ahead, h - 1) * target.pitch + b0, n);
            if (by_multiply) {
                for (int k = 0; k < n; ++k) {
                    int const s = sums[k] + entering[k];
                    auto const v = static_cast<unsigned>((static_cast<std::uint64_t>(s) * m) >> 32);
                    row[k] = static_cast<unsigned char>(v > 255 ? 255 : v);
                    sums[k] = s - leaving[k];
                }
            } else {
                for (int k = 0; k < n; ++k) {
                    int const s = sums[k] + entering[k];
                    int const v = s / divisor;
                    row[k] = static_cast<unsigned char>(v > 255 ? 255 : v);
                    sums[k] = s - leaving[k];
                }
            }
        }
    }
}

void blur_box_bpp1_rows_sse2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    float const q = 1.0f / float(2 * radius + 1);
    for (int y = first; y <= last; ++y)
        blur_row_bpp1<false>(source.first + y * source.pitch, target.first + y * target.pitch, source.width, radius,
                             q);
}

void blur_box_bpp1_columns_sse2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    int const n = last - first + 1;
    int const blocked = n >= 16 ? 16 * (n / 16) : 0;
    blur_blocks16_down(source, target, radius, first, blocked);
    if (first + blocked <= last)
        blur_box_bpp1_columns_truncate(source, target, radius, first + blocked, last);
}

void blur_box_bpp4_rows_sse2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    __m128 const q = _mm_set1_ps(1.0f / float(2 * radius + 1));
    for (int y = first; y <= last; ++y)
        blur_row_bpp4(source.first + y * source.pitch, target.first + y * target.pitch, source.width, radius, q);
    _mm_sfence();  // the streamed rows must be visible before the columns pass reads them
}

void blur_box_bpp4_columns_sse2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    int const n = last - first + 1;
    int const blocked = n >= 16 ? 16 * (n / 16) : 0;
    blur_blocks16_down(source, target, radius, 4 * static_cast<std::ptrdiff_t>(first),
                       4 * static_cast<std::ptrdiff_t>(blocked));
    if (first + blocked <= last)
        blur_box_bpp4_columns_exact(source, target, radius, first + blocked, last);
}

}  // namespace vg
