// Backgrounds from real files: loading with its failure paths, stepping
// through the folder, the kind buttons with their view conversions and the
// Open Background dialog.

#include "main_window/main_window.h"
#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "main_window/widget_theme.h"
#include "support/modal_boxes.h"
#include "support/test_support.h"
#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"

#include <vg/widgets/button.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

#include <FreeImage.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::unique_ptr<MainWindow> build_window()
{
    MainWindow::test_seams.variant = product_variant::photo_and_mask;
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

// The whole picture has one colour, so a test can recognise it from a single pixel. The 95 is the
// quality, which matters for the lossy JPEG; PNG keeps the colour exact. A failed ASSERT leaves
// this helper only, not the calling test.
void write_picture(QString const& path, int width, int height, QRgb colour, char const* format = "PNG")
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(path, format, 95)) << path.toStdString();
}

// Writes 16 bits per channel, a depth that the load has to reduce to 8. FreeImage stores rows
// bottom up, which makes no difference here because all pixels are equal.
void write_tiff_16(QString const& path, int width, int height, WORD red, WORD green, WORD blue)
{
    FIBITMAP* bitmap = FreeImage_AllocateT(FIT_RGB16, width, height);
    ASSERT_NE(bitmap, nullptr);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(bitmap, y));
        for (int x = 0; x < width; ++x)
            row[x] = {red, green, blue};
    }
    // The result is kept and the bitmap freed before the check, since a failing ASSERT returns at
    // once and would leak the bitmap.
    bool const saved = FreeImage_Save(FIF_TIFF, bitmap, path.toUtf8().constData(), TIFF_DEFAULT);
    FreeImage_Unload(bitmap);
    ASSERT_TRUE(saved);
}

// A PNG cut off inside its pixel data: the decoder refuses it.
void write_truncated_png(QString const& path)
{
    // The changing colours keep the compressed pixel data long; a plain picture would shrink to
    // very little. Cutting the bytes in half then leaves the header whole and ends the file within
    // the pixels.
    QImage picture(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            picture.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
    QByteArray const bytes = test_support::png_bytes(picture);
    test_support::write_file(path, bytes.left(bytes.size() / 2));
}

// The mask drops the alpha byte. qRgb sets alpha to 0xFF, so expected colours are masked in the
// same way before comparing.
QRgb view_pixel(MainWindow const& w)
{
    return w.background_view_image.impl.pixel(0, 0) & 0xFFFFFF;
}

struct seen_box {
    QString title;
    QString text;
};

// Answers the next modal box with `answer`, after running `before`; the box
// is recorded in `seen`.
void answer_next_box(std::vector<seen_box>& seen, QMessageBox::StandardButton answer,
                     std::function<void()> before = {})
{
    // Must be called before the code that opens the box, because a modal box blocks its caller
    // until it is answered. The answer and the callback are copied, as this helper has returned by
    // then; the list is held by reference and has to outlive the box.
    test_support::on_next_modal([&seen, answer, before](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Another kind of modal window is closed without being recorded, so the test goes on and
        // its count of seen boxes shows the difference.
        if (box == nullptr) {
            modal->close();
            return;
        }
        seen.push_back({box->windowTitle(), box->text()});
        // Runs while the box is still open. A file repaired here is therefore in place when Retry
        // makes the program read it again.
        if (before)
            before();
        // The answer has to be a button the box really has, because QMessageBox::button returns
        // null for others.
        box->button(answer)->click();
    });
}

// Gives each test a temporary folder, cleared settings and a new window. The settings are cleared
// before the window is built, so that it starts without values left by an earlier test.
class Background : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(folder.isValid());
        window = build_window();
    }
    void TearDown() override
    {
        // The seam is static and may hold a lambda that refers to a test's local variables, so it
        // is dropped here. The window goes before the settings are cleared, so that values stored
        // up to its end are cleared with the rest.
        MainWindow::test_seam_background_dialog = nullptr;
        window.reset();
        QSettings().clear();
    }

    QString path(QString const& name) const { return folder.path() + QLatin1Char('/') + name; }

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
};

