/*
 * Shows a styled modal message box and returns the standard button that answered it. The public
 * helpers all go through run(), which builds a box on the stack, adds and relabels its buttons,
 * picks the default and escape buttons, and then blocks in a modal loop. While an unattended scope
 * is alive, run() builds no box: it logs the text and returns the declining answer at once. The
 * scope count and the verbose switch are shared by the whole process.
 */
#include <vg/widgets/message_box.h>
#include <vg/widgets/modal_loop.h>

#include <QAbstractButton>
#include <QDebug>
#include <QLabel>
#include <QPushButton>

#include <vector>

namespace vg {

// When set, each box that was shown logs its title, its text and the label of the button that
// closed it. Unattended answers are logged whatever this holds.
bool message_box::verbose = false;

namespace {

// A count, not a flag, so scopes can nest: when an inner scope ends, 2 drops to 1 and boxes stay
// suppressed until the outer one ends too.
int unattended_depth = 0;

// The answer of a person who declines the box.
QMessageBox::StandardButton declined(QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    // The order of this list decides, not the caller's default: Yes | No | Cancel gives Cancel,
    // Yes | No gives No even when Yes is the default, and Ok alone gives Ok.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Ok})
        if (buttons.testFlag(b))
            return b;
    // With none of the four offered, Save | Discard with default Save gives Save; without a
    // default the result is Cancel, though the box has no such button. Callers must be ready for
    // that value.
    return default_button != QMessageBox::NoButton ? default_button : QMessageBox::Cancel;
}

}  // namespace

message_box::unattended_scope::unattended_scope()
{
    ++unattended_depth;
}

message_box::unattended_scope::~unattended_scope()
{
    --unattended_depth;
}

bool message_box::unattended()
{
    return unattended_depth > 0;
}

message_box::message_box(QMessageBox::Icon icon, QString const& title, QString const& text,
                         QMessageBox::StandardButtons buttons, QWidget* parent)
    : QMessageBox(icon, title, text, buttons, parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setStyleSheet(
        "* {background-color: rgb(47,47,47);color: rgb(198,213,210); }/*QAbstractButton { background-color: "
        "rgb(36,36,36);background-image: none;border-image: none; }*/QAbstractButton{padding-left:0.5em; "
        "padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
        "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 "
        "stretch;}QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "dark_pressed.png) 3 "
        "stretch;}QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:rgba(129,136,133,50%);}");
}

message_box::StandardButton message_box::run(Icon icon, QWidget* parent, QString const& title,
                                             QString const& text, StandardButtons buttons,
                                             StandardButton default_button, std::initializer_list<relabel> texts,
                                             StandardButton escape_button)
{
    // Tested before any widget is made, so this path neither opens a window nor enters an event
    // loop.
    if (unattended()) {
        StandardButton const answer = declined(buttons, default_button);
        // The two-argument arg() fills both places in one pass, so a "%2" inside the title stays
        // as it is.
        QByteArray const line = QStringLiteral("Not shown, nobody is there to answer: \"%1\" \"%2\"")
                                    .arg(title, text)
                                    .toUtf8();
        // The icon sets the log level; Question and Information both end up as info. The text is
        // passed through "%s" so that percent signs in it are not read as formats.
        if (icon == Critical)
            qCritical("%s", line.constData());
        else if (icon == Warning)
            qWarning("%s", line.constData());
        else
            qInfo("%s", line.constData());
        return answer;
    }

    // Created without buttons; the loop below adds them and keeps their order in `added`.
    message_box box(icon, title, text, NoButton, parent);

    // Found by the object name Qt gives its icon label; if there is no such child, the icon just
    // keeps the box's own style.
    if (auto* icon_label = box.findChild<QLabel*>("qt_msgboxex_icon_label"))
        icon_label->setStyleSheet("background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);");

    // Added in flag order, Ok .. RestoreDefaults, whatever order the platform
    // shows them in.
    std::vector<QAbstractButton*> added;
    // Each standard button is a single bit, so shifting visits them one by one. Yes | No | Cancel
    // fills `added` with Yes, No, Cancel.
    for (unsigned flag = FirstButton; flag <= LastButton; flag <<= 1)
        if (buttons.testFlag(static_cast<StandardButton>(flag)))
            added.push_back(box.addButton(static_cast<StandardButton>(flag)));

    // Yes accepts as Ok does (the button box emits accepted() for both roles).
    auto accepts = [&box](QAbstractButton* b) {
        // The role, not the flag, is compared, so Save or YesToAll count as accepting too.
        ButtonRole const role = box.buttonRole(b);
        return role == AcceptRole || role == YesRole;
    };
    // Without a requested default the first accepting button wins: Yes for Yes | No | Cancel, Ok
    // for Ok | Yes. If the requested default is not in the box, nothing is picked here and the
    // choice is left to Qt.
    for (QAbstractButton* b : added) {
        bool const pick =
            default_button != NoButton ? box.standardButton(b) == default_button : accepts(b);
        if (pick) {
            box.setDefaultButton(qobject_cast<QPushButton*>(b));
            break;
        }
    }

    // When none is given, or it is not in the box, QMessageBox works out the escape button itself.
    if (escape_button != NoButton)
        if (QAbstractButton* b = box.button(escape_button))
            box.setEscapeButton(b);

    // Only the label changes; the button keeps its flag, so the result does not depend on the
    // text. Entries for buttons not in the box are skipped.
    for (relabel const& r : texts)
        if (QAbstractButton* b = box.button(r.button))
            b->setText(r.text);

    in_modal_loop([&box] { return box.exec(); });
    // The answer is taken from the clicked button, not from exec()'s result. The box owns that
    // button, so it is used only while `box` is alive.
    QAbstractButton* const clicked = box.clickedButton();
    if (verbose)
        qDebug("MessageBox \"%s\" \"%s\": %s", box.windowTitle().toUtf8().constData(),
               box.text().toUtf8().constData(),
               clicked ? clicked->text().toUtf8().constData() : "Cancel");
    // The box can end without a clicked button; this reports Cancel even if Cancel was not
    // offered.
    if (!clicked)
        return Cancel;
    return box.standardButton(clicked);
}

