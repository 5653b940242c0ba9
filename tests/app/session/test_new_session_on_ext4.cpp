// A tethering program's new session on ext4, which gives a deleted folder's
// and a deleted shot's inode numbers to the next ones made, at once: the
// real program under Xvfb, its session folders on an ext4 image of the
// test's own (attached to a loop device and mounted in a mount namespace of
// the test's own), once with birth times and once made with
// `mkfs.ext4 -I 128`, where statx gives none.
//
// The new session's folders, with their shots under the old names, get the
// old folders' and shots' inode numbers: they are other folders all the
// same, their shots are new and taken, and the old subject's side file
// never lands beside the new session's shot of the same name.

#include "app/session/subject_session.h"

#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool rename_path(QString const& from, QString const& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

ino_t inode_of(QString const& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

bool has_birth_time(QString const& path)
{
    struct statx info {};
    return ::statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &info) == 0 &&
           (info.stx_mask & STATX_BTIME) != 0;
}

// A program run to its end; its output (both streams) in `output`.
bool ran(QString const& program, QStringList const& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    bool const ok = process.waitForFinished(start_timeout_ms) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (!process.waitForFinished(0) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(start_timeout_ms);
    }
    if (output != nullptr)
        *output = process.readAll();
    return ok;
}

class NewSessionOnExt4 : public subject_session {
protected:
    void TearDown() override
    {
        // The program (and its exiftool) first: nothing of the image is
        // held open when it goes.
        subject_session::TearDown();
        if (mounted)
            ::umount2(QFile::encodeName(folder.path()).constData(), MNT_DETACH);
        mounted = false;
        if (!loop_device.isEmpty())
            ran("losetup", {"-d", loop_device});
        loop_device.clear();
    }

