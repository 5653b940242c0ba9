#pragma once
// Building main windows in tests: one variant, given process arguments, and
// an active window for the keyboard; a fixture with a new window for each
// test, and the end of a window that serves a whole suite.

#include "main_window/main_window.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/lineedit.h>

#include <QApplication>
#include <QSettings>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace test_support {

// A new window reopens the files the last one stored (setting
// "settings_reopen"); tests whose earlier windows loaded files from folders
// that are gone forget them first, else the new window asks about each.
inline void forget_last_files()
{
    QSettings store;
    for (char const* key : {"settings_file_last_photo", "settings_file_last_mask", "settings_file_last_background",
                            "path_lut"})
        store.remove(QLatin1String(key));
}

// Whether windows built below reopen the files the last window stored. Off
// unless a test is about reopening: an earlier test's files usually went with
// its temporary folder, and the new window would ask about each.
inline bool reopen_last_files = false;

// Windows are large (three 64 MiB tables): tests build few and free them
// at once.
inline std::unique_ptr<MainWindow> build_main_window(product_variant variant = product_variant::photo_and_mask,
                                                     QStringList arguments = {"halvern"})
{
    if (!reopen_last_files)
        forget_last_files();
    MainWindow::test_seams.variant = variant;
    MainWindow::test_seams.arguments = arguments;
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

// Shows the window and makes it the active one, so that its shortcuts work.
inline bool activate(MainWindow& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    return QTest::qWaitForWindowActive(&window);
}

// Lets the start-up restore of the view run (150 ms after construction, later
// on a busy machine), so that its fit does not land in the middle of a test:
// every main window says when its restore has run.
inline void let_view_restore_run()
{
    auto const restored = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("MainWindow") && !window->property("view_restored").toBool())
                return false;
        return true;
    };
    QTest::qWaitFor(restored, 30000);
    QCoreApplication::processEvents();
}

// Each test gets a new window over empty settings; what the window stores
// when it goes is cleared after it.
// A fixture whose settings store is empty when each test starts and ends:
// a window stores its panels when it goes, and the next would restore them.
template <class Base = ::testing::Test>
class settings_cleared : public Base {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }
};

class new_window_test : public settings_cleared<> {
protected:
    void SetUp() override
    {
        settings_cleared::SetUp();
        window = build_main_window();
    }
    void TearDown() override
    {
        window.reset();
        settings_cleared::TearDown();
    }
    std::unique_ptr<MainWindow> window;
};

// Ends the window a suite shared. Nothing of the last subject is saved into
// the test's removed folders; exiftool, which its files started, stops.
inline void end_shared_window(MainWindow*& window)
{
    window->le_file_mask->clear();
    delete window;
    window = nullptr;
    vg::exiftool::shutdown();
}

}  // namespace test_support
