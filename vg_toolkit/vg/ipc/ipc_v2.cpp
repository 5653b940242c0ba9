/*
 * Turns socket bytes into queued calls and replies, and runs both from single-shot timers on the
 * owning thread. on_ready_read cuts the bytes into frames. execute_next_call takes one call, runs
 * its handler and answers through send_reply, while execute_next_reply matches a reply by id to a
 * response in pending_responses. Server and client differ in how they get a socket, write to it
 * and drop it. The read buffer and the closing state belong to the current connection and must be
 * cleared with reset_reader when it changes. The queues and pending responses outlive it.
 */
#include <vg/ipc/ipc_v2.h>

#include <vg/ipc/ipc_wire.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <climits>

namespace vg {

// ---- response ----

ipc_v2_response::ipc_v2_response(int id_, QString const& command_, QObject* parent)
    : QObject(parent), id(id_), sent_at_ms(QDateTime::currentMSecsSinceEpoch()), command(command_)
{
    // The static initialiser runs once per process, on the first response. Queued connections
    // carrying the enum need its type registered, also under the unqualified name.
    static bool const registered = [] {
        qRegisterMetaType<ipc_v2_error>();
        qRegisterMetaType<ipc_v2_error>("ipc_v2_error");
        return true;
    }();
    Q_UNUSED(registered);
}

void ipc_v2_response::mark_ready()
{
    if (aborted)
        return;
    // Set at once, ahead of the queued signals: await() polls this flag and may return before
    // ready() has been emitted.
    data_ready = true;
    // Receivers run later from the event loop, never inside the caller; an
    // abort in between silences them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (aborted)
                return;
            // The object must outlive both signals, so a receiver that wants to delete it uses
            // deleteLater().
            emit ready(this);
            emit finished();
        },
        Qt::QueuedConnection);
}

void ipc_v2_response::mark_error(ipc_v2_error e)
{
    if (aborted)
        return;
    data_ready = false;
    QMetaObject::invokeMethod(
        this,
        [this, e] {
            if (aborted)
                return;
            emit error(e);
            emit finished();
        },
        Qt::QueuedConnection);
}

// Runs a nested event loop, so received frames, timers and other handlers can run before it
// returns. With `ms` at 0 or below no events are processed and only a reply already marked ready
// counts.
bool ipc_v2_response::await(int ms)
{
    QElapsedTimer clock;
    clock.start();
    // Wakes the blocking wait below at least every 10 ms, so that the
    // deadline and the flags are checked without spinning.
    QTimer tick;
    // With ms = 25 and nothing else waking the loop, the ticks are about 10, 10 and 5 ms; the last
    // is cut to what remains, so the deadline is not overrun by a full tick.
    for (qint64 remaining = ms; remaining > 0; remaining = ms - clock.elapsed()) {
        tick.start(int(qMin<qint64>(remaining, 10)));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
        if (aborted)
            return false;
        if (data_ready)
            return true;
    }
    if (data_ready && !aborted)
        return true;
    mark_error(Timeout);
    return false;
}

// ---- endpoint ----

ipc_v2::ipc_v2(QObject* parent) : QObject(parent) {}

// Responses still pending are children of the endpoint and are deleted with it; signals they had
// queued are dropped.
ipc_v2::~ipc_v2() = default;

// The handler must not be empty: the assertion is gone in release builds, and calling an empty
// std::function throws.
void ipc_v2::register_command(QString const& name, std::function<QVariant(QVariantMap)> const& handler)
{
    Q_ASSERT(handler);
    command_handlers.insert(name, handler);
}

void ipc_v2::register_void_command(QString const& name, std::function<void(QVariantMap)> const& handler)
{
    Q_ASSERT(handler);
    // The wrapper returns an invalid QVariant, so execute_next_call treats both kinds of handler
    // alike and the caller still gets its one reply.
    command_handlers.insert(name, [handler](QVariantMap args) {
        handler(std::move(args));
        return QVariant();
    });
}

// Does not stop a call that is already going. A run already scheduled still fires, finds nothing
// runnable and leaves the queue as it is.
void ipc_v2::pause_command_queue()
{
    paused = true;
    passes_pause = nullptr;
    overtakes_pause = nullptr;
}

