// The watched folders: watching with retries, and folders that vanish and
// come back, on real folders in a temporary directory.

#include "main_window/main_window.h"

#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "files/folder_listing.h"
#include "files/image_file_loading.h"
#include "support/private_tmpfs.h"
#include "support/waiting.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace {

using test_support::poll_until;

// Writes a 16 by 12 PNG of one opaque colour taken from the seed. Seed 3 gives 0xff030609: the
// channels are 3, 6 and 9. Different seeds therefore give different pictures even under the same
// file name. Up to seed 85 no channel runs over into its neighbour, as 85 times 3 is 255.
void shot(QString const& path, unsigned seed)
{
    QImage picture(16, 12, QImage::Format_ARGB32);
    picture.fill(0xff000000u | seed * 0x010203u);
    test_support::write_file(path, test_support::png_bytes(picture));
}

// Collects the debug lines about the watcher while it lives.
class watcher_lines {
public:
    // One instance at a time: previous is static, so a second one made while the first lives would
    // store handle itself there, and handle would then call itself without end.
    watcher_lines() { previous = qInstallMessageHandler(&watcher_lines::handle); }
    ~watcher_lines() { qInstallMessageHandler(previous); }
    // Static because Qt's message handler is a plain function with no object to write to. The list
    // outlives each instance and the constructor does not empty it, so a test clears it where its
    // own lines begin.
    static inline QStringList lines;

private:
    static void handle(QtMsgType type, QMessageLogContext const& context, QString const& text)
    {
        // Only matching lines are collected, but every message still goes on to the handler
        // installed before, so the test log stays complete.
        if (text.contains(QLatin1String("newcomer watcher")))
            lines << text;
        if (previous != nullptr)
            previous(type, context, text);
    }
    static inline QtMessageHandler previous = nullptr;
};

// Gives each test its own temporary directory, cleared settings and a newly built window. The
// tests read the window's members directly to see what is watched, queued, pending or seen.
class WatchedFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Cleared before the window is built, so that it cannot start from settings an earlier
        // test stored under the same names.
        QSettings(QStringLiteral("Velgrain"), QCoreApplication::applicationName()).clear();
        watcher_lines::lines.clear();
        window = test_support::build_main_window(product_variant::photo_and_mask);
    }
    void TearDown() override
    {
        // The seam is static and the functions put in it hold references to locals of a test body
        // that has already ended, so it is emptied before anything else is torn down.
        MainWindow::test_seam_add_watch_path = nullptr;
        window.reset();
        vg::exiftool::shutdown();
    }

    // Makes the folder, or accepts one that exists, and gives its path with a trailing slash.
    // Tests append file names directly to it and look it up in the watcher and the queue in
    // exactly this spelling.
    QString folder(QString const& name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.path() + QLatin1Char('/') + name + QLatin1Char('/');
    }

    // Declared before the window, so that it is destroyed after it and the folders outlast
    // whatever watches them.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

// With two refusals of ten tries, the first two calls each report a line and the third adds the
// path. With zero tries only the giving-up line appears; since that case refuses nothing, a single
// call would have succeeded, so the unwatched folder shows that no try was made.
TEST_F(WatchedFolders, RetriesReportEachFailedTryAndGiveUpAfterTheLast)
{
    QString const target = folder("camera");
    struct retry_case {
        int refusals;
        int tries;
        QStringList lines;
        bool watched;
    };
    QString const prefix = "Failed to add '" + target + "' to newcomer watcher";
    for (retry_case const& each :
         {retry_case{2, 10,
                     {prefix + " (try 1/10, target exists: 1).", prefix + " (try 2/10, target exists: 1)."},
                     true},
          retry_case{0, 0, {prefix + " after 0 tries (target exists: 1). Giving up."}, false}}) {
        SCOPED_TRACE(each.tries);
        // The case before may have left the folder watched; without this the zero-tries case would
        // find it in the watcher for the wrong reason.
        window->remove_newcomer_path(target);
        int refusals = each.refusals;
        MainWindow::test_seam_add_watch_path = [&refusals](QFileSystemWatcher& watcher, QString const& path) {
            // Counts down after comparing: starting at 2, the calls see 2, 1 and 0, so two are
            // refused and the third reaches the real watcher.
            return refusals-- > 0 ? false : watcher.addPath(path);
        };
        watcher_lines lines;
        // Emptied after the removal above, so that only lines from the retries below are compared.
        watcher_lines::lines.clear();
        window->add_newcomer_path_with_retry(target, each.tries);
        EXPECT_EQ(watcher_lines::lines, each.lines);
        EXPECT_EQ(window->newcomer_watcher.directories().contains(target), each.watched);
    }
}

