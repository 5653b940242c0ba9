#pragma once
// Members of image_unified<Impl> for scaling, rotation, drawing of lines and
// polygons, the straightening-angle estimate.
// image_unified derives from this class; members reach the image through
// self(). The bodies live in scaling.cpp, rotation.cpp, drawing.cpp and
// straightening.cpp, instantiated there for the kinds that have them:
//
//   scaled_*                 image_simple<1>, image_simple<4>, crossbreed, FreeImage
//   rotated, draw_*,
//   correct_rotation         all five kinds
//
// The FreeImage kind is scaled at 1 or 4 bytes per pixel and rotated, drawn
// into and measured at 4 bytes per pixel; other depths are refused on the
// calling thread before any pixel work starts.

#include <vg/core/pixel.h>

#include <QRect>

#include <vector>

namespace vg {

template <class Impl>
class image_unified;
template <int N, class T>
class image_simple;

// The paint value of the drawing members: the kind's own pixel for the
// simple kinds, a 0xAARRGGBB colour for FreeImage and QImage images.
template <class Impl>
struct geometry_paint {
    using type = pixel_argb;
};
template <int N, class T>
struct geometry_paint<image_simple<N, T>> {
    using type = pixel<N, T>;
};

// The mean of the middle half of the values (sorted ascending, positions
// n/4 to 3(n/4) - 1); 0 for fewer than four values.
float median_average(std::vector<float> values);

template <class Impl>
class image_ops_geometry {
public:
    using paint_type = typename geometry_paint<Impl>::type;

    // Nearest-neighbour resize to w x h.
    image_unified<Impl> scaled_fast(int w, int h) const;
    // Nearest-neighbour window: destination (dx, dy) samples source
    // (dx * factor + x, dy * factor + y); pixels outside the source are 0.
    // `centre` (FreeImage only) replaces x and y by a centring offset.
    image_unified<Impl> scaled_and_translated_fast(int x, int y, int w, int h, float factor, bool centre) const;
    // Bilinear when growing in either direction, exact area average when not.
    image_unified<Impl> scaled_bilinear(int w, int h) const;

    // A copy turned by `angle` degrees (clockwise) about (w/2, h/2); what
    // turns in from outside repeats the nearest edge pixel.
    image_unified<Impl> rotated(float angle, bool bilinear) const;

    // One-pixel line, both end points included, pixels replaced.
    void draw_line(int x0, int y0, int x1, int y1, paint_type paint);
    // Soft thick segment of a stroke; (previous_x, previous_y) is the far end
    // of the stroke's previous segment, (0, 0) when there is none, and a
    // negative previous radius or hardness takes this segment's value.
    void draw_line(int x0, int y0, int x1, int y1, paint_type paint, float radius, float hardness, int previous_x,
                   int previous_y, float previous_radius, float previous_hardness);
    void draw_path(std::vector<point_2d> const& points, paint_type paint, float radius, float hardness, bool closed);
    // Even-odd fill; returns the number of pixels written.
    int draw_polygon(std::vector<point_2d> const& points, paint_type paint, bool alpha_only);

    // Lean in degrees of the bright subject's centre line inside `rect`
    // (null: the whole image); positive when it moves right going down.
    float correct_rotation(QRect rect) const;

protected:
    image_unified<Impl>& self() { return static_cast<image_unified<Impl>&>(*this); }
    image_unified<Impl> const& self() const { return static_cast<image_unified<Impl> const&>(*this); }
};

}  // namespace vg
