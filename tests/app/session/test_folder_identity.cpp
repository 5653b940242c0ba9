// A folder is known by what it is, not by its name: the real program under
// Xvfb, with the hot folder on, while a tethering program replaces, swaps,
// renames and covers its session folders.
//
// A side file goes beside its own shot wherever that shot's folder is now,
// never beside another shot that took its path; a watched folder that
// comes back under its name (renamed back, a link turned back, a mount over
// it gone) is known again: the shots it held stay seen.

#include "app/session/fuse_card.h"
#include "app/session/subject_session.h"
#include "support/private_tmpfs.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool rename_folder(QString const& from, QString const& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Turns the link `link` to `target` at once, as a tethering tool turns its
// "current" link: a new link renamed over the old one.
bool turn_link(QString const& link, QString const& target)
{
    QString const fresh = link + ".turning";
    QFile::remove(fresh);
    return QFile::link(target, fresh) && rename_folder(fresh, link);
}

bool bind(QString const& from, QString const& onto)
{
    return ::mount(QFile::encodeName(from).constData(), QFile::encodeName(onto).constData(), nullptr, MS_BIND,
                   nullptr) == 0;
}

bool unmount(QString const& at)
{
    return ::umount2(QFile::encodeName(at).constData(), MNT_DETACH) == 0;
}

class FolderIdentity : public subject_session {
protected:
    // The folder `name` on an exFAT card through FUSE, mounted in the
    // test's folder, and the session folder `in_place` a link to it; none,
    // with why, where this machine cannot mount such a card.
    std::unique_ptr<fuse_exfat_card> folder_on_a_fuse_card(QString const& name, QString const& in_place,
                                                           QString& on_card, std::string& why)
    {
        std::unique_ptr<fuse_exfat_card> card = fuse_card_in(folder, why);
        if (!card)
            return nullptr;
        on_card = folder.filePath("card/" + name);
        if (!QDir().mkpath(on_card) || !QFile::link(on_card, folder.filePath(in_place))) {
            ADD_FAILURE() << "no folder " << qPrintable(on_card) << " linked at " << qPrintable(in_place);
            return nullptr;
        }
        return card;
    }

    // How often the program has said a watched folder went or came back.
    int folder_lines(char const* what) const
    {
        return int(run->output().count(QByteArray("' ") + what));
    }

    // What the program said of its watched folders.
    std::string folder_log() const
    {
        QStringList said;
        for (QByteArray const& line : run->output().split('\n'))
            if (line.contains("Watched folder") || line.contains("atcher"))
                said << QString::fromUtf8(line);
        return said.join('\n').toStdString();
    }

    bool said_again(char const* what, int before) const
    {
        return test_support::wait_until([&] { return folder_lines(what) > before; }, settle_ms);
    }

    // The folders of subject 1's photo and mask shot (one in the shared
    // layout).
    QString photo_folder() const { return QFileInfo(photos[1]).path(); }
    QString mask_folder() const { return QFileInfo(masks[1]).path(); }

    // Subject 1 shown with its stroke, not saved; the session folders are
    // replaced by new ones under their names (`mv M M_old && mkdir M`) and a
    // new first pair lands there, of subject 7's shots under subject 1's
    // names. The hot folder takes it up: subject 1 is left and saved, with
    // its side file beside its own mask shot in the old folder; the new
    // pair is cut without anyone's strokes, saved when the next pair
    // takes its place, and keeps its side file to itself.
    void replaced_under_its_name(layout how)
    {
        ASSERT_NO_FATAL_FAILURE(start(how, saving::when_left));
        ASSERT_NO_FATAL_FAILURE(stroke(1));
        notices_in();
        counted = saved_notices();

        QStringList folders{photo_folder()};
        if (mask_folder() != photo_folder())
            folders << mask_folder();
        int const replaced = folder_lines("is another folder now");
        for (QString const& f : folders) {
            ASSERT_TRUE(rename_folder(f, f + "_old"));
            ASSERT_TRUE(QDir().mkpath(f));
        }
        ASSERT_TRUE(test_support::wait_until(
            [&] { return folder_lines("is another folder now") >= replaced + folders.size(); }, settle_ms))
            << run->output().constData();
        ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(1));

