/*
 * Starts a small probe program on a test X display and checks what app_run reports about it: the
 * window found by title, the exit status, the environment, the end by timeout and the files
 * written. The usual order is to start the run, wait for a window, act on it, wait for the exit
 * and then read the results. The display is shared, while each test has a run of its own and so a
 * home of its own.
 */
#include "support/app_driver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <QThread>

#include <csignal>
#include <memory>

namespace {

QString const probe = test_support::built_program("tests/harness_probe_window");

// One X server for all tests of this file.
class AppDriver : public test_support::display_suite<AppDriver> {};

// True while `pid` is a live process (a zombie counts as gone).
bool alive(int pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    QByteArray const text = stat.readAll();
    // The command name stands in parentheses and may hold spaces or a ')' itself, so the last one
    // is taken. The state letter follows after a blank: in "42 (probe) Z 1" the index is 9 and the
    // letter at 11 is Z.
    int const close = text.lastIndexOf(')');
    return close > 0 && text.mid(close + 2, 1) != "Z";
}

// A title full of characters that mean something in a pattern.
TEST_F(AppDriver, FindsTheWindowAndQuitsWithCtrlQ)
{
    QString const title = "Probe (1.0) [x]+";
    test_support::app_run run(*display, probe, {title});
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    EXPECT_TRUE(run.wait_for_window("Probe (1.0) [x]", 200).isEmpty());
    // Read as a regular expression this would match the title, so an empty result shows that
    // titles are compared literally.
    EXPECT_TRUE(run.wait_for_window("Probe .1.0. .x.+", 200).isEmpty());

    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run.wait_for_exit(10000)) << run.output().constData();
    EXPECT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_TRUE(display->windows_titled(title).isEmpty());
}

TEST_F(AppDriver, ReportsTheExitStatusOfARunInItsOwnHome)
{
    test_support::app_run run(*display, probe, {"--exit", "3"});
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    EXPECT_TRUE(run.wait_for_window("never", 5000).isEmpty());  // returns when the program ends
    ASSERT_TRUE(run.wait_for_exit(5000));
    EXPECT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 3);

    QString const home = run.home();
    ASSERT_FALSE(home.isEmpty());
    EXPECT_NE(home, QDir::homePath());
    QString const output = QString::fromLocal8Bit(run.output());
    for (QString const name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                               "TMPDIR", "PWD"}) {
        QRegularExpressionMatch const m = QRegularExpression("^" + name + "=(.*)$", QRegularExpression::MultilineOption)
                                              .match(output);
        ASSERT_TRUE(m.hasMatch()) << qPrintable(name);
        EXPECT_TRUE(m.captured(1) == home || m.captured(1).startsWith(home + "/")) << qPrintable(m.captured(0));
    }
    EXPECT_TRUE(output.contains("QT_QPA_PLATFORM=xcb\n"));
    EXPECT_TRUE(output.contains("DISPLAY=" + display->name() + "\n"));
    EXPECT_EQ(QFileInfo(home + "/.runtime").permissions() & 0x0077, 0);  // no group or other bits
}

// A program that ignores SIGTERM and keeps a child: the timeout ends both.
TEST_F(AppDriver, TimeoutEndsTheWholeProcessGroup)
{
    test_support::app_run run(*display, probe, {"Hanging probe", "--hang"});
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window("Hanging probe");
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    // Ctrl+Q must not end this probe: the wait below still has to run into its timeout.
    run.send_keys(window, {"ctrl+q"});
    QRegularExpressionMatch const child = QRegularExpression("child (\\d+)").match(QString(run.output()));
    ASSERT_TRUE(child.hasMatch()) << run.output().constData();
    int const child_pid = child.captured(1).toInt();
    EXPECT_TRUE(alive(child_pid));

    // The false return means that time ran out, and by then the program has been killed; a death
    // by signal does not count as exited.
    EXPECT_FALSE(run.wait_for_exit(300));
    EXPECT_FALSE(run.running());
    EXPECT_FALSE(run.exited());
    EXPECT_EQ(run.exit_signal(), SIGKILL);
    // The child is not a direct child of the test, so its end cannot be waited for and is polled
    // for about a second.
    for (int i = 0; i < 100 && alive(child_pid); ++i)
        QThread::msleep(10);
    EXPECT_FALSE(alive(child_pid));
}

// Writes are traced through the program's children as well; its own home
// does not count.
TEST_F(AppDriver, ListsFilesWrittenOutsideItsHome)
{
    if (QString const missing = test_support::virtual_display::missing_tools({"strace"}); !missing.isEmpty())
        GTEST_SKIP() << qPrintable(missing);
    QString const outside = QDir::temp().filePath("written by the probe.txt");
    // A file left from an earlier run would end the loop below before the probe has written.
    QFile::remove(outside);
    test_support::app_run::options how;
    how.trace_writes = true;
    test_support::app_run run(*display, probe, {"Writing probe", "--write", outside}, how);
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window("Writing probe");
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    for (int i = 0; i < 200 && !QFile::exists(outside); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run.wait_for_exit(10000)) << run.output().constData();
    EXPECT_EQ(run.exit_code(), 0);

    // The settings file proves that the probe wrote in its home too, so the one-entry list below
    // shows that such writes are left out.
    EXPECT_TRUE(QFile::exists(run.home() + "/.config/Velgrain/Probe.conf"));
    EXPECT_EQ(run.written_outside_home(), QStringList{QFileInfo(outside).absoluteFilePath()});
}

}  // namespace
