// Files whose names are not UTF-8 (Latin-1, as an old share or card reader
// writes them), met by every road into the window: the command line, a
// remote "LoadFiles", stepping, the hot folder and the folder export. None
// of them opens; each is named, with its bytes that are not UTF-8 shown as
// "\xHH": in a box where a person asked, in the log where nobody watches.

#include "main_window/main_window.h"
#include "output/hv_dialog_saving.h"

#include "app/support/main_window_builder.h"
#include "app/support/raw_names.h"
#include "app/support/shot_files.h"
#include "support/log_capture.h"
#include "support/modal_boxes.h"
#include "support/waiting.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using test_support::make_raw_file;
using test_support::make_raw_folder;
using test_support::modal_box_answers;

// What a listing or an argument makes of raw bytes.
QString text(QByteArray const& raw)
{
    return QFile::decodeName(raw);
}

// How the refusals name a raw path.
QString shown(QByteArray const& raw)
{
    QString s;
    for (char c : raw) {
        auto const b = static_cast<unsigned char>(c);
        s += b < 0x80 ? QString(QChar(b)) : QString("\\x%1").arg(b, 2, 16, QChar('0')).toUpper().replace("\\X", "\\x");
    }
    return s;
}

QString const not_utf8 = "its name is not UTF-8 text";

// A folder of pairs: photos/ and masks/ with a.png and c.png each, and in
// each of them a file between the two whose name is Latin-1; a Latin-1
// folder with a good pair in it. The first pair is loaded.
class FileNameRefusals : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        root = QFile::encodeName(dir.path());
        for (char const* folder : {"photos", "masks", "out"})
            ASSERT_TRUE(QDir().mkpath(dir.filePath(folder)));
        for (char const* name : {"a", "c", "e"}) {
            test_support::write_picture(dir.filePath(QString("photos/%1.png").arg(name)), qRgb(200, 120, 40));
            test_support::write_picture(dir.filePath(QString("masks/%1.png").arg(name)), qRgb(0, 0, 0));
        }
        latin_photo = root + "/photos/b\xe9.png";
        latin_mask = root + "/masks/b\xe9.png";
        test_support::copy_to_raw(dir.filePath("photos/a.png"), latin_photo);
        test_support::copy_to_raw(dir.filePath("masks/a.png"), latin_mask);
        latin_folder = root + "/Fot\xf6s";
        make_raw_folder(latin_folder);
        test_support::copy_to_raw(dir.filePath("photos/a.png"), latin_folder + "/p.png");
        test_support::copy_to_raw(dir.filePath("masks/a.png"), latin_folder + "/m.png");
    }
    void TearDown() override
    {
        window.reset();
        vg::exiftool::shutdown();
        // QTemporaryDir cannot list the Latin-1 names to remove them.
        test_support::remove_raw_tree(root);
        QSettings().clear();
    }

    void build_with_first_pair()
    {
        window = test_support::build_main_window();
        window->path_save = dir.filePath("out") + "/";
        window->load_photo(dir.filePath("photos/a.png"), true, false, true, false);
        ASSERT_TRUE(window->load_mask(dir.filePath("masks/a.png"), true, false, true, false));
    }

    QTemporaryDir dir;
    QByteArray root;
    QByteArray latin_photo;
    QByteArray latin_mask;
    QByteArray latin_folder;
    std::unique_ptr<MainWindow> window;
};

