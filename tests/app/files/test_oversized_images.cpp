// Files whose headers claim more pixels than the machine can hold (a 68-byte
// PNG or a small TIFF claiming 65535 x 65535): every way a picture enters the
// window refuses them before decoding, says why with the file and its size,
// and never remembers them for the next start.

#include "../../files/oversized_fixtures.h"
#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "files/side_file_writer.h"
#include "main_window/widget_theme.h"

#include "support/log_capture.h"
#include "support/modal_boxes.h"

#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace {

using oversized_fixtures::png_claiming;
using oversized_fixtures::tiff_claiming;

class OversizedImages : public test_support::settings_cleared<> {
protected:
    void SetUp() override
    {
        settings_cleared::SetUp();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(oversized_fixtures::write_file(file("bomb.png"), png_claiming(65535, 65535)));
        ASSERT_TRUE(oversized_fixtures::write_file(file("bomb.tif"), tiff_claiming(65535, 65535)));
        test_support::write_file(file("shot.png"), test_support::png_bytes(test_support::noisy_picture(24, 16, 1)));
        test_support::write_file(file("shot_mask.png"),
                                 test_support::png_bytes(test_support::noisy_picture(24, 16, 2)));
    }

    QString file(QString const& name) const { return dir.filePath(name); }

    // The one box shown names the file and its size and offers no Retry.
    void expect_size_box(QString const& path)
    {
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error: Couldn't open " + QFileInfo(path).baseName());
        EXPECT_TRUE(boxes.boxes[0].text.startsWith("Couldn't open: " + path + "\nIt is 65535 x 65535 pixels"))
            << boxes.boxes[0].text.toStdString();
        boxes.boxes.clear();
    }

    QTemporaryDir dir;
    test_support::modal_box_answers boxes{QMessageBox::Ok};
};

}  // namespace

TEST_F(OversizedImages, ShotsAreRefusedNamedAndNotRemembered)
{
    auto window = test_support::build_main_window();
    window->load_photo(file("shot.png"), false, false, false, false);
    ASSERT_TRUE(window->load_mask(file("shot_mask.png"), false, false, false, false));
    ASSERT_TRUE(boxes.boxes.empty());

    window->load_photo(file("bomb.png"), false, false, false, false);
    expect_size_box(file("bomb.png"));
    EXPECT_EQ(window->photo_path, file("shot.png"));
    EXPECT_EQ(window->photo.width(), 24);
    EXPECT_FALSE(window->load_mask(file("bomb.tif"), false, false, false, false));
    expect_size_box(file("bomb.tif"));
    EXPECT_EQ(window->mask_path, file("shot_mask.png"));

    QSettings const store;
    EXPECT_EQ(store.value("settings_file_last_photo").toString(), file("shot.png"));
    EXPECT_EQ(store.value("settings_file_last_mask").toString(), file("shot_mask.png"));
}

// Named on the command line: refused once, and the next start does not
// open it again.
TEST_F(OversizedImages, CommandLineShotIsNotOpenedAgainAtTheNextStart)
{
    {
        auto window = test_support::build_main_window(product_variant::photo_and_mask,
                                                      {"halvern", file("bomb.png")});
        expect_size_box(file("bomb.png"));
        EXPECT_TRUE(window->photo_path.isEmpty());
    }
    EXPECT_FALSE(QSettings().contains("settings_file_last_photo"));
    struct reopening {
        reopening() { test_support::reopen_last_files = true; }
        ~reopening() { test_support::reopen_last_files = false; }
    } const reopen;
    auto again = test_support::build_main_window();
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(OversizedImages, BackgroundThemeAndSideFile)
{
    auto window = test_support::build_main_window();
    window->load_background(file("bomb.tif"), false, false);
    expect_size_box(file("bomb.tif"));
    EXPECT_TRUE(window->le_file_background->text().isEmpty());
    EXPECT_FALSE(window->background);
    EXPECT_FALSE(QSettings().contains("settings_file_last_background"));

    // A stored theme with such a background shows a black thumbnail, quietly.
    QSettings().setValue("themes", "[{\"background\": \"" + file("bomb.png") + "\", \"lut\": \"\"}]");
    window.reset();
    window = test_support::build_main_window();
    EXPECT_TRUE(boxes.boxes.empty());
    // The strip holds the theme beside the hint shown when there is none.
    std::vector<widget_theme*> themes;
    for (int i = 0; i < window->theme_layout->count(); ++i)
        if (auto* theme = qobject_cast<widget_theme*>(window->theme_layout->itemAt(i)->widget()))
            themes.push_back(theme);
    ASSERT_EQ(themes.size(), 1u);
    widget_theme* const theme = themes.front();
    EXPECT_EQ(theme->thumbnail.pixel(37, 25), qRgb(0, 0, 0));

    // A side file whose picture claims the same: a warning, no box, and the
    // file is left as it is when the subject is left unchanged.
    QString const side_file = file("shot_mask.brush");
    QByteArray const side_bytes = png_claiming(65535, 65535);
    ASSERT_TRUE(oversized_fixtures::write_file(side_file, side_bytes));
    test_support::log_capture log;
    window->load_photo(file("shot.png"), false, false, false, false);
    ASSERT_TRUE(window->load_mask(file("shot_mask.png"), false, false, true, false));
    EXPECT_TRUE(log.contains("Side file " + side_file + ": skipped picture (its header gives 65535 x 65535 pixels"));
    EXPECT_TRUE(boxes.boxes.empty());
    window->save_brush(false, QString());
    brush_file::side_files().wait_for_all();
    QFile kept(side_file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), side_bytes);
}
