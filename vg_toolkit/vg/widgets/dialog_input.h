#pragma once
// Styled replacements for QInputDialog's static functions. Each builds a
// local dialog, runs it modally and returns the entered value, or the value
// for Cancel (see each function) when the dialog was cancelled or closed;
// `ok`, when given, tells which.

#include <QInputDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>

namespace vg {

// Dark look (border images of the dark buttons) for any QInputDialog, without
// the context-help title button.
void style_dialog(QInputDialog& dialog);
// Flat look: borderless buttons and fields.
void style_dialog_flat(QInputDialog& dialog);

class input_dialog {
public:
    input_dialog() = delete;

    // The five functions use the flat look instead of the dark one.
    static bool new_flat_style;

    // Cancel: `value`.
    static double get_double(QWidget* parent, QString const& title, QString const& label, double value = 0,
                             double minimum = -2147483647, double maximum = 2147483647, int decimals = 1,
                             bool* ok = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    // Cancel: `value`.
    static int get_int(QWidget* parent, QString const& title, QString const& label, int value = 0,
                       int minimum = -2147483647, int maximum = 2147483647, int step = 1, bool* ok = nullptr,
                       Qt::WindowFlags flags = Qt::WindowFlags());
    // Cancel: the item at `current` (empty when out of range).
    static QString get_item(QWidget* parent, QString const& title, QString const& label, QStringList const& items,
                            int current = 0, bool editable = true, bool* ok = nullptr,
                            Qt::WindowFlags flags = Qt::WindowFlags(),
                            Qt::InputMethodHints hints = Qt::ImhNone);
    // Cancel: empty.
    static QString get_multi_line_text(QWidget* parent, QString const& title, QString const& label,
                                       QString const& text = QString(), bool* ok = nullptr,
                                       Qt::WindowFlags flags = Qt::WindowFlags(),
                                       Qt::InputMethodHints hints = Qt::ImhNone);
    // Cancel: empty. Empty button texts keep the dialog's own.
    static QString get_text(QWidget* parent, QString const& title, QString const& label,
                            QLineEdit::EchoMode echo = QLineEdit::Normal, QString const& text = QString(),
                            bool* ok = nullptr, Qt::WindowFlags flags = Qt::WindowFlags(),
                            Qt::InputMethodHints hints = Qt::ImhNone, QString ok_text = QString(),
                            QString cancel_text = QString());
};

}  // namespace vg
