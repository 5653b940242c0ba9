/*
 * Runs the blend in three layers: the image template settles format and size, the threaded runner
 * cuts the output into pixel ranges, and the policy sends each range to the AVX2 or SSE2 body. The
 * AVX2 body passes its leftover pixels to the SSE2 one, and that one passes its own to the scalar
 * loop. The three must therefore agree to the bit, or a pixel's value would depend on where a
 * range ends.
 */
#include "output/image_blend_alpha.h"

#include "output/output_pixels.h"

#include <vg/core/cpu_features.h>
#include <vg/image/image_threaded_process.h>

namespace vg {

void blend_alpha_mul_scalar(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                            std::size_t pixels)
{
    for (std::size_t i = 0; i < pixels * 4; i += 4) {
        // Both alphas are read before the pixel is written, because the output may be either input
        // buffer.
        unsigned const fa = foreground[i + 3];
        unsigned const ba = background[i + 3];
        for (int c = 0; c < 3; ++c)
            output[i + c] = static_cast<unsigned char>((foreground[i + c] * fa + background[i + c] * (255 - fa)) / 255);
        // With fa = ba = 128 this is 255 - 127 * 127 / 255 = 255 - 63 = 192; an opaque background
        // gives 255 whatever fa is.
        output[i + 3] = static_cast<unsigned char>(255 - (255 - fa) * (255 - ba) / 255);
    }
}

void policy_alpha_mul::blend(unsigned char const* background, unsigned char const* foreground, unsigned char* output,
                             std::size_t pixels)
{
    if (simd_availability::instance().avx2)
        blend_alpha_mul_avx2(background, foreground, output, pixels);
    else
        blend_alpha_mul_sse2(background, foreground, output, pixels);
}

namespace {

template <class Impl>
void check_four_bytes(image_unified<Impl> const& image, char const* role)
{
    if (image.bytes_per_pixel() != 4)
        throw exception(QString("ERROR: image_blend_alpha needs 32-bit pixels (%1 image).").arg(role).toStdString());
}

}  // namespace

template <class ImplA, class ImplF, class ImplO, class Policy>
void image_blend_alpha(image_unified<ImplA>& background, image_unified<ImplF>& foreground,
                       image_unified<ImplO>& output)
{
    int const w = background.width();
    int const h = background.height();
    // An empty background empties the output and returns before the format checks, so it is never
    // refused.
    if (w < 1 || h < 1) {
        output = image_unified<ImplO>();
        return;
    }
    check_four_bytes(background, "background");
    check_four_bytes(foreground, "foreground");
    // This replaces the caller's own foreground object, which keeps the new size afterwards.
    if (foreground.width() != w || foreground.height() != h)
        foreground = foreground.scaled_bilinear(w, h);
    // Every pixel is written below, so a new output is not filled first.
    if (output.width() != w || output.height() != h)
        output = ::output::detail::allocate_32bit<image_unified<ImplO>>(w, h);
    check_four_bytes(output, "output");

    // Taken only now, since the resize above may have replaced the foreground's pixels.
    unsigned char const* const a = background.data_row(0);
    unsigned char const* const f = foreground.data_row(0);
    image_threaded_process<ImplO>(
        output, [a, f](image_unified<ImplO>&, unified_pixel_iterator<ImplO> first, unified_pixel_iterator<ImplO> end,
                       unsigned offset) {
            // The iterators hold byte pointers, so the distance is divided by four; offset is
            // likewise added as bytes.
            std::size_t const pixels = static_cast<std::size_t>(end.pixel - first.pixel) / 4;
            Policy::blend(a + offset, f + offset, first.pixel, pixels);
        });
}

template void image_blend_alpha<image_freeimage, image_freeimage, image_crossbreed, policy_alpha_mul>(
    image_unified<image_freeimage>&, image_unified<image_freeimage>&, image_unified<image_crossbreed>&);
template void image_blend_alpha<image_freeimage, image_freeimage, image_freeimage, policy_alpha_mul>(
    image_unified<image_freeimage>&, image_unified<image_freeimage>&, image_unified<image_freeimage>&);

}  // namespace vg
