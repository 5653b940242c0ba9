// The main window's keyboard shortcuts, the information box and the log
// window's keys, pressed as a user presses them.

#include "app/support/main_window_builder.h"
#include "main_window/main_window.h"
#include "output/hv_dialog_saving.h"
#include "viewport/vg_graphics_view.h"

#include "support/modal_boxes.h"
#include "support/url_catcher.h"

#include <vg/frame/application_log.h>
#include <vg/frame/git_version.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/shortcut.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>

namespace {

using test_support::url_catcher;

// Windows are built through the static test seams, shown and made active, and then sent key
// presses as if typed. The effect is read from the buttons, the opened addresses, the message
// boxes or the window's visibility. One test instead lists the QShortcut objects of each variant
// and compares their keys, order and context. Key tests have to activate the window first, because
// window shortcuts answer only in the active window.
std::unique_ptr<MainWindow> build_window(product_variant variant = product_variant::photo_and_mask)
{
    MainWindow::test_seams.variant = variant;
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

// Activation can lag behind the call, hence the wait. A failed assertion here leaves only this
// helper; the calling test is marked as failed but runs on.
void activate(QWidget* window)
{
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// The viewport's own Space key (pan while held) is not a window shortcut.
bool is_viewport_space(MainWindow const& window, QShortcut const* shortcut)
{
    return shortcut->parentWidget() == static_cast<QWidget*>(window.view);
}

bool is_saving_dialogs(MainWindow const& window, QShortcut const* shortcut)
{
    return shortcut->parentWidget() == static_cast<QWidget*>(window.dialog_saving);
}

// The window's shortcuts in the order they were made.
QStringList shortcut_keys(MainWindow const& window)
{
    // The search goes through all descendants, so it also finds the shortcuts of the viewport and
    // the saving dialog, which the filter takes out again.
    QStringList keys;
    for (QShortcut* shortcut : window.findChildren<QShortcut*>())
        if (!is_viewport_space(window, shortcut) && !is_saving_dialogs(window, shortcut))
            keys << shortcut->key().toString(QKeySequence::PortableText);
    return keys;
}

class Shortcuts : public test_support::settings_cleared<> {};

TEST_F(Shortcuts, MadeInOrderAndArrowsOnlyWithAMaskShot)
{
    QStringList const buttons{"F1", "F2", "F3", "F4", "F5", "Ctrl+C", "Ctrl+V", "1", "2", "3", "4", "5", "B",
                              "E", "H", "Ctrl+Left", "Ctrl+Right", "Ctrl+0", "Ctrl+Alt+0"};
    QStringList const arrows{"Up", "Down", "Right", "Left"};
    // These are Qt's portable spellings: Del is the Delete key, Return the main key and Enter the
    // one on the keypad.
    QStringList const others{"Backspace", "Del", "Enter", "Return", "Ctrl+Q", "Ctrl+S", "Ctrl+Shift+S", "Ctrl+Shift+G"};

    for (product_variant variant : {product_variant::photo_and_mask, product_variant::ai, product_variant::chroma_key}) {
        auto window = build_window(variant);
        QStringList keys = shortcut_keys(*window);
        ASSERT_GE(keys.size(), 2);
        EXPECT_EQ(keys.mid(0, 2), (QStringList{"Ctrl+Shift+L", "Ctrl+Shift+R"}));
        QStringList expected = buttons;
        if (variant == product_variant::photo_and_mask)
            expected += arrows;
        expected += others;
        // With the two log keys skipped, 19 + 4 + 8 = 31 keys are compared for photo and mask, and
        // 19 + 8 = 27 for the other variants. Shortcuts made after that stretch are not looked at.
        EXPECT_EQ(keys.mid(2, expected.size()), expected) << int(variant);
        // The saving dialog, modal and active while a save runs, takes the
        // Quit keys too: the close then waits for the save.
        QStringList saving_dialog_keys;
        for (QShortcut* shortcut : window->findChildren<QShortcut*>())
            if (is_saving_dialogs(*window, shortcut))
                saving_dialog_keys << shortcut->key().toString(QKeySequence::PortableText);
        EXPECT_EQ(saving_dialog_keys, QStringList{"Ctrl+Q"});
        for (QShortcut* shortcut : window->findChildren<QShortcut*>())
            if (!is_viewport_space(*window, shortcut)) {
                // Ctrl+Shift+G has to work from the log window, a separate top-level window, so it
                // alone is application-wide. The saving dialog's Ctrl+Q is part of this check too.
                EXPECT_EQ(shortcut->context(), shortcut->key() == QKeySequence("Ctrl+Shift+G") ? Qt::ApplicationShortcut
                                                                                            : Qt::WindowShortcut);
            }
        // The node keys are the toolkit's shortcut.
        int node_keys = 0;
        for (QShortcut* shortcut : window->findChildren<QShortcut*>())
            node_keys += dynamic_cast<vg::shortcut*>(shortcut) != nullptr;
        EXPECT_EQ(node_keys, 2);
    }
}

TEST_F(Shortcuts, KeysClickTheirButtons)
{
    auto window = build_window();
    activate(window.get());
    struct row {
        Qt::Key key;
        QAbstractButton* button;
        int view_mode_checked;
    };
    // F1 comes last so that mode 0 is reached by a real change from mode 4, and does not pass
    // merely because the window was already in it.
    for (row const& each : {row{Qt::Key_F2, window->b_view_mask, 1}, row{Qt::Key_F3, window->b_view_background, 2},
                            row{Qt::Key_F4, window->b_view_composite, 3}, row{Qt::Key_F5, window->b_view_output, 4},
                            row{Qt::Key_F1, window->b_view_photo, 0}}) {
        // A new spy for every row, so its count starts at zero and a second click from the same
        // key would show.
        QSignalSpy clicked(each.button, &QAbstractButton::clicked);
        QTest::keyClick(window.get(), each.key);
        EXPECT_EQ(clicked.count(), 1) << each.key;
        EXPECT_EQ(window->view_mode_buttons->checkedId(), each.view_mode_checked) << each.key;
    }
    window->hide();
}

TEST_F(Shortcuts, HOpensTheHelpPage)
{
    auto window = build_window();
    activate(window.get());
    // In place before the key is pressed, so the address is caught here and can be inspected.
    url_catcher browser;
    QTest::keyClick(window.get(), Qt::Key_H);
    ASSERT_EQ(browser.urls.size(), 1u);
    EXPECT_TRUE(browser.urls[0].toLocalFile().endsWith("/help/halvern_help_en.html"));
    window->hide();
}

TEST_F(Shortcuts, LogKeysShowOneWindowAndInformationWorksFromIt)
{
    auto window = build_window();
    vg::application_log* log = vg::application_log::instance();
    ASSERT_NE(log, nullptr);
    activate(window.get());
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(log->window->isVisible());
    // Showing the log may have taken the activation away, and the Ctrl+Shift+R shortcut belongs to
    // the main window.
    activate(window.get());
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    // Counts visible top-level windows by title. If the second key opened a log window of its own,
    // the count would be 2.
    int shown = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        shown += widget->isVisible() && widget->windowTitle() == "Application Log";
    EXPECT_EQ(shown, 1);

    // The information box answers from the log window as well.
    activate(log->window);
    {
        // The box is modal and keyClick would not return until it is closed, so the answer has to
        // be prepared beforehand.
        test_support::modal_box_answers answers(QMessageBox::Ok);
        // Sent to the log's input line, not the main window, so it only succeeds through the
        // application-wide context.
        QTest::keyClick(log->command_line, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Application Information");
        EXPECT_TRUE(answers.boxes[0].text.endsWith("\n\n" + QString::fromStdString(git_version::versions_formatted())));
    }
    // The log is a shared instance that this test does not own, so it is hidden again and does not
    // stay open for later tests.
    log->window->hide();
    window->hide();
}

TEST_F(Shortcuts, QuitClosesTheWindow)
{
    auto window = build_window();
    activate(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    // Closing only hides the window here; the unique_ptr still owns it, so it can be asked.
    EXPECT_FALSE(window->isVisible());
}

}  // namespace
