#pragma once
// The older one-way command channel over local sockets: one end calls a
// named command with an argument map, the other runs the callback
// registered under that name. No replies, no ids. The program itself talks
// only the request/reply channel of ipc_v2.h; these classes stay for peers
// that still use the local socket.
//
// Frames (ipc_wire.h): command (QString), payload (QByteArray holding one
// QVariant with the map), with the same limits and payload check as the
// request/reply channel. The server's socket is reachable by our own user
// only, and listening never takes a name from a server that still answers.

#include <QByteArray>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPair>
#include <QQueue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QLocalServer;
class QLocalSocket;

namespace vg {

class ipc : public QObject {
    Q_OBJECT
public:
    using IPCFunctionArgsType = QVariantMap;
    using callback_type = std::function<void(IPCFunctionArgsType const&)>;

    explicit ipc(QObject* parent = nullptr);

    // Adds or replaces the callback of a command.
    void register_callback(QString const& command, callback_type const& callback);
    // Sends the command with its arguments to the other end.
    void call(QString const& command, QVariantMap const& args);

public slots:
    virtual bool is_connected() const = 0;
    virtual void do_call(QString const& command, QByteArray const& payload) = 0;

protected slots:
    void execute_next();

protected:
    // Queues a received command; a value that is no valid variant still
    // runs the callback, with an empty map.
    void decode_payload(QString const& command, QVariant const& value);
    void run_callback(QString const& command, QVariantMap const& args);
    // Reads every complete frame from `socket`; on a frame that breaks the
    // rules returns false with the reason, and the caller closes the socket.
    bool read_frames(QLocalSocket* socket, QString& reason);
    void reset_reader() { read_buffer.clear(); }
    static void write_frame(QLocalSocket* socket, QString const& command, QByteArray const& payload);

    QMap<QString, callback_type> callbacks;
    bool busy = false;
    QQueue<QPair<QString, QVariantMap>> queue;

private:
    QByteArray read_buffer;
};

class ipc_client : public ipc {
    Q_OBJECT
public:
    explicit ipc_client(QObject* parent = nullptr);
    ~ipc_client() override;

    // Connects to the local server of that name, waiting at most 100 ms.
    void use(QString const& endpoint);

    bool is_connected() const override;
    void do_call(QString const& command, QByteArray const& payload) override;

private slots:
    void on_received_data();
    void on_server_closed();

private:
    QLocalSocket* socket;
    QString endpoint;
};

class ipc_server : public ipc {
    Q_OBJECT
public:
    explicit ipc_server(QObject* parent = nullptr);
    ~ipc_server() override;

    // Fails while another server answers under the name; a name left behind
    // by a server that is gone is taken over.
    bool listen(QString const& name);
    bool is_listening() const;
    // Path of the socket file while listening.
    QString full_server_name() const;

    bool is_connected() const override;
    void do_call(QString const& command, QByteArray const& payload) override;

private slots:
    void on_server_connection_pending();
    void on_peer_received_data();
    void on_peer_closed();

private:
    QLocalServer* local_server;
    QLocalSocket* peer = nullptr;
    QMetaObject::Connection peer_ready_read;
    QMetaObject::Connection peer_disconnected;
};

}  // namespace vg
