// The request/reply endpoints over real loopback TCP: the documented bytes
// on the wire, framing, the call queue, limits and corrupt data, the owner
// check of new peers, and load.
#include "ipc/remote_support.h"

#include <vg/ipc/ipc_v2.h>
#include <vg/ipc/ipc_wire.h>

#include <QDataStream>
#include <QDir>
#include <QTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <utility>
#include <vector>

using namespace remote_test;
using vg::ipc_wire::encode_call_payload;
using vg::ipc_wire::encode_frame;
using vg::ipc_wire::encode_variant;
using vg::ipc_wire::read_frame;
using vg::ipc_wire::read_result;
using vg::ipc_wire::read_state;

namespace {

char const* const void_reply_7 = "00 00 00 02 00 3C 00 00 00 07 00 00 00 05 00 00 00 00 01";
char const* const query_call_1 =
    "00 00 00 02 00 3E 00 00 00 01 00 00 00 3C 00 00 00 0A 00 51 00 75 00 65 00 72 00 79 00 00 00 08 00 00 00 00 01 "
    "00 00 00 0A 00 56 00 61 00 6C 00 75 00 65 00 00 00 0A 00 00 00 00 0E 00 56 00 65 00 72 00 73 00 69 00 6F 00 6E";
char const* const version_reply_1 =
    "00 00 00 02 00 3C 00 00 00 01 00 00 00 13 00 00 00 0A 00 00 00 00 0A 00 32 00 2E 00 36 00 2E 00 37";

QByteArray call(qint32 id, QString const& command, QVariantMap const& args = {})
{
    return encode_frame(">", id, encode_call_payload(command, args));
}

// Collects log lines while alive.
class log_capture {
public:
    log_capture() { previous = qInstallMessageHandler(&log_capture::handler); }
    ~log_capture() { qInstallMessageHandler(previous); }
    bool contains(QString const& part) const
    {
        for (auto const& line : lines())
            if (line.contains(part))
                return true;
        return false;
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }

private:
    static void handler(QtMsgType, QMessageLogContext const&, QString const& text) { lines().append(text); }
    QtMessageHandler previous;
};

// A server whose runs of the call queue the test can start itself: with
// `stepped` set, every run it schedules is recorded with its delay instead
// of being put on a timer, and runs when the test fires it.
class stepped_server : public vg::ipc_v2_server {
public:
    bool stepped = false;
    std::vector<int> scheduled;  // the delays asked for, in order
    int due = 0;                 // scheduled runs not fired yet

    int waiting() const { return call_queue.size(); }
    void fire()
    {
        ASSERT_EQ(due, 1) << "exactly one run is scheduled at a time";
        --due;
        execute_next_call();
    }

protected:
    void schedule_call_run(int delay_ms) override
    {
        if (!stepped)
            return vg::ipc_v2_server::schedule_call_run(delay_ms);
        scheduled.push_back(delay_ms);
        ++due;
    }
};

// A server with the commands the tests use: "Query" answers "Version",
// "Echo" returns its "Value", "Note" records its "Value" and runs
// `during_note` once.
class served : public ::testing::Test {
protected:
    void SetUp() override { log_capture::lines().clear(); }

    void start(bool paused = false)
    {
        server.register_command("Query", [](QVariantMap args) -> QVariant {
            if (args.value("Value").toString() == "Version")
                return QStringLiteral("2.6.7");
            return {};
        });
        server.register_command("Echo", [](QVariantMap args) { return args.value("Value"); });
        server.register_void_command("Note", [this](QVariantMap args) {
            notes.append(args.value("Value"));
            seen_args.append(args);
            if (auto run = std::exchange(during_note, nullptr))
                run();
        });
        name = start_on_free_name(server, paused);
        ASSERT_TRUE(server.is_listening());
    }

    // Reads one frame from the peer, decoded.
    read_result next_frame(raw_peer& peer, int timeout_ms = 5000)
    {
        read_result r;
        wait_until([&] {
            peer.buffer += peer.socket.readAll();
            r = read_frame(peer.buffer);
            return r.state != read_state::need_more || peer.socket.state() != QAbstractSocket::ConnectedState;
        }, timeout_ms);
        if (r.state == read_state::frame)
            peer.buffer.remove(0, int(r.size));
        return r;
    }

    bool answers_version(raw_peer& peer, qint32 id = 1)
    {
        peer.send(call(id, "Query", {{"Value", "Version"}}));
        read_result r = next_frame(peer);
        return r.state == read_state::frame && r.id == id && r.value == QVariant("2.6.7");
    }

