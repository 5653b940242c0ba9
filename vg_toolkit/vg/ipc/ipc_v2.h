#pragma once
// Request/reply channel over loopback TCP (port from the endpoint name).
//
// Either end may call: a command with an argument map, answered by exactly
// one reply carrying one value and the call's id (wire format in
// ipc_wire.h). Received calls run one at a time, in arrival order, on the
// owning thread, from single-shot timers; after each, pending events are
// processed once. Received replies complete the ipc_v2_response of their id.
//
// One run of the call queue is scheduled at a time: 0 ms after a call
// arrives at an idle queue (or the queue is resumed), 5 ms after the end of
// the run before while calls wait. Calls that arrive while a run is due or
// going start no run of their own, so no two calls ever run back to back.
// Replies are processed the same way.
//
// The one exception to one call at a time: a call the owner says may be
// answered while it is busy (a question that changes nothing) still runs
// when it heads the queue while another call runs, inside that call's waits
// or a box opened in the event turn after it, in order.
//
// The server listens on 127.0.0.1 only, serves one peer at a time (the
// newest one wins) and accepts a peer only when its socket belongs to our
// own uid. A peer that sends a frame over the limits or a payload that fails
// the check is warned about and disconnected; the server keeps listening.
// The calls it sent before the bad bytes are answered first: nothing more
// is read from the connection, and it is closed once they have run. A peer
// that floods the queue is disconnected at once.

#include <vg/ipc/ipc.h>

#include <QAbstractSocket>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace vg {

// The handle of one outgoing call.
class ipc_v2_response : public QObject {
    Q_OBJECT
public:
    enum ipc_v2_error { Aborted = 0, Timeout = 1 };
    Q_ENUM(ipc_v2_error)

    ipc_v2_response(int id, QString const& command, QObject* parent);

    // Both do nothing once aborted; the signals follow from the event loop.
    void mark_ready();
    void mark_error(ipc_v2_error e);

    bool is_ready() const { return data_ready && !aborted; }
    QVariant get_data() const { return data; }
    // Processes events other than user input until the reply arrives or
    // `ms` have passed; false on time-out (then error(Timeout) follows) or abort.
    bool await(int ms);
    void abort() { aborted = true; }

    int id = 0;
    bool data_ready = false;
    bool aborted = false;
    QVariant data;
    qint64 sent_at_ms = 0;
    QString command;

signals:
    void ready(vg::ipc_v2_response* request);
    void error(vg::ipc_v2_response::ipc_v2_error error);
    void finished();
};

class ipc_v2 : public QObject {
    Q_OBJECT
public:
    using handler_type = std::function<QVariant(QVariantMap)>;

    explicit ipc_v2(QObject* parent = nullptr);
    ~ipc_v2() override;

    // Adds the handler under the name, replacing one of the same name.
    void register_command(QString const& name, std::function<QVariant(QVariantMap)> const& handler);
    // The same for a handler without a result: its reply is an invalid QVariant.
    void register_void_command(QString const& name, std::function<void(QVariantMap)> const& handler);

    // A call's command and arguments.
    using call_test = std::function<bool(QString const& command, QVariantMap const& arguments)>;

    // Paused, received calls wait in the queue; replies are processed regardless.
    void pause_command_queue();
    // Paused, but a call at the head of the queue that `passes` lets through
    // still runs (a question that changes nothing), in order; one that
    // `overtakes` lets through runs even behind calls the pause holds (a
    // call that must not wait for them). Either lets no other events run
    // after it.
    void pause_command_queue(call_test passes, call_test overtakes = nullptr);
    void resume_command_queue();
    // The calls that may run inside another call's run (see above); none
    // unless set. Inside a pause only those the pause lets through as well.
    void answer_while_running(call_test passes);
    bool is_paused() const { return paused; }

