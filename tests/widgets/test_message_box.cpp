/*
 * Checks the message box functions, which open a modal box and return the standard button that
 * ended it. Such a call blocks until the box is gone, so answer_with arranges the answer first and
 * then makes the call; the arranged callback records the box and ends it with a click, a key,
 * close() or reject(). On this rest the tests of sheets, default buttons, changed button texts,
 * Escape and logging. The last test covers the unattended mode, in which the call returns an
 * answer without opening a box.
 */
#include <vg/widgets/message_box.h>

#include "support/modal_boxes.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

using SB = QMessageBox::StandardButton;

// What a box looked like while it ran.
struct seen_box {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString sheet;
    // Stays empty if the box has no label of the name that is looked up.
    QString icon_label_sheet;
    std::vector<SB> buttons;  // the standard buttons it offered
    // NoButton also stands for a box without a default button.
    SB default_button = QMessageBox::NoButton;
    std::map<SB, QString> texts;
};

// Runs `call` while answering its box with `answer(box)`; records the box.
SB answer_with(std::function<SB()> call, std::function<void(QMessageBox*)> answer, seen_box* seen = nullptr)
{
    // Must come before call(), which does not return until the box has ended. The callback keeps a
    // copy of the seen pointer, so the record has to live until then.
    test_support::on_next_modal([answer, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        if (seen) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            seen->sheet = box->styleSheet();
            // This is the object name that Qt itself gives to the label showing the icon.
            if (auto* l = box->findChild<QLabel*>("qt_msgboxex_icon_label"))
                seen->icon_label_sheet = l->styleSheet();
            for (QAbstractButton* b : box->buttons()) {
                seen->buttons.push_back(box->standardButton(b));
                seen->texts[box->standardButton(b)] = b->text();
            }
            // The order of buttons in a box depends on the platform; sorting makes the list
            // comparable.
            std::sort(seen->buttons.begin(), seen->buttons.end());
            if (box->defaultButton())
                seen->default_button = box->standardButton(box->defaultButton());
        }
        // Comes last, because the answer ends the box that has just been read.
        answer(box);
    });
    return call();
}

// Makes an answer for answer_with. The button must be one the box offers, since button() returns
// null for others.
std::function<void(QMessageBox*)> click(SB which)
{
    return [which](QMessageBox* box) { box->button(which)->click(); };
}

}  // namespace

TEST(MessageBox, StyleSheets)
{
    seen_box seen;
    answer_with([] { return vg::message_box::information(nullptr, "Title", "Text"); }, click(QMessageBox::Ok),
                &seen);
    // The whole text is compared, including the part that is commented out inside the sheet, so a
    // change of a single blank shows up here.
    EXPECT_EQ(seen.sheet,
              "* {background-color: rgb(47,47,47);color: rgb(198,213,210); }/*QAbstractButton { background-color: "
              "rgb(36,36,36);background-image: none;border-image: none; }*/QAbstractButton{padding-left:0.5em; "
              "padding-top: 0.5ex; padding-right: 0.5em; padding-bottom: 0.25ex; "
              "border-style:none;border-width:3px;border-image:url(:/gui/button/dark_normal.png) 3 "
              "stretch;}QAbstractButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
              "dark_pressed.png) 3 "
              "stretch;}QAbstractButton::hover{color:#f0f0f0;}QAbstractButton::disabled{color:rgba(129,136,133,50%"
              ");}");
    EXPECT_EQ(seen.icon_label_sheet, "background: none; background-color: rgb(47,47,47); color: rgb(184,196,191);");
    EXPECT_EQ(seen.title, "Title");
    EXPECT_EQ(seen.text, "Text");
    EXPECT_EQ(seen.icon, QMessageBox::Information);
}

TEST(MessageBox, ButtonsDefaultsAndAnswers)
{
    // In each row the clicked button differs from the default, so a function that just returned
    // its default would fail.
    struct case_t {
        char const* what;
        std::function<SB()> call;
        QMessageBox::Icon icon;
        std::vector<SB> buttons;
        SB default_button;
        SB clicked;
    };
    using M = QMessageBox;
    // The rows settle how the default is found. A given default counts only if it is offered: Yes
    // is not among Retry and Abort, so that box has none, and no other button steps in. Without a
    // given default, Yes is chosen from Yes and No, and Save from Discard, Save and Cancel, while
    // No and Abort are never picked.
    std::vector<case_t> const cases = {
        {"question, first accept-role button is the default",
         [] { return vg::message_box::question(nullptr, "t", "x", M::Yes | M::No); }, M::Question, {M::Yes, M::No},
         M::Yes, M::No},
        {"warning, the given default although Ok comes first",
         [] { return vg::message_box::warning(nullptr, "t", "x", M::Ok | M::Cancel, M::Cancel); }, M::Warning,
         {M::Ok, M::Cancel}, M::Cancel, M::Ok},
        {"critical, a default that is not offered picks none",
         [] { return vg::message_box::critical(nullptr, "t", "x", M::Retry | M::Abort, M::Yes); }, M::Critical,
         {M::Abort, M::Retry}, M::NoButton, M::Retry},
        {"no accept-role button, no default",
         [] { return vg::message_box::question(nullptr, "t", "x", M::No | M::Abort); }, M::Question,
         {M::No, M::Abort}, M::NoButton, M::Abort},
        {"save before discard: Save is the accept-role button",
         [] { return vg::message_box::information(nullptr, "t", "x", M::Discard | M::Save | M::Cancel); },
         M::Information, {M::Save, M::Cancel, M::Discard}, M::Save, M::Discard},
    };
    for (case_t const& c : cases) {
        SCOPED_TRACE(c.what);
        seen_box seen;
        SB const result = answer_with(c.call, click(c.clicked), &seen);
        EXPECT_EQ(result, c.clicked);
        EXPECT_EQ(seen.icon, c.icon);
        std::vector<SB> expected = c.buttons;
        // Sorted like the recorded list, so a row may name its buttons in any order.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen.buttons, expected);
        EXPECT_EQ(seen.default_button, c.default_button);
    }
}

