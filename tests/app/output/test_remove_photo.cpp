// Removing the current subject with real files: what goes, what stays, and
// which subject comes next.

#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "notice_peer.h"
#include "output/result_writer.h"

#include "support/modal_boxes.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include <fcntl.h>
#include <sys/stat.h>

// Readable failures.
inline void PrintTo(QString const& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using test_support::files_in;
using test_support::write_picture;

void touch(QString const& path)
{
    test_support::write_file(path, "x");
}

// Photos s1, s12, s2 and their mask shots in folders of their own.
class RemovePhoto : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A window stores its panels when it goes; each test starts afresh.
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        for (char const* folder : {"photos", "masks", "out"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        for (QString const name : {"s1", "s12", "s2"}) {
            write_picture(dir.filePath("photos/" + name + ".png"), qRgb(200, 100, 50));
            write_picture(dir.filePath("masks/" + name + ".png"), qRgb(0, 0, 0));
        }
        window = test_support::build_main_window();
        window->settings.setValue("settings_file_postfix", "");
        window->path_save = dir.filePath("out") + "/";
        load(dir.filePath("photos/s1.png"), dir.filePath("masks/s1.png"));
    }

    void load(QString const& photo, QString const& mask)
    {
        window->load_photo(photo, false, false, false, false);
        ASSERT_TRUE(window->load_mask(mask, true, false, false, false));
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

// The results are the exact names the default target writes for this
// subject; s12's results begin with "s1" and stay.
TEST_F(RemovePhoto, DeletesTheSubjectItsSideFileAndExactlyItsResults)
{
    touch(dir.filePath("masks/s1.brush"));
    touch(dir.filePath("masks/s12.brush"));
    for (char const* name : {"s1.png", "s1_transparent_background.png", "s1_white_background.tif", "s1.jpg",
                             "s1_black_background.bmp", "s12.png", "s12_transparent_background.png", "s1_notes.txt",
                             "S1.png"})
        touch(dir.filePath("out/") + name);
    notice_peer controller(*window);
    ASSERT_TRUE(controller.connected);
    window->cb_auto_save->setChecked(true);
    window->markings_changed = true;

    {
        test_support::modal_box_answers boxes(QMessageBox::Yes);
        window->slot_remove_single();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Delete image?");
        EXPECT_EQ(boxes.boxes[0].text, "Do you really want to delete this photo, brush and saved results?");
    }

    EXPECT_EQ(files_in(dir.filePath("photos")), (QStringList{"s12.png", "s2.png"}));
    EXPECT_EQ(files_in(dir.filePath("masks")), (QStringList{"s12.brush", "s12.png", "s2.png"}));
    EXPECT_EQ(files_in(dir.filePath("out")),
              (QStringList{"S1.png", "s12.png", "s12_transparent_background.png", "s1_notes.txt"}));
    // The next subject, without a side file written for the deleted one and
    // with the auto-save box as it was.
    EXPECT_EQ(window->le_file_photo->text(), dir.filePath("photos/s12.png"));
    EXPECT_EQ(window->le_file_mask->text(), dir.filePath("masks/s12.png"));
    EXPECT_FALSE(QFile::exists(dir.filePath("masks/s1.brush")));
    EXPECT_TRUE(window->cb_auto_save->isChecked());
    EXPECT_FALSE(window->skip_brush_saving);
    EXPECT_EQ(controller.received(1), QStringList{"ImageRemoved"});
}

// A result of the subject being encoded ahead when it is deleted leaves
// nothing of it in the export folder, not even for a moment.
TEST_F(RemovePhoto, AResultEncodedAheadIsLetGoBeforeTheDeletion)
{
    window->cb_auto_save->setChecked(true);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // s1, then s12 and s2 as each deletion shows the next.
        window->encode_result_ahead();
        ASSERT_TRUE(window->result_writer && window->result_writer->outstanding()) << "nothing encoded ahead";
        test_support::modal_box_answers boxes(QMessageBox::Yes);
        window->slot_remove_single();
        EXPECT_EQ(files_in(dir.filePath("out")), QStringList());
        EXPECT_FALSE(window->result_writer->outstanding());
        EXPECT_EQ(window->result_ahead, nullptr);
    }
}

// With the photo folder as export folder and no postfix, the output base is
// the photo's own name: the other photos whose names begin with it stay.
TEST_F(RemovePhoto, ResultsAreNeverLookedForInThePhotoFolder)
{
    window->path_save = dir.filePath("photos") + "/";
    window->set_output_filename();
    test_support::modal_box_answers boxes(QMessageBox::Yes);
    window->slot_remove_single();
    EXPECT_EQ(files_in(dir.filePath("photos")), (QStringList{"s12.png", "s2.png"}));
}

TEST_F(RemovePhoto, NoAndNothingLoadedDeleteNothing)
{
    {
        test_support::modal_box_answers boxes(QMessageBox::No);
        window->slot_remove_single();
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
    EXPECT_EQ(files_in(dir.filePath("photos")).size(), 3);

    auto empty = test_support::build_main_window();
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    empty->b_remove_single->click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, "There is no image loaded which could be removed.");
}

// A result name taken by a folder cannot be unlinked (as root too).
TEST_F(RemovePhoto, FilesThatCannotBeRemovedAreListedAndTheRestGoes)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out/s1.png/inside")));
    touch(dir.filePath("out/s1.jpg"));
    test_support::modal_box_answers boxes(QMessageBox::Yes);
    window->slot_remove_single();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].title, "Error");
    EXPECT_EQ(boxes.boxes[1].text,
              "Some files could not be removed:\n- " + dir.filePath("out/s1.png") + ": Is a directory\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("photos/s1.png")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out/s1.jpg")));
    EXPECT_EQ(window->le_file_photo->text(), dir.filePath("photos/s12.png"));
}

