// The commands a controlling application sends in remote mode. Each runs on
// the GUI thread from the server's call queue, one at a time; a void
// command is answered with an invalid value whether or not it succeeded,
// and its failures show only in the log.
#include "main_window/main_window.h"
#include "files/memory_shortfall.h"
#include "files/side_file_writer.h"
#include "frame/settings_value.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <climits>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

namespace {

// The signature texts the log lines name.
char const* const do_action_signature = "void MainWindow::ipc_do_action(const vg::ipc::IPCFunctionArgsType &)";
char const* const set_path_signature = "void MainWindow::ipc_set_path(const QVariantMap &)";
char const* const load_files_signature = "void MainWindow::ipc_load_files(const QVariantMap &)";
char const* const set_brush_signature = "void MainWindow::ipc_set_brush(const QVariantMap &)";
char const* const save_brush_signature = "void MainWindow::ipc_save_brush(const QVariantMap &)";
char const* const query_signature = "QVariant MainWindow::ipc_query(const QVariantMap &) const";
char const* const save_before_switch_signature =
    "QVariant MainWindow::ipc_save_before_folder_switch(const QVariantMap &) const";

bool remote_flag(char const* name)
{
    return vg::global_storage<std::string, bool>::get(name, false);
}

void set_remote_flag(char const* name, bool value)
{
    vg::global_storage<std::string, bool>::set(name, value);
}

// A box set to the state it has already triggers nothing; a change runs
// its own toggled handler.
void set_checked(vg::checkbox* box, bool on)
{
    if (box != nullptr)
        box->setChecked(on);
}

// One row of "DoAction": the name, whether it needs the AI integration, and
// what it does.
struct remote_action {
    char const* name;
    bool needs_ai;
    void (*run)(MainWindow& window);
};

remote_action const remote_actions[] = {
    {"ExportAllInFolder", false,
     [](MainWindow& w) {
         // After the reply: the export runs its own event loop turns. What
         // the controller sends meanwhile waits for the run.
         w.hold_for_folder_export();
         QTimer::singleShot(0, &w, SLOT(slot_save_folder()));
     }},
    {"ActivateWindow", false,
     [](MainWindow& w) {
         w.activateWindow();
         w.raise();
     }},
    {"EnableAutoAIMode", true,
     [](MainWindow& w) {
         set_checked(w.cb_auto_ai_mask, true);
         set_remote_flag("remote_auto_ai_mode", true);
     }},
    {"DisableAutoAIMode", true,
     [](MainWindow& w) {
         set_checked(w.cb_auto_ai_mask, false);
         set_remote_flag("remote_auto_ai_mode", false);
     }},
    {"EnableAutoMode", false,
     [](MainWindow& w) {
         set_checked(w.cb_auto_save, true);
         set_remote_flag("remote_auto_mode", true);
     }},
    {"DisableAutoMode", false,
     [](MainWindow& w) {
         set_checked(w.cb_auto_save, false);
         set_remote_flag("remote_auto_mode", false);
     }},
    {"RefreshNewcomer", false,
     [](MainWindow& w) {
         w.refresh_detect_newcomer_list();
         w.update_thumbnails();
     }},
    {"Quit", false, [](MainWindow& w) { w.quit_for_controller(); }},
};

// A text argument longer than any path: it can name no file, and would only
// make a box title, a log line or a file name of megabytes. Its key, or
// nothing when every text argument fits.
QString overlong_argument(QVariantMap const& args)
{
    for (auto it = args.cbegin(); it != args.cend(); ++it) {
        int const type = it.value().userType();
        if (type != QMetaType::QString && type != QMetaType::QByteArray)
            continue;
        QString const text = it.value().toString();
        if (text.size() >= PATH_MAX || text.toUtf8().size() >= PATH_MAX)
            return it.key();
    }
    return {};
}

// Every command runs unattended (nobody is there to answer a box: a file
// that cannot be opened is logged and the command answered as usual), and
// is refused when a text argument is longer than a path can be.
std::function<QVariant(QVariantMap)> unattended_command(char const* signature,
                                                        std::function<QVariant(QVariantMap const&)> handler)
{
    return [signature, handler = std::move(handler)](QVariantMap args) {
        QString const key = overlong_argument(args);
        if (!key.isEmpty()) {
            qCritical("%s: Invalid IPC message format. \"%s\" is longer than a path can be (%lld bytes).",
                      signature, qUtf8Printable(key),
                      static_cast<long long>(args.value(key).toString().toUtf8().size()));
            return QVariant();
        }
        vg::message_box::unattended_scope unattended;
        return handler(args);
    };
}

}  // namespace

