// Blur of transparent-adjacent pixels, band jobs of the AVX2 build. The
// constants and rules are those of blur_transparent_adjacent_sse2.cpp. The
// one-byte jobs go one pixel at a time (seeding rows 32 samples at a time);
// the four-byte rows pass takes 8-row groups side by side (rounding), the
// columns pass 8 pixels side by side (rounding); the other lines truncate.

#include <vg/kernels/mask_band_jobs.h>

#include <immintrin.h>

#include <cstddef>

namespace vg {

namespace {

#include <vg/kernels/mask_kernel_steps.h>
#include <vg/kernels/mask_kernel_steps_avx2.h>

// See to_byte in blur_transparent_adjacent_sse2.cpp (truncating form).
inline int truncate_to_byte(float v)
{
    int const i = _mm_cvttss_si32(_mm_set_ss(v));
    return i <= 0 ? 0 : (i >= 255 ? 255 : i);
}

// See ramp_constants in blur_transparent_adjacent_sse2.cpp.
struct ramp_constants {
    float k1;
    float half;
    float k2;
    int g;
    float k4;
};

ramp_constants make_constants(int radius)
{
    int const m = 510 * radius + 255;
    float const fm = float(m);
    ramp_constants c;
    c.k1 = 255.0f / fm;
    c.half = fm * 0.5f;
    c.k2 = 255.0f / (fm - c.half);
    c.g = static_cast<int>(fm * 0.5f);
    c.k4 = 255.0f / float(m - c.g);
    return c;
}

// Sum of p[0 … count-1], 32 bytes at a time.
int sum_bytes(unsigned char const* p, int count)
{
    int k = 0;
    int s = 0;
    if (count >= 32) {
        __m256i acc = _mm256_setzero_si256();
        __m256i const zero = _mm256_setzero_si256();
        for (; k + 32 <= count; k += 32)
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + k)),
                                                         zero));
        __m128i const folded =
            _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
        s = static_cast<int>(_mm_cvtsi128_si64(folded) + _mm_extract_epi64(folded, 1));
    }
    for (; k < count; ++k)
        s += p[k];
    return s;
}

// One-byte row, one pixel at a time, truncating: see
// blur_transparent_adjacent_bpp1_line (rows pass); the 2r seed samples are
// added 32 at a time when there are 32 or more.
void ramp_row_bpp1(unsigned char const* in, unsigned char* out, int n, int radius, ramp_constants const& c)
{
    int const inside = min_int(radius, n);
    int s = radius * in[0] + sum_bytes(in, inside);
    if (radius > n)
        s += (radius - n) * in[n - 1];
    for (int i = 0; i < n; ++i) {
        s += in[min_int(i + radius, n - 1)];
        int const v = in[i];
        out[i] = static_cast<unsigned char>(v == 0 ? 0 : truncate_to_byte(float(s) * c.k1));
        s -= in[max_int(i - radius, 0)];
    }
}

inline __m256i alphas(__m256i pixels) { return _mm256_srli_epi32(pixels, 24); }

inline __m256i ramp_alpha(__m256i s, __m256i g, __m256 k4)
{
    __m256i const v = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(s, g)), k4));
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// See ramp_block4_down in blur_transparent_adjacent_sse2.cpp: 8 pixels.
void ramp_block8_down(mask_plane const& source, mask_plane const& target, int radius, int x)
{
    ramp_constants const c = make_constants(radius);
    int const h = source.height;
    unsigned char const* in = source.first + 4 * static_cast<std::ptrdiff_t>(x);
    unsigned char* out = target.first + 4 * static_cast<std::ptrdiff_t>(x);
    std::ptrdiff_t const in_pitch = source.pitch;
    std::ptrdiff_t const out_pitch = target.pitch;

    __m256i s = _mm256_mullo_epi32(alphas(load_32(in)), _mm256_set1_epi32(radius));
    int const inside = min_int(radius, h);
    for (int y = 0; y < inside; ++y)
        s = _mm256_add_epi32(s, alphas(load_32(in + y * in_pitch)));
    if (radius > h)
        s = _mm256_add_epi32(
            s, _mm256_mullo_epi32(alphas(load_32(in + (h - 1) * in_pitch)), _mm256_set1_epi32(radius - h)));

    __m256i const g = _mm256_set1_epi32(c.g);
    __m256 const k4 = _mm256_set1_ps(c.k4);
    __m256i const zero = _mm256_setzero_si256();
    __m256i const colour_mask = _mm256_set1_epi32(0x00ffffff);
    for (int y = 0; y < h; ++y) {
        s = _mm256_add_epi32(s, alphas(load_32(in + min_int(y + radius, h - 1) * in_pitch)));
        __m256i const v = ramp_alpha(s, g, k4);
        unsigned char* row = out + y * out_pitch;
        __m256i const old = load_32(row);
        __m256i const changed = _mm256_or_si256(_mm256_and_si256(old, colour_mask), _mm256_slli_epi32(v, 24));
        __m256i const keep = _mm256_cmpeq_epi32(alphas(load_32(in + y * in_pitch)), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), _mm256_blendv_epi8(changed, old, keep));
        s = _mm256_sub_epi32(s, alphas(load_32(in + max_int(y - radius, 0) * in_pitch)));
    }
}

