#include "main_window/main_window.h"

void MainWindow::update_external_image(vg::image_unified<vg::image_crossbreed> const&,
                                       vg::image_unified<vg::image_crossbreed>&)
{
}
