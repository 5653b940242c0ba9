// Temporaries a killed run leaves beside results and side files go the next
// time the program writes into that folder; nothing else there is touched.

#include <vg/files/file_write.h>
#include <vg/image/image_unified.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Creates a file last modified `age_seconds` ago. A failed ASSERT leaves only this function: the
// test is marked as failed, but its caller carries on.
void make_file(QString const& path, int age_seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("left over");
    ASSERT_TRUE(file.flush());  // a write at close would make it new again
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-age_seconds), QFileDevice::FileModificationTime));
}

}  // namespace

TEST(FileWrite, OwnTemporaryNames)
{
    // The accepted names start with a dot and hold a group of exactly eight lowercase hex digits,
    // with or without an extension, and may end in one of exiftool's suffixes. The refused ones
    // miss one of these points: no dot, capitals, seven or nine digits, or a foreign ending.
    for (char const* name : {".result_hv.1a2b3c4d.png", ".1a2b3c4d.png", ".name.0badf00d", ".photo.brush.0badf00d.brush",
                             "..photo.brush.0badf00d.1234abcd.brush", ".result.1a2b3c4d.tif_exiftool_tmp",
                             ".result.1a2b3c4d.jpg_original"})
        EXPECT_TRUE(vg::is_own_temporary_name(name)) << name;
    for (char const* name : {"result.1a2b3c4d.png", ".result.1A2B3C4D.png", ".result.1a2b3c4.png", ".DS_Store",
                             "._IMG_0001.JPG", ".result.1a2b3c4d.png.bak", ".notes.txt", ".1a2b3c4d5.png"})
        EXPECT_FALSE(vg::is_own_temporary_name(name)) << name;
}

TEST(FileWrite, StaleTemporariesGoWhenTheFolderIsWrittenAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto const at = [&](char const* name) { return dir.filePath(QString::fromLatin1(name)); };
    QStringList const stale{".result_hv.1a2b3c4d.png", ".result_hv.1a2b3c4d.png_exiftool_tmp",
                            ".shot.brush.0badf00d.brush", "..shot.brush.0badf00d.1234abcd.brush", ".0badf00d.tif"};
    for (QString const& name : stale)
        make_file(dir.filePath(name), 120);
    make_file(at(".result_hv.5e6f7a8b.png"), 5);  // another writer may still be at it
    make_file(at(".notes.txt"), 120);
    make_file(at("result.1a2b3c4d.png"), 120);
    make_file(at(".result.1A2B3C4D.png"), 120);
    ASSERT_TRUE(QDir(dir.path()).mkdir(".cache.1a2b3c4d.png"));

    vg::image_unified<vg::image_simple<4, unsigned char>> picture(3, 2, true);
    // This save sets off the cleaning. With files aged 5 and 120 seconds, the test fixes the age
    // limit only to somewhere between the two.
    ASSERT_TRUE(picture.save(at("result_hv.png"), "PNG", 0, vg::save_libraries::freeimage, false, false, true));

    // Hidden is needed to list names that start with a dot. The whole folder is compared, so a
    // temporary left by the save itself would show too. Both lists are sorted the same way because
    // entryList has an order of its own.
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    left.sort();
    QStringList expected{".cache.1a2b3c4d.png", ".notes.txt", ".result.1A2B3C4D.png", ".result_hv.5e6f7a8b.png",
                         "result.1a2b3c4d.png", "result_hv.png"};
    expected.sort();
    EXPECT_EQ(left.join(" | ").toStdString(), expected.join(" | ").toStdString());
}
