#include "main_window/main_window.h"

#include "files/side_file_writer.h"
#include "frame/settings_value.h"
#include "main_window/on_scope_exit.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/message_box.h>

#include <QCloseEvent>
#include <QGraphicsScene>

#include <optional>

void MainWindow::closeEvent(QCloseEvent* event)
{
    // In the middle of a subject change the window may hold half of two
    // subjects: the close comes once the change has ended.
    if (subject_changing()) {
        close_after_subject_change = true;
        event->ignore();
        return;
    }
    close_running = true;
    on_scope_exit done{[this] { close_running = false; }};
    // A close nobody watches (the controller's "Quit") stops at no box: a
    // save that fails is logged and reported in its notice.
    std::optional<vg::message_box::unattended_scope> unattended;
    if (close_unattended)
        unattended.emplace();
    // The subject a step left may still be being written: it is reported
    // (its notice, or its failure) before the window goes.
    collect_background_save();
    bool const only_when_loading = settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false);
    if (cb_auto_save != nullptr && cb_auto_save->isChecked() && !only_when_loading) {
        QMessageBox::StandardButton answer = QMessageBox::Yes;
        if (vg::message_box::unattended()) {
            // Auto Save asks for every subject to be saved when it is left;
            // without anyone to ask, the question's default answer holds.
            qInfo("Closing with \"Auto Save\" on and nobody to answer \"Save current image?\": the current "
                  "image is saved.");
        } else {
            answer = vg::message_box::question(
                this, tr("Save current image?"),
                tr("You have activated the \"auto save\" function and the current image was not saved so "
                   "far.\nDo you want to save it before closing Halvern?"),
                QMessageBox::Yes | QMessageBox::No | QMessageBox::Abort, QMessageBox::Yes);
        }
        if (answer == QMessageBox::Abort) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes)
            auto_save();
    }
    // The side files of the subjects left are on the drive when the window
    // goes.
    brush_file::side_files().wait_for_all();
    settings.setValue(QStringLiteral("window_geometry"), saveGeometry());
    // Written while the person is still there to hear that it failed.
    save_settings();
    write_settings_file(true);
    if (external_view != nullptr && external_view->isVisible())
        external_view->close();
    event->accept();
}

void MainWindow::stop_background_work()
{
    if (half_second_timer != nullptr)
        half_second_timer->stop();
    optimizer_timer.stop();
    newcomer_next_run.stop();
    newcomer_watcher.blockSignals(true);
}

MainWindow::~MainWindow()
{
    // Saving the subject below waits on exiftool, which runs timers and
    // delivers the watcher's signals meanwhile: nothing may start work on
    // this window from here on.
    stop_background_work();

    if (display_profile != nullptr) {
        cmsCloseProfile(display_profile);
        display_profile = nullptr;
    }

    if (!vg::global_storage<std::string, bool>::get("in_remote_mode", false))
        save_brush(false, QString());
    if (test_seam_exit_save)
        test_seam_exit_save(*this);
    brush_file::side_files().wait_for_all();

    save_settings();
    write_settings_file(false);

    // The external preview and its scene have no parent.
    if (external_view != nullptr) {
        QGraphicsScene* external_scene = external_view->scene();
        delete external_view;
        external_view = nullptr;
        delete external_scene;
        scene_photo_external = nullptr;
    }

    // Views and buttons of a later window must not reach this one.
    if (instance == this)
        instance = nullptr;
}
