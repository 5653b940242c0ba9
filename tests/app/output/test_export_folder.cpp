// Knowing the export folder again: the very folder; a folder whose drive
// gave it other numbers (a card put in again) by the files it held; never
// an empty folder in its place, which holds nothing to know it by.

#include "output/export_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct opened {
    explicit opened(QString const& path)
        : descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~opened()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int descriptor;
};

void write(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// As the folder reads after its drive was put in again: another device
// number, no birth time to tell it apart.
file_identity::identity numbered_anew(file_identity::identity identity)
{
    identity.device += 1;
    identity.born_ns = 0;
    identity.has_generation = false;
    return identity;
}

TEST(ExportFolder, KnownAgainByWhatItHeldNeverWhenItHeldNothing)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    QString const path = temporary.filePath("out");
    ASSERT_TRUE(QDir().mkpath(path));

    output::export_folder const empty = output::folder_at(path);
    ASSERT_TRUE(empty.known);
    EXPECT_TRUE(empty.held.empty());
    {
        opened folder(path);
        EXPECT_TRUE(output::is_the_export_folder(empty, folder.descriptor, empty.identity)) << "the very folder";
        EXPECT_FALSE(output::is_the_export_folder(empty, folder.descriptor, numbered_anew(empty.identity)))
            << "an empty folder at its place, on another drive, was taken for it";
    }

    ASSERT_NO_FATAL_FAILURE(write(path + "/s1_result.png", "first result"));
    ASSERT_NO_FATAL_FAILURE(write(path + "/.s2_result.0123abcd.png", "a result being written"));
    output::export_folder const holding = output::folder_at(path);
    ASSERT_EQ(holding.held.size(), std::size_t(1)) << "a temporary counted among what it holds";
    {
        opened folder(path);
        EXPECT_TRUE(output::is_the_export_folder(holding, folder.descriptor, numbered_anew(holding.identity)))
            << "back with other numbers, holding what it held";
    }
    // Results added since are no reason to doubt it; a result it held
    // changed, or gone, is.
    ASSERT_NO_FATAL_FAILURE(write(path + "/s3_result.png", "third result"));
    {
        opened folder(path);
        EXPECT_TRUE(output::is_the_export_folder(holding, folder.descriptor, numbered_anew(holding.identity)));
    }
    ASSERT_TRUE(QFile::remove(path + "/s1_result.png"));
    {
        opened folder(path);
        EXPECT_FALSE(output::is_the_export_folder(holding, folder.descriptor, numbered_anew(holding.identity)));
    }
    ASSERT_NO_FATAL_FAILURE(write(path + "/s1_result.png", "first result, other bytes"));
    {
        opened folder(path);
        EXPECT_FALSE(output::is_the_export_folder(holding, folder.descriptor, numbered_anew(holding.identity)));
    }
}

}  // namespace