// The folders replaced under their names since the subject was loaded (a
// tethering program's new session, its numbering started again): the new
// session's same-named shots and side file are not the delete's to take.
// The subject's own shots, moved away with their folders, are not taken
// from there either; the old side file goes from beside its own mask shot.
TEST_F(RemovePhoto, FoldersReplacedUnderTheirNamesKeepTheNewSessionsShots)
{
    touch(dir.filePath("masks/s1.brush"));
    for (char const* folder : {"photos", "masks"})
        ASSERT_TRUE(QDir().rename(dir.filePath(folder), dir.filePath(QString(folder) + "_old")));
    for (char const* folder : {"photos", "masks"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
    write_picture(dir.filePath("photos/s1.png"), qRgb(10, 20, 30));
    write_picture(dir.filePath("masks/s1.png"), qRgb(0, 0, 0));
    touch(dir.filePath("masks/s1.brush"));

    test_support::modal_box_answers boxes(QMessageBox::Yes);
    window->slot_remove_single();
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].text,
              "These files were not removed: the files under these names are not the ones this subject was loaded "
              "from (their folder or the files were replaced since):\n- " +
                  dir.filePath("photos/s1.png") + "\n- " + dir.filePath("masks/s1.png") + "\n");
    EXPECT_EQ(files_in(dir.filePath("photos")), QStringList{"s1.png"});
    EXPECT_EQ(files_in(dir.filePath("masks")), (QStringList{"s1.brush", "s1.png"}));
    EXPECT_EQ(files_in(dir.filePath("masks_old")), (QStringList{"s1.png", "s12.png", "s2.png"}));
    EXPECT_EQ(files_in(dir.filePath("photos_old")), (QStringList{"s1.png", "s12.png", "s2.png"}));
}

