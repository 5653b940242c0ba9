// The local-socket command channel over a real QLocalServer.
#include "ipc/remote_support.h"

#include <vg/ipc/ipc.h>
#include <vg/ipc/ipc_wire.h>

#include <QDir>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace remote_test;

namespace {

// The process id keeps test binaries that run at the same time apart, and the counter keeps the
// names within one run apart: the first call with "calls" in process 4211 gives
// "halvern-legacy-calls-4211-1".
QString unique_name(char const* what)
{
    static int counter = 0;
    return QStringLiteral("halvern-legacy-%1-%2-%3").arg(what).arg(getpid()).arg(++counter);
}

// Takes over Qt's process-wide message handler while alive and puts the previous one back at the
// end, so nested instances must end in reverse order of creation. The handler is a plain function
// pointer with no object behind it, which is why the lines live in a static list.
class log_lines {
public:
    log_lines() { previous = qInstallMessageHandler(&log_lines::handler); }
    ~log_lines() { qInstallMessageHandler(previous); }
    bool contains(QString const& part) const
    {
        for (auto const& line : all())
            if (line.contains(part))
                return true;
        return false;
    }
    // The list outlives each instance: contains() also finds lines from earlier ones until a test
    // clears it.
    static QStringList& all()
    {
        static QStringList lines;
        return lines;
    }

private:
    static void handler(QtMsgType, QMessageLogContext const&, QString const& text) { all().append(text); }
    QtMessageHandler previous;
};

// A server that records every command it runs.
struct recording_server {
    recording_server()
    {
        // The lambda copies the pointer, not the text; that holds because string literals live as
        // long as the program.
        for (char const* command : {"Load", "Save"})
            server.register_callback(command, [this, command](QVariantMap const& args) {
                // A missing "Path" becomes an empty string, so such a call is still recorded, as
                // "Save " with its trailing space.
                runs.append(QStringLiteral("%1 %2").arg(command, args.value("Path").toString()));
            });
    }
    vg::ipc_server server;
    QStringList runs;
};

}  // namespace

TEST(IpcLegacy, CommandsRunTheirCallbacksBothWays)
{
    log_lines::all().clear();
    log_lines log;
    recording_server side;
    QString name = unique_name("calls");
    ASSERT_TRUE(side.server.listen(name));

    vg::ipc_client client;
    QVariantList client_got;
    client.register_callback("Saved", [&](QVariantMap const& args) { client_got.append(args.value("File")); });
    client.use(name);
    ASSERT_TRUE(client.is_connected());
    // The server notices the connection only when the event loop runs, later than the client does.
    ASSERT_TRUE(wait_until([&] { return side.server.is_connected(); }));

    client.call("Load", {{"Path", "/a"}});
    client.call("Unknown", {{"Path", "/b"}});
    client.do_call("Save", vg::ipc_wire::encode_variant(QVariant()));  // no valid variant: an empty map
    client.call("Load", {{"Path", "/c"}});
    // Four calls go out but "Unknown" adds no run, so three are expected. Commands run in order,
    // so once the last has run, both warnings are already logged.
    ASSERT_TRUE(wait_until([&] { return side.runs.size() == 3; }));
    EXPECT_EQ(side.runs, (QStringList{"Load /a", "Save ", "Load /c"}));
    EXPECT_TRUE(log.contains("No callback found for command \"Unknown\""));
    EXPECT_TRUE(log.contains("Deserialized variant is not valid!"));

    side.server.call("Saved", {{"File", "/out.png"}});
    ASSERT_TRUE(wait_until([&] { return client_got.size() == 1; }));
    EXPECT_EQ(client_got[0], QVariant("/out.png"));
}

// Only our own user may open the socket, and a live server keeps its name.
TEST(IpcLegacy, UserOnlySocketAndNoSecondServerOnALiveName)
{
    recording_server first;
    QString name = unique_name("live");
    ASSERT_TRUE(first.server.listen(name));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(first.server.full_server_name()).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask covers the group and other bits: mode 0700 gives 0, while 0755 would leave 055 and
    // fail.
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    vg::ipc_server second;
    EXPECT_FALSE(second.listen(name));
    EXPECT_FALSE(second.is_listening());
    ASSERT_TRUE(wait_until([&] { return !first.server.is_connected(); }));  // its probe has gone

    vg::ipc_client client;
    client.use(name);
    client.call("Load", {{"Path", "/still-first"}});
    ASSERT_TRUE(wait_until([&] { return first.runs.size() == 1; }));
    EXPECT_EQ(first.runs[0], "Load /still-first");
}

