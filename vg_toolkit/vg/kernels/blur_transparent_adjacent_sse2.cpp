// Blur of transparent-adjacent pixels, band jobs of the baseline build.
//
// Constants, in single precision and in this order (they decide the last
// bit of the results, e.g. a uniform 255 at r = 20 ends at 252):
//   M  = 255 (2r+1)               largest window sum
//   k1 = 255 / float(M)           one-byte rows: box average
//   H  = float(M) * 0.5           one-byte columns: ramp around the float half
//   k2 = 255 / (float(M) - H)
//   G  = int(float(M) * 0.5)      four-byte passes: integer half (255r + 127)
//   k4 = 255 / float(M - G)
// A pixel step truncates, a vector step (columns side by side) rounds to
// nearest even; both clamp to 0 … 255.

#include <vg/kernels/mask_band_jobs.h>

#include <smmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vg {

namespace {

#include <vg/kernels/mask_kernel_steps.h>

inline int to_byte(float v, bool round)
{
    int const i = round ? _mm_cvtss_si32(_mm_set_ss(v)) : _mm_cvttss_si32(_mm_set_ss(v));
    return i <= 0 ? 0 : (i >= 255 ? 255 : i);
}

struct ramp_constants {
    float k1;
    float half;
    float k2;
    int g;
    float k4;

    explicit ramp_constants(int radius)
    {
        int const m = 510 * radius + 255;
        float const fm = float(m);
        k1 = 255.0f / fm;
        half = fm * 0.5f;
        k2 = 255.0f / (fm - half);
        g = static_cast<int>(fm * 0.5f);
        k4 = 255.0f / float(m - g);
    }
};

inline __m128i alphas(__m128i pixels) { return _mm_srli_epi32(pixels, 24); }
inline __m128i load_16(unsigned char const* p) { return _mm_loadu_si128(reinterpret_cast<__m128i const*>(p)); }

// Four adjacent pixels of one column band, side by side down the whole
// height, rounding: T (source) alphas summed, S (target) alpha replaced
// where T's alpha is not 0.
void ramp_block4_down(mask_plane const& source, mask_plane const& target, int radius, int x)
{
    ramp_constants const c(radius);
    int const h = source.height;
    unsigned char const* in = source.first + 4 * static_cast<std::ptrdiff_t>(x);
    unsigned char* out = target.first + 4 * static_cast<std::ptrdiff_t>(x);
    std::ptrdiff_t const in_pitch = source.pitch;
    std::ptrdiff_t const out_pitch = target.pitch;

    __m128i s = _mm_mullo_epi32(alphas(load_16(in)), _mm_set1_epi32(radius));
    int const inside = min_int(radius, h);
    for (int y = 0; y < inside; ++y)
        s = _mm_add_epi32(s, alphas(load_16(in + y * in_pitch)));
    if (radius > h)
        s = _mm_add_epi32(s, _mm_mullo_epi32(alphas(load_16(in + (h - 1) * in_pitch)), _mm_set1_epi32(radius - h)));

    __m128i const g = _mm_set1_epi32(c.g);
    __m128 const k4 = _mm_set1_ps(c.k4);
    __m128i const zero = _mm_setzero_si128();
    __m128i const top = _mm_set1_epi32(255);
    __m128i const colour_mask = _mm_set1_epi32(0x00ffffff);
    for (int y = 0; y < h; ++y) {
        s = _mm_add_epi32(s, alphas(load_16(in + min_int(y + radius, h - 1) * in_pitch)));
        __m128i v = _mm_cvtps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(s, g)), k4));
        v = _mm_min_epi32(_mm_max_epi32(v, zero), top);
        unsigned char* row = out + y * out_pitch;
        __m128i const old = load_16(row);
        __m128i const changed = _mm_or_si128(_mm_and_si128(old, colour_mask), _mm_slli_epi32(v, 24));
        __m128i const keep = _mm_cmpeq_epi32(alphas(load_16(in + y * in_pitch)), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row), _mm_blendv_epi8(changed, old, keep));
        s = _mm_sub_epi32(s, alphas(load_16(in + max_int(y - radius, 0) * in_pitch)));
    }
}

}  // namespace