    stepped_server server;
    QString name;
    std::function<void()> during_note;
    QVariantList notes;
    QList<QVariantMap> seen_args;
};

int open_descriptors()
{
    return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
}

}  // namespace

TEST_F(served, DocumentedBytesOnTheWire)
{
    start();
    raw_peer peer(server.port());
    ASSERT_TRUE(peer.connected());
    peer.send(hex(query_call_1));
    EXPECT_EQ(peer.receive(33).toHex(' '), hex(version_reply_1).toHex(' '));

    peer.send(call(7, "Note", {{"Value", 1}}));
    EXPECT_EQ(peer.receive(19).toHex(' '), hex(void_reply_7).toHex(' '));

    // No handler: an invalid value, the same bytes, and the channel goes on.
    log_capture log;
    peer.send(call(7, "Missing"));
    EXPECT_EQ(peer.receive(19).toHex(' '), hex(void_reply_7).toHex(' '));
    EXPECT_TRUE(log.contains("<server>: No handler registered for command 'Missing' (7) ."));

    // Arguments that are no map reach the handler as an empty map.
    QByteArray payload;
    {
        QDataStream s(&payload, QIODevice::WriteOnly);
        s.setVersion(17);
        s << QString("Note") << QVariant(QStringList{"not", "a", "map"});
    }
    peer.send(encode_frame(">", 8, payload));
    EXPECT_EQ(next_frame(peer).id, 8);
    ASSERT_EQ(seen_args.size(), 2);
    EXPECT_TRUE(seen_args.last().isEmpty());
    EXPECT_TRUE(answers_version(peer, 9));
}

TEST_F(served, TwoCallsAndTheHeadOfAThirdInOneWrite)
{
    start();
    raw_peer peer(server.port());
    QByteArray third = call(3, "Echo", {{"Value", "three"}});
    peer.send(call(1, "Echo", {{"Value", "one"}}) + call(2, "Echo", {{"Value", "two"}}) + third.left(10));
    read_result first = next_frame(peer);
    read_result second = next_frame(peer);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.value, QVariant("one"));
    EXPECT_EQ(second.id, 2);
    EXPECT_EQ(second.value, QVariant("two"));
    EXPECT_EQ(next_frame(peer, 100).state, read_state::need_more);

    peer.send(third.mid(10));
    read_result last = next_frame(peer);
    EXPECT_EQ(last.id, 3);
    EXPECT_EQ(last.value, QVariant("three"));
}

// Each bad input closes its own connection with a warning naming the peer;
// the server keeps listening and serves the next peer.
TEST_F(served, LimitsAndCorruptDataCloseTheConnection)
{
    start();
    QByteArray const bomb_payload = hex("00 00 00 09 00 00 00 00 01").repeated(50000);  // 450 KB, Qt's recursion
    struct {
        char const* what;
        QByteArray bytes;
        char const* reason;
    } const cases[] = {
        {"2 GiB announced, 1 MiB sent", hex("00 00 00 02 00 3E 00 00 00 01 7F FF FF F0") + QByteArray(1 << 20, 'x'),
         "payload of 2147483632 bytes"},
        {"odd marker", hex("00 00 00 03 00 3E 00 00 00 00 01 00 00 00 00"), "odd byte count 3"},
        {"marker over 1 KiB", hex("00 00 08 00") + QByteArray(2048, 'A'), "marker of 2048 bytes"},
        {"50,000 nested lists", encode_frame("<", 1, bomb_payload), "deeper than 32"},
        {"an image argument", encode_frame(">", 1, hex("00 00 00 02 00 41 00 00 00 46 00")), "type 70 not allowed"},
    };
    for (auto const& c : cases) {
        log_capture log;
        raw_peer peer(server.port());
        ASSERT_TRUE(peer.connected()) << c.what;
        quint16 port = peer.socket.localPort();
        peer.send(c.bytes);
        EXPECT_TRUE(peer.closed_by_server()) << c.what;
        EXPECT_TRUE(log.contains(QStringLiteral("Closing the connection of 127.0.0.1:%1").arg(port))) << c.what;
        EXPECT_TRUE(log.contains(c.reason)) << c.what;
        EXPECT_TRUE(server.is_listening());
        EXPECT_FALSE(server.is_connected());

        raw_peer next(server.port());
        EXPECT_TRUE(answers_version(next)) << c.what;
    }
}

