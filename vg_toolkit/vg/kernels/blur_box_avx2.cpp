// Box blur band jobs, AVX2 build. Same sums and rules as blur_box_sse2.cpp;
// the AVX2 split: one-byte rows in 8-row groups round, other rows truncate;
// column blocks are 32 bytes wide (32 one-byte columns or 8 pixels) and
// round; the columns left over use the baseline scalar code.

#include <vg/kernels/mask_band_jobs.h>

#include <immintrin.h>

#include <cstddef>

namespace vg {

namespace {

// Rows are read well ahead of use: the hardware prefetcher alone leaves
// these loops waiting on memory.
constexpr int prefetch_distance = 1024;

#include <vg/kernels/mask_kernel_steps.h>
#include <vg/kernels/mask_kernel_steps_avx2.h>

// Floor division by 8 (C's division truncates toward zero, which for a
// negative numerator would move a group bound past the band's end).
inline int floor_div8(int v) { return v >= 0 ? v / 8 : -((7 - v) / 8); }

// See truncate_to_byte / round_to_byte in blur_box_sse2.cpp.
inline int truncate_to_byte(float v)
{
    int const i = _mm_cvttss_si32(_mm_set_ss(v));
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

inline int round_to_byte(float v)
{
    int const i = _mm_cvtss_si32(_mm_set_ss(v));
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

template <bool Round>
inline __m256i convert_sums(__m256i s, __m256 q)
{
    __m256 const f = _mm256_mul_ps(_mm256_cvtepi32_ps(s), q);
    return Round ? _mm256_cvtps_epi32(f) : _mm256_cvttps_epi32(f);
}

inline bool same_32(unsigned char const* a, unsigned char const* b)
{
    __m256i const x = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(a)),
                                       _mm256_loadu_si256(reinterpret_cast<__m256i const*>(b)));
    return _mm256_testz_si256(x, x) != 0;
}

inline __m256i load_8_widened(unsigned char const* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(p)));
}

// Four vectors of eight int32 (values 0 … 255) to 32 bytes in order.
inline __m256i pack_32(__m256i a, __m256i b, __m256i c, __m256i d)
{
    __m256i const ab = _mm256_packs_epi32(a, b);
    __m256i const cd = _mm256_packs_epi32(c, d);
    __m256i const bytes = _mm256_packus_epi16(ab, cd);
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Sum of p[0 … count-1], 32 bytes at a time.
inline int sum_bytes(unsigned char const* p, int count)
{
    int k = 0;
    long long s = 0;
    if (count >= 32) {
        __m256i acc = _mm256_setzero_si256();
        for (; k + 32 <= count; k += 32)
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + k)),
                                                         _mm256_setzero_si256()));
        __m128i const folded = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        s = _mm_cvtsi128_si64(folded) + _mm_extract_epi64(folded, 1);
    }
    for (; k < count; ++k)
        s += p[k];
    return static_cast<int>(s);
}

