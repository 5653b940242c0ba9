/*
 * Finds the subject by greedy shrinking: of the sides still moving, the one whose line is darkest
 * steps inward by one pixel, and a side that has stopped never moves again. subject_rectangle
 * picks the box, either a fixed one or the result of shrink_to_subject, which has averages_of
 * measure all four sides afresh on each pass. subject_rect_of_box then turns either box into photo
 * pixels.
 */
#include "viewport/subject_rectangle.h"

#include <vg/core/exception.h>
#include <vg/core/scoped_timer.h>

#include <algorithm>

namespace mask_tools {

namespace {

// These values index value, active and previous, so the return in averages_of must list its sums
// in this order.
enum side { top = 0, bottom = 1, left = 2, right = 3 };

// How much of the subject a line crosses: the darkness of its pixels
// (background bright, subject dark), summed over all but the line's last
// pixel and divided by the line's full extent, as it always was.
struct side_averages {
    float value[4];
};

inline float darkness(unsigned char v) { return static_cast<float>(255 - v) / 255.0f; }

side_averages averages_of(vg::image_unified_w8 const& reduced, shrink_box const& box)
{
    int const w = box.x2 - box.x1 + 1;
    int const h = box.y2 - box.y1 + 1;
    float sum_top = 0.0f;
    float sum_bottom = 0.0f;
    unsigned char const* top_row = reduced.data_row(box.y1);
    // y2 - 1, like x2 - 1 below, stays at 0 or above because the box starts at 1 and keeps an
    // extent of at least 1.
    unsigned char const* bottom_row = reduced.data_row(box.y2 - 1);
    for (int x = box.x1; x < box.x2; ++x) {
        sum_top += darkness(top_row[x]);
        sum_bottom += darkness(bottom_row[x]);
    }
    float sum_left = 0.0f;
    float sum_right = 0.0f;
    for (int y = box.y1; y < box.y2; ++y) {
        unsigned char const* row = reduced.data_row(y);
        sum_left += darkness(row[box.x1]);
        sum_right += darkness(row[box.x2 - 1]);
    }
    return {{sum_top / static_cast<float>(w), sum_bottom / static_cast<float>(w), sum_left / static_cast<float>(h),
             sum_right / static_cast<float>(h)}};
}

}  // namespace

shrink_box shrink_to_subject(vg::image_unified_w8 const& reduced)
{
    if (reduced.width() != reduced_mask_size || reduced.height() != reduced_mask_size)
        throw vg::exception("shrink_to_subject: the reduced mask must be 500 x 500");
    shrink_box box{1, 1, 497, 497};
    bool active[4] = {true, true, true, true};
    // No average reaches 1, so the first pass moves a side rather than stopping one.
    float previous[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Each pass either retires a side or takes one line off the box, so the loop ends.
    while (active[top] || active[bottom] || active[left] || active[right]) {
        side_averages const now = averages_of(reduced, box);
        // Ties go to the earlier side of top, bottom, left, right.
        int chosen = -1;
        for (int s = top; s <= right; ++s)
            if (active[s] && (chosen < 0 || now.value[s] > now.value[chosen]))
                chosen = s;
        double const current = now.value[chosen];
        int const across = chosen == top || chosen == bottom ? box.y2 - box.y1 + 1 : box.x2 - box.x1 + 1;
        // The first line noticeably darker than the one before it, yet below
        // the 0.8 of the rotation's dark corners, touches the subject.
        bool const touches = static_cast<double>(previous[chosen]) + 0.001 < current && current < 0.8;
        // With previous at 0.10, a current of 0.25 stops the side, while 0.85 lets it move on
        // through a dark corner. An extent of 1 also stops it, so opposite sides never cross.
        if (touches || across < 2) {
            active[chosen] = false;
            continue;
        }
        switch (chosen) {
        case top: ++box.y1; break;
        case bottom: --box.y2; break;
        case left: ++box.x1; break;
        default: --box.x2; break;
        }
        // All four are stored because a move also shortens the lines of the two adjoining sides;
        // each side is compared with its value before the latest move, whichever side made it.
        std::copy(now.value, now.value + 4, previous);
    }
    return box;
}

QRectF subject_rect_of_box(shrink_box box, int photo_width, int photo_height)
{
    float const sx = static_cast<float>(photo_width) / static_cast<float>(reduced_mask_size);
    float const sy = static_cast<float>(photo_height) / static_cast<float>(reduced_mask_size);
    int const w = box.x2 - box.x1 + 1;
    int const h = box.y2 - box.y1 + 1;
    int const hh = static_cast<int>(static_cast<float>(h) * sy);
    int const ww = static_cast<int>(static_cast<float>(w) * sx);
    if (hh < 2 || ww < 2)
        return QRectF(0, 0, photo_width, photo_height);
    // For a 1000 x 1000 photo the box 51 to 447 gives ww = 794 and a = 102, hence x = 97 and width
    // 804. The floor of 5 keeps the origin from going negative.
    int const a = std::max(static_cast<int>(sx * static_cast<float>(box.x1)), 5);
    int const b = std::max(static_cast<int>(sy * static_cast<float>(box.y1)), 5);
    return QRectF(a - 5, b - 5, std::min(ww + 10, photo_width), std::min(hh + 10, photo_height));
}

QRectF subject_rectangle(vg::image_unified_w8 const& mask_rotated, int photo_width, int photo_height,
                         bool mask_file_variant)
{
    vg::scoped_timer timer("mask_shrink");
    if (!mask_file_variant)
        return subject_rect_of_box({51, 51, 447, 447}, photo_width, photo_height);
    if (mask_rotated.width() <= 0 || mask_rotated.height() <= 0)
        return QRectF(0, 0, photo_width, photo_height);
    bool const fits = mask_rotated.width() == reduced_mask_size && mask_rotated.height() == reduced_mask_size;
    if (fits)
        return subject_rect_of_box(shrink_to_subject(mask_rotated), photo_width, photo_height);
    // The square copy drops the mask's proportions, which the separate sx and sy bring back.
    vg::image_unified_w8 const reduced = mask_rotated.scaled_bilinear(reduced_mask_size, reduced_mask_size);
    return subject_rect_of_box(shrink_to_subject(reduced), photo_width, photo_height);
}

}  // namespace mask_tools