TEST_F(FileNameRefusals, CommandLineNamesEachFileInABoxAndLoadsNothing)
{
    struct row {
        QList<QByteArray> names;  // after the program name
        QStringList named;        // in the box, as shown
    };
    QByteArray const good = root + "/photos/a.png";
    for (row const& each : {
             row{{latin_photo}, {shown(latin_photo)}},
             row{{latin_folder + "/p.png"}, {shown(latin_folder + "/p.png")}},
             // A good photo with a Latin-1 mask shot: the pair is not taken.
             row{{good, latin_mask}, {shown(latin_mask)}},
             row{{latin_folder + "/p.png", latin_folder + "/m.png"},
                 {shown(latin_folder + "/p.png"), shown(latin_folder + "/m.png")}},
         }) {
        QStringList arguments{"halvern"};
        for (QByteArray const& name : each.names)
            arguments << text(name);
        SCOPED_TRACE(arguments.join(' ').toStdString());
        test_support::log_capture log;
        modal_box_answers boxes(QMessageBox::Ok);
        MainWindow::command_line_choice const chosen = MainWindow::choose_command_line_files(arguments);
        EXPECT_TRUE(chosen.photo.isEmpty());
        EXPECT_TRUE(chosen.mask.isEmpty());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        for (QString const& name : each.named) {
            EXPECT_TRUE(boxes.boxes[0].text.contains(name)) << boxes.boxes[0].text.toStdString();
            EXPECT_EQ(log.count("Couldn't open: " + name + " (" + not_utf8), 1);
        }
    }
    // Names that are good or missing say nothing, as before.
    modal_box_answers boxes(QMessageBox::Ok);
    EXPECT_EQ(MainWindow::choose_command_line_files({"halvern", text(good)}).photo, text(good));
    EXPECT_TRUE(MainWindow::choose_command_line_files({"halvern", dir.filePath("photos/gone.png")}).photo.isEmpty());
    QTest::qWait(50);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FileNameRefusals, RemoteLoadFilesLogsEachFileAndKeepsTheSubject)
{
    build_with_first_pair();
    struct row {
        QByteArray photo;
        QByteArray mask;
    };
    for (row const& each : {
             row{latin_photo, latin_mask},
             row{latin_folder + "/p.png", latin_folder + "/m.png"},
         }) {
        SCOPED_TRACE(each.photo.toStdString());
        test_support::no_box_expected no_box;
        test_support::log_capture log;
        {
            // As every remote command runs.
            vg::message_box::unattended_scope unattended;
            window->ipc_load_files({{"Photo", text(each.photo)}, {"Mask", text(each.mask)}});
        }
        EXPECT_EQ(log.count("Couldn't open: " + shown(each.photo) + " (" + not_utf8), 1);
        // The pair stops at its photo: its mask shot is not tried, so the
        // window never holds half of the new subject.
        EXPECT_EQ(log.count("Couldn't open: " + shown(each.mask)), 0);
        EXPECT_FALSE(log.contains("it does not exist"));
        EXPECT_EQ(window->le_file_photo->text(), dir.filePath("photos/a.png"));
        EXPECT_EQ(window->le_file_mask->text(), dir.filePath("masks/a.png"));
        EXPECT_GT(window->photo.width(), 0);
    }
}

TEST_F(FileNameRefusals, SteppingNamesTheFilesItPassesOver)
{
    build_with_first_pair();
    QString const a = dir.filePath("photos/a.png");
    QString const c = dir.filePath("photos/c.png");
    QString const e = dir.filePath("photos/e.png");
    struct row {
        bool backwards;
        QString lands_on;
        bool passes;  // over b\xe9.png in both folders
    };
    {
        // A person steps: one box per folder stepped through.
        modal_box_answers boxes(QMessageBox::Ok);
        for (row const& each : {row{false, c, true}, row{false, e, false}, row{false, a, false}, row{true, e, false},
                                row{true, c, false}, row{true, a, true}}) {
            SCOPED_TRACE(each.lands_on.toStdString() + (each.backwards ? " backwards" : " forwards"));
            boxes.boxes.clear();
            window->step_pair(each.backwards);
            QTest::qWait(50);
            EXPECT_EQ(window->le_file_photo->text(), each.lands_on);
            if (!each.passes) {
                EXPECT_TRUE(boxes.boxes.empty());
                continue;
            }
            ASSERT_EQ(boxes.boxes.size(), 2u);
            QString const both = boxes.boxes[0].text + boxes.boxes[1].text;
            EXPECT_TRUE(both.contains(shown(latin_photo))) << both.toStdString();
            EXPECT_TRUE(both.contains(shown(latin_mask))) << both.toStdString();
        }
    }
    // Nobody watching (a remote step): the log names them.
    test_support::no_box_expected no_box;
    test_support::log_capture log;
    vg::message_box::unattended_scope unattended;
    window->step_pair(false);
    EXPECT_EQ(window->le_file_photo->text(), c);
    EXPECT_EQ(log.count("passes over " + shown(latin_photo) + ": " + not_utf8), 1);
    EXPECT_EQ(log.count("passes over " + shown(latin_mask) + ": " + not_utf8), 1);
}