void ipc_v2::pause_command_queue(call_test passes, call_test overtakes)
{
    paused = true;
    passes_pause = std::move(passes);
    overtakes_pause = std::move(overtakes);
    // Calls already waiting may satisfy the new tests, and no arrival would start a run for them.
    if (head_may_run())
        request_call_run(0);
}

// Picks in two steps: first what the pause allows, then whether that one call may run beside a
// call that is going. With A, B, C queued and paused, `passes` refusing A and `overtakes`
// accepting only C, the result is 2. If a call is running as well, C must also satisfy
// passes_while_running, otherwise the result is -1; no other call is tried in its place.
int ipc_v2::runnable_call() const
{
    if (call_queue.isEmpty())
        return -1;
    int at = 0;
    if (paused) {
        auto const lets_through = [](call_test const& test, queued_call const& call) {
            return test && test(call.command, call.arguments);
        };
        at = -1;
        if (lets_through(passes_pause, call_queue.head()))
            at = 0;
        // Searches from the head, so of several overtaking calls the earliest goes first. Skipped
        // when the head already passes.
        for (int i = 0; at < 0 && overtakes_pause && i < call_queue.size(); ++i)
            if (lets_through(overtakes_pause, call_queue.at(i)))
                at = i;
        if (at < 0)
            return -1;
    }
    if (!executing_call)
        return at;
    queued_call const& call = call_queue.at(at);
    return passes_while_running && passes_while_running(call.command, call.arguments) ? at : -1;
}

void ipc_v2::resume_command_queue()
{
    paused = false;
    passes_pause = nullptr;
    overtakes_pause = nullptr;
    // A run that is going schedules the next one when it ends.
    if (head_may_run())
        request_call_run(0);
}

// Schedules nothing itself: a question already waiting behind a running call is looked at again
// only when something else asks for a run, such as the next arrival.
void ipc_v2::answer_while_running(call_test passes)
{
    passes_while_running = std::move(passes);
}

// Requests merge into the one already due, whatever their delay: a request for 0 ms while a 5 ms
// run is pending does not bring it forward.
void ipc_v2::request_call_run(int delay_ms)
{
    if (call_run_scheduled)
        return;
    call_run_scheduled = true;
    schedule_call_run(delay_ms);
}

// An override must lead to execute_next_call, which alone clears call_run_scheduled; otherwise no
// later request would start a run.
void ipc_v2::schedule_call_run(int delay_ms)
{
    QTimer::singleShot(delay_ms, this, &ipc_v2::execute_next_call);
}

// Has its own flag, apart from the calls, so replies are still processed while a handler waits in
// call_sync.
void ipc_v2::request_reply_run(int delay_ms)
{
    if (reply_run_scheduled)
        return;
    reply_run_scheduled = true;
    QTimer::singleShot(delay_ms, this, &ipc_v2::execute_next_reply);
}

// Both ends must compute the same port. "ab" gives 97 + 98 = 195, hence 1220; "ba" gives the same,
// since order does not count. A sum of 64510 gives 65535, and 64511 starts again at 1025. The
// qint8 cast matters beyond ASCII: the bytes C3 A9 count as -61 and -87, the sum wraps to 65388,
// and the port is 1902 whether or not the platform's char is signed.
quint16 ipc_v2::name_to_port(QString const& name)
{
    quint16 sum = 0;
    for (char byte : name.toUtf8())
        sum = quint16(sum + qint8(byte));  // bytes count signed, the sum wraps at 65536
    return quint16(1025 + (sum < 64511 ? sum : sum - 64511));
}

ipc_v2_response* ipc_v2::call_async(QString const& command, QVariantMap const& args)
{
    auto* response = new ipc_v2_response(next_id, command, this);
    // Wraps to 1 before the int would overflow, so 0 and negative ids are not handed out.
    next_id = next_id == INT_MAX ? 1 : next_id + 1;
    qDebug("%s: Sending command '%s' (%d)", qUtf8Printable(endpoint_name()), qUtf8Printable(command), response->id);
    // Sending before registering loses no reply, because replies are matched later from a timer. A
    // failed send is only logged, and the response then stays pending.
    send_data(ipc_wire::encode_frame(QStringLiteral(">"), response->id, ipc_wire::encode_call_payload(command, args)));
    // The map holds a plain pointer: a response must be taken out of it before it is deleted.
    pending_responses.insert(response->id, response);
    return response;
}

