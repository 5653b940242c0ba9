// The real program on a private X server: what stands at its settings file
// never freezes it. A lock a killed write left empty before the start is
// taken over (the first step's write lands at once, the killed write's
// temporary is removed); a FIFO put in place of the file while it runs
// leaves it answering Ctrl+Q; the Settings dialog opens and its Ok answers
// while another program holds the lock, and with a FIFO at any file the
// program reads or a FIFO or a folder at the lock.

#include "lock_holder.h"

#include "support/app_driver.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

QString const program = test_support::built_program("app/halvern");
QString const title = "Velgrain - Halvern";
int const start_timeout_ms = 60000;

QByteArray read_all(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_all(QString const& path, QByteArray const& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class SettingsWaitsRun : public test_support::display_suite<SettingsWaitsRun> {
protected:
    void SetUp() override
    {
        display_suite::SetUp();
        if (!set_up())
            return;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath("config/Velgrain"));
        ASSERT_TRUE(QDir(folder.path()).mkpath("1_photos") && QDir(folder.path()).mkpath("2_masks"));
        for (int k = 0; k < 3; ++k) {
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(qRgb(40 + 60 * k, 120, 200 - 50 * k));
            photos << folder.filePath(QString("1_photos/shot_%1.png").arg(k));
            ASSERT_TRUE(picture.save(photos.back()));
            picture.fill(Qt::white);
            masks << folder.filePath(QString("2_masks/shot_%1.png").arg(k));
            ASSERT_TRUE(picture.save(masks.back()));
        }
        {
            QSettings made(folder.filePath("made.conf"), QSettings::IniFormat);
            made.setValue("lang", "en");
            made.setValue("kept", 7);
        }
        ASSERT_TRUE(QFile::rename(folder.filePath("made.conf"), conf));
    }

    test_support::app_run::options how() const
    {
        test_support::app_run::options o;
        o.environment << "XDG_CONFIG_HOME=" + config;
        return o;
    }

    // Quits with Ctrl+Q, answering a box that says the settings were not
    // saved; false when the program does not end.
    bool quits(test_support::app_run& run, QString const& window, bool& box_shown)
    {
        if (!run.send_keys(window, {"ctrl+q"}))
            return false;
        box_shown = false;
        QElapsedTimer watch;
        watch.start();
        while (run.running() && watch.elapsed() < 30000) {
            QStringList const boxes = display->windows_starting("Settings not saved");
            if (!boxes.isEmpty() && !box_shown) {
                box_shown = true;
                run.send_keys(boxes.first(), {"Return"});
            }
            test_support::spin(100);
        }
        return run.wait_for_exit(5000);
    }

    // Clicks the header's gear (fixed layout, 1600 x 1000 screen); the
    // Settings dialog once it shows, empty when it does not within `ms`.
    QString open_settings(test_support::app_run& run, QString const& window, int ms)
    {
        EXPECT_TRUE(display->xdotool({"mousemove", "--window", window, "75", "16", "click", "1"}));
        QString dialog;
        test_support::wait_until(
            [&] {
                QStringList found = display->windows_starting("Settings");
                for (QString const& box : display->windows_starting("Settings not saved"))
                    found.removeAll(box);
                dialog = found.value(0);
                return !dialog.isEmpty() || !run.running();
            },
            ms);
        return dialog;
    }

    // The box titled `start`..., once it shows within `ms`.
    QString box_starting(QString const& start, int ms)
    {
        QString box;
        test_support::wait_until(
            [&] {
                box = display->windows_starting(start).value(0);
                return !box.isEmpty();
            },
            ms);
        return box;
    }

    bool gone(QString const& window, int ms)
    {
        return test_support::wait_until([&] { return !display->windows_starting("Settings").contains(window); }, ms);
    }

    QTemporaryDir folder;
    QString const config = folder.filePath("config");
    QString const conf = folder.filePath("config/Velgrain/Halvern.conf");
    QStringList photos;
    QStringList masks;
};

TEST_F(SettingsWaitsRun, AnEmptyLockLeftBeforeTheStartHoldsNoWrite)
{
    QString const temporary = conf + ".Qk82Lm";
    ASSERT_TRUE(write_all(temporary, "[General]\nlang=e"));
    ASSERT_TRUE(write_all(conf + ".lock", QByteArray()));
    // Left by a write killed a while before the start: a lock as young as
    // one whose maker is about to lock it is looked at again only later.
    timespec const before_the_start[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(conf + ".lock").constData(), before_the_start, 0), 0);
    test_support::app_run run(*display, program, {photos[0], masks[0]}, how());
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("shot_0.png"); }, 20000))
        << run.output().constData();
    EXPECT_TRUE(test_support::wait_until([&] { return !QFile::exists(temporary); }, 10000))
        << "the killed write's temporary is still there";
    // A lock still there is as young as a fresh one now: only the taking
    // over lets the step's write through before Qt would call it stale.
    if (QFile::exists(conf + ".lock"))
        ASSERT_TRUE(write_all(conf + ".lock", QByteArray()));

    ASSERT_TRUE(run.send_keys(window, {"ctrl+Right"}));
    EXPECT_TRUE(test_support::wait_until([&] { return read_all(conf).contains("shot_1.png"); }, 15000))
        << "the step's write did not land\n"
        << run.output().constData();
    bool box = false;
    ASSERT_TRUE(quits(run, window, box)) << run.output().constData();
    EXPECT_FALSE(box);
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_TRUE(read_all(conf).contains("kept=7"));
    EXPECT_EQ(QDir(QFileInfo(conf).path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"Halvern.conf"});
}

