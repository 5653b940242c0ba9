#include "output/hv_dialog_saving.h"

#include "main_window/main_window.h"

hv_dialog_saving::hv_dialog_saving(MainWindow* window) : QDialog(window)
{
    setWindowTitle(tr("Saving..."));
    setWindowModality(Qt::ApplicationModal);
    hide();
}
