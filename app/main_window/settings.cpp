/*
 * A save first heeds the global flag, unset meaning allowed, then construction.
 */
#include "main_window/main_window.h"

#include <vg/global_storage.h>

#include <string>

void MainWindow::save_settings()
{
    if (vg::global_storage<std::string, bool>::get("hv_dont_save_settings", false))
        return;
    if (!constructed)
        return;
}
