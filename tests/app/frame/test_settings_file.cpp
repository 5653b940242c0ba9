// The settings file's format: Qt's INI text, read and written as Qt's INI
// format reads and writes it, both ways and for every kind of value; values
// Qt would stream that do not check out read as no value; a write the drive
// refuses leaves the old file whole; a file mounted in its place is written
// in place.

#include "frame/settings_file.h"

#include "app/frame/settings_kinds.h"
#include "support/child_process.h"
#include "support/log_capture.h"
#include "support/private_tmpfs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

#include <string>

namespace {

using test_support::escaped;
using test_support::shown;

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

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir folder;
    // Every store gets a name of its own: Qt keeps what it read of a file
    // by its name and would not read the file again.
    QString path(QString const& name)
    {
        return folder.filePath(name + QString::number(++made) + ".conf");
    }
    int made = 0;
};

// Every kind of value Qt's INI format stores: a file Qt wrote reads as Qt
// reads it, and what the format writes back (with a key added) Qt reads as
// it wrote it, byte for byte the same text.
TEST_F(SettingsFile, EveryKindOfValueReadsAndWritesAsWithQtsIniFormat)
{
    auto const kinds = test_support::every_stored_kind();
    QString const qt_path = path("qt");
    {
        QSettings qt(qt_path, QSettings::IniFormat);
        for (auto const& [key, value] : kinds)
            qt.setValue(key, value);
    }
    QByteArray const qt_bytes = read_all(qt_path);
    // Read from a file of another name: Qt keeps the values a store of the
    // same name wrote and would not parse its own text.
    QString const qt_read_path = path("qt_read");
    ASSERT_TRUE(write_all(qt_read_path, qt_bytes));
    QSettings const qt(qt_read_path, QSettings::IniFormat);
    ASSERT_EQ(qt.allKeys().size(), kinds.size());

    QString const own_path = path("own");
    ASSERT_TRUE(write_all(own_path, qt_bytes));
    {
        QSettings own(own_path, settings_file::format());
        EXPECT_EQ(settings_file::status(own), QSettings::NoError);
        EXPECT_EQ(own.allKeys(), qt.allKeys());
        for (QString const& key : qt.allKeys())
            EXPECT_EQ(shown(own.value(key)), shown(qt.value(key))) << qPrintable(key);
        own.setValue("added", 1.5f);
        EXPECT_TRUE(settings_file::sync(own));
    }
    QByteArray const written = read_all(own_path);
    QString const reread_path = path("reread");
    ASSERT_TRUE(write_all(reread_path, written));
    QSettings const again(reread_path, QSettings::IniFormat);
    EXPECT_EQ(again.value("added").toFloat(), 1.5f);
    for (QString const& key : qt.allKeys())
        EXPECT_EQ(shown(again.value(key)), shown(qt.value(key))) << qPrintable(key);

    // Without the added key the text is the one Qt wrote.
    {
        QSettings own(own_path, settings_file::format());
        own.remove("added");
        EXPECT_TRUE(settings_file::sync(own));
    }
    EXPECT_EQ(read_all(own_path), qt_bytes);
}

// Keys in sections, named in and out of ASCII, a section called "General",
// keys with more than one slash, values whose escapes run into digits and
// characters beyond the basic plane: the text written is the one Qt's INI
// format writes, byte for byte.
TEST_F(SettingsFile, KeysAndSectionsAreWrittenAsQtWritesThem)
{
    QList<QPair<QString, QVariant>> const keys = {
        {"plain", 1},
        {"a/b", "in a section"},
        {"General/y", 3},
        {"Sec tion/k;=", "v"},
        {QString::fromUtf8("é/ü"), QString::fromUtf8("Grüße")},
        {QString::fromUtf8("日本/鍵"), QString::fromUtf8("\xf0\x9f\x93\xb7 camera")},
        {"x/y/z", "deep"},
        {"escapes", QString("\x01" "a") + QChar(0) + QString("b\x7f" "F9\x1f" "0")},
        {"zz/list", QStringList{QString::fromUtf8("é1"), "\t2", " 3"}},
    };
    QString const qt_path = path("qt_keys");
    QString const own_path = path("own_keys");
    {
        QSettings qt(qt_path, QSettings::IniFormat);
        QSettings own(own_path, settings_file::format());
        for (auto const& [key, value] : keys) {
            qt.setValue(key, value);
            own.setValue(key, value);
        }
        EXPECT_TRUE(settings_file::sync(own));
    }
    EXPECT_EQ(read_all(own_path).toStdString(), read_all(qt_path).toStdString());
}

