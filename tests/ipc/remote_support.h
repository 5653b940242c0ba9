#pragma once
// Helpers of the remote-control tests: a private HOME, XDG folders and
// TMPDIR for the whole test binary, waiting on the event loop, servers on a
// free endpoint name, and a raw TCP peer that writes and reads bytes.

#include "support/waiting.h"

#include <vg/ipc/ipc_v2.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace remote_test {

// Points HOME, the XDG folders and TMPDIR into one temporary folder for the
// life of the test binary: no test touches the user's settings or sockets.
class private_home : public ::testing::Environment {
public:
    void SetUp() override
    {
        dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(dir->isValid());
        QByteArray root = QFile::encodeName(dir->path());
        for (char const* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            QByteArray path = root + "/" + name;
            QDir().mkpath(QFile::decodeName(path));
            QFile::setPermissions(QFile::decodeName(path), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv(name, path);
        }
    }
    void TearDown() override { dir.reset(); }

private:
    std::unique_ptr<QTemporaryDir> dir;
};

inline ::testing::Environment* const home_environment = ::testing::AddGlobalTestEnvironment(new private_home);

inline QByteArray hex(char const* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Waiting on the event loop, shared with the other tests.
using test_support::spin;
using test_support::wait_until;

// Starts the server under a name of its own whose port is free; returns it.
inline QString start_on_free_name(vg::ipc_v2_server& server, bool paused, QString const& stem = "halvern.test")
{
    for (int i = 0; i < 200; ++i) {
        QString name = QStringLiteral("%1.%2.%3").arg(stem).arg(QCoreApplication::applicationPid()).arg(i);
        if (server.start(name, paused))
            return name;
    }
    ADD_FAILURE() << "no free port for a test server";
    return {};
}

// A peer that speaks raw bytes over TCP.
class raw_peer {
public:
    explicit raw_peer(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(2000);
    }

    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }

    void send(QByteArray const& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }

    // Collects bytes until `count` arrived or the time is up.
    QByteArray receive(int count, int timeout_ms = 5000)
    {
        wait_until([&] {
            buffer += socket.readAll();
            return buffer.size() >= count || socket.state() != QAbstractSocket::ConnectedState;
        }, timeout_ms);
        buffer += socket.readAll();
        QByteArray head = buffer.left(count);
        buffer.remove(0, head.size());
        return head;
    }

    // True once the server has closed the connection.
    bool closed_by_server(int timeout_ms = 5000)
    {
        return wait_until([&] {
            socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, timeout_ms);
    }

    QTcpSocket socket;
    QByteArray buffer;
};

}  // namespace remote_test
