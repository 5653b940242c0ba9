// Whole-application runs of the real program on a private X server whose
// settings folder lies on a drive with no room left (a small tmpfs in a
// mount namespace of this test's own): quitting keeps the old settings file
// whole, tells the person who quit, logs it and still ends the program.

#include "support/app_driver.h"
#include "support/private_tmpfs.h"
#include "support/waiting.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace {

QString const program = test_support::built_program("app/halvern");
QString const title = QStringLiteral("Velgrain - Halvern");
int const start_timeout_ms = 60000;

QByteArray read_all(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FullDrive : public test_support::display_suite<FullDrive> {
protected:
    void SetUp() override
    {
        display_suite::SetUp();
        if (!set_up())
            return;
        ASSERT_TRUE(folder.isValid());
    }

    // The first visible window whose title starts with `start`.
    QString window_starting(QString const& start) const
    {
        QStringList const found = display->windows_starting(start);
        return found.isEmpty() ? QString() : found.first();
    }

    QTemporaryDir folder;
};

// A settings file of 55 keys and some 8,000 bytes, also linked elsewhere on
// the drive (replacing it frees nothing); the drive then left with nothing
// or with one page. Ctrl+Q: a box says the settings were not saved, the
// program ends with status 0 and the file is as it was.
TEST_F(FullDrive, QuitWithNoRoomForTheSettingsKeepsTheOldFileWhole)
{
    for (long long const left : {0LL, 4096LL}) {
        SCOPED_TRACE(left);
        QString const config = folder.filePath(QString("config_%1").arg(left));
        test_support::private_tmpfs drive(config, 512 * 1024);
        if (!drive.ok())
            GTEST_SKIP() << drive.error();
        QString const conf = config + "/Velgrain/Halvern.conf";
        ASSERT_TRUE(QDir().mkpath(config + "/Velgrain"));
        {
            QSettings store(conf, QSettings::IniFormat);
            store.setValue("path_save", folder.filePath("results") + "/");
            store.setValue("settings_format_png", true);
            store.setValue("shadow_strength", 37.5f);
            for (int k = 0; k < 52; ++k)
                store.setValue(QString("kept_%1").arg(k), QString(140, QChar('a' + k % 26)));
            store.sync();
            ASSERT_EQ(store.status(), QSettings::NoError);
        }
        QByteArray const before = read_all(conf);
        ASSERT_GT(before.size(), 7500);
        ASSERT_EQ(::link(QFile::encodeName(conf).constData(), QFile::encodeName(config + "/linked.conf").constData()),
                  0);
        ASSERT_TRUE(drive.fill(left));

        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + config;
        test_support::app_run run(*display, program, {}, how);
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();

        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        QString box;
        ASSERT_TRUE(test_support::wait_until(
            [&] {
                box = window_starting("Settings not saved");
                return !box.isEmpty() || !run.running();
            },
            30000))
            << run.output().constData();
        ASSERT_FALSE(box.isEmpty()) << run.output().constData();
        ASSERT_TRUE(run.send_keys(box, {"Return"}));
        ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
        EXPECT_EQ(run.exit_code(), 0) << run.output().constData();

        EXPECT_EQ(read_all(conf), before);
        QByteArray const output = run.output();
        EXPECT_TRUE(output.contains("The settings could not be written to " + QFile::encodeName(conf) +
                                ": No space left on device"))
            << output.constData();
        QStringList left_over = QDir(config + "/Velgrain").entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left_over, QStringList{"Halvern.conf"}) << "a temporary or lock file was left";
    }
}

// The folder export started with the header's button: its results go to a
// drive that is read-only, or that has room for one subject's result. The
// saving dialog runs to the end, then one box says what was not saved and
// why; what was saved is whole and nothing half-written is left.
TEST_F(FullDrive, AFolderExportFromTheWindowEndsWithOneBoxSayingWhatWasNotSaved)
{
    struct row {
        char const* name;
        bool read_only;
        char const* summary;
        char const* reason;
        int saved;
    };
    for (row const& r : {row{"read-only", true, "The folder export saved 0 subject(s); 3 could not be saved.",
                             "Read-only file system", 0},
                         row{"room for one", false, "The folder export saved 1 subject(s); 2 could not be saved.",
                             "No space left on device", 1}}) {
        SCOPED_TRACE(r.name);
        QTemporaryDir base;
        for (char const* sub : {"photos", "masks", "config/Velgrain"})
            ASSERT_TRUE(QDir().mkpath(base.filePath(sub)));
        for (int k = 1; k <= 3; ++k) {
            QImage photo(64, 48, QImage::Format_RGB32);
            photo.fill(qRgb(60 * k, 100, 50));
            ASSERT_TRUE(photo.save(base.filePath(QString("photos/p%1.png").arg(k))));
            QImage mask(64, 48, QImage::Format_RGB32);
            mask.fill(qRgb(0, 0, 0));
            ASSERT_TRUE(mask.save(base.filePath(QString("masks/m%1.png").arg(k))));
        }
        test_support::private_tmpfs drive(base.filePath("out"), 1 << 20);
        if (!drive.ok())
            GTEST_SKIP() << drive.error();
        {
            QSettings store(base.filePath("config/Velgrain/Halvern.conf"), QSettings::IniFormat);
            store.setValue("path_save", drive.folder() + "/");
            for (char const* format : {"settings_format_tiff", "settings_format_jpeg", "settings_format_bmp"})
                store.setValue(format, false);
            store.setValue("settings_format_png", true);
        }
        if (r.read_only)
            ASSERT_TRUE(drive.make_read_only());
        else
            ASSERT_TRUE(drive.fill(4096));

        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + base.filePath("config");
        test_support::app_run run(*display, program, {base.filePath("photos/p1.png"), base.filePath("masks/m1.png")},
                                  how);
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();
        ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("p1.png"); }, 20000));
        test_support::spin(500);

        // The header's folder-export button (fixed layout, 1600 x 1000 screen).
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", window, "693", "60", "click", "1"}));
        QString box;
        ASSERT_TRUE(test_support::wait_until(
            [&] {
                box = window_starting("Folder export");
                return !box.isEmpty() || !run.running();
            },
            60000))
            << run.output().constData();
        ASSERT_FALSE(box.isEmpty()) << run.output().constData();
        QByteArray const output = run.output();
        EXPECT_TRUE(output.contains(r.summary)) << output.constData();
        // The box names every subject that was not saved, with the reason.
        int const summary_at = output.indexOf(r.summary);
        EXPECT_EQ(output.mid(summary_at).count(r.reason), 3 - r.saved) << output.constData();
        ASSERT_TRUE(run.send_keys(box, {"Return"}));
        ASSERT_TRUE(test_support::wait_until([&] { return window_starting("Folder export").isEmpty(); }, 10000));
        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
        EXPECT_EQ(run.exit_code(), 0);

        QStringList results = QDir(drive.folder()).entryList(QDir::Files | QDir::Hidden);
        results.removeAll(".filler");
        EXPECT_EQ(results.size(), r.saved) << qPrintable(results.join(' '));
        for (QString const& file : results) {
            QImage const saved(drive.folder() + "/" + file);
            EXPECT_EQ(saved.size(), QSize(64, 48)) << qPrintable(file);
        }
    }
}

}  // namespace
