// Whole-application runs of the real program on a private X server whose
// settings folder lies on a drive with no room left (a small tmpfs in a
// mount namespace of this test's own): quitting keeps the old settings file
// whole, tells the person who quit, logs it and still ends the program; the
// Settings dialog and help after a failed write leave the file as it was
// until there is room; a settings file mounted in its place is saved; a
// file replaced while the program runs, of every kind of value, and one
// with values that do not check out are kept.

#include "app/frame/settings_kinds.h"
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

#include <sys/mount.h>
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

    // The settings file as Qt's INI format reads it, from a copy of its own
    // name (Qt keeps what it read of a file by its name).
    std::unique_ptr<QSettings> qt_read(QString const& path)
    {
        QString const copy = folder.filePath(QString("read_%1.conf").arg(++copies));
        QFile::remove(copy);
        QFile(path).copy(copy);
        return std::make_unique<QSettings>(copy, QSettings::IniFormat);
    }

    // Writes the values with Qt's INI format into `path`, through a file of
    // another name.
    void qt_write(QString const& path, QList<QPair<QString, QVariant>> const& values)
    {
        QString const made = folder.filePath(QString("made_%1.conf").arg(++copies));
        {
            QSettings store(made, QSettings::IniFormat);
            for (auto const& [key, value] : values)
                store.setValue(key, value);
        }
        QFile::remove(path);
        ASSERT_TRUE(QFile(made).copy(path));
    }

    // A settings folder `config` on a drive of its own, holding a file of 56
    // keys and some 8,000 bytes (`conf`, as `before`) that is also linked
    // elsewhere on the drive (replacing it frees nothing); the drive then
    // left with `left` bytes.
    struct full_settings {
        std::unique_ptr<test_support::private_tmpfs> drive;
        QString config;
        QString conf;
        QList<QPair<QString, QVariant>> kept;
        QByteArray before;
    };
    void fill_settings_drive(full_settings& made, QString const& name, long long left)
    {
        made.config = folder.filePath(name);
        made.drive = std::make_unique<test_support::private_tmpfs>(made.config, 512 * 1024);
        if (!made.drive->ok())
            GTEST_SKIP() << made.drive->error();
        made.conf = made.config + "/Velgrain/Halvern.conf";
        ASSERT_TRUE(QDir().mkpath(made.config + "/Velgrain"));
        made.kept = {{"path_save", folder.filePath("results") + "/"}, {"settings_format_png", true}, {"lang", "en"},
                     {"kept_float", 37.5f}};
        for (int k = 0; k < 52; ++k)
            made.kept.append({QString("kept_%1").arg(k), QString(140, QChar('a' + k % 26))});
        qt_write(made.conf, made.kept);
        made.before = read_all(made.conf);
        ASSERT_GT(made.before.size(), 7500);
        ASSERT_EQ(::link(QFile::encodeName(made.conf).constData(),
                         QFile::encodeName(made.config + "/linked.conf").constData()),
                  0);
        ASSERT_TRUE(made.drive->fill(left));
    }

    // The program's environment: its settings in `config`, and a browser
    // that only notes the page it is given.
    test_support::app_run::options settings_in(QString const& config)
    {
        QString const bin = folder.filePath("bin");
        QDir().mkpath(bin);
        QFile opener(bin + "/xdg-open");
        if (!opener.exists() && opener.open(QIODevice::WriteOnly)) {
            opener.write("#!/bin/sh\necho \"$@\" >> \"" + QFile::encodeName(folder.filePath("opened")) + "\"\n");
            opener.close();
            opener.setPermissions(opener.permissions() | QFile::ExeOwner);
        }
        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + config << "PATH=" + bin + ":" + qEnvironmentVariable("PATH");
        return how;
    }

    // Clicks the header's settings button (fixed layout, 1600 x 1000
    // screen) and waits for the dialog.
    QString open_settings(test_support::app_run& run, QString const& window)
    {
        QString dialog;
        for (int attempt = 0; attempt < 3 && dialog.isEmpty(); ++attempt) {
            display->xdotool({"mousemove", "--window", window, "75", "16", "click", "1"});
            test_support::wait_until(
                [&] {
                    QStringList const found = dialogs();
                    dialog = found.isEmpty() ? QString() : found.first();
                    return !dialog.isEmpty() || !run.running();
                },
                10000);
        }
        return dialog;
    }

    // The box saying the settings were not saved, once it shows; empty when
    // the program ended first or after 30 s.
    QString settings_not_saved(test_support::app_run& run) const
    {
        QString box;
        test_support::wait_until(
            [&] {
                box = window_starting("Settings not saved");
                return !box.isEmpty() || !run.running();
            },
            30000);
        return box;
    }

    // The Settings dialog (its title is followed by the program's name).
    QStringList dialogs() const
    {
        QStringList found = display->windows_starting("Settings");
        for (QString const& box : display->windows_starting("Settings not saved"))
            found.removeAll(box);
        return found;
    }

    bool closed(QString const& title)
    {
        return test_support::wait_until(
            [&] { return title == "Settings" ? dialogs().isEmpty() : window_starting(title).isEmpty(); }, 10000);
    }

    QTemporaryDir folder;
    int copies = 0;
};

