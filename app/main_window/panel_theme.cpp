#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_theme_cell(QVBoxLayout* column)
{
    fold_theme = make_panel_fold(tr("Theme"));
    auto* content = new QGridLayout;
    add_panel(column, fold_theme, content);
}
