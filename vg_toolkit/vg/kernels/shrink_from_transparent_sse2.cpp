// Shrink from transparent, band jobs of the baseline build: scalar running
// counts of 0 samples, one row or one column at a time. Every body and every
// band split gives the same result, since the jobs only count.

#include <vg/kernels/mask_band_jobs.h>

#include <smmintrin.h>

#include <cstddef>

namespace vg {

namespace {

#include <vg/kernels/mask_kernel_steps.h>

}  // namespace

void shrink_from_transparent_bpp1_line(unsigned char const* in, std::ptrdiff_t in_step, unsigned char* out,
                                       std::ptrdiff_t out_step, int n, int radius, bool rows_pass)
{
    // Zeros among the seed samples -r … r-1, clamped into the line.
    int const inside = min_int(radius, n);
    int c = in[0] == 0 ? radius : 0;
    for (int k = 0; k < inside; ++k)
        c += in[k * in_step] == 0;
    if (radius > n && in[(n - 1) * in_step] == 0)
        c += radius - n;
    auto step = [&](int i, unsigned char const* entering, unsigned char const* leaving) {
        c += *entering == 0;
        if (rows_pass)
            out[i * out_step] = c == 0 ? 255 : 0;
        else if (c != 0)
            out[i * out_step] = 0;
        c -= *leaving == 0;
    };
    // Head and tail clamp the window; the middle needs no clamping.
    int const middle_first = min_int(radius, n);
    int const middle_end = max_int(middle_first, n - radius);
    int i = 0;
    for (; i < middle_first; ++i)
        step(i, in + min_int(i + radius, n - 1) * in_step, in + max_int(i - radius, 0) * in_step);
    if (rows_pass && in_step == 1 && out_step == 1) {
        for (; i < middle_end; ++i) {
            c += in[i + radius] == 0;
            out[i] = c == 0 ? 255 : 0;
            c -= in[i - radius] == 0;
        }
    }
    for (; i < middle_end; ++i)
        step(i, in + (i + radius) * in_step, in + (i - radius) * in_step);
    for (; i < n; ++i)
        step(i, in + min_int(i + radius, n - 1) * in_step, in + max_int(i - radius, 0) * in_step);
}

void shrink_from_transparent_bpp1_rows_sse2(mask_plane const& source, mask_plane const& target, int radius,
                                            int first, int last)
{
    for (int y = first; y <= last; ++y)
        shrink_from_transparent_bpp1_line(source.first + y * source.pitch, 1, target.first + y * target.pitch, 1,
                                          source.width, radius, true);
}

// Columns one at a time, but side by side row after row (a strip of counts
// in a local array), so that rows are read in runs rather than a byte a page.
void shrink_from_transparent_bpp1_columns_sse2(mask_plane const& source, mask_plane const& target, int radius,
                                               int first, int last)
{
    constexpr int strip = 512;
    int const h = source.height;
    int counts[strip];
    for (int x0 = first; x0 <= last; x0 += strip) {
        int const n = min_int(strip, last - x0 + 1);
        int const inside = min_int(radius, h);
        for (int k = 0; k < n; ++k)
            counts[k] = source.first[x0 + k] == 0 ? radius : 0;
        for (int y = 0; y < inside; ++y) {
            unsigned char const* row = source.first + y * source.pitch + x0;
            for (int k = 0; k < n; ++k)
                counts[k] += row[k] == 0;
        }
        if (radius > h) {
            unsigned char const* row = source.first + (h - 1) * source.pitch + x0;
            for (int k = 0; k < n; ++k)
                counts[k] += row[k] == 0 ? radius - h : 0;
        }
        for (int y = 0; y < h; ++y) {
            unsigned char const* entering = source.first + min_int(y + radius, h - 1) * source.pitch + x0;
            unsigned char const* leaving = source.first + max_int(y - radius, 0) * source.pitch + x0;
            unsigned char* row = target.first + y * target.pitch + x0;
            // Written back unchanged where the window holds no 0: without a
            // branch the loop runs in vector registers.
            for (int k = 0; k < n; ++k) {
                int const c = counts[k] + (entering[k] == 0);
                row[k] = c != 0 ? 0 : row[k];
                counts[k] = c - (leaving[k] == 0);
            }
        }
    }
}

}  // namespace vg