// A watched folder that goes and comes back under its name, judged by what
// it is. Deleted and made anew: another folder, the shot found in it is new
// and pairs with the next one. A card (a folder bound over the name) out of
// its reader and in again, a shot copied onto it meanwhile: the very
// folder, its shots stay seen and the copied one is new. Another card with
// shots of the same names in its place: all its shots are new.
TEST_F(WatchedFolders, AFolderBackUnderItsNameKeepsSeenOnlyWhatItHeldWhenItWent)
{
    enum class way { made_anew, same_card, other_card };
    struct return_case {
        char const* what;
        way how;
    };
    for (return_case const& each : {return_case{"deleted and made anew", way::made_anew},
                                    return_case{"its card out and in again", way::same_card},
                                    return_case{"another card in its place", way::other_card}}) {
        SCOPED_TRACE(each.what);
        // Both card cases use a mount point of their own. The card's content lives in a tmpfs at
        // the backing path and is bound over the reader folder, so unbinding takes it from the
        // name without destroying it, and binding it again brings back the same device and inode.
        bool const card = each.how != way::made_anew;
        QString const shoot = dir.path() + (card ? "/reader/" : "/made/");
        QString const backing = dir.path() + "/card";
        QDir().mkpath(shoot);
        std::optional<test_support::private_tmpfs> card_drive;
        if (card) {
            card_drive.emplace(backing, 1 << 20);
            // Goes on to the next case instead of skipping the test, which would drop the
            // remaining ones. The window has not been used yet in this round, so the next case can
            // take it as it is.
            if (!card_drive->ok()) {
                std::printf("[ skipped ] %s: %s\n", each.what, card_drive->error().c_str());
                continue;
            }
            ASSERT_EQ(::mount(QFile::encodeName(backing).constData(), QFile::encodeName(shoot).constData(), nullptr,
                              MS_BIND, nullptr),
                      0);
        }
        shot(shoot + "a1.png", 1);
        shot(shoot + "a1_mask.png", 2);
        window->load_photo(shoot + "a1.png", true, false, true, true);
        window->load_mask(shoot + "a1_mask.png", true, false, true, true);
        window->cb_detect_newcomer->setChecked(true);
        ASSERT_TRUE(window->newcomer_watcher.directories().contains(shoot));
        // Kept because the other card carries a shot of the very same path: only the file state
        // can tell the two apart.
        image_file_loading::file_state const first_photo = window->photo_time;

        // Gone; back with a shot copied meanwhile, or with other shots.
        std::optional<test_support::private_tmpfs> other;
        if (card) {
            // Once unbound, the name shows the empty folder made at the top of the round.
            ASSERT_EQ(::umount2(QFile::encodeName(shoot).constData(), MNT_DETACH), 0);
            // The empty reader must be noticed before anything is put back. Otherwise the absence
            // could pass unseen and the case would prove nothing about a return.
            ASSERT_TRUE(poll_until([&] { return window->known_photo_files.count(shoot + "a1.png") == 0; }, 3000))
                << "the reader without its card was not looked at";
            if (each.how == way::same_card) {
                // Written through the backing path while the reader's name does not show the card,
                // so it first appears under the watched name together with the returning card.
                shot(backing + "/copied.png", 3);
                ASSERT_EQ(::mount(QFile::encodeName(backing).constData(), QFile::encodeName(shoot).constData(),
                                  nullptr, MS_BIND, nullptr),
                          0);
            } else {
                // Mounted straight onto the reader folder, so the path is the same but the device
                // is another. The shots get the old names with new seeds, hence other bytes.
                other.emplace(shoot, 1 << 20);
                ASSERT_TRUE(other->ok()) << other->error();
                shot(shoot + "a1.png", 7);
                shot(shoot + "a1_mask.png", 8);
            }
        } else {
            ASSERT_TRUE(QDir(shoot).removeRecursively());
            // Waits until the loss is queued before making the folder anew; a quick delete and
            // remake could otherwise be taken for an ordinary change.
            ASSERT_TRUE(poll_until([&] { return window->newcomer_queue == std::vector<QString>{shoot}; }, 1500));
            EXPECT_FALSE(window->newcomer_watcher.directories().contains(shoot));
            ASSERT_TRUE(QDir().mkpath(shoot));
            shot(shoot + "copied.png", 3);
        }

        if (each.how == way::other_card) {
            // Both of its shots are new: they are taken up as a pair.
            EXPECT_TRUE(poll_until(
                [&] {
                    // The field already holds this path from the first load, so the text alone
                    // would pass at once. The loaded state must also differ from the first photo's
                    // and match the file now on the drive.
                    return window->le_file_photo->text() == shoot + "a1.png" &&
                           !window->photo_time.same_file(first_photo) &&
                           window->photo_time.same_file(image_file_loading::file_state::of(shoot + "a1.png"));
                },
                10000))
                << "the other card's shots were not taken";
        } else {
            // Watched again under the inode the name gives now.
            struct stat now {};
            ASSERT_EQ(::stat(QFile::encodeName(shoot).constData(), &now), 0);
            // An empty queue and a watched path are not enough, since an identity recorded before
            // the folder went could still be there. Inode and device must be those the name gives
            // now.
            ASSERT_TRUE(poll_until(
                [&] {
                    auto const watched = window->watched_identities.find(shoot);
                    return window->newcomer_queue.empty() && window->newcomer_watcher.directories().contains(shoot) &&
                           watched != window->watched_identities.end() && watched->second.inode == now.st_ino &&
                           watched->second.device == now.st_dev;
                },
                5000));
            // Gives a wrong reaction time to happen: the copied shot has no partner yet, so it
            // must neither be marked seen nor be loaded on its own.
            QTest::qWait(600);
            EXPECT_EQ(window->known_photo_files.count(shoot + "copied.png"), 0u) << "the copied shot is not new";
            EXPECT_EQ(window->le_file_photo->text(), shoot + "a1.png");
            // Asked only of the card, because the folder made anew no longer holds the old mask
            // file.
            if (each.how == way::same_card)
                EXPECT_EQ(window->known_photo_files.count(shoot + "a1_mask.png"), 1u)
                    << "a shot the card held is not seen";
            // The next shot pairs with the copied one.
            shot(shoot + "x.png", 4);
            // The shot that waited becomes the photo and the later one the mask, which also shows
            // that the old shots of the folder did not take part in the pairing.
            EXPECT_TRUE(poll_until([&] { return window->le_file_photo->text() == shoot + "copied.png"; }, 10000));
            EXPECT_EQ(window->le_file_mask->text(), shoot + "x.png");
        }

        // The window goes first, so nothing of it still uses the folder while it is unmounted.
        // What lies on the reader now is the bound card or the other tmpfs, depending on the case.
        // A new window is built afterwards, so no seen shots carry over into the next round.
        window.reset();
        vg::exiftool::shutdown();
        if (card) {
            ::umount2(QFile::encodeName(shoot).constData(), MNT_DETACH);
            other.reset();
        }
        window = test_support::build_main_window(product_variant::photo_and_mask);
    }
}

