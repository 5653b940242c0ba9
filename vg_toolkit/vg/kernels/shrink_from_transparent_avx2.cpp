// Shrink from transparent, band jobs of the AVX2 build. Rows: the running
// count of 0 samples advances 32 outputs per step (prefix sums of the
// entering - leaving indicators); columns: 32 columns side by side, one
// count per column. Bit for bit the result of the scalar jobs in
// shrink_from_transparent_sse2.cpp, which handle the clamped ends and the
// columns left over.

#include <vg/kernels/mask_band_jobs.h>

#include <immintrin.h>

#include <cstddef>

namespace vg {

namespace {

#include <vg/kernels/mask_kernel_steps.h>
#include <vg/kernels/mask_kernel_steps_avx2.h>

// 1 for every 0 byte among eight, as eight int32.
inline __m256i zeros_8(unsigned char const* p)
{
    __m128i const bytes = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(p));
    __m128i const is_zero = _mm_and_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_set1_epi8(1));
    return _mm256_cvtepu8_epi32(is_zero);
}

// Four vectors of eight int32 masks (0 or -1) to 32 bytes in order.
inline __m256i pack_masks_32(__m256i a, __m256i b, __m256i c, __m256i d)
{
    __m256i const bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
    return _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// See shrink_from_transparent_bpp1_line (rows pass). Steps of 32 outputs
// also run where one end of the window is clamped for all of them (the
// border sample, broadcast), so the cost per pixel does not grow with the
// radius.
void shrink_row(unsigned char const* p, unsigned char* out, int n, int radius)
{
    int const inside = min_int(radius, n);
    int c = p[0] == 0 ? radius : 0;
    for (int k = 0; k < inside; ++k)
        c += p[k] == 0;
    if (radius > n && p[n - 1] == 0)
        c += radius - n;
    c += p[min_int(radius, n - 1)] == 0;  // the window of 0
    out[0] = c == 0 ? 255 : 0;
    // From here c counts the window of i - 1; the window of i adds
    // p[min(i + r, n - 1)] and drops p[max(i - 1 - r, 0)].
    __m256i const last_lane = _mm256_set1_epi32(7);
    __m256i const zero = _mm256_setzero_si256();
    __m256i const first_zero = _mm256_set1_epi32(p[0] == 0);
    __m256i const last_zero = _mm256_set1_epi32(p[n - 1] == 0);
    int i = 1;
    while (i < n) {
        bool const enter_loaded = i + 31 + radius <= n - 1;
        bool const enter_clamped = i + radius >= n - 1;
        bool const leave_loaded = i - 1 - radius >= 0;
        bool const leave_clamped = i + 30 - radius <= 0;
        if (i + 32 <= n && (enter_loaded || enter_clamped) && (leave_loaded || leave_clamped)) {
            __m256i carry = _mm256_set1_epi32(c);
            if (enter_loaded && leave_loaded) {
                _mm_prefetch(reinterpret_cast<char const*>(p + i + radius) + 1024, _MM_HINT_T0);
                // The same 0 pattern entering and leaving (flat areas of a
                // mask): the count stays.
                __m256i const enter_zeros = _mm256_cmpeq_epi8(
                    _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i + radius)), zero);
                __m256i const leave_zeros = _mm256_cmpeq_epi8(
                    _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + i - 1 - radius)), zero);
                __m256i const change = _mm256_xor_si256(enter_zeros, leave_zeros);
                if (_mm256_testz_si256(change, change)) {
                    __m256i const keep = _mm256_cmpeq_epi32(carry, zero);
                    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pack_masks_32(keep, keep, keep, keep));
                    i += 32;
                    continue;
                }
            }
            __m256i masks[4];
            for (int k = 0; k < 4; ++k) {
                int const j = i + 8 * k;
                __m256i const a = enter_loaded ? zeros_8(p + j + radius) : last_zero;
                __m256i const b = leave_loaded ? zeros_8(p + j - 1 - radius) : first_zero;
                __m256i const d = prefix_epi32(_mm256_sub_epi32(a, b));
                masks[k] = _mm256_cmpeq_epi32(_mm256_add_epi32(carry, d), zero);
                carry = _mm256_add_epi32(carry, _mm256_permutevar8x32_epi32(d, last_lane));
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                                pack_masks_32(masks[0], masks[1], masks[2], masks[3]));
            c = _mm256_cvtsi256_si32(carry);
            i += 32;
            continue;
        }
        c += (p[min_int(i + radius, n - 1)] == 0) - (p[max_int(i - 1 - radius, 0)] == 0);
        out[i] = c == 0 ? 255 : 0;
        ++i;
    }
}