TEST_F(Background, LoadInstallsFourBytesPerPixelFromEveryKind)
{
    MainWindow& w = *window;
    write_picture(path("plain.png"), 30, 20, qRgb(200, 100, 50));
    write_picture(path("photo.jpg"), 32, 24, qRgb(40, 160, 220), "JPG");
    // The channels are reduced to their high bytes: 0x1234 becomes 0x12 and 0xFFFF becomes 0xFF.
    // 0x8000 lies between 127 and 128 when scaled to 8 bits, hence the tolerance of 1 in its row;
    // PNG has to match exactly and JPEG may be 4 off.
    write_tiff_16(path("deep.tif"), 16, 10, 0x1234, 0x8000, 0xFFFF);
    struct row {
        QString file;
        QSize size;
        QRgb colour;
        int tolerance;
    };
    for (row const& each : {row{"plain.png", {30, 20}, qRgb(200, 100, 50), 0},
                            row{"photo.jpg", {32, 24}, qRgb(40, 160, 220), 4},
                            row{"deep.tif", {16, 10}, qRgb(0x12, 0x80, 0xFF), 1}}) {
        SCOPED_TRACE(each.file.toStdString());
        // A stale entry and a lowered flag are planted before each load. The checks for an empty
        // set and a raised flag then prove that this load did the work, not the one before.
        w.background_files.insert(path("stale.png"));
        w.background_dirty = false;
        w.load_background(path(each.file), true, true);

        EXPECT_EQ(w.background.bytes_per_pixel(), 4);
        EXPECT_EQ(QSize(w.background.width(), w.background.height()), each.size);
        EXPECT_EQ(w.background_display.bytes_per_pixel(), 4);
        EXPECT_EQ(QSize(w.background_display.width(), w.background_display.height()), each.size);
        EXPECT_EQ(w.background_view_image.impl.size(), each.size);
        QRgb const shown = view_pixel(w);
        EXPECT_LE(std::abs(qRed(shown) - qRed(each.colour)), each.tolerance);
        EXPECT_LE(std::abs(qGreen(shown) - qGreen(each.colour)), each.tolerance);
        EXPECT_LE(std::abs(qBlue(shown) - qBlue(each.colour)), each.tolerance);
        EXPECT_EQ(w.background.is_jpeg, each.file.endsWith(".jpg"));
        EXPECT_EQ(w.background.is_tiff, each.file.endsWith(".tif"));

        EXPECT_FALSE(w.b_background_image->isHidden());
        EXPECT_TRUE(w.background_files.empty());
        EXPECT_TRUE(w.background_dirty);
        EXPECT_EQ(w.le_file_background->text(), path(each.file));
        // Mode 3 is the composite view, as the checked button in the next line confirms.
        EXPECT_EQ(w.view_mode, 3);
        EXPECT_TRUE(w.b_view_composite->isChecked());
        EXPECT_EQ(w.settings.value("settings_file_last_background").toString(), path(each.file));
        // The folder is stored with a trailing slash, while the other key holds the full path of
        // the picture.
        EXPECT_EQ(w.settings.value("path_background").toString(), folder.path() + "/");
    }
}

TEST_F(Background, LoadingTheShownPathAgainReadsNothingYetResetsAndRefits)
{
    MainWindow& w = *window;
    w.photo = vg::image_unified<vg::image_freeimage>(600, 400, true);
    // A shown photo has its original and mask shot: the image update keeps
    // composing the view instead of emptying it.
    w.photo_original = w.photo;
    w.mask_photo = w.photo;
    w.image_view = vg::image_unified<vg::image_crossbreed>(std::in_place, 600, 400, vg::pixel_argb(0xff000000u));
    write_picture(path("a.png"), 192, 108, qRgb(1, 2, 3));
    w.load_background(path("a.png"), true, true);
    ASSERT_EQ(w.background.width(), 192);

    // Another picture under the same name, a blur, stale steps and a moved
    // photo.
    write_picture(path("a.png"), 50, 50, qRgb(9, 9, 9));
    w.fader_background_blur->set_value(7, false);
    w.le_background_blur->setText("7");
    w.background_files.insert(path("b.png"));
    w.background_dirty = false;
    // 99 is a place the fit would not choose. The reload must replace it with 15, the fitted x for
    // a 600 by 400 photo on a 192 by 108 background.
    w.scene_photo->offset_x = w.scene_photo->applied_offset_x = 99;
    w.load_background(path("a.png"), true, true);

    EXPECT_EQ(w.background.width(), 192);
    EXPECT_EQ(view_pixel(w), qRgb(1, 2, 3) & 0xFFFFFF);
    EXPECT_EQ(w.fader_background_blur->value(), 0);
    EXPECT_EQ(w.le_background_blur->text(), "0");
    EXPECT_TRUE(w.background_files.empty());
    EXPECT_TRUE(w.background_dirty);
    EXPECT_EQ(w.scene_photo->applied_offset_x, 15);
    EXPECT_EQ(w.scene_photo->applied_offset_y, 0);
}