TEST_F(SettingsWaitsRun, AFifoPutInPlaceWhileRunningLeavesTheProgramAnswering)
{
    for (bool const linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to a FIFO" : "a FIFO");
        test_support::app_run run(*display, program, {photos[0], masks[0]}, how());
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();
        ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("shot_0.png"); }, 20000))
            << run.output().constData();

        QString const kept = folder.filePath("kept.conf");
        QString const fifo = linked ? folder.filePath("pipe") : conf;
        ASSERT_TRUE(QFile::rename(conf, kept));
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
        if (linked)
            ASSERT_TRUE(QFile::link(fifo, conf));

        ASSERT_TRUE(run.send_keys(window, {"ctrl+Right"}));
        test_support::spin(1500);
        bool box = false;
        ASSERT_TRUE(quits(run, window, box)) << "Ctrl+Q got no answer\n" << run.output().constData();
        EXPECT_TRUE(box);
        EXPECT_EQ(run.exit_code(), 0);
        EXPECT_EQ(QString::fromUtf8(run.output()).count("cannot be used now: It is a FIFO"), 1)
            << run.output().constData();
        struct stat state {};
        ASSERT_EQ(::stat(QFile::encodeName(conf).constData(), &state), 0);
        EXPECT_TRUE(S_ISFIFO(state.st_mode));

        ASSERT_TRUE(QFile::remove(conf));
        QFile::remove(fifo);
        ASSERT_TRUE(QFile::rename(kept, conf));
    }
}

