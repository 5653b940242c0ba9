// The saving dialog and the save panel's export folder button.

#include "app/support/main_window_builder.h"
#include "output/hv_dialog_saving.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/lineedit.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

TEST(SavingDialog, ShowPicksTheFormAndCancelHidesIt)
{
    auto window = test_support::build_main_window();
    hv_dialog_saving& dialog = *window->dialog_saving;
    EXPECT_EQ(dialog.windowTitle(), "Saving...");
    EXPECT_EQ(dialog.size(), QSize(285, 130));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(dialog.isVisible());

    dialog.progress->setRange(0, 4);
    dialog.progress->setValue(2);
    dialog.cancelled = true;
    dialog.show(false);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.cancelled);
    EXPECT_FALSE(dialog.cancel->isVisible());
    EXPECT_FALSE(dialog.time_label->isVisible());
    EXPECT_EQ(dialog.progress->maximum(), 0);

    dialog.show(true);
    EXPECT_TRUE(dialog.cancel->isVisible());
    EXPECT_TRUE(dialog.time_label->isVisible());
    EXPECT_TRUE(dialog.time_label->text().isEmpty());
    dialog.cancel->click();
    EXPECT_TRUE(dialog.cancelled);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(SavingDialog, EstimateFromTheShareDone)
{
    auto window = test_support::build_main_window();
    hv_dialog_saving& dialog = *window->dialog_saving;
    dialog.show(true);
    dialog.progress->setRange(0, 4);
    dialog.progress->setValue(1);
    dialog.clock.start -= std::chrono::seconds(10);
    dialog.calc_eta();
    EXPECT_EQ(dialog.time_label->text(), "10.0s / ~40.0s");
    // All done: the estimate is the time taken.
    dialog.progress->setValue(4);
    dialog.calc_eta();
    EXPECT_EQ(dialog.time_label->text(), "10.0s / ~10.0s");
    dialog.hide();
}

TEST(SavePanel, ExportFolderButton)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto window = test_support::build_main_window();
    window->le_file_photo->setText("/shots/IMG_0815.CR2");
    QString start;
    QString answer;
    MainWindow::test_seam_export_folder_dialog = [&](QString const& s) {
        start = s;
        return answer;
    };

    // A stored folder that no longer exists: the dialog opens in Pictures.
    window->settings.setValue("path_save", dir.filePath("gone/"));
    QString const before = window->path_save;
    window->on_choose_export_folder();
    EXPECT_EQ(start, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/dummy.file");
    EXPECT_EQ(window->path_save, before);

    window->settings.setValue("path_save", dir.path());
    answer = dir.filePath("Out");
    window->on_choose_export_folder();
    EXPECT_EQ(start, dir.path() + "/dummy.file");
    EXPECT_EQ(window->path_save, dir.filePath("Out") + "/");
    EXPECT_EQ(window->settings.value("path_save").toString(), dir.filePath("Out") + "/");
    EXPECT_EQ(window->le_output_file->text(), dir.filePath("Out") + "/IMG_0815_hv");
    MainWindow::test_seam_export_folder_dialog = nullptr;
}
