#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_mask_cell(QVBoxLayout* column)
{
    fold_mask = make_panel_fold(tr("Mask"));
    auto* content = new QGridLayout;
    add_panel(column, fold_mask, content);
}
