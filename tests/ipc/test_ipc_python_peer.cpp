// The independent Python peer checks a server of the channel byte for byte.
#include "ipc/remote_support.h"

#include <vg/ipc/ipc_v2.h>

#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace remote_test;

TEST(IpcPythonPeer, DocumentedFramesByteForByte)
{
    // The system's interpreter first: wrappers on PATH can take seconds to start.
    QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/usr/local/bin"});
    if (python.isEmpty())
        python = QStandardPaths::findExecutable("python3");
    ASSERT_FALSE(python.isEmpty()) << "python3 is installed by scripts/install_deps.sh";

    vg::ipc_v2_server server;
    QPointer<vg::ipc_v2_response> set_metadata;
    server.register_command("Query", [](QVariantMap args) -> QVariant {
        return args.value("Value") == "Version" ? QVariant("2.6.7") : QVariant();
    });
    server.register_void_command("Note", [](QVariantMap) {});
    server.register_command("Echo", [](QVariantMap args) { return args.value("Value"); });
    server.register_void_command("Trigger", [&](QVariantMap) {
        set_metadata = server.call_async("SetMetadata", {{"Code", "c"}, {"Value", QColor(255, 128, 0)}});
    });
    server.register_command("LastReply", [&](QVariantMap) -> QVariant {
        return set_metadata && set_metadata->is_ready() ? set_metadata->get_data() : QVariant("pending");
    });
    start_on_free_name(server, false, "halvern.python");

    QProcess peer;
    peer.setProcessChannelMode(QProcess::MergedChannels);
    // The sources sit beside the test data folder that CTest names; __FILE__
    // is relative to the build folder, which a test does not run in.
    QString const data = qEnvironmentVariable("HALVERN_TEST_DATA");
    peer.setWorkingDirectory(data.isEmpty() ? QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                                            : QDir(data + "/../ipc").absolutePath());
    peer.start(python, {"ipc_peer_selftest.py", QString::number(server.port())});
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(wait_until([&] { return peer.state() == QProcess::NotRunning; }, 30000));
    QString output = QString::fromUtf8(peer.readAll());
    EXPECT_EQ(peer.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("OK")) << output.toStdString();
}
