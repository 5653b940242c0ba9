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

class FullDrive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (test_support::virtual_display::missing_tools().isEmpty())
            display = std::make_unique<test_support::virtual_display>();
    }
    static void TearDownTestSuite() { display.reset(); }

    void SetUp() override
    {
        if (QString const m = test_support::virtual_display::missing_tools(); !m.isEmpty())
            GTEST_SKIP() << qPrintable(m);
        ASSERT_TRUE(display->running()) << qPrintable(display->error());
        ASSERT_TRUE(folder.isValid());
    }

    // The first visible window whose title starts with `start`.
    QString window_starting(QString const& start) const
    {
        QByteArray ids;
        if (!display->xdotool({"search", "--onlyvisible", "--name", "^" + start}, &ids))
            return QString();
        QStringList const found = QString::fromLatin1(ids).split('\n', Qt::SkipEmptyParts);
        return found.isEmpty() ? QString() : found.first();
    }

    static std::unique_ptr<test_support::virtual_display> display;
    QTemporaryDir folder;
};

std::unique_ptr<test_support::virtual_display> FullDrive::display;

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

}  // namespace
