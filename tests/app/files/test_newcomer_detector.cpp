// The newcomer detector on real folders: shots written by the tests into the
// watched folders are paired, loaded and recorded as known, through the
// window's own folder watcher.

#include "main_window/main_window.h"
#include "files/side_file.h"
#include "files/side_file_writer.h"
#include "output/hv_dialog_saving.h"

#include "app/support/ai_task_seeds.h"
#include "app/support/main_window_builder.h"
#include "support/log_capture.h"
#include "support/modal_boxes.h"
#include "support/waiting.h"

#include <vg/metadata/exiftool.h>
#include <vg/ml/ml_api.h>
#include <vg/ml/ml_integration.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "app/support/shot_files.h"
#include "output/result_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using test_support::noisy_picture;
using test_support::png_bytes;
using test_support::write_file;

using test_support::poll_until;

// Drives a whole main window through files on disk. A test calls build(), then start_subject(),
// then writes shots into the watched folders; the window's own watcher reports them, and the test
// polls the line edits and compares the photos recorded in `shown`. A second wait with settle()
// then gives an unwanted extra load time to show up.
class NewcomerDetector : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Stored settings outlive a window and a test run, so they are emptied before build();
        // otherwise a switch left on by one test would be on at the start of the next.
        QSettings(QStringLiteral("Velgrain"), QCoreApplication::applicationName()).clear();
    }
    void TearDown() override
    {
        // The window goes before the exiftool shutdown. Left to the fixture's destructor it would
        // be destroyed only after TearDown, with exiftool already shut down.
        window.reset();
        vg::exiftool::shutdown();
    }

    // Call this after any earlier window has been reset: the new window is built before the
    // assignment would destroy the old one, so two would exist for a while. The recording
    // connections belong to the new window's objects and end with them.
    void build(product_variant variant)
    {
        window = test_support::build_main_window(variant);
        // Every photo the window shows, with the count of directory changes
        // delivered to the detector by then.
        QObject::connect(window->le_file_photo, &QLineEdit::textChanged,
                         [this](QString const& text) { shown.push_back({text, delivered}); });
        // A watcher whose signals are blocked emits nothing, so `delivered` counts the changes
        // that got out, not those that happened on disk.
        QObject::connect(&window->newcomer_watcher, &QFileSystemWatcher::directoryChanged, [this] { ++delivered; });
    }

    // Returns the path without a trailing slash, because the tests build file names from it and
    // compare them as strings with what the window shows. mkpath also succeeds when the folder is
    // already there.
    QString folder(QString const& name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.path() + QLatin1Char('/') + name;
    }

    // A photo and a mask shot of the same size.
    static void shot(QString const& path, unsigned seed) { write_file(path, png_bytes(noisy_picture(16, 12, seed))); }

    // Loads a first subject as the user would and switches the detection on.
    void start_subject(QString const& photo, QString const& mask)
    {
        shot(photo, 1);
        window->load_photo(photo, true, false, true, true);
        // An empty mask path means a subject of one photo, as the tests of the ai variant use it.
        if (!mask.isEmpty()) {
            shot(mask, 2);
            window->load_mask(mask, true, false, true, true);
        }
        // The detection goes on only after the first subject's files are written and loaded, so
        // that they are not newcomers themselves.
        window->cb_detect_newcomer->setChecked(true);
        window->refresh_detect_newcomer_list();
        // Loading the first subject has put its own photo into the list; from here on the list
        // holds later photos only.
        shown.clear();
    }

    // Separate photo and mask folders, a first subject `first`.png in them,
    // and "Auto Save" on into a results folder of its own.
    struct saving_folders {
        QString photos;
        QString masks;
        QString results;
    };
    saving_folders start_auto_saved_subject(QString const& first)
    {
        saving_folders const f{folder("photos"), folder("masks"), folder("results")};
        window->path_save = f.results + "/";
        start_subject(f.photos + "/" + first + ".png", f.masks + "/" + first + ".png");
        window->cb_auto_save->setChecked(true);
        return f;
    }

    std::vector<QString> shown_photos() const
    {
        std::vector<QString> paths;
        for (auto const& each : shown)
            paths.push_back(each.path);
        return paths;
    }

    // Lets the watcher report and the detector run out.
    static void settle() { QTest::qWait(700); }

    // Two entries with the same `delivered` were shown with no directory change delivered between
    // them. That is how tests tell a detector that carries on by itself from one that was started
    // again by the watcher.
    struct shown_photo {
        QString path;
        int delivered;
    };
    // Members are destroyed in reverse order, so the folder outlasts everything that works in it.
    // The window's connections write into `shown` and `delivered`, which would go before the
    // window if TearDown did not reset it first.
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    std::vector<shown_photo> shown;
    int delivered = 0;
};

}  // namespace

