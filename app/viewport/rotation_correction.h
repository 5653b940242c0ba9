#pragma once
// Automatic rotation correction: the lean of the subject measured on the
// unrotated alpha mask, as the angle in degrees that straightens it (the
// photo and the mask source are turned by the dial's angle plus this one).
//
// The window's correct_rotation clamps its subject bounds with
// clamped_subject_bounds (and keeps the result), computes the unrotated mask
// into a zeroed plane of the unrotated photo's size, merges the polygons and
// asks corrected_rotation for the new correction.

#include <vg/image/image_unified.h>

#include <QRect>

#include <vector>

namespace mask_tools {

// Each corner coordinate clamped into a width x height photo (negative
// values become 0).
QRect clamped_subject_bounds(QRect bounds, int width, int height);

// The bounds of the rotated photo, whose content is the unrotated photo
// turned by `angle` degrees about its centre, taken back into the unrotated
// frame: the bounding box of the four corners turned back, clamped into the
// photo. Angle 0 returns the bounds unchanged.
QRect unrotated_bounds(QRect bounds, float angle, int width, int height);

// The correction that straightens the subject of `plane` (the unrotated
// mask, non-zero = subject) inside `subject_bounds`, which were found on the
// photo as it is shown now, turned by `photo_angle` degrees (dial plus the
// current correction). Rows are sampled 100 apart; the centre of each
// sampled row's subject pixels gives one point, neighbouring points one
// slope, the mean of the middle half of the sorted slopes the angle, which
// is printed. With fewer than four slopes the previous correction stays and
// nothing is printed.
float corrected_rotation(vg::image_unified_w8 const& plane, QRect subject_bounds, float photo_angle,
                         float previous_correction);

// The value at index n / 2 of the sorted values; std::out_of_range when
// there is none.
float median(std::vector<float> values);

}  // namespace mask_tools