void MainWindow::register_remote_commands()
{
    // A question, and the controller's quit, are answered while another
    // call runs (inside its waits, or a box opened after it).
    ipc_server.answer_while_running(&MainWindow::passes_when_busy);
    // The five commands without a result answer an invalid value.
    auto command = [this](char const* name, char const* signature,
                          std::function<QVariant(QVariantMap const&)> handler) {
        ipc_server.register_command(QLatin1String(name), unattended_command(signature, std::move(handler)));
    };
    command("DoAction", do_action_signature, [this](QVariantMap const& args) {
        ipc_do_action(args);
        return QVariant();
    });
    command("SetPath", set_path_signature, [this](QVariantMap const& args) {
        ipc_set_path(args);
        return QVariant();
    });
    command("LoadFiles", load_files_signature, [this](QVariantMap const& args) {
        ipc_load_files(args);
        return QVariant();
    });
    command("LoadBrush", set_brush_signature, [this](QVariantMap const& args) {
        ipc_set_brush(args);
        return QVariant();
    });
    command("SaveBrush", save_brush_signature, [this](QVariantMap const& args) {
        ipc_save_brush(args);
        return QVariant();
    });
    command("Query", query_signature, [this](QVariantMap const& args) { return ipc_query(args); });
    command("SaveBeforeFolderChange", save_before_switch_signature,
            [this](QVariantMap const& args) { return ipc_save_before_folder_switch(args); });
}

void MainWindow::ipc_do_action(vg::ipc::IPCFunctionArgsType const& args)
{
    qDebug("%s called", do_action_signature);
    if (!args.contains(QStringLiteral("Name"))) {
        qCritical("%s: Invalid IPC message format. Does not contain \"Name\" key", do_action_signature);
        return;
    }
    QString const name = args.value(QStringLiteral("Name")).toString();
    for (remote_action const& action : remote_actions) {
        if (action.needs_ai && !ai_integration_enabled)
            continue;
        if (name != QLatin1String(action.name))
            continue;
        qDebug("IPC: %s called", action.name);
        action.run(*this);
        return;
    }
    if (name == QLatin1String("IgnoreOrientation")) {
        bool const enabled = args.value(QStringLiteral("Enabled"), false).toBool();
        qDebug("IPC: %s(%d) called", "IgnoreOrientation", int(enabled));
        set_checked(cb_ignore_orientation, enabled);
        return;
    }
    std::cerr << "Unknown action for DoAction IPC Call: \"" << name.toStdString() << "\"" << std::endl;
}

void MainWindow::ipc_set_path(QVariantMap const& args)
{
    qDebug("%s called", set_path_signature);
    if (!args.contains(QStringLiteral("Name")) || !args.contains(QStringLiteral("Value"))) {
        qCritical("%s: Invalid IPC message format. Does not contain \"Name\" and \"Value\" keys", set_path_signature);
        return;
    }
    QString const name = args.value(QStringLiteral("Name")).toString();
    QString value = args.value(QStringLiteral("Value")).toString();
    if (!value.endsWith(QLatin1Char('/')))
        value += QLatin1Char('/');
    if (name != QLatin1String("ExportLocation")) {
        qCritical("%s: Unknown path name '%s'. Value is '%s'", set_path_signature, qUtf8Printable(name),
                  qUtf8Printable(value));
        return;
    }
    qInfo("IPC: Setting export location");
    if (le_output_file != nullptr)
        le_output_file->setText(value);
    path_save = value;
    // The output field names the whole target again at once: a save before
    // the next load (auto-save of a waiting newcomer) must not write a
    // result named after the postfix alone into the bare folder.
    set_output_filename();
}

void MainWindow::ipc_load_files(QVariantMap const& args)
{
    qDebug("%s called", load_files_signature);
    bool const has_photo = args.contains(QStringLiteral("Photo"));
    if (!has_photo)
        std::cerr << load_files_signature << " Invalid IPC message format. Does not contain \"Photo\" key"
                  << std::endl;
    if (mask_file_variant && !args.contains(QStringLiteral("Mask"))) {
        std::cerr << load_files_signature << " Invalid IPC message format. Does not contain \"Mask\" key"
                  << std::endl;
        return;
    }
    if (!has_photo)
        return;
    subject_change const change(*this);
    QSize const photo_before(photo.width(), photo.height());
    QSize const mask_before(image_mask_rotated.width(), image_mask_rotated.height());
    QString const photo_file = args.value(QStringLiteral("Photo")).toString();
    QString const mask_file = args.value(QStringLiteral("Mask")).toString();
    decode_pair_ahead(photo_file, mask_file);
    // The subject left is saved first, as the open buttons do, unless the
    // controller had this very result written for its folder change: one
    // result and one notice per subject.
    bool const only_when_loading =
        settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false);
    if (!only_when_loading && photo_original && cb_auto_save != nullptr && cb_auto_save->isChecked()) {
        // Its side file with it, as the open buttons and a step leave a
        // subject.
        save_brush(false, QString());
        auto_save();
    }
    result_saved_before_leaving.reset();
    // In a pair the subject is whole once its mask shot is in: saved on
    // arrival, it is saved after that load, not with the mask shot it
    // replaces. A pair that cannot be loaded whole leaves the subject there.
    if (mask_file_variant)
        load_subject_pair(photo_file, mask_file, true, false);
    else
        load_photo(photo_file, true, false, true, true);
    update_thumbnails();
    // As after the open buttons: pictures of another size are shown whole,
    // the first ones in an empty window too.
    if ((QSize(photo.width(), photo.height()) != photo_before ||
         QSize(image_mask_rotated.width(), image_mask_rotated.height()) != mask_before) &&
        b_zoom_fit != nullptr)
        QTimer::singleShot(0, b_zoom_fit, &QAbstractButton::click);
}

