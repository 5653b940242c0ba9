#pragma once
// The loopback remote-control endpoint: commands registered by name, a
// command queue that can be held, and a server listening on 127.0.0.1 at a
// port derived from its name.

#include <QAbstractSocket>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>

namespace vg {

class ipc_v2 : public QObject {
    Q_OBJECT

public:
    explicit ipc_v2(QObject* parent = nullptr);

    // A later registration of a name replaces the earlier one.
    void register_command(QString const& name, std::function<QVariant(QVariantMap)> const& handler);
    void register_void_command(QString const& name, std::function<void(QVariantMap)> const& handler);

    // Lets queued commands run again.
    void resume_command_queue();

    // 1025 + S mod 64511, S the sum of the name's UTF-8 bytes taken as signed
    // 8-bit values, mod 65536: "vg.halvern.ipc" gives 2406.
    static quint16 name_to_port(QString const& name);

protected:
    std::map<QString, std::function<QVariant(QVariantMap)>> commands;
    std::map<QString, std::function<void(QVariantMap)>> void_commands;
    // Commands received while it is set wait in the queue.
    bool paused = false;
};

class ipc_v2_server : public ipc_v2 {
    Q_OBJECT

public:
    // Not listening until start().
    explicit ipc_v2_server(QObject* parent = nullptr);
    ~ipc_v2_server() override;

    // Listens on 127.0.0.1 only, at name_to_port(name); `paused` holds the
    // command queue. Returns whether listening started.
    bool start(QString const& name, bool paused);
    bool is_listening() const;
    QAbstractSocket::SocketError error() const;
    QString errorString() const;

private:
    QTcpServer server;
};

}  // namespace vg
