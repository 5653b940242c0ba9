// The Photo panel's actions and the Mask panel's Open button, driven
// through the controls, with the file dialog answered by the test seam.

#include "main_window/main_window.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"

#include "app/support/main_window_builder.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Drives the open, shift, switch and LUT controls of a real MainWindow and compares its members,
// labels and settings with the expected state. SetUp builds the window and then installs a dialog
// seam that records each question in asked and returns answer, so a test sets answer first and
// triggers the open action afterwards; an empty answer stands for a cancelled dialog. The seam is
// static and the in_remote_mode flag is global, so both outlive a single test and TearDown puts
// them back.
class PhotoPanelActions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = test_support::build_main_window(product_variant::photo_and_mask);
        MainWindow::test_seam_open_dialog = [this](QString const& caption, QString const& start, QString const&) {
            asked.push_back({caption, start});
            return answer;
        };
    }
    void TearDown() override
    {
        // The seam is static and its lambda holds this fixture's address, so it has to be emptied
        // before the fixture is destroyed; a dialog opened by a later test would otherwise call
        // into a dead object.
        MainWindow::test_seam_open_dialog = nullptr;
        vg::global_storage<std::string, bool>::set("in_remote_mode", false);
    }

    // Writes a small PNG below the temporary folder and returns its full path. The name may
    // contain a subfolder, but that folder must exist already, because QImage::save creates none.
    // A failed save is reported and the path is returned all the same.
    QString picture(QString const& name)
    {
        QString const path = dir.filePath(name);
        QImage image(12, 8, QImage::Format_ARGB32);
        image.fill(qRgb(40, 80, 160));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    struct question {
        QString caption;
        QString start;
    };
    std::vector<question> asked;
    QString answer;
    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first and the temporary folder still exists while the
    // window goes down.
    std::unique_ptr<MainWindow> window;
};

TEST_F(PhotoPanelActions, OpenDialogsStartInPicturesThenInTheStoredFolder)
{
    QString const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Without a stored folder the dialog has to fall back to the system's picture folder, so a key
    // left in the store must go first.
    window->settings.remove("path_photo");
    window->on_open_photo_clicked();  // cancelled: nothing changes
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Open Photo");
    EXPECT_EQ(asked[0].start, pictures + "/dummy.file");
    EXPECT_FALSE(window->settings.contains("path_photo"));
    EXPECT_TRUE(window->photo_path.isEmpty());
    EXPECT_TRUE(window->le_file_photo->text().isEmpty());

    // An accepted file stores its folder, not its own path. The width of 12 shows that the picture
    // was really loaded and not just named.
    answer = picture("photo.png");
    window->on_open_photo_clicked();
    QString const folder = dir.path() + "/";
    EXPECT_EQ(window->settings.value("path_photo").toString(), folder);
    EXPECT_EQ(window->photo_path, answer);
    EXPECT_EQ(window->photo_folder, folder);
    EXPECT_EQ(window->photo.width(), 12);

    // The stored folder gains one more "/", which the dialog accepts.
    answer = QString();
    window->on_open_photo_clicked();
    EXPECT_EQ(asked.back().start, folder + "/dummy.file");

    QDir(dir.path()).mkdir("masks");
    answer = picture("masks/mask.png");
    // Photo and mask share the path_photo key: after masks/mask.png is opened the stored folder is
    // the masks folder.
    window->on_open_mask_clicked();
    EXPECT_EQ(asked.back().caption, "Open Mask");
    EXPECT_EQ(window->mask_path, answer);
    EXPECT_EQ(window->settings.value("path_photo").toString(), dir.path() + "/masks/");
    EXPECT_EQ(window->le_file_mask->text(), answer);

    answer = QString();
    window->on_open_mask_clicked();
    EXPECT_EQ(window->mask_path, dir.path() + "/masks/mask.png");

    // The answer is still empty here, so this dialog counts as cancelled and must not create
    // path_lut.
    window->on_open_lut_clicked();
    EXPECT_EQ(asked.back().caption, "Open Lookup Table");
    EXPECT_FALSE(window->settings.contains("path_lut"));
}

