#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_navigation_cell(QVBoxLayout* column)
{
    fold_navigator = make_panel_fold(tr("Navigator"));
    auto* content = new QGridLayout;
    add_panel(column, fold_navigator, content);
}
