#include "main_window/main_window.h"

#include <vg/fold_out_panel.h>

#include <QGridLayout>
#include <QVBoxLayout>

vg::widget_fold* MainWindow::make_panel_fold(QString const& title)
{
    return new vg::widget_fold(title, nullptr, 300, true);
}

void MainWindow::add_panel(QVBoxLayout* column, vg::widget_fold* fold, QGridLayout* content)
{
    content->setContentsMargins(10, 0, 15, 10);
    // The body's animation takes its end values from the content installed
    // here, so the content is complete by now.
    fold->set_content_layout(content);
    fold->setFixedWidth(400);
    column->addWidget(fold, 0);
}
