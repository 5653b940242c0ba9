#include "main_window/main_window.h"

// Only an external view on a colour-managed display gets its own converted
// copy; nothing switches external_view_color_managed on, so the preview
// draws the main view's pictures as they are and there is nothing to copy.
void MainWindow::update_external_image(vg::image_unified<vg::image_crossbreed> const&,
                                       vg::image_unified<vg::image_crossbreed>&)
{
}