// At scale 1 the photo is as wide as the background. The scale drops below 1 only when the photo
// would then be too high, and the space left over is split evenly on both sides, rounded down.
TEST_F(Background, FitPlacementOnLoad)
{
    MainWindow& w = *window;
    struct row {
        QSize photo;
        QSize background;
        float scale;
        int x;
        int y;
    };
    int n = 0;
    // First row: at 192 wide the photo is 128 high, so the scale is 108 / 128 = 0.84375, the width
    // 162 and the margin (192 - 162) / 2 = 15. Second: 100 wide gives 66.7 high and (100 - 66.7) /
    // 2 = 16. Third: 2000 wide gives 1500 high and a margin of 250.
    for (row const& each : {row{{600, 400}, {192, 108}, 0.84375f, 15, 0}, row{{300, 200}, {100, 100}, 1.0f, 0, 16},
                            row{{4000, 3000}, {2000, 2000}, 1.0f, 0, 250}}) {
        SCOPED_TRACE(n);
        // Both items are put back to a neutral placement, so that a row can't pass on values left
        // by the row before.
        for (scene_image* item : {w.scene_photo, w.scene_photo_external}) {
            item->scale = 1;
            item->offset_x = item->offset_y = item->applied_offset_x = item->applied_offset_y = 0;
        }
        w.photo = vg::image_unified<vg::image_freeimage>(each.photo.width(), each.photo.height(), true);
        w.photo_original = w.photo;
        w.mask_photo = w.photo;
        w.image_view = vg::image_unified<vg::image_crossbreed>(std::in_place, each.photo.width(),
                                                               each.photo.height(), vg::pixel_argb(0xff000000u));
        // Each row needs a name of its own, because loading the path already shown does not read
        // the file again.
        QString const file = path(QStringLiteral("fit%1.png").arg(n++));
        write_picture(file, each.background.width(), each.background.height(), qRgb(0, 0, 0));
        w.load_background(file, true, true);
        for (scene_image* item : {w.scene_photo, w.scene_photo_external}) {
            EXPECT_FLOAT_EQ(item->scale, each.scale);
            EXPECT_EQ(item->offset_x, each.x);
            EXPECT_EQ(item->offset_y, each.y);
            EXPECT_EQ(item->applied_offset_x, each.x);
            EXPECT_EQ(item->applied_offset_y, each.y);
        }
    }

    // Without refit, or without a photo, the placement stays.
    w.scene_photo->offset_x = 5;
    write_picture(path("other.png"), 10, 10, qRgb(0, 0, 0));
    w.load_background(path("other.png"), true, false);
    EXPECT_EQ(w.scene_photo->applied_offset_x, 5);
}

