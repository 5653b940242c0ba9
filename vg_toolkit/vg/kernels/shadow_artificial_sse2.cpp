/*
 * Provides the scalar strength, combine and apply steps and runs the shared frame with them; the
 * AVX2 body calls the same steps for its heads and tails, so they must accept a count of 0 and any
 * alignment.
 */
#include <vg/kernels/shadow_artificial_steps.h>

#include <vg/core/thread_pool.h>
#include <vg/image/image_ops_shadow.h>

namespace vg {

void shadow_strength_sse2(unsigned char* shadow, std::size_t count, float strength)
{
    for (std::size_t i = 0; i < count; ++i) {
        float const v = float(shadow[i]) * strength;
        // Truncates; written so that a NaN product saturates too.
        shadow[i] = v < 255.0f ? static_cast<unsigned char>(v) : 255;
    }
}

void shadow_combine_sse2(unsigned char* shadow, unsigned char const* mask, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        shadow[i] = shadow[i] > mask[i] ? static_cast<unsigned char>(shadow[i] - mask[i]) : 0;
}

void shadow_apply_sse2(pixel_argb* pixels, unsigned char const* shadow, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        pixel_argb& p = pixels[i];
        // Read once, before alpha is replaced: colour 200 at alpha 128 becomes 100, and a fully
        // transparent pixel turns black, so it shows pure shadow.
        unsigned const a = p.a;
        p.b = static_cast<unsigned char>(p.b * a / 255);
        p.g = static_cast<unsigned char>(p.g * a / 255);
        p.r = static_cast<unsigned char>(p.r * a / 255);
        // Summed as unsigned int, so 200 + 100 reaches the clamp as 300 instead of wrapping.
        unsigned const alpha = a + shadow[i];
        p.a = static_cast<unsigned char>(alpha < 255 ? alpha : 255);
    }
}

void shadow_artificial_sse2(image_access<pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                            float offset, float spread)
{
    // Made at the first call, kept until process exit.
    static thread_pool<void> pool(2);
    static shadow_steps const steps{shadow_strength_sse2, shadow_combine_sse2, shadow_apply_sse2};
    shadow_artificial_run(view, shadow_parameters{strength, shadow_blur, mask_blur, offset, spread}, steps, pool);
}

}  // namespace vg
