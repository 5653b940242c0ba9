#pragma once
// The subject rectangle of "Shrink Mask": in the photo-and-mask variant a box
// on a 500 x 500 copy of the rotated mask shot shrinks side by side until
// every side rests against the subject's silhouette (dark on the bright
// back-lit background); the other variants take a fixed inner box. The box
// is then scaled to the photo and grown by 5 pixels on each side.

#include <vg/image/image_unified.h>

#include <QRectF>

namespace mask_tools {

// Inclusive corners in the 500 x 500 reduced mask.
struct shrink_box {
    int x1;
    int y1;
    int x2;
    int y2;
};

constexpr int reduced_mask_size = 500;

// The box search on the reduced mask (500 x 500), from (1, 1)-(497, 497).
shrink_box shrink_to_subject(vg::image_unified_w8 const& reduced);

// The box scaled to a photo_width x photo_height photo: x, y, width, height.
// A box that collapses below 2 photo pixels gives the whole photo. The
// rectangle may reach past the photo's right or bottom edge.
QRectF subject_rect_of_box(shrink_box box, int photo_width, int photo_height);

// What mask_shrink stores in the window's rectangle. `mask_rotated` is the
// rotated mask source (read only in the photo-and-mask variant, where an
// empty one gives the whole photo). Timed as "mask_shrink".
QRectF subject_rectangle(vg::image_unified_w8 const& mask_rotated, int photo_width, int photo_height,
                         bool mask_file_variant);

}  // namespace mask_tools