TEST_F(Background, LoadThatInstallsNothingLeavesTheInstalledBackgroundNamed)
{
    MainWindow& w = *window;
    QDir(folder.path()).mkdir("other");
    write_picture(path("a.png"), 30, 20, qRgb(10, 20, 30));
    w.load_background(path("a.png"), true, true);
    // A number typed into the blur field moves the fader.
    w.le_background_blur->clear();
    // Typed through key events, as a user would do it, so that the field's own handling moves the
    // fader and marks the settings as changed.
    QTest::keyClicks(w.le_background_blur, "7");
    EXPECT_EQ(w.fader_background_blur->value(), 7);
    EXPECT_TRUE(w.settings_changed);

    // Checks the field, the blur, both stored keys and the picture together. A load that fails
    // must leave them all as they were, so none may be changed before the new picture is in.
    auto expect_a_named = [&] {
        EXPECT_EQ(w.le_file_background->text(), path("a.png"));
        EXPECT_EQ(w.fader_background_blur->value(), 7);
        EXPECT_EQ(w.le_background_blur->text(), "7");
        EXPECT_EQ(w.settings.value("settings_file_last_background").toString(), path("a.png"));
        EXPECT_EQ(w.settings.value("path_background").toString(), folder.path() + "/");
        EXPECT_EQ(w.background.width(), 30);
    };

    // The broken file lies in a subfolder, so a path_background stored too early would be noticed.
    QString const broken = path("other/b.png");
    write_truncated_png(broken);
    std::vector<seen_box> seen;
    answer_next_box(seen, QMessageBox::Cancel);
    w.load_background(broken, true, true);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Error: Couldn't open b");
    EXPECT_EQ(seen[0].text, "Couldn't open: " + broken + "\nDoes it still exist? Is the drive plugged in / reachable?");
    expect_a_named();

    // A folder returns quietly, also without a trace.
    w.load_background(path("other"), true, true);
    // The count stays at 1: a folder is turned down without a box, unlike a file that can't be
    // decoded.
    EXPECT_EQ(seen.size(), 1u);
    expect_a_named();

    // Repaired, the same path is read and installed.
    write_picture(broken, 44, 33, qRgb(1, 1, 1));
    // This is the path that was refused before. It is read only because the failed load did not
    // leave it behind as the path shown, for which a load skips reading.
    w.load_background(broken, true, true);
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(w.le_file_background->text(), broken);
    EXPECT_EQ(w.background.width(), 44);
    EXPECT_EQ(w.fader_background_blur->value(), 0);
    EXPECT_EQ(w.settings.value("path_background").toString(), folder.path() + "/other/");
}

// Adds what the stepping tests share: a start picture with a blur, and the name now shown. The
// blur is set after the load because loading puts it back to 0.
class BackgroundSteps : public Background {
protected:
    // Loads `name` and sets a blur of 7, which a step that installs nothing
    // must put back.
    void start_at(QString const& name)
    {
        window->load_background(path(name), true, true);
        window->fader_background_blur->set_value(7, false);
        window->le_background_blur->setText("7");
    }

    // Taken from the path field, not from the picture itself. Tests therefore check view_pixel as
    // well where it matters that name and picture agree.
    QString shown() const { return QFileInfo(window->le_file_background->text()).fileName(); }
};

// Capitals come before small letters in this order, so the list is B, a, c. An order that ignores
// case would put a.png first and fail the steps below.
TEST_F(BackgroundSteps, WrapAroundInCodeUnitOrder)
{
    MainWindow& w = *window;
    write_picture(path("B.png"), 20, 10, qRgb(255, 0, 0));
    write_picture(path("a.png"), 20, 10, qRgb(0, 255, 0));
    write_picture(path("c.png"), 20, 10, qRgb(0, 0, 255));
    // Holds valid PNG data under a .txt name, so it is left out for its name and not for its
    // content.
    write_picture(path("ignored.txt"), 20, 10, qRgb(0, 0, 0));
    start_at("a.png");
    w.settings_changed = false;

    QPushButton* next = nullptr;
    QPushButton* previous = nullptr;
    // The buttons are found by their tooltips, so a change to these texts makes the checks below
    // fail.
    for (QPushButton* button : w.fold_background->findChildren<QPushButton*>()) {
        if (button->toolTip() == "Load next background (alphabetically)")
            next = button;
        if (button->toolTip() == "Load previous background (alphabetically)")
            previous = button;
    }
    ASSERT_NE(next, nullptr);
    ASSERT_NE(previous, nullptr);

    struct step {
        QPushButton* button;
        char const* lands_on;
        QRgb colour;
    };
    // From a.png, next gives c.png, then wraps to B.png and goes on to a.png. Previous gives B.png
    // and then wraps the other way to c.png.
    for (step const& each : {step{next, "c.png", qRgb(0, 0, 255)}, step{next, "B.png", qRgb(255, 0, 0)},
                             step{next, "a.png", qRgb(0, 255, 0)}, step{previous, "B.png", qRgb(255, 0, 0)},
                             step{previous, "c.png", qRgb(0, 0, 255)}}) {
        each.button->click();
        EXPECT_EQ(shown(), each.lands_on);
        EXPECT_EQ(view_pixel(w), each.colour & 0xFFFFFF) << each.lands_on;
    }
    EXPECT_EQ(w.background_files, (std::set<QString>{path("B.png"), path("a.png"), path("c.png")}));
    EXPECT_EQ(w.view->background_type, 3);
    EXPECT_TRUE(w.b_background_image->isChecked());
    EXPECT_TRUE(w.settings_changed);
    EXPECT_EQ(w.fader_background_blur->value(), 0);
    EXPECT_EQ(w.le_background_blur->text(), "0");
    // The key names the picture stepped away from.
    EXPECT_EQ(w.settings.value("settings_file_last_background").toString(), path("B.png"));
}