void ipc_v2::call_async_void(QString const& command, QVariantMap const& args)
{
    ipc_v2_response* response = call_async(command, args);
    // finished() follows the reply, and process_reply has taken the response out of the map by
    // then.
    connect(response, &ipc_v2_response::finished, response, &QObject::deleteLater);
}

QVariant ipc_v2::call_sync(QString const& command, QVariantMap const& args, int timeout_ms)
{
    QPointer<ipc_v2_response> response = call_async(command, args);
    int const id = response->id;
    QVariant result;
    bool answered = response->await(timeout_ms);
    if (!response)  // the endpoint went away while we waited
        return result;
    if (answered) {
        result = response->data;
    } else {
        // Taken out first, so that a late reply finds no entry and is ignored by process_reply
        // instead of reaching a deleted response.
        pending_responses.remove(id);
        // Silences the Timeout error that await() has just queued.
        response->aborted = true;
        qDebug("%s: Command '%s' (%d) timed out after %dms", qUtf8Printable(endpoint_name()),
               qUtf8Printable(command), id, timeout_ms);
    }
    response->deleteLater();
    return result;
}

// Frames may arrive split or several at once. If 250 bytes hold two frames of 100 and half of a
// third, both are queued, offset ends at 200, and the last 50 bytes stay for the next read.
void ipc_v2::on_ready_read(QAbstractSocket* socket)
{
    if (socket == closing_socket) {
        socket->readAll();  // nothing after the bad bytes is taken
        return;
    }
    read_buffer.append(socket->readAll());
    qsizetype offset = 0;
    for (;;) {
        ipc_wire::read_result r = ipc_wire::read_frame(read_buffer.constData() + offset, read_buffer.size() - offset);
        if (r.state == ipc_wire::read_state::need_more)
            break;
        if (r.state == ipc_wire::read_state::error) {
            // Good frames ahead of the bad one are already queued and so count among the answers
            // owed. The callee empties the buffer, so the removal below must be skipped.
            close_after_answers(socket, r.reason);
            return;
        }
        offset += r.size;
        if (r.is_call()) {
            if (call_queue.size() >= ipc_wire::max_queued) {
                drop_connection(socket, QStringLiteral("more than %1 calls waiting").arg(ipc_wire::max_queued));
                return;
            }
            // A value that cannot be converted to a map gives the handler an empty one.
            call_queue.enqueue({r.command, r.id, r.value.toMap()});
            // While a call runs, its run schedules the next when it ends
            // (a question excepted).
            if (head_may_run())
                request_call_run(0);
        } else {
            if (reply_queue.size() >= ipc_wire::max_queued) {
                drop_connection(socket, QStringLiteral("more than %1 replies waiting").arg(ipc_wire::max_queued));
                return;
            }
            reply_queue.enqueue({r.id, r.value});
            if (!executing_reply)
                request_reply_run(0);
        }
    }
    // Cutting once after the loop moves the remaining bytes once, not once per frame.
    read_buffer.remove(0, int(offset));
}

// Must run before the first bytes of a new connection are read, or half a frame from the old one
// would be put in front of them. Queued calls are kept and still run; clearing the closing state
// keeps their answers from counting against the new connection.
void ipc_v2::reset_reader()
{
    read_buffer.clear();
    closing_socket = nullptr;
    closing_reason.clear();
    answers_owed = 0;
}

void ipc_v2::close_after_answers(QAbstractSocket* socket, QString const& reason)
{
    read_buffer.clear();
    // Two calls waiting and one going make 3.
    int const owed = call_queue.size() + (executing_call ? 1 : 0);
    if (owed == 0) {
        drop_connection(socket, reason);
        return;
    }
    qWarning("%s: Reading no more from %s (%s); it is closed once the %d calls before are answered.",
             qUtf8Printable(endpoint_name()), qUtf8Printable(peer_text(socket)), qUtf8Printable(reason), owed);
    closing_socket = socket;
    closing_reason = reason;
    answers_owed = owed;
}

QString ipc_v2::peer_text(QAbstractSocket const* socket)
{
    return QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
}