// Calls read before bad bytes are answered, then the connection closes;
// nothing after the bad bytes runs.
TEST_F(served, CallsBeforeCorruptDataAreAnsweredBeforeTheClose)
{
    start();
    log_capture log;
    raw_peer peer(server.port());
    QByteArray const odd_marker = hex("00 00 00 03 00 3E 00 00 00 00 01 00 00 00 00");
    peer.send(call(1, "Echo", {{"Value", "one"}}) + call(2, "Note", {{"Value", "two"}}) + odd_marker +
              call(3, "Note", {{"Value", "after"}}));
    read_result first = next_frame(peer);
    read_result second = next_frame(peer);
    EXPECT_EQ(first.id, 1);
    EXPECT_EQ(first.value, QVariant("one"));
    EXPECT_EQ(second.id, 2);
    EXPECT_TRUE(peer.closed_by_server());
    EXPECT_EQ(notes, (QVariantList{"two"}));
    EXPECT_TRUE(log.contains("odd byte count 3"));
    raw_peer next(server.port());
    EXPECT_TRUE(answers_version(next));
}

TEST_F(served, MoreThanTenThousandWaitingCallsCloseTheConnection)
{
    start(true);
    raw_peer peer(server.port());
    QByteArray calls;
    for (int id = 1; id <= 10001; ++id)
        calls += call(id, "Note", {{"Value", id}});
    peer.send(calls);
    EXPECT_TRUE(peer.closed_by_server());
}

// The runs of the call queue, stepped by the test: calls wait while the
// queue is paused and then run in arrival order, one per run, the first at
// once and each later one 5 ms after the run before. A call that arrives
// while a call runs, or while calls arrive together, starts no run of its
// own: no two calls ever run back to back.
TEST_F(served, CallsRunInOrderOnePerRunSpacedByTheRunner)
{
    server.stepped = true;
    start(true);
    raw_peer peer(server.port());
    // Sent as soon as the port accepts, as a controller does while the program starts.
    peer.send(call(1, "Note", {{"Value", "a"}}) + call(2, "Note", {{"Value", "b"}}));
    ASSERT_TRUE(wait_until([&] { return server.waiting() == 2; }));
    EXPECT_TRUE(server.scheduled.empty());

    server.resume_command_queue();
    EXPECT_EQ(server.scheduled, std::vector<int>{0});
    // The third call lands while the first one's handler runs events.
    during_note = [&] {
        peer.send(call(3, "Note", {{"Value", "c"}}));
        ASSERT_TRUE(wait_until([&] { return server.waiting() == 2; }));
    };
    server.fire();
    EXPECT_EQ(next_frame(peer).id, 1);
    spin(50);  // no timer of the endpoint's own may run a call meanwhile
    EXPECT_EQ(notes, (QVariantList{"a"}));
    EXPECT_EQ(server.scheduled, (std::vector<int>{0, 5}));

    server.fire();
    EXPECT_EQ(next_frame(peer).id, 2);
    server.fire();
    EXPECT_EQ(next_frame(peer).id, 3);
    EXPECT_EQ(notes, (QVariantList{"a", "b", "c"}));
    EXPECT_EQ(server.scheduled, (std::vector<int>{0, 5, 5}));
    EXPECT_EQ(server.due, 0);

    // Three calls in one write to an idle queue: one run at once, then one
    // every 5 ms.
    peer.send(call(4, "Note", {{"Value", "d"}}) + call(5, "Note", {{"Value", "e"}}) +
              call(6, "Note", {{"Value", "f"}}));
    ASSERT_TRUE(wait_until([&] { return server.waiting() == 3; }));
    EXPECT_EQ(server.scheduled, (std::vector<int>{0, 5, 5, 0}));
    for (qint32 id = 4; id <= 6; ++id) {
        server.fire();
        EXPECT_EQ(next_frame(peer).id, id);
    }
    EXPECT_EQ(server.scheduled, (std::vector<int>{0, 5, 5, 0, 5, 5}));
    EXPECT_EQ(notes, (QVariantList{"a", "b", "c", "d", "e", "f"}));
}

