// A file written through the atomic writer while its folder is renamed away
// (a card's folder renamed by a tethering program, a share remounted under
// another name). Found by its path, the replacement fails, and its
// temporary is removed from the folder where it now lies, not looked for
// under the folder's old name; in a folder its caller opened, it goes into
// that folder wherever it lies, never into another made under the name.

#include <vg/files/file_write.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(FileWriteFolderMoves, TemporaryGoesFromTheFolderWhereverItMoved)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("session")));
    QByteArray const bytes(4096, 'x');
    vg::byte_span const piece{bytes.constData(), static_cast<std::size_t>(bytes.size())};
    {
        vg::file_replacement replacement(dir.filePath("session/result.png"));
        ASSERT_TRUE(replacement.ok()) << qPrintable(replacement.failure());
        ASSERT_TRUE(replacement.write(&piece, 1));
        ASSERT_TRUE(QDir(dir.path()).rename("session", "session_away"));
        EXPECT_FALSE(replacement.commit());
    }
    EXPECT_EQ(QDir(dir.filePath("session_away")).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "");
    EXPECT_FALSE(QDir(dir.filePath("session")).exists());
}

// A folder opened by the writer's caller and then renamed away, with a new
// folder made under its name (a tethering program's new session, a folder
// renamed back and forth), before the file is written: the file, its
// temporary and its rename go through the opening, into the folder that
// was opened; the new folder gets nothing. Outside the scope, and for a
// name in another folder, the path decides as before.
TEST(FileWriteFolderMoves, WritesInAFolderScopeGoIntoTheOpenedFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
    QByteArray const bytes(4096, 'x');
    vg::byte_span const piece{bytes.constData(), static_cast<std::size_t>(bytes.size())};
    int const opened = ::open(QFile::encodeName(dir.filePath("out")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    ASSERT_TRUE(QDir(dir.path()).rename("out", "out_away"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("out")));
    {
        vg::write_folder_scope const scope(opened, dir.filePath("out") + "/");
        EXPECT_EQ(vg::write_folder_scope::descriptor_for(dir.filePath("out")), opened);
        EXPECT_EQ(vg::write_folder_scope::descriptor_for(dir.filePath("elsewhere")), -1);
        QString reason;
        EXPECT_TRUE(vg::replace_file(dir.filePath("out/result.png"), {piece}, &reason)) << qPrintable(reason);
        // Over a file there, keeping it whole until the new one is complete.
        EXPECT_TRUE(vg::replace_file(dir.filePath("out/result.png"), {piece, piece}, &reason)) << qPrintable(reason);
        EXPECT_TRUE(vg::replace_file(dir.filePath("elsewhere/other.png"), {piece}, &reason)) << qPrintable(reason);
    }
    ::close(opened);
    EXPECT_EQ(QDir(dir.filePath("out_away")).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(),
              "result.png");
    EXPECT_EQ(QFileInfo(dir.filePath("out_away/result.png")).size(), 2 * bytes.size());
    EXPECT_EQ(QDir(dir.filePath("out")).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "");
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("elsewhere/other.png")));
    EXPECT_EQ(vg::write_folder_scope::descriptor_for(dir.filePath("out")), -1);

    // The scope's folder deleted before the write: the write fails, and
    // nothing goes into a folder made under its name.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("gone")));
    int const gone = ::open(QFile::encodeName(dir.filePath("gone")).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(gone, 0);
    ASSERT_TRUE(QDir(dir.filePath("gone")).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(dir.filePath("gone")));
    {
        vg::write_folder_scope const scope(gone, dir.filePath("gone"));
        EXPECT_FALSE(vg::replace_file(dir.filePath("gone/result.png"), {piece}));
    }
    ::close(gone);
    EXPECT_EQ(QDir(dir.filePath("gone")).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "");
}