void ipc_v2::send_reply(int id, QVariant const& result, QString const& command)
{
    // A reply to a peer that has gone goes to the one connected now (a
    // reconnecting controller keeps counting its ids); with none it is dropped.
    if (!is_connected()) {
        qDebug("%s: No peer connected, dropping the reply for command '%s' (%d).", qUtf8Printable(endpoint_name()),
               qUtf8Printable(command), id);
        return;
    }
    QByteArray message = ipc_wire::encode_frame(QStringLiteral("<"), id, ipc_wire::encode_variant(result));
    qDebug("%s: Sending reply for command '%s' (%d).", qUtf8Printable(endpoint_name()), qUtf8Printable(command), id);
    send_data(message);
}

void ipc_v2::execute_next_call()
{
    // Cleared before anything else, so that requests made during the handler or its waits can
    // schedule a run.
    call_run_scheduled = false;
    // A run scheduled before the queue was paused waits for the resume,
    // which schedules one of its own.
    int const at = runnable_call();
    if (at < 0)
        return;
    // A question answered inside another call's run; that run goes on
    // when this returns and schedules the next itself.
    bool const inside_another = executing_call;
    // A call let through a pause runs inside the work that paused the
    // queue: no user input may slip in after it.
    bool const through_pause = paused || inside_another;
    // Set before the handler runs: from here on runnable_call admits only what
    // passes_while_running accepts.
    executing_call = true;
    queued_call call = call_queue.takeAt(at);
    auto it = command_handlers.constFind(call.command);
    if (it == command_handlers.constEnd()) {
        qDebug("%s: No handler registered for command '%s' (%d) .", qUtf8Printable(endpoint_name()),
               qUtf8Printable(call.command), call.id);
        // An unknown command is answered too, with an invalid QVariant, so the caller need not
        // wait for its time-out. It looks the same as the reply of a void command.
        send_reply(call.id, QVariant(), call.command);
    } else {
        handler_type handler = it.value();  // a handler may register others while it runs
        QVariant result = handler(call.arguments);
        send_reply(call.id, result, call.command);
    }
    // The last answer owed to a connection that sent bad bytes closes it.
    if (closing_socket && --answers_owed == 0) {
        // A copy, because drop_connection takes a reference and its reset_reader clears
        // closing_reason.
        QString const reason = closing_reason;
        drop_connection(closing_socket, reason);
    }
    // executing_call stays true, since it belongs to the outer run; only a further question can be
    // scheduled here.
    if (inside_another) {
        if (head_may_run())
            request_call_run(5);
        return;
    }

    QPointer<ipc_v2> alive(this);
    // executing_call is still true during these events, so ordinary calls wait until they are
    // done. The choice was made before the handler ran, so a handler that pauses or resumes the
    // queue does not alter it. The events may delete the endpoint, hence the guarded pointer.
    if (!through_pause)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!alive)
        return;
    executing_call = false;
    if (head_may_run())
        request_call_run(5);
}

void ipc_v2::execute_next_reply()
{
    reply_run_scheduled = false;
    if (executing_reply || reply_queue.isEmpty()) {
        qDebug("%s Returning. executing_reply=%d, reply_queue.isEmpty()=%d", "void vg::ipc_v2::execute_next_reply()",
               int(executing_reply), int(reply_queue.isEmpty()));
        return;
    }
    executing_reply = true;
    queued_reply reply = reply_queue.dequeue();
    process_reply(reply.id, reply.result);
    executing_reply = false;
    if (!reply_queue.isEmpty())
        request_reply_run(5);
}

// Taking the entry out means that a second reply with the same id, or one with an unknown id, is
// ignored.
void ipc_v2::process_reply(int id, QVariant const& result)
{
    ipc_v2_response* response = pending_responses.take(id);
    if (!response)
        return;
    qDebug("%s: Received reply for command '%s' (%d, took %lld ms)", qUtf8Printable(endpoint_name()),
           qUtf8Printable(response->command), id, QDateTime::currentMSecsSinceEpoch() - response->sent_at_ms);
    // Stored before mark_ready, so the value is in place when await() sees the flag.
    response->data = result;
    response->mark_ready();
}

// ---- server ----

