#pragma once
// Members of image_unified<Impl> for orientation, fill and translation,
// gamma and black/white stretch, packing of grey planes.
// image_unified derives from this class; members reach the image through
// self(). The bodies live in orientation.cpp, fill_translate.cpp,
// gamma_stretch.cpp and pack_planes.cpp, instantiated for the kinds that
// have each member.
//
// Kinds and members:
//   correct_orientation, fill, translated   every kind
//   gamma, adjust_black_white                every kind (unsupported pixel
//                                            sizes print a notice)
//   pack, unpack_rg                          image_simple<4>, image_crossbreed,
//                                            image_freeimage

#include <vg/core/pixel.h>

namespace vg {

template <class Impl>
class image_unified;
template <int N, class T>
class image_simple;
class image_freeimage;
class image_crossbreed;

// The value type of fill and translated: pixel<N> for the simple kinds,
// pixel_argb for the FreeImage and QImage kinds.
template <class Impl>
struct fill_pixel {
    using type = pixel_argb;
};
template <int N, class T>
struct fill_pixel<image_simple<N, T>> {
    using type = pixel<N, T>;
};
template <class Impl>
using fill_pixel_t = typename fill_pixel<Impl>::type;

template <class Impl>
class image_ops_basic {
public:
    using grey_plane = image_unified<image_simple<1, unsigned char>>;

    // Mirrors, turns or transposes in place by orientation code 2..8
    // (6 = quarter turn counter-clockwise, 8 = clockwise); any other code
    // changes nothing. Tags and file-kind flags are kept.
    void correct_orientation(int code);

    // Sets every pixel. The FreeImage kind needs 4 bytes per pixel.
    void fill(fill_pixel_t<Impl> value);
    // A copy moved by (dx, dy), uncovered pixels set to `fill_value`; a zero
    // shift returns a full copy (tags and flags included).
    image_unified<Impl> translated(int dx, int dy, fill_pixel_t<Impl> fill_value) const;

    // Raises the colour channels to the power g through a table (1, 4 or 8
    // bytes per pixel).
    void gamma(float g);
    // Stretches the colour channels between the levels that cut `percent`
    // per cent of the pixels at each end (4 or 8 bytes per pixel).
    void adjust_black_white(float percent);

    // Replaces the image by a 32-bit image of a's size: red = a, green = b
    // (when b has a's size, else 0), blue 0, alpha 255.
    void pack(grey_plane const& a, grey_plane const& b);
    // Reads red into a and green into b (an 8-bit grey image gives a = grey,
    // b = 0); planes of another size are resized first.
    void unpack_rg(grey_plane& a, grey_plane& b) const;

protected:
    image_unified<Impl>& self() { return static_cast<image_unified<Impl>&>(*this); }
    image_unified<Impl> const& self() const { return static_cast<image_unified<Impl> const&>(*this); }
};

}  // namespace vg