// 1 for every 0 byte among 32, as four vectors of eight int32.
inline void zeros_32(unsigned char const* p, __m256i w[4])
{
    __m256i const is_zero =
        _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)),
                                           _mm256_setzero_si256()),
                         _mm256_set1_epi8(1));
    __m128i const lo = _mm256_castsi256_si128(is_zero);
    __m128i const hi = _mm256_extracti128_si256(is_zero, 1);
    w[0] = _mm256_cvtepu8_epi32(lo);
    w[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(lo, 8));
    w[2] = _mm256_cvtepu8_epi32(hi);
    w[3] = _mm256_cvtepu8_epi32(_mm_srli_si128(hi, 8));
}

// Blocks of 32 columns from x down the whole height: the image byte stays
// where the column window of the scratch holds no 0, else it becomes 0. The
// blocks of a strip advance together row after row, their counts in a small
// local array.
constexpr int strip_blocks = 32;
constexpr int rows_ahead = 4;

void shrink_strip32_down(mask_plane const& source, mask_plane const& target, int radius, int x, int blocks)
{
    int const h = source.height;
    unsigned char const* in = source.first + x;
    unsigned char* out = target.first + x;
    alignas(32) int counts[strip_blocks * 32];
    auto* count = reinterpret_cast<__m256i*>(counts);
    __m256i w[4];

    __m256i const r_times = _mm256_set1_epi32(radius);
    for (int b = 0; b < blocks; ++b) {
        zeros_32(in + 32 * b, w);
        for (int k = 0; k < 4; ++k)
            count[4 * b + k] = _mm256_mullo_epi32(w[k], r_times);
    }
    int const inside = min_int(radius, h);
    for (int y = 0; y < inside; ++y)
        for (int b = 0; b < blocks; ++b) {
            zeros_32(in + y * source.pitch + 32 * b, w);
            for (int k = 0; k < 4; ++k)
                count[4 * b + k] = _mm256_add_epi32(count[4 * b + k], w[k]);
        }
    if (radius > h) {
        __m256i const extra = _mm256_set1_epi32(radius - h);
        for (int b = 0; b < blocks; ++b) {
            zeros_32(in + (h - 1) * source.pitch + 32 * b, w);
            for (int k = 0; k < 4; ++k)
                count[4 * b + k] = _mm256_add_epi32(count[4 * b + k], _mm256_mullo_epi32(w[k], extra));
        }
    }

    // The counts hold the window of y - 1; the window of y adds the row
    // entering at y + r and drops the one that left at y - 1 - r (both
    // clamped), so a block whose two rows have the same 0 bytes keeps them.
    __m256i const zero = _mm256_setzero_si256();
    for (int y = 0; y < h; ++y) {
        unsigned char const* entering = in + min_int(y + radius, h - 1) * source.pitch;
        unsigned char const* leaving = in + max_int(y - 1 - radius, 0) * source.pitch;
        unsigned char* row = out + y * target.pitch;
        prefetch_strip(in + min_int(y + radius + rows_ahead, h - 1) * source.pitch, 32 * blocks);
        prefetch_strip(out + min_int(y + rows_ahead, h - 1) * target.pitch, 32 * blocks);
        for (int b = 0; b < blocks; ++b) {
            __m256i const enter_zeros =
                _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(entering + 32 * b)), zero);
            if (y == 0) {
                zeros_32(entering + 32 * b, w);
                for (int k = 0; k < 4; ++k)
                    count[4 * b + k] = _mm256_add_epi32(count[4 * b + k], w[k]);
            } else {
                __m256i const leave_zeros =
                    _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(leaving + 32 * b)), zero);
                __m256i const change = _mm256_xor_si256(enter_zeros, leave_zeros);
                if (!_mm256_testz_si256(change, change)) {
                    __m256i v[4];
                    zeros_32(leaving + 32 * b, v);
                    zeros_32(entering + 32 * b, w);
                    for (int k = 0; k < 4; ++k)
                        count[4 * b + k] = _mm256_sub_epi32(_mm256_add_epi32(count[4 * b + k], w[k]), v[k]);
                }
            }
            __m256i const keep = pack_masks_32(
                _mm256_cmpeq_epi32(count[4 * b], zero), _mm256_cmpeq_epi32(count[4 * b + 1], zero),
                _mm256_cmpeq_epi32(count[4 * b + 2], zero), _mm256_cmpeq_epi32(count[4 * b + 3], zero));
            auto* target_bytes = reinterpret_cast<__m256i*>(row + 32 * b);
            _mm256_storeu_si256(target_bytes, _mm256_and_si256(_mm256_loadu_si256(target_bytes), keep));
        }
    }
}