TEST_F(WatchedFolders, ReturningFoldersAreTriedOnceEachInVanishingOrder)
{
    QString const first = folder("first");
    QString const second = folder("second");
    window->add_newcomer_path_with_retry(first, 10);
    window->add_newcomer_path_with_retry(second, 10);
    ASSERT_EQ(window->newcomer_watcher.directories().size(), 2);

    ASSERT_TRUE(QDir(first).removeRecursively());
    // Waiting for each loss before causing the next fixes the order in the queue; removing both at
    // once would leave it to chance.
    ASSERT_TRUE(poll_until([&] { return window->newcomer_queue.size() == 1; }, 1500));
    ASSERT_TRUE(QDir(second).removeRecursively());
    ASSERT_TRUE(poll_until([&] { return window->newcomer_queue.size() == 2; }, 1500));
    EXPECT_EQ(window->newcomer_queue, (std::vector<QString>{first, second}));

    // The first refuses every try, about a second of retries that run
    // events. Qt does not deliver a timer's tick while its previous one is
    // still running, so the second run starts from inside the retries here
    // as any other caller among those events would start it.
    std::vector<QString> tries;
    MainWindow* const w = window.get();
    MainWindow::test_seam_add_watch_path = [&tries, &first, w](QFileSystemWatcher& watcher, QString const& path) {
        tries.push_back(path);
        // The path is recorded first, so this holds exactly once, during the second try. Any try
        // the nested run made would show up as an extra entry in the list.
        if (tries.size() == 2)
            w->qtimer_every_half_second();
        return path == first ? false : watcher.addPath(path);
    };
    watcher_lines lines;
    ASSERT_TRUE(QDir().mkpath(first));
    ASSERT_TRUE(QDir().mkpath(second));
    ASSERT_TRUE(poll_until([&] { return window->newcomer_queue.empty(); }, 3000));
    // Time for stray tries to show themselves: a second round for the refused folder would
    // lengthen the list compared below.
    QTest::qWait(1200);

    // Ten refused tries of the first folder, then a single successful one of the second: neither
    // the nested run nor the first folder's failure adds, drops or reorders a try.
    std::vector<QString> expected(10, first);
    expected.push_back(second);
    EXPECT_EQ(tries, expected);
    EXPECT_EQ(window->newcomer_watcher.directories(), QStringList{second});
    EXPECT_EQ(watcher_lines::lines.filter("Giving up").size(), 1);
}