TEST(MessageBox, RelabelledButtonsKeepTheirIdentity)
{
    using M = QMessageBox;
    {
        seen_box seen;
        // Two texts go to Yes and No. The caller still gets the standard button back, so no code
        // has to compare translated labels.
        SB const r = answer_with(
            [] { return vg::message_box::question(nullptr, "t", "x", "Speichern", "Verwerfen"); }, click(M::No),
            &seen);
        EXPECT_EQ(r, M::No);
        EXPECT_EQ(seen.texts, (std::map<SB, QString>{{M::Yes, "Speichern"}, {M::No, "Verwerfen"}}));
        EXPECT_EQ(seen.default_button, M::Yes);
    }
    {
        seen_box seen;
        // With three texts the third one goes to Cancel, unlike the call with four below, where
        // the third belongs to YesToAll.
        SB const r = answer_with(
            [] { return vg::message_box::question(nullptr, "t", "x", "Ja", "Nein", "Abbrechen", M::Cancel); },
            click(M::Cancel), &seen);
        EXPECT_EQ(r, M::Cancel);
        EXPECT_EQ(seen.texts,
                  (std::map<SB, QString>{{M::Yes, "Ja"}, {M::No, "Nein"}, {M::Cancel, "Abbrechen"}}));
        EXPECT_EQ(seen.default_button, M::Cancel);
    }
    {
        // Texts go to Yes, No, Yes to all, No to all, in this order.
        seen_box seen;
        SB const r = answer_with(
            [] { return vg::message_box::question(nullptr, "t", "x", "one", "two", "three", "four"); },
            click(M::YesToAll), &seen);
        EXPECT_EQ(r, M::YesToAll);
        EXPECT_EQ(seen.texts, (std::map<SB, QString>{
                                  {M::Yes, "one"}, {M::No, "two"}, {M::YesToAll, "three"}, {M::NoToAll, "four"}}));
    }
    {
        seen_box seen;
        // A default given after the texts replaces Yes, which would otherwise be chosen.
        SB const r = answer_with(
            [] { return vg::message_box::critical(nullptr, "t", "x", "Retry load", "Skip", M::No); },
            click(M::Yes), &seen);
        EXPECT_EQ(r, M::Yes);
        EXPECT_EQ(seen.icon, M::Critical);
        EXPECT_EQ(seen.texts, (std::map<SB, QString>{{M::Yes, "Retry load"}, {M::No, "Skip"}}));
        EXPECT_EQ(seen.default_button, M::No);
    }
}

TEST(MessageBox, EndedWithoutAClickIsCancel)
{
    // reject() ends the box without a clicked button. The result is Cancel although the box
    // offered only Ok, so callers must be ready for a value they did not ask for.
    SB const r = answer_with([] { return vg::message_box::information(nullptr, "t", "x", QMessageBox::Ok); },
                             [](QMessageBox* box) { box->reject(); });
    EXPECT_EQ(r, QMessageBox::Cancel);
}

TEST(MessageBox, EscapeClicksTheEscapeButton)
{
    // No Cancel is offered here, and Qt then lets Escape click the only button with the No role.
    // That is a real click, so the result is No and not the Cancel of a box that was merely ended.
    SB const r = answer_with(
        [] { return vg::message_box::question(nullptr, "t", "x", QMessageBox::Yes | QMessageBox::No); },
        [](QMessageBox* box) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(box, &esc);
        });
    EXPECT_EQ(r, QMessageBox::No);
}