// See blur_row_bpp1 in blur_box_sse2.cpp: steps of 32 outputs, prefix sums
// over eight int32 lanes. A step also runs where one end of the window is
// clamped for all 32 outputs (the border sample, broadcast), so the cost per
// pixel does not grow with the radius.
template <bool Round>
void blur_row_bpp1(unsigned char const* p, unsigned char* out, int n, int radius, float q)
{
    auto convert = [q](int sum) {
        return static_cast<unsigned char>(Round ? round_to_byte(float(sum) * q) : truncate_to_byte(float(sum) * q));
    };
    int const inside = min_int(radius, n);
    int s = radius * p[0] + sum_bytes(p, inside) + (radius > n ? (radius - n) * p[n - 1] : 0);
    s += p[min_int(radius, n - 1)];  // S(0)
    out[0] = convert(s);
    // From here s is S(i - 1); S(i) adds p[min(i + r, n - 1)] and drops
    // p[max(i - 1 - r, 0)].
    __m256 const qv = _mm256_set1_ps(q);
    __m256i const last_lane = _mm256_set1_epi32(7);
    __m256i const first_sample = _mm256_set1_epi32(p[0]);
    __m256i const last_sample = _mm256_set1_epi32(p[n - 1]);
    int i = 1;
    while (i < n) {
        bool const enter_loaded = i + 31 + radius <= n - 1;
        bool const enter_clamped = i + radius >= n - 1;
        bool const leave_loaded = i - 1 - radius >= 0;
        bool const leave_clamped = i + 30 - radius <= 0;
        if (i + 32 <= n && (enter_loaded || enter_clamped) && (leave_loaded || leave_clamped)) {
            _mm_prefetch(reinterpret_cast<char const*>(p + i + radius) + prefetch_distance, _MM_HINT_T0);
            __m256i carry = _mm256_set1_epi32(s);
            if (enter_loaded && leave_loaded && same_32(p + i + radius, p + i - 1 - radius)) {
                // Entering equal to leaving (flat areas of a mask): the sum
                // stays, and so does its conversion.
                __m256i const v = convert_sums<Round>(carry, qv);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pack_32(v, v, v, v));
                i += 32;
                continue;
            }
            __m256i sums[4];
            for (int k = 0; k < 4; ++k) {
                int const j = i + 8 * k;
                __m256i const a = enter_loaded ? load_8_widened(p + j + radius) : last_sample;
                __m256i const b = leave_loaded ? load_8_widened(p + j - 1 - radius) : first_sample;
                __m256i const d = prefix_epi32(_mm256_sub_epi32(a, b));
                sums[k] = _mm256_add_epi32(carry, d);
                carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(d, last_lane));
            }
            __m256i const bytes = pack_32(convert_sums<Round>(sums[0], qv), convert_sums<Round>(sums[1], qv),
                                          convert_sums<Round>(sums[2], qv), convert_sums<Round>(sums[3], qv));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
            s = _mm256_cvtsi256_si32(carry);
            i += 32;
            continue;
        }
        s += p[min_int(i + radius, n - 1)] - p[max_int(i - 1 - radius, 0)];
        out[i] = convert(s);
        ++i;
    }
}

inline void widen_32(__m256i v, __m256i w[4])
{
    __m128i const lo = _mm256_castsi256_si128(v);
    __m128i const hi = _mm256_extracti128_si256(v, 1);
    w[0] = _mm256_cvtepu8_epi32(lo);
    w[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8));
    w[2] = _mm256_cvtepu8_epi32(hi);
    w[3] = _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8));
}


// See blur_strip16_down in blur_box_sse2.cpp: blocks of 32 bytes.
constexpr int strip_blocks = 32;
constexpr int rows_ahead = 8;

void blur_strip32_down(mask_plane const& source, mask_plane const& target, int radius, std::ptrdiff_t offset,
                       int blocks)
{
    int const h = source.height;
    __m256 const q = _mm256_set1_ps(1.0f / float(2 * radius + 1));
    unsigned char const* in = source.first + offset;
    unsigned char* out = target.first + offset;
    alignas(32) int sums[strip_blocks * 32];
    auto* sum = reinterpret_cast<__m256i*>(sums);
    __m256i output[strip_blocks];  // each block's last bytes written
    __m256i w[4];

    __m256i const r_times = _mm256_set1_epi32(radius);
    for (int b = 0; b < blocks; ++b) {
        widen_32(load_32(in + 32 * b), w);
        for (int k = 0; k < 4; ++k)
            sum[4 * b + k] = _mm256_mullo_epi32(w[k], r_times);
    }
    int const inside = min_int(radius, h);
    for (int y = 0; y < inside; ++y)
        for (int b = 0; b < blocks; ++b) {
            widen_32(load_32(in + y * source.pitch + 32 * b), w);
            for (int k = 0; k < 4; ++k)
                sum[4 * b + k] = _mm256_add_epi32(sum[4 * b + k], w[k]);
        }
    if (radius > h) {
        __m256i const extra = _mm256_set1_epi32(radius - h);
        for (int b = 0; b < blocks; ++b) {
            widen_32(load_32(in + (h - 1) * source.pitch + 32 * b), w);
            for (int k = 0; k < 4; ++k)
                sum[4 * b + k] = _mm256_add_epi32(sum[4 * b + k], _mm256_mullo_epi32(w[k], extra));
        }
    }

    // The sums hold S(y - 1); S(y) adds the row entering at y + r and drops
    // the one that left at y - 1 - r (both clamped), so a block whose two
    // rows are equal (flat areas of a mask) keeps its sums and its output.
    for (int y = 0; y < h; ++y) {
        unsigned char const* entering = in + min_int(y + radius, h - 1) * source.pitch;
        unsigned char const* leaving = in + max_int(y - 1 - radius, 0) * source.pitch;
        unsigned char* row = out + y * target.pitch;
        prefetch_strip(in + min_int(y + radius + rows_ahead, h - 1) * source.pitch, 32 * blocks);
        prefetch_strip(out + min_int(y + rows_ahead, h - 1) * target.pitch, 32 * blocks);
        for (int b = 0; b < blocks; ++b) {
            __m256i const enter = load_32(entering + 32 * b);
            if (y == 0) {
                widen_32(enter, w);
                for (int k = 0; k < 4; ++k)
                    sum[4 * b + k] = _mm256_add_epi32(sum[4 * b + k], w[k]);
            } else {
                __m256i const leave = load_32(leaving + 32 * b);
                __m256i const change = _mm256_xor_si256(enter, leave);
                if (_mm256_testz_si256(change, change)) {
                    // Same sums, same bytes as the row above.
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 32 * b), output[b]);
                    continue;
                }
                __m256i v[4];
                widen_32(leave, v);
                widen_32(enter, w);
                for (int k = 0; k < 4; ++k)
                    sum[4 * b + k] = _mm256_sub_epi32(_mm256_add_epi32(sum[4 * b + k], w[k]), v[k]);
            }
            output[b] = pack_32(convert_sums<true>(sum[4 * b], q), convert_sums<true>(sum[4 * b + 1], q),
                                convert_sums<true>(sum[4 * b + 2], q), convert_sums<true>(sum[4 * b + 3], q));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 32 * b), output[b]);
        }
    }
}

