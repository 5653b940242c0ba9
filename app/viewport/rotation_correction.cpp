/*
 * Measures how far a mask's subject leans and returns the lean as an angle in degrees.
 * corrected_rotation has unrotated_bounds turn the subject bounds back into the plane's frame,
 * walks sparse rows inside them, reduces each to a centre and turns the slopes between centres
 * into the angle. Too little data leaves the previous correction standing.
 */
#include "viewport/rotation_correction.h"

#include <vg/image/image_ops_geometry.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace mask_tools {

namespace {

int clamped(int v, int last) { return std::max(0, std::min(v, last)); }

}  // namespace

// The corners are inclusive pixels, so bounds wholly outside collapse onto the edge: 150 to 200 in
// a width of 100 becomes column 99 alone.
QRect clamped_subject_bounds(QRect bounds, int width, int height)
{
    int const last_x = std::max(width - 1, 0);
    int const last_y = std::max(height - 1, 0);
    return QRect(QPoint(clamped(bounds.left(), last_x), clamped(bounds.top(), last_y)),
                 QPoint(clamped(bounds.right(), last_x), clamped(bounds.bottom(), last_y)));
}

QRect unrotated_bounds(QRect bounds, float angle, int width, int height)
{
    if (angle == 0.0f)
        return bounds;
    // The frame of the image rotation: a pixel (x, y) of the rotated image
    // shows the unrotated photo at (cx + c dx + s dy, cy + c dy - s dx).
    float const rad = static_cast<float>(static_cast<double>(angle / 180.0f) * 3.141592653589793);
    double const s = std::sin(static_cast<double>(rad));
    double const c = std::cos(static_cast<double>(rad));
    double const cx = width * 0.5;
    double const cy = height * 0.5;
    double const far = std::numeric_limits<double>::infinity();
    double min_x = far, max_x = -far, min_y = far, max_y = -far;
    // All four corners are needed, since any of them can become an extreme after turning. At 90
    // degrees in a 100 x 100 photo, corner (10, 20) has dx = -40 and dy = -30 and lands on (20,
    // 90).
    for (QPoint const corner : {bounds.topLeft(), bounds.topRight(), bounds.bottomLeft(), bounds.bottomRight()}) {
        double const dx = corner.x() - cx;
        double const dy = corner.y() - cy;
        double const x = cx + c * dx + s * dy;
        double const y = cy + c * dy - s * dx;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
    }
    // Rounding noise of the sine and cosine (cos 90 is not quite 0) must not
    // widen the box by a pixel; far-off values are limited before the
    // conversion.
    auto const low = [](double v) { return static_cast<int>(std::max(-1e9, std::floor(v + 1e-3))); };
    // A maximum of 20.0000001 becomes 20 rather than 21, while 20.5 still becomes 21.
    auto const high = [](double v) { return static_cast<int>(std::min(1e9, std::ceil(v - 1e-3))); };
    return clamped_subject_bounds(QRect(QPoint(low(min_x), low(min_y)), QPoint(high(max_x), high(max_y))), width,
                                  height);
}

float corrected_rotation(vg::image_unified_w8 const& plane, QRect subject_bounds, float photo_angle,
                         float previous_correction)
{
    int const width = plane.width();
    int const height = plane.height();
    if (width <= 0 || height <= 0)
        return previous_correction;
    QRect const bounds = unrotated_bounds(subject_bounds, photo_angle, width, height);
    int const x1 = bounds.left();
    int const x2 = bounds.right();

    std::vector<int> rows;
    std::vector<int> centres;
    int const row_end = std::min(bounds.bottom() - 1, height - 1);
    int const column_end = std::min(x2, width - 1);
    // Bounds from row 0 to 500 sample rows 1, 101, 201, 301 and 401, just the five points required
    // below. Rows without subject pixels add none.
    for (int y = bounds.top() + 1; y < row_end; y += 100) {
        unsigned char const* row = plane.data_row(y);
        int first = -1;
        int last = -1;
        for (int x = std::max(x1, 0); x < column_end; ++x) {
            if (row[x] != 0) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            rows.push_back(y);
            centres.push_back((first + last) / 2);
        }
    }
    // The middle half of fewer than four slopes is empty: no measurement.
    if (centres.size() < 5)
        return previous_correction;

    // Each slope is columns per row, so an upright subject gives 0. Dividing by the real row
    // distance allows for skipped rows. Centres 300 and 310 on rows 1 and 101 give 0.1, or about
    // 5.7 degrees.
    std::vector<float> slopes;
    slopes.reserve(centres.size() - 1);
    for (std::size_t i = 0; i + 1 < centres.size(); ++i)
        slopes.push_back(static_cast<float>(centres[i + 1] - centres[i]) / static_cast<float>(rows[i + 1] - rows[i]));
    float const m = vg::median_average(slopes);
    float const correction = static_cast<float>(static_cast<double>(std::atan(m)) / 3.141592653589793 * 180);
    std::cout << "rotation_correction" << ": " << correction << " " << std::endl;
    return correction;
}

// Taken by value, so sorting leaves the caller's order alone. An even count yields the upper
// middle value: 3 for 1, 2, 3, 4.
float median(std::vector<float> values)
{
    if (values.empty())
        throw std::out_of_range("median of no values");
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

}  // namespace mask_tools
