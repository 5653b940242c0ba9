/*
 * Builds the panels' shared parts and decides when two pairs of captions show. A fold is made
 * first; add_panel then fills it, frames it and appends the frame to a column. Both caption pairs
 * go through one helper that reads the view's background type at each call, so a later change of
 * type needs another call.
 */
#include "main_window/main_window.h"
#include "main_window/panels.h"

#include "viewport/vg_graphics_view.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/panel.h>

#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

vg::button_dark* make_button_with_icon(QString const& icon)
{
    auto* button = new vg::button_dark(nullptr);
    if (!icon.isEmpty())
        button->set_icon(icon, -1, -1, 0xFFF0F0F0, 0xFF818885);
    button->setFixedSize(23, 22);
    return button;
}

void keep_path_clear_of_frame(QLineEdit* field)
{
    // Takes 3 pixels from the left and right, so the text has 6 fewer to fit in.
    field->setTextMargins(3, 0, 3, 0);
}

vg::widget_fold* MainWindow::make_panel_fold(QString const& title)
{
    return new vg::widget_fold(title, nullptr, 300, true);
}

void MainWindow::add_panel(QVBoxLayout* column, vg::widget_fold* fold, QGridLayout* content, bool topless)
{
    content->setContentsMargins(10, 0, 15, 10);
    // The body's animation takes its end values from the content installed
    // here, so the content is complete by now.
    fold->set_content_layout(content);
    auto* frame = new vg::panel(fold, topless);
    frame->setFixedWidth(400);
    column->addWidget(frame, 0);
}

namespace {

void show_over_background_image(vg_graphics_view const* view, bool display, vg::label* first, vg::label* second)
{
    // A request to show holds only for background type 3: with type 0, display = true still hides
    // both. Without a view they are hidden too.
    bool const shown = display && view != nullptr && view->background_type == 3;
    for (vg::label* caption : {first, second})
        if (caption != nullptr)
            caption->setVisible(shown);
}

}  // namespace

void MainWindow::display_shift_scale(bool display)
{
    show_over_background_image(view, display, label_shift, label_scale);
}

void MainWindow::display_shift_scale()
{
    display_shift_scale(true);
}

void MainWindow::display_color_correction(bool display)
{
    show_over_background_image(view, display, label_recover_colors, label_desaturate_key);
}

void MainWindow::display_color_correction()
{
    display_color_correction(true);
}
