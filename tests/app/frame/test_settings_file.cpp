// The settings file's own format: the same text as Qt's INI format, both
// ways, and a write the drive refuses leaves the old file whole.

#include "frame/settings_file.h"

#include "support/log_capture.h"
#include "support/private_tmpfs.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointF>
#include <QRect>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <unistd.h>

#include <string>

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

// Every kind of value the program stores, and texts that need escapes.
QSettings::SettingsMap sample_values()
{
    QByteArray geometry;
    {
        QDataStream out(&geometry, QIODevice::WriteOnly);
        out << quint32(0x1d9d0cb) << quint16(3) << QRect(10, 20, 1600, 900);
    }
    geometry.append('\0').append("\xff\x01\"\\ ,;=", 8);
    QSettings::SettingsMap values;
    values.insert("window_geometry", geometry);
    values.insert("auto_save", true);
    values.insert("detect_newcomer", false);
    values.insert("background_color", -42);
    values.insert("settings_grid_color_1", 4294967295u);
    values.insert("big", qlonglong(1234567890123LL));
    values.insert("shadow_strength", 37.5f);
    values.insert("view_zoom", 0.1f);
    values.insert("ratio", 2.25);
    values.insert("view_center", QPointF(1.5, -2.25));
    values.insert("path_photo", QString::fromUtf8("/home/a b/Grüße, 日本;=x/"));
    values.insert("settings_file_postfix", "  lead and trail  ");
    values.insert("at", "@at");
    values.insert("escapes", QString("quote\"back\\slash\ttab\nnl\r\a\b\f\v") + QChar(0x7f) + "1");
    values.insert("hex_then_digit", QString::fromUtf8("é1é") + QChar(0x1f) + "a");
    values.insert("empty", "");
    values.insert("nul", QString("nul") + QChar(0) + "7x");
    values.insert("themes", "[\n    {\n        \"name\": \"x\"\n    }\n]\n");
    values.insert("list", QStringList{"a", "b,c", "", " d ", "@e"});
    values.insert("list_of_one", QStringList{"one"});
    values.insert("list_empty", QStringList{});
    values.insert("invalid", QVariant());
    values.insert("point", QPoint(3, -4));
    values.insert("rect", QRect(1, 2, 3, 4));
    values.insert("size", QSize(5, 6));
    values.insert("key with space=%", 1);
    values.insert(QString::fromUtf8("ké€"), "x");
    values.insert("Group/sub/key", "v");
    values.insert("General/key", "w");
    values.insert("general", "lower");
    values.insert("map", QVariantMap{{"a", 1}, {"b", QStringList{"x", "y"}}, {"c", QVariantList{2.5f, QPointF(1, 2)}}});
    return values;
}

// A value as text, so that a failure shows what differs.
std::string shown(QVariant const& v)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << v;
    }
    return std::string(v.typeName() != nullptr ? v.typeName() : "invalid") + " " + v.toString().toStdString() + " " +
           bytes.toHex().toStdString();
}

class SettingsFile : public ::testing::Test {
protected:
    QTemporaryDir folder;
    QString path(char const* name) const { return folder.filePath(QString::fromLatin1(name)); }
};

// What Qt's INI format writes is read as Qt reads it, and the same keys are
// written as the same bytes: existing files load unchanged and an older
// build reads the new ones.
TEST_F(SettingsFile, ReadsAndWritesWhatQtsIniFormatDoes)
{
    QSettings::SettingsMap const values = sample_values();
    QString const qt_path = path("qt.conf");
    {
        QSettings qt(qt_path, QSettings::IniFormat);
        for (auto i = values.constBegin(); i != values.constEnd(); ++i)
            qt.setValue(i.key(), i.value());
    }
    QByteArray const qt_bytes = read_all(qt_path);
    ASSERT_FALSE(qt_bytes.isEmpty());

    QSettings::SettingsMap parsed;
    EXPECT_TRUE(settings_file::parse(qt_bytes, parsed));
    // Read from a file of another name: Qt keeps the values a store of the
    // same name wrote and would not parse its own text.
    QString const reread_path = path("reread.conf");
    ASSERT_TRUE(write_all(reread_path, qt_bytes));
    QSettings const qt(reread_path, QSettings::IniFormat);
    EXPECT_EQ(QStringList(parsed.keys()), qt.allKeys());
    for (QString const& key : qt.allKeys())
        EXPECT_EQ(shown(parsed.value(key)), shown(qt.value(key))) << qPrintable(key);

    EXPECT_EQ(settings_file::serialise(values), qt_bytes);

    // Through a store of the format, as the program uses it.
    QString const own_path = path("own.conf");
    ASSERT_TRUE(write_all(own_path, qt_bytes));
    {
        QSettings own(own_path, settings_file::format());
        EXPECT_EQ(own.status(), QSettings::NoError);
        for (QString const& key : qt.allKeys())
            EXPECT_EQ(shown(own.value(key)), shown(qt.value(key))) << qPrintable(key);
        own.setValue("added", 1.5f);
        EXPECT_TRUE(settings_file::sync(own));
    }
    ASSERT_TRUE(write_all(path("again.conf"), read_all(own_path)));
    QSettings const again(path("again.conf"), QSettings::IniFormat);
    EXPECT_EQ(again.value("added").toFloat(), 1.5f);
    EXPECT_EQ(again.value("window_geometry"), values.value("window_geometry"));
}