TEST_F(NewcomerDetector, SharedFolderPairsByTheOrderOfTheCurrentSubject)
{
    struct pairing {
        char const* current_photo;
        char const* current_mask;
        char const* new_photo;
        char const* new_mask;
    };
    // Photos named before their masks, and masks named before their photos.
    for (pairing const& each : {pairing{"a1.png", "a1_mask.png", "a2.png", "a2_mask.png"},
                                pairing{"p_1.png", "m_1.png", "p_2.png", "m_2.png"}}) {
        SCOPED_TRACE(each.current_photo);
        build(product_variant::photo_and_mask);
        // The first letter, "a" or "p", gives each case a folder of its own; the temporary folder
        // is shared by both rounds.
        QString const shoot = folder(QString::fromLatin1(each.current_photo).left(1));
        start_subject(shoot + "/" + each.current_photo, shoot + "/" + each.current_mask);

        shot(shoot + "/" + each.new_mask, 4);
        shot(shoot + "/" + each.new_photo, 3);
        ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == shoot + "/" + each.new_mask; }));
        settle();
        EXPECT_EQ(window->le_file_photo->text(), shoot + "/" + each.new_photo);
        EXPECT_EQ(shown_photos(), std::vector<QString>{shoot + "/" + each.new_photo});
        EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);
        // The mask must be known as well as the photo: in a shared folder an unrecorded mask would
        // look like one more new shot.
        EXPECT_EQ(window->known_photo_files.count(shoot + "/" + each.new_mask), 1u);
        window.reset();
    }
}

// By name the three sort as a2.png, a2_mask.png, a2_spare.png, so the first two are the pair and
// the spare is the third. With the setting on it is moved to the subfolder "dropped thirds"; with
// it off it stays where it is.
TEST_F(NewcomerDetector, SharedFolderWithThreeShotsDropsTheThirdOrLetsItWait)
{
    for (bool const drop_third : {true, false}) {
        SCOPED_TRACE(drop_third);
        build(product_variant::photo_and_mask);
        QString const shoot = folder(drop_third ? "drop" : "keep");
        start_subject(shoot + "/a1.png", shoot + "/a1_mask.png");
        window->settings.setValue("settings_drop_third", drop_third);

        // A lone shot waits for its partner.
        shot(shoot + "/a2.png", 3);
        settle();
        EXPECT_TRUE(shown.empty());
        // A lone shot does not make the queue busy; busy stands for subjects ready to be taken,
        // not for a shot whose partner has yet to come.
        EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);

        shot(shoot + "/a2_mask.png", 4);
        shot(shoot + "/a2_spare.png", 5);
        ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == shoot + "/a2_mask.png"; }));
        settle();
        EXPECT_EQ(shown_photos(), std::vector<QString>{shoot + "/a2.png"});
        EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);
        EXPECT_EQ(QFileInfo::exists(shoot + "/dropped thirds/a2_spare.png"), drop_third);
        EXPECT_EQ(QFileInfo::exists(shoot + "/a2_spare.png"), !drop_third);
        // The dropped third is known under its old path; a kept one is
        // still new and waits for a partner.
        EXPECT_EQ(window->known_photo_files.count(shoot + "/a2_spare.png"), drop_third ? 1u : 0u);
        window.reset();
    }
}