        EXPECT_TRUE(shows_subject(subjects));
        ++counted;
        ASSERT_TRUE(notices_in()) << out_listing();
        EXPECT_EQ(read_result(bytes_of(result_of(1))), expected(1, true)) << "the result of the subject left";
        // Written in the background: waited for.
        QString const old_mask = mask_folder() + "_old/" + QFileInfo(masks[1]).fileName();
        EXPECT_TRUE(test_support::wait_until(
            [&] { return strokes_in_side_file(side_file_of(old_mask)) == std::vector<int>{1}; }, settle_ms))
            << "the side file beside the old mask shot holds the strokes "
            << ::testing::PrintToString(strokes_in_side_file(side_file_of(old_mask)));

        // The new session's second pair (subject 3's shots, under subject
        // 2's names) lands: the new first pair is left and saved as any
        // subject is, although its paths are those of the subject left
        // before it.
        QString const staging = folder.filePath("incoming2");
        ASSERT_TRUE(QDir().mkpath(staging));
        ASSERT_TRUE(write_photo(staging + "/photo.png", 3) && write_mask(staging + "/mask.png", 3));
        ASSERT_TRUE(rename_folder(staging + "/photo.png", photos[2]));
        ASSERT_TRUE(rename_folder(staging + "/mask.png", masks[2]));
        EXPECT_TRUE(shows_subject(3)) << "the new session's second pair was not taken";
        ++counted;
        EXPECT_TRUE(notices_in()) << out_listing();
        expect_notices("after the new first pair was left");
        EXPECT_EQ(read_result(bytes_of(result_of(1))), expected(subjects, false)) << "the result of the new first pair";

