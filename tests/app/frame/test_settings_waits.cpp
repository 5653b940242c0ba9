// Nothing at the settings file holds the program: a lock a killed write
// left empty is taken over at once (the start's clean-up and the first
// write), a lock another program holds is written past later, off the
// event loop's way; and a file on a full drive is read without /proc or
// memfd_create, its change saved once there is room.

#include "frame/hv_dialog_settings.h"
#include "frame/settings_file.h"
#include "main_window/main_window.h"

#include "lock_holder.h"

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/modal_boxes.h"
#include "support/private_tmpfs.h"

#include <vg/frame/languages.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRect>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <thread>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// The longest the event loop went without running a timer of 20 ms while
// `done` did not hold, up to `limit_ms`.
qint64 longest_stall_until(std::function<bool()> const& done, int limit_ms)
{
    QElapsedTimer since;
    since.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.elapsed() - last);
        last = since.elapsed();
    });
    tick.start(20);
    QTest::qWaitFor(done, limit_ms);
    return std::max(longest, since.elapsed() - last);
}

using test_support::lock_holder;

class SettingsWaits : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString file = folder.filePath("Halvern.conf");

    // A write held for good holds the event loop this test runs on: the
    // test process ends then, a failure, instead of hanging.
    void SetUp() override
    {
        ::alarm(90);
        ASSERT_TRUE(write_all(file, "[General]\nkept=7\n"));
    }
    void TearDown() override { ::alarm(0); }
};

// A kill between the making of Qt's lock and its first line leaves the lock
// empty: the start's clean-up takes it over at once and removes the killed
// write's temporary; a write from the event loop lands at once, the event
// loop never held; as does a lock whose writer's process is gone.
TEST_F(SettingsWaits, ALockLeftByAKillIsTakenOverAtOnce)
{
    struct left_lock {
        char const* name;
        QByteArray text;
    };
    for (left_lock const& each :
         {left_lock{"empty", ""}, left_lock{"cut short", "\nhalv"}, left_lock{"of a process that is gone", "2147483646\nhalvern\n"}}) {
        SCOPED_TRACE(each.name);
        QString const temporary = file + ".k3Jq9Z";
        ASSERT_TRUE(write_all(temporary, "[General]\nhalf"));
        ASSERT_TRUE(write_all(file + ".lock", each.text));
        // Older than the moment in which a writer makes its lock and locks it.
        QTest::qWait(150);

        QElapsedTimer clean_up;
        clean_up.start();
        settings_file::remove_stale_temporaries(file);
        EXPECT_LT(clean_up.elapsed(), 1500);
        EXPECT_FALSE(QFile::exists(temporary));

        // Left again (the kill came at the first step's write).
        ASSERT_TRUE(write_all(file + ".lock", each.text));
        QTest::qWait(150);
        {
            QSettings store(file, settings_file::format());
            settings_file::write_when_free(store);
            store.setValue("step", 1);
            qint64 const stall = longest_stall_until([&] { return read_all(file).contains("step=1"); }, 10000);
            EXPECT_TRUE(read_all(file).contains("step=1"));
            EXPECT_LT(stall, 5000);
        }
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Halvern.conf"});
        ASSERT_TRUE(write_all(file, "[General]\nkept=7\n"));
    }
}

// A lock another program holds while it writes: the window's write is not
// waited for (the event loop runs on), and is made, without another
// change, once the lock is free; an explicit write says why it was not
// made now.
TEST_F(SettingsWaits, ALockAnotherProgramHoldsIsWrittenPastOnceFree)
{
    lock_holder other(file);
    ASSERT_TRUE(other.held);
    QSettings store(file, settings_file::format());
    settings_file::write_when_free(store);
    test_support::log_capture log;
    store.setValue("step", 2);
    qint64 const stall = longest_stall_until([] { return false; }, 1500);
    EXPECT_LT(stall, 1000);
    EXPECT_FALSE(read_all(file).contains("step=2"));
    QString reason;
    EXPECT_FALSE(settings_file::sync(store, &reason));
    EXPECT_TRUE(reason.contains("Another program is writing the file")) << qPrintable(reason);

    other.release();
    EXPECT_TRUE(QTest::qWaitFor([&] { return read_all(file).contains("step=2"); }, 15000));
    EXPECT_TRUE(read_all(file).contains("kept=7"));
    EXPECT_EQ(log.count("The settings are not written to " + file + " now"), 1);
}

