// The window's side of the mask layers: it reads its controls and members
// here, on the GUI thread, and hands plain inputs to mask_layers.

#include "main_window/main_window.h"

#include "viewport/mask_layers.h"

#include <vg/widgets/bw_optimizer.h>

// The unnamed rectangle and flag have no effect here: the whole target view is recomputed on each
// call.
void MainWindow::update_mask(QRect, vg::image_access<vg::pixel_argb> photo_view,
                             vg::image_access<vg::pixel_w> rotated_view, vg::image_access<vg::pixel_w> target_view,
                             bool)
{
    mask_layers::mask_update_inputs in;
    in.image_photo = photo_view;
    in.image_mask_rotated = rotated_view;
    in.mask_shift = mask_shift;
    in.chroma_key_variant = chroma_key_variant;
    in.mask_file_variant = mask_file_variant;
    in.chromakey_color = chromakey_color;
    // Without the optimiser widget the struct's defaults 0, 1 and 0.5 stay in force.
    if (black_white_point != nullptr) {
        in.value_black = black_white_point->value_black;
        in.value_white = black_white_point->value_white;
        in.value_midrange = black_white_point->value_midrange;
    }
    // rect_output goes by reference, so a rectangle replaced inside stays in the member for later
    // updates.
    mask_layers::update_mask(in, rect_output, target_view);
}

void MainWindow::update_polygons()
{
    // image_mask_optimized is passed writable because a one-node record floods it along with the
    // polygon layer.
    mask_layers::update_polygons(polygons, photo.width(), photo.height(), image_mask_polygons, image_mask_optimized);
}

void MainWindow::merge_polygon_mask(QRect region, vg::image_unified_w8& polygon_layer, vg::image_unified_w8& target)
{
    // The region only decides whether the merge happens; it does not limit the pixels touched.
    mask_layers::merge_polygon_mask(region, polygon_layer, target);
}

void MainWindow::merge_stain_mask(QRect region)
{
    mask_layers::merge_stain_mask(region, stains_layer, image_mask_optimized);
}
