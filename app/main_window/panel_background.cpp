#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_background_cell(QVBoxLayout* column)
{
    fold_background = make_panel_fold(tr("Background"));
    auto* content = new QGridLayout;
    add_panel(column, fold_background, content);
}