// A release of a store whose lock path is no regular file does not wait on
// it (Qt's last write would, for good): the store's changes are not written
// and the log says so.
TEST_F(SettingsWaits, AStoreReleasedBesideALockThatIsNoFileDoesNotWait)
{
    for (bool const fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO at the lock" : "a folder at the lock");
        // A file of its own each time: the store kept unwritten holds Qt's
        // state of its file to the end.
        QString const file = folder.filePath(fifo ? "fifo/Halvern.conf" : "folder/Halvern.conf");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        ASSERT_TRUE(write_all(file, "[General]\nkept=7\n"));
        QString const lock = file + ".lock";
        ASSERT_TRUE(fifo ? ::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0 : QDir().mkdir(lock));
        test_support::log_capture log;
        auto* store = new QSettings(file, settings_file::format());
        settings_file::write_when_free(*store);
        store->setValue("step", 3);
        QString reason;
        EXPECT_FALSE(settings_file::sync(*store, &reason));
        EXPECT_TRUE(reason.contains("Its lock file " + lock + " cannot be used")) << qPrintable(reason);
        QElapsedTimer released;
        released.start();
        settings_file::release(store);
        EXPECT_LT(released.elapsed(), 5000);
        EXPECT_TRUE(log.contains("The settings not written yet are not written to " + file));
        EXPECT_EQ(read_all(file), "[General]\nkept=7\n");
        ASSERT_TRUE(fifo ? QFile::remove(lock) : QDir().rmdir(lock));
    }
}

// The file swapped to and fro with a FIFO while the window's store is
// written at every step: the event loop is never held, and no write drops a
// key the file holds (Qt reads nothing of a FIFO).
TEST_F(SettingsWaits, AFileSwappedWithAFifoWhileWrittenNeitherHoldsNorLosesKeys)
{
    QString const pipe = folder.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QSettings store(file, settings_file::format());
    settings_file::write_when_free(store);
    std::atomic<bool> swapping{true};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        QByteArray const a = QFile::encodeName(file);
        QByteArray const b = QFile::encodeName(pipe);
        while (swapping) {
            if (::syscall(SYS_renameat2, AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), 2 /* RENAME_EXCHANGE */) == 0)
                ++swaps;
            if (swaps % 64 == 0)
                ::usleep(200);
        }
    });
    int step = 0;
    qint64 const stall = longest_stall_until(
        [&] {
            store.setValue("step", ++step);
            return step >= 400;
        },
        30000);
    swapping = false;
    swapper.join();
    EXPECT_LT(stall, 5000);
    EXPECT_GT(swaps, 10);
    store.setValue("step", ++step);
    struct stat state {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &state), 0);
    if (!S_ISREG(state.st_mode))
        ASSERT_EQ(::syscall(SYS_renameat2, AT_FDCWD, QFile::encodeName(file).constData(), AT_FDCWD,
                            QFile::encodeName(pipe).constData(), 2),
                  0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return read_all(file).contains("step=" + QByteArray::number(step)); }, 15000))
        << read_all(file).constData();
    EXPECT_TRUE(read_all(file).contains("kept=7")) << read_all(file).constData();
}

// The window's store, the language's look-up and the Settings dialog over
// the program's own file (the test process's settings folder).
class SettingsWaitsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::alarm(120);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(conf).path()));
        ASSERT_TRUE(write_all(conf, "[General]\nkept=7\nlang=de\n"));
        MainWindow::test_seams.arguments = QStringList{"halvern"};
        window = std::make_unique<MainWindow>(nullptr);
        MainWindow::test_seams = {};
    }
    void TearDown() override
    {
        window.reset();
        for (QString const& each : {conf, conf + ".lock", burstline, organisation}) {
            QFile::remove(each);
            QDir().rmdir(each);
        }
        ::alarm(0);
    }

    // Opens the dialog, changes the file suffix and presses Ok, each within
    // a limit only a wait reaches; the boxes it showed.
    std::vector<test_support::modal_box_answers::seen> dialog_ok(QString const& suffix)
    {
        QElapsedTimer watch;
        watch.start();
        hv_dialog_settings dialog(window.get());
        EXPECT_LT(watch.elapsed(), 5000) << "the dialog opened late";
        dialog.le_file_postfix->setText(suffix);
        test_support::modal_box_answers answers(QMessageBox::Ok);
        watch.restart();
        dialog.on_ok_clicked();
        EXPECT_LT(watch.elapsed(), 5000) << "Ok answered late";
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        watch.restart();
        vg::get_language_suffix("lang");
        EXPECT_LT(watch.elapsed(), 1000) << "the language's look-up waited";
        return answers.boxes;
    }

    QString const conf = QSettings().fileName();
    QString const config = QFileInfo(QFileInfo(conf).path()).path();
    QString const burstline = config + "/Velgrain/Burstline.conf";
    QString const organisation = config + "/Velgrain.conf";
    std::unique_ptr<MainWindow> window;
};

