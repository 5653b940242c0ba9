#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

void MainWindow::add_photo_cell(QVBoxLayout* column)
{
    fold_photo = make_panel_fold(tr("Photo"));
    auto* content = new QGridLayout;
    add_panel(column, fold_photo, content);
}