// The same strip for radii up to 63: a window of 2r + 1 <= 127 rows
// counts its 0 bytes in one signed byte per column, so 32 columns are one
// vector and a step is two loads, two compares, two adds and the masked
// image bytes, with no branch.
constexpr int byte_count_radius = 63;

void shrink_strip32_down_small(mask_plane const& source, mask_plane const& target, int radius, int x, int blocks)
{
    int const h = source.height;
    unsigned char const* in = source.first + x;
    unsigned char* out = target.first + x;
    __m256i count[strip_blocks];
    __m256i const zero = _mm256_setzero_si256();
    auto zeros = [&](unsigned char const* p) {  // -1 for every 0 byte
        return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(p)), zero);
    };
    int const inside = min_int(radius, h);
    for (int b = 0; b < blocks; ++b) {
        // Counted negative: subtracting the -1 masks adds one per 0.
        __m256i c = zero;
        __m256i const top = zeros(in + 32 * b);
        for (int k = 0; k < radius; ++k)
            c = _mm256_sub_epi8(c, top);
        for (int y = 0; y < inside; ++y)
            c = _mm256_sub_epi8(c, zeros(in + y * source.pitch + 32 * b));
        if (radius > h) {
            __m256i const bottom = zeros(in + (h - 1) * source.pitch + 32 * b);
            for (int k = 0; k < radius - h; ++k)
                c = _mm256_sub_epi8(c, bottom);
        }
        count[b] = c;
    }
    for (int y = 0; y < h; ++y) {
        unsigned char const* entering = in + min_int(y + radius, h - 1) * source.pitch;
        unsigned char const* leaving = in + max_int(y - radius, 0) * source.pitch;
        unsigned char* row = out + y * target.pitch;
        prefetch_strip(in + min_int(y + radius + rows_ahead, h - 1) * source.pitch, 32 * blocks);
        prefetch_strip(out + min_int(y + rows_ahead, h - 1) * target.pitch, 32 * blocks);
        for (int b = 0; b < blocks; ++b) {
            __m256i const c = _mm256_sub_epi8(count[b], zeros(entering + 32 * b));
            __m256i const keep = _mm256_cmpeq_epi8(c, zero);
            auto* target_bytes = reinterpret_cast<__m256i*>(row + 32 * b);
            _mm256_storeu_si256(target_bytes, _mm256_and_si256(_mm256_loadu_si256(target_bytes), keep));
            count[b] = _mm256_add_epi8(c, zeros(leaving + 32 * b));
        }
    }
}

}  // namespace

void shrink_from_transparent_bpp1_rows_avx2(mask_plane const& source, mask_plane const& target, int radius,
                                            int first, int last)
{
    for (int y = first; y <= last; ++y)
        shrink_row(source.first + y * source.pitch, target.first + y * target.pitch, source.width, radius);
}

void shrink_from_transparent_bpp1_columns_avx2(mask_plane const& source, mask_plane const& target, int radius,
                                               int first, int last)
{
    auto const strip = radius <= byte_count_radius ? shrink_strip32_down_small : shrink_strip32_down;
    int x = first;
    for (; x + 32 * strip_blocks - 1 <= last; x += 32 * strip_blocks)
        strip(source, target, radius, x, strip_blocks);
    if (x + 31 <= last) {
        int const blocks = (last - x + 1) / 32;
        strip(source, target, radius, x, blocks);
        x += 32 * blocks;
    }
    if (x <= last)
        shrink_from_transparent_bpp1_columns_sse2(source, target, radius, x, last);
}

}  // namespace vg