TEST_F(NewcomerDetector, TwentyPairsCopiedAtOnceAreTakenInOrderFromOneChange)
{
    build(product_variant::photo_and_mask);
    QString const shoot = folder("card");
    start_subject(shoot + "/img000.png", shoot + "/img000_mask.png");

    std::vector<QString> expected;
    for (int i = 1; i <= 20; ++i) {
        // Three digits with leading zeros, img001 to img020, make name order the same as number
        // order. Without them img10 would sort before img2 and the expected list would be wrong.
        QString const base = shoot + QStringLiteral("/img%1").arg(i, 3, 10, QLatin1Char('0'));
        shot(base + "_mask.png", 2 * i + 1);
        shot(base + ".png", 2 * i);
        expected.push_back(base + ".png");
    }
    // The limit is raised because twenty subjects load one after another within this single wait.
    ASSERT_TRUE(poll_until([&] { return window->le_file_photo->text() == expected.back(); }, 60000));
    settle();
    EXPECT_EQ(shown_photos(), expected);
    EXPECT_EQ(window->le_file_mask->text(), shoot + "/img020_mask.png");
    // All twenty came from the one change that started the detector.
    for (auto const& each : shown)
        EXPECT_EQ(each.delivered, shown.front().delivered) << each.path.toStdString();
    EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);
}

// A card copied in at once is taken up one subject per run: each run has
// ended (its timer reported) before the next subject loads, the queue is
// busy while subjects wait, and idle once the last is taken.
TEST_F(NewcomerDetector, EachSubjectOfACardIsTakenUpInARunOfItsOwn)
{
    build(product_variant::photo_and_mask);
    QString const shoot = folder("card");
    start_subject(shoot + "/img000.png", shoot + "/img000_mask.png");

    test_support::stdout_capture timers;
    struct seen {
        int runs_reported;
        bool busy;
    };
    std::vector<seen> at_show;
    QObject::connect(window->le_file_photo, &QLineEdit::textChanged, [&] {
        // Taken at the moment the photo name changes: how many runs have printed their end so far,
        // and whether the queue says it is busy. Both values move on afterwards, so they cannot be
        // read later.
        at_show.push_back({timers.count("<- newcomer_detector"), window->ipc_status.is_busy_newcomer_queue});
    });
    int const pairs = 6;
    for (int i = 1; i <= pairs; ++i) {
        QString const base = shoot + QStringLiteral("/img%1").arg(i, 3, 10, QLatin1Char('0'));
        shot(base + "_mask.png", 2 * i + 1);
        shot(base + ".png", 2 * i);
    }
    ASSERT_TRUE(poll_until([&] {
        // The name alone is not enough to wait for: the queue is still busy when the last photo is
        // shown, and becomes idle only after that.
        return window->le_file_photo->text() == shoot + "/img006.png" && !window->ipc_status.is_busy_newcomer_queue;
    }));
    settle();
    ASSERT_EQ(at_show.size(), static_cast<std::size_t>(pairs));
    for (int k = 0; k < pairs; ++k) {
        SCOPED_TRACE(k);
        // For the fourth subject, k = 3, at least three runs must have ended. It is a lower bound
        // because a run that finds nothing also reports its end and may add to the count.
        EXPECT_GE(at_show[k].runs_reported, k);
        EXPECT_TRUE(at_show[k].busy);
    }
    // One run per subject, and the one that found nothing more.
    EXPECT_GE(timers.count("<- newcomer_detector"), pairs + 1);
    EXPECT_FALSE(window->newcomer_watcher.signalsBlocked());
}

