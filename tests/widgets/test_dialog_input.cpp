/*
 * Drives the modal input dialogs of vg::input_dialog and the library info dialog from inside their
 * own blocking calls. A test first queues a callback, through answer or directly through
 * on_next_modal, and then makes the call that opens the dialog. The callback reads the live
 * dialog, may edit it and closes it, which lets the call return; the test then compares the result
 * with what the callback captured. One answer has to be queued before each call that opens a
 * dialog. The choice between the two style sheets is a global flag, so the test that changes it
 * also puts it back.
 */
#include <vg/frame/dialog_3rd_part_lib_info.h>
#include <vg/widgets/dialog_input.h>

#include "support/test_support.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString const dark_sheet =
    "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); "
    "}/*QAbstractButton { background-color: rgb(99,99,99); }*/QAbstractButton{padding-left:0.5em; padding-top: "
    "0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
    "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 "
    "stretch;}QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
    "dark_pressed.png) 3 "
    "stretch;}QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:rgba(129,136,133,50%);}"
    "QLineEdit { border: 1px solid rgb(99,99,99); background-color: rgb(38,38,38); "
    "}QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb("
    "200,210,200);font-size:12px;background-color:rgb(36,36,36);border: 1px solid "
    "rgb(99,99,99);selection-color:#000;}QComboBox "
    "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
    "background-color:rgb(36,36,36);border: 1px solid rgb(99,99,99);selection-color:#000;}QComboBox "
    "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-color:rgb("
    "200,210,200);border-width:0px;border-left:1px solid "
    "rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}QToolTip{border:1px "
    "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{border: none; "
    "background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; }QScrollBar::handle:vertical{border: "
    "1px solid rgb(47,47,47); border-radius: 5px; background: rgb(129,136,133); min-height: "
    "20px;}QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: bottom; "
    "subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; "
    "subcontrol-position: top; subcontrol-origin: margin;}";

// Also matched character by character. Buttons, line edits and combo boxes have no border here,
// where the dark sheet gives them a border image or a 1px line; the tooltip keeps its line in
// both.
QString const flat_sheet =
    "* {background: none;background-color: rgb(47,47,47);border-image: none;color: rgb(198,213,210); "
    "}QAbstractButton{padding-left:0.5em; padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
    "border:none;}QAbstractButton::pressed{border-style:none;border:none;}QAbstractButton::hover{color:#f0f0f0;}"
    "QAbstractButton::disabled{color:rgba(129,136,133,50%);}QLineEdit "
    "{background:rgb(38,38,38);color:rgb(220,220,220);border:none;selection-background-color:rgb(198,213,210);"
    "selection-color:#000;}QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-"
    "background-color:rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border:none;selection-color:#"
    "000;color:rgb(160,160,160);}QComboBox "
    "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,200);"
    "background-color:rgb(36,36,36);border:none;selection-color:#000;color:rgb(198,213,210);}QComboBox "
    "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-color:rgb("
    "200,210,200);border:none;}QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}QToolTip{"
    "border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{"
    "border: none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; "
    "}QScrollBar::handle:vertical{border: 1px solid rgb(47,47,47); border-radius: 5px; background: rgb(129,136,133); "
    "min-height: 20px;}QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: "
    "bottom; subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; "
    "subcontrol-position: top; subcontrol-origin: margin;}";