// Files edited by hand: comments, continued lines, quotes over lines, other
// line ends, a byte order mark, bad lines and sections.
TEST_F(SettingsFile, ReadsHandEditedFilesAsQtDoes)
{
    QByteArray const cases[] = {
        "; comment\n[General]\na = 1 \n b=\"2 \" , 3\nc=x\\\n  y\n\nd=\"multi\nline\"\r\ne=\\x41\\101\\q\\\r\n",
        "\xef\xbb\xbfk=Gr\xc3\xbc\xc3\x9f\x65\n[sec]\nk=\"quoted\" tail\n[sec]\nl=2\n",
        "no equals here\n[broken\nk=v\n[%General]\nk=1\n[a%2Fb%U20AC]\nx\\y=1\n",
        "k=a,,b, \"c\" ,@Invalid(),@@d\nn=@Variant(\\0\\0\\0\\x87?\\xc0\\0\\0)\np=@Point(1 2\nq=@Rect(1 2 3)\n",
        "k=\\\nx=\"unterminated\nk2=tail \\",
        "=value\n  = \nk=v\n;x\n%=1\n%U12=2\n%zz=3\n",
    };
    int n = 0;
    for (QByteArray const& bytes : cases) {
        QString const file = path("hand") + QString::number(n++) + ".conf";
        ASSERT_TRUE(write_all(file, bytes));
        QSettings const qt(file, QSettings::IniFormat);
        QSettings::SettingsMap parsed;
        bool const ok = settings_file::parse(bytes, parsed);
        EXPECT_EQ(ok, qt.status() == QSettings::NoError) << bytes.constData();
        EXPECT_EQ(QStringList(parsed.keys()), qt.allKeys()) << bytes.constData();
        for (QString const& key : qt.allKeys())
            if (!key.isEmpty())  // Qt's store cannot look an empty key up
                EXPECT_EQ(shown(parsed.value(key)), shown(qt.value(key))) << bytes.constData() << " key " << qPrintable(key);
        QString const own_file = file + ".own";
        ASSERT_TRUE(write_all(own_file, bytes));
        QSettings const own(own_file, settings_file::format());
        EXPECT_EQ(settings_file::status(own), qt.status());
        EXPECT_EQ(own.allKeys(), qt.allKeys());
    }
}


// A streamed value whose list claims more items than it has bytes for
// (Qt's own reader reserves them all and ends the program): that value
// reads as none, the rest of the file as it stands.
TEST_F(SettingsFile, AStreamedListLongerThanItsBytesReadsAsNoValue)
{
    // The type, then the count: a list (\t), a map (\b) of one list, a
    // string list (\v).
    QByteArray const bytes = "[General]\n"
                             "before=1\n"
                             "list=@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)\n"
                             "nested=@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\x2\\0k\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n"
                             "names=@Variant(\\0\\0\\0\\v\\0\\x1\\0\\0)\n"
                             "after=@Variant(\\0\\0\\0\\x87?\\xc0\\0\\0)\n";
    QSettings::SettingsMap read;
    EXPECT_TRUE(settings_file::parse(bytes, read));
    EXPECT_EQ(read.value("before").toString(), "1");
    for (char const* key : {"list", "nested", "names"}) {
        EXPECT_TRUE(read.contains(key)) << key;
        EXPECT_FALSE(read.value(key).isValid()) << key;
    }
    EXPECT_EQ(read.value("after"), QVariant(1.5f));
}

// A store of 55 keys, some 8,000 bytes, in a drive with no room left for a
// new file of that size, with the old file linked elsewhere on the drive
// too (replacing it frees nothing): a write fails, is logged and leaves
// the old file whole; once there is room the same store writes.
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
            test_support::log_capture log;
            QString reason;
            EXPECT_FALSE(settings_file::sync(store, &reason));
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_TRUE(log.contains("The settings could not be written to " + own)) << qPrintable(reason);
            EXPECT_EQ(read_all(own), before);
            EXPECT_EQ(QDir(drive.folder()).entryList(QDir::Files | QDir::Hidden).size(), 3)
                << qPrintable(QDir(drive.folder()).entryList(QDir::Files | QDir::Hidden).join(' '));

            ASSERT_TRUE(QFile::remove(drive.folder() + "/.filler"));
            EXPECT_TRUE(settings_file::sync(store));
        }
        QSettings::SettingsMap written;
        EXPECT_TRUE(settings_file::parse(read_all(own), written));
        EXPECT_EQ(written.size(), 55);
        EXPECT_EQ(written.value("key_0").toString(), QString(300, 'z'));
    }
}

}  // namespace

namespace {

// Corners farther apart than an int spans (a damaged file, found by the
// fuzzer): the rectangle is read and written back as it stands.
TEST(SettingsFileValues, ARectangleWiderThanAnIntSpansIsWrittenBackAsItWasRead)
{
    QSettings::SettingsMap read;
    EXPECT_TRUE(settings_file::parse("r=@Rect(2000000000 -618593487 2000000000 1)\n", read));
    EXPECT_EQ(settings_file::serialise(read), "[General]\nr=@Rect(2000000000 -618593487 2000000000 1)\n");
}

}  // namespace
