#include "viewport/subject_rectangle.h"

#include <gtest/gtest.h>

#include <vg/core/exception.h>

namespace {

using plane = vg::image_unified_w8;
using mask_tools::subject_rectangle;

plane uniform(int w, int h, unsigned char value)
{
    plane p(w, h, false);
    for (int y = 0; y < h; ++y)
        std::fill(p.data_row(y), p.data_row(y) + w, value);
    return p;
}

// Without contrast no side ever stops: top runs down to the last row of
// the box, left to its last column, and the box ends as the one pixel
// (497, 497) (bottom and right, later in the order, never move).
TEST(SubjectRectangle, MaskWithoutContrast)
{
    for (unsigned char value : {255, 0}) {
        SCOPED_TRACE(value);
        plane const reduced = uniform(500, 500, value);
        mask_tools::shrink_box const box = mask_tools::shrink_to_subject(reduced);
        EXPECT_EQ(box.x1, 497);
        EXPECT_EQ(box.y1, 497);
        EXPECT_EQ(box.x2, 497);
        EXPECT_EQ(box.y2, 497);

        // Through the reduction of a 4000 x 4000 mask shot.
        EXPECT_EQ(subject_rectangle(uniform(4000, 4000, value), 4000, 4000, true), QRectF(3971, 3971, 18, 18));
        // Collapsed below 2 photo pixels: the whole photo.
        EXPECT_EQ(subject_rectangle(uniform(800, 600, value), 800, 600, true), QRectF(0, 0, 800, 600));
    }
}

// A grey subject (darkness 0.5) in rows 150..349 and columns 100..299 of a
// bright reduced mask: each side stops on the first line that touches it.
// Scaled by 10: box (100, 150)-(300, 350) is 201 x 201 reduced pixels.
TEST(SubjectRectangle, SidesStopOnTheSubject)
{
    plane mask = uniform(500, 500, 255);
    for (int y = 150; y < 350; ++y)
        std::fill(mask.data_row(y) + 100, mask.data_row(y) + 300, 128);
    mask_tools::shrink_box const box = mask_tools::shrink_to_subject(mask);
    EXPECT_EQ(box.x1, 100);
    EXPECT_EQ(box.y1, 150);
    EXPECT_EQ(box.x2, 300);
    EXPECT_EQ(box.y2, 350);
    EXPECT_EQ(subject_rectangle(mask, 5000, 5000, true), QRectF(995, 1495, 2020, 2020));

    // A subject darker than 0.8 is crossed like the rotation's dark corners.
    for (int y = 150; y < 350; ++y)
        std::fill(mask.data_row(y) + 100, mask.data_row(y) + 300, 10);
    mask_tools::shrink_box const crossed = mask_tools::shrink_to_subject(mask);
    EXPECT_GT(crossed.x1, 100);
}

TEST(SubjectRectangle, FixedBoxOutsideThePhotoAndMaskVariant)
{
    EXPECT_EQ(subject_rectangle(plane(), 5000, 2500, false), QRectF(505, 250, 3980, 1995));
    // The box grown by 5 never starts before the photo nor outgrows it.
    EXPECT_EQ(mask_tools::subject_rect_of_box({0, 0, 499, 499}, 1000, 1000), QRectF(0, 0, 1000, 1000));
    EXPECT_EQ(subject_rectangle(plane(), 3000, 2000, true), QRectF(0, 0, 3000, 2000));
    EXPECT_THROW(mask_tools::shrink_to_subject(uniform(499, 500, 255)), vg::exception);
}

}  // namespace
