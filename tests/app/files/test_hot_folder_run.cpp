// The hot folder of the real program, fed the way a tethered camera feeds
// it (hot_folder_peer.py): pairs written slowly, in pieces, photo first,
// mask first or far apart, by several cameras at once, with the photo
// folder renamed away and back in between. Every pair is saved exactly once
// with its own mask, the controller hears of each, no box is shown and
// nothing is left behind.
//
// Then the watched folders as tethering tools change them: a folder
// replaced under its name (renamed away and made anew, a link turned to a
// new folder, two folders swapped by rename) and shots that arrive as hard
// links, in shared and separate folders; and steps through a folder whose
// shots went away since the last load (deleted, or moved to "dropped
// thirds" in 3-image mode).

#include "support/app_driver.h"
#include "support/waiting.h"

#include <vg/ipc/ipc_v2.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

QString python()
{
    // The system's interpreter first: wrappers on PATH can take seconds to start.
    QString found = QStandardPaths::findExecutable("python3", {"/usr/bin", "/usr/local/bin"});
    return found.isEmpty() ? QStandardPaths::findExecutable("python3") : found;
}

TEST(HotFolderRun, SlowWritersInEveryOrderEachPairSavedOnceWithItsOwnMask)
{
    if (QString const m = test_support::virtual_display::missing_tools(); !m.isEmpty())
        GTEST_SKIP() << qPrintable(m);
    QString const interpreter = python();
    ASSERT_FALSE(interpreter.isEmpty()) << "python3 is installed by scripts/install_deps.sh";
    test_support::virtual_display display;
    ASSERT_TRUE(display.running()) << qPrintable(display.error());
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());

    test_support::child_of_test peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display.name());
    peer.setProcessEnvironment(environment);
    // The script sits beside the test data folder that CTest names.
    QString const data = qEnvironmentVariable("HALVERN_TEST_DATA");
    peer.setWorkingDirectory(data.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                                            : QDir(data + "/../app/files").absolutePath());
    peer.start(interpreter, {"hot_folder_peer.py", test_support::built_program("app/halvern"), fixtures.path(),
                             "--pairs", "33", "--after-rename", "9", "--cameras", "4", "--expect-clean"});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForFinished(480000));
    QString const output = QString::fromUtf8(peer.readAll());
    EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("\nOK")) << output.toStdString();
}

// ---- the watched folders as tethering tools change them ----

QString const program = test_support::built_program("app/halvern");
int const start_timeout_ms = 60000;
// A pair of these small shots is taken in about 0.2 s, on a machine busy
// with other work in a few seconds; a shot the program takes for one
// nobody has closed is waited for 10 s after its last change, which came
// before the test saw it land. A pair taken within this limit was taken at
// once, not after that wait: only the fault reaches it, never the load.
// (How fast a pair is taken is measured by the benchmarks.)
constexpr double taken_within_s = 9.0;
// Waits for what happens in any case: long enough for the slowest machine.
constexpr int happens_within_ms = 60000;

// Subject k: a photo of a grey of its own, and a back-lit mask shot, white
// with a black rectangle of a width of its own, which the result's alpha
// shows.
constexpr int shot_width = 64;
constexpr int shot_height = 48;

int rectangle_width(int k)
{
    return 10 + 3 * k;
}

