// A colour picked in the viewport goes to the controller's colour variable
// in remote mode ("SetMetadata"); an answer other than success is shown.
#include "main_window/main_window.h"
#include "frame/settings_value.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/message_box.h>

#include <QDebug>
#include <QMap>

#include <string>

// Sends a picked colour under the configured variable code, without waiting for the answer. The
// finished signal brings the response to on_set_metadata_reply, which stays silent on code 0 and
// otherwise shows the text set_metadata_reply_text finds for the code. That handler also disposes
// of the response on both of its ways out.
void MainWindow::on_color_picked(QColor color)
{
    qDebug() << "Picked color:" << color;
    bool const remote = vg::global_storage<std::string, bool>::get("in_remote_mode", false);
    bool const pick = settings_value::read_bool(settings, QStringLiteral("pick_bl_color_metadata"), false);
    QString const code = settings_value::read_string(settings, QStringLiteral("bl_color_metadata"), QString());

    // All three conditions are needed; the log line shows which one was missing.
    if (!remote || !pick || code.isEmpty()) {
        qDebug("Not sending picked color to BL. in_remote_mode: %d, pick_bl_color_metadata: %d, "
               "bl_color_metadata: '%s'",
               int(remote), int(pick), qUtf8Printable(code));
        return;
    }
    // Before the controller has connected nothing is sent.
    if (!ipc_server.is_connected())
        return;
    qDebug("Dending picked color to BL. pick_bl_color_metadata: %d, bl_color_metadata: '%s'", 1,
           qUtf8Printable(code));
    vg::ipc_v2_response* response = ipc_server.call_async(
        QStringLiteral("SetMetadata"), {{QStringLiteral("Code"), code}, {QStringLiteral("Value"), QVariant(color)}});
    // With this window as context, the connection ends when the window is destroyed, so the lambda
    // cannot run on a dead window.
    connect(response, &vg::ipc_v2_response::finished, this, [this, response] { on_set_metadata_reply(response); });
}

QString MainWindow::set_metadata_reply_text(int code)
{
    // Built on the first call and kept, so the texts stay in the language active then.
    static QMap<int, QString> const texts{
        {-1, tr("IPC command failed.")},
        {1, tr("Metadata variable not found.")},
        {2, tr("Metadata variable not compatible.")},
    };
    auto const it = texts.constFind(code);
    // A code outside the table still yields a text: 7 gives "Unknown error (7)."
    return it != texts.constEnd() ? it.value() : tr("Unknown error (%1).").arg(code);
}

void MainWindow::on_set_metadata_reply(vg::ipc_v2_response* response)
{
    // Stays -1 when the response is not ready, which selects "IPC command failed."
    int code = -1;
    if (response->is_ready()) {
        // A value that is no number converts to 0: success.
        code = response->get_data().toInt();
        if (code == 0) {
            // Deferred because the response is still emitting finished when this runs; deleting it
            // directly would destroy the sender inside its own signal.
            response->deleteLater();
            return;
        }
    }
    vg::message_box::warning(this, tr("Can't set metadata"),
                             tr("Can't set metadata variable:\n%1\n\nPlease make sure you have selected a valid color "
                                "variable in the settings dialog.")
                                 .arg(set_metadata_reply_text(code)),
                             QMessageBox::Ok);
    response->deleteLater();
}
