// Which files named on the command line go to the photo and mask loaders.

#include "main_window/main_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class CommandLineFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (char const* name : {"a.jpg", "b.jpg", "a.png", "B.png", "c.tif", "-n.jpg"}) {
            QFile file(folder.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(folder.path()).mkdir("shoot"));
        previous = QDir::currentPath();
        QDir::setCurrent(folder.path());
    }
    void TearDown() override { QDir::setCurrent(previous); }

    QString path(char const* name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    QString previous;
};

TEST_F(CommandLineFiles, ChoiceOfPhotoAndMask)
{
    struct row {
        QStringList names;  // after the program name, relative to the folder
        char const* photo;  // "" for none
        char const* mask;
    };
    for (row const& each : {
             row{{"a.jpg"}, "a.jpg", ""},
             row{{"b.jpg", "a.jpg"}, "a.jpg", "b.jpg"},
             row{{"a.jpg", "b.jpg"}, "a.jpg", "b.jpg"},
             // Code-unit order: upper case sorts before lower case.
             row{{"a.png", "B.png"}, "B.png", "a.png"},
             // A third name is not looked at, even when it names nothing.
             row{{"b.jpg", "a.jpg", "c.tif"}, "a.jpg", "b.jpg"},
             row{{"b.jpg", "a.jpg", "missing.jpg"}, "a.jpg", "b.jpg"},
             // One of the two missing, or a folder: nothing at all.
             row{{"a.jpg", "missing.jpg"}, "", ""},
             row{{"missing.jpg", "a.jpg"}, "", ""},
             row{{"missing.jpg"}, "", ""},
             row{{"shoot"}, "", ""},
             row{{"shoot", "a.jpg"}, "", ""},
             row{{}, "", ""},
             // "--enable-remote" is the first of the names in remote mode.
             row{{"--enable-remote", "a.jpg"}, "", ""},
             // A name that looks like an option reaches the loaders as a path.
             row{{"-n.jpg"}, "-n.jpg", ""},
         }) {
        QStringList arguments{"halvern"};
        arguments += each.names;
        MainWindow::command_line_choice const chosen = MainWindow::choose_command_line_files(arguments);
        QString const expected_photo = *each.photo ? path(each.photo) : QString();
        QString const expected_mask = *each.mask ? path(each.mask) : QString();
        EXPECT_EQ(chosen.photo, expected_photo) << each.names.join(' ').toStdString();
        EXPECT_EQ(chosen.mask, expected_mask) << each.names.join(' ').toStdString();
    }
}

TEST_F(CommandLineFiles, AbsoluteNamesStayAsTheyAre)
{
    MainWindow::command_line_choice const chosen =
        MainWindow::choose_command_line_files({"halvern", path("b.jpg"), path("a.jpg")});
    EXPECT_EQ(chosen.photo, path("a.jpg"));
    EXPECT_EQ(chosen.mask, path("b.jpg"));
}

}  // namespace
