// The previous run's files reopened by a new window: background, photo, mask
// shot, LUT, the photo's scale and offsets; files that have gone since are
// asked about and the start goes on.

#include "app/support/main_window_builder.h"

#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"

#include "support/modal_boxes.h"

#include <vg/core/global_storage.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Each test fills QSettings first, then builds a real MainWindow, because the window takes its
// stored values while it is being made. The fixture empties the store on both sides of a test and
// switches the reopening of last files on for its duration. Files the store points at live in a
// temporary folder, either written by the test or left out on purpose. Message boxes are answered
// and recorded by a helper, so the tests can count how often the start had to ask.
bool settings_writes_held()
{
    return vg::global_storage<std::string, bool>::get("hv_dont_save_settings", false);
}

class SettingsReopen : public ::testing::Test {
protected:
    static void TearDownTestSuite() { vg::exiftool::shutdown(); }
    void SetUp() override
    {
        QSettings().clear();
        test_support::reopen_last_files = true;
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        test_support::reopen_last_files = false;
        // Nothing of a subject is written into the removed folder.
        if (window != nullptr && window->le_file_mask != nullptr)
            window->le_file_mask->clear();
        // The window goes before the store is emptied, so anything it might still write while
        // closing is cleared too and cannot reach the next test.
        window.reset();
        QSettings().clear();
    }