// A settings file of 55 keys and some 8,000 bytes, also linked elsewhere on
// the drive (replacing it frees nothing); the drive then left with nothing
// or with one page. Ctrl+Q: a box says the settings were not saved, the
// program ends with status 0 and the file is as it was.
TEST_F(FullDrive, QuitWithNoRoomForTheSettingsKeepsTheOldFileWhole)
{
    for (long long const left : {0LL, 4096LL}) {
        SCOPED_TRACE(left);
        full_settings made;
        fill_settings_drive(made, QString("config_%1").arg(left), left);
        if (IsSkipped() || HasFatalFailure())
            return;
        QString const& config = made.config;
        QString const& conf = made.conf;
        QByteArray const& before = made.before;

        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + config;
        test_support::app_run run(*display, program, {}, how);
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();

        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        QString const box = settings_not_saved(run);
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

// A settings file of 55 keys, also linked elsewhere on the drive (replacing
// it frees nothing), the drive left with nothing or with one page. The
// Settings dialog's Ok says the settings were not saved; opening the dialog
// again and pressing Help (each reads the settings through a store of its
// own) leave the file byte for byte as it was. Once there is room, Ok
// writes every key: those the file held, the dialog's and the window's.
TEST_F(FullDrive, SettingsDialogAndHelpAfterAFailedWriteKeepTheFileUntilThereIsRoom)
{
    for (long long const left : {0LL, 4096LL}) {
        SCOPED_TRACE(left);
        full_settings made;
        fill_settings_drive(made, QString("dialog_%1").arg(left), left);
        if (IsSkipped() || HasFatalFailure())
            return;
        QString const& config = made.config;
        QString const& conf = made.conf;
        QByteArray const& before = made.before;
        auto const& kept = made.kept;
        QFile::remove(folder.filePath("opened"));
        // A photo and its mask shot named on the command line: loading them
        // stores them as the last files, a write in the background that the
        // drive refuses.
        QString const photo = folder.filePath("p_photo.png");
        QString const mask = folder.filePath("q_mask.png");
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(120, 100, 50));
        ASSERT_TRUE(picture.save(photo));
        picture.fill(qRgb(0, 0, 0));
        ASSERT_TRUE(picture.save(mask));

        test_support::app_run run(*display, program, {photo, mask}, settings_in(config));
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();
        ASSERT_TRUE(test_support::wait_until([&] { return run.output().contains("p_photo.png"); }, 20000));
        test_support::spin(500);
        EXPECT_EQ(read_all(conf), before) << "after the files were loaded";

        // Ok: refused by the drive, said in a box.
        QString dialog = open_settings(run, window);
        ASSERT_FALSE(dialog.isEmpty()) << run.output().constData();
        ASSERT_TRUE(run.send_keys(dialog, {"Return"}));
        QString const box = settings_not_saved(run);
        ASSERT_FALSE(box.isEmpty()) << run.output().constData();
        ASSERT_TRUE(run.send_keys(box, {"Return"}));
        ASSERT_TRUE(closed("Settings not saved"));
        ASSERT_TRUE(closed("Settings"));
        EXPECT_EQ(read_all(conf), before) << "after Ok";

        // The dialog opened and closed again, then Help.
        dialog = open_settings(run, window);
        ASSERT_FALSE(dialog.isEmpty()) << run.output().constData();
        ASSERT_TRUE(run.send_keys(dialog, {"Escape"}));
        ASSERT_TRUE(closed("Settings"));
        EXPECT_EQ(read_all(conf), before) << "after opening the dialog";
        ASSERT_TRUE(run.send_keys(window, {"h"}));
        EXPECT_TRUE(test_support::wait_until([&] { return QFile::exists(folder.filePath("opened")); }, 20000))
            << run.output().constData();
        test_support::spin(500);
        EXPECT_EQ(read_all(conf), before) << "after help";

        // Room again: Ok writes every key.
        ASSERT_TRUE(QFile::remove(config + "/.filler"));
        dialog = open_settings(run, window);
        ASSERT_FALSE(dialog.isEmpty()) << run.output().constData();
        ASSERT_TRUE(run.send_keys(dialog, {"Return"}));
        ASSERT_TRUE(closed("Settings"));
        EXPECT_TRUE(window_starting("Settings not saved").isEmpty()) << run.output().constData();
        {
            std::unique_ptr<QSettings> const written = qt_read(conf);
            for (auto const& [key, value] : kept)
                EXPECT_EQ(written->value(key), value) << qPrintable(key);
            for (char const* key : {"settings_format_png", "settings_file_postfix", "settings_images_buffer"})
                EXPECT_TRUE(written->contains(key)) << key;
            EXPECT_TRUE(written->value("settings_file_last_photo").toString().endsWith("/p_photo.png"))
                << qPrintable(written->value("settings_file_last_photo").toString());
            EXPECT_TRUE(written->value("settings_file_last_mask").toString().endsWith("/q_mask.png"))
                << qPrintable(written->value("settings_file_last_mask").toString());
        }
        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
        EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
        std::unique_ptr<QSettings> const last = qt_read(conf);
        EXPECT_TRUE(last->contains("window_geometry"));
        for (auto const& [key, value] : kept)
            EXPECT_EQ(last->value(key), value) << qPrintable(key);
    }
}

// A settings file mounted in its place (as containers and managed desktops
// mount one file): it cannot be renamed over, so it is written in place,
// and what the program stores at quitting is in it.
TEST_F(FullDrive, ABindMountedSettingsFileIsSavedInPlace)
{
    test_support::private_tmpfs drive(folder.filePath("mounted"), 256 * 1024);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    QString const source = drive.folder() + "/Halvern.conf";
    qt_write(source, {{"kept", "yes"}, {"path_save", folder.filePath("results") + "/"}});
    QString const config = folder.filePath("bound");
    ASSERT_TRUE(QDir().mkpath(config + "/Velgrain"));
    QString const conf = config + "/Velgrain/Halvern.conf";
    {
        QFile place(conf);
        ASSERT_TRUE(place.open(QIODevice::WriteOnly));
    }
    ASSERT_EQ(::mount(QFile::encodeName(source).constData(), QFile::encodeName(conf).constData(), nullptr, MS_BIND,
                      nullptr),
              0);

    test_support::app_run run(*display, program, {}, settings_in(config));
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
    EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
    EXPECT_TRUE(run.output().contains("is mounted in its place and cannot be replaced; it is written in place"))
        << run.output().constData();
    std::unique_ptr<QSettings> const written = qt_read(source);
    EXPECT_EQ(written->value("kept").toString(), "yes");
    EXPECT_TRUE(written->contains("window_geometry"));
    EXPECT_TRUE(written->contains("value_midrange"));
    EXPECT_EQ(QDir(config + "/Velgrain").entryList(QDir::Files | QDir::Hidden), QStringList{"Halvern.conf"});
    ::umount2(QFile::encodeName(conf).constData(), MNT_DETACH);
}

// The settings file replaced while the program runs (another program's
// write, a restore) by one of 480 keys of every kind of value Qt stores:
// the program reads it again before it writes, and after it quits Qt reads
// every one of those keys as it stood.
TEST_F(FullDrive, AFileReplacedWhileTheProgramRunsKeepsEveryKindOfValue)
{
    QString const config = folder.filePath("replaced");
    ASSERT_TRUE(QDir().mkpath(config + "/Velgrain"));
    QString const conf = config + "/Velgrain/Halvern.conf";
    qt_write(conf, {{"path_save", folder.filePath("results") + "/"}});

    QList<QPair<QString, QVariant>> const kinds = test_support::every_stored_kind();
    QList<QPair<QString, QVariant>> many{{"path_save", folder.filePath("results") + "/"}};
    for (int n = 0; many.size() < 480; ++n)
        many.append({QString("kind_%1_%2").arg(n).arg(kinds[n % kinds.size()].first).replace('/', '_'),
                     kinds[n % kinds.size()].second});
    QString const replacement = folder.filePath("replacement.conf");
    qt_write(replacement, many);
    ASSERT_TRUE(QFile(replacement).copy(folder.filePath("meant.conf")));

    test_support::app_run run(*display, program, {}, settings_in(config));
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    test_support::spin(1000);
    ASSERT_EQ(::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(conf).constData()), 0);
    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
    EXPECT_EQ(run.exit_code(), 0) << run.output().constData();

    std::unique_ptr<QSettings> const written = qt_read(conf);
    std::unique_ptr<QSettings> const meant = qt_read(folder.filePath("meant.conf"));
    ASSERT_EQ(meant->allKeys().size(), 480);
    for (QString const& key : meant->allKeys())
        EXPECT_EQ(test_support::shown(written->value(key)), test_support::shown(meant->value(key))) << qPrintable(key);
    EXPECT_TRUE(written->contains("window_geometry"));
}