QByteArray png_of(QImage const& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

QByteArray photo_bytes(int k)
{
    QImage picture(shot_width, shot_height, QImage::Format_RGB32);
    picture.fill(qRgb(40 + 5 * k, 90, 140));
    return png_of(picture);
}

QByteArray mask_bytes(int k)
{
    QImage backlit(shot_width, shot_height, QImage::Format_RGB32);
    backlit.fill(Qt::white);
    for (int y = 8; y < shot_height - 8; ++y)
        for (int x = 4; x < 4 + rectangle_width(k); ++x)
            backlit.setPixel(x, y, qRgb(0, 0, 0));
    return png_of(backlit);
}

// Written in place and closed, as a camera writes.
bool write_whole(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The width of the opaque part of a result, or -1.
int subject_width(QString const& result)
{
    QImage const image = QImage(result).convertToFormat(QImage::Format_ARGB32);
    if (image.size() != QSize(shot_width, shot_height))
        return -1;
    int width = 0;
    for (int x = 0; x < image.width(); ++x)
        width += qAlpha(image.pixel(x, shot_height / 2)) >= 128 ? 1 : 0;
    return width;
}

// The controlling application: answers the program's calls and notes when
// each "ImageSaved" notice came.
class controller_peer : public vg::ipc_v2_client {
public:
    controller_peer()
    {
        register_command("ActionDone", [this](QVariantMap arguments) {
            if (arguments.value("Name") == "ImageSaved")
                saved.push_back({std::chrono::steady_clock::now(), arguments.contains("Error")});
            return QVariant();
        });
    }
    struct notice {
        std::chrono::steady_clock::time_point when;
        bool error;
    };
    std::vector<notice> saved;
};

enum class layout { shared_folder, separate_folders };

// The program in remote mode (the hot folder on) with Auto Save "only
// immediately after loading": each subject it takes is saved at once, one
// "ImageSaved" each. Subject k's photo and mask shot are named sKa and sKb
// in one shared folder "shoot", sK in "photos" and "masks" when separate.
class WatchedFolderRun : public test_support::display_suite<WatchedFolderRun> {
protected:
    void SetUp() override
    {
        display_suite::SetUp();
        if (!set_up())
            return;
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
    }
    void TearDown() override
    {
        controller.reset();
        if (run)
            run->kill();
    }

    QString photo_in(QString const& folder, int k) const
    {
        return folder + (shared ? QString("/s%1a.png") : QString("/s%1.png")).arg(k);
    }
    QString mask_in(QString const& folder, int k) const
    {
        return folder + (shared ? QString("/s%1b.png") : QString("/s%1.png")).arg(k);
    }
    QString photo_of(int k) const { return photo_in(photos, k); }
    QString mask_of(int k) const { return mask_in(masks, k); }

    // The folders the program is given (`watched_photos`, `watched_masks`:
    // made by the case itself when set), subjects `first` to `last` in them,
    // the program started on subject `current`.
    void start(layout how, int first, int last, int current, bool drop_third = false,
               std::function<void()> const& make_folders = {})
    {
        shared = how == layout::shared_folder;
        photos = dir.filePath(shared ? "shoot" : "photos");
        masks = dir.filePath(shared ? "shoot" : "masks");
        if (make_folders)
            make_folders();
        ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(masks));
        for (int k = first; k <= last; ++k)
            ASSERT_TRUE(write_whole(photo_of(k), photo_bytes(k)) && write_whole(mask_of(k), mask_bytes(k)));

        ASSERT_TRUE(test_support::write_saving_settings(dir.filePath("config"), out, true,
                                                        {{"settings_drop_third", drop_third}}));
        test_support::app_run::options options;
        options.environment << "XDG_CONFIG_HOME=" + dir.filePath("config");
        run = std::make_unique<test_support::app_run>(*display, program, QStringList{"--enable-remote"}, options);
        ASSERT_TRUE(run->start()) << qPrintable(run->error());
        bool start_failed = false;
        window = run->wait_for_remote_window(start_timeout_ms, start_failed);
        ASSERT_FALSE(start_failed) << "the remote mode did not start: is its port taken?";
        ASSERT_FALSE(window.isEmpty()) << run->output().constData();
        controller = std::make_unique<controller_peer>();
        ASSERT_TRUE(test_support::wait_until(
            [&] { return controller->is_connected() || controller->start("vg.halvern.ipc"); }, start_timeout_ms));
        ASSERT_TRUE(call("Query", {{"Value", "Version"}}));
        ASSERT_TRUE(call("DoAction", {{"Name", "EnableAutoMode"}}));
        ASSERT_TRUE(call("LoadFiles", {{"Photo", photo_of(current)}, {"Mask", mask_of(current)}}));
        ASSERT_TRUE(test_support::wait_until([&] { return controller->saved.size() == 1; }, start_timeout_ms))
            << run->output().constData();
    }

    bool call(QString const& command, QVariantMap const& arguments)
    {
        QPointer<vg::ipc_v2_response> response = controller->call_async(command, arguments);
        return response && response->await(start_timeout_ms);
    }

    // The boxes shown since the start, each answered with Escape.
    QStringList boxes()
    {
        for (QString const& box : display->windows_starting("Error"))
            if (!answered.contains(box)) {
                answered << box;
                run->send_keys(box, {"Escape"});
            }
        return answered;
    }

    // The mask shots loaded, in order, as the program logs them.
    QStringList masks_loaded() const
    {
        QStringList loaded;
        QRegularExpression const line("^load_mask:(.*)$", QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(QString::fromUtf8(run->output())); it.hasNext();)
            loaded << it.next().captured(1);
        return loaded;
    }

    // Subject k's results: one, whole, cut with its own mask shot.
    void expect_saved_once(int k)
    {
        QString const base = QFileInfo(photo_of(k)).completeBaseName();
        QStringList const results = QDir(out).entryList({base + "_hv*.png"}, QDir::Files);
        ASSERT_EQ(results.size(), 1) << "subject " << k << ": " << results.join(", ").toStdString();
        EXPECT_EQ(subject_width(out + "/" + results.front()), rectangle_width(k)) << "subject " << k;
    }

    QTemporaryDir dir;
    QString out, photos, masks;
    bool shared = true;
    std::unique_ptr<test_support::app_run> run;
    std::unique_ptr<controller_peer> controller;
    QString window;
    QStringList answered;
};

double seconds_since(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// A name made to give another folder: the folder it gave is renamed away and
// a new one made; a link turned to a new folder; two folders swapped by
// rename (the other one holding a pair already, which is new to the program
// too). Or, the folders staying, shots that arrive as hard links. Each pair
// landing afterwards is taken once, whole, with one notice, promptly.
TEST_F(WatchedFolderRun, ShotsLandingInAReplacedFolderOrByHardLinkAreTakenOncePromptly)
{
    enum class change { renamed_away_and_made_anew, link_turned, swapped_by_rename, none_linked_in };
    struct arrival_case {
        char const* what;
        layout how;
        change folders;
    };
    for (arrival_case const& each : {
             arrival_case{"renamed away and made anew, shared", layout::shared_folder, change::renamed_away_and_made_anew},
             arrival_case{"renamed away and made anew, separate", layout::separate_folders,
                          change::renamed_away_and_made_anew},
             arrival_case{"a link turned, shared", layout::shared_folder, change::link_turned},
             arrival_case{"a link turned, separate", layout::separate_folders, change::link_turned},
             arrival_case{"swapped by rename, shared", layout::shared_folder, change::swapped_by_rename},
             arrival_case{"swapped by rename, separate", layout::separate_folders, change::swapped_by_rename},
             arrival_case{"linked in, shared", layout::shared_folder, change::none_linked_in},
             arrival_case{"linked in, separate", layout::separate_folders, change::none_linked_in},
         }) {
        SCOPED_TRACE(each.what);
        TearDown();
        answered.clear();
        ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()) && QDir().mkpath(out));

        // The watched names; behind a link, the folder it gives first.
        auto session_folder = [&](QString const& name, int session) {
            return dir.filePath(QString("%1_session%2").arg(QFileInfo(name).fileName()).arg(session));
        };
        auto through_links = [&] {
            for (QString const& name : {photos, masks}) {
                QDir().mkpath(session_folder(name, 1));
                QFile::link(session_folder(name, 1), name);
            }
        };
        std::function<void()> make_folders;
        if (each.folders == change::link_turned)
            make_folders = through_links;
        ASSERT_NO_FATAL_FAILURE(start(each.how, 0, 0, 0, false, make_folders));

        // The change, to the photo folder and the mask folder alike; a
        // shared folder is changed once.
        int pairs_there = 0;
        QStringList const watched = shared ? QStringList{photos} : QStringList{photos, masks};
        for (QString const& name : watched) {
            if (each.folders == change::renamed_away_and_made_anew) {
                ASSERT_TRUE(QDir().rename(name, name + "_old"));
                ASSERT_TRUE(QDir().mkpath(name));
            } else if (each.folders == change::link_turned) {
                // As `ln -sfn` turns it: a new link renamed over the old one.
                ASSERT_TRUE(QDir().mkpath(session_folder(name, 2)));
                ASSERT_TRUE(QFile::link(session_folder(name, 2), name + ".turning"));
                ASSERT_EQ(::rename(QFile::encodeName(name + ".turning").constData(),
                                   QFile::encodeName(name).constData()),
                          0);
            } else if (each.folders == change::swapped_by_rename) {
                QString const other = name + "_other";
                ASSERT_TRUE(QDir().mkpath(other));
                bool const photo_side = name == photos;
                if (photo_side) {
                    ASSERT_TRUE(write_whole(photo_in(other, 1), photo_bytes(1)));
                }
                if (!photo_side || shared) {
                    ASSERT_TRUE(write_whole(mask_in(other, 1), mask_bytes(1)));
                }
                ASSERT_TRUE(QDir().rename(name, name + "_swap"));
                ASSERT_TRUE(QDir().rename(other, name));
                ASSERT_TRUE(QDir().rename(name + "_swap", other));
                pairs_there = 1;
            }
        }
        auto const changed = std::chrono::steady_clock::now();
        if (pairs_there > 0) {
            // Nobody reports the shots already there: they are taken once
            // their size has held.
            if (!test_support::wait_until([&] { return controller->saved.size() == 2; }, happens_within_ms)) {
                ADD_FAILURE() << "the pair already in the folder was never taken\n"
                              << run->output().right(4000).constData();
                continue;
            }
            std::printf("%s: the pair already there taken %.2f s after the change\n", each.what,
                        seconds_since(changed, controller->saved.back().when));
        }

        QString const incoming = dir.filePath("incoming");
        ASSERT_TRUE(QDir().mkpath(incoming));
        int const first_landing = 1 + pairs_there;
        int const last_landing = first_landing + 2;
        for (int k = first_landing; k <= last_landing; ++k) {
            std::size_t const before = controller->saved.size();
            if (each.folders == change::none_linked_in) {
                // Written elsewhere and given a name in the watched folder.
                QString const photo = incoming + QString("/p%1.png").arg(k);
                QString const mask = incoming + QString("/m%1.png").arg(k);
                ASSERT_TRUE(write_whole(photo, photo_bytes(k)) && write_whole(mask, mask_bytes(k)));
                ASSERT_EQ(::link(QFile::encodeName(photo).constData(), QFile::encodeName(photo_of(k)).constData()), 0);
                ASSERT_EQ(::link(QFile::encodeName(mask).constData(), QFile::encodeName(mask_of(k)).constData()), 0);
            } else {
                ASSERT_TRUE(write_whole(photo_of(k), photo_bytes(k)));
                ASSERT_TRUE(write_whole(mask_of(k), mask_bytes(k)));
            }
            auto const landed = std::chrono::steady_clock::now();
            bool const taken =
                test_support::wait_until([&] { return controller->saved.size() > before; }, happens_within_ms);
            if (!taken) {
                ADD_FAILURE() << "pair " << k << " was never taken\n" << run->output().right(4000).constData();
                break;
            }
            double const after = seconds_since(landed, controller->saved[before].when);
            std::printf("%s: pair %d taken %.2f s after it landed\n", each.what, k, after);
            EXPECT_LT(after, taken_within_s) << "pair " << k;
        }
        // Nothing more comes: one notice per subject, none with an error.
        test_support::spin(1500);
        EXPECT_EQ(controller->saved.size(), static_cast<std::size_t>(last_landing + 1));
        for (auto const& notice : controller->saved)
            EXPECT_FALSE(notice.error);
        for (int k = 1; k <= last_landing && !HasFatalFailure(); ++k)
            expect_saved_once(k);
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join(", ").toStdString();
    }
}