// Eight rows s … s+7 side by side, one alpha sum per row, rounding. Each
// column gathers the entering, current and leaving pixels of the 8 rows.
void ramp_group8_rows(mask_plane const& source, mask_plane const& target, int radius, int s_row)
{
    ramp_constants const c = make_constants(radius);
    int const n = source.width;
    unsigned char const* in = source.first + s_row * source.pitch;
    unsigned char* out = target.first + s_row * target.pitch;
    int const in_pitch = static_cast<int>(source.pitch);
    __m256i const offsets = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(in_pitch));
    auto gather = [&](int x) {
        return _mm256_i32gather_epi32(reinterpret_cast<int const*>(in + 4 * static_cast<std::ptrdiff_t>(x)), offsets,
                                      1);
    };

    __m256i s = _mm256_mullo_epi32(alphas(gather(0)), _mm256_set1_epi32(radius));
    int const inside = min_int(radius, n);
    for (int k = 0; k < inside; ++k)
        s = _mm256_add_epi32(s, alphas(gather(k)));
    if (radius > n)
        s = _mm256_add_epi32(s, _mm256_mullo_epi32(alphas(gather(n - 1)), _mm256_set1_epi32(radius - n)));

    __m256i const g = _mm256_set1_epi32(c.g);
    __m256 const k4 = _mm256_set1_ps(c.k4);
    __m256i const zero = _mm256_setzero_si256();
    __m256i const colour_mask = _mm256_set1_epi32(0x00ffffff);
    alignas(32) int result[8];
    for (int x = 0; x < n; ++x) {
        s = _mm256_add_epi32(s, alphas(gather(min_int(x + radius, n - 1))));
        __m256i const current = gather(x);
        __m256i const changed =
            _mm256_or_si256(_mm256_and_si256(current, colour_mask), _mm256_slli_epi32(ramp_alpha(s, g, k4), 24));
        // Where the image pixel's alpha is 0, T is that pixel.
        __m256i const keep = _mm256_cmpeq_epi32(alphas(current), zero);
        _mm256_store_si256(reinterpret_cast<__m256i*>(result), _mm256_blendv_epi8(changed, current, keep));
        for (int k = 0; k < 8; ++k)
            __builtin_memcpy(out + k * target.pitch + 4 * static_cast<std::ptrdiff_t>(x), &result[k], 4);
        s = _mm256_sub_epi32(s, alphas(gather(max_int(x - radius, 0))));
    }
}

}  // namespace

void blur_transparent_adjacent_bpp1_rows_avx2(mask_plane const& source, mask_plane const& target, int radius,
                                              int first, int last)
{
    ramp_constants const c = make_constants(radius);
    for (int y = first; y <= last; ++y)
        ramp_row_bpp1(source.first + y * source.pitch, target.first + y * target.pitch, source.width, radius, c);
}

void blur_transparent_adjacent_bpp1_columns_avx2(mask_plane const& source, mask_plane const& target, int radius,
                                                 int first, int last)
{
    // One pixel at a time, as in the baseline build.
    blur_transparent_adjacent_bpp1_columns_sse2(source, target, radius, first, last);
}

void blur_transparent_adjacent_bpp4_rows_avx2(mask_plane const& source, mask_plane const& target, int radius,
                                              int first, int last)
{
    // Groups start at `first` while their start is at most 8 * floor(last / 8) - 8,
    // so a group never holds the band's last row.
    int const group_limit = 8 * (last / 8) - 8;
    int y = first;
    for (; y <= group_limit; y += 8)
        ramp_group8_rows(source, target, radius, y);
    for (; y <= last; ++y)
        blur_transparent_adjacent_bpp4_line(source.first + y * source.pitch, 4, target.first + y * target.pitch, 4,
                                            source.width, radius, true, false);
}

void blur_transparent_adjacent_bpp4_columns_avx2(mask_plane const& source, mask_plane const& target, int radius,
                                                 int first, int last)
{
    int const n = last - first + 1;
    int const blocked = n >= 32 ? 32 * (n / 32) : 0;
    for (int x = first; x < first + blocked; x += 8)
        ramp_block8_down(source, target, radius, x);
    for (int x = first + blocked; x <= last; ++x)
        blur_transparent_adjacent_bpp4_line(source.first + 4 * static_cast<std::ptrdiff_t>(x), source.pitch,
                                            target.first + 4 * static_cast<std::ptrdiff_t>(x), target.pitch,
                                            source.height, radius, false, false);
}

}  // namespace vg
