#pragma once
// Members of image_unified<Impl> for the mask filters (box blur, blur of
// transparent-adjacent pixels, shrink from transparent).
//
// Every filter is reached in three steps: the member below (tests the radius
// and the bytes per pixel), a template per bytes per pixel (asserts the size
// and picks the AVX2 or the baseline body) and a body per instruction set and
// storage kind, which runs a rows pass and then a columns pass in bands with
// one scratch image per call. A radius below 1 changes nothing. 0 is fully
// transparent and 255 fully opaque; four-byte pixels are B, G, R, A.
//
// Rounding follows each body's vector split, so the box blur and the
// four-byte blur of transparent-adjacent pixels may differ by one between
// the two builds and with the worker count; the shrink and the one-byte blur
// of transparent-adjacent pixels are the same everywhere.

#include <vg/core/image_simple.h>

namespace vg {

template <class Impl>
class image_unified;
class image_freeimage;
class image_crossbreed;

template <class Impl>
class image_ops_mask {
public:
    // Mean of a (2r+1) window along the rows (`rows`) and then along the
    // columns (`columns`); one-byte planes and all four channels of
    // four-byte images.
    void blur_box(int radius, bool rows, bool columns);
    // Zero pixels stay zero; pixels near them drop toward 0 and values below
    // 255 are pushed further down (one-byte planes, or the alpha byte).
    void blur_transparent_adjacent(int radius);
    // A pixel becomes 0 when a 0 pixel lies in the (2r+1) square around it
    // (one-byte planes only).
    void shrink_from_transparent(int radius);

protected:
    image_unified<Impl>& self() { return static_cast<image_unified<Impl>&>(*this); }
    image_unified<Impl> const& self() const { return static_cast<image_unified<Impl> const&>(*this); }
};

// Templates per bytes per pixel. Defined for the kinds that have a body:
// blur_box_bpp1 for image_simple<1>; the bpp4 templates for image_simple<4>,
// image_crossbreed and image_freeimage; the bpp1 templates of the other two
// families for image_simple<1> and image_freeimage.
template <class Impl>
void blur_box_bpp1(image_unified<Impl>& img, int radius, bool rows, bool columns);
template <class Impl>
void blur_box_bpp4(image_unified<Impl>& img, int radius, bool rows, bool columns);
template <class Impl>
void blur_transparent_adjacent_bpp1(image_unified<Impl>& img, int radius);
template <class Impl>
void blur_transparent_adjacent_bpp4(image_unified<Impl>& img, int radius);
template <class Impl>
void shrink_from_transparent_bpp1(image_unified<Impl>& img, int radius);
template <class Impl>
void shrink_from_transparent_bpp4(image_unified<Impl>& img, int radius);

// Bodies. The *_sse2 bodies are the baseline build (SSE4.1).
void blur_box_bpp1_sse2(image_unified<image_simple<1, unsigned char>>& image, int radius, bool rows, bool columns);
void blur_box_bpp1_avx2(image_unified<image_simple<1, unsigned char>>& image, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius, bool rows,
                                bool columns);
void blur_box_bpp4_avx2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius, bool rows,
                                bool columns);
void blur_box_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& image, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& image, int radius, bool rows, bool columns);
void blur_box_bpp4_sse2_freeimage(image_unified<image_freeimage>& image, int radius, bool rows, bool columns);
void blur_box_bpp4_avx2_freeimage(image_unified<image_freeimage>& image, int radius, bool rows, bool columns);

void blur_transparent_adjacent_bpp1_sse2_simple1(image_unified<image_simple<1, unsigned char>>& image, int radius);
void blur_transparent_adjacent_bpp1_avx2_simple1(image_unified<image_simple<1, unsigned char>>& image, int radius);
void blur_transparent_adjacent_bpp1_sse2_freeimage(image_unified<image_freeimage>& image, int radius);
void blur_transparent_adjacent_bpp1_avx2_freeimage(image_unified<image_freeimage>& image, int radius);
void blur_transparent_adjacent_bpp4_sse2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius);
void blur_transparent_adjacent_bpp4_avx2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius);
void blur_transparent_adjacent_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& image, int radius);
void blur_transparent_adjacent_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& image, int radius);
void blur_transparent_adjacent_bpp4_sse2_freeimage(image_unified<image_freeimage>& image, int radius);
void blur_transparent_adjacent_bpp4_avx2_freeimage(image_unified<image_freeimage>& image, int radius);

void shrink_from_transparent_bpp1_sse2_simple1(image_unified<image_simple<1, unsigned char>>& image, int radius);
void shrink_from_transparent_bpp1_avx2_simple1(image_unified<image_simple<1, unsigned char>>& image, int radius);
void shrink_from_transparent_bpp1_sse2_freeimage(image_unified<image_freeimage>& image, int radius);
void shrink_from_transparent_bpp1_avx2_freeimage(image_unified<image_freeimage>& image, int radius);
void shrink_from_transparent_bpp4_sse2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius);
void shrink_from_transparent_bpp4_avx2_simple4(image_unified<image_simple<4, unsigned char>>& image, int radius);
void shrink_from_transparent_bpp4_sse2_crossbreed(image_unified<image_crossbreed>& image, int radius);
void shrink_from_transparent_bpp4_avx2_crossbreed(image_unified<image_crossbreed>& image, int radius);
void shrink_from_transparent_bpp4_sse2_freeimage(image_unified<image_freeimage>& image, int radius);
void shrink_from_transparent_bpp4_avx2_freeimage(image_unified<image_freeimage>& image, int radius);

}  // namespace vg
