#pragma once
// Alpha blending of a foreground over a background into a third image.
//
//   o.c = floor((f.c * f.a + b.c * (255 - f.a)) / 255)   for c = R, G, B
//   o.a = 255 - floor((255 - f.a) * (255 - b.a) / 255)
//
// The colour is not divided by the resulting alpha. All three images are
// 32-bit B,G,R,A with rows back to back, so one byte offset names the same
// pixel in each. Bodies: a scalar one and SSE2/AVX2 ones (the latter in
// image_blend_alpha_sse2.cpp / _avx2.cpp) with identical results; the
// processor's features pick one (HALVERN_SIMD=baseline forces SSE2).

#include <vg/image/image_unified.h>

#include <cstddef>

namespace vg {

// The one blending policy: multiply by the foreground's alpha.
struct policy_alpha_mul {
    static void blend(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                      std::size_t pixels);
};

// The bodies, over `pixels` pixels of each buffer (any alignment). The
// output may be the background or the foreground buffer.
void blend_alpha_mul_scalar(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                            std::size_t pixels);
void blend_alpha_mul_sse2(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                          std::size_t pixels);
void blend_alpha_mul_avx2(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                          std::size_t pixels);

// Puts `foreground` over `background` into `output`. The background fixes
// the size W x H: a foreground of another size is replaced by its bilinear
// resize, an empty output or one of another size by a new W x H image (its
// old pixels do not matter, every pixel is written). The pixels run in row
// ranges, one thread each (the pixel-range runner). Images other than four
// bytes per pixel are refused with vg::exception before any work; a new
// output that cannot be allocated throws std::bad_alloc. Instances:
// (FreeImage, FreeImage, crossbreed) and (FreeImage, FreeImage, FreeImage).
template <class ImplA, class ImplF, class ImplO, class Policy>
void image_blend_alpha(image_unified<ImplA>& background, image_unified<ImplF>& foreground,
                       image_unified<ImplO>& output);

}  // namespace vg