// Another program holds the lock (its holder this machine's, or one that
// names a process this machine does not have, as one in another pid
// namespace does): the dialog opens and Ok answers at once, the box says
// the settings are written once the lock is free; the language's look-up
// sees the changes held back; once the lock is free, the changes land and
// the other program's keys stay.
TEST_F(SettingsWaitsWindow, TheDialogAnswersWhileAnotherProgramHoldsTheLock)
{
    for (QByteArray const holder : {QByteArray(), QByteArray("2147483646\nother\n")}) {
        SCOPED_TRACE(holder.isEmpty() ? "a holder of this machine" : "a holder that is not there");
        QString const suffix = holder.isEmpty() ? "_held" : "_elsewhere";
        lock_holder other(conf, holder);
        ASSERT_TRUE(other.held);
        window->settings.setValue("lang", "fr");
        QTest::qWait(50);
        EXPECT_EQ(vg::get_language_suffix("lang"), "fr");
        auto const boxes = dialog_ok(suffix);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, "Settings not saved yet");
        EXPECT_TRUE(boxes[0].text.contains("once that program is done")) << qPrintable(boxes[0].text);
        EXPECT_FALSE(read_all(conf).contains(suffix.toUtf8()));

        // What the other program wrote while it held the lock.
        QByteArray const theirs = read_all(conf).replace("[General]\n", "[General]\nother=5\n");
        ASSERT_TRUE(write_all(conf, theirs));
        other.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return read_all(conf).contains("settings_file_postfix=" + suffix.toUtf8()); },
                                    15000))
            << read_all(conf).constData();
        QByteArray const text = read_all(conf);
        for (char const* line : {"other=5", "kept=7", "lang=fr"})
            EXPECT_TRUE(text.contains(line)) << line << "\n" << text.constData();
    }
}

// A FIFO at the controller's file or at the organisation's, or a FIFO or a
// folder at the lock, put there while the program runs: the dialog opens
// and Ok answers at once. Through the FIFOs the settings are written; a
// lock that is no file is refused with a word, and the settings are
// written once it is gone.
TEST_F(SettingsWaitsWindow, ThingsThatAreNoFilesAtTheStoresNeverHoldTheDialog)
{
    struct place {
        char const* name;
        QString path;
        bool fifo;
        bool at_lock;
    };
    for (place const& each : {place{"a FIFO at the controller's file", burstline, true, false},
                              place{"a FIFO at the organisation's file", organisation, true, false},
                              place{"a FIFO at the lock", conf + ".lock", true, true},
                              place{"a folder at the lock", conf + ".lock", false, true}}) {
        SCOPED_TRACE(each.name);
        QString const suffix = QString("_%1").arg(QString(each.name).length());
        ASSERT_TRUE(each.fifo ? ::mkfifo(QFile::encodeName(each.path).constData(), 0600) == 0
                              : QDir().mkdir(each.path));
        test_support::log_capture log;
        auto const boxes = dialog_ok(suffix);
        if (each.at_lock) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, "Settings not saved");
            EXPECT_TRUE(boxes[0].text.contains("Its lock file " + each.path + " cannot be used"))
                << qPrintable(boxes[0].text);
            EXPECT_FALSE(read_all(conf).contains(suffix.toUtf8()));
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
            EXPECT_TRUE(log.contains("The settings file " + each.path + " cannot be used now: It is a FIFO"));
        }
        ASSERT_TRUE(each.fifo ? QFile::remove(each.path) : QDir().rmdir(each.path));
        EXPECT_TRUE(QTest::qWaitFor([&] { return read_all(conf).contains("settings_file_postfix=" + suffix.toUtf8()); },
                                    15000))
            << read_all(conf).constData();
        EXPECT_TRUE(read_all(conf).contains("kept=7"));
    }
}

// The language and the controller's variable list are read without a
// store: a FIFO at either file is passed over, a value in the
// organisation's file is the fallback, as QSettings reads it.
TEST_F(SettingsWaitsWindow, TheControllersFileIsReadWithoutAStore)
{
    ASSERT_TRUE(write_all(organisation, "[General]\nmetadata=from the organisation\n"));
    ASSERT_TRUE(write_all(burstline, "[General]\nmetadata=from the controller\n"));
    EXPECT_EQ(settings_file::read_value("Velgrain", "Burstline", "metadata").toString(), "from the controller");
    ASSERT_TRUE(QFile::remove(burstline));
    ASSERT_EQ(::mkfifo(QFile::encodeName(burstline).constData(), 0600), 0);
    QElapsedTimer watch;
    watch.start();
    EXPECT_EQ(settings_file::read_value("Velgrain", "Burstline", "metadata").toString(), "from the organisation");
    ASSERT_TRUE(QFile::remove(organisation));
    ASSERT_EQ(::mkfifo(QFile::encodeName(organisation).constData(), 0600), 0);
    EXPECT_FALSE(settings_file::read_value("Velgrain", "Burstline", "metadata").isValid());
    EXPECT_LT(watch.elapsed(), 5000);
    // Without the window's store, the program's own file.
    window.reset();
    EXPECT_EQ(vg::get_language_suffix("lang"), "de");
}