    // 1025 + (sum of the UTF-8 bytes as signed 8-bit values, mod 65536) mod 64511.
    static quint16 name_to_port(QString const& name);

public slots:
    virtual bool is_connected() const = 0;
    virtual QAbstractSocket::SocketError error() const = 0;
    virtual QString errorString() const = 0;
    // Sends at once; the response stays registered until its reply arrives.
    virtual vg::ipc_v2_response* call_async(QString const& command, QVariantMap const& args);
    // As call_async; the response deletes itself when it finishes.
    virtual void call_async_void(QString const& command, QVariantMap const& args);
    // The reply's value, or an invalid QVariant when none came within timeout_ms.
    virtual QVariant call_sync(QString const& command, QVariantMap const& args, int timeout_ms);
    virtual void send_data(QByteArray const& bytes) = 0;
    virtual void on_ready_read(QAbstractSocket* socket);
    virtual QString endpoint_name() const = 0;

signals:
    // Emitted by the client when its connection is up.
    void ready();

protected:
    void send_reply(int id, QVariant const& result, QString const& command);
    // Runs the first waiting call (one per run).
    void execute_next_call();
    // Starts a timer that runs execute_next_call after `delay_ms`; only
    // ever called while no run is scheduled.
    virtual void schedule_call_run(int delay_ms);
    void execute_next_reply();
    void process_reply(int id, QVariant const& result);

    // Closes a connection that broke the rules, after a warning naming it.
    virtual void drop_connection(QAbstractSocket* socket, QString const& reason) = 0;
    // Forgets the bytes of a connection that has gone.
    void reset_reader();
    // Stops reading the connection and closes it once the calls that wait
    // now have been answered.
    void close_after_answers(QAbstractSocket* socket, QString const& reason);
    static QString peer_text(QAbstractSocket const* socket);

    struct queued_call {
        QString command;
        qint32 id;
        QVariantMap arguments;
    };
    struct queued_reply {
        qint32 id;
        QVariant result;
    };

    bool paused = false;
    call_test passes_pause;
    call_test overtakes_pause;
    call_test passes_while_running;
    // The place in the queue of the call that may run now: the head, or
    // one that overtakes the calls a pause holds; -1 for none.
    int runnable_call() const;
    bool head_may_run() const { return runnable_call() >= 0; }
    bool executing_call = false;
    QQueue<queued_call> call_queue;
    bool executing_reply = false;
    QQueue<queued_reply> reply_queue;
    int next_id = 1;
    QMap<QString, handler_type> command_handlers;
    QMap<int, ipc_v2_response*> pending_responses;

private:
    void request_call_run(int delay_ms);
    void request_reply_run(int delay_ms);

    QByteArray read_buffer;
    bool call_run_scheduled = false;
    bool reply_run_scheduled = false;
    // A connection that sent bad bytes, the reason, and how many answers
    // it is still owed before it is closed.
    QPointer<QAbstractSocket> closing_socket;
    QString closing_reason;
    int answers_owed = 0;
};

class ipc_v2_server : public ipc_v2 {
    Q_OBJECT
public:
    explicit ipc_v2_server(QObject* parent = nullptr);
    ~ipc_v2_server() override;

    // Listens on 127.0.0.1 at name_to_port(name).
    bool start(QString const& name, bool paused);
    bool is_listening() const;
    // The port actually listened on (0 when not listening).
    quint16 port() const;
    void disconnect_peer();

    bool is_connected() const override;
    QAbstractSocket::SocketError error() const override;
    QString errorString() const override;
    void send_data(QByteArray const& bytes) override;
    QString endpoint_name() const override;

public slots:
    void new_connection();
    void peer_disconnected();

protected:
    void drop_connection(QAbstractSocket* socket, QString const& reason) override;

private:
    // Why a new connection must be refused; empty when it may take the channel.
    QString refusal(QTcpSocket* socket) const;

    QTcpServer* tcp_server;
    QTcpSocket* peer = nullptr;
};

class ipc_v2_client : public ipc_v2 {
    Q_OBJECT
public:
    explicit ipc_v2_client(QObject* parent = nullptr);
    ~ipc_v2_client() override;

    // Connects to 127.0.0.1 at name_to_port(name), waiting at most 100 ms.
    bool start(QString const& name);

    bool is_connected() const override;
    QAbstractSocket::SocketError error() const override;
    QString errorString() const override;
    void send_data(QByteArray const& bytes) override;
    QString endpoint_name() const override;

protected:
    void drop_connection(QAbstractSocket* socket, QString const& reason) override;

private:
    QString server_name;
    QTcpSocket* socket;
};

}  // namespace vg
