// Saving the current subject through the window: real photo and mask files
// loaded by the loaders, results written and read back.

#include "app/support/main_window_builder.h"
#include "output/hv_dialog_saving.h"

#include "support/test_support.h"

#include <vg/checkbox.h>
#include <vg/lineedit.h>
#include <vg/radio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>


namespace {

constexpr int width = 40;
constexpr int height = 30;

// The photo: colours that vary over the picture. The mask shot: dark (the
// subject) on the left, bright back-light on the right.
QImage photo_picture()
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(5 * x, 7 * y, 100));
    return picture;
}

QImage mask_picture()
{
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, x < width / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    return picture;
}

class Save : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(dir.filePath("in")));
        photo_file = dir.filePath("in/shot 1.png");
        mask_file = dir.filePath("in/shot 1 mask.png");
        ASSERT_TRUE(photo_picture().save(photo_file));
        ASSERT_TRUE(mask_picture().save(mask_file));
        test_support::forget_last_files();
        window = test_support::build_main_window();
        for (char const* key : {"settings_file_postfix", "settings_format_png", "settings_format_tiff",
                                "settings_format_jpeg", "settings_format_bmp", "settings_append_background_name",
                                "settings_format_png_compression"})
            window->settings.remove(key);
        window->path_save = dir.filePath("out");
        window->load_photo(photo_file, false, false, false, false);
        ASSERT_TRUE(window->load_mask(mask_file, true, false, false, false));
    }

    void all_formats(bool on)
    {
        for (char const* key : {"settings_format_png", "settings_format_tiff", "settings_format_jpeg",
                                "settings_format_bmp"})
            window->settings.setValue(key, on);
    }

    QTemporaryDir dir;
    QString photo_file;
    QString mask_file;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(Save, EveryFormatUnderTheExportNameWithTheSubjectsPixels)
{
    all_formats(true);
    ASSERT_TRUE(window->save(QString()));
    QString const base = dir.filePath("out/shot 1_hv");
    QStringList const names{base + "_transparent_background.png", base + "_transparent_background.tif",
                            base + ".jpg", base + ".bmp"};
    QStringList expected;
    for (QString const& name : names)
        expected << QFileInfo(name).fileName();
    QStringList found = QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden);
    found.sort();
    expected.sort();
    EXPECT_EQ(found, expected);

    QImage const photo = photo_picture();
    for (QString const& name : names.mid(0, 1)) {
        QImage const result(name);
        ASSERT_EQ(result.size(), QSize(width, height)) << name.toStdString();
        // Subject: the photo's colours, opaque; back-light: transparent.
        for (int y : {2, height / 2, height - 3}) {
            QRgb const inside = result.pixel(3, y);
            EXPECT_EQ(qAlpha(inside), 255) << name.toStdString();
            EXPECT_EQ(inside & 0xffffffu, photo.pixel(3, y) & 0xffffffu) << name.toStdString();
            EXPECT_EQ(qAlpha(result.pixel(width - 3, y)), 0) << name.toStdString();
        }
    }
    QImage const bmp(base + ".bmp");
    EXPECT_EQ(bmp.size(), QSize(width, height));
    EXPECT_EQ(bmp.pixel(3, 5) & 0xffffffu, photo.pixel(3, 5) & 0xffffffu);
    EXPECT_EQ(QImage(base + ".jpg").size(), QSize(width, height));

    // The second save writes over the kept images and the same files.
    window->settings.setValue("settings_file_postfix", "_b");
    all_formats(false);
    window->settings.setValue("settings_format_png", true);
    ASSERT_TRUE(window->save(QString()));
    EXPECT_TRUE(QFile::exists(dir.filePath("out/shot 1_b_transparent_background.png")));
}

TEST_F(Save, PhotoFolderAsExportFolderWritesIntoOutputAndNeverOverTheShots)
{
    window->settings.setValue("settings_append_background_name", false);
    window->settings.setValue("settings_file_postfix", "");
    all_formats(false);
    window->settings.setValue("settings_format_png", true);
    // The photo folder named another way.
    window->path_save = dir.filePath("in/./");
    ASSERT_TRUE(window->save(QString()));
    EXPECT_EQ(window->path_save, dir.filePath("in") + "/output/");
    EXPECT_TRUE(QFile::exists(dir.filePath("in/output/shot 1.png")));

    // A chosen target onto the photo itself is refused with the box.
    QByteArray const before = [&] {
        QFile f(photo_file);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QString title;
    test_support::on_next_modal([&](QWidget* w) {
        title = w->windowTitle();
        static_cast<QMessageBox*>(w)->accept();
    });
    EXPECT_FALSE(window->save(dir.filePath("in/shot 1")));
    EXPECT_EQ(title, "Error: Saving failed at: " + dir.filePath("in") + "/");
    QFile f(photo_file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(Save, ExportFolderBelowAFileShowsTheReasonAndLeavesNothing)
{
    all_formats(true);
    QFile blocker(dir.filePath("plain"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString const out = dir.filePath("plain/out");
    window->path_save = out;
    QString text;
    test_support::on_next_modal([&](QWidget* w) {
        text = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->accept();
    });
    EXPECT_FALSE(window->save(QString()));
    EXPECT_TRUE(text.startsWith("Can't save at:\n\"" + out + "/\"")) << text.toStdString();
    EXPECT_TRUE(text.endsWith("Not a directory")) << text.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"in", "plain"}));
}

TEST_F(Save, BorderLargerThanTheBoxWritesNothing)
{
    window->rb_output_size->setChecked(true);
    window->le_output_size_x->setText("100");
    window->le_output_size_y->setText("100");
    window->le_output_size_border->setText("50");
    QString text;
    test_support::on_next_modal([&](QWidget* w) {
        text = static_cast<QMessageBox*>(w)->text();
        static_cast<QMessageBox*>(w)->accept();
    });
    EXPECT_FALSE(window->save(QString()));
    EXPECT_TRUE(text.startsWith("The border is too big")) << text.toStdString();
    EXPECT_FALSE(QDir(dir.filePath("out")).exists() &&
                 !QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
