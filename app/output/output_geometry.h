#pragma once
// Geometric building blocks of the output composition: a window cut out of
// an image with a fill colour, the QImage kind copied into a FreeImage
// bitmap, the border width from the save panel's options, the subject
// shifted on a canvas of its own size, and the image on a canvas larger by
// the border on every side. Each exists for both kinds the composition
// makes (crossbreed for the output view, FreeImage for saving) with the same
// steps. Pixels are 32-bit B,G,R,A, rows top-down and back to back.
//
// Images the composition cannot allocate (sizes come from free text) throw
// std::bad_alloc; nothing here writes outside the images it makes.

#include "output/output_parameters.h"

#include <vg/core/pixel.h>
#include <vg/image/image_unified.h>

#include <type_traits>

namespace output {

using crossbreed = vg::image_unified_crossbreed;
using freeimage = vg::image_unified_freeimage;

// A subject rectangle, both corners included.
struct subject_box {
    int x1 = 0;
    int y1 = 0;
    int x2 = -1;
    int y2 = -1;
    int w() const { return x2 - x1 + 1; }
    int h() const { return y2 - y1 + 1; }
};

inline subject_box box_of(QRect const& r)
{
    return {r.left(), r.top(), r.right(), r.bottom()};
}

// Largest image the composition makes: what a QImage can hold (2 GB).
constexpr long long max_output_bytes = 0x7fffffffLL;
// Throws std::bad_alloc unless a w x h 32-bit image can be made.
void check_output_size(long long w, long long h);
// The value truncated toward zero, limited to the int range (NaN gives 0).
int trunc_to_int(double v);

// The w x h window whose top-left corner is (x, y) in the source; w <= 0
// means the source's width, h <= 0 its height. Pixels outside the source
// are `fill`. Out is the kind made (the source's own by default).
template <class Out = void, class Source>
std::conditional_t<std::is_void_v<Out>, Source, Out> crop_with_fill(Source const& source, int x, int y, int w,
                                                                    int h, vg::pixel_argb fill);

// The same pixels in a new 32-bit FreeImage bitmap (no tags, no profile).
freeimage to_freeimage(crossbreed const& source);
// A FreeImage image over the source's own pixels, without a copy: the same
// rows, top-down, written through to the source. It must not outlive the
// source or see it reallocated. Empty for an empty source.
freeimage freeimage_over(crossbreed& source);

// The border width in pixels for the save panel's options and the subject
// rectangle r; negative widths count as 0.
int output_border_px(output_parameters const& options, subject_box const& r);

// The source moved by (dx, dy) on a canvas of its own size in the
// background's canvas colour; a plain copy when both are 0.
template <class Img>
Img center_image(output_parameters const& options, Img const& source, int dx, int dy);

// The source on a canvas larger by the border width (from the automatic
// bounding box) on every side; a plain copy when the width is 0.
template <class Img>
Img add_border(output_parameters const& options, Img const& source);

// Canvas colour of center_image by background type.
vg::pixel_argb canvas_colour(int background);

}  // namespace output