void MainWindow::ipc_set_brush(QVariantMap const& args)
{
    qDebug("%s called", set_brush_signature);
    if (!args.contains(QStringLiteral("Filename"))) {
        qCritical("%s: Invalid IPC message format. Does not contain \"Filename\" key", set_brush_signature);
        return;
    }
    QString const file = args.value(QStringLiteral("Filename")).toString();
    fallback_brush_path = file;
    if (file.isEmpty()) {
        qCritical("%s: Filename is empty or can't be converted to string", set_brush_signature);
        return;
    }
    brush_from_remote = args.value(QStringLiteral("ForceKeepBrush"), false).toBool();
    qInfo("%s: Loading brush '%s', force keep: %d", set_brush_signature, qUtf8Printable(file),
          int(brush_from_remote));
    memory_shortfall::within(*this, file, [this, &file] {
        load_brush(true, file);

        int const width = photo.width();
        int const height = photo.height();
        if (width > 0 && height > 0) {
            if (brush_layer.width() <= 0 || brush_layer.height() <= 0) {
                // A missing or unreadable file leaves no layer: scaling nothing
                // would give a photo-sized plane of whatever memory held.
                vg::image_unified_w8 neutral(width, height, false);
                std::memset(neutral.data(), 127, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
                brush_layer = std::move(neutral);
            } else if (brush_layer.width() != width || brush_layer.height() != height) {
                brush_layer = brush_layer.scaled_bilinear(width, height);
            }
        }
        update_images();
    });
}

void MainWindow::ipc_save_brush(QVariantMap const& args)
{
    QString const name = args.value(QStringLiteral("FileName")).toString();
    if (!name.isEmpty()) {
        qDebug("%s(%s) called", save_brush_signature, qUtf8Printable(name));
        save_brush(false, name);
    } else {
        qDebug("%s called", save_brush_signature);
        save_brush(false, QString());
    }
    // The reply tells the controller the file is there to read.
    brush_file::side_files().wait_for_all();
}

QVariant MainWindow::ipc_query(QVariantMap const& args) const
{
    qDebug("%s called", query_signature);
    QString const value = args.value(QStringLiteral("Value")).toString();
    if (value == QLatin1String("AutoModeAIActive"))
        return remote_flag("remote_auto_ai_mode");
    if (value == QLatin1String("AutoModeActive"))
        return remote_flag("remote_auto_mode");
    if (value == QLatin1String("Version"))
        return QCoreApplication::applicationVersion();
    if (value == QLatin1String("IsBusy")) {
        bool const busy = ipc_status.is_busy_saving || ipc_status.is_busy_newcomer_queue;
        qDebug("ipc_query IsBusy=%d (is_busy_saving=%d, is_busy_newcomer_queue=%d).", int(busy),
               int(ipc_status.is_busy_saving), int(ipc_status.is_busy_newcomer_queue));
        return busy;
    }
    if (value == QLatin1String("NeedsSaveBeforeFolderSwitch"))
        return bool(photo_original) && cb_auto_save != nullptr && cb_auto_save->isChecked() &&
               !settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false);
    qCritical("%s: Unknow value '%s'.", query_signature, qUtf8Printable(value));
    return {};
}

QVariant MainWindow::ipc_save_before_folder_switch(QVariantMap const&) const
{
    qDebug("%s called", save_before_switch_signature);
    if (settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false) || cb_auto_save == nullptr ||
        !cb_auto_save->isChecked()) {
        qDebug("%s: Not necessary: Automatically saving right after image is loaded.", save_before_switch_signature);
        return false;
    }
    if (!photo_original) {
        qDebug("%s: Not necessary: No input image.", save_before_switch_signature);
        return false;
    }
    qDebug("%s: Saving result.", save_before_switch_signature);
    // The reply goes out when this returns, before the save starts.
    save_for_switch_when_whole(const_cast<MainWindow*>(this), 0);
    return true;
}

void MainWindow::save_for_switch_when_whole(MainWindow* window, int delay_ms)
{
    QTimer::singleShot(delay_ms, window, [window] {
        // A step or a hot-folder pair begun since the reply: the save waits
        // for the whole subject it arrives at.
        if (window->subject_changing())
            return save_for_switch_when_whole(window, 10);
        // Asked for by the controller: a failure is logged and reported in
        // the "ImageSaved" notice, not asked about. Only a result written
        // whole spares the subject its save when it is left.
        vg::message_box::unattended_scope unattended;
        window->result_saved_before_leaving.reset();
        window->saving_before_leaving = true;
        window->slot_save_single();
        window->saving_before_leaving = false;
    });
}
