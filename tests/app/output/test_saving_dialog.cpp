// The saving dialog and the save panel's export folder button.

#include "app/support/main_window_builder.h"
#include "output/hv_dialog_saving.h"
#include "support/contrast.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/lineedit.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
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

// While the export waits for a folder: the bar names it (the end of a long
// path kept, the whole in the tool tip), the label counts the wait instead
// of an estimate that stands still, and the estimate afterwards leaves the
// wait out, as nothing was done meanwhile.
TEST(SavingDialog, WaitForAFolderNamesItAndIsLeftOutOfTheEstimate)
{
    auto window = test_support::build_main_window();
    hv_dialog_saving& dialog = *window->dialog_saving;
    dialog.show(true);
    dialog.progress->setRange(0, 4);
    dialog.progress->setValue(1);
    dialog.clock.start -= std::chrono::seconds(10);
    dialog.calc_eta();
    EXPECT_EQ(dialog.time_label->text(), "10.0s / ~40.0s");

    QString const folder = "/Volumes/Studio card 2/DCIM/session of the long afternoon/masks";
    dialog.wait_for_folder(folder);
    EXPECT_TRUE(dialog.waiting());
    QString const shown = dialog.progress->text();
    EXPECT_TRUE(shown.endsWith("/masks")) << qPrintable(shown);
    EXPECT_LE(QFontMetrics(dialog.progress->font()).horizontalAdvance(shown), dialog.progress->width());
    EXPECT_TRUE(dialog.toolTip().contains(folder)) << qPrintable(dialog.toolTip());
    EXPECT_EQ(dialog.time_label->text(), "waiting 0s");
    dialog.test_seam_wait_started_earlier(std::chrono::seconds(30));
    dialog.clock.start -= std::chrono::seconds(30);
    dialog.wait_for_folder(folder);
    EXPECT_EQ(dialog.time_label->text(), "waiting 30s");
    // A save that ends meanwhile leaves the count alone.
    dialog.calc_eta();
    EXPECT_EQ(dialog.time_label->text(), "waiting 30s");

    dialog.end_wait();
    EXPECT_FALSE(dialog.waiting());
    EXPECT_EQ(dialog.progress->text(), "25%");
    EXPECT_TRUE(dialog.toolTip().isEmpty());
    // 40 s so far, 10 of them working for a quarter: 40 s of work and the
    // 30 s of waiting.
    EXPECT_EQ(dialog.time_label->text(), "40.0s / ~70.0s");
    dialog.hide();
}

namespace {

// The box of the pixels in `area` that differ from every colour of `plain`.
QRect box_of_other(QImage const& image, QRect const& area, std::initializer_list<QRgb> plain)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (std::find(plain.begin(), plain.end(), image.pixel(x, y)) == plain.end())
                box |= QRect(x, y, 1, 1);
    return box;
}

double strongest_against(QImage const& image, QRect const& area, QRgb background)
{
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, test_support::contrast_ratio(image.pixel(x, y), background));
    return best;
}

}  // namespace

// What the user reads: the heading, a framed bar whose percentage stands out
// from its fill and from its empty part, and Cancel at its full size; a
// single save shows a busy bar and no percentage.
TEST(SavingDialog, ReadableHeadingBarAndCancel)
{
    auto window = test_support::build_main_window();
    hv_dialog_saving& dialog = *window->dialog_saving;
    QRgb const window_grey = qRgb(47, 47, 47);

    dialog.show(true);
    dialog.progress->setRange(0, 4);
    dialog.progress->setValue(1);
    dialog.progress->setTextVisible(true);
    QCoreApplication::processEvents();
    QImage const shot = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRect const bar = dialog.progress->geometry();

    QRect const heading_area(0, 0, dialog.width(), bar.top());
    EXPECT_GE(strongest_against(shot, heading_area, window_grey), 4.5);
    QRect const heading = box_of_other(shot, heading_area, {window_grey});
    EXPECT_GT(heading.width(), 100);

    // The bar: inside the dialog's margins, of a bar's height, framed.
    EXPECT_GE(bar.left(), 10);
    EXPECT_LE(bar.right(), dialog.width() - 11);
    EXPECT_GE(bar.height(), 16);
    EXPECT_LE(bar.height(), 30);
    QRgb const frame = shot.pixel(bar.center().x(), bar.top());
    for (QPoint edge : {QPoint(bar.center().x(), bar.bottom()), QPoint(bar.left(), bar.center().y()),
                        QPoint(bar.right(), bar.center().y())})
        EXPECT_EQ(shot.pixel(edge), frame);
    EXPECT_GE(test_support::contrast_ratio(frame, window_grey), 1.8);

    // A quarter filled; the text "25%" whole and readable on both parts.
    QRect const inside = bar.adjusted(2, 2, -2, -2);
    QRgb const fill = shot.pixel(inside.left() + 2, inside.center().y());
    QRgb const empty = shot.pixel(inside.right() - 2, inside.center().y());
    EXPECT_NE(fill, empty);
    QRect const text = box_of_other(shot, inside, {fill, empty});
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(inside.adjusted(1, 1, -1, -1).contains(text));
    EXPECT_GE(text.width(), QFontMetrics(dialog.progress->font()).horizontalAdvance("25%") * 3 / 4);
    EXPECT_GE(strongest_against(shot, text, fill), 4.5);
    EXPECT_GE(strongest_against(shot, text, empty), 4.5);

    // Cancel at its full size, inside the dialog.
    QRect const cancel(dialog.cancel->mapTo(&dialog, QPoint(0, 0)), dialog.cancel->size());
    EXPECT_EQ(cancel.width(), 100);
    EXPECT_GE(cancel.height(), 24);
    EXPECT_TRUE(dialog.rect().adjusted(5, 5, -5, -5).contains(cancel));
    EXPECT_GT(cancel.top(), bar.bottom());

    // A single save: a moving busy bar, no percentage, no Cancel.
    dialog.show(false);
    QCoreApplication::processEvents();
    QImage const busy = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(dialog.progress->text().isEmpty());
    int filled = 0;
    for (int x = inside.left(); x <= inside.right(); ++x)
        filled += busy.pixel(x, inside.center().y()) == fill;
    EXPECT_GT(filled, inside.width() / 4);
    EXPECT_LT(filled, inside.width());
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