TEST_F(PhotoPanelActions, ArrowsMoveBothSceneItemsByTheHeldStep)
{
    struct row {
        vg::button_dark* MainWindow::*button;
        Qt::KeyboardModifiers keys;
        int dx, dy;
    };
    // The held key picks the step: Control 100, Alt 500, Shift 10, none 1. Right and down count
    // up, left and up count down, so Alt with the up arrow gives dy = -500.
    for (row const& r : {row{&MainWindow::b_shift_photo_right, Qt::ControlModifier, 100, 0},
                         row{&MainWindow::b_shift_photo_up, Qt::AltModifier, 0, -500},
                         row{&MainWindow::b_shift_photo_left, Qt::ShiftModifier, -10, 0},
                         row{&MainWindow::b_shift_photo_down, Qt::NoModifier, 0, 1}}) {
        // Read anew in each pass, because the moves add up: the third row starts 100 to the right
        // of where the first one began.
        int const x = window->scene_photo->offset_x;
        int const y = window->scene_photo->offset_y;
        window->settings_changed = false;
        QTest::mouseClick(window.get()->*r.button, Qt::LeftButton, r.keys);
        EXPECT_EQ(window->scene_photo->offset_x, x + r.dx);
        EXPECT_EQ(window->scene_photo->offset_y, y + r.dy);
        EXPECT_EQ(window->scene_photo_external->offset_x, x + r.dx);
        EXPECT_EQ(window->scene_photo_external->offset_y, y + r.dy);
        EXPECT_EQ(window->scene_photo->applied_offset_x, x + r.dx);
        EXPECT_TRUE(window->settings_changed);
        // Only the counter of the axis that moved is compared; dx is 0 in the rows that move
        // vertically.
        vg::label* counter = r.dx != 0 ? window->label_offset_x : window->label_offset_y;
        EXPECT_EQ(counter->text(), QString::number(r.dx != 0 ? x + r.dx : y + r.dy));
    }
}

TEST_F(PhotoPanelActions, SwitchesKeepTheStoreUnderRemoteControl)
{
    window->settings.setValue("auto_save", false);
    window->settings.setValue("detect_newcomer", false);
    window->settings.setValue("ignore_orientation", false);
    vg::global_storage<std::string, bool>::set("in_remote_mode", true);
    window->cb_auto_save->setChecked(true);
    window->cb_detect_newcomer->setChecked(true);
    window->cb_ignore_orientation->setChecked(!window->cb_ignore_orientation->isChecked());
    EXPECT_FALSE(window->settings.value("auto_save").toBool());
    EXPECT_FALSE(window->settings.value("detect_newcomer").toBool());
    EXPECT_FALSE(window->settings.value("ignore_orientation").toBool());

    vg::global_storage<std::string, bool>::set("in_remote_mode", false);
    // The box is still checked from the remote part, and setting a checked box to checked emits no
    // signal. It is cleared first so that the second call is a real change that reaches the store.
    window->cb_auto_save->setChecked(false);
    window->cb_auto_save->setChecked(true);
    EXPECT_TRUE(window->settings.value("auto_save").toBool());
    window->cb_ignore_orientation->setChecked(!window->cb_ignore_orientation->isChecked());
    EXPECT_EQ(window->settings.value("ignore_orientation").toBool(), window->cb_ignore_orientation->isChecked());
}

TEST_F(PhotoPanelActions, IgnoreOrientationEmptiesTheBufferEvenWhenItIsOff)
{
    // The entry is put in by hand with the limit at 0, so the toggle has something to remove
    // although buffering is off.
    window->image_buffer_limit = 0;
    window->image_buffer.emplace_back();
    window->image_buffer.back().path = "/somewhere/p.png";
    window->cb_ignore_orientation->setChecked(!window->cb_ignore_orientation->isChecked());
    EXPECT_TRUE(window->image_buffer.empty());
}

TEST_F(PhotoPanelActions, LutKnobSwitchesTheLutOnAndEyeStoresItsState)
{
    // Reaches the off state by at least one real click, whatever the button showed before: if it
    // was on, one click is enough; if it was off, the first click turns it on and the second turns
    // it off again. Either way the click handler has stored the state.
    window->b_lut_enabled->click();
    if (window->b_lut_enabled->isChecked())
        window->b_lut_enabled->click();
    EXPECT_TRUE(window->lut_disabled);
    EXPECT_TRUE(window->settings.value("lut_disabled").toBool());

    // Moving the knob while the LUT is off must turn it on again, in the button, the member and
    // the store alike.
    window->dial_lut->setValue_float(40, true);
    EXPECT_TRUE(window->b_lut_enabled->isChecked());
    EXPECT_FALSE(window->lut_disabled);
    EXPECT_FALSE(window->settings.value("lut_disabled").toBool());
    EXPECT_FLOAT_EQ(window->settings.value("dial_lut").toFloat(), 40.0f);

    // Cleared so that the check below can only see a change made by the reset button.
    window->settings_changed = false;
    window->b_reset_lut->click();
    EXPECT_TRUE(window->settings_changed);
    EXPECT_TRUE(window->le_file_lut->text().isEmpty());
}

}  // namespace