// The next subject: one step in separate folders (wrapping), two in a
// shared folder where photos and mask shots alternate.
TEST_F(RemovePhoto, NextSubject)
{
    load(dir.filePath("photos/s2.png"), dir.filePath("masks/s2.png"));
    MainWindow::next_subject next = window->subject_after_current();
    EXPECT_EQ(next.photo, dir.filePath("photos/s1.png"));
    EXPECT_EQ(next.mask, dir.filePath("masks/s1.png"));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("shared")));
    for (char const* name : {"a1.png", "a1m.png", "a2.png", "a2m.png", "a3.png", "a3m.png"})
        write_picture(dir.filePath("shared/") + name, qRgb(0, 0, 0));
    load(dir.filePath("shared/a2.png"), dir.filePath("shared/a2m.png"));
    next = window->subject_after_current();
    EXPECT_EQ(next.photo, dir.filePath("shared/a3.png"));
    EXPECT_EQ(next.mask, dir.filePath("shared/a3m.png"));
    load(dir.filePath("shared/a3.png"), dir.filePath("shared/a3m.png"));
    next = window->subject_after_current();
    EXPECT_EQ(next.photo, dir.filePath("shared/a1.png"));
    EXPECT_EQ(next.mask, dir.filePath("shared/a1m.png"));
}

// Separate folders that no longer pair by place (s12's mask shot gone): the
// next subject is the next photo with the mask shot of its name, never s12's
// photo under s2's mask shot.
TEST_F(RemovePhoto, NextSubjectPassesOverAPhotoWithoutItsMaskShot)
{
    ASSERT_TRUE(QFile::remove(dir.filePath("masks/s12.png")));
    MainWindow::next_subject const next = window->subject_after_current();
    EXPECT_EQ(next.photo, dir.filePath("photos/s2.png"));
    EXPECT_EQ(next.mask, dir.filePath("masks/s2.png"));
}

// Two cameras' names, a photo deleted before (IMG_0103): the names tell
// nothing, the times each shot was taken do. The next subject after
// IMG_0102 is IMG_0104 with its own mask shot, not DSC_5003; the last
// subject deleted leaves the window without one, and says so in words.
TEST_F(RemovePhoto, NextSubjectGoesByTheTimesWhereNamesTellNothing)
{
    std::int64_t const start = QDateTime::currentSecsSinceEpoch() - 3600;
    auto taken = [&](QString const& path, double seconds) {
        struct timespec times[2];
        std::int64_t const ns = std::int64_t(seconds * 1e9);
        times[0].tv_sec = times[1].tv_sec = start + ns / 1000000000;
        times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    for (char const* folder : {"cam_photos", "cam_masks"})
        ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
    for (int k : {1, 2, 4}) {
        QString const photo = dir.filePath(QString("cam_photos/IMG_010%1.png").arg(k));
        write_picture(photo, qRgb(200, 100, 50));
        taken(photo, 40 * k);
    }
    for (int k = 1; k <= 4; ++k) {
        QString const mask = dir.filePath(QString("cam_masks/DSC_500%1.png").arg(k));
        write_picture(mask, qRgb(0, 0, 0));
        taken(mask, 40 * k + 1.5);
    }
    load(dir.filePath("cam_photos/IMG_0102.png"), dir.filePath("cam_masks/DSC_5002.png"));
    MainWindow::next_subject const next = window->subject_after_current();
    EXPECT_EQ(next.photo, dir.filePath("cam_photos/IMG_0104.png"));
    EXPECT_EQ(next.mask, dir.filePath("cam_masks/DSC_5004.png"));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("last/photos")) && QDir().mkpath(dir.filePath("last/masks")));
    write_picture(dir.filePath("last/photos/a.png"), qRgb(200, 100, 50));
    write_picture(dir.filePath("last/masks/a.png"), qRgb(0, 0, 0));
    load(dir.filePath("last/photos/a.png"), dir.filePath("last/masks/a.png"));
    MainWindow::next_subject const none = window->subject_after_current();
    EXPECT_EQ(none.photo, dir.filePath("last/photos") + "/");
    EXPECT_EQ(none.mask, dir.filePath("last/masks") + "/");
    ASSERT_NE(window->pairing_notice, nullptr) << "the window is left empty without a word";
    EXPECT_TRUE(window->pairing_notice->text().contains("without a subject"));
}