TEST_F(FileNameRefusals, ManyFilesPassedOverShareOneBoxOfTwelveNames)
{
    // A card copied in by an old reader: b\xe9.png and fourteen more.
    for (int i = 0; i < 14; ++i)
        make_raw_file(root + "/photos/b" + QByteArray::number(i) + "\xe9.png");
    build_with_first_pair();
    test_support::log_capture log;
    modal_box_answers boxes(QMessageBox::Ok);
    window->step_pair(false);
    QTest::qWait(50);
    EXPECT_EQ(window->le_file_photo->text(), dir.filePath("photos/c.png"));
    // The photo folder's box and the mask folder's.
    ASSERT_EQ(boxes.boxes.size(), 2u);
    auto const photos_box = std::find_if(boxes.boxes.begin(), boxes.boxes.end(),
                                         [](auto const& box) { return box.title == "Error: Unreadable file names"; });
    ASSERT_NE(photos_box, boxes.boxes.end());
    EXPECT_EQ(photos_box->text.count(dir.path() + "/photos/b"), 12) << photos_box->text.toStdString();
    EXPECT_TRUE(photos_box->text.contains("... and 3 more")) << photos_box->text.toStdString();
    EXPECT_EQ(log.count("passes over " + dir.path() + "/photos/b"), 15);
}

TEST_F(FileNameRefusals, SharedFolderStepNamesEachFileOnce)
{
    // Photo k, mask k, photo k+1 in one folder: two files move per step.
    QByteArray const shared = root + "/shared";
    make_raw_folder(shared);
    for (char const* name : {"a.png", "a_m.png", "c.png", "c_m.png"})
        test_support::copy_to_raw(dir.filePath("photos/a.png"), shared + "/" + name);
    make_raw_file(shared + "/b\xe9.png");
    window = test_support::build_main_window();
    window->load_photo(text(shared + "/a.png"), true, false, true, false);
    ASSERT_TRUE(window->load_mask(text(shared + "/a_m.png"), true, false, true, false));

    test_support::log_capture log;
    vg::message_box::unattended_scope unattended;
    window->step_pair(false);
    EXPECT_EQ(window->le_file_photo->text(), text(shared + "/c.png"));
    EXPECT_EQ(window->le_file_mask->text(), text(shared + "/c_m.png"));
    EXPECT_EQ(log.count("passes over " + shown(shared + "/b\xe9.png")), 1);
}

TEST_F(FileNameRefusals, HotFolderLogsEachNewFileOnce)
{
    build_with_first_pair();
    test_support::log_capture log;
    // Already there when the folders came under watch: not a new shot.
    window->cb_detect_newcomer->setChecked(true);
    window->refresh_detect_newcomer_list();
    test_support::no_box_expected no_box;

    // Hidden names are never new shots, whatever their bytes.
    test_support::copy_to_raw(dir.filePath("photos/a.png"), root + "/photos/.h\xe9.png");
    QByteArray const arrived = root + "/photos/n\xe9.png";
    test_support::copy_to_raw(dir.filePath("photos/a.png"), arrived);
    QString const line = "The new shot " + shown(arrived) + " in the watched folder is not taken: " + not_utf8;
    EXPECT_TRUE(test_support::poll_until([&] { return log.count(line) > 0; }, 10000));
    // Later changes in the folder do not name it again.
    test_support::write_picture(dir.filePath("photos/z.png"), qRgb(1, 2, 3));
    make_raw_file(root + "/masks/z\xe9.png");
    EXPECT_TRUE(test_support::poll_until([&] { return log.contains(shown(root + "/masks/z\xe9.png")); }, 10000));
    QTest::qWait(700);
    EXPECT_EQ(log.count(line), 1);
    EXPECT_FALSE(log.contains(shown(latin_photo)));
    EXPECT_FALSE(log.contains(shown(latin_mask)));
    EXPECT_FALSE(log.contains(".h\\xE9.png"));
}

TEST_F(FileNameRefusals, FolderExportLogsEachFileOnceAndSavesTheRest)
{
    build_with_first_pair();
    test_support::log_capture log;
    // The saving dialog is modal too: only message boxes are looked for.
    modal_box_answers boxes(QMessageBox::Cancel);
    window->on_save_folder_clicked();
    auto results = [this] { return QDir(dir.filePath("out")).entryList({"*.png"}, QDir::Files, QDir::Name); };
    EXPECT_TRUE(test_support::poll_until(
        [&] { return results().size() >= 3 && window->folder_run_first_photo.isEmpty(); }, 30000));
    QTest::qWait(200);
    EXPECT_EQ(results().size(), 3) << results().join(' ').toStdString();
    EXPECT_EQ(log.count("passes over " + shown(latin_photo) + ": " + not_utf8), 1);
    EXPECT_EQ(log.count("passes over " + shown(latin_mask) + ": " + not_utf8), 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