// A run already due when the queue is paused runs nothing; paused with
// questions let through, a question at the head of the queue is answered
// while the pause lasts, one that stands behind a held call waits with it,
// and the resume runs them in arrival order.
TEST_F(served, PauseHoldsARunAlreadyDueAndLetsQuestionsThroughInOrder)
{
    server.stepped = true;
    start();
    raw_peer peer(server.port());
    ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));
    auto const questions = [](QString const& command, QVariantMap const&) { return command == "Echo"; };

    peer.send(call(1, "Note", {{"Value", "a"}}));
    ASSERT_TRUE(wait_until([&] { return server.waiting() == 1; }));
    server.pause_command_queue(questions);
    server.fire();
    spin(50);
    EXPECT_TRUE(notes.isEmpty()) << "a call ran while the queue was paused";
    server.resume_command_queue();
    server.fire();
    EXPECT_EQ(next_frame(peer).id, 1);

    server.pause_command_queue(questions);
    peer.send(call(2, "Echo", {{"Value", "b"}}));
    ASSERT_TRUE(wait_until([&] { return server.due == 1; }));
    server.fire();
    read_result r = next_frame(peer);
    EXPECT_EQ(r.id, 2);
    EXPECT_EQ(r.value, QVariant("b"));

    peer.send(call(3, "Note", {{"Value", "c"}}) + call(4, "Echo", {{"Value", "d"}}));
    ASSERT_TRUE(wait_until([&] { return server.waiting() == 2; }));
    spin(50);
    EXPECT_EQ(server.due, 0) << "a run was scheduled for calls the pause holds";
    server.resume_command_queue();
    server.fire();
    EXPECT_EQ(next_frame(peer).id, 3);
    server.fire();
    EXPECT_EQ(next_frame(peer).id, 4);
    EXPECT_EQ(notes, (QVariantList{"a", "c"}));
}

// A question is answered while another call runs: inside that call's wait,
// and inside a box opened in the event turn after its reply (the person's
// click), in order; any other call waits for the run to end. With the queue
// paused, only a question the pause lets through is answered in a run.
TEST_F(served, QuestionsAreAnsweredWhileACallRuns)
{
    start();
    auto const questions = [](QString const& command, QVariantMap const& args) {
        return command == "Echo" && args.value("Value") != "held";
    };
    server.answer_while_running(questions);
    raw_peer peer(server.port());
    ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));

    QVariantList answered_inside;
    during_note = [&] {
        peer.send(call(2, "Echo", {{"Value", "b"}}) + call(3, "Note", {{"Value", "c"}}) +
                  call(4, "Echo", {{"Value", "d"}}));
        read_result const r = next_frame(peer);
        answered_inside << r.id;
        spin(50);
        answered_inside << QVariant(notes.size());
    };
    peer.send(call(1, "Note", {{"Value", "a"}}));
    ASSERT_TRUE(wait_until([&] { return notes.size() == 2; }));
    // Call 4 stands behind call 3, which waits for call 1: in order.
    EXPECT_EQ(answered_inside, (QVariantList{2, 1}));
    for (qint32 id : {1, 3, 4})
        EXPECT_EQ(next_frame(peer).id, id);

    // A box the reply's event turn opens: its loop runs until call 6 is
    // answered (or a second has passed).
    bool box_opened = false;
    std::vector<qint32> read_in_box;
    during_note = [&] {
        QTimer::singleShot(0, [&] {
            box_opened = true;
            QEventLoop box;
            QTimer::singleShot(1000, &box, &QEventLoop::quit);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                peer.buffer += peer.socket.readAll();
                for (read_result r = read_frame(peer.buffer); r.state == read_state::frame;
                     r = read_frame(peer.buffer)) {
                    read_in_box.push_back(r.id);
                    peer.buffer.remove(0, int(r.size));
                    if (r.id == 6)
                        box.quit();
                }
            });
            poll.start(5);
            peer.send(call(6, "Echo", {{"Value", "f"}}));
            box.exec();
        });
    };
    peer.send(call(5, "Note", {{"Value", "e"}}));
    ASSERT_TRUE(wait_until([&] { return box_opened && !read_in_box.empty() && read_in_box.back() == 6; }));
    EXPECT_EQ(read_in_box, (std::vector<qint32>{5, 6}));

    // Paused, a question the pause holds is not answered inside a run either.
    during_note = [&] {
        server.pause_command_queue([](QString const&, QVariantMap const&) { return false; });
        peer.send(call(8, "Echo", {{"Value", "h"}}));
        spin(100);
        answered_inside = {server.waiting()};
        server.resume_command_queue();
    };
    peer.send(call(7, "Note", {{"Value", "g"}}));
    ASSERT_TRUE(wait_until([&] { return notes.size() == 4; }));
    EXPECT_EQ(answered_inside, QVariantList{1});
    EXPECT_EQ(next_frame(peer).id, 7);
    EXPECT_EQ(next_frame(peer).id, 8);
}

