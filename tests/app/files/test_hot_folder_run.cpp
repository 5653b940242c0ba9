// The hot folder of the real program, fed the way a tethered camera feeds
// it (hot_folder_peer.py): pairs written slowly, in pieces, photo first,
// mask first or far apart, by several cameras at once, with the photo
// folder renamed away and back in between. Every pair is saved exactly once
// with its own mask, the controller hears of each, no box is shown and
// nothing is left behind.

#include "support/app_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString python()
{
    // The system's interpreter first: wrappers on PATH can take seconds to start.
    QString found = QStandardPaths::findExecutable("python3", {"/usr/bin", "/usr/local/bin"});
    return found.isEmpty() ? QStandardPaths::findExecutable("python3") : found;
}

TEST(HotFolderRun, SlowWritersInEveryOrderEachPairSavedOnceWithItsOwnMask)
{
    if (QString const m = test_support::virtual_display::missing_tools(); !m.isEmpty())
        GTEST_SKIP() << qPrintable(m);
    QString const interpreter = python();
    ASSERT_FALSE(interpreter.isEmpty()) << "python3 is installed by scripts/install_deps.sh";
    test_support::virtual_display display;
    ASSERT_TRUE(display.running()) << qPrintable(display.error());
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());

    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display.name());
    peer.setProcessEnvironment(environment);
    // The script sits beside the test data folder that CTest names.
    QString const data = qEnvironmentVariable("HALVERN_TEST_DATA");
    peer.setWorkingDirectory(data.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                                            : QDir(data + "/../app/files").absolutePath());
    peer.start(interpreter, {"hot_folder_peer.py", test_support::built_program("app/halvern"), fixtures.path(),
                             "--pairs", "33", "--after-rename", "9", "--cameras", "4", "--expect-clean"});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForFinished(480000));
    QString const output = QString::fromUtf8(peer.readAll());
    EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("\nOK")) << output.toStdString();
}

}  // namespace
