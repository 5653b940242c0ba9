// Closing the main window: the auto-save question, the stored geometry, the
// external preview, and a destruction that starts no further work.

#include "app/support/main_window_builder.h"
#include "app/support/side_file_hold.h"
#include "main_window/main_window.h"
#include "viewport/vg_graphics_view_external.h"

#include "support/test_support.h"

#include <vg/core/global_storage.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

MainWindow* build_window()
{
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto* window = new MainWindow(nullptr);
    MainWindow::test_seams = {};
    return window;
}

// A window as start-up shows it: deleted when it closes.
MainWindow* show_window()
{
    MainWindow* window = build_window();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

// The auto-save box as the photo panel makes it.
void check_auto_save(MainWindow& window)
{
    window.cb_auto_save = new vg::checkbox(QStringLiteral("Auto Save"), &window, true);
}

// Answers the next question with `button`, remembering the box's texts.
struct answered_box {
    QString title;
    QString text;
    bool shown = false;
};
std::shared_ptr<answered_box> answer_next_box(QMessageBox::StandardButton button, int timeout_ms = 5000)
{
    auto seen = std::make_shared<answered_box>();
    test_support::on_next_modal([seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return;
        seen->shown = true;
        seen->title = box->windowTitle();
        seen->text = box->text();
        if (QAbstractButton* chosen = box->button(button))
            chosen->click();
    }, timeout_ms);
    return seen;
}

class Closing : public test_support::settings_cleared<> {};

TEST_F(Closing, GeometryIsStoredAndRestored)
{
    QPointer<MainWindow> window = show_window();
    window->resize(1200, 700);
    window->move(40, 50);
    QApplication::processEvents();
    QRect const shown = window->geometry();
    EXPECT_TRUE(window->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    ASSERT_TRUE(QSettings().contains("window_geometry"));

    std::unique_ptr<MainWindow> next(build_window());
    EXPECT_EQ(next->size(), shown.size());
    EXPECT_EQ(next->pos(), shown.topLeft());
}

TEST_F(Closing, AbortInTheAutoSaveQuestionKeepsTheWindow)
{
    std::unique_ptr<MainWindow> window(build_window());
    window->show();
    window->external_view->show();
    check_auto_save(*window);

    auto const box = answer_next_box(QMessageBox::Abort);
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(box->shown);
    EXPECT_EQ(box->title, "Save current image?");
    EXPECT_EQ(box->text, "You have activated the \"auto save\" function and the current image was not saved so "
                         "far.\nDo you want to save it before closing Halvern?");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->external_view->isVisible());
    EXPECT_FALSE(QSettings().contains("window_geometry"));

    // No closes all the same and closes the external preview.
    auto const second = answer_next_box(QMessageBox::No);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(second->shown);
    EXPECT_FALSE(window->external_view->isVisible());
    EXPECT_TRUE(QSettings().contains("window_geometry"));
}

TEST_F(Closing, NoQuestionWhenAutoSaveIsOffOrOnlyForLoading)
{
    for (bool only_when_loading : {false, true}) {
        QSettings().clear();
        std::unique_ptr<MainWindow> window(build_window());
        window->show();
        if (only_when_loading) {
            QSettings().setValue("auto_save_only_when_loading", true);
            check_auto_save(*window);
        }
        // A question would come during close(); this answers it, so the test
        // fails instead of waiting.
        std::shared_ptr<answered_box> const box = answer_next_box(QMessageBox::No, 500);
        EXPECT_TRUE(window->close()) << only_when_loading;
        EXPECT_FALSE(box->shown) << only_when_loading;
        QTest::qWait(600);
        EXPECT_TRUE(QSettings().contains("window_geometry"));
    }
}

TEST_F(Closing, HiddenExternalPreviewIsLeftAlone)
{
    std::unique_ptr<MainWindow> window(build_window());
    window->show();
    QPointer<QWidget> external = window->external_view;
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(external->isVisible());
    window.reset();
    // The preview has no parent; it goes with the window all the same.
    EXPECT_TRUE(external.isNull());
}

// Saving the subject on destruction waits on exiftool, which runs timers and
// delivers the watcher's signals: neither may reach the dying window.
TEST_F(Closing, DestructionStartsNoAutomation)
{
    QTemporaryDir watched;
    ASSERT_TRUE(watched.isValid());
    MainWindow* window = build_window();
    ASSERT_TRUE(window->newcomer_watcher.addPath(watched.path()));
    int ticks = 0;
    int changes = 0;
    QObject::connect(window->half_second_timer, &QTimer::timeout, [&ticks] { ++ticks; });
    QObject::connect(&window->newcomer_watcher, &QFileSystemWatcher::directoryChanged, [&changes] { ++changes; });

    // While the window lives both arrive.
    QFile(watched.filePath("first.jpg")).open(QIODevice::WriteOnly);
    QTest::qWait(600);
    ASSERT_GE(ticks, 1);
    ASSERT_GE(changes, 1);

    ticks = 0;
    changes = 0;
    bool waited = false;
    MainWindow::test_seam_exit_save = [&](MainWindow&) {
        QFile(watched.filePath("second.jpg")).open(QIODevice::WriteOnly);
        QTest::qWait(600);
        waited = true;
    };
    delete window;
    MainWindow::test_seam_exit_save = nullptr;
    EXPECT_TRUE(waited);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(changes, 0);
}

}  // namespace

// The side file of a subject left earlier, still being written, and the
// one the window writes as it goes are both on the drive once it is gone.
TEST_F(Closing, SubjectIsSavedWhenTheWindowGoesExceptInRemoteMode)
{
    QTemporaryDir dir;
    test_support::side_file_hold writer;
    for (bool const remote : {false, true}) {
        SCOPED_TRACE(remote ? "remote mode" : "local");
        QString const name = remote ? QStringLiteral("remote") : QStringLiteral("local");
        MainWindow* window = build_window();
        window->le_file_mask = new vg::lineedit(dir.filePath(name + "_left.tif"), window);
        window->brush_layer = vg::image_unified_w8(8, 8, true);
        writer.hold();
        window->save_brush(false, QString());
        ASSERT_TRUE(brush_file::side_files().pending(dir.filePath(name + "_left.brush")));
        window->le_file_mask->setText(dir.filePath(name + ".tif"));
        if (remote)
            vg::global_storage<std::string, bool>::insert("in_remote_mode", true);
        writer.release_after(100);
        delete window;
        vg::global_storage<std::string, bool>::erase("in_remote_mode");
        // The window stored its mask shot, which does not exist: the next
        // window must not try to reopen it.
        QSettings().clear();
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name + "_left.brush")));
        EXPECT_EQ(QFileInfo::exists(dir.filePath(name + ".brush")), !remote);
    }
    vg::exiftool::shutdown();
}
