/*
 * Carries named commands with a map of arguments in both directions between a client and a server
 * on a local socket. An outgoing call is encoded once and handed to the do_call of either end,
 * which writes it as a single frame. Incoming bytes collect in read_buffer, read_frames cuts them
 * into commands, and these wait in a queue from which execute_next runs one callback at a time.
 * Callbacks run from timers, so the thread needs an event loop. The reader is reset for each new
 * connection, so that half a frame from an old one is not joined to new data.
 */
#include <vg/ipc/ipc.h>

#include <vg/ipc/ipc_wire.h>

#include <QDebug>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace vg {

// ---- both ends ----

ipc::ipc(QObject* parent) : QObject(parent) {}

// Keeps one callback per command, the latest replacing the earlier one. A null callback is stored
// too; run_callback then reports it instead of calling it.
void ipc::register_callback(QString const& command, callback_type const& callback)
{
    if (callbacks.contains(command))
        qWarning() << "Overwriting callback" << command;
    if (!callback)
        qWarning() << "Callback for command" << command << "is null!";
    callbacks.insert(command, callback);
}

void ipc::call(QString const& command, QVariantMap const& args)
{
    QByteArray payload = ipc_wire::encode_variant(QVariant(args));
    qDebug() << "Trying to call" << command << "with args" << args;
    do_call(command, payload);
}

void ipc::decode_payload(QString const& command, QVariant const& value)
{
    if (!value.isValid())
        qCritical() << "Deserialized variant is not valid!" << value;
    // An invalid value becomes an empty map, so the command still runs, without arguments.
    queue.enqueue({command, value.toMap()});
    // Deferred to the event loop, so that no callback runs while read_frames is still walking
    // through read_buffer.
    QTimer::singleShot(0, this, &ipc::execute_next);
}

void ipc::run_callback(QString const& command, QVariantMap const& args)
{
    qDebug() << "Trying to run" << command << "with args" << args;
    auto it = callbacks.constFind(command);
    if (it == callbacks.constEnd()) {
        qWarning() << "No callback found for command" << command;
        return;
    }
    if (!it.value()) {
        qCritical() << "Callback for command" << command << "is null!";
        return;
    }
    callback_type callback = it.value();  // it may register others while it runs
    callback(args);
}

void ipc::execute_next()
{
    // A callback may spin its own event loop, for instance with a dialog, and timers of later
    // commands then fire inside it. They return here and their entries stay queued; the timer set
    // at the end of the outer run picks them up.
    if (busy || queue.isEmpty())
        return;
    busy = true;
    auto entry = queue.dequeue();
    run_callback(entry.first, entry.second);
    busy = false;
    if (!queue.isEmpty())
        QTimer::singleShot(5, this, &ipc::execute_next);
}

// Takes whole frames off the buffer and leaves an incomplete tail for the next call: with 130
// bytes and frames of 50, two are queued and 30 bytes stay. On false the buffer is dropped and the
// caller has to end the connection, as the start of the next frame is no longer known. Commands
// decoded before the bad frame have already been queued.
bool ipc::read_frames(QLocalSocket* socket, QString& reason)
{
    read_buffer.append(socket->readAll());
    qsizetype offset = 0;
    for (;;) {
        auto r = ipc_wire::read_legacy_frame(read_buffer.constData() + offset, read_buffer.size() - offset);
        if (r.state == ipc_wire::read_state::need_more)
            break;
        if (r.state == ipc_wire::read_state::error) {
            reason = r.reason;
            read_buffer.clear();
            return false;
        }
        // Checked before queueing, so a peer that sends faster than callbacks finish cannot grow
        // the queue beyond max_queued.
        if (queue.size() >= ipc_wire::max_queued) {
            reason = QStringLiteral("more than %1 commands waiting").arg(ipc_wire::max_queued);
            read_buffer.clear();
            return false;
        }
        offset += r.size;
        decode_payload(r.command, r.value);
    }
    // Removed once after the loop, since the frames are read in place through offsets into this
    // buffer.
    read_buffer.remove(0, int(offset));
    return true;
}

void ipc::write_frame(QLocalSocket* socket, QString const& command, QByteArray const& payload)
{
    QByteArray message = ipc_wire::encode_legacy_frame(command, payload);
    qint64 written = socket->write(message);
    if (written == message.size())
        qDebug() << "Wrote" << written << "bytes to named pipe";
    else
        qCritical() << "Could not write all data. Wrote" << written << "but needed to write" << message.size() << "!";
    // Pushes the data out now rather than when control returns to the event loop.
    socket->flush();
}

// ---- client ----

ipc_client::ipc_client(QObject* parent) : ipc(parent), socket(new QLocalSocket)
{
    connect(socket, &QLocalSocket::readyRead, this, &ipc_client::on_received_data);
    connect(socket, &QLocalSocket::disconnected, this, &ipc_client::on_server_closed);
}

ipc_client::~ipc_client()
{
    // Must come before close(), whose disconnected signal would otherwise call on_server_closed
    // during destruction. The socket has no parent and is deleted by hand.
    disconnect(socket, nullptr, this, nullptr);
    if (socket->isOpen())
        socket->close();
    delete socket;
}

void ipc_client::use(QString const& name)
{
    if (name.isEmpty()) {
        qCritical("ipc_client::use called with empty endpoint. Returning now.");
        return;
    }
    // While the socket is open, a different name is ignored and the old endpoint stays.
    if (socket->isOpen())
        return;
    endpoint = name;
    reset_reader();
    socket->connectToServer(endpoint, QIODevice::ReadWrite);
    // Waits at most 100 ms. The result is not needed here, because the endpoint is remembered and
    // do_call checks the connection.
    socket->waitForConnected(100);
}