message_box::StandardButton message_box::information(QWidget* parent, QString const& title, QString const& text,
                                                     StandardButtons buttons, StandardButton default_button)
{
    return run(Information, parent, title, text, buttons, default_button, {});
}

message_box::StandardButton message_box::question(QWidget* parent, QString const& title, QString const& text,
                                                  StandardButtons buttons, StandardButton default_button)
{
    return run(Question, parent, title, text, buttons, default_button, {});
}

message_box::StandardButton message_box::warning(QWidget* parent, QString const& title, QString const& text,
                                                 StandardButtons buttons, StandardButton default_button)
{
    return run(Warning, parent, title, text, buttons, default_button, {});
}

message_box::StandardButton message_box::critical(QWidget* parent, QString const& title, QString const& text,
                                                  StandardButtons buttons, StandardButton default_button)
{
    return run(Critical, parent, title, text, buttons, default_button, {});
}

message_box::StandardButton message_box::question(QWidget* parent, QString const& title, QString const& text,
                                                  QString const& yes_text, QString const& no_text,
                                                  StandardButton default_button)
{
    // The caller gets Yes or No back, whatever the labels say; unattended, the answer is No.
    return run(Question, parent, title, text, Yes | No, default_button, {{Yes, yes_text}, {No, no_text}});
}

message_box::StandardButton message_box::question(QWidget* parent, QString const& title, QString const& text,
                                                  QString const& text1, QString const& text2,
                                                  QString const& text3, StandardButton default_button,
                                                  StandardButton escape_button)
{
    // Labels go to Yes, No and Cancel in that order. Unattended, the answer is Cancel, whatever
    // escape_button is.
    return run(Question, parent, title, text, Yes | No | Cancel, default_button,
               {{Yes, text1}, {No, text2}, {Cancel, text3}}, escape_button);
}

message_box::StandardButton message_box::question(QWidget* parent, QString const& title, QString const& text,
                                                  QString const& text1, QString const& text2,
                                                  QString const& text3, QString const& text4,
                                                  StandardButton default_button)
{
    // The labels do not follow flag order: text2 belongs to No and text3 to YesToAll. With no
    // default given, Yes is picked, since its flag comes before YesToAll. Unattended, the answer
    // is No, never NoToAll.
    return run(Question, parent, title, text, Yes | YesToAll | No | NoToAll, default_button,
               {{Yes, text1}, {No, text2}, {YesToAll, text3}, {NoToAll, text4}});
}

message_box::StandardButton message_box::critical(QWidget* parent, QString const& title, QString const& text,
                                                  QString const& yes_text, QString const& no_text,
                                                  StandardButton default_button)
{
    return run(Critical, parent, title, text, Yes | No, default_button, {{Yes, yes_text}, {No, no_text}});
}

}  // namespace vg