// Stored values that do not check out: a list in [General] claiming more
// items than its bytes hold, and a date in a time zone this machine does not
// know. The window opens, Ctrl+Q ends the program with status 0, and the
// other keys are kept.
TEST_F(FullDrive, ValuesThatDoNotCheckOutLetTheProgramStartAndQuit)
{
    QByteArray mars;
    {
        QDataStream out(&mars, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_6);
        out << quint32(QMetaType::QDateTime) << qint8(0) << QDate(2020, 1, 2) << QTime(3, 4) << qint8(Qt::TimeZone)
            << QString("Mars/Olympus");
    }
    QString const config = folder.filePath("hostile");
    ASSERT_TRUE(QDir().mkpath(config + "/Velgrain"));
    QString const conf = config + "/Velgrain/Halvern.conf";
    QList<QPair<QString, QVariant>> kept{{"path_save", folder.filePath("results") + "/"}, {"kept_float", 37.5f}};
    for (int k = 0; k < 20; ++k)
        kept.append({QString("kept_%1").arg(k), QString(40, QChar('a' + k))});
    qt_write(conf, kept);
    {
        QFile file(conf);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("list=@Variant(\\0\\0\\0\\t\\xff\\xff\\xff\\xff)\nwhen=@DateTime(" + test_support::escaped(mars) +
                   ")\n");
    }

    test_support::app_run run(*display, program, {}, settings_in(config));
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run.wait_for_exit(60000)) << run.output().constData();
    EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
    QByteArray const output = run.output();
    EXPECT_EQ(output.count("The stored value of \"list\" in " + QFile::encodeName(conf)), 1) << output.constData();
    EXPECT_EQ(output.count("The stored value of \"when\" in " + QFile::encodeName(conf)), 1) << output.constData();

    std::unique_ptr<QSettings> const written = qt_read(conf);
    for (auto const& [key, value] : kept)
        EXPECT_EQ(written->value(key), value) << qPrintable(key);
    EXPECT_FALSE(written->value("list").isValid());
    EXPECT_FALSE(written->value("when").isValid());
    EXPECT_TRUE(written->contains("window_geometry"));
}

}  // namespace