ipc_v2_server::ipc_v2_server(QObject* parent) : ipc_v2(parent), tcp_server(new QTcpServer(this))
{
    connect(tcp_server, &QTcpServer::newConnection, this, &ipc_v2_server::new_connection);
}

ipc_v2_server::~ipc_v2_server()
{
    if (peer) {
        // Comes before abort(), which would otherwise emit disconnected() into a server being
        // destroyed.
        disconnect(peer, nullptr, this, nullptr);
        peer->abort();
    }
    tcp_server->close();
}

// The pause is set before listening, so even the first call received is held. False usually means
// the port is taken, which a different name with the same byte sum can cause too.
bool ipc_v2_server::start(QString const& name, bool paused_)
{
    paused = paused_;
    return tcp_server->listen(QHostAddress::LocalHost, name_to_port(name));
}

bool ipc_v2_server::is_listening() const
{
    return tcp_server->isListening();
}

quint16 ipc_v2_server::port() const
{
    return tcp_server->isListening() ? tcp_server->serverPort() : 0;
}

// Fails closed: an owner that cannot be found is refused just like a foreign uid.
QString ipc_v2_server::refusal(QTcpSocket* socket) const
{
    if (!socket->peerAddress().isLoopback())
        return QStringLiteral("not a loopback address");
    // The table lists the peer's own socket (its end first) with the uid of
    // the process that holds it; a socket no process holds any more has none.
    auto owner = ipc_wire::socket_owner(socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                                        socket->localPort());
    if (!owner)
        return QStringLiteral("its socket is not held by any process we can see");
    if (*owner != uint(geteuid()))
        return QStringLiteral("its socket belongs to uid %1, not to %2").arg(*owner).arg(geteuid());
    return {};
}

void ipc_v2_server::new_connection()
{
    while (tcp_server->hasPendingConnections()) {
        QTcpSocket* socket = tcp_server->nextPendingConnection();
        QString refused = refusal(socket);
        if (!refused.isEmpty()) {
            // The current peer keeps the channel.
            qWarning("%s: Refusing the connection from %s: %s", qUtf8Printable(endpoint_name()),
                     qUtf8Printable(peer_text(socket)), qUtf8Printable(refused));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (peer) {
            QTcpSocket* old = peer;
            // Without this, closing the old socket would call peer_disconnected in the middle of
            // the change.
            disconnect(old, nullptr, this, nullptr);
            qInfo("Peer %s:%d disconnected", qUtf8Printable(old->peerAddress().toString()), old->peerPort());
            old->close();
            old->deleteLater();
            peer = nullptr;
        }
        peer = socket;
        reset_reader();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            if (socket == peer)
                on_ready_read(socket);
        });
        connect(socket, &QTcpSocket::disconnected, this, &ipc_v2_server::peer_disconnected);
        qInfo("Peer connected from %s:%d", qUtf8Printable(socket->peerAddress().toString()), socket->peerPort());
        // Bytes that came in before readyRead was connected raised a signal nobody received, so
        // they are read now.
        if (socket->bytesAvailable() > 0)
            on_ready_read(socket);
    }
}

void ipc_v2_server::peer_disconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // A late signal from a replaced socket only frees that socket; peer and the reader state
    // already belong to its successor. Called directly, without a sender, this does nothing.
    if (!socket || socket != peer) {
        if (socket)
            socket->deleteLater();
        return;
    }
    qInfo("Peer %s:%d disconnected", qUtf8Printable(socket->peerAddress().toString()), socket->peerPort());
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
    peer = nullptr;
    reset_reader();
}

void ipc_v2_server::disconnect_peer()
{
    if (!peer)
        return;
    QTcpSocket* socket = peer;
    peer = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    socket->close();
    socket->deleteLater();
    reset_reader();
}

void ipc_v2_server::drop_connection(QAbstractSocket* socket, QString const& reason)
{
    qWarning("%s: Closing the connection of %s: %s", qUtf8Printable(endpoint_name()),
             qUtf8Printable(peer_text(socket)), qUtf8Printable(reason));
    // A socket that has already been replaced must not take the current peer's connection down
    // with it.
    if (socket != peer)
        return;
    peer = nullptr;
    disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    // Deferred because callers such as on_ready_read, and the socket's own signal, may still be on
    // the stack.
    socket->deleteLater();
    reset_reader();
}