// Files edited by hand: comments, continued lines, quotes over lines, other
// line ends, a byte order mark before a section, bad lines and sections, a
// key both in a section and in [General], blanks inside a rectangle, keys
// starting with a form feed or a vertical tab, escapes of many digits: read
// as Qt reads them.
TEST_F(SettingsFile, HandEditedFilesReadAsWithQtsIniFormat)
{
    QByteArray const cases[] = {
        "; comment\n[General]\na = 1 \n b=\"2 \" , 3\nc=x\\\n  y\n\nd=\"multi\nline\"\r\ne=\\x41\\101\\q\\\r\n",
        "\xef\xbb\xbfk=Gr\xc3\xbc\xc3\x9f\x65\n[sec]\nk=\"quoted\" tail\n[sec]\nl=2\n",
        "\xef\xbb\xbf[a]\nb=1\nc=\xc3\xa9\n",
        "[a]\nb=2\n[General]\na\\b=1\n",
        "a\\b=1\n[a]\nb=2\n",
        "r=@Rect(1  2 3 4)\ns=@Size( 5 6)\np=@Point(1 2 )\nbig=@Rect(2000000000 -618593487 2000000000 1)\n",
        "\fk=1\n\vl=2\n\f\n",
        "no equals here\n[broken\nk=v\n[%General]\nk=1\n[a%2Fb%U20AC]\nx\\y=1\n",
        "k=a,,b, \"c\" ,@Invalid(),@@d\nn=@Variant(\\0\\0\\0\\x87?\\xc0\\0\\0)\np=@Point(1 2\nq=@Rect(1 2 3)\n",
        "k=\\\nx=\"unterminated\nk2=tail \\",
        "=value\n  = \nk=v\n;x\n%=1\n%U12=2\n%zz=3\nl=a \\x\nm=b \\\n",
        // Escapes longer than a character holds (found by the fuzzer).
        "h=\\xaaaaaaaaaaaaaaaaaaaaaaaa1,\\777777777777777\n",
    };
    for (QByteArray const& bytes : cases) {
        SCOPED_TRACE(bytes.constData());
        QString const file = path("hand");
        ASSERT_TRUE(write_all(file, bytes));
        QSettings const qt(file, QSettings::IniFormat);
        QString const own_file = path("own");
        ASSERT_TRUE(write_all(own_file, bytes));
        QSettings const own(own_file, settings_file::format());
        QStringList keys = qt.allKeys();
        // Qt reads a section when a key of it is asked for.
        EXPECT_EQ(settings_file::status(own), qt.status());
        // Qt's store cannot look up an empty key or one with doubled slashes.
        keys.erase(std::remove_if(keys.begin(), keys.end(), [&](QString const& k) { return !qt.contains(k); }),
                   keys.end());
        EXPECT_EQ(own.allKeys(), keys);
        for (QString const& key : keys)
            EXPECT_EQ(shown(own.value(key)), shown(qt.value(key))) << " key " << qPrintable(key);
    }
}

