// A file written through the atomic writer while its folder is renamed away
// (a card's folder renamed by a tethering program, a share remounted under
// another name): the replacement fails, and its temporary is removed from
// the folder where it now lies, not looked for under the folder's old name.

#include <vg/files/file_write.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