TEST_F(BackgroundSteps, OneFileReloadsItselfAndNewFilesAreFound)
{
    MainWindow& w = *window;
    write_picture(path("only.png"), 20, 10, qRgb(255, 0, 0));
    start_at("only.png");
    // Overwritten in green under the same name. A step that wraps onto its own file must read it
    // again, whereas load_background skips reading a path that is already shown.
    write_picture(path("only.png"), 20, 10, qRgb(0, 255, 0));
    w.background_next();
    EXPECT_EQ(shown(), "only.png");
    EXPECT_EQ(view_pixel(w), qRgb(0, 255, 0) & 0xFFFFFF);

    // The list is now only, z, so going back from the first wraps to z.png. With m.png added it is
    // m, only, z, and two steps back from z.png give only.png and then m.png.
    write_picture(path("z.png"), 20, 10, qRgb(0, 0, 255));
    w.background_previous();
    EXPECT_EQ(shown(), "z.png");
    write_picture(path("m.png"), 20, 10, qRgb(9, 9, 9));
    w.background_previous();
    EXPECT_EQ(shown(), "only.png");
    w.background_previous();
    EXPECT_EQ(shown(), "m.png");
}

// Each step lists the folder as it is then: a picture deleted since an
// earlier step is not offered (nor a name that has become a folder); one
// that is there but cannot be read is asked about, Retry or Cancel.
TEST_F(BackgroundSteps, GonePicturesArePassedOverAndAnUnreadableOneIsAskedAbout)
{
    MainWindow& w = *window;
    write_picture(path("a.png"), 20, 10, qRgb(255, 0, 0));
    write_picture(path("c.png"), 20, 10, qRgb(0, 0, 255));
    start_at("a.png");
    w.background_next();
    ASSERT_EQ(shown(), "c.png");
    ASSERT_TRUE(QFile::remove(path("a.png")));
    ASSERT_TRUE(QDir(folder.path()).mkdir("b.png"));

    {
        // The guard lives in its own block because it covers this step alone; a later step in this
        // test does expect a box. With a.png deleted and b.png a folder, c.png is the one picture
        // left and the step lands on it again.
        test_support::no_box_expected none;
        w.background_next();
    }
    EXPECT_EQ(shown(), "c.png");

    ASSERT_TRUE(QDir(folder.path()).rmdir("b.png"));
    write_truncated_png(path("b.png"));
    // Set again because the steps before have put the blur back to 0. Only a value other than 0
    // can show that a cancelled step keeps it.
    w.fader_background_blur->set_value(7, false);
    w.le_background_blur->setText("7");
    QString const key_before = w.settings.value("settings_file_last_background").toString();
    std::vector<seen_box> seen;
    answer_next_box(seen, QMessageBox::Cancel);
    w.background_previous();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, "Error: Couldn't open b");
    EXPECT_EQ(shown(), "c.png");
    EXPECT_EQ(view_pixel(w), qRgb(0, 0, 255) & 0xFFFFFF);
    EXPECT_EQ(w.fader_background_blur->value(), 7);
    EXPECT_EQ(w.le_background_blur->text(), "7");
    EXPECT_EQ(w.settings.value("settings_file_last_background").toString(), key_before);

    // Retry reads the same file again: repaired, it is installed.
    answer_next_box(seen, QMessageBox::Retry, [&] { write_picture(path("b.png"), 20, 10, qRgb(0, 255, 0)); });
    w.background_previous();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(shown(), "b.png");
    EXPECT_EQ(view_pixel(w), qRgb(0, 255, 0) & 0xFFFFFF);
}

