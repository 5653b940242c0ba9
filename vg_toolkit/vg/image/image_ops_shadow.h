#pragma once
// Members of image_unified<Impl> for the artificial shadow, the stack blur
// and the sub-image copy with fill.
// image_unified derives from this class; members reach the image through
// self(). Bodies live in shadow_artificial.cpp, stack_blur.cpp and
// subimage_copy.cpp, instantiated there for every kind that has them.

#include <vg/core/image_access.h>

namespace vg {

template <class Impl>
class image_unified;

template <class Impl>
class image_ops_shadow {
public:
    // Lays a soft black shadow of the image's own alpha under the subject, in
    // place (four bytes per pixel, B, G, R, A). The blurs and the shift are
    // fractions of the longer image side: shadow_blur blurs the shadow,
    // offset moves the cut-out silhouette up, spread widens it sideways and
    // mask_blur softens it. Opaque pixels keep their colour; strength <= 0
    // changes nothing. Throws the toolkit assertion "bytes_per_pixel()==4"
    // on other pixel sizes (always for the one-byte plane).
    void shadow_artificial(float strength, float shadow_blur, float mask_blur, float offset, float spread);

    // Stack blur of all four channels in place, edges repeated. Radii above
    // 254 blur with 254 (the divisor table and the 32-bit sums end there);
    // radius <= 0 changes nothing. Throws vg::exception on kinds without
    // four bytes per pixel.
    void blur(int radius);

    // Raster kinds with 1 or 4 bytes per pixel: a new w x h raster copied from
    // the window at (x, y) of this one; pixels outside the source are `fill`.
    // w <= 0 or h <= 0 takes the source's width or height. No tags, cleared
    // flags; throws std::bad_alloc when the block cannot be allocated.
    image_unified<Impl> cropped(int x, int y, int w, int h, unsigned char fill) const;

protected:
    image_unified<Impl>& self() { return static_cast<image_unified<Impl>&>(*this); }
    image_unified<Impl> const& self() const { return static_cast<image_unified<Impl> const&>(*this); }
};

// The two bodies of the artificial shadow on a four-byte pixel view; the
// member above picks one by simd_availability. The AVX2 body may differ by
// 1 per channel in the strength and apply steps.
void shadow_artificial_sse2(image_access<pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                            float offset, float spread);
void shadow_artificial_avx2(image_access<pixel_argb> view, float strength, float shadow_blur, float mask_blur,
                            float offset, float spread);

}  // namespace vg