// A child of the test process that cannot call memfd_create.
bool refuse_memfd_create()
{
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_memfd_create, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog const filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0 && ::syscall(SYS_memfd_create, "x", 0) < 0;
}

// A child of the test process that sees an empty /proc.
bool hide_proc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") == 0 && !QFile::exists("/proc/self/fd");
}

constexpr char probe_file[] = "HALVERN_FULL_DRIVE_PROBE";

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Without /proc the sanitizers run with their defaults and LeakSanitizer
// cannot list the threads: a process without /proc is not searched for
// leaks.
extern "C" char const* __asan_default_options()
{
    return ::access("/proc/self/environ", R_OK) == 0 ? "" : "detect_leaks=0";
}
#endif

namespace {

// Started by the test below on a full drive, without memfd_create or /proc:
// the file reads whole; the change cannot be written and leaves the file
// as it was; once room is made the same store writes it.
TEST(FullDriveProbe, ReadsAndSavesOnceThereIsRoom)
{
    QString const file = qEnvironmentVariable(probe_file);
    if (file.isEmpty())
        GTEST_SKIP() << "started by TheSettingsAreReadWithoutRoomProcOrMemfd";
    QByteArray const before = read_all(file);
    QSettings store(file, settings_file::format());
    EXPECT_EQ(store.value("kept").toInt(), 41);
    EXPECT_EQ(store.value("rect").toRect(), QRect(1, 2, 3, 4));
    EXPECT_EQ(store.value("list").toStringList(), (QStringList{"a", "b c"}));
    EXPECT_EQ(store.value("Section/inner").toString(), "x=y");
    EXPECT_EQ(settings_file::status(store), QSettings::NoError);
    store.setValue("added", 42);
    EXPECT_FALSE(settings_file::sync(store));
    EXPECT_EQ(read_all(file), before);
    ASSERT_TRUE(QFile::remove(QFileInfo(file).path() + "/.filler"));
    QString reason;
    EXPECT_TRUE(settings_file::sync(store, &reason)) << qPrintable(reason);
    QByteArray const after = read_all(file);
    EXPECT_TRUE(after.contains("added=42")) << after.constData();
    EXPECT_TRUE(after.contains("kept=41")) << after.constData();
    EXPECT_TRUE(after.contains("inner=x=y") || after.contains("inner=\"x=y\"")) << after.constData();
}

TEST(SettingsWaitsFullDrive, TheSettingsAreReadWithoutRoomProcOrMemfd)
{
    constexpr int not_allowed = 77;
    struct machine {
        char const* name;
        bool (*make)();
    };
    QByteArray const program = QFile::encodeName(QCoreApplication::applicationFilePath());
    for (machine const& each : {machine{"memfd_create refused", refuse_memfd_create}, machine{"no /proc", hide_proc}}) {
        SCOPED_TRACE(each.name);
        QTemporaryDir scratch;
        int const result = test_support::in_forked_child([&] {
            test_support::private_tmpfs drive(scratch.filePath("drive"), 256 * 1024);
            if (!drive.ok())
                return not_allowed;
            QString const file = drive.folder() + "/Halvern.conf";
            {
                QSettings qt(drive.folder() + "/made.conf", QSettings::IniFormat);
                qt.setValue("kept", 41);
                qt.setValue("rect", QRect(1, 2, 3, 4));
                qt.setValue("list", QStringList{"a", "b c"});
                qt.setValue("Section/inner", "x=y");
                for (int k = 0; k < 30; ++k)
                    qt.setValue(QString("long_%1").arg(k), QString(120, QChar('a' + k % 26)));
            }
            if (::rename(QFile::encodeName(drive.folder() + "/made.conf").constData(),
                         QFile::encodeName(file).constData()) != 0 ||
                !drive.fill(0))
                return 125;
            if (!each.make())
                return not_allowed;
            qputenv(probe_file, QFile::encodeName(file));
            ::execl(program.constData(), program.constData(), "--gtest_filter=FullDriveProbe.*", nullptr);
            return 126;
        });
        if (result == not_allowed) {
            std::printf("[ SKIPPED  ] %s: not allowed here\n", each.name);
            continue;
        }
        EXPECT_EQ(result, 0) << "the probe failed";
    }
}

}  // namespace
