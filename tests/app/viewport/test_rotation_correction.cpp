/*
 * Checks how the lean of a subject in a mask plane becomes a correction angle in degrees. The
 * tests draw narrow opaque shapes on zeroed planes and take the bounds from the drawn pixels or
 * set them by hand. corrected_rotation gets the plane, the bounds, the angle the photo is shown at
 * and the previous correction, which it hands back when too few rows can be measured. The test of
 * repeated updates feeds each result into the next call as both angle and previous correction.
 */
#include "viewport/rotation_correction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using plane = vg::image_unified_w8;
using mask_tools::corrected_rotation;

plane zero_plane(int w, int h) { return plane(w, h, true); }

// Both ends belong to the span and nothing is clipped, so the caller must keep them inside the
// row: 180 to 220 sets 41 pixels.
void set_span(plane& p, int y, int first, int last)
{
    for (int x = first; x <= last; ++x)
        p.data_row(y)[x] = 255;
}

// A bar 41 pixels wide over rows 200..1199 whose centre moves one column to
// the right every ten rows.
plane leaning_bar()
{
    plane p = zero_plane(600, 1400);
    for (int y = 200; y < 1200; ++y) {
        // Integer division holds the centre for ten rows: 200 in rows 200 to 209, 201 in the next
        // ten, 299 in the last. Rows 100 apart therefore differ by exactly 10 columns, a slope of
        // 0.1.
        int const centre = 200 + (y - 200) / 10;
        set_span(p, y, centre - 20, centre + 20);
    }
    return p;
}