// A socket file that nobody answers on (a server that crashed) is taken over.
TEST(IpcLegacy, NameLeftBehindIsTakenOver)
{
    QString name = unique_name("stale");
    // QLocalServer places a plain name in the temporary folder, so the leftover file must sit at
    // exactly this path to be in the way of listen().
    QByteArray path = QFile::encodeName(QDir::tempPath() + "/" + name);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.constData(), sizeof(addr.sun_path) - 1);
    // bind() creates the socket file, but without listen() nobody can connect to it. Closing the
    // descriptor does not remove the file.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(QFile::decodeName(path)));

    recording_server side;
    ASSERT_TRUE(side.server.listen(name));
    vg::ipc_client client;
    client.use(name);
    client.call("Save", {{"Path", "/x"}});
    ASSERT_TRUE(wait_until([&] { return side.runs.size() == 1; }));
}

// A client that connects while another holds the channel waits; once the
// first has gone, it is served.
TEST(IpcLegacy, SecondClientWaitsForTheFirst)
{
    recording_server side;
    QString name = unique_name("pending");
    ASSERT_TRUE(side.server.listen(name));
    // Held by pointer so that the test can end this connection while the second client stays
    // alive.
    auto first = std::make_unique<vg::ipc_client>();
    first->use(name);
    ASSERT_TRUE(wait_until([&] { return side.server.is_connected(); }));

    vg::ipc_client second;
    second.use(name);
    second.call("Load", {{"Path", "/second"}});
    first->call("Load", {{"Path", "/first"}});
    ASSERT_TRUE(wait_until([&] { return side.runs.size() == 1; }));
    // Gives the second client's command, sent before the first's, time to show up if the server
    // wrongly read from both.
    spin(50);
    EXPECT_EQ(side.runs, QStringList{"Load /first"});

    first.reset();
    ASSERT_TRUE(wait_until([&] { return side.runs.size() == 2; }));
    EXPECT_EQ(side.runs[1], "Load /second");
}

TEST(IpcLegacy, LimitsAndPayloadCheckCloseThePeer)
{
    recording_server side;
    QString name = unique_name("limits");
    ASSERT_TRUE(side.server.listen(name));
    // Nine bytes 50,000 times make 450,000 bytes, far below the 64 MiB limit, so the size check
    // cannot be what stops this payload.
    QByteArray const bomb = hex("00 00 00 09 00 00 00 00 01").repeated(50000);
    // The first two cases send only the announced length, 64 MiB plus one byte and 0x1000 = 4096,
    // so the server must refuse before the data arrives. Command names are UTF-16, two bytes a
    // unit, so a count of 3 cannot be valid.
    struct {
        char const* what;
        QByteArray bytes;
        char const* reason;
    } const cases[] = {
        {"payload over 64 MiB", hex("00 00 00 08 00 4C 00 6F 00 61 00 64 04 00 00 01"), "payload of 67108865"},
        {"command over 1 KiB", hex("00 00 10 00"), "command of 4096 bytes"},
        {"odd command", hex("00 00 00 03 00 4C 00"), "odd byte count 3"},
        {"50,000 nested lists", vg::ipc_wire::encode_legacy_frame("Load", bomb), "deeper than 32"},
    };
    for (auto const& c : cases) {
        log_lines log;
        QLocalSocket socket;
        socket.connectToServer(name);
        ASSERT_TRUE(socket.waitForConnected(1000)) << c.what;
        ASSERT_TRUE(wait_until([&] { return side.server.is_connected(); })) << c.what;
        socket.write(c.bytes);
        socket.flush();
        EXPECT_TRUE(wait_until([&] { return socket.state() == QLocalSocket::UnconnectedState; })) << c.what;
        EXPECT_TRUE(log.contains(c.reason)) << c.what;
        // The server serves one peer at a time; without this wait the next case could connect
        // while the old peer still holds the channel.
        ASSERT_TRUE(wait_until([&] { return !side.server.is_connected(); })) << c.what;
    }
    // Two of the cases name the registered command "Load", yet neither may reach its callback.
    EXPECT_TRUE(side.runs.isEmpty());

    vg::ipc_client client;
    client.use(name);
    client.call("Load", {{"Path", "/after"}});
    ASSERT_TRUE(wait_until([&] { return side.runs.size() == 1; }));
}
