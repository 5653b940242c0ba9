// File names whose bytes are not UTF-8: how they are shown, and how they are
// found on the drive from the text Qt makes of them.

#include "files/file_names.h"

#include "app/support/raw_names.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <vector>

namespace {

using test_support::make_raw_file;
using test_support::make_raw_folder;

TEST(FileNames, ShownWithTheBytesThatAreNotUtf8Escaped)
{
    struct row {
        QByteArray raw;
        QString shown;
    };
    for (row const& each : {
             row{"M\xfcller.jpg", "M\\xFCller.jpg"},
             row{"M\xc3\xbcller.jpg", QString::fromUtf8("M\xc3\xbcller.jpg")},
             // Four-byte characters stay; a lone lead byte at the end does not.
             row{"\xf0\x9f\x93\xb7\xe2", QString::fromUtf8("\xf0\x9f\x93\xb7") + "\\xE2"},
             // Overlong forms, surrogates and code points above U+10FFFF.
             row{"a\xc0\xaf", "a\\xC0\\xAF"},
             row{"\xed\xa0\x80", "\\xED\\xA0\\x80"},
             row{"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
             // A sequence cut short by an ASCII byte.
             row{"\xe2\x82x", "\\xE2\\x82x"},
             // Control characters would break a log line or a box.
             row{"a\nb\x7f", "a\\x0Ab\\x7F"},
             row{"", ""},
         }) {
        EXPECT_EQ(file_names::shown(each.raw), each.shown) << each.raw.toHex().toStdString();
    }
    EXPECT_TRUE(file_names::reachable("M\xc3\xbcller.jpg"));
    EXPECT_TRUE(file_names::reachable("plain.jpg"));
    EXPECT_FALSE(file_names::reachable("M\xfcller.jpg"));
    EXPECT_FALSE(file_names::reachable("/shoot/Fot\xf6s/a.jpg"));
}

// A Latin-1 file, a Latin-1 folder with a file of a good name in it, and
// names that exist as they are.
class UnreachableNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path());
        make_raw_file(root + "/M\xfcller.jpg");
        make_raw_file(root + "/plain.jpg");
        make_raw_folder(root + "/Fot\xf6s");
        make_raw_file(root + "/Fot\xf6s/a.jpg");
        make_raw_file(root + "/Fot\xf6s/K\xe4se.png");
    }
    // QTemporaryDir cannot list these names to remove them.
    void TearDown() override { test_support::remove_raw_tree(root); }

    // The text a listing or an argument has for the raw path.
    static QString text(QByteArray const& raw) { return QFile::decodeName(raw); }

    QTemporaryDir dir;
    QByteArray root;
};

TEST_F(UnreachableNames, PathsAreTracedBackToTheFileTheyStandFor)
{
    struct row {
        QByteArray raw;       // the path as it is on the drive
        bool stands_for_one;  // whether its text is traced back to it
    };
    for (row const& each : {
             row{root + "/M\xfcller.jpg", true},
             row{root + "/Fot\xf6s/a.jpg", true},
             row{root + "/Fot\xf6s/K\xe4se.png", true},
             row{root + "/Fot\xf6s", true},
             // Names that exist, or nothing at all.
             row{root + "/plain.jpg", false},
             row{root + "/M\xfcller.png", false},
             row{root + "/gone.jpg", false},
             row{root + "/Fot\xf6s/gone.jpg", false},
         }) {
        std::optional<QByteArray> const found = file_names::unreachable_original(text(each.raw));
        if (each.stands_for_one) {
            ASSERT_TRUE(found) << each.raw.toStdString();
            EXPECT_EQ(*found, each.raw);
        } else {
            EXPECT_FALSE(found) << each.raw.toStdString();
        }
    }
    EXPECT_FALSE(file_names::unreachable_original(QString()));
    // Another name of the same text stands for the file there.
    EXPECT_EQ(file_names::unreachable_original(text(root + "/M\xfdller.jpg")).value_or(""), root + "/M\xfcller.jpg");

    // Relative to the working folder, and with ".." on the way.
    QString const previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    EXPECT_EQ(file_names::unreachable_original(text("M\xfcller.jpg")).value_or(""), root + "/M\xfcller.jpg");
    EXPECT_EQ(file_names::unreachable_original(text("Fot\xf6s/../M\xfcller.jpg")).value_or(""),
              root + "/M\xfcller.jpg");
    QDir::setCurrent(previous);
}

TEST_F(UnreachableNames, FolderFilesOutOfReachAreOrderedAsAListingWould)
{
    QByteArray const folder = root + "/Fot\xf6s";
    QByteArray const photos = root + "/photos";
    make_raw_folder(photos);
    for (QByteArray const name : {"b\xe9.jpg", "A\xe9.JPG", "a.jpg", "c\xe9.txt", "\xe9.cr2"})
        make_raw_file(photos + "/" + name);
    // Links and folders never count, whatever their names.
    ASSERT_EQ(::symlink((photos + "/a.jpg").constData(), (photos + "/l\xe9.jpg").constData()), 0);
    make_raw_folder(photos + "/d\xe9.jpg");

    QStringList const patterns{"*.jpg", "*.png"};
    EXPECT_EQ(file_names::unreachable_files(text(photos) + "/", patterns),
              (std::vector<QByteArray>{photos + "/A\xe9.JPG", photos + "/b\xe9.jpg"}));
    EXPECT_EQ(file_names::unreachable_files(text(root), patterns), (std::vector<QByteArray>{root + "/M\xfcller.jpg"}));
    // The folder's own name out of reach: nothing can be listed there.
    EXPECT_TRUE(file_names::unreachable_files(text(folder), patterns).empty());
    EXPECT_TRUE(file_names::unreachable_files(QString(), patterns).empty());
}

}  // namespace
