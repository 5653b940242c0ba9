// The real program in remote mode, driven by the independent Python peer
// (remote_app_peer.py): the documented bytes, framing, load, and a folder
// export reported photo by photo.

#include "support/app_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

QString python()
{
    // The system's interpreter first: wrappers on PATH can take seconds to start.
    QString found = QStandardPaths::findExecutable("python3", {"/usr/bin", "/usr/local/bin"});
    return found.isEmpty() ? QStandardPaths::findExecutable("python3") : found;
}

// Runs the peer with the checks named; its output on failure.
void run_peer(QString const& fixtures, QStringList const& checks)
{
    QString const interpreter = python();
    ASSERT_FALSE(interpreter.isEmpty()) << "python3 is installed by scripts/install_deps.sh";
    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    // The sources sit beside the test data folder that CTest names; __FILE__
    // is relative to the build folder, which a test does not run in.
    QString const data = qEnvironmentVariable("HALVERN_TEST_DATA");
    peer.setWorkingDirectory(data.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                                            : QDir(data + "/../app/remote").absolutePath());
    peer.start(interpreter, QStringList{"remote_app_peer.py", test_support::built_program("app/halvern"), fixtures} +
                                checks);
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(peer.waitForFinished(480000));
    QString const output = QString::fromUtf8(peer.readAll());
    EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("\nOK")) << output.toStdString();
}

TEST(RemotePeerRun, DocumentedBytesFramingAndLoad)
{
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    run_peer(fixtures.path(), {"examples", "framing", "load"});
}

// "ExportAllInFolder": its reply first, then one "ImageSaved" notice per
// photo with consecutive ids, and none more.
TEST(RemotePeerRun, FolderExportReportsEachPhoto)
{
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    QDir root(fixtures.path());
    ASSERT_TRUE(root.mkpath("job/photos") && root.mkpath("job/masks"));
    for (int i = 1; i <= 3; ++i) {
        QImage photo(40, 30, QImage::Format_RGB32);
        QImage mask(40, 30, QImage::Format_RGB32);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                photo.setPixel(x, y, qRgb(5 * x, 7 * y, 60 * i));
                mask.setPixel(x, y, x < 10 * i ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
            }
        ASSERT_TRUE(photo.save(root.filePath(QString("job/photos/p%1.png").arg(i))));
        ASSERT_TRUE(mask.save(root.filePath(QString("job/masks/m%1.png").arg(i))));
    }
    run_peer(fixtures.path(), {"job"});
}

TEST(RemotePeerRun, NewcomerPairAfterRefreshWithBusyAnswers)
{
    QTemporaryDir fixtures;
    ASSERT_TRUE(fixtures.isValid());
    run_peer(fixtures.path(), {"newcomer"});
}

}  // namespace
