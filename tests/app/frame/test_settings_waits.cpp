// Nothing at the settings file holds the program: a lock a killed write
// left empty is taken over at once (the start's clean-up and the first
// write), a lock another program holds is written past later, off the
// event loop's way; and a file on a full drive is read without /proc or
// memfd_create, its change saved once there is room.

#include "frame/settings_file.h"

#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/private_tmpfs.h"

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

#include <cstddef>
#include <cstdio>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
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

// A lock file of Qt's beside `file` held by a child process, as a writer
// of another program holds it while it writes, until `release` is called.
class lock_holder {
public:
    explicit lock_holder(QString const& file)
    {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            QLockFile lock(file + ".lock");
            char c = lock.tryLock(0) ? 'y' : 'n';
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            lock.unlock();
            ::_exit(0);
        }
        char c = 0;
        held = pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
        release_fd = go[1];
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(go[0]);
    }
    ~lock_holder() { release(); }
    void release()
    {
        if (pid <= 0)
            return;
        char const c = 'x';
        (void)!::write(release_fd, &c, 1);
        ::close(release_fd);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool held = false;

private:
    pid_t pid = -1;
    int release_fd = -1;
};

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
