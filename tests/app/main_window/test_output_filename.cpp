// The output path field follows the export folder, the photo's name and the
// postfix setting.

#include "app/support/main_window_builder.h"

#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

TEST(OutputFilename, FolderNameWithoutExtensionAndPostfix)
{
    struct row {
        product_variant variant;
        QString photo;
        QVariant postfix;  // invalid: not stored
        QString expected_tail;
    };
    row const rows[] = {
        {product_variant::photo_and_mask, "", {}, ""},
        {product_variant::photo_and_mask, "/shots/p1.jpg", {}, "p1_hv"},
        {product_variant::chroma_key, "/shots/p1.jpg", {}, "p1_tw"},
        {product_variant::photo_and_mask, "/shots/a.b.tif", "_x", "a.b_x"},
        {product_variant::photo_and_mask, "/shots/noext", "", "noext"},
        {product_variant::photo_and_mask, "/sh.ots/noext", "_y", "noext_y"},
    };
    for (row const& each : rows) {
        // The last window stored its made-up photo; a new one would try to
        // reopen it.
        QSettings().clear();
        auto window = test_support::build_main_window(each.variant);
        ASSERT_NE(window->le_output_file, nullptr);
        if (each.postfix.isValid())
            window->settings.setValue("settings_file_postfix", each.postfix);
        else
            window->settings.remove("settings_file_postfix");
        window->path_save = "relative/out";
        window->le_file_photo->setText(each.photo);
        window->set_output_filename();
        EXPECT_EQ(window->le_output_file->text(), QDir::current().absoluteFilePath("relative/out") + "/" +
                                                      each.expected_tail)
            << each.photo.toStdString();
        // The member keeps what it was given; only the field shows it whole.
        EXPECT_EQ(window->path_save, "relative/out");
    }
}

TEST(OutputFilename, LoadingAPhotoNamesItsOutput)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const file = dir.filePath("studio shot.png");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    ASSERT_TRUE(picture.save(file));

    QSettings().clear();
    auto window = test_support::build_main_window();
    window->settings.remove("settings_file_postfix");
    window->path_save = dir.filePath("out");
    window->load_photo(file, false, false, false, false);
    EXPECT_EQ(window->le_output_file->text(), dir.filePath("out") + "/studio shot_hv");
}