// The current picture gone: a step goes from the place its name had. One
// that is there but that no listing holds (a hidden name) cannot be
// stepped from.
TEST_F(BackgroundSteps, EmptyFolderAndAMissingCurrentFile)
{
    MainWindow& w = *window;
    write_picture(path("x.png"), 20, 10, qRgb(255, 0, 0));
    start_at("x.png");
    ASSERT_TRUE(QFile::remove(path("x.png")));

    // Empty: Retry lists the folder again (the picture back by then, it is
    // read again); Cancel keeps the background.
    std::vector<seen_box> seen;
    // The picture comes back in blue where it was red before. The blue pixel checked below proves
    // that it was read again and not merely kept.
    answer_next_box(seen, QMessageBox::Retry, [&] { write_picture(path("x.png"), 20, 10, qRgb(0, 0, 255)); });
    w.background_next();
    ASSERT_EQ(seen.size(), 1u);
    QString const where = QDir(folder.path()).absolutePath();
    EXPECT_EQ(seen[0].title, "Error: Empty directory: " + where);
    EXPECT_EQ(seen[0].text, "Can't step through a directory that is empty or can't be reached:\n\"" + where +
                                "\"\nDoes it still exist? Is the drive plugged in / reachable?");
    EXPECT_EQ(shown(), "x.png");
    EXPECT_EQ(view_pixel(w), qRgb(0, 0, 255) & 0xFFFFFF);
    ASSERT_TRUE(QFile::remove(path("x.png")));
    w.fader_background_blur->set_value(7, false);
    w.le_background_blur->setText("7");
    QString const key_after_retry = w.settings.value("settings_file_last_background").toString();
    // This time the folder stays empty and the answer is Cancel. Name, blur and stored key must
    // all be those from before the step.
    answer_next_box(seen, QMessageBox::Cancel);
    w.background_previous();
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(shown(), "x.png");
    EXPECT_EQ(w.fader_background_blur->value(), 7);
    EXPECT_EQ(w.le_background_blur->text(), "7");
    EXPECT_EQ(w.settings.value("settings_file_last_background").toString(), key_after_retry);

    // Pictures on either side of the name gone.
    write_picture(path("w.png"), 20, 10, qRgb(0, 0, 255));
    write_picture(path("y.png"), 20, 10, qRgb(0, 255, 0));
    {
        test_support::no_box_expected none;
        w.background_next();
        EXPECT_EQ(shown(), "y.png");
        EXPECT_EQ(view_pixel(w), qRgb(0, 255, 0) & 0xFFFFFF);
        write_picture(path("x.png"), 20, 10, qRgb(255, 0, 0));
        start_at("x.png");
        ASSERT_TRUE(QFile::remove(path("x.png")));
        w.background_previous();
        EXPECT_EQ(shown(), "w.png");
    }

    // A hidden current picture: the Ok box ends the step.
    write_picture(path(".h.png"), 20, 10, qRgb(9, 9, 9));
    start_at(".h.png");
    QString const key_hidden = w.settings.value("settings_file_last_background").toString();
    answer_next_box(seen, QMessageBox::Ok);
    w.background_next();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].title, "Error: Couldn't step through the background images");
    EXPECT_EQ(seen[2].text, "Couldn't step through the background images. Try reloading a background image.");
    EXPECT_EQ(shown(), ".h.png");
    EXPECT_EQ(w.fader_background_blur->value(), 7);
    EXPECT_EQ(w.settings.value("settings_file_last_background").toString(), key_hidden);
}

TEST_F(BackgroundSteps, SizeChangeQueuesFit)
{
    MainWindow& w = *window;
    // The window may have no such button, so the test adds one. It has to be there before the
    // clicks are counted.
    if (w.b_zoom_fit == nullptr)
        w.b_zoom_fit = new QPushButton(&w);
    int fits = 0;
    QObject::connect(w.b_zoom_fit, &QPushButton::clicked, [&fits] { ++fits; });
    write_picture(path("a.png"), 20, 10, qRgb(1, 1, 1));
    write_picture(path("b.png"), 20, 10, qRgb(2, 2, 2));
    write_picture(path("c.png"), 30, 10, qRgb(3, 3, 3));
    // The counter is already connected, so the first check for 0 covers this load as well as the
    // step to b.png. Both pictures are 20 by 10; only c.png, 30 wide, changes the size.
    start_at("a.png");
    w.background_next();
    // Gives the event loop time to deliver a queued click. Without the wait, a count of 0 would
    // prove nothing.
    QTest::qWait(20);
    EXPECT_EQ(fits, 0);
    w.background_next();
    EXPECT_EQ(fits, 0);  // queued, not clicked within the step
    QTest::qWait(20);
    EXPECT_EQ(fits, 1);
}

