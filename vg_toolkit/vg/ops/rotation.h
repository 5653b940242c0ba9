#pragma once
// Band bodies of image_unified<Impl>::rotated, one per pixel width and
// instruction set (rotation_sse2.cpp, rotation_avx2.cpp); the member picks
// one in rotation.cpp. They work on plain pointers so that no image code is
// compiled for AVX2.
//
// Source and result are w x h with rows `stride` bytes apart; the source is
// one block (row y at src + y * src_stride, and the AVX2 bodies address it
// as src + (y * w + x) * bytes, so src_stride must be w * bytes), followed
// by at least 16 spare readable bytes (the one-byte AVX2 body reads up to 14
// past the last pixel). The body writes rows first_row..last_row, columns
// 0..w - 1.
//
// Rounding differs per body and is part of the result: in a block
// (4 pixels SSE, 8 pixels AVX2) nearest positions round to even, in the
// tail they truncate; the one-byte bilinear value rounds to even in AVX2
// blocks and half away from zero elsewhere; the three-byte kind uses an
// integer form and has no AVX2 blocks.

namespace vg {
namespace rotation {

struct band {
    unsigned char const* src;
    int src_stride;
    unsigned char* dst;
    int dst_stride;
    int w;
    int h;
    int first_row;
    int last_row;
    float rad;
    bool bilinear;
};

void rotate_band_w8_sse2(band const& b);
void rotate_band_rgb24_sse2(band const& b);
void rotate_band_argb32_sse2(band const& b);

void rotate_band_w8_avx2(band const& b);
void rotate_band_rgb24_avx2(band const& b);
void rotate_band_argb32_avx2(band const& b);

}  // namespace rotation
}  // namespace vg
