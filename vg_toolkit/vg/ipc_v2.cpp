/*
 * Stores command handlers by name in two maps and runs a TCP server on the loopback address, at a
 * port computed from the server's name.
 */
#include "vg/ipc_v2.h"

#include <QHostAddress>

namespace vg {

ipc_v2::ipc_v2(QObject* parent) : QObject(parent) {}

void ipc_v2::register_command(QString const& name, std::function<QVariant(QVariantMap)> const& handler)
{
    commands[name] = handler;
}

void ipc_v2::register_void_command(QString const& name, std::function<void(QVariantMap)> const& handler)
{
    void_commands[name] = handler;
}

void ipc_v2::resume_command_queue()
{
    paused = false;
}

quint16 ipc_v2::name_to_port(QString const& name)
{
    QByteArray const bytes = name.toUtf8();
    int sum = 0;
    // The cast fixes the sign whatever plain char is, and the mask keeps the sum in 0 to 65535.
    // "é" is the bytes -61 and -87: 65475, then 65388, and 1025 + 65388 % 64511 = 1902.
    for (char c : bytes)
        sum = (sum + static_cast<signed char>(c)) & 0xFFFF;
    return static_cast<quint16>(1025 + sum % 64511);
}

ipc_v2_server::ipc_v2_server(QObject* parent) : ipc_v2(parent) {}

ipc_v2_server::~ipc_v2_server()
{
    server.close();
}

bool ipc_v2_server::start(QString const& name, bool paused_at_start)
{
    // Set before listen(), so the queue is already held when the port opens.
    paused = paused_at_start;
    return server.listen(QHostAddress::LocalHost, name_to_port(name));
}

bool ipc_v2_server::is_listening() const
{
    return server.isListening();
}

QAbstractSocket::SocketError ipc_v2_server::error() const
{
    return server.serverError();
}

QString ipc_v2_server::errorString() const
{
    return server.errorString();
}

}  // namespace vg