// A box whose Cancel button does something of its own (opens a dialog)
// names the button Escape and closing the box click.
TEST(MessageBox, EscapeClicksTheButtonNamedForIt)
{
    using M = QMessageBox;
    struct end_case {
        char const* label;
        std::function<void(QMessageBox*)> end;
        // NoButton means that the call names no button for Escape.
        SB escape;
        SB expected;
    };
    auto const escape_key = [](QMessageBox* box) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box, &esc);
    };
    auto const close_box = [](QMessageBox* box) { box->close(); };
    // In all three rows the third text belongs to Cancel and the default is Yes. With none named,
    // Escape still gives Cancel, so it does not follow the default; a named Yes takes over both
    // Escape and closing.
    for (end_case const& c : {end_case{"Escape, Yes named", escape_key, M::Yes, M::Yes},
                              end_case{"closed, Yes named", close_box, M::Yes, M::Yes},
                              end_case{"Escape, none named", escape_key, M::NoButton, M::Cancel}}) {
        SCOPED_TRACE(c.label);
        SB const r = answer_with(
            [&] { return vg::message_box::question(nullptr, "t", "x", "Keep", "Drop", "Elsewhere...", M::Yes, c.escape); },
            c.end);
        EXPECT_EQ(r, c.expected);
    }
}

TEST(MessageBox, VerboseLine)
{
    // Static because the handler is a plain function pointer, for which a lambda must not capture
    // anything. It is cleared since a static keeps its lines if the test runs again in the same
    // process.
    static QStringList lines;
    lines.clear();
    QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, QMessageLogContext const&, QString const& m) {
            // Keeps only the box's own lines; other messages that arrive meanwhile are dropped.
            if (m.startsWith("MessageBox "))
                lines << m;
        });
    vg::message_box::verbose = true;
    answer_with([] { return vg::message_box::question(nullptr, "Löschen", "Datei \"a\" löschen?"); },
                click(QMessageBox::No));
    answer_with([] { return vg::message_box::information(nullptr, "t", "x"); },
                [](QMessageBox* box) { box->reject(); });
    vg::message_box::verbose = false;
    // With the flag off again this box must add nothing, which leaves the two lines counted below.
    answer_with([] { return vg::message_box::information(nullptr, "t", "x"); }, click(QMessageBox::Ok));
    qInstallMessageHandler(previous);

    ASSERT_EQ(lines.size(), 2);
    // The clicked button's text as shown, mnemonic included.
    EXPECT_TRUE(lines[0].startsWith("MessageBox \"Löschen\" \"Datei \"a\" löschen?\": "));
    EXPECT_TRUE(lines[0].endsWith(": &No")) << lines[0].toStdString();
    // No button was clicked here, so the line ends with the name of the fallback answer.
    EXPECT_EQ(lines[1], "MessageBox \"t\" \"x\": Cancel");
}

// Nobody answers a box shown during unattended work: none opens, the box is
// logged at its own level and answered as a person declining it would.
TEST(MessageBox, UnattendedShowsNothingAndDeclines)
{
    // Static for the same reason as above; the message level is kept as well.
    static std::vector<std::pair<QtMsgType, QString>> lines;
    lines.clear();
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, QMessageLogContext const&, QString const& m) { lines.emplace_back(type, m); });
    using M = QMessageBox;
    struct case_t {
        std::function<SB()> call;
        SB answer;
        QtMsgType level;
    };
    // What declining means depends on the buttons offered: Cancel is taken even when Retry is the
    // default, No is taken before Abort and in spite of a default of Yes, Abort is taken when
    // there is no No, and a lone Ok is simply confirmed. A question is logged at info level, the
    // other two at the level of their name.
    std::vector<case_t> const cases = {
        {[] { return vg::message_box::critical(nullptr, "Error: Couldn't open a", "Couldn't open: /x/a.png",
                                               M::Retry | M::Cancel, M::Retry); },
         M::Cancel, QtCriticalMsg},
        {[] { return vg::message_box::warning(nullptr, "t", "x"); }, M::Ok, QtWarningMsg},
        {[] { return vg::message_box::question(nullptr, "t", "x", M::Yes | M::No | M::Abort, M::Yes); }, M::No,
         QtInfoMsg},
        {[] { return vg::message_box::question(nullptr, "t", "x", M::Yes | M::Abort); }, M::Abort, QtInfoMsg},
    };
    {
        // Declared first and so destroyed last, after both scopes have ended.
        test_support::no_box_expected no_box;
        vg::message_box::unattended_scope outer;
        // Scopes may be nested; once both are gone the mode must be off again, as checked after
        // the block.
        vg::message_box::unattended_scope inner;
        for (case_t const& c : cases)
            EXPECT_EQ(c.call(), c.answer);
    }
    EXPECT_FALSE(vg::message_box::unattended());
    qInstallMessageHandler(previous);
    // Exactly one message for each call. Stopping here on a mismatch keeps the loop below from
    // reading past the end.
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(lines[i].first, cases[i].level) << i;
    EXPECT_EQ(lines[0].second,
              "Not shown, nobody is there to answer: \"Error: Couldn't open a\" \"Couldn't open: /x/a.png\"");

    // Attended again: the next box opens.
    EXPECT_EQ(answer_with([] { return vg::message_box::information(nullptr, "t", "x"); }, click(M::Ok)), M::Ok);
}
