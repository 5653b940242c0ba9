#pragma once
// The shared frame of the two artificial-shadow bodies. The bodies differ
// only in three band steps, which they hand in as plain functions on
// pointers and lengths (so that the AVX2 unit needs no template of the
// image model); the frame runs everything else.

#include <vg/core/image_access.h>

#include <cstddef>

namespace vg {

template <class Result>
class thread_pool;

struct shadow_parameters {
    float strength;
    float shadow_blur;
    float mask_blur;
    float offset;
    float spread;
};

struct shadow_steps {
    // shadow[i] = min(shadow[i] * strength, 255)
    void (*strength)(unsigned char* shadow, std::size_t count, float strength);
    // shadow[i] = max(shadow[i] - mask[i], 0)
    void (*combine)(unsigned char* shadow, unsigned char const* mask, std::size_t count);
    // colours scaled by alpha / 255, alpha = min(alpha + shadow[i], 255)
    void (*apply)(pixel_argb* pixels, unsigned char const* shadow, std::size_t count);
};

// Runs the shadow on `view` with the body's steps, the mask and shadow jobs
// on `pool` (two workers). Returns when both jobs and every band are done;
// an exception of a job is rethrown here.
void shadow_artificial_run(image_access<pixel_argb> view, shadow_parameters const& parameters,
                           shadow_steps const& steps, thread_pool<void>& pool);

// The baseline steps; the AVX2 steps use them for their heads and tails.
void shadow_strength_sse2(unsigned char* shadow, std::size_t count, float strength);
void shadow_combine_sse2(unsigned char* shadow, unsigned char const* mask, std::size_t count);
void shadow_apply_sse2(pixel_argb* pixels, unsigned char const* shadow, std::size_t count);

}  // namespace vg