        // The close of a remote session saves the subject shown, and writes
        // no side file.
        ASSERT_NO_FATAL_FAILURE(quit_remotely());
        ++counted;
        expect_notices("after the new second pair was left");
        EXPECT_EQ(read_result(bytes_of(result_of(2))), expected(3, false)) << "the result of the new second pair";
        EXPECT_EQ(strokes_in_side_file(side_file_of(masks[1])), std::vector<int>{})
            << "the side file beside the new mask shot";
        EXPECT_EQ(strokes_in_side_file(side_file_of(old_mask)), std::vector<int>{1})
            << "the side file beside the old mask shot";
    }

    // The shared folder (subjects 1 to 6 in it, seen) goes (`away`; the
    // program says it `went`) and comes back (`back`); once the program has
    // seen it back, subject 7's pair lands in it (what lands before counts
    // as seen, as what landed while the folder was away). The program takes
    // up that pair alone: one "ImageSaved", for subject 1 left.
    // The shared folder (subjects 1 to 6 in it, seen) goes (`away`; the
    // program says it `went`); while it is away subject 7's pair lands in
    // it (`land`); it comes back (`back`). The program takes up that pair
    // alone, once: one "ImageSaved" for subject 1 left, one for subject 7
    // at the end, and no other result.
    void pair_lands_while_away(std::function<void()> const& away, char const* went, std::function<void()> const& land,
                               std::function<void()> const& back)
    {
        notices_in();
        counted = saved_notices();
        int const went_before = folder_lines(went);
        ASSERT_NO_FATAL_FAILURE(away());
        ASSERT_TRUE(said_again(went, went_before)) << run->output().constData();
        ASSERT_NO_FATAL_FAILURE(land());
        int const returns = folder_lines("is back") + folder_lines("is another folder now");
        ASSERT_NO_FATAL_FAILURE(back());
        ASSERT_TRUE(test_support::wait_until(
            [&] { return folder_lines("is back") + folder_lines("is another folder now") > returns; }, settle_ms))
            << run->output().constData();

        EXPECT_TRUE(shows_subject(subjects)) << "the pair that landed meanwhile was not taken\n" << folder_log();
        ++counted;
        ASSERT_TRUE(notices_in());
        expect_notices("after the folder came back with a pair that landed meanwhile");
        ASSERT_NO_FATAL_FAILURE(quit_remotely());
        ++counted;
        expect_notices("after the quit");
        std::map<int, reading> const saved = results();
        EXPECT_EQ(saved.size(), 2u) << out_listing() << "\n" << folder_log();
        EXPECT_EQ(saved.count(1), 1u) << out_listing();
        if (saved.count(subjects))
            EXPECT_EQ(saved.at(subjects), expected(subjects, false));
    }

    // Subject 7's pair written straight into `into` (another drive than
    // the one it waits on).
    void pair_written_into(QString const& into)
    {
        ASSERT_TRUE(write_photo(into + "/" + QFileInfo(photos[subjects]).fileName(), subjects));
        ASSERT_TRUE(write_mask(into + "/" + QFileInfo(masks[subjects]).fileName(), subjects));
    }

    void away_and_back(std::function<void()> const& away, char const* went, std::function<void()> const& back)
    {
        notices_in();
        counted = saved_notices();
        int const went_before = folder_lines(went);
        ASSERT_NO_FATAL_FAILURE(away());
        ASSERT_TRUE(said_again(went, went_before)) << run->output().constData();
        int const returns = folder_lines("is back") + folder_lines("is another folder now");
        ASSERT_NO_FATAL_FAILURE(back());
        ASSERT_TRUE(test_support::wait_until(
            [&] { return folder_lines("is back") + folder_lines("is another folder now") > returns; }, settle_ms))
            << run->output().constData();

        ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
        EXPECT_TRUE(shows_subject(subjects));
        ++counted;
        ASSERT_TRUE(notices_in());
        expect_notices("after the folder came back and one pair landed");
        std::map<int, reading> const saved = results();
        EXPECT_EQ(saved.size(), 1u) << out_listing() << "\n" << folder_log();
        EXPECT_EQ(saved.count(1), 1u) << out_listing();
        ASSERT_NO_FATAL_FAILURE(quit_remotely());
    }
};

}  // namespace

TEST_F(FolderIdentity, SeparateFoldersReplacedUnderTheirNamesKeepEachSubjectsStrokes)
{
    replaced_under_its_name(layout::separate_folders);
}

TEST_F(FolderIdentity, SharedFolderReplacedUnderItsNameKeepsEachSubjectsStrokes)
{
    replaced_under_its_name(layout::shared_folder);
}

// Two session folders swapped by rename while subject 1 is shown with a
// stroke: the controller's "SaveBrush" writes its side file beside its own
// mask shot, in the folder now under the other name; the other session's
// same-named shot keeps its side file as it was.
TEST_F(FolderIdentity, SessionFoldersSwappedByRenameKeepTheirOwnSideFiles)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    QString const masks_here = mask_folder();
    QString const other = masks_here + "_other";
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_TRUE(write_mask(other + "/s1.png", 2));
    QImage other_brush(shot_width, shot_height, QImage::Format_Grayscale8);
    other_brush.fill(127);
    ASSERT_TRUE(other_brush.save(other + "/s1.brush", "PNG"));
    QByteArray const other_side_file = bytes_of(other + "/s1.brush");

    ASSERT_NO_FATAL_FAILURE(stroke(1));
    int const replaced = folder_lines("is another folder now");
    ASSERT_TRUE(rename_folder(masks_here, masks_here + "_swapping"));
    ASSERT_TRUE(rename_folder(other, masks_here));
    ASSERT_TRUE(rename_folder(masks_here + "_swapping", other));
    ASSERT_TRUE(said_again("is another folder now", replaced)) << run->output().constData();

    ASSERT_TRUE(call("SaveBrush", {}));
    // Written by the time the program has ended.
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_TRUE(bytes_of(masks_here + "/s1.brush") == other_side_file)
        << "the other session's side file was written over; it holds the strokes "
        << ::testing::PrintToString(strokes_in_side_file(masks_here + "/s1.brush"));
    EXPECT_EQ(strokes_in_side_file(other + "/s1.brush"), std::vector<int>{1})
        << "the side file beside subject 1's own mask shot";
}

