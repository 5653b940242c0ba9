/*
 * Turns the first argument --enable-remote into a running IPC server and later lets its waiting
 * commands run. Without that argument start_remote_mode changes nothing and returns true. With it,
 * the commands are registered before ipc_server starts with its queue held, and
 * release_remote_queue must follow once the window is complete, or they stay waiting. A failed
 * start is logged, shown to the user and answered with false.
 */
#include "main_window/main_window.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/message_box.h>

#include <QGuiApplication>

#include <iostream>
#include <string>

bool MainWindow::start_remote_mode(QStringList const& arguments)
{
    // Exactly this word, and only as the first argument.
    if (arguments.size() < 2 || arguments.at(1) != QLatin1String("--enable-remote"))
        return true;

    qDebug("Enabling IPC remote mode");
    std::cout << "Enabling IPC remote mode" << std::endl;
    QGuiApplication::setApplicationDisplayName(QGuiApplication::applicationDisplayName() +
                                               QStringLiteral(" [Remote Mode]"));
    vg::global_storage<std::string, bool>::insert("in_remote_mode", true);

    register_remote_commands();

    // The queue is held until construction is complete: commands that
    // arrive meanwhile run only then.
    if (ipc_server.start(QStringLiteral("vg.halvern.ipc"), true))
        return true;

    QString const reason = ipc_server.errorString();
    int const number = static_cast<int>(ipc_server.error());
    qCritical("Failed to start IPC server: %s (%d)", reason.toUtf8().constData(), number);
    vg::message_box::critical(this, tr("Startup failed"),
                              tr("The IPC remote mode failed to start.\nError: %1 (%2)").arg(reason).arg(number),
                              QMessageBox::Ok);
    remote_start_failed = true;
    return false;
}

void MainWindow::release_remote_queue()
{
    // A normal start without remote mode ends here, so the caller needs no check of its own.
    if (!ipc_server.is_listening())
        return;
    qDebug("Staring IPC queue processing.");
    ipc_server.resume_command_queue();
}