    // Paints the leftmost dark_columns columns black over the fill, so 20 of 40 columns make a
    // picture half black and half colour. The result is checked with EXPECT because ASSERT macros
    // only work in functions that return void.
    QString picture(QString const& name, int width, int height, QRgb colour, int dark_columns = 0) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < dark_columns; ++x)
                image.setPixel(x, y, qRgb(0, 0, 0));
        QString const path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }

    // Declared ahead of the window, so the folder outlives it even if only the destructors run.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(SettingsReopen, TheLastSubjectComesBackInTheNextWindow)
{
    QString const photo = picture("shot.png", 40, 30, qRgb(200, 60, 30));
    QString const mask = picture("shot_mask.png", 40, 30, qRgb(255, 255, 255), 20);
    QString const background = picture("backdrop.png", 80, 60, qRgb(20, 90, 160));
    QString const lut = dir.filePath("inverse.cube");
    {
        QFile file(lut);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Size 2 needs 2 x 2 x 2 = 8 rows, with red running fastest. Each row is the complement of
        // its own position: the first, at 0 0 0, holds 1 1 1.
        file.write("LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n");
    }
    {
        QSettings store;
        store.setValue("settings_file_last_photo", photo);
        store.setValue("settings_file_last_mask", mask);
        store.setValue("settings_file_last_background", background);
        store.setValue("path_lut", lut);
        store.setValue("background_type", 3);
        // The scale is stored in millionths: 500000 is the factor 0.5 checked on the scene items
        // and the 50 checked on the dial.
        store.setValue("settings_file_last_scale", 500000);
        store.setValue("settings_file_last_offset_x", 7);
        store.setValue("settings_file_last_offset_y", -3);
    }

    // Must exist before the window is built, since a modal box during construction would otherwise
    // wait for a user.
    test_support::modal_box_answers boxes(QMessageBox::Cancel);
    window = test_support::build_main_window();
    MainWindow& w = *window;
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(settings_writes_held());

    EXPECT_EQ(w.photo_path, photo);
    EXPECT_EQ(w.photo_original.width(), 40);
    EXPECT_EQ(w.mask_path, mask);
    EXPECT_EQ(w.le_file_mask->text(), mask);
    EXPECT_EQ(w.le_file_background->text(), background);
    EXPECT_EQ(w.background.width(), 80);
    EXPECT_EQ(w.le_file_lut->text(), lut);
    EXPECT_EQ(w.lut.edge_length(), 2u);
    // An assertion, because the next line reads row 29, column 39, the last pixel of a 40 x 30
    // layer, and would run outside a smaller one.
    ASSERT_EQ(w.brush_layer.width(), 40);
    EXPECT_EQ(w.brush_layer.data_row(29)[39], 127);

    // The first image update after the restore places the photo at its
    // stored scale; the stored offsets belong to that scale and stay.
    test_support::let_view_restore_run();
    ASSERT_GT(w.image_view.width(), 0);
    for (scene_image const* item : {w.scene_photo, w.scene_photo_external}) {
        EXPECT_FLOAT_EQ(item->scale, 0.5f);
        EXPECT_EQ(item->offset_x, 7);
        EXPECT_EQ(item->offset_y, -3);
        // Equal stored and applied offsets show that placing the photo at 0.5 did not scale them a
        // second time.
        EXPECT_EQ(item->applied_offset_x, 7);
        EXPECT_EQ(item->applied_offset_y, -3);
    }
    EXPECT_EQ(w.label_offset_x->text(), "7");
    EXPECT_EQ(w.label_offset_y->text(), "-3");
    EXPECT_FLOAT_EQ(w.dial_scale->value, 50);

    // What the window writes back is what it was given.
    w.save_settings();
    QSettings const store;
    EXPECT_EQ(store.value("settings_file_last_scale").toInt(), 500000);
    EXPECT_EQ(store.value("settings_file_last_photo").toString(), photo);
    EXPECT_EQ(store.value("settings_file_last_mask").toString(), mask);
    EXPECT_EQ(store.value("path_lut").toString(), lut);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(SettingsReopen, FilesThatHaveGoneAreAskedAboutAndTheStartGoesOn)
{
    // None of these files is ever created, but their folder exists, so only the files themselves
    // are missing.
    QSettings().setValue("settings_file_last_photo", dir.filePath("gone.png"));
    QSettings().setValue("settings_file_last_mask", dir.filePath("gone_mask.png"));
    QSettings().setValue("settings_file_last_background", dir.filePath("gone_backdrop.png"));
    QSettings().setValue("path_lut", dir.filePath("gone.cube"));
    QSettings().setValue("shadow_blur", 90.0f);

    test_support::modal_box_answers boxes(QMessageBox::Cancel);
    window = test_support::build_main_window();
    MainWindow& w = *window;
    EXPECT_FALSE(settings_writes_held());
    // One box per missing file. Fewer would mean that the first failure cut the restore short.
    ASSERT_EQ(boxes.boxes.size(), 4u);  // background, photo, mask shot, LUT
    for (auto const& box : boxes.boxes)
        EXPECT_TRUE(box.title.startsWith("Error: Couldn't open")) << box.title.toStdString();
    EXPECT_FALSE(w.photo_original);
    EXPECT_FALSE(w.mask_photo);
    EXPECT_TRUE(w.le_file_lut->text().isEmpty());
    // The rest of the restore is in place and the window works.
    EXPECT_EQ(w.fader_shadow_blur->current_value(), 90);
    EXPECT_TRUE(w.constructed);
    EXPECT_FALSE(w.updates_suspended);
}

// The chroma-key variant takes its keying colour back; without a stored one
// it keeps the panel's green.
TEST_F(SettingsReopen, KeyingColourOfTheChromaKeyVariant)
{
    struct row {
        QVariant stored;  // invalid: absent
        int colour;
        char const* checked;
    };
    // A missing value gives 2 and green. The stored 7 is kept as it is and checks the blue button.
    for (row const& each : {row{{}, 2, "green"}, row{1, 1, "red"}, row{2, 2, "green"}, row{7, 7, "blue"}}) {
        QSettings().clear();
        if (each.stored.isValid())
            QSettings().setValue("chromakey_color", each.stored);
        window = test_support::build_main_window(product_variant::chroma_key);
        MainWindow& w = *window;
        EXPECT_EQ(w.chromakey_color, each.colour) << each.checked;
        std::string const checked = w.b_key_green->isChecked() ? "green"
                                    : w.b_key_red->isChecked() ? "red"
                                    : w.b_key_blue->isChecked() ? "blue"
                                                                : "none";
        EXPECT_EQ(checked, each.checked);
        // Released here because the assignment at the top of the loop builds the new window before
        // it drops the old one, which would leave two alive at once.
        window.reset();
    }
}

}  // namespace
