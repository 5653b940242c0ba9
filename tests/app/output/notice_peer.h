#pragma once
// A controlling application on the loopback channel: connects to the
// window's server and records every "ActionDone" notice it receives, with
// the failure it reports.

#include "main_window/main_window.h"
#include "ipc/remote_support.h"

#include <vg/ipc/ipc_v2.h>

#include <QStringList>

struct notice_peer {
    explicit notice_peer(MainWindow& window)
    {
        name = remote_test::start_on_free_name(window.ipc_server, false, QStringLiteral("halvern.output-test"));
        client.register_void_command(QStringLiteral("ActionDone"), [this](QVariantMap arguments) {
            notices << arguments.value("Name").toString();
            errors << arguments.value("Error").toString();
        });
        connected = !name.isEmpty() && client.start(name) &&
                    remote_test::wait_until([&window] { return window.ipc_server.is_connected(); });
    }

    // Waits a while for `count` notices; the list as it then stands.
    QStringList received(int count, int timeout_ms = 2000)
    {
        remote_test::wait_until([&] { return notices.size() >= count; }, timeout_ms);
        return notices;
    }

    QString name;
    vg::ipc_v2_client client;
    QStringList notices;
    QStringList errors;  // per notice; empty for none
    bool connected = false;
};