TEST_F(Background, KindButtonsSwitchTheirControls)
{
    MainWindow& w = *window;
    // isVisible is true only if the parents are shown too, so the window has to be on screen for
    // the checks below.
    w.show();
    // Without a background picture the image kind does nothing.
    w.b_background_image->click();
    EXPECT_EQ(w.view->background_type, 0);
    EXPECT_FALSE(w.settings_changed);

    write_picture(path("a.png"), 40, 30, qRgb(1, 1, 1));
    w.load_background(path("a.png"), true, true);
    // Chosen first so that the switch is noticed: the image kind must move the choice to keeping
    // the size, and it hides the output size controls.
    w.rb_output_keep_motive->setChecked(true);
    w.b_background_image->click();
    EXPECT_EQ(w.view->background_type, 3);
    EXPECT_TRUE(w.settings_changed);
    EXPECT_TRUE(w.rb_output_keep_size->isChecked());
    for (QWidget* widget : w.output_size_widgets)
        EXPECT_FALSE(widget->isVisible());
    for (QWidget* widget : w.background_blur_widgets)
        EXPECT_TRUE(widget->isVisible());

    struct kind {
        QPushButton* button;
        int type;
    };
    // The types run from 3 to 1, 2, 0 and 0 again. The last click repeats the current kind, so it
    // must leave settings_changed false while its button stays checked.
    for (kind const& each : {kind{w.b_background_white, 1}, kind{w.b_background_black, 2},
                             kind{w.b_background_transparent, 0}, kind{w.b_background_transparent, 0}}) {
        // Worked out before the click, since the click itself changes the type.
        bool const changes = w.view->background_type != each.type;
        w.settings_changed = false;
        each.button->click();
        EXPECT_EQ(w.view->background_type, each.type);
        EXPECT_EQ(w.settings_changed, changes) << each.type;
        EXPECT_TRUE(each.button->isChecked());
        for (QWidget* widget : w.output_size_widgets)
            EXPECT_TRUE(widget->isVisible());
        for (QWidget* widget : w.background_blur_widgets)
            EXPECT_FALSE(widget->isVisible());
    }
    w.hide();
}

// Switching between the image background and a plain one in the composite
// view changes the scene from background to photo pixels: the point in the
// middle and the apparent size of the photo stay.
TEST_F(Background, CompositeViewKeepsPointAndMagnificationAcrossKinds)
{
    MainWindow& w = *window;
    w.resize(1200, 800);
    w.show();
    // Positions in the view depend on its final size, so the window must be on screen before
    // something is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The start-up fit must not land between the measurements below.
    test_support::let_view_restore_run();
    w.photo = vg::image_unified<vg::image_freeimage>(400, 300, true);
    w.image_view = vg::image_unified<vg::image_crossbreed>(std::in_place, 400, 300, vg::pixel_argb(0xff000000u));
    write_picture(path("wide.png"), 800, 600, qRgb(5, 5, 5));
    w.load_background(path("wide.png"), true, true);
    ASSERT_EQ(w.view_mode, 3);
    w.b_background_image->click();
    QTest::qWait(10);
    ASSERT_EQ(w.view->background_type, 3);
    ASSERT_EQ(w.view->sceneRect(), QRectF(0, 0, 800, 600));

    // Background pixels for each photo pixel. The scene is 800 wide with the image background and
    // 400 with a plain one, so coordinates are divided by 2 one way and multiplied by 2 the other.
    float const k = 2;  // 800 / (400 / scale 1)
    w.zoom(150);
    w.view->centerOn(500, 260);
    // Scroll bars come and go with the next layout: measure settled views.
    QTest::qWait(10);
    QPoint const probe((w.view->width() - 10) / 2, (w.view->height() - 10) / 2);
    QPointF const before = w.view->mapToScene(probe);
    auto middle = [&] { return w.view->mapToScene(w.view->viewport()->rect().center()); };

    w.b_background_white->click();
    QTest::qWait(10);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 400, 300));
    // The zoom of 1.5 becomes 3 because a scene unit is now a photo pixel instead of half of one.
    // The photo keeps its size on the screen.
    EXPECT_NEAR(w.view->transform().m11(), 1.5 * k, 1e-6);
    EXPECT_NEAR(middle().x(), before.x() / k, 1.0);
    EXPECT_NEAR(middle().y(), before.y() / k, 1.0);

    // Measured afresh in photo pixels, so that rounding in the first switch doesn't count against
    // the second.
    QPointF const in_photo = w.view->mapToScene(probe);
    w.b_background_image->click();
    QTest::qWait(10);
    EXPECT_EQ(w.view->background_type, 3);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 800, 600));
    EXPECT_NEAR(w.view->transform().m11(), 1.5, 1e-6);
    // The tolerance is 2 here and 1 above because these are background pixels: 2 of them make one
    // photo pixel.
    EXPECT_NEAR(middle().x(), in_photo.x() * k, 2.0);
    EXPECT_NEAR(middle().y(), in_photo.y() * k, 2.0);
    w.hide();
}

