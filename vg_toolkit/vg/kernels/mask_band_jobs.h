#pragma once
// The band jobs of the mask filters, on plain pointers so that the AVX2
// units see no template of the image model. Each job reads `source` and
// writes `target` (same width and height); a rows job handles the rows
// first … last (always whole rows), a columns job the columns first … last
// (always the whole height). Which lines of a band are vector steps, and so
// which rounding they use, depends on first and last.

#include <cstddef>

namespace vg {

// One plane as the jobs see it: scan line y starts at first + y * pitch.
struct mask_plane {
    unsigned char* first;
    std::ptrdiff_t pitch;
    int width;
    int height;
};

using mask_band_job = void (*)(mask_plane const& source, mask_plane const& target, int radius, int first, int last);

// Box blur.
void blur_box_bpp1_rows_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp1_columns_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp1_rows_avx2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp1_columns_avx2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp4_rows_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp4_columns_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp4_rows_avx2(mask_plane const&, mask_plane const&, int, int, int);
void blur_box_bpp4_columns_avx2(mask_plane const&, mask_plane const&, int, int, int);

// Blur of transparent-adjacent pixels (the four-byte jobs also serve the
// four-byte shrink).
void blur_transparent_adjacent_bpp1_rows_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp1_columns_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp1_rows_avx2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp1_columns_avx2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp4_rows_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp4_columns_sse2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp4_rows_avx2(mask_plane const&, mask_plane const&, int, int, int);
void blur_transparent_adjacent_bpp4_columns_avx2(mask_plane const&, mask_plane const&, int, int, int);

// Shrink from transparent, one byte.
void shrink_from_transparent_bpp1_rows_sse2(mask_plane const&, mask_plane const&, int, int, int);
void shrink_from_transparent_bpp1_columns_sse2(mask_plane const&, mask_plane const&, int, int, int);
void shrink_from_transparent_bpp1_rows_avx2(mask_plane const&, mask_plane const&, int, int, int);
void shrink_from_transparent_bpp1_columns_avx2(mask_plane const&, mask_plane const&, int, int, int);

// Scalar line code of the baseline units, compiled for the baseline and so
// safe to call from the AVX2 jobs too (the columns left over after their
// blocks, the lines outside their vector groups).
// One-byte box blur over columns first … last (side by side row after row),
// truncating.
void blur_box_bpp1_columns_truncate(mask_plane const& source, mask_plane const& target, int radius, int first,
                                    int last);
// Four-byte box blur over columns first … last, exact integer division.
void blur_box_bpp4_columns_exact(mask_plane const& source, mask_plane const& target, int radius, int first, int last);
// One-byte line of the blur of transparent-adjacent pixels, one pixel at a
// time, truncating: the box average (rows pass) or the ramp around the
// float half (columns pass, writing only where `in` is not 0).
void blur_transparent_adjacent_bpp1_line(unsigned char const* in, std::ptrdiff_t in_step, unsigned char* out,
                                         std::ptrdiff_t out_step, int n, int radius, bool rows_pass);
// Four-byte alpha ramp along a line of pixels `step` bytes apart: rows pass
// (out gets in's colour and the new alpha) or columns pass (out's alpha
// changes where in's alpha is not 0); `round` picks the vector-step rule.
void blur_transparent_adjacent_bpp4_line(unsigned char const* in, std::ptrdiff_t in_step, unsigned char* out,
                                         std::ptrdiff_t out_step, int n, int radius, bool rows_pass, bool round);
// One-byte shrink line: rows pass writes 255 where the window holds no 0,
// else 0; columns pass sets out to 0 where the window of `in` holds a 0.
void shrink_from_transparent_bpp1_line(unsigned char const* in, std::ptrdiff_t in_step, unsigned char* out,
                                       std::ptrdiff_t out_step, int n, int radius, bool rows_pass);

}  // namespace vg
