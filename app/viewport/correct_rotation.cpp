// The window's side of the automatic rotation correction: the unrotated
// mask of the loaded pair, measured inside the subject bounds
// (viewport/rotation_correction.h).

#include "main_window/main_window.h"

#include "viewport/rotation_correction.h"

#include <utility>

namespace {

vg::image_access<vg::pixel_argb> argb_view(vg::image_unified_freeimage& image)
{
    if (!image || image.bytes_per_pixel() != 4 || image.width() <= 0 || image.height() <= 0)
        return {};
    return {reinterpret_cast<vg::pixel_argb*>(image.data_row(0)), image.width(), image.height(), 0};
}

// The rows of an 8-bit bitmap are padded to whole words.
vg::image_access<vg::pixel_w> grey_view(vg::image_unified_freeimage& image)
{
    if (!image || image.bytes_per_pixel() != 1 || image.width() <= 0 || image.height() <= 0)
        return {};
    int padding = 0;
    if (image.height() > 1)
        padding = static_cast<int>(image.data_row(1) - image.data_row(0)) - image.width();
    if (padding < 0)
        return {};
    return {reinterpret_cast<vg::pixel_w*>(image.data_row(0)), image.width(), image.height(), padding};
}

}  // namespace

void MainWindow::correct_rotation()
{
    int const width = photo_original.width();
    int const height = photo_original.height();
    if (!photo_original || width <= 0 || height <= 0)
        return;
    vg::image_unified_w8 plane(width, height, true);
    rect_subject = mask_tools::clamped_subject_bounds(rect_subject, width, height);
    // A mask shot that is not grey is read as the rotated mask source is.
    vg::image_unified_w8 converted;
    vg::image_access<vg::pixel_w> source = grey_view(mask_photo);
    if (source.is_null() && mask_photo && mask_photo.width() > 0 && mask_photo.height() > 0) {
        converted = vg::image_unified_w8(std::in_place, mask_photo.impl);
        source = {reinterpret_cast<vg::pixel_w*>(converted.data()), converted.width(), converted.height(), 0};
    }
    update_mask(QRect(0, 0, width, height), argb_view(photo_original), source,
                {reinterpret_cast<vg::pixel_w*>(plane.data()), width, height, 0}, false);
    merge_polygon_mask(rect_subject, image_mask_polygons, plane);
    // rect_subject was found on the photo as shown, turned by the dial and
    // the current correction.
    rotation_correction = mask_tools::corrected_rotation(plane, rect_subject, rotation_angle(), rotation_correction);
}