// A folder that goes away and comes back (renamed, a share reconnecting):
// a shot that was waiting for its partner stays new, and so is one that
// came meanwhile.
TEST_F(WatchedFolders, WaitingShotOfAFolderThatComesBackStaysNewAsDoesOneThatCameMeanwhile)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    shot(photos + "a1.png", 1);
    shot(masks + "a1.png", 2);
    window->load_photo(photos + "a1.png", true, false, true, true);
    window->load_mask(masks + "a1.png", true, false, true, true);
    window->cb_detect_newcomer->setChecked(true);

    shot(photos + "a2.png", 3);
    // The second photo has no mask yet, so it is pending, not seen. This is the state that must
    // survive the folder's absence.
    ASSERT_TRUE(poll_until([&] { return window->newcomer_pending.count(photos + "a2.png") == 1; }));

    QString const away = dir.path() + "/photos away/";
    // A rename keeps the folder's identity, unlike deleting and remaking it, so what comes back is
    // the very folder that was watched.
    ASSERT_TRUE(QDir().rename(photos, away));
    ASSERT_TRUE(poll_until([&] { return window->newcomer_queue == std::vector<QString>{photos}; }, 3000));
    // Lands while the watched name does not exist, so it can only be found by comparing the
    // folder's content on its return.
    shot(away + "copied.png", 4);
    ASSERT_TRUE(QDir().rename(away, photos));
    ASSERT_TRUE(poll_until([&] { return window->newcomer_queue.empty(); }, 3000));
    // A count of 0 means not seen, so still new: this holds for the shot copied meanwhile and for
    // the waiting one, while the loaded one stays seen.
    EXPECT_EQ(window->known_photo_files.count(photos + "copied.png"), 0u);
    EXPECT_EQ(window->known_photo_files.count(photos + "a2.png"), 0u);
    EXPECT_EQ(window->known_photo_files.count(photos + "a1.png"), 1u);

    // Masks are delivered one at a time, each awaited, to show that both shots left unseen really
    // pair with the file of their own name.
    shot(masks + "a2.png", 5);
    ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == masks + "a2.png"; }));
    EXPECT_EQ(window->le_file_photo->text(), photos + "a2.png");
    shot(masks + "copied.png", 6);
    EXPECT_TRUE(poll_until([&] { return window->le_file_photo->text() == photos + "copied.png"; }));
    EXPECT_EQ(window->le_file_mask->text(), masks + "copied.png");
}