// Subjects left during a run are written while the next one loads: when
// the queue is no longer busy every left subject's result is on disk, whole,
// once, and nothing is still being written.
TEST_F(NewcomerDetector, SubjectsLeftInARunAreWrittenBeforeTheQueueIsIdle)
{
    build(product_variant::photo_and_mask);
    saving_folders const f = start_auto_saved_subject("a");
    QString const photos = f.photos, masks = f.masks, results = f.results;

    for (char const* name : {"b", "c", "d"}) {
        shot(masks + "/" + name + ".png", 7);
        shot(photos + "/" + name + ".png", 8);
    }
    ASSERT_TRUE(poll_until([&] {
        return window->le_file_photo->text() == photos + "/d.png" && !window->ipc_status.is_busy_newcomer_queue;
    }));
    // No writer object at all counts as nothing outstanding.
    EXPECT_TRUE(window->result_writer == nullptr || !window->result_writer->outstanding());
    QStringList const saved = QDir(results).entryList({"*.png"}, QDir::Files, QDir::Name);
    // The subjects go a, b, c, d. The first three are left and so saved; d is still the current
    // one and has no result yet, which makes three files.
    ASSERT_EQ(saved.size(), 3) << saved.join(", ").toStdString();
    for (QString const& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        QStringList const mine = saved.filter(QRegularExpression("^" + name + "_hv.*\\.png$"));
        ASSERT_EQ(mine.size(), 1) << name.toStdString();
        // Decoding the file checks that it is complete enough to read: an image that fails to load
        // is null and has size 0 x 0, not the 16 x 12 of the shots.
        EXPECT_EQ(QImage(results + "/" + mine.front()).size(), QSize(16, 12)) << name.toStdString();
    }
}

TEST_F(NewcomerDetector, PairArrivingDuringTheSaveIsTakenWithoutAFurtherChange)
{
    build(product_variant::photo_and_mask);
    QString const shoot = folder("studio");
    QString const results = folder("results");
    window->path_save = results + "/";
    window->settings.setValue("path_save", results + "/");
    start_subject(shoot + "/a1.png", shoot + "/a1_mask.png");
    window->cb_auto_save->setChecked(true);

    // The second pair lands while the first subject's save runs.
    struct on_show : QObject {
        // Runs once, at the first Show event of the saving dialog, which places the new files in
        // the middle of the save without any timing guess.
        std::function<void()> action;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show && action) {
                // The action is taken out and cleared before it runs, so a further Show event,
                // even one during the run, finds nothing to do. Setting nullptr is needed because
                // a moved-from std::function has no specified content.
                auto run = std::move(action);
                action = nullptr;
                run();
            }
            // False passes the event on, so the dialog still handles its own showing.
            return false;
        }
    } during_save;
    during_save.action = [&] {
        shot(shoot + "/a3_mask.png", 6);
        shot(shoot + "/a3.png", 5);
    };
    window->dialog_saving->installEventFilter(&during_save);

    shot(shoot + "/a2_mask.png", 4);
    shot(shoot + "/a2.png", 3);
    ASSERT_TRUE(poll_until([&] { return window->le_file_photo->text() == shoot + "/a3.png"; }));
    settle();
    EXPECT_EQ(shown_photos(), (std::vector<QString>{shoot + "/a2.png", shoot + "/a3.png"}));
    ASSERT_EQ(shown.size(), 2u);
    // Equal counts prove that a3 was found by looking again after a2, not because the watcher
    // reported it.
    EXPECT_EQ(shown[1].delivered, shown[0].delivered);
    EXPECT_EQ(window->le_file_mask->text(), shoot + "/a3_mask.png");
    // The first and the second subject were saved before switching.
    QStringList const saved = QDir(results).entryList(QDir::Files);
    EXPECT_EQ(saved.filter(QRegularExpression("^a1_hv.*\\.png$")).size(), 1) << saved.join(", ").toStdString();
    EXPECT_EQ(saved.filter(QRegularExpression("^a2_hv.*\\.png$")).size(), 1) << saved.join(", ").toStdString();
    window->dialog_saving->removeEventFilter(&during_save);
}

TEST_F(NewcomerDetector, SeparateFoldersWaitForAMaskShot)
{
    build(product_variant::photo_and_mask);
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    start_subject(photos + "/a1.png", masks + "/a1.png");

    shot(photos + "/a2.png", 3);
    shot(photos + "/a3.png", 5);
    // Two photos would make a pair in a shared folder; with separate folders they must not, as
    // neither is a mask.
    settle();
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);

    shot(masks + "/a2.png", 4);
    ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == masks + "/a2.png"; }));
    settle();
    EXPECT_EQ(shown_photos(), std::vector<QString>{photos + "/a2.png"});
    // a3 has no mask yet, so it must stay unknown; once recorded it could no longer be taken when
    // its mask arrives.
    EXPECT_EQ(window->known_photo_files.count(photos + "/a3.png"), 0u);
    EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);
}

