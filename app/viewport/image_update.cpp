#include "main_window/main_window.h"

#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

void MainWindow::update_images(std::unique_ptr<update_images_parameters> parameters, bool fast)
{
    (void)fast;
    if (!parameters && updates_suspended)
        return;
    if (view != nullptr)
        view->viewport()->update();
    if (external_view != nullptr)
        external_view->viewport()->update();
}
