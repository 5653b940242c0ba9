#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_modifications_cell(QVBoxLayout* column)
{
    fold_shadow = make_panel_fold(tr("Image Manipulations"));
    auto* content = new QGridLayout;
    add_panel(column, fold_shadow, content);
}