// The newest peer takes the channel; calls still waiting from the one it
// replaced are answered to it, and with nobody connected they are dropped.
TEST_F(served, RepliesOfADepartedPeer)
{
    start(true);
    {
        raw_peer first(server.port());
        first.send(call(5, "Echo", {{"Value", "from the first"}}));
        ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));
        spin(20);
        raw_peer second(server.port());
        EXPECT_TRUE(first.closed_by_server());
        ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));
        server.resume_command_queue();
        read_result r = next_frame(second);
        EXPECT_EQ(r.id, 5);
        EXPECT_EQ(r.value, QVariant("from the first"));
        second.socket.disconnectFromHost();
        ASSERT_TRUE(wait_until([&] { return !server.is_connected(); }));
    }

    log_capture log;
    server.pause_command_queue();
    {
        raw_peer gone(server.port());
        gone.send(call(6, "Note", {{"Value", "orphan"}}));
        ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));
        spin(20);
    }
    ASSERT_TRUE(wait_until([&] { return !server.is_connected(); }));
    server.resume_command_queue();
    ASSERT_TRUE(wait_until([&] { return notes.contains("orphan"); }));
    EXPECT_TRUE(log.contains("No peer connected, dropping the reply for command 'Note' (6)"));
}

// Calls from the program to its peer: the reply completes the response;
// a reply to an id nobody waits for changes nothing.
TEST_F(served, CallsToThePeer)
{
    start();
    raw_peer peer(server.port());
    ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));

    vg::ipc_v2_response* response = server.call_async("ActionDone", {{"Name", "ImageSaved"}});
    QSignalSpy finished(response, &vg::ipc_v2_response::finished);
    read_result r = next_frame(peer);
    ASSERT_EQ(r.state, read_state::frame);
    EXPECT_TRUE(r.is_call());
    EXPECT_EQ(r.command, "ActionDone");
    EXPECT_EQ(r.value.toMap(), (QVariantMap{{"Name", "ImageSaved"}}));
    int id = r.id;

    peer.send(encode_frame("<", id + 100, encode_variant(1)));
    spin(50);
    EXPECT_FALSE(response->is_ready());
    EXPECT_EQ(finished.count(), 0);

    peer.send(encode_frame("<", id, encode_variant(0)));
    ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
    EXPECT_TRUE(response->is_ready());
    EXPECT_EQ(response->get_data(), QVariant(0));

    // The next call takes the next id.
    server.call_async_void("ActionDone", {{"Name", "ImageSaved"}});
    EXPECT_EQ(next_frame(peer).id, id + 1);
}

TEST(IpcV2Client, CallSyncWithNoTimeLeftAndWithTime)
{
    vg::ipc_v2_server server;
    server.register_command("Echo", [](QVariantMap args) { return args.value("Value"); });
    QString name = start_on_free_name(server, false);

    vg::ipc_v2_client client;
    QSignalSpy ready(&client, &vg::ipc_v2::ready);
    ASSERT_TRUE(client.start(name));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(client.endpoint_name(), name);
    ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));

    // No time left: the calls return without running the event loop once,
    // so an event posted before them is still waiting afterwards.
    bool event_ran = false;
    QTimer::singleShot(0, &client, [&event_ran] { event_ran = true; });
    EXPECT_FALSE(client.call_sync("Echo", {{"Value", "late"}}, 0).isValid());
    EXPECT_FALSE(client.call_sync("Echo", {{"Value", "later"}}, -5).isValid());
    EXPECT_FALSE(event_ran);
    // Their replies come and are dropped; the next call gets its own.
    spin(50);
    EXPECT_EQ(client.call_sync("Echo", {{"Value", "now"}}, 5000), QVariant("now"));

    // And the other way round.
    client.register_command("Twice", [](QVariantMap args) { return args.value("Value").toInt() * 2; });
    EXPECT_EQ(server.call_sync("Twice", {{"Value", 21}}, 5000), QVariant(42));
}

TEST(IpcV2Client, AwaitTimesOutWithAnError)
{
    vg::ipc_v2_server server;
    server.pause_command_queue();
    QString name = start_on_free_name(server, true);
    vg::ipc_v2_client client;
    ASSERT_TRUE(client.start(name));
    vg::ipc_v2_response* response = client.call_async("Nothing", {});
    QSignalSpy errors(response, &vg::ipc_v2_response::error);
    QSignalSpy finished(response, &vg::ipc_v2_response::finished);
    EXPECT_FALSE(response->await(30));
    ASSERT_TRUE(wait_until([&] { return finished.count() == 1; }));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].value<vg::ipc_v2_response::ipc_v2_error>(), vg::ipc_v2_response::Timeout);
}

