#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_save_cell(QVBoxLayout* column)
{
    fold_save = make_panel_fold(tr("Save"));
    auto* content = new QGridLayout;
    add_panel(column, fold_save, content);
}
