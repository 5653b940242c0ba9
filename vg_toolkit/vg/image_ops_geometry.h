#pragma once
// Members of image_unified<Impl> for scaling, rotation, drawing of lines and polygons, the straightening-angle estimate.
// image_unified derives from this class; members reach the image through
// self(). Declarations only need the forward declarations below; bodies may
// use the complete image model (include "vg/image_unified.h" where defined).

namespace vg {

template <class Impl>
class image_unified;

template <class Impl>
class image_ops_geometry {
protected:
    image_unified<Impl>& self() { return static_cast<image_unified<Impl>&>(*this); }
    image_unified<Impl> const& self() const { return static_cast<image_unified<Impl> const&>(*this); }
};

}  // namespace vg