// Steps right and left after shots went away since the last load: every
// subject visited is one on disk, in order, none twice, and no box asks
// about a shot that is gone.
TEST_F(WatchedFolderRun, StepsGoByTheFolderAsItIsNow)
{
    struct stepping_case {
        char const* what;
        layout how;
        bool three_shots;  // subjects arrive in the hot folder, the third shot of each moved away
        int current;       // the subject shown before the steps
        std::vector<char const*> keys;
        std::vector<int> visited;
    };
    for (stepping_case const& each : {
             // Subjects 1 to 4 in the folders; subject 3 deleted while 2 is shown.
             stepping_case{"a subject deleted, separate folders", layout::separate_folders, false, 2,
                           {"ctrl+Right", "ctrl+Right", "ctrl+Left", "ctrl+Left"}, {4, 1, 4, 2}},
             // Subject 0 in the folder; 1 and 2 arrive, three shots each.
             stepping_case{"thirds dropped, shared folder", layout::shared_folder, true, 2,
                           {"ctrl+Right", "ctrl+Right", "ctrl+Left", "ctrl+Left"}, {0, 1, 0, 2}},
         }) {
        SCOPED_TRACE(each.what);
        TearDown();
        answered.clear();
        ASSERT_TRUE(QDir(dir.path()).removeRecursively() && QDir().mkpath(dir.path()) && QDir().mkpath(out));
        if (each.three_shots) {
            ASSERT_NO_FATAL_FAILURE(start(each.how, 0, 0, 0, true));
            for (int k = 1; k <= 2; ++k) {
                std::size_t const before = controller->saved.size();
                ASSERT_TRUE(write_whole(photo_of(k), photo_bytes(k)));
                ASSERT_TRUE(write_whole(mask_of(k), mask_bytes(k)));
                ASSERT_TRUE(write_whole(photos + QString("/s%1c.png").arg(k), photo_bytes(k)));
                ASSERT_TRUE(test_support::wait_until([&] { return controller->saved.size() > before; },
                                                     happens_within_ms))
                    << run->output().right(4000).constData();
            }
            ASSERT_TRUE(test_support::wait_until(
                [&] { return QFileInfo::exists(photos + "/dropped thirds/s2c.png"); }, happens_within_ms));
        } else {
            ASSERT_NO_FATAL_FAILURE(start(each.how, 1, 4, each.current));
            ASSERT_TRUE(QFile::remove(photo_of(3)) && QFile::remove(mask_of(3)));
        }
        ASSERT_EQ(masks_loaded().back().toStdString(), mask_of(each.current).toStdString());

        QStringList expected;
        for (std::size_t i = 0; i < each.keys.size(); ++i) {
            SCOPED_TRACE(each.keys[i]);
            int const loaded = masks_loaded().size();
            ASSERT_TRUE(run->send_keys(window, {each.keys[i]}));
            // Until a mask shot is loaded, or a box asks about one.
            test_support::wait_until([&] { return masks_loaded().size() > loaded || !boxes().isEmpty(); },
                                     happens_within_ms);
            test_support::spin(300);
            expected << mask_of(each.visited[i]);
            if (!boxes().isEmpty())
                break;
        }
        EXPECT_EQ(masks_loaded().mid(masks_loaded().size() - expected.size()).join("\n").toStdString(),
                  expected.join("\n").toStdString());
        EXPECT_TRUE(boxes().isEmpty()) << boxes().join(", ").toStdString();
    }
}

}  // namespace