// The mask folder deleted and a new one made under its name with a shot of
// the same name: the controller's "SaveBrush" keeps subject 1's side file
// back, and says so in the log; the new shot's folder gets nothing.
TEST_F(FolderIdentity, FolderDeletedUnderTheSubjectKeepsItsSideFileBack)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    QString const masks_here = mask_folder();
    ASSERT_TRUE(QDir(masks_here).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(masks_here));
    ASSERT_TRUE(write_mask(masks_here + "/s1.png", 2));
    ASSERT_TRUE(call("SaveBrush", {}));
    EXPECT_TRUE(test_support::wait_until(
        [&] { return run->output().contains(QFile::encodeName(masks_here + "/s1.brush") + " not written: "); },
        settle_ms))
        << "no word of the side file kept back";
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_EQ(QDir(masks_here).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "s1.png")
        << "files written beside the new shot";
}

// The mask folder replaced under its name while subject 1's side file is
// being written (held in exiftool, its temporary already in the folder):
// the file takes its place beside its own mask shot, in the folder where
// it is now, and nothing lands in the new folder.
TEST_F(FolderIdentity, FolderReplacedWhileTheSideFileIsWrittenKeepsItBesideItsShot)
{
    QString const gate_folder = folder.filePath("write-gate");
    // Holds every command that writes a side file's record while the file
    // "hold" lies in the gate folder, and shows it with the file "held".
    QStringList const exiftool = exiftool_holding(gate_folder, R"(grep({ /^-Description=/ } @pending))");
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, exiftool));
    ASSERT_NO_FATAL_FAILURE(stroke(1));

    QFile hold(gate_folder + "/hold");
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    hold.close();
    QPointer<vg::ipc_v2_response> const saved = controller->call_async("SaveBrush", {});
    bool const held = test_support::wait_until([&] { return QFile::exists(gate_folder + "/held"); }, settle_ms);
    QString const masks_here = mask_folder();
    if (held) {
        EXPECT_TRUE(rename_folder(masks_here, masks_here + "_old"));
        EXPECT_TRUE(QDir().mkpath(masks_here));
    }
    ASSERT_TRUE(QFile::remove(gate_folder + "/hold"));
    ASSERT_TRUE(held) << "no side file was written";
    ASSERT_TRUE(saved && saved->await(start_timeout_ms)) << "no answer to SaveBrush";

    EXPECT_EQ(strokes_in_side_file(masks_here + "_old/s1.brush"), std::vector<int>{1})
        << "the side file beside subject 1's own mask shot";
    EXPECT_EQ(QDir(masks_here).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString(), "")
        << "files written into the new folder";
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
}

TEST_F(FolderIdentity, WatchedFolderRenamedAwayAndBackKeepsItsShotsSeen)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    QString const shots = photo_folder();
    away_and_back([&] { ASSERT_TRUE(rename_folder(shots, shots + "_away")); }, "has vanished",
                  [&] { ASSERT_TRUE(rename_folder(shots + "_away", shots)); });
}


// The tethering tool starts a new session under the name and then puts the
// old one back.
TEST_F(FolderIdentity, WatchedFolderBackAfterANewSessionHadItsNameKeepsItsShotsSeen)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    QString const shots = photo_folder();
    away_and_back(
        [&] {
            ASSERT_TRUE(rename_folder(shots, shots + "_old"));
            ASSERT_TRUE(QDir().mkpath(shots));
        },
        "is another folder now",
        [&] {
            ASSERT_TRUE(QDir().rmdir(shots));
            ASSERT_TRUE(rename_folder(shots + "_old", shots));
        });
}