bool ipc_v2_server::is_connected() const
{
    return peer && peer->isValid() && peer->isOpen() && peer->state() == QAbstractSocket::ConnectedState;
}

QAbstractSocket::SocketError ipc_v2_server::error() const
{
    return tcp_server->serverError();
}

QString ipc_v2_server::errorString() const
{
    return tcp_server->errorString();
}

// Failures are logged but not reported to the caller, and without a peer the bytes are discarded,
// not kept for the next one.
void ipc_v2_server::send_data(QByteArray const& bytes)
{
    if (!peer) {
        qWarning("%s: No peer to send %d bytes to.", qUtf8Printable(endpoint_name()), bytes.size());
        return;
    }
    qint64 written = peer->write(bytes);
    if (written == -1)
        qWarning("%s: write() failed: %s (%d).", qUtf8Printable(endpoint_name()), qUtf8Printable(peer->errorString()),
                 int(peer->error()));
    else if (written < bytes.size())
        qWarning("%s: Failed to write all data to peer %s. (%lld/%lld)",
                 "virtual void vg::ipc_v2_server::send_data(const QByteArray &)", qUtf8Printable(endpoint_name()),
                 static_cast<long long>(written), static_cast<long long>(bytes.size()));
    // Hands over what the system accepts now instead of waiting for the event loop: after the last
    // answer owed, execute_next_call aborts the socket, and unsent bytes would be lost.
    peer->flush();
}

QString ipc_v2_server::endpoint_name() const
{
    return QStringLiteral("<server>");
}

// ---- client ----

ipc_v2_client::ipc_v2_client(QObject* parent) : ipc_v2(parent), socket(new QTcpSocket(this))
{
    connect(socket, &QTcpSocket::connected, this, [this] {
        qDebug("Connected to %s.", qUtf8Printable(server_name));
        // Reset before ready(), since a receiver may start calling at once. start() waits for the
        // connection, so ready() can be emitted before start() returns.
        reset_reader();
        emit ready();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        qDebug("Disconnected from %s.", qUtf8Printable(server_name));
        // Pending responses are neither failed nor removed here; they wait on across a reconnect.
        reset_reader();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] { on_ready_read(socket); });
}

ipc_v2_client::~ipc_v2_client()
{
    // Keeps the lambdas above from running while the client is being destroyed.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->isOpen())
        socket->close();
}

bool ipc_v2_client::start(QString const& name)
{
    server_name = name;
    // connectToHost needs an unconnected socket; a connection or attempt still open is given up
    // without sending the rest.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
    socket->connectToHost(QHostAddress::LocalHost, name_to_port(name), QIODevice::ReadWrite);
    return socket->waitForConnected(100);
}

bool ipc_v2_client::is_connected() const
{
    return socket->state() == QAbstractSocket::ConnectedState && socket->isValid() && socket->isOpen();
}

QAbstractSocket::SocketError ipc_v2_client::error() const
{
    return socket->error();
}

QString ipc_v2_client::errorString() const
{
    return socket->errorString();
}

void ipc_v2_client::send_data(QByteArray const& bytes)
{
    qint64 written = socket->write(bytes);
    if (written == -1)
        qWarning("%s: write() failed: %s (%d).", qUtf8Printable(endpoint_name()),
                 qUtf8Printable(socket->errorString()), int(socket->error()));
    else if (written < bytes.size())
        qWarning("%s: Failed to write all data to socket. (%lld/%lld)", qUtf8Printable(endpoint_name()),
                 static_cast<long long>(written), static_cast<long long>(bytes.size()));
    socket->flush();
}

QString ipc_v2_client::endpoint_name() const
{
    return server_name;
}

void ipc_v2_client::drop_connection(QAbstractSocket* s, QString const& reason)
{
    qWarning("%s: Closing the connection to %s: %s", qUtf8Printable(endpoint_name()), qUtf8Printable(peer_text(s)),
             qUtf8Printable(reason));
    // The socket object is kept, unlike on the server, and nothing reconnects by itself: the owner
    // has to call start() again.
    socket->abort();
    reset_reader();
}

}  // namespace vg