// Another program holds the lock for a minute: the dialog opens, and its
// Ok answers with a box saying the settings are written once the lock is
// free, each in a few seconds; once it is free they land, the other
// program's keys staying.
TEST_F(SettingsWaitsRun, TheSettingsDialogAnswersWhileAnotherProgramHoldsTheLock)
{
    test_support::app_run run(*display, program, {photos[0], masks[0]}, how());
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("shot_0.png"); }, 20000))
        << run.output().constData();
    test_support::spin(500);

    test_support::lock_holder other(conf);
    ASSERT_TRUE(other.held);
    // A step's write held back.
    ASSERT_TRUE(run.send_keys(window, {"ctrl+Right"}));
    ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("shot_1.png"); }, 20000));
    QElapsedTimer watch;
    watch.start();
    QString const dialog = open_settings(run, window, 10000);
    ASSERT_FALSE(dialog.isEmpty()) << "the dialog did not open\n" << run.output().constData();
    EXPECT_LT(watch.elapsed(), 10000);
    ASSERT_TRUE(run.send_keys(dialog, {"Return"}));
    QString const box = box_starting("Settings not saved yet", 10000);
    ASSERT_FALSE(box.isEmpty()) << "Ok did not answer\n" << run.output().constData();
    ASSERT_TRUE(run.send_keys(box, {"Return"}));
    EXPECT_TRUE(gone(dialog, 10000));
    EXPECT_FALSE(read_all(conf).contains("settings_file_postfix"));

    ASSERT_TRUE(write_all(conf, read_all(conf).replace("[General]\n", "[General]\nother=5\n")));
    other.release();
    EXPECT_TRUE(test_support::wait_until([&] { return read_all(conf).contains("settings_file_postfix"); }, 20000))
        << run.output().constData();
    QByteArray const text = read_all(conf);
    for (char const* line : {"other=5", "kept=7", "shot_1.png"})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
    bool box_at_quit = false;
    ASSERT_TRUE(quits(run, window, box_at_quit)) << run.output().constData();
    EXPECT_FALSE(box_at_quit);
    EXPECT_EQ(run.exit_code(), 0);
}

// A FIFO at the controller's file or at the organisation's, or a FIFO or a
// folder at the lock, put there while the program runs: the dialog opens
// and its Ok answers (a lock that is no file said in a box), and the
// program quits.
TEST_F(SettingsWaitsRun, ThingsThatAreNoFilesAtTheStoresNeverHoldTheDialog)
{
    struct place {
        char const* name;
        QString path;
        bool fifo;
        bool at_lock;
    };
    for (place const& each : {place{"a FIFO at the controller's file", config + "/Velgrain/Burstline.conf", true, false},
                              place{"a FIFO at the organisation's file", config + "/Velgrain.conf", true, false},
                              place{"a FIFO at the lock", conf + ".lock", true, true},
                              place{"a folder at the lock", conf + ".lock", false, true}}) {
        SCOPED_TRACE(each.name);
        test_support::app_run run(*display, program, {photos[0], masks[0]}, how());
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();
        ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("shot_0.png"); }, 20000))
            << run.output().constData();
        ASSERT_TRUE(each.fifo ? ::mkfifo(QFile::encodeName(each.path).constData(), 0600) == 0
                              : QDir().mkdir(each.path));

        QString const dialog = open_settings(run, window, 10000);
        ASSERT_FALSE(dialog.isEmpty()) << "the dialog did not open\n" << run.output().constData();
        ASSERT_TRUE(run.send_keys(dialog, {"Return"}));
        if (each.at_lock) {
            QString const box = box_starting("Settings not saved", 10000);
            ASSERT_FALSE(box.isEmpty()) << "Ok did not answer\n" << run.output().constData();
            ASSERT_TRUE(run.send_keys(box, {"Return"}));
        }
        EXPECT_TRUE(gone(dialog, 10000)) << run.output().constData();
        if (!each.at_lock)
            EXPECT_TRUE(test_support::wait_until([&] { return read_all(conf).contains("settings_file_postfix"); }, 10000));
        bool box = false;
        ASSERT_TRUE(quits(run, window, box)) << "Ctrl+Q got no answer\n" << run.output().constData();
        EXPECT_EQ(box, each.at_lock);
        EXPECT_EQ(run.exit_code(), 0);
        EXPECT_TRUE(read_all(conf).contains("kept=7"));
        ASSERT_TRUE(each.fifo ? QFile::remove(each.path) : QDir().rmdir(each.path));
    }
}

}  // namespace