// In separate folders a photo pairs with the mask shot of its own name,
// whichever lands first and however far apart.
TEST_F(NewcomerDetector, SeparateFoldersPairByNameWhicheverLandsFirst)
{
    build(product_variant::photo_and_mask);
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    start_subject(photos + "/a1.png", masks + "/a1.png");

    shot(masks + "/b.png", 4);
    settle();
    shot(masks + "/c.png", 6);
    settle();
    EXPECT_TRUE(shown.empty());
    // The mask b has been waiting longer and sorts first, so pairing by arrival or by order would
    // join photo c to mask b. Only pairing by name gives c with c.
    shot(photos + "/c.png", 5);
    ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == masks + "/c.png"; }));
    EXPECT_EQ(window->le_file_photo->text(), photos + "/c.png");
    shot(photos + "/b.png", 3);
    ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == masks + "/b.png"; }));
    EXPECT_EQ(shown_photos(), (std::vector<QString>{photos + "/c.png", photos + "/b.png"}));
}

// A whole shot that does not decode yet is not taken: no box, the current
// subject stays, saved once as it was about to be left (its result is
// written while the pair decodes) and not again; once the shot is written
// again it is taken.
TEST_F(NewcomerDetector, UndecodableShotWaitsAndTheSubjectIsSavedOnce)
{
    build(product_variant::photo_and_mask);
    saving_folders const f = start_auto_saved_subject("a1");
    QString const photos = f.photos, masks = f.masks, results = f.results;
    test_support::modal_box_answers boxes(QMessageBox::Retry);
    auto count_saves = [&] { return QDir(results).entryList({"a1_hv*.png"}, QDir::Files).size(); };

    // Sixty bytes hold the PNG signature (8) and the header chunk (25), so the file looks like a
    // PNG, but its picture data is cut off.
    write_file(photos + "/a2.png", png_bytes(noisy_picture(16, 12, 3)).left(60));
    shot(masks + "/a2.png", 4);
    settle();
    // An empty list says more than the unchanged name below: the photo field did not switch even
    // briefly and back.
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(window->le_file_photo->text(), photos + "/a1.png");
    EXPECT_EQ(count_saves(), 1);
    shot(photos + "/a2.png", 3);
    ASSERT_TRUE(poll_until([&] { return window->le_file_photo->text() == photos + "/a2.png"; }));
    EXPECT_EQ(window->le_file_mask->text(), masks + "/a2.png");
    EXPECT_EQ(count_saves(), 1);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(NewcomerDetector, SwitchedOffNothingHappensAndSwitchedOnOnlyLaterShotsCount)
{
    build(product_variant::photo_and_mask);
    QString const shoot = folder("off");
    start_subject(shoot + "/a1.png", shoot + "/a1_mask.png");
    window->cb_detect_newcomer->setChecked(false);
    // Set by hand as a marker. A detector that ran would update the flag, so finding it still true
    // shows that the detector did not touch it.
    window->ipc_status.is_busy_newcomer_queue = true;

    shot(shoot + "/a2_mask.png", 4);
    shot(shoot + "/a2.png", 3);
    settle();
    EXPECT_TRUE(shown.empty());
    // The watcher did report the new files, so the empty list comes from the switch and not from a
    // silent watcher.
    EXPECT_GE(delivered, 1);
    EXPECT_TRUE(window->ipc_status.is_busy_newcomer_queue);

    // The pair that arrived while the switch was off is never taken; the
    // next pair is.
    window->ipc_status.is_busy_newcomer_queue = false;
    window->cb_detect_newcomer->setChecked(true);
    shot(shoot + "/a3_mask.png", 6);
    shot(shoot + "/a3.png", 5);
    ASSERT_TRUE(poll_until([&] { return window->le_file_mask->text() == shoot + "/a3_mask.png"; }));
    settle();
    EXPECT_EQ(window->le_file_photo->text(), shoot + "/a3.png");
    EXPECT_EQ(shown_photos(), std::vector<QString>{shoot + "/a3.png"});
}

TEST_F(NewcomerDetector, HiddenFilesSideFilesAndFoldersAreNeverNewcomers)
{
    build(product_variant::ai);
    QString const shoot = folder("single");
    start_subject(shoot + "/a1.png", QString());

    // These files all hold valid PNG data, so only the name can rule them out; the folder below
    // has a fitting name and is ruled out by being a folder.
    shot(shoot + "/.hidden.png", 3);
    shot(shoot + "/a2.brush", 4);
    shot(shoot + "/notes.txt", 5);
    QDir(shoot).mkdir("sub.png");
    settle();
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(window->ipc_status.is_busy_newcomer_queue);

    // An ordinary shot is still taken, which shows that the quiet before was a choice and not a
    // detector that had stopped.
    shot(shoot + "/a2.png", 6);
    ASSERT_TRUE(poll_until([&] { return window->le_file_photo->text() == shoot + "/a2.png"; }));
}

TEST_F(NewcomerDetector, SlowlyWrittenShotIsLoadedWholeAndOnce)
{
    build(product_variant::ai);
    QString const shoot = folder("tether");
    start_subject(shoot + "/a1.png", QString());

    QImage const picture = noisy_picture(300, 250, 9);
    QByteArray const bytes = png_bytes(picture);
    // More than 256000 bytes in parts of 8192 means at least 32 writes, each followed by 20 ms, so
    // the file keeps growing for at least 640 ms and the watcher has time to see it unfinished.
    ASSERT_GT(bytes.size(), 250 * 1024);
    QString const path = shoot + "/a2.png";
    test_support::modal_box_answers boxes(QMessageBox::Retry);
    std::thread camera([&] {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (int at = 0; at < bytes.size(); at += 8192) {
            file.write(bytes.constData() + at, std::min(8192, bytes.size() - at));
            // Without the flush a part could stay in QFile's buffer, and the file on disk would
            // not grow step by step.
            file.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    bool const loaded = poll_until([&] { return window->le_file_photo->text() == path; });
    // Join before the assertion: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable ends the whole program.
    camera.join();
    ASSERT_TRUE(loaded);
    settle();
    EXPECT_EQ(shown_photos(), std::vector<QString>{path});
    ASSERT_EQ(window->photo_original.width(), picture.width());
    ASSERT_EQ(window->photo_original.height(), picture.height());
    // The last row is the one a load from an unfinished file would lack. The size checks above
    // come first, so that the row exists in both pictures.
    int const last = picture.height() - 1;
    EXPECT_EQ(std::memcmp(window->photo_original.data_row(last), picture.constScanLine(last), picture.width() * 4), 0);
}

namespace {
// Qt takes a plain function pointer as message handler, so the handler cannot capture locals and
// reaches the test's counter through this pointer.
int* warning_count = nullptr;
QtMessageHandler previous_handler = nullptr;
}  // namespace

TEST_F(NewcomerDetector, LimiterSwitchesTheAutomaticAiMaskOffOnce)
{
    build(product_variant::ai);
    QString const shoot = folder("burst");
    start_subject(shoot + "/a1.png", QString());
    ASSERT_NE(window->cb_auto_ai_mask, nullptr);
    window->cb_auto_ai_mask->setChecked(true);

    // Nobody watches a hot folder: the warning goes to the log, once.
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    int warnings = 0;
    warning_count = &warnings;
    previous_handler = qInstallMessageHandler([](QtMsgType type, QMessageLogContext const& context, QString const& m) {
        if (m.contains("\"Auto AI Masking Disabled\""))
            ++*warning_count;
        if (previous_handler != nullptr)
            previous_handler(type, context, m);
    });
    std::vector<QString> expected;
    for (int i = 2; i <= 7; ++i) {
        expected.push_back(shoot + QStringLiteral("/a%1.png").arg(i));
        shot(expected.back(), i);
    }
    ASSERT_TRUE(poll_until([&] { return window->le_file_photo->text() == expected.back(); }, 30000));
    settle();
    // Put back before the checks, since the handler writes through a pointer to a local of this
    // test.
    qInstallMessageHandler(previous_handler);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(warnings, 1);
    EXPECT_FALSE(window->cb_auto_ai_mask->isChecked());
    EXPECT_EQ(window->settings.value("auto_ai_mask"), QVariant(false));
    // Losing the automatic mask must not cost a photo: all six, a2 to a7, are still shown in
    // order.
    EXPECT_EQ(shown_photos(), expected);
    EXPECT_FALSE(window->ai_mask_ready);
}

namespace {

using vg::ml_api::background_removal_task;

int tasks_started = 0;

void counting_handler(QtMsgType type, QMessageLogContext const& context, QString const& message)
{
    // Counts task starts by their log text, so the count depends on that wording and on the debug
    // category being enabled; messages of a disabled category never reach a handler.
    if (message.startsWith(QLatin1String("Started task")))
        ++tasks_started;
    if (previous_handler != nullptr)
        previous_handler(type, context, message);
}

}  // namespace

TEST_F(NewcomerDetector, EachNewPhotoIsLoadedOnceAndMaskedOnceForItsOwnSize)
{
    QLoggingCategory::setFilterRules(QStringLiteral("ml.api.debug=true"));
    previous_handler = qInstallMessageHandler(counting_handler);
    // The seams are static and would carry over into later tests, so they are set before the
    // window is built and returned to their defaults at the end.
    background_removal_task::test_seams = {test_support::ai_task_seed_that(false), 300, 400};
    build(product_variant::ai);
    QString const shoot = folder("ai");
    start_subject(shoot + "/a1.png", QString());
    ASSERT_NE(window->cb_auto_ai_mask, nullptr);
    window->cb_auto_ai_mask->setChecked(true);
    // Any task started while the first subject was set up is left out of the count.
    tasks_started = 0;

    struct photo {
        QString path;
        int width;
        int height;
    };
    // Each photo has a size of its own, so a mask made for a different photo is found out by its
    // width and height.
    std::vector<photo> const photos{
        {shoot + "/a2.png", 20, 10}, {shoot + "/a3.png", 24, 14}, {shoot + "/a4.png", 28, 16}};
    // Each photo lands while the task of the one before runs.
    for (std::size_t i = 0; i < photos.size(); ++i) {
        write_file(photos[i].path, png_bytes(noisy_picture(photos[i].width, photos[i].height, 20 + i)));
        ASSERT_TRUE(poll_until([&] { return tasks_started >= static_cast<int>(i) + 1; })) << i;
    }
    ASSERT_TRUE(poll_until([&] {
        return !window->newcomer_ai_mask_pending && window->known_photo_files.count(photos.back().path) == 1;
    }));
    settle();
    // The last photo is still the current one and has not been left, so its brush is saved here by
    // hand; the side files are then waited for before they are read.
    window->save_brush(false, QString());
    brush_file::side_files().wait_for_all();

    std::vector<QString> expected;
    for (photo const& each : photos)
        expected.push_back(each.path);
    EXPECT_EQ(shown_photos(), expected);
    EXPECT_EQ(tasks_started, 3);
    for (photo const& each : photos) {
        SCOPED_TRACE(each.path.toStdString());
        brush_file::grey_plane brush;
        brush_file::grey_plane mask;
        QString const side_file = shoot + "/" + QFileInfo(each.path).completeBaseName() + ".brush";
        ASSERT_TRUE(brush_file::read_side_file_picture(side_file, brush, mask));
        EXPECT_EQ(mask.width(), each.width);
        EXPECT_EQ(mask.height(), each.height);
        // The task's mask, not a plane left empty.
        bool uniform = true;
        for (int y = 0; y < mask.height() && uniform; ++y)
            for (int x = 0; x < mask.width(); ++x)
                if (mask.data_row(y)[x] != mask.data_row(0)[0]) {
                    // The break leaves only the inner loop; the outer one stops on the flag. One
                    // pixel that differs from the top left one is enough.
                    uniform = false;
                    break;
                }
        EXPECT_FALSE(uniform);
    }
    // The watcher reports again once the chain has ended.
    EXPECT_FALSE(window->newcomer_watcher.signalsBlocked());

    qInstallMessageHandler(previous_handler);
    background_removal_task::test_seams = {};
}