TEST_F(FolderIdentity, WatchedLinkTurnedAwayAndBackKeepsItsShotsSeen)
{
    // The shared folder is a link to the session folder, made before the
    // shots are.
    QString const sessions = folder.filePath("sessions");
    ASSERT_TRUE(QDir().mkpath(sessions + "/one") && QDir().mkpath(sessions + "/two"));
    ASSERT_TRUE(QFile::link(sessions + "/one", folder.filePath("shots")));
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    QString const shots = photo_folder();
    ASSERT_EQ(QFileInfo(shots).symLinkTarget(), sessions + "/one");
    away_and_back([&] { ASSERT_TRUE(turn_link(shots, sessions + "/two")); }, "is another folder now",
                  [&] { ASSERT_TRUE(turn_link(shots, sessions + "/one")); });
}

// A folder of the same drive mounted over the shared folder, then
// unmounted: the folder under it is back. Needs a mount namespace of the
// test's own (root); the program, started afterwards, shares it.
TEST_F(FolderIdentity, WatchedFolderUncoveredByAnUnmountKeepsItsShotsSeen)
{
    static bool unshared = false;
    if (!unshared) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
        unshared = true;
    }
    QString const cover = folder.filePath("cover");
    ASSERT_TRUE(QDir().mkpath(cover));
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    QByteArray const shots = QFile::encodeName(photo_folder());
    bool mounted = false;
    away_and_back(
        [&] {
            ASSERT_EQ(::mount(QFile::encodeName(cover).constData(), shots.constData(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
            mounted = true;
        },
        "is another folder now",
        [&] {
            // Detached: a listing of the covering folder may be open at
            // this moment; the name gives the folder under it at once.
            ASSERT_EQ(::umount2(shots.constData(), MNT_DETACH), 0) << std::strerror(errno);
            mounted = false;
        });
    if (mounted)
        ::umount2(shots.constData(), MNT_DETACH);
}

// A pair added to the watched folder while it was renamed away is taken up
// once it is back; the shots it held stay seen.
TEST_F(FolderIdentity, PairAddedWhileTheWatchedFolderWasRenamedAwayIsTakenWhenItIsBack)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    QString const shots = photo_folder();
    pair_lands_while_away([&] { ASSERT_TRUE(rename_folder(shots, shots + "_away")); }, "has vanished",
                          [&] {
                              ASSERT_TRUE(QFile::rename(folder.filePath("incoming/photo.png"),
                                                        shots + "_away/" + QFileInfo(photos[subjects]).fileName()));
                              ASSERT_TRUE(QFile::rename(folder.filePath("incoming/mask.png"),
                                                        shots + "_away/" + QFileInfo(masks[subjects]).fileName()));
                          },
                          [&] { ASSERT_TRUE(rename_folder(shots + "_away", shots)); });
}

// The shared folder is a card in a reader (a drive bound over the folder):
// taken out, a pair copied onto it elsewhere, put in again. The very card:
// its shots stay seen, the pair is new.
TEST_F(FolderIdentity, PairAddedWhileTheCardWasOutIsTakenWhenItIsBack)
{
    std::string why;
    if (!own_mounts(why))
        GTEST_SKIP() << why;
    QString const shots = folder.filePath("shots");
    test_support::private_tmpfs card(folder.filePath("card"), 32 << 20);
    if (!card.ok())
        GTEST_SKIP() << card.error();
    ASSERT_TRUE(QDir().mkpath(shots));
    ASSERT_TRUE(bind(card.folder(), shots));
    bool in = true;
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    // The reader without a card shows the empty folder under it: another
    // folder, or one the drive cannot tell from the card (made within the
    // same tick, it may have the card's birth time).
    pair_lands_while_away([&] { ASSERT_TRUE(unmount(shots)); in = false; }, "is",
                          [&] { pair_written_into(card.folder()); },
                          [&] { ASSERT_TRUE(bind(card.folder(), shots)); in = true; });
    if (in)
        unmount(shots);
}

// Another card with shots of the same names in the reader: none of its
// shots was seen; all its pairs are taken up, each saved once.
TEST_F(FolderIdentity, AnotherCardWithTheSameNamesHasAllItsShotsTaken)
{
    std::string why;
    if (!own_mounts(why))
        GTEST_SKIP() << why;
    QString const shots = folder.filePath("shots");
    test_support::private_tmpfs card(folder.filePath("card"), 32 << 20);
    if (!card.ok())
        GTEST_SKIP() << card.error();
    ASSERT_TRUE(QDir().mkpath(shots));
    ASSERT_TRUE(bind(card.folder(), shots));
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    // The other card holds subjects 5 and 6 under subject 1's and 2's names.
    test_support::private_tmpfs other(folder.filePath("other card"), 32 << 20);
    ASSERT_TRUE(other.ok()) << other.error();
    for (int k : {1, 2}) {
        ASSERT_TRUE(write_photo(other.folder() + "/" + QFileInfo(photos[k]).fileName(), k + 4));
        ASSERT_TRUE(write_mask(other.folder() + "/" + QFileInfo(masks[k]).fileName(), k + 4));
    }
    notices_in();
    counted = saved_notices();
    ASSERT_TRUE(unmount(shots));
    ASSERT_TRUE(bind(other.folder(), shots));

    // Subject 1 left for the other card's first pair, that one for its
    // second.
    EXPECT_TRUE(shows_subject(6)) << "the other card's shots were not taken\n" << folder_log();
    counted += 2;
    ASSERT_TRUE(notices_in());
    expect_notices("after the other card's pairs were taken");
    EXPECT_EQ(read_result(bytes_of(result_of(1))), expected(5, false)) << "the other card's first pair";
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    ++counted;
    expect_notices("after the quit");
    EXPECT_EQ(read_result(bytes_of(result_of(2))), expected(6, false)) << "the other card's second pair";
    unmount(shots);
}

// The shared folder on an exFAT card through FUSE (no generation, no
// birth time; a listing's inodes are not stat's), renamed away for a
// moment while a pair lands, and back: the shots it held stay seen, none
// is taken twice; the pair is taken.
TEST_F(FolderIdentity, FolderOnAFuseCardRenamedAwayAndBackTakesOnlyThePairThatLanded)
{
    std::string why;
    QString session;
    std::unique_ptr<fuse_exfat_card> const card = folder_on_a_fuse_card("session", "shots", session, why);
    if (!card)
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    pair_lands_while_away([&] { ASSERT_TRUE(rename_folder(session, session + "_away")); }, "has vanished",
                          [&] { pair_written_into(session + "_away"); },
                          [&] { ASSERT_TRUE(rename_folder(session + "_away", session)); });
}

// The mask folder on an exFAT card through FUSE, renamed beside its old
// place while subject 1 is shown with a stroke: the controller's
// "SaveBrush" finds it by what it is and writes the side file beside the
// mask shot there.
TEST_F(FolderIdentity, SideFileFindsItsFolderRenamedOnAFuseCard)
{
    std::string why;
    QString session;
    std::unique_ptr<fuse_exfat_card> const card = folder_on_a_fuse_card("masks", "b_masks", session, why);
    if (!card)
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_TRUE(rename_folder(session, session + "_renamed"));
    ASSERT_TRUE(call("SaveBrush", {}));
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_EQ(strokes_in_side_file(session + "_renamed/s1.brush"), std::vector<int>{1})
        << "the side file beside subject 1's mask shot in its renamed folder\n"
        << run->output().constData();
}
