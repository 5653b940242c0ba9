/*
 * Each get function builds a QInputDialog on the stack, gives it one of two style sheets, fills it
 * in and hands it to run, which blocks until the user answers. run goes through in_modal_loop,
 * stores the outcome in the caller's flag and returns it; the get function then reads the dialog
 * or falls back to its Cancel value. The look is picked from new_flat_style, shared by the whole
 * program, at the moment a dialog is built. The two style functions also work alone on a
 * QInputDialog made elsewhere, before it is shown.
 */
#include <vg/widgets/dialog_input.h>
#include <vg/widgets/modal_loop.h>

namespace vg {

// Read once per dialog, in apply_style, so a change takes effect with the next dialog and leaves
// an open one as it is.
bool input_dialog::new_flat_style = false;

namespace {

void without_help_button(QInputDialog& dialog)
{
    // setWindowFlags replaces the whole set, so one bit is masked out and the caller's other flags
    // stay. Qt hides a visible window when its flags change, which is why styling has to come
    // before the dialog is shown.
    dialog.setWindowFlags(dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

void apply_style(QInputDialog& dialog)
{
    if (input_dialog::new_flat_style)
        style_dialog_flat(dialog);
    else
        style_dialog(dialog);
}

// Runs the dialog and stores the outcome in `ok` when given.
bool run(QInputDialog& dialog, bool* ok)
{
    // Cancel, Escape and the title bar's close button all come back as Rejected. The dialog
    // belongs to the caller and outlives this call, so its value can still be read afterwards.
    bool const accepted = in_modal_loop([&dialog] { return dialog.exec(); }) == QDialog::Accepted;
    // Written for both outcomes, so the caller need not initialise its flag.
    if (ok)
        *ok = accepted;
    return accepted;
}

}  // namespace

void style_dialog(QInputDialog& dialog)
{
    without_help_button(dialog);
    // Replaces any sheet the dialog already had. The * rule sets base colours for the dialog and
    // its children; the type rules win over it because they are more specific. The first
    // QAbstractButton rule is commented out inside the sheet and has no effect.
    dialog.setStyleSheet(
        "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); "
        "}/*QAbstractButton { background-color: rgb(99,99,99); }*/QAbstractButton{padding-left:0.5em; "
        "padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
        "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 "
        "stretch;}QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "dark_pressed.png) 3 "
        "stretch;}QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:rgba(129,136,133,50%);}"
        "QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); "
        "}QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:"
        "rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border: 1px solid "
        "rgb(99,99,99);selection-color:#000;}QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,"
        "200);background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;}QComboBox "
        "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-"
        "color:rgb(200,210,200);border-width:0px;border-left:1px solid "
        "rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}QToolTip{border:1px "
        "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{border: "
        "none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; "
        "}QScrollBar::handle:vertical{border: 1px solid rgb(47,47,47); border-radius: 5px; background: rgb(129,136,133); "
        "min-height: 20px;}QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: "
        "bottom; subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; "
        "subcontrol-position: top; subcontrol-origin: margin;}");
}

void style_dialog_flat(QInputDialog& dialog)
{
    without_help_button(dialog);
    // Buttons have no border and share the dialog's background, rgb(47,47,47), so the brighter
    // text under the mouse is what marks them. Tooltips and scroll bar handles keep a 1px border
    // here too.
    dialog.setStyleSheet(
        "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); "
        "}QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
        "border:none;}QAbstractButton::pressed{border-style:none;border:none;}QAbstractButton::hover{color:#"
        "f0f0f0;}QAbstractButton::disabled{color:rgba(129,136,133,50%);}QLineEdit "
        "{background:rgb(38,38,38);color:rgb(220,220,220);border:none;selection-background-color:rgb(198,213,"
        "210);selection-color:#000;}QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;"
        "selection-background-color:rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border:none;"
        "selection-color:#000;color:rgb(160,160,160);}QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,"
        "200);background-color:rgb(36,36,36);border:none;selection-color:#000;color:rgb(198,213,210);}QComboBox "
        "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-"
        "color:rgb(200,210,200);border:none;}QComboBox::down-arrow{image:url(:/gui/combobox/"
        "arrow.png);width:20;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{border: none; "
        "background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; "
        "}QScrollBar::handle:vertical{border: 1px solid rgb(47,47,47); border-radius: 5px; background: rgb(129,136,133); "
        "min-height: 20px;}QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: "
        "bottom; subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; "
        "subcontrol-position: top; subcontrol-origin: margin;}");
}

double input_dialog::get_double(QWidget* parent, QString const& title, QString const& label, double value,
                                double minimum, double maximum, int decimals, bool* ok, Qt::WindowFlags flags)
{
    QInputDialog dialog(parent, flags);
    apply_style(dialog);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // Decimals come first because the spin box rounds its range and value to the decimals in
    // force: 0.125 set before decimals = 3 could lose its last digit. The range comes before the
    // value for a similar reason, since a value is clamped to the range in force when it is set.
    dialog.setDoubleDecimals(decimals);
    dialog.setDoubleRange(minimum, maximum);
    dialog.setDoubleValue(value);
    // Cancel gives back the argument untouched, neither rounded nor clamped: with a range of 0 to
    // 100 and value 500, Cancel returns 500 while OK returns 100.
    return run(dialog, ok) ? dialog.doubleValue() : value;
}

int input_dialog::get_int(QWidget* parent, QString const& title, QString const& label, int value, int minimum,
                          int maximum, int step, bool* ok, Qt::WindowFlags flags)
{
    QInputDialog dialog(parent, flags);
    apply_style(dialog);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // As in get_double, the range must be in place before the value, or the value would be clamped
    // to the spin box's earlier range.
    dialog.setIntRange(minimum, maximum);
    dialog.setIntValue(value);
    // The step only drives the arrows and keys; with step 10 a user can still type 7.
    dialog.setIntStep(step);
    return run(dialog, ok) ? dialog.intValue() : value;
}

QString input_dialog::get_item(QWidget* parent, QString const& title, QString const& label,
                               QStringList const& items, int current, bool editable, bool* ok,
                               Qt::WindowFlags flags, Qt::InputMethodHints hints)
{
    // Kept outside the dialog because it is both the preselected text and the Cancel result. With
    // three items, current = 3 or -1 gives an empty string instead of an index error.
    QString const text = (current >= 0 && current < items.size()) ? items.at(current) : QString();
    QInputDialog dialog(parent, flags);
    apply_style(dialog);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    // The items go in before the text, which is then looked up among them.
    dialog.setComboBoxItems(items);
    dialog.setTextValue(text);
    dialog.setComboBoxEditable(editable);
    dialog.setInputMethodHints(hints);
    // With an editable box the result may be text that is not in items.
    return run(dialog, ok) ? dialog.textValue() : text;
}

QString input_dialog::get_multi_line_text(QWidget* parent, QString const& title, QString const& label,
                                          QString const& text, bool* ok, Qt::WindowFlags flags,
                                          Qt::InputMethodHints hints)
{
    QInputDialog dialog(parent, flags);
    apply_style(dialog);
    // Selects a multi-line editor, where Return starts a new line instead of confirming the
    // dialog.
    dialog.setOptions(QInputDialog::UsePlainTextEditForTextInput);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    dialog.setInputMethodHints(hints);
    // An accepted empty text looks the same as Cancel, so a caller that cares must pass ok.
    return run(dialog, ok) ? dialog.textValue() : QString();
}

QString input_dialog::get_text(QWidget* parent, QString const& title, QString const& label,
                               QLineEdit::EchoMode echo, QString const& text, bool* ok, Qt::WindowFlags flags,
                               Qt::InputMethodHints hints, QString ok_text, QString cancel_text)
{
    QInputDialog dialog(parent, flags);
    apply_style(dialog);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    dialog.setTextEchoMode(echo);
    dialog.setInputMethodHints(hints);
    // An empty string stands for "not given"; passing it on would blank the button's label.
    if (!ok_text.isEmpty())
        dialog.setOkButtonText(ok_text);
    if (!cancel_text.isEmpty())
        dialog.setCancelButtonText(cancel_text);
    return run(dialog, ok) ? dialog.textValue() : QString();
}

}  // namespace vg