void blur_transparent_adjacent_bpp1_line(unsigned char const* in, std::ptrdiff_t in_step, unsigned char* out,
                                         std::ptrdiff_t out_step, int n, int radius, bool rows_pass)
{
    ramp_constants const c(radius);
    int s = seed_sum(in, in_step, n, radius);
    for (int i = 0; i < n; ++i) {
        s += in[min_int(i + radius, n - 1) * in_step];
        int const v = in[i * in_step];
        if (rows_pass)
            out[i * out_step] = static_cast<unsigned char>(v == 0 ? 0 : to_byte(float(s) * c.k1, false));
        else if (v != 0)
            out[i * out_step] = static_cast<unsigned char>(to_byte((float(s) - c.half) * c.k2, false));
        s -= in[max_int(i - radius, 0) * in_step];
    }
}

void blur_transparent_adjacent_bpp4_line(unsigned char const* in, std::ptrdiff_t in_step, unsigned char* out,
                                         std::ptrdiff_t out_step, int n, int radius, bool rows_pass, bool round)
{
    ramp_constants const c(radius);
    unsigned char const* in_alpha = in + 3;
    int s = seed_sum(in_alpha, in_step, n, radius);
    for (int i = 0; i < n; ++i) {
        s += in_alpha[min_int(i + radius, n - 1) * in_step];
        unsigned char const* pixel = in + i * in_step;
        unsigned char* o = out + i * out_step;
        if (rows_pass) {
            std::memcpy(o, pixel, 4);
            if (pixel[3] != 0)
                o[3] = static_cast<unsigned char>(to_byte(float(s - c.g) * c.k4, round));
        } else if (pixel[3] != 0) {
            o[3] = static_cast<unsigned char>(to_byte(float(s - c.g) * c.k4, round));
        }
        s -= in_alpha[max_int(i - radius, 0) * in_step];
    }
}

void blur_transparent_adjacent_bpp1_rows_sse2(mask_plane const& source, mask_plane const& target, int radius,
                                              int first, int last)
{
    for (int y = first; y <= last; ++y)
        blur_transparent_adjacent_bpp1_line(source.first + y * source.pitch, 1, target.first + y * target.pitch, 1,
                                            source.width, radius, true);
}

// Columns one pixel at a time, side by side row after row (a strip of sums
// in a local array), so that rows are read in runs rather than a byte a page.
void blur_transparent_adjacent_bpp1_columns_sse2(mask_plane const& source, mask_plane const& target, int radius,
                                                 int first, int last)
{
    constexpr int strip = 512;
    ramp_constants const c(radius);
    int const h = source.height;
    int sums[strip];
    for (int x0 = first; x0 <= last; x0 += strip) {
        int const n = min_int(strip, last - x0 + 1);
        for (int k = 0; k < n; ++k)
            sums[k] = seed_sum(source.first + x0 + k, source.pitch, h, radius);
        for (int y = 0; y < h; ++y) {
            unsigned char const* entering = source.first + min_int(y + radius, h - 1) * source.pitch + x0;
            unsigned char const* current = source.first + y * source.pitch + x0;
            unsigned char const* leaving = source.first + max_int(y - radius, 0) * source.pitch + x0;
            unsigned char* row = target.first + y * target.pitch + x0;
            for (int k = 0; k < n; ++k) {
                int const s = sums[k] + entering[k];
                if (current[k] != 0)
                    row[k] = static_cast<unsigned char>(to_byte((float(s) - c.half) * c.k2, false));
                sums[k] = s - leaving[k];
            }
        }
    }
}

void blur_transparent_adjacent_bpp4_rows_sse2(mask_plane const& source, mask_plane const& target, int radius,
                                              int first, int last)
{
    for (int y = first; y <= last; ++y)
        blur_transparent_adjacent_bpp4_line(source.first + y * source.pitch, 4, target.first + y * target.pitch, 4,
                                            source.width, radius, true, false);
}

void blur_transparent_adjacent_bpp4_columns_sse2(mask_plane const& source, mask_plane const& target, int radius,
                                                 int first, int last)
{
    int const n = last - first + 1;
    int const blocked = n >= 16 ? 16 * (n / 16) : 0;
    for (int x = first; x < first + blocked; x += 4)
        ramp_block4_down(source, target, radius, x);
    for (int x = first + blocked; x <= last; ++x)
        blur_transparent_adjacent_bpp4_line(source.first + 4 * static_cast<std::ptrdiff_t>(x), source.pitch,
                                            target.first + 4 * static_cast<std::ptrdiff_t>(x), target.pitch,
                                            source.height, radius, false, false);
}

}  // namespace vg