// Values Qt would stream out of the text that do not check out: a list
// that claims more items than its bytes hold (Qt reserves them all and ends
// the program), a date in a time zone this machine does not know (Qt's
// writer ends the program at the next write), also inside a list, points
// claiming more than their bytes, a kind whose reading is not bounded by
// its bytes (a picture), an unknown kind. Each reads as no value, once
// logged; the other keys read and are written back as they stand.
TEST_F(SettingsFile, StreamedValuesThatDoNotCheckOutReadAsNoValue)
{
    QByteArray mars;
    {
        QDataStream out(&mars, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_6);
        out << quint32(QMetaType::QDateTime) << qint8(0) << QDate(2020, 1, 2) << QTime(3, 4) << qint8(Qt::TimeZone)
            << QString("Mars/Olympus");
    }
    QByteArray mars_in_list;
    {
        QDataStream out(&mars_in_list, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_6);
        out << quint32(QMetaType::QVariantList) << qint8(0) << quint32(1);
    }
    mars_in_list += mars;
    QByteArray picture;
    {
        QDataStream out(&picture, QIODevice::WriteOnly);
        out << QVariant(QImage(2, 2, QImage::Format_ARGB32));
    }
    struct hostile {
        char const* key;
        QByteArray text;
    };
    hostile const cases[] = {
        {"list", "@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)"},
        {"nested", "@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"names", "@Variant(\\0\\0\\0\\v\\0\\x1\\0\\0)"},
        {"names_in_a_list", "1, \"@Variant(\\0\\0\\0\\v\\0\\x1\\0\\0)\""},
        {"polygon", "@Variant(\\0\\0\\0G\\x7f\\xff\\xff\\xff)"},
        {"mars", "@DateTime(" + escaped(mars) + ")"},
        {"mars_in_a_list", "@DateTime(" + escaped(mars_in_list) + ")"},
        {"picture", "@Variant(" + escaped(picture) + ")"},
        {"unknown_kind", "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5NoSuchKind\\0)"},
    };
    QByteArray text = "[General]\nbefore=1\n";
    for (hostile const& each : cases)
        text += QByteArray(each.key) + "=" + each.text + "\n";
    text += "after=@Variant(\\0\\0\\0\\x87?\\xc0\\0\\0)\n";

    QString const file = path("hostile");
    ASSERT_TRUE(write_all(file, text));
    test_support::log_capture log;
    {
        QSettings store(file, settings_file::format());
        EXPECT_EQ(store.value("before").toString(), "1");
        EXPECT_EQ(store.value("after"), QVariant(1.5f));
        for (hostile const& each : cases) {
            EXPECT_TRUE(store.contains(each.key)) << each.key;
            EXPECT_FALSE(store.value(each.key).isValid()) << each.key;
            EXPECT_EQ(log.count(QString("The stored value of \"%1\" in %2").arg(each.key, file)), 1) << each.key;
        }
        store.setValue("added", 2);
        EXPECT_TRUE(settings_file::sync(store));
    }
    QString const reread = path("reread");
    ASSERT_TRUE(write_all(reread, read_all(file)));
    QSettings const qt(reread, QSettings::IniFormat);
    EXPECT_EQ(qt.value("before").toString(), "1");
    EXPECT_EQ(qt.value("after"), QVariant(1.5f));
    EXPECT_EQ(qt.value("added").toInt(), 2);
    for (hostile const& each : cases)
        EXPECT_FALSE(qt.value(each.key).isValid()) << each.key;
}

// A store of 55 keys, some 8,000 bytes, in a drive with no room left for a
// new file of that size, with the old file linked elsewhere on the drive
// too (replacing it frees nothing): a write fails, is logged and leaves
// the old file whole and every key in memory; once there is room the same
// store writes them all.
TEST_F(SettingsFile, AFullDriveKeepsTheOldFileWhole)
{
    for (long long const left : {0LL, 4096LL}) {
        SCOPED_TRACE(left);
        QTemporaryDir scratch;
        test_support::private_tmpfs drive(scratch.filePath("drive"), 256 * 1024);
        if (!drive.ok())
            GTEST_SKIP() << drive.error();
        QString const file = drive.folder() + "/Halvern.conf";
        {
            QSettings qt(file, QSettings::IniFormat);
            for (int k = 0; k < 55; ++k)
                qt.setValue(QString("key_%1").arg(k), QString(130, QChar('a' + k % 26)));
        }
        QByteArray const before = read_all(file);
        ASSERT_GT(before.size(), 7000);
        ASSERT_EQ(::link(QFile::encodeName(file).constData(),
                         QFile::encodeName(drive.folder() + "/linked.conf").constData()),
                  0);
        ASSERT_TRUE(drive.fill(left));

        // A name of its own, so that no store of Qt's keeps the file's state.
        QString const own = drive.folder() + "/Own.conf";
        ASSERT_EQ(::rename(QFile::encodeName(file).constData(), QFile::encodeName(own).constData()), 0);
        {
            QSettings store(own, settings_file::format());
            ASSERT_EQ(store.value("key_54").toString(), QString(130, QChar('a' + 54 % 26)));
            store.setValue("key_0", QString(300, 'z'));
            store.setValue("key_new", QString(300, 'y'));
            test_support::log_capture log;
            QString reason;
            EXPECT_FALSE(settings_file::sync(store, &reason));
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_TRUE(log.contains("The settings could not be written to " + own)) << qPrintable(reason);
            EXPECT_EQ(read_all(own), before);
            EXPECT_EQ(QDir(drive.folder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
                << qPrintable(QDir(drive.folder()).entryList(QDir::Files | QDir::Hidden).join(' '));
            // A second try, as the next write of any store of the file.
            EXPECT_FALSE(settings_file::sync(store));
            EXPECT_EQ(read_all(own), before);

            ASSERT_TRUE(QFile::remove(drive.folder() + "/.filler"));
            EXPECT_TRUE(settings_file::sync(store));
        }
        ASSERT_TRUE(write_all(drive.folder() + "/Reread.conf", read_all(own)));
        QSettings const written(drive.folder() + "/Reread.conf", QSettings::IniFormat);
        EXPECT_EQ(written.allKeys().size(), 56);
        EXPECT_EQ(written.value("key_0").toString(), QString(300, 'z'));
        EXPECT_EQ(written.value("key_new").toString(), QString(300, 'y'));
        EXPECT_EQ(written.value("key_54").toString(), QString(130, QChar('a' + 54 % 26)));
    }
}

// A settings file mounted in its place (a container's or a managed
// desktop's bind mount) cannot be renamed over: it is written in place, the
// room for the whole text reserved first. Where that room is not there the
// write fails as any other, said and logged, and the file stays as it was.
TEST_F(SettingsFile, AFileMountedInItsPlaceIsWrittenInPlace)
{
    for (bool const room : {true, false}) {
        SCOPED_TRACE(room);
        QTemporaryDir scratch;
        test_support::private_tmpfs drive(scratch.filePath("drive"), 64 * 1024);
        if (!drive.ok())
            GTEST_SKIP() << drive.error();
        QString const source = drive.folder() + "/mounted.conf";
        ASSERT_TRUE(write_all(source, "[General]\nkept=1\n"));
        QString const config = scratch.filePath("config");
        ASSERT_TRUE(QDir().mkpath(config));
        QString const file = config + "/Halvern.conf";
        ASSERT_TRUE(write_all(file, ""));
        ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(file).constData(), nullptr,
                          MS_BIND, nullptr),
                  0)
            << std::strerror(errno);
        if (!room) {
            ASSERT_TRUE(drive.fill(0));
        }
        QByteArray const before = read_all(file);
        {
            QSettings store(file, settings_file::format());
            EXPECT_EQ(store.value("kept").toInt(), 1);
            store.setValue("added", QString(6000, 'a'));
            test_support::log_capture log;
            QString reason;
            EXPECT_EQ(settings_file::sync(store, &reason), room) << qPrintable(reason);
            if (room) {
                EXPECT_TRUE(log.contains("is mounted in its place and cannot be replaced; it is written in place"));
            } else {
                EXPECT_EQ(reason, "No space left on device");
                EXPECT_EQ(read_all(file), before);
            }
        }
        if (room) {
            QSettings const qt(source, QSettings::IniFormat);
            EXPECT_EQ(qt.value("kept").toInt(), 1);
            EXPECT_EQ(qt.value("added").toString(), QString(6000, 'a'));
        }
        EXPECT_EQ(QDir(config).entryList(QDir::Files | QDir::Hidden), QStringList{"Halvern.conf"});
        ::umount2(QFile::encodeName(file).constData(), MNT_DETACH);
    }
}

// The scratch folders of processes other than this one in the runtime
// folder, where the writes make their texts.
QStringList scratch_folders_of_others()
{
    QDir const runtime(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    QString const own = QString("halvern-settings-%1-").arg(::getpid());
    QStringList others;
    for (QString const& name : runtime.entryList({"halvern-settings-*"}, QDir::Dirs | QDir::NoDotAndDotDot))
        if (!name.startsWith(own))
            others << name;
    return others;
}

// A write killed (as kill -9 does) while Qt makes its text, while the text
// is read back, with the temporary beside the file opened, and with it
// written: the next start removes what it left, beside the file and in the
// scratch folder, and the temporaries of the checked writer of earlier
// versions; a temporary another process is writing stays. The file keeps
// what it held.
TEST_F(SettingsFile, TheNextStartRemovesWhatAKilledWriteLeft)
{
    ASSERT_FALSE(qgetenv("XDG_RUNTIME_DIR").isEmpty());
    for (char const* point : {"text-made", "text-read", "temporary-opened", "temporary-written"}) {
        SCOPED_TRACE(point);
        QTemporaryDir config;
        QString const file = config.filePath("Halvern.conf");
        {
            QSettings qt(file, QSettings::IniFormat);
            qt.setValue("kept", "old");
            qt.setValue("big", QString(600 * 1024, 'b'));
        }
        QByteArray const before = read_all(file);
        QStringList const scratch_before = scratch_folders_of_others();

        int const killed = test_support::in_forked_child([&] {
            qputenv("HALVERN_SETTINGS_KILL_AT", point);
            QSettings store(file, settings_file::format());
            store.setValue("kept", "new");
            settings_file::sync(store);
            return 0;
        });
        ASSERT_EQ(killed, test_support::child_crashed);
        QStringList const left = QDir(config.path()).entryList(QDir::Files | QDir::Hidden);
        QStringList killed_scratch = scratch_folders_of_others();
        for (QString const& name : scratch_before)
            killed_scratch.removeAll(name);
        ASSERT_TRUE(left.size() > 1 || !killed_scratch.isEmpty()) << qPrintable(left.join(' '));

        // What the checked writer of earlier versions left: its text file,
        // Qt's temporary of it, and its lock, whose holder is gone.
        ASSERT_TRUE(write_all(config.filePath(".settings-text-Ab3dE9"), before));
        ASSERT_TRUE(write_all(config.filePath(".settings-text-Ab3dE9.Zz09yX"), before));
        ASSERT_EQ(test_support::in_forked_child([&] {
                      QLockFile lock(config.filePath(".settings-text-Ab3dE9.lock"));
                      if (lock.lock())
                          ::raise(SIGKILL);
                      return 1;
                  }),
                  test_support::child_crashed);
        // A temporary of the file another process is writing.
        QString const live = config.filePath("Halvern.conf.Live42");
        ASSERT_TRUE(write_all(live, "[General]\n"));
        QFile held(live);
        ASSERT_TRUE(held.open(QIODevice::ReadOnly));
        ASSERT_EQ(::flock(held.handle(), LOCK_EX), 0);

        ASSERT_EQ(test_support::in_forked_child([&] {
                      settings_file::remove_stale_temporaries(file);
                      return 0;
                  }),
                  0);
        EXPECT_EQ(QDir(config.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{"Halvern.conf", "Halvern.conf.Live42"}));
        QStringList const scratch_after = scratch_folders_of_others();
        for (QString const& name : killed_scratch)
            EXPECT_FALSE(scratch_after.contains(name)) << qPrintable(name);
        EXPECT_EQ(read_all(file), before);
    }
}

// Lines Qt reads but cannot write back as it read them: an empty key (also
// among cut percent codes, NULs and a carriage return before a Latin-1
// byte), a "[%general]" section beside one whose name holds slashes and a
// rectangle. Each is left out of the file and logged once with its key;
// the rest, and what the program sets, is written and read back by Qt, at
// this write and the next.
TEST_F(SettingsFile, LinesQtCannotWriteBackAreLeftOutAndTheRestIsWritten)
{
    struct odd_file {
        QByteArray text;
        QString left_out;
    };
    odd_file const cases[] = {
        {"=1\nk=2\n", ""},
        {QByteArray("a=%4\n%U12=x\n=1\nb=c\\0\\r\xe9\nn=") + QByteArray("\0\r\xe9z\nk=2\n", 9), ""},
        {"[%general]\nk=1\n[a/b\\c]\nr=@Rect(1 2 3 4)\n", "general/k"},
    };
    for (odd_file const& each : cases) {
        SCOPED_TRACE(escaped(each.text).constData());
        QString const file = path("odd");
        ASSERT_TRUE(write_all(file, each.text));
        QString const qt_path = path("odd_qt");
        ASSERT_TRUE(write_all(qt_path, each.text));
        QSettings const qt(qt_path, QSettings::IniFormat);
        test_support::log_capture log;
        QString const said = QString("The stored value of \"%1\" in %2 cannot be written back").arg(each.left_out, file);
        for (int const added : {7, 8}) {
            {
                QSettings store(file, settings_file::format());
                store.setValue("added", added);
                QString reason;
                EXPECT_TRUE(settings_file::sync(store, &reason)) << qPrintable(reason);
            }
            EXPECT_EQ(log.count(said), 1);
            QString const reread = path("reread");
            ASSERT_TRUE(write_all(reread, read_all(file)));
            QSettings const again(reread, QSettings::IniFormat);
            EXPECT_EQ(again.status(), QSettings::NoError);
            EXPECT_EQ(again.value("added").toInt(), added);
            EXPECT_FALSE(again.contains(each.left_out));
            for (QString const& key : qt.allKeys()) {
                if (key == each.left_out || !qt.contains(key))
                    continue;
                EXPECT_EQ(shown(again.value(key)), shown(qt.value(key))) << qPrintable(key);
            }
        }
    }
}

// A child of the test process that cannot call memfd_create (the call
// fails as a sandbox's filter makes it fail).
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

constexpr char probe_variable[] = "HALVERN_SETTINGS_PROBE";

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers read their options from /proc/self/environ, and
// LeakSanitizer lists the threads through /proc at the exit: in the probe
// below, started without /proc, it would run with its defaults and fail
// there. A process without /proc is not searched for leaks; every other
// one keeps the options it is given.
extern "C" char const* __asan_default_options()
{
    return ::access("/proc/self/environ", R_OK) == 0 ? "" : "detect_leaks=0";
}
#endif

namespace {

// Started by the test below in a process of its own, on a machine made
// without memfd_create or /proc from its start: reads the settings file
// named in the environment and writes it back with a key added.
TEST(SettingsFileProbe, ReadsAndWritesTheNamedFile)
{
    QString const file = qEnvironmentVariable(probe_variable);
    if (file.isEmpty())
        GTEST_SKIP() << "started by SettingsAreReadAndWrittenWithoutMemfdOrProc";
    QSettings store(file, settings_file::format());
    EXPECT_EQ(store.value("kept").toInt(), 41);
    EXPECT_EQ(store.value("rect").toRect(), QRect(1, 2, 3, 4));
    store.setValue("added", 42);
    QString reason;
    EXPECT_TRUE(settings_file::sync(store, &reason)) << qPrintable(reason);
}

// Where memfd_create is refused, or /proc is not there, the stored settings
// are read, and written back with a value added.
TEST_F(SettingsFile, SettingsAreReadAndWrittenWithoutMemfdOrProc)
{
    constexpr int not_allowed = 77;
    struct machine {
        char const* name;
        bool (*make)();
    };
    QByteArray const program = QFile::encodeName(QCoreApplication::applicationFilePath());
    for (machine const& each : {machine{"memfd_create refused", refuse_memfd_create}, machine{"no /proc", hide_proc}}) {
        SCOPED_TRACE(each.name);
        QString const file = path("machine");
        {
            QSettings qt(file, QSettings::IniFormat);
            qt.setValue("kept", 41);
            qt.setValue("rect", QRect(1, 2, 3, 4));
        }
        int const result = test_support::in_forked_child([&] {
            if (!each.make())
                return not_allowed;
            qputenv(probe_variable, QFile::encodeName(file));
            ::execl(program.constData(), program.constData(), "--gtest_filter=SettingsFileProbe.*", nullptr);
            return 126;
        });
        if (result == not_allowed) {
            std::printf("[ SKIPPED  ] %s: not allowed here\n", each.name);
            continue;
        }
        EXPECT_EQ(result, 0) << "the probe failed";
        QString const reread = path("reread");
        ASSERT_TRUE(write_all(reread, read_all(file)));
        QSettings const qt(reread, QSettings::IniFormat);
        EXPECT_EQ(qt.value("kept").toInt(), 41);
        EXPECT_EQ(qt.value("added").toInt(), 42);
        EXPECT_EQ(qt.value("rect").toRect(), QRect(1, 2, 3, 4));
    }
}

// What a folder holds, file by file with the contents, and links by their
// targets.
QMap<QString, QByteArray> held_in(QString const& folder)
{
    QMap<QString, QByteArray> held;
    QDirIterator all(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                     QDirIterator::Subdirectories);
    while (all.hasNext()) {
        QString const path = all.next();
        QFileInfo const info(path);
        held.insert(path, info.isSymLink() ? "link to " + QFile::encodeName(info.symLinkTarget()) : read_all(path));
    }
    return held;
}

// The places the writer of earlier versions made its scratch folders in.
QStringList shared_places()
{
    return {QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")), "/dev/shm", QDir::tempPath()};
}

// A scratch folder of the process removed while it runs (by a cleaner, by
// the login manager's clean-up) and another folder's link put at its name:
// the next write and the end of the process write nothing into the link's
// target and remove nothing from it; the settings are written.
TEST_F(SettingsFile, NothingIsWrittenOrRemovedThroughALinkAtAScratchFoldersName)
{
    QString const victim = folder.filePath("someone's folder");
    ASSERT_TRUE(QDir().mkpath(victim));
    ASSERT_TRUE(write_all(victim + "/portrait.jpg", "their photo"));
    QMap<QString, QByteArray> const before = held_in(victim);
    QString const file = path("linked");
    int const result = test_support::in_forked_child([&] {
        // An exit held up ends here, as a failure.
        ::alarm(60);
        QSettings store(file, settings_file::format());
        store.setValue("first", 1);
        if (!settings_file::sync(store))
            return 1;
        QString const own = QString("halvern-settings-%1-").arg(::getpid());
        for (QString const& place : shared_places()) {
            QDir const dir(place);
            for (QString const& name : dir.entryList({own + "*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
                QDir(dir.filePath(name)).removeRecursively();
                if (!QFile::link(victim, dir.filePath(name)))
                    return 2;
            }
        }
        store.setValue("second", QString(4000, 's'));
        if (!settings_file::sync(store))
            return 3;
        // The end of the process, with what it does at its exit.
        std::exit(0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(held_in(victim), before);
    QString const reread = path("reread");
    ASSERT_TRUE(write_all(reread, read_all(file)));
    QSettings const qt(reread, QSettings::IniFormat);
    EXPECT_EQ(qt.value("first").toInt(), 1);
    EXPECT_EQ(qt.value("second").toString(), QString(4000, 's'));
}

// No shared place to make a scratch text in (/dev/shm read-only, the
// temporary folder not there, no runtime folder), also with memfd_create
// refused: the settings are written all the same, and read back.
TEST_F(SettingsFile, SettingsAreWrittenWithNoSharedPlaceWritable)
{
    constexpr int not_allowed = 77;
    for (bool const memfd : {true, false}) {
        SCOPED_TRACE(memfd ? "memfd_create allowed" : "memfd_create refused");
        QString const file = path("no_place");
        {
            QSettings qt(file, QSettings::IniFormat);
            qt.setValue("kept", 41);
        }
        QString const missing = folder.filePath("no temporary folder");
        int const result = test_support::in_forked_child([&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/dev/shm", "tmpfs", MS_RDONLY, "size=64k") != 0 || (!memfd && !refuse_memfd_create()))
                return not_allowed;
            qunsetenv("XDG_RUNTIME_DIR");
            qputenv("TMPDIR", QFile::encodeName(missing));
            QSettings store(file, settings_file::format());
            if (store.value("kept").toInt() != 41)
                return 1;
            store.setValue("added", 42);
            QString reason;
            return settings_file::sync(store, &reason) ? 0 : 2;
        });
        if (result == not_allowed) {
            std::printf("[ SKIPPED  ] no mount namespace or seccomp here\n");
            continue;
        }
        EXPECT_EQ(result, 0);
        QString const reread = path("reread");
        ASSERT_TRUE(write_all(reread, read_all(file)));
        QSettings const qt(reread, QSettings::IniFormat);
        EXPECT_EQ(qt.value("kept").toInt(), 41);
        EXPECT_EQ(qt.value("added").toInt(), 42);
        EXPECT_EQ(QDir(folder.path()).entryList({".settings-text-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}

// Scratch folders earlier versions left in the runtime folder: one of a
// killed writer whose process number runs again (here: this process's),
// one whose writer still holds its lock, a link at such a name to another
// folder, one of another user. A start removes the first alone.
TEST_F(SettingsFile, AStartRemovesScratchFoldersByTheirWritersLockNotTheirNumber)
{
    QDir const runtime(QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")));
    ASSERT_TRUE(runtime.exists());
    QString const prefix = QString("halvern-settings-%1-").arg(::getpid());
    QString const stale = runtime.filePath(prefix + "Stale1");
    QString const held = runtime.filePath(prefix + "Held01");
    QString const others = runtime.filePath(prefix + "Other1");
    for (QString const& each : {stale, held, others}) {
        ASSERT_TRUE(QDir().mkpath(each));
        ASSERT_TRUE(write_all(each + "/write.conf", "[General]\nk=1\n"));
        ASSERT_TRUE(write_all(each + "/write.conf.lock", "1\n"));
    }
    bool const other_user = ::chown(QFile::encodeName(others).constData(), 65534, 65534) == 0;
    int const lock = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    QString const victim = folder.filePath("their folder");
    ASSERT_TRUE(QDir().mkpath(victim));
    ASSERT_TRUE(write_all(victim + "/portrait.jpg", "their photo"));
    QString const link = runtime.filePath("halvern-settings-1-Link01");
    ASSERT_TRUE(QFile::link(victim, link));

    ASSERT_EQ(test_support::in_forked_child([&] {
                  settings_file::remove_stale_temporaries(path("start"));
                  return 0;
              }),
              0);
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(held + "/write.conf"));
    EXPECT_EQ(QFileInfo::exists(others + "/write.conf"), other_user);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(victim + "/portrait.jpg"), "their photo");
    ::close(lock);
    for (QString const& each : {held, others})
        QDir(each).removeRecursively();
    QFile::remove(link);
}

// A node that is no regular file, made at `node`: a FIFO, a device (one
// like /dev/null) or a socket. 0 when made, else errno.
enum class node_kind { fifo, device, socket };

int make_node(node_kind kind, QString const& node)
{
    QByteArray const name = QFile::encodeName(node);
    switch (kind) {
    case node_kind::fifo:
        return ::mkfifo(name.constData(), 0600) == 0 ? 0 : errno;
    case node_kind::device:
        return ::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) == 0 ? 0 : errno;
    case node_kind::socket: {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (std::size_t(name.size()) >= sizeof address.sun_path)
            return ENAMETOOLONG;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        int const made = ::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) == 0 ? 0 : errno;
        ::close(fd);
        return made;
    }
    }
    return EINVAL;
}

// The settings file a link to a FIFO, a device or a socket when the program
// starts: the start is not held (a FIFO's opening would wait for good), the
// program says so once and goes on with its defaults, and no write puts a
// file in the node's place. A link to a device put at the file's place
// while the program runs is neither read nor written either.
TEST_F(SettingsFile, ASettingsPathThatIsNoRegularFileIsNeitherReadNorWritten)
{
    QString const file =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Velgrain/Halvern.conf";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_FALSE(QFileInfo::exists(file));
    struct odd_path {
        char const* name;
        node_kind kind;
        bool at_start;
        char const* said;
    };
    for (odd_path const& each : {odd_path{"FIFO", node_kind::fifo, true, "It is a FIFO (a named pipe)"},
                                 odd_path{"device", node_kind::device, true, "It is a device"},
                                 odd_path{"socket", node_kind::socket, true, "It is a socket"},
                                 odd_path{"device while running", node_kind::device, false, "It is a device"}}) {
        SCOPED_TRACE(each.name);
        QString const node = folder.filePath(QString("node%1").arg(++made));
        if (int const error = make_node(each.kind, node)) {
            std::printf("[ SKIPPED  ] %s: %s\n", each.name, std::strerror(error));
            continue;
        }
        struct stat made_node {};
        ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &made_node), 0);
        if (!each.at_start)
            ASSERT_TRUE(write_all(file, "[General]\nkept=1\n"));
        else
            ASSERT_TRUE(QFile::link(node, file));
        int const result = test_support::in_forked_child([&] {
            // A start held for good ends here, as a failure.
            ::alarm(60);
            test_support::log_capture log;
            settings_file::make_default();
            QSettings store;
            if (QFileInfo(store.fileName()).fileName() != "Halvern.conf" ||
                store.value("kept", 7).toInt() != (each.at_start ? 7 : 1))
                return 1;
            store.setValue("added", 42);
            if (!each.at_start) {
                if (!QFile::remove(file) || !QFile::link(node, file))
                    return 2;
                // As the event loop writes it.
                store.sync();
            }
            QString reason;
            if (settings_file::sync(store, &reason) || !reason.contains(each.said))
                return 3;
            if (each.at_start && log.count("The settings file " + file + " cannot be used: " + each.said) != 1)
                return 4;
            return 0;
        });
        EXPECT_EQ(result, 0);
        struct stat now {};
        ASSERT_EQ(::lstat(QFile::encodeName(node).constData(), &now), 0);
        EXPECT_EQ(now.st_mode, made_node.st_mode);
        EXPECT_EQ(now.st_rdev, made_node.st_rdev);
        EXPECT_EQ(now.st_ino, made_node.st_ino);
        EXPECT_TRUE(QFileInfo(file).isSymLink());
        EXPECT_EQ(QDir(QFileInfo(file).path())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"Halvern.conf"});
        QFile::remove(file);
    }
}

// Every store the program, its toolkit and its tools open in their sources
// is QSettings' default one (the checked format from start-up on) or names
// the checked format: a store opened in Qt's plain formats, or by names
// alone (Qt's native format), on the settings file would write it with
// Qt's unchecked writer.
TEST(SettingsStores, EveryStoreOfTheSourcesUsesTheCheckedFormat)
{
    QString const root = QString::fromLocal8Bit(qgetenv("HALVERN_TEST_DATA")) + "/../..";
    ASSERT_TRUE(QFile::exists(root + "/app/frame/settings_read_back.cpp")) << qPrintable(root);
    QRegularExpression const plain(
        R"(QSettings::(IniFormat|NativeFormat)|QSettings(\s+const)?(\s+\w+)?\s*[({]\s*)"
        R"(("|QString|QLatin1String|QSettings::(UserScope|SystemScope)))");
    QStringList found;
    for (char const* folder : {"app", "vg_toolkit", "tools"}) {
        QDirIterator files(root + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // The read-back of the checked format, which has Qt's INI format read and
            // write files of its own.
            if (file.fileName().endsWith("/app/frame/settings_read_back.cpp"))
                continue;
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            int line = 0;
            while (!file.atEnd()) {
                QString const text = QString::fromUtf8(file.readLine());
                ++line;
                if (plain.match(text).hasMatch())
                    found << QString("%1:%2: %3").arg(file.fileName()).arg(line).arg(text.trimmed());
            }
        }
    }
    EXPECT_TRUE(found.isEmpty()) << qPrintable(found.join('\n'));
}

}  // namespace