// Blocks of 32 bytes from byte `offset` on, `bytes` a multiple of 32.
void blur_blocks32_down(mask_plane const& source, mask_plane const& target, int radius, std::ptrdiff_t offset,
                        std::ptrdiff_t bytes)
{
    for (std::ptrdiff_t done = 0; done < bytes; done += 32 * strip_blocks) {
        std::ptrdiff_t const left = bytes - done;
        int const blocks = left >= 32 * strip_blocks ? strip_blocks : static_cast<int>(left / 32);
        blur_strip32_down(source, target, radius, offset + done, blocks);
    }
}

inline __m128i load_pixel(unsigned char const* p)
{
    int bytes;
    __builtin_memcpy(&bytes, p, 4);
    return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(bytes));
}

// See blur_row_bpp4 in blur_box_sse2.cpp: the middle takes eight pixels per
// step from a 32-byte aligned output address on.
void blur_row_bpp4(unsigned char const* p, unsigned char* out, int n, int radius, __m128 q)
{
    __m128i s = _mm_mullo_epi32(load_pixel(p), _mm_set1_epi32(radius));
    int const inside = min_int(radius, n);
    for (int k = 0; k < inside; ++k)
        s = _mm_add_epi32(s, load_pixel(p + 4 * k));
    if (radius > n)
        s = _mm_add_epi32(s, _mm_mullo_epi32(load_pixel(p + 4 * (n - 1)), _mm_set1_epi32(radius - n)));

    auto emit = [&](int i) {
        __m128i const v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(s), q));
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
    for (; i < middle_end && (reinterpret_cast<unsigned long long>(out + 4 * i) & 31) != 0; ++i) {
        s = _mm_add_epi32(s, load_pixel(p + 4 * (i + radius)));
        emit(i);
        s = _mm_sub_epi32(s, load_pixel(p + 4 * (i - radius)));
    }
    if (i + 8 <= middle_end) {
        __m256 const qv = _mm256_set_m128(q, q);
        __m256i const order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        __m128i const before = _mm_add_epi32(s, load_pixel(p + 4 * (i - 1 - radius)));  // S(i - 1)
        __m256i carry = _mm256_set_m128i(before, before);
        for (; i + 8 <= middle_end; i += 8) {
            _mm_prefetch(reinterpret_cast<char const*>(p + 4 * (i + radius)) + prefetch_distance, _MM_HINT_T0);
            __m256i const a = load_32(p + 4 * (i + radius));
            __m256i const b = load_32(p + 4 * (i - 1 - radius));
            __m256i const change = _mm256_xor_si256(a, b);
            if (_mm256_testz_si256(change, change)) {
                // Entering equal to leaving: the sums stay for all 8 pixels.
                __m256i const v = convert_sums<true>(carry, qv);
                __m256i const w = _mm256_packs_epi32(v, v);
                _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 4 * i), _mm256_packus_epi16(w, w));
                continue;
            }
            // Pixel differences as int16, pixels 0 1 | 2 3 and 4 5 | 6 7.
            __m256i d03 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(a)),
                                           _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
            __m256i d47 = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(a, 1)),
                                           _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
            d03 = _mm256_add_epi16(d03, _mm256_slli_si256(d03, 8));
            d47 = _mm256_add_epi16(d47, _mm256_slli_si256(d47, 8));
            d03 = _mm256_add_epi16(d03, _mm256_blend_epi32(_mm256_setzero_si256(),
                                                           _mm256_permute4x64_epi64(d03, 0x55), 0xf0));
            d47 = _mm256_add_epi16(d47, _mm256_blend_epi32(_mm256_setzero_si256(),
                                                           _mm256_permute4x64_epi64(d47, 0x55), 0xf0));
            d47 = _mm256_add_epi16(d47, _mm256_permute4x64_epi64(d03, 0xff));
            __m256i const s01 = _mm256_add_epi32(carry, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d03)));
            __m256i const s23 = _mm256_add_epi32(carry, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d03, 1)));
            __m256i const s45 = _mm256_add_epi32(carry, _mm256_cvtepi16_epi32(_mm256_castsi256_si128(d47)));
            __m256i const s67 = _mm256_add_epi32(carry, _mm256_cvtepi16_epi32(_mm256_extracti128_si256(d47, 1)));
            carry = _mm256_permute2x128_si256(s67, s67, 0x11);
            // packs/packus interleave per 128-bit lane: pixels 0 2 4 6 | 1 3 5 7.
            __m256i const v0213 = _mm256_packs_epi32(convert_sums<true>(s01, qv), convert_sums<true>(s23, qv));
            __m256i const v4657 = _mm256_packs_epi32(convert_sums<true>(s45, qv), convert_sums<true>(s67, qv));
            __m256i const bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(v0213, v4657), order);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 4 * i), bytes);
        }
        s = _mm_sub_epi32(_mm256_castsi256_si128(carry), load_pixel(p + 4 * (i - 1 - radius)));
    }
    for (; i < n; ++i) {
        s = _mm_add_epi32(s, load_pixel(p + 4 * min_int(i + radius, n - 1)));
        emit(i);
        s = _mm_sub_epi32(s, load_pixel(p + 4 * max_int(i - radius, 0)));
    }
}

}  // namespace