// A followed folder's listing is made again only when an entry was created,
// deleted or renamed in it, or the folder itself was replaced; a folder
// nobody follows is listed at every look. A listing that knows the path of
// an entry by its name (the hot folder's and the strip's) is brought up to
// date by the entries reported instead, and ends equal to a fresh listing.
TEST_F(WatchedFolders, ListingIsKeptUntilAnEntryOfTheFolderChanges)
{
    struct form {
        char const* what;
        std::function<std::set<QString>(QString const&)> list;
        // Left empty, it makes the look below pass an empty function on, and each change of an
        // entry then costs a fresh listing.
        std::function<std::optional<QString>(QString const&, QString const&)> path_of;  // none: listed again
    };
    auto strip_list = [](QString const& folder) { return list_folder_images(folder, folder + "a.png"); };
    auto strip_path = [](QString const& folder, QString const& name) {
        return listed_image_path(folder, folder + "a.png", name);
    };
    // The first two forms use the same listing and differ only in whether a name can be turned
    // into a path, so they compare both ways of keeping it current.
    std::vector<form> const forms{
        {"newcomers, listed again", &MainWindow::newcomer_listing, {}},
        {"newcomers, brought up to date", &MainWindow::newcomer_listing, &MainWindow::newcomer_listing_path},
        {"strip, brought up to date", strip_list, strip_path},
    };
    // The folder as the fields may spell it: the listing's paths and the
    // paths given by name must agree in every spelling.
    for (QString const& spelling : {QStringLiteral("%1/photos/"), QStringLiteral("%1//photos"),
                                   QStringLiteral("%1/./photos/")}) {
        for (form const& f : forms) {
            SCOPED_TRACE(f.what + (" " + spelling).toStdString());
            QString const real = folder(QStringLiteral("photos"));
            // The folder is shared by all rounds. It is emptied entry by entry, hidden ones
            // included, so that each round starts from one shot.
            for (QString const& name : QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                QFileInfo(real + name).isDir() ? (void)QDir(real + name).removeRecursively() : (void)QFile::remove(real + name);
            QString const photos = spelling.arg(dir.path());
            shot(real + "a.png", 1);
            // Both the kept listing and the watch are dropped, so that the first looks of the
            // round meet a folder nobody follows.
            window->kept_listings.clear();
            window->arrivals.unwatch(photos);
            int listed = 0;
            auto look = [&] {
                std::function<std::optional<QString>(QString const&)> by_name;
                if (f.path_of)
                    by_name = [&](QString const& name) { return f.path_of(photos, name); };
                return window->kept_listing(
                    photos, QStringLiteral("test\n") + photos,
                    [&] {
                        // Counts only the listings the window asks for. The comparison at the end
                        // of each change calls the list function directly and leaves the count
                        // alone.
                        ++listed;
                        return f.list(photos);
                    },
                    by_name);
            };

            EXPECT_EQ(look().size(), 1u);
            EXPECT_EQ(look().size(), 1u);
            EXPECT_EQ(listed, 2) << "not followed yet";

            window->arrivals.watch(photos);
            look();
            // Taken after the first look at the followed folder. All later counts are relative to
            // it, so it does not matter how many listings that look needed.
            int const first = listed;
            struct change {
                char const* what;
                std::function<void()> make;
                bool entries_change;
                // Set for the changes that names cannot settle: a name that is not UTF-8, more
                // changes than are kept, and a replaced folder.
                bool lists_again_by_name;  // also where the path is known by name
                std::size_t shots;
            };
            // The byte 0xff never occurs in valid UTF-8. The path is kept as raw bytes and used
            // with open and unlink directly, since a QString could not carry it unchanged.
            QByteArray const not_utf8 = QFile::encodeName(real) + "b\xff.png";
            std::vector<change> const changes{
                {"nothing", [] {}, false, false, 1},
                {"a shot's bytes are rewritten", [&] { shot(real + "a.png", 9); }, false, false, 1},
                {"a shot lands", [&] { shot(real + "b.png", 2); }, true, false, 2},
                {"a shot is renamed in", [&] {
                     // Made outside and then moved in, so that the folder gets the finished file
                     // in a single rename.
                     shot(dir.path() + "/c.png", 3);
                     QFile::rename(dir.path() + "/c.png", real + "c.png");
                 }, true, false, 3},
                {"a shot is renamed within", [&] { QFile::rename(real + "c.png", real + "d.png"); }, true, false, 3},
                {"a shot is deleted", [&] { QFile::remove(real + "b.png"); }, true, false, 2},
                {"a side file is written through a temporary", [&] {
                     // The temporary and the rename both change entries, so a listing without
                     // paths by name is made again, although the set of shots stays the same.
                     test_support::write_file(real + ".a.brush.tmp", "side");
                     QFile::rename(real + ".a.brush.tmp", real + "a.brush");
                 }, true, false, 2},
                {"no shots: hidden, a link, a folder, a text, a raw file", [&] {
                     shot(real + ".h.png", 4);
                     QFile::link(real + "a.png", real + "link.png");
                     QDir(real).mkdir(QStringLiteral("sub.png"));
                     test_support::write_file(real + "notes.txt", "x");
                     test_support::write_file(real + "x.cr2", "x");
                 }, true, false, 2},
                {"a link is replaced by a shot of its name, upper-case", [&] {
                     QFile::remove(real + "link.png");
                     shot(real + "link.PNG", 6);
                 }, true, false, 3},
                {"a shot whose name is not UTF-8 (not listed)", [&] {
                     ::close(::open(not_utf8.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
                 }, true, true, 3},
                {"more changes than are kept", [&] {
                     ::unlink(not_utf8.constData());
                     // Each turn creates and deletes a file, at least 4200 entry changes in all,
                     // and leaves nothing behind: the count stays 3 while the listing must still
                     // be made again in every form.
                     for (int i = 0; i < 2100; ++i) {
                         test_support::write_file(real + QString("t%1.png").arg(i), "x");
                         QFile::remove(real + QString("t%1.png").arg(i));
                     }
                 }, true, true, 3},
                {"the folder is replaced by another of that name", [&] {
                     // The path stays the same but names another folder, so what was kept about
                     // the old one no longer holds and only the new shot may be listed.
                     QDir(dir.path()).rename(QStringLiteral("photos"), QStringLiteral("old"));
                     QDir(dir.path()).mkpath(QStringLiteral("photos"));
                     shot(real + "e.png", 5);
                 }, true, true, 1},
            };
            int expected = first;
            for (change const& c : changes) {
                SCOPED_TRACE(c.what);
                c.make();
                std::set<QString> const seen = look();
                // Of the twelve changes ten touch entries, so the form without paths by name lists
                // ten more times. The other forms list again only for the last three.
                expected += c.entries_change && (c.lists_again_by_name || !f.path_of) ? 1 : 0;
                EXPECT_EQ(listed, expected);
                EXPECT_EQ(seen.size(), c.shots);
                // Checked after every change, not just at the end, so a listing brought up to date
                // by names cannot drift and be put right unnoticed by a later fresh one.
                EXPECT_EQ(seen, f.list(photos));
            }
            window->arrivals.unwatch(photos);
            // The next round renames the folder to this name again, and QDir's rename fails if the
            // target exists.
            QDir(dir.path() + "/old").removeRecursively();
        }
    }
}