QRect bounds_of(plane const& p)
{
    // Uniting a null QRect with a pixel's rectangle gives that rectangle, so the box starts at the
    // first set pixel; a plane of zeros returns the null QRect.
    QRect box;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x)
            if (p.data_row(y)[x] != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

float degrees_of(float slope) { return static_cast<float>(static_cast<double>(std::atan(slope)) / 3.141592653589793 * 180); }

TEST(RotationCorrection, CentreMovingOneColumnPerTenRows)
{
    plane const bar = leaning_bar();
    testing::internal::CaptureStdout();
    float const correction = corrected_rotation(bar, bounds_of(bar), 0.0f, 0.0f);
    std::string const printed = testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(correction, degrees_of(0.1f));
    EXPECT_NEAR(correction, 5.71, 0.005);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(printed.rfind("rotation_correction: 5.71", 0), 0u) << printed;
    EXPECT_EQ(printed.substr(printed.size() - 2), " \n");

    // Mirrored, the correction turns the other way; upright gives 0.
    plane mirrored = zero_plane(600, 1400);
    plane upright = zero_plane(600, 1400);
    for (int y = 0; y < 1400; ++y)
        for (int x = 0; x < 600; ++x) {
            mirrored.data_row(y)[599 - x] = bar.data_row(y)[x];
            if (bar.data_row(y)[x] != 0)
                set_span(upright, y, 280, 320);
        }
    EXPECT_FLOAT_EQ(corrected_rotation(mirrored, bounds_of(mirrored), 0.0f, 0.0f), -degrees_of(0.1f));
    // The previous correction of 3 differs from the result, so 0 here is a measured angle and not
    // the kept value.
    EXPECT_EQ(corrected_rotation(upright, bounds_of(upright), 0.0f, 3.0f), 0.0f);
}

// Rows 1, 101, ... 801 carry one short span each; the eight slopes between
// them, sorted, are -0.5 -0.3 0.05 0.08 0.12 0.15 0.4 0.6: only the middle
// four count.
TEST(RotationCorrection, EightSlopesUseTheMiddleFourOnly)
{
    plane p = zero_plane(600, 900);
    int const steps[] = {60, -30, 5, 40, 8, -50, 12, 15};
    int centre = 300;
    set_span(p, 1, centre - 2, centre + 2);
    for (int i = 0; i < 8; ++i) {
        centre += steps[i];
        // The spans sit at rows 1, 101 and so on because sampling starts one row below the top
        // bound, here 0, and goes on in steps of 100.
        set_span(p, 101 + 100 * i, centre - 2, centre + 2);
    }
    // The middle slopes add up to 0.40, so their mean is 0.1 or 5.71 degrees. A mean over all
    // eight would be 0.075, about 4.29 degrees, and fail.
    float const middle = (((5 / 100.0f + 8 / 100.0f) + 12 / 100.0f) + 15 / 100.0f) / 4.0f;
    float const correction = corrected_rotation(p, QRect(QPoint(0, 0), QPoint(599, 899)), 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(correction, degrees_of(middle));
    EXPECT_NEAR(correction, 5.71, 0.01);
}

TEST(RotationCorrection, TooFewSlopesKeepThePreviousCorrection)
{
    plane const bar = leaning_bar();
    struct bounds_case {
        char const* what;
        QRect bounds;
        bool measured;
    };
    // With the top bound at 199 the sampled rows are 200, 300, 400 and so on. Four rows give three
    // slopes, which is too few; the fifth row, 600, gives the fourth slope and a measurement.
    std::vector<bounds_case> const cases = {
        {"three sampled rows", QRect(QPoint(0, 199), QPoint(599, 450)), false},
        {"four sampled rows", QRect(QPoint(0, 199), QPoint(599, 550)), false},
        {"five sampled rows", QRect(QPoint(0, 199), QPoint(599, 650)), true},
        {"no row between the bounds", QRect(QPoint(0, 500), QPoint(599, 502)), false},
        {"no subject inside the bounds", QRect(QPoint(400, 0), QPoint(599, 1399)), false},
        {"bounds of no photo pixel", QRect(), false},
    };
    for (bounds_case const& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        float const correction = corrected_rotation(bar, c.bounds, 0.0f, 1.25f);
        std::string const printed = testing::internal::GetCapturedStdout();
        if (c.measured) {
            EXPECT_NEAR(correction, 5.71, 0.005);
        } else {
            // 1.25 is neither 0 nor the bar's angle, so only the previous correction passed in can
            // produce it. Nothing is printed without a measurement.
            EXPECT_EQ(correction, 1.25f);
            EXPECT_EQ(printed, "");
        }
    }
    EXPECT_EQ(corrected_rotation(zero_plane(600, 1400), QRect(0, 0, 600, 1400), 0.0f, -2.5f), -2.5f);
    EXPECT_EQ(corrected_rotation(plane(), QRect(0, 0, 600, 1400), 0.0f, -2.5f), -2.5f);
}

// The bounds come from the photo as shown, already turned by the current
// correction. Taken as they are, they cut the leaning subject in the
// unrotated mask and the correction hunted between updates.
TEST(RotationCorrection, RepeatedUpdatesOfARotatedPhotoKeepTheCorrection)
{
    plane const bar = leaning_bar();
    float correction = 0.0f;
    for (int update = 0; update < 5; ++update) {
        SCOPED_TRACE(update);
        float const angle = correction;  // the dial stands at 0
        QRect const shown_bounds = bounds_of(angle == 0.0f ? bar : bar.rotated(angle, false));
        QRect const bounds = mask_tools::clamped_subject_bounds(shown_bounds, 600, 1400);
        // The bar itself is never turned, only its bounds are, so the call needs the angle to turn
        // them back before it measures.
        correction = corrected_rotation(bar, bounds, angle, correction);
        EXPECT_NEAR(correction, 5.71, 0.01);
    }
}

TEST(RotationCorrection, BoundsClampedAndTurnedBack)
{
    EXPECT_EQ(mask_tools::clamped_subject_bounds(QRect(QPoint(-5, 3), QPoint(700, 1500)), 600, 1400),
              QRect(QPoint(0, 3), QPoint(599, 1399)));
    // Each corner is clamped by itself, so a box wholly outside the image collapses to its nearest
    // pixel and does not become empty.
    EXPECT_EQ(mask_tools::clamped_subject_bounds(QRect(QPoint(-9, -9), QPoint(-1, -2)), 600, 1400),
              QRect(QPoint(0, 0), QPoint(0, 0)));

    QRect const box(QPoint(10, 20), QPoint(30, 40));
    EXPECT_EQ(mask_tools::unrotated_bounds(box, 0.0f, 100, 100), box);
    // A quarter turn: the rotated image's (x, y) shows (50 + (y - 50), 50 - (x - 50)).
    EXPECT_EQ(mask_tools::unrotated_bounds(box, 90.0f, 100, 100), QRect(QPoint(20, 70), QPoint(40, 90)));
    // Turned by 45 degrees, the corners of the full image reach about 21 pixels past each edge;
    // the result is cut back to the image.
    EXPECT_EQ(mask_tools::unrotated_bounds(QRect(QPoint(0, 0), QPoint(99, 99)), 45.0f, 100, 100),
              QRect(QPoint(0, 0), QPoint(99, 99)));
}

TEST(RotationCorrection, Median)
{
    EXPECT_EQ(mask_tools::median({4, 1, 3, 2, 100, -50, 0, 2}), 2.0f);
    EXPECT_EQ(mask_tools::median({7}), 7.0f);
    // With an even count the upper of the two middle values is taken, not their mean: 1 and 3 give
    // 3.
    EXPECT_EQ(mask_tools::median({3, 1}), 3.0f);
    EXPECT_THROW(mask_tools::median({}), std::out_of_range);
}

}  // namespace