bool ipc_client::is_connected() const
{
    return socket->isOpen();
}

void ipc_client::do_call(QString const& command, QByteArray const& payload)
{
    // Connects again on demand, so a call made after the server has gone and come back needs no
    // new use().
    if (!is_connected()) {
        if (endpoint.isEmpty()) {
            qCritical("IPC endpoint is not set! Aborting do_call");
            return;
        }
        if (!socket->isOpen()) {
            reset_reader();
            socket->connectToServer(endpoint, QIODevice::ReadWrite);
            socket->waitForConnected(100);
        }
        if (socket->state() != QLocalSocket::ConnectedState) {
            qCritical("IPC connection %s not open!", qUtf8Printable(endpoint));
            return;
        }
    }
    write_frame(socket, command, payload);
}

void ipc_client::on_received_data()
{
    QString reason;
    if (!read_frames(socket, reason)) {
        qWarning("ipc_client %s: Closing the connection: %s", qUtf8Printable(endpoint), qUtf8Printable(reason));
        socket->abort();
    }
}

void ipc_client::on_server_closed()
{
    qWarning() << "Server closed connection";
    reset_reader();
    // Leaves the socket closed, so that the next do_call connects anew.
    if (socket->isOpen())
        socket->close();
}

// ---- server ----

ipc_server::ipc_server(QObject* parent) : ipc(parent), local_server(new QLocalServer)
{
    // Only our own user may connect: a peer drives the program.
    local_server->setSocketOptions(QLocalServer::UserAccessOption);
    // One further client can wait while the first peer is being served.
    local_server->setMaxPendingConnections(1);
    connect(local_server, &QLocalServer::newConnection, this, &ipc_server::on_server_connection_pending);
}

ipc_server::~ipc_server()
{
    // Both connections are cut before close(), so that on_peer_closed does not run on a
    // half-destroyed server.
    if (peer) {
        disconnect(peer_ready_read);
        disconnect(peer_disconnected);
        if (peer->isOpen())
            peer->close();
    }
    if (local_server->isListening())
        local_server->close();
    delete local_server;  // deletes a peer it still owns
}

bool ipc_server::listen(QString const& name)
{
    // Has to precede the probe, which would otherwise find this very server when it listens again
    // under the same name.
    if (local_server->isListening())
        local_server->close();

    // A name that still answers belongs to a live server: never take it over.
    {
        QLocalSocket probe;
        probe.connectToServer(name, QIODevice::ReadWrite);
        bool live = probe.waitForConnected(100);
        probe.abort();
        if (live) {
            qWarning() << "Failed to listen on endpoint" << name << "a server is answering under that name";
            return false;
        }
    }

    if (local_server->listen(name))
        return true;
    qWarning() << "Failed to listen on endpoint" << name
               << " trying to clean up a previously exising LocalServer that didn't shutdown properly";
    // On Unix a crashed server leaves its socket file behind, which makes listen() fail. Removing
    // it is acceptable only after the probe went unanswered, as it would cut a running server off
    // from new clients.
    QLocalServer::removeServer(name);
    return local_server->listen(name);
}

bool ipc_server::is_listening() const
{
    return local_server->isListening();
}

QString ipc_server::full_server_name() const
{
    return local_server->fullServerName();
}

bool ipc_server::is_connected() const
{
    return peer != nullptr;
}

void ipc_server::do_call(QString const& command, QByteArray const& payload)
{
    // The server cannot open a connection itself; a client has to connect first.
    if (!peer) {
        qCritical("Trying to call a function without peer connected");
        return;
    }
    write_frame(peer, command, payload);
}

void ipc_server::on_server_connection_pending()
{
    if (!local_server->hasPendingConnections())
        return;
    qDebug() << "New pending IPC connection";
    if (peer) {
        // The first peer holds the channel; this one waits until it has gone.
        qDebug() << "Already have a peer. Skipping";
        return;
    }
    qDebug() << "Accepting new peer";
    peer = local_server->nextPendingConnection();
    reset_reader();
    peer_ready_read = connect(peer, &QLocalSocket::readyRead, this, &ipc_server::on_peer_received_data);
    peer_disconnected = connect(peer, &QLocalSocket::disconnected, this, &ipc_server::on_peer_closed);
    // Data that arrived before readyRead was connected gives no new signal, so it is read here.
    if (peer->bytesAvailable() > 0)
        on_peer_received_data();
}

void ipc_server::on_peer_received_data()
{
    if (!peer)
        return;
    QString reason;
    if (!read_frames(peer, reason)) {
        qWarning("ipc_server %s: Closing the connection of the peer: %s", qUtf8Printable(local_server->serverName()),
                 qUtf8Printable(reason));
        // on_peer_closed sets peer to null, hence the copy. It also disconnects the signals, so
        // abort() does not enter it a second time, and it deletes the socket only later, so the
        // pointer is still valid for abort().
        QLocalSocket* socket = peer;
        on_peer_closed();
        socket->abort();
    }
}

void ipc_server::on_peer_closed()
{
    if (!peer) {
        qDebug() << "Peer closing connection but no peer assigned. What is going on?";
        return;
    }
    qDebug() << "Peer closing connection";
    disconnect(peer_ready_read);
    disconnect(peer_disconnected);
    reset_reader();
    // Deferred because this may be running inside a signal of that same socket.
    peer->deleteLater();
    peer = nullptr;
    // A client that connected meanwhile waits in the pending list, and with
    // that list full the server sees no further connection: serve it now.
    if (local_server->hasPendingConnections())
        QTimer::singleShot(0, this, &ipc_server::on_server_connection_pending);
}

}  // namespace vg