TEST(IpcV2Server, StartFailsOnAPortInUse)
{
    vg::ipc_v2_server first;
    QString name = start_on_free_name(first, false);
    vg::ipc_v2_server second;
    EXPECT_FALSE(second.start(name, false));
    EXPECT_EQ(second.error(), QAbstractSocket::AddressInUseError);
    EXPECT_FALSE(second.errorString().isEmpty());
    EXPECT_FALSE(second.is_listening());

}

TEST(IpcV2Client, StartFailsWithNobodyListening)
{
    QString name;
    {
        vg::ipc_v2_server gone;
        name = start_on_free_name(gone, false);
    }
    vg::ipc_v2_client client;
    EXPECT_FALSE(client.start(name));
    EXPECT_FALSE(client.is_connected());
    EXPECT_EQ(client.error(), QAbstractSocket::ConnectionRefusedError);
}

// A peer whose socket belongs to another user is refused; the current peer
// keeps the channel. Needs root to run a peer as nobody.
TEST_F(served, PeersOfAnotherUserAreRefused)
{
    QString python = QStandardPaths::findExecutable("python3", {"/usr/bin", "/usr/local/bin"});
    QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (geteuid() != 0 || python.isEmpty() || setpriv.isEmpty())
        GTEST_SKIP() << "needs root, setpriv and a python3 that every user can run";
    start();

    // Sends the documented "Version" call and prints what comes back.
    QString const script = QStringLiteral(R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", %1))
s.sendall(bytes.fromhex("%2"))
s.settimeout(5)
data = b""
try:
    while True:
        chunk = s.recv(4096)
        if not chunk:
            break
        data += chunk
        if len(data) >= 33:
            break
except OSError as e:
    print("closed:", e.__class__.__name__)
print("got", data.hex())
)").arg(server.port()).arg(QString(hex(query_call_1).toHex()));

    auto run = [&](QStringList const& prefix) {
        QProcess process;
        QStringList args = prefix;
        QString program = args.isEmpty() ? python : args.takeFirst();
        if (!prefix.isEmpty())
            args << python;
        args << "-c" << script;
        process.start(program, args);
        EXPECT_TRUE(process.waitForStarted());
        wait_until([&] { return process.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    };

    // The script itself is answered when run as ourselves.
    QString expected = QStringLiteral("got %1").arg(QString(hex(version_reply_1).toHex()));
    EXPECT_TRUE(run({}).contains(expected));

    raw_peer current(server.port());
    ASSERT_TRUE(wait_until([&] { return server.is_connected(); }));
    log_capture log;
    QString as_nobody = run({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    EXPECT_FALSE(as_nobody.contains(expected)) << as_nobody.toStdString();
    EXPECT_TRUE(as_nobody.contains("got ")) << as_nobody.toStdString();
    EXPECT_TRUE(log.contains("Refusing the connection from 127.0.0.1:")) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains("belongs to uid 65534, not to 0"));

    EXPECT_TRUE(current.connected());
    EXPECT_TRUE(answers_version(current, 2));
}

TEST_F(served, ThousandConnectionsLeakNoDescriptor)
{
    start();
    {
        raw_peer warm(server.port());
        EXPECT_TRUE(answers_version(warm));
    }
    spin(20);
    int const before = open_descriptors();
    for (int i = 0; i < 1000; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(2000)) << i;
        ASSERT_TRUE(wait_until([&] { return server.is_connected(); })) << i;
        socket.abort();
        ASSERT_TRUE(wait_until([&] { return !server.is_connected(); })) << i;
    }
    EXPECT_TRUE(wait_until([&] { return open_descriptors() <= before; }))
        << open_descriptors() << " descriptors open, " << before << " before";

    raw_peer peer(server.port());
    EXPECT_TRUE(answers_version(peer));
}

TEST_F(served, ThousandCallsInOneWriteAreAnsweredInOrder)
{
    start();
    raw_peer peer(server.port());
    QByteArray calls;
    for (int id = 1; id <= 1000; ++id)
        calls += call(id, "Echo", {{"Value", id * 3}});
    peer.send(calls);
    for (int id = 1; id <= 1000; ++id) {
        read_result r = next_frame(peer);
        ASSERT_EQ(r.state, read_state::frame) << id;
        ASSERT_EQ(r.id, id);
        ASSERT_EQ(r.value, QVariant(id * 3));
    }
}
