/*
 * Checks which file names count as ordinary pictures and what the save dialog's filter text says.
 * The pattern list is first compared whole, order included, then put to use as a QDir name filter
 * on a folder of empty files. No picture is decoded, so the names alone decide the results.
 */
#include <vg/files/freeimage_file_types.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

TEST(FileTypes, NormalPatternsInOrder)
{
    QStringList const expected = {
        "*.png", "*.jpg", "*.jpeg", "*.jif",  "*.jfif", "*.jfi", "*.jpe", "*.gif",  "*.bmp", "*.tif",
        "*.tiff", "*.psd", "*.tga", "*.targa", "*.jp2", "*.j2k", "*.j2c", "*.ico",  "*.hdr", "*.cut",
        "*.dds", "*.exr", "*.g3",  "*.iff",  "*.lbm",  "*.jng", "*.jxr", "*.wdp",  "*.hdp", "*.koa",
        "*.mng", "*.pbm", "*.pcd", "*.pcx",  "*.pfm",  "*.pgm", "*.pct", "*.pict", "*.pic", "*.ppm",
        "*.ras", "*.sgi", "*.wap", "*.wbmp", "*.wbm",  "*.webp", "*.xbm", "*.xpm"};
    auto const& normal = vg::freeimage_file_extensions::filter_normal();
    ASSERT_EQ(normal.size(), 48);
    EXPECT_EQ(normal, expected);
    // Compares addresses, not contents: both calls must hand out the same list object.
    EXPECT_EQ(&normal, &vg::freeimage_file_extensions::filter_normal()) << "built once";

    // RAW files are never offered; "*.hdr" stands in both lists.
    QSet<QString> shared;
    for (QString const& raw : vg::freeimage_file_extensions::filter_raw())
        if (normal.contains(raw))
            shared.insert(raw);
    EXPECT_EQ(shared, QSet<QString>{"*.hdr"});
}

TEST(FileTypes, NormalPatternsListAFolderIgnoringCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The files stay empty, since only their names are matched.
    for (char const* name : {"b.png", "A.JPG", "c.cr2", "d.hdr", "e.brush", "f.txt", "g.Tiff"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QDir folder(dir.path());
    // QDir::CaseSensitive is left out of the flags, so the name filters take "A.JPG" and "g.Tiff"
    // as well.
    folder.setFilter(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    folder.setSorting(QDir::Name);
    folder.setNameFilters(vg::freeimage_file_extensions::filter_normal());
    EXPECT_EQ(folder.entryList(), (QStringList{"A.JPG", "b.png", "d.hdr", "g.Tiff"}));
}

}  // namespace

// The argument decides only whether the PNG entry stands in the text.
TEST(FileTypes, SaveFilterText)
{
    EXPECT_EQ(vg::freeimage_file_extensions::save_filter_normal(true),
              "JPEG(*.jpg *.jpeg);;PNG(*.png);;TIFF(*.tif *.tiff);;Bitmap(*.bmp);;Tagra(*.tga *.tagra)");
    EXPECT_EQ(vg::freeimage_file_extensions::save_filter_normal(false),
              "JPEG(*.jpg *.jpeg);;TIFF(*.tif *.tiff);;Bitmap(*.bmp);;Tagra(*.tga *.tagra)");
}