TEST_F(Background, OpenDialogStartsInTheBackgroundFolderAndCancelStillShowsTheImage)
{
    MainWindow& w = *window;
    write_picture(path("a.png"), 40, 30, qRgb(1, 1, 1));
    w.load_background(path("a.png"), true, true);
    // A plain background first, so that the return to type 3 after the cancelled dialog can be
    // seen.
    w.b_background_white->click();
    ASSERT_EQ(w.view->background_type, 1);

    QString start;
    QString filter;
    // Stands in for the file dialog and records what it is given. The empty string it returns
    // means that the user cancelled.
    MainWindow::test_seam_background_dialog = [&](QString const& s, QString const& f) {
        start = s;
        filter = f;
        return QString();
    };
    QPushButton* open = nullptr;
    for (QPushButton* button : w.fold_background->findChildren<QPushButton*>())
        if (button->toolTip() == "Load background image")
            open = button;
    ASSERT_NE(open, nullptr);
    open->click();
    // The dialog gets a file name inside the stored folder, not the bare folder.
    EXPECT_EQ(start, folder.path() + "/dummy.file");
    EXPECT_TRUE(filter.startsWith("All Supported Image Files (*.png *."));
    EXPECT_TRUE(filter.endsWith(")"));
    // Counts the patterns in the filter, so adding or removing a supported file ending changes
    // this number.
    EXPECT_EQ(filter.count("*."), 48);
    EXPECT_EQ(w.le_file_background->text(), path("a.png"));
    // Polled for up to a second, so the switch may also come from the event loop after the click
    // has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.view->background_type == 3; }, 1000));

    // A chosen file is loaded; a stored folder that is gone falls back to
    // the Pictures folder.
    write_picture(path("b.png"), 20, 20, qRgb(2, 2, 2));
    MainWindow::test_seam_background_dialog = [&](QString const& s, QString const&) {
        start = s;
        return path("b.png");
    };
    // The folder does not exist, so the dialog must start in the Pictures folder. The chosen file
    // is loaded all the same.
    w.settings.setValue("path_background", path("gone/"));
    open->click();
    EXPECT_EQ(w.le_file_background->text(), path("b.png"));
    EXPECT_EQ(start, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + "/dummy.file");
}

TEST_F(Background, BlurFaderWritesItsField)
{
    MainWindow& w = *window;
    w.settings_changed = false;
    // With true as the second argument the fader updates its field. The other tests pass false and
    // write the field themselves.
    w.fader_background_blur->set_value(12, true);
    EXPECT_EQ(w.le_background_blur->text(), "12");
    EXPECT_TRUE(w.settings_changed);
    w.settings_changed = false;
    // Releasing the slider marks the settings as changed even though the value is still 12.
    emit w.fader_background_blur->sliderReleased();
    EXPECT_TRUE(w.settings_changed);
}

TEST_F(Background, ApplyingAThemeLoadsItsBackground)
{
    MainWindow& w = *window;
    write_picture(path("theme.png"), 36, 24, qRgb(40, 50, 60));
    widget_theme* theme = w.add_theme(path("theme.png"), QString());
    // Goes through the theme's own button, so the check covers the way from the path given to
    // add_theme to the loaded picture. The field, the width and the pixel must all belong to
    // theme.png.
    theme->button_apply->click();
    EXPECT_EQ(w.le_file_background->text(), path("theme.png"));
    EXPECT_EQ(w.background.width(), 36);
    EXPECT_EQ(view_pixel(w), qRgb(40, 50, 60) & 0xFFFFFF);
}

}  // namespace
