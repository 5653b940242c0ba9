// The window's side of "Shrink Mask": the rectangle found on the rotated
// mask source (viewport/subject_rectangle.h) becomes the output rectangle.

#include "main_window/main_window.h"

#include "viewport/subject_rectangle.h"

namespace {

bool holds_pixels(vg::image_unified_w8 const& plane)
{
    return plane.width() > 0 && plane.height() > 0;
}

}  // namespace

void MainWindow::mask_shrink()
{
    if (!chroma_key_variant && (!holds_pixels(image_mask_rotated) || !holds_pixels(brush_layer)))
        return;
    rect_output_user_set = false;
    rect_output = mask_tools::subject_rectangle(image_mask_rotated, photo.width(), photo.height(), mask_file_variant);
}
