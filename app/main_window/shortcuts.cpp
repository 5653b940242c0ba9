// The main window's keyboard shortcuts. Most click a button, so a key does
// exactly what its button does. All are window shortcuts: they work while
// the main window is active.

#include "main_window/main_window.h"

#include "output/hv_dialog_saving.h"

#include <vg/frame/application_log.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/shortcut.h>

#include <QAbstractButton>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>

#include <vector>

namespace {

QShortcut* window_shortcut(MainWindow* window, QKeySequence const& keys)
{
    auto* shortcut = new QShortcut(keys, window);
    shortcut->setContext(Qt::WindowShortcut);
    return shortcut;
}

void button_shortcut(MainWindow* window, QKeySequence const& keys, QAbstractButton* button)
{
    QShortcut* shortcut = window_shortcut(window, keys);
    if (button != nullptr)
        QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

}  // namespace

void MainWindow::add_log_shortcuts()
{
    for (char const* keys : {"Ctrl+Shift+L", "Ctrl+Shift+R"}) {
        QShortcut* shortcut = window_shortcut(this, QKeySequence(QString::fromLatin1(keys)));
        if (vg::application_log* log = vg::application_log::instance())
            connect(shortcut, &QShortcut::activated, log, &vg::application_log::open_log_window);
    }
}

void MainWindow::add_window_shortcuts()
{
    struct keyed_button {
        QKeySequence keys;
        QAbstractButton* button;
    };
    std::vector<keyed_button> buttons{
        {Qt::Key_F1, b_view_photo},
        {Qt::Key_F2, b_view_mask},
        {Qt::Key_F3, b_view_background},
        {Qt::Key_F4, b_view_composite},
        {Qt::Key_F5, b_view_output},
        {QKeySequence::Copy, b_copy_markings},
        {QKeySequence::Paste, b_paste_markings},
        {Qt::Key_1, b_brush_black},
        {Qt::Key_2, b_brush_white},
        {Qt::Key_3, b_eraser},
        // 4 is the black polygon, 5 the white one.
        {Qt::Key_4, b_polygon_black},
        {Qt::Key_5, b_polygon_white},
        {Qt::Key_B, b_highlight_markings},
        {Qt::Key_E, b_mask_border},
        {Qt::Key_H, b_help},
        {Qt::CTRL + Qt::Key_Left, b_previous_photo},
        {Qt::CTRL + Qt::Key_Right, b_next_photo},
        {Qt::CTRL + Qt::Key_0, b_zoom_fit},
        {Qt::CTRL + Qt::ALT + Qt::Key_0, b_zoom_1_1},
    };
    if (mask_file_variant) {
        buttons.push_back({Qt::Key_Up, b_shift_mask_up});
        buttons.push_back({Qt::Key_Down, b_shift_mask_down});
        buttons.push_back({Qt::Key_Right, b_shift_mask_right});
        buttons.push_back({Qt::Key_Left, b_shift_mask_left});
    }
    for (keyed_button const& each : buttons)
        button_shortcut(this, each.keys, each.button);

    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) {
        auto* shortcut = new vg::shortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &MainWindow::on_delete_polygon_node);
    }
    for (Qt::Key key : {Qt::Key_Enter, Qt::Key_Return})
        connect(window_shortcut(this, QKeySequence(key)), &QShortcut::activated, this, &MainWindow::on_finish_polygon);

    // Some platform themes bind no Quit keys (Qt's offscreen one, say):
    // Ctrl+Q then, as on the Linux desktops.
    QKeySequence quit_keys(QKeySequence::Quit);
    if (quit_keys.isEmpty())
        quit_keys = QKeySequence(Qt::CTRL + Qt::Key_Q);
    connect(window_shortcut(this, quit_keys), &QShortcut::activated, this, &QWidget::close);
    // The saving dialog is modal and active while a save or an export runs:
    // the Quit keys pressed there ask for the same close, which waits for
    // what runs.
    if (dialog_saving != nullptr) {
        auto* on_saving_dialog = new QShortcut(quit_keys, dialog_saving);
        on_saving_dialog->setContext(Qt::WindowShortcut);
        connect(on_saving_dialog, &QShortcut::activated, this, &QWidget::close);
    }
    connect(window_shortcut(this, QKeySequence(Qt::CTRL + Qt::Key_S)), &QShortcut::activated, this,
            [this] { save_single(false); });
    connect(window_shortcut(this, QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S)), &QShortcut::activated, this,
            [this] { save_single(true); });
}