void blur_box_bpp1_rows_avx2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    float const q = 1.0f / float(2 * radius + 1);
    int const n = source.width;
    auto row_in = [&](int y) { return source.first + y * source.pitch; };
    auto row_out = [&](int y) { return target.first + y * target.pitch; };
    // Groups of 8 rows start at `first` and are taken while their start is
    // at most E, the largest multiple of 8 not above last - 7.
    int const group_limit = 8 * floor_div8(last - 7);
    int y = first;
    for (; y <= group_limit; y += 8)
        for (int k = 0; k < 8; ++k)
            blur_row_bpp1<true>(row_in(y + k), row_out(y + k), n, radius, q);
    for (; y <= last; ++y)
        blur_row_bpp1<false>(row_in(y), row_out(y), n, radius, q);
}

void blur_box_bpp1_columns_avx2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    int const n = last - first + 1;
    int const blocked = n >= 32 ? 32 * (n / 32) : 0;
    blur_blocks32_down(source, target, radius, first, blocked);
    if (first + blocked <= last)
        blur_box_bpp1_columns_truncate(source, target, radius, first + blocked, last);
}

void blur_box_bpp4_rows_avx2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    __m128 const q = _mm_set1_ps(1.0f / float(2 * radius + 1));
    for (int y = first; y <= last; ++y)
        blur_row_bpp4(source.first + y * source.pitch, target.first + y * target.pitch, source.width, radius, q);
    _mm_sfence();  // the streamed rows must be visible before the columns pass reads them
}

void blur_box_bpp4_columns_avx2(mask_plane const& source, mask_plane const& target, int radius, int first, int last)
{
    int const n = last - first + 1;
    int const blocked = n >= 32 ? 32 * (n / 32) : 0;
    blur_blocks32_down(source, target, radius, 4 * static_cast<std::ptrdiff_t>(first),
                       4 * static_cast<std::ptrdiff_t>(blocked));
    if (first + blocked <= last)
        blur_box_bpp4_columns_exact(source, target, radius, first + blocked, last);
}

}  // namespace vg