    // The test's folder on a new ext4 image (with or without birth times);
    // skipped, saying why, where that cannot be had.
    void on_ext4_image(bool birth_times)
    {
        static bool unshared = false;
        if (!unshared) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
            unshared = true;
        }
        ASSERT_TRUE(image_folder.isValid());
        QString const image = image_folder.filePath("session.ext4");
        {
            QFile file(image);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(32 << 20));
        }
        // One block group: a new inode is the lowest free one.
        QStringList mkfs{"-q", "-F", "-b", "4096", "-m", "0", "-E", "nodiscard"};
        if (!birth_times)
            mkfs << "-I" << "128";
        QByteArray said;
        if (!ran("mkfs.ext4", mkfs << image, &said))
            GTEST_SKIP() << "mkfs.ext4 cannot make the image: " << said.constData();
        if (!ran("losetup", {"--find", "--show", image}, &said))
            GTEST_SKIP() << "no loop device to be had: " << said.constData();
        loop_device = QString::fromUtf8(said).trimmed();
        if (::mount(QFile::encodeName(loop_device).constData(), QFile::encodeName(folder.path()).constData(), "ext4",
                    0, nullptr) != 0)
            GTEST_SKIP() << "mounting is not permitted here: " << std::strerror(errno);
        mounted = true;
        ASSERT_TRUE(QDir().mkpath(out));
        if (has_birth_time(out) != birth_times)
            GTEST_SKIP() << "the image " << (birth_times ? "keeps no" : "keeps") << " birth times";
    }

    // The inode numbers of the session folders and of subject 1's shots.
    std::vector<ino_t> numbers(QStringList const& folders) const
    {
        std::vector<ino_t> found;
        for (QString const& f : folders)
            found.push_back(inode_of(f));
        found.push_back(inode_of(photos[1]));
        found.push_back(inode_of(masks[1]));
        return found;
    }

    // Subject 1 shown with its stroke, not saved; the tethering program
    // starts a new session: the session folders renamed away and deleted,
    // new ones made under other names with the new session's first pair
    // (subject 7's shots under subject 1's names) and renamed into place.
    // The new pair is taken: subject 1 is left and saved (its side file
    // kept back, with a word: its folder is gone), and no side file lands
    // beside the new session's shot.
    void new_session(bool birth_times)
    {
        ASSERT_NO_FATAL_FAILURE(on_ext4_image(birth_times));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
        ASSERT_NO_FATAL_FAILURE(stroke(1));
        notices_in();
        counted = saved_notices();

        QStringList const folders{QFileInfo(photos[1]).path(), QFileInfo(masks[1]).path()};
        std::vector<ino_t> const before = numbers(folders);
        for (QString const& f : folders)
            ASSERT_TRUE(rename_path(f, f + "_old"));
        for (QString const& f : folders)
            ASSERT_TRUE(QDir(f + "_old").removeRecursively());
        for (QString const& f : folders)
            ASSERT_TRUE(QDir().mkpath(f + "_new"));
        ASSERT_TRUE(write_photo(folders[0] + "_new/" + QFileInfo(photos[1]).fileName(), subjects));
        ASSERT_TRUE(write_mask(folders[1] + "_new/" + QFileInfo(masks[1]).fileName(), subjects));
        for (QString const& f : folders)
            ASSERT_TRUE(rename_path(f + "_new", f));
        std::vector<ino_t> const after = numbers(folders);
        if (after[0] != before[0] || after[1] != before[1])
            GTEST_SKIP() << "the drive gave the new folders other inode numbers";
        if (after != before)
            std::printf("[ note    ] the new shots got other inode numbers than the old ones\n");

        EXPECT_TRUE(shows_subject(subjects)) << "the new session's first pair was not taken\n"
                                             << run->output().constData();
        ++counted;
        EXPECT_TRUE(notices_in()) << out_listing();
        EXPECT_EQ(read_result(bytes_of(result_of(1))), expected(1, true)) << "the result of the subject left";
        EXPECT_TRUE(test_support::wait_until(
            [&] { return run->output().contains(QFile::encodeName(side_file_of(masks[1])) + " not written: "); },
            settle_ms))
            << "no word of subject 1's side file kept back\n"
            << run->output().constData();

        // The new session's second pair: its s1 is left and saved as what it
        // is, not passed for subject 1, saved before under the same names.
        ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(2));
        EXPECT_TRUE(test_support::wait_until(
            [&] {
                return QFileInfo::exists(result_of(1)) &&
                       read_result(bytes_of(result_of(1))) == expected(subjects, false);
            },
            settle_ms))
            << "the new session's s1 was not saved when it was left\n"
            << run->output().constData();

        // The remote close writes no side file.
        ASSERT_NO_FATAL_FAILURE(quit_remotely());
        EXPECT_EQ(strokes_in_side_file(side_file_of(masks[1])), std::vector<int>{})
            << "the side file beside the new session's mask shot";
    }

    // Subject 1 shown with its stroke; its mask folder deleted and made
    // anew with a mask shot of the same name. The controller's "SaveBrush"
    // keeps subject 1's side file back, and says so; the new shot's folder
    // gets nothing.
    void mask_folder_made_anew(bool birth_times)
    {
        ASSERT_NO_FATAL_FAILURE(on_ext4_image(birth_times));
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
        ASSERT_NO_FATAL_FAILURE(stroke(1));
        QString const masks_here = QFileInfo(masks[1]).path();
        ino_t const folder_before = inode_of(masks_here);
        ino_t const shot_before = inode_of(masks[1]);
        ASSERT_TRUE(QDir(masks_here).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(masks_here));
        ASSERT_TRUE(write_mask(masks[1], 2));
        if (inode_of(masks_here) != folder_before)
            GTEST_SKIP() << "the drive gave the new folder another inode number";
        if (inode_of(masks[1]) != shot_before)
            std::printf("[ note    ] the new shot got another inode number than the old one\n");

        ASSERT_TRUE(call("SaveBrush", {}));
        EXPECT_TRUE(test_support::wait_until(
            [&] { return run->output().contains(QFile::encodeName(side_file_of(masks[1])) + " not written: "); },
            settle_ms))
            << "no word of the side file kept back";
        ASSERT_NO_FATAL_FAILURE(quit_remotely());
        EXPECT_EQ(QDir(masks_here).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "s1.png")
            << "files written beside the new shot; its side file holds the strokes "
            << ::testing::PrintToString(strokes_in_side_file(side_file_of(masks[1])));
    }

    QTemporaryDir image_folder;
    QString loop_device;
    bool mounted = false;
};

}  // namespace

TEST_F(NewSessionOnExt4, NewSessionFoldersWithOldInodeNumbersAreTakenAsNew)
{
    new_session(true);
}

TEST_F(NewSessionOnExt4, NewSessionFoldersWithOldInodeNumbersAreTakenAsNewWithoutBirthTimes)
{
    new_session(false);
}

TEST_F(NewSessionOnExt4, MaskFolderMadeAnewWithOldInodeNumbersGetsNoSideFile)
{
    mask_folder_made_anew(true);
}

TEST_F(NewSessionOnExt4, MaskFolderMadeAnewWithOldInodeNumbersGetsNoSideFileWithoutBirthTimes)
{
    mask_folder_made_anew(false);
}