// Answers the next dialog: `fill` may inspect and change it, then it is
// accepted or rejected.
void answer(bool accept, std::function<void(QInputDialog*)> fill = {})
{
    // Both values are captured by copy because the callback runs after answer has returned.
    // References held inside `fill` point at locals of the test, which still exist then: the test
    // is waiting in the getter.
    test_support::on_next_modal([accept, fill](QWidget* w) {
        auto* dialog = qobject_cast<QInputDialog*>(w);
        // The cast gives null for a modal widget of another class, and the lines below dereference
        // the result.
        ASSERT_NE(dialog, nullptr);
        if (fill)
            fill(dialog);
        // Closing comes last, so that whatever `fill` has set is in the dialog when the getter
        // reads it.
        if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

}  // namespace

TEST(InputDialog, StylesDropTheHelpButton)
{
    // The hint is requested by hand, so that its absence afterwards is the work of the style
    // function and not of a Qt default.
    QInputDialog dark(nullptr, Qt::Dialog | Qt::WindowContextHelpButtonHint);
    vg::style_dialog(dark);
    EXPECT_EQ(dark.styleSheet(), dark_sheet);
    EXPECT_FALSE(dark.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

    QInputDialog flat(nullptr, Qt::Dialog | Qt::WindowContextHelpButtonHint);
    vg::style_dialog_flat(flat);
    EXPECT_EQ(flat.styleSheet(), flat_sheet);
    EXPECT_FALSE(flat.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
}

TEST(InputDialog, NumbersOnAcceptAndOnCancel)
{
    // One flag serves the calls that take a pointer: it goes from false to true, back to false on
    // cancel and to true again, so each of these calls must write it for its check to hold.
    bool ok = false;
    QString sheet, title, label;
    int decimals = 0;
    answer(true, [&](QInputDialog* d) {
        sheet = d->styleSheet();
        title = d->windowTitle();
        label = d->labelText();
        decimals = d->doubleDecimals();
        // The argument order of get_double is preset, minimum, maximum, decimals. The new value
        // 3.5 lies between 0.5 and 4.0 and needs one decimal, so the dialog neither clamps nor
        // rounds it.
        EXPECT_DOUBLE_EQ(d->doubleValue(), 2.25);
        EXPECT_DOUBLE_EQ(d->doubleMinimum(), 0.5);
        EXPECT_DOUBLE_EQ(d->doubleMaximum(), 4.0);
        d->setDoubleValue(3.5);
    });
    EXPECT_DOUBLE_EQ(vg::input_dialog::get_double(nullptr, "Gamma", "Value:", 2.25, 0.5, 4.0, 2, &ok), 3.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(sheet, dark_sheet);
    EXPECT_EQ(title, "Gamma");
    EXPECT_EQ(label, "Value:");
    EXPECT_EQ(decimals, 2);

    // The value is edited before the cancel, so that returning 2.25 shows the preset coming back
    // and not the last content of the field.
    answer(false, [](QInputDialog* d) { d->setDoubleValue(3.5); });
    EXPECT_DOUBLE_EQ(vg::input_dialog::get_double(nullptr, "t", "l", 2.25, 0.5, 4.0, 2, &ok), 2.25);
    EXPECT_FALSE(ok);

    answer(true, [](QInputDialog* d) {
        EXPECT_EQ(d->intValue(), 7);
        EXPECT_EQ(d->intMinimum(), 1);
        EXPECT_EQ(d->intMaximum(), 99);
        EXPECT_EQ(d->intStep(), 2);
        // 42 cannot be reached from 7 in steps of 2, but the step limits only the arrows and not a
        // value that is set; the range 1 to 99 does apply.
        d->setIntValue(42);
    });
    EXPECT_EQ(vg::input_dialog::get_int(nullptr, "t", "l", 7, 1, 99, 2, &ok), 42);
    EXPECT_TRUE(ok);

    answer(false, [](QInputDialog* d) { d->setIntValue(42); });
    EXPECT_EQ(vg::input_dialog::get_int(nullptr, "t", "l", 7, 1, 99, 2, nullptr), 7);  // no ok pointer
}

TEST(InputDialog, ItemsPresetAndCancel)
{
    QStringList const items = {"first", "second", "third"};
    struct case_t {
        int current;
        bool accept;
        QString expected;
    };
    // On cancel the result is the item at `current`, or an empty string if that index is outside
    // the list: 3 is one past the last of three items, -1 lies before the first. On accept the
    // edited text wins over the preset, so index 1 gives "third".
    case_t const cases[] = {
        {1, false, "second"}, {3, false, ""}, {-1, false, ""}, {1, true, "third"},
    };
    for (case_t const& c : cases) {
        SCOPED_TRACE(c.current);
        QString preset;
        bool editable = true;
        answer(c.accept, [&](QInputDialog* d) {
            preset = d->textValue();
            editable = d->isComboBoxEditable();
            EXPECT_EQ(d->comboBoxItems(), items);
            if (c.accept)
                d->setTextValue("third");
        });
        // Starts as the opposite of the expected outcome, so a getter that leaves it alone fails
        // in both directions.
        bool ok = !c.accept;
        EXPECT_EQ(vg::input_dialog::get_item(nullptr, "t", "l", items, c.current, true, &ok), c.expected);
        EXPECT_EQ(ok, c.accept);
        // Only the valid index fixes what the box shows at first; for 3 and -1 the test leaves
        // that open.
        if (c.current == 1) {
            EXPECT_EQ(preset, "second");
        }
        EXPECT_TRUE(editable);
    }

    // Starts true, so the false below proves that the callback ran and saw a fixed list. Nothing
    // is edited, hence index 2 comes back as "third".
    bool editable = true;
    answer(true, [&](QInputDialog* d) { editable = d->isComboBoxEditable(); });
    EXPECT_EQ(vg::input_dialog::get_item(nullptr, "t", "l", items, 2, false), "third");
    EXPECT_FALSE(editable);
}

TEST(InputDialog, TextsOnAcceptAndOnCancel)
{
    // A cancelled text getter returns an empty string and drops "preset", unlike the number
    // getters, which return their preset.
    bool ok = true;
    answer(false);
    EXPECT_EQ(vg::input_dialog::get_text(nullptr, "t", "l", QLineEdit::Normal, "preset", &ok), "");
    EXPECT_FALSE(ok);

    QString ok_text, cancel_text;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    answer(true, [&](QInputDialog* d) {
        ok_text = d->okButtonText();
        cancel_text = d->cancelButtonText();
        echo = d->textEchoMode();
        // Appending to the current text checks both directions at once: "secret!" needs the preset
        // to arrive in the dialog and the edit to come back.
        d->setTextValue(d->textValue() + "!");
    });
    EXPECT_EQ(vg::input_dialog::get_text(nullptr, "t", "l", QLineEdit::Password, "secret", &ok, Qt::WindowFlags(),
                                         Qt::ImhNone, "Rename", "Keep"),
              "secret!");
    EXPECT_TRUE(ok);
    EXPECT_EQ(ok_text, "Rename");
    EXPECT_EQ(cancel_text, "Keep");
    EXPECT_EQ(echo, QLineEdit::Password);

    // Empty button texts keep the dialog's own.
    QInputDialog reference;
    // The two strings still hold "Rename" and "Keep", so this callback must replace them.
    // Comparing with an untouched dialog keeps the check free of the wording or language of Qt's
    // button texts.
    answer(true, [&](QInputDialog* d) {
        ok_text = d->okButtonText();
        cancel_text = d->cancelButtonText();
    });
    vg::input_dialog::get_text(nullptr, "t", "l");
    EXPECT_EQ(ok_text, reference.okButtonText());
    EXPECT_EQ(cancel_text, reference.cancelButtonText());

    bool plain_text_edit = false;
    answer(true, [&](QInputDialog* d) {
        // The option shows what was asked for, the child widget that the multi-line editor really
        // exists.
        plain_text_edit = d->testOption(QInputDialog::UsePlainTextEditForTextInput) &&
                          d->findChild<QPlainTextEdit*>() != nullptr;
        d->setTextValue("line 1\nline 2");
    });
    EXPECT_EQ(vg::input_dialog::get_multi_line_text(nullptr, "t", "l", "old", &ok), "line 1\nline 2");
    EXPECT_TRUE(plain_text_edit);

    answer(false);
    EXPECT_EQ(vg::input_dialog::get_multi_line_text(nullptr, "t", "l", "old", &ok), "");
    EXPECT_FALSE(ok);
}

TEST(InputDialog, FlatStyleSwitch)
{
    QString sheet;
    // Starts true and the call below passes the hint, so false means that the getter removed it.
    bool help = true;
    // Must be reset once the dialog has closed, because other tests here expect the dark sheet
    // from the same getters.
    vg::input_dialog::new_flat_style = true;
    answer(true, [&](QInputDialog* d) {
        sheet = d->styleSheet();
        help = d->windowFlags().testFlag(Qt::WindowContextHelpButtonHint);
    });
    vg::input_dialog::get_int(nullptr, "t", "l", 1, 0, 5, 1, nullptr, Qt::Dialog | Qt::WindowContextHelpButtonHint);
    vg::input_dialog::new_flat_style = false;
    EXPECT_EQ(sheet, flat_sheet);
    EXPECT_FALSE(help);
}

TEST(LibraryInfoDialog, ExecFixesTheSizeHint)
{
    vg::dialog_3rd_part_lib_info dialog;
    EXPECT_EQ(dialog.styleSheet(), "QDialog{background-color:rgb(47,47,47); color:rgb(198,213,210);}");
    // The contents give the dialog a size hint to fix. Layout and labels belong to the dialog,
    // which deletes them when it leaves the scope.
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(new QLabel("Qt\nLGPL v3", &dialog));
    column->addWidget(new QLabel("FreeImage", &dialog));

    QSize seen_min, seen_max;
    // The limits are read while exec is running, so they must be in force by the time the dialog
    // is open. The code 7 is neither Accepted (1) nor Rejected (0), so it has to pass through exec
    // unchanged.
    test_support::on_next_modal([&](QWidget* w) {
        seen_min = w->minimumSize();
        seen_max = w->maximumSize();
        static_cast<QDialog*>(w)->done(7);
    });
    // Called through the base class: the override is virtual.
    EXPECT_EQ(static_cast<QDialog&>(dialog).exec(), 7);
    // Minimum and maximum both equal the hint, which leaves the user no room to resize.
    EXPECT_EQ(seen_min, dialog.sizeHint());
    EXPECT_EQ(seen_max, dialog.sizeHint());
}
