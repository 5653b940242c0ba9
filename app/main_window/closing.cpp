#include "main_window/main_window.h"

#include "frame/settings_file.h"

#include "files/side_file_writer.h"
#include "frame/settings_value.h"
#include "main_window/on_scope_exit.h"
#include "output/hv_dialog_saving.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/modal_loop.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGraphicsScene>
#include <QTimer>

#include <optional>

bool MainWindow::close_held() const
{
    return close_running || subject_changing() || vg::modal_loop::running() > 0;
}

void MainWindow::close_when_free()
{
    close_pending = true;
    if (close_attempt_scheduled)
        return;
    close_attempt_scheduled = true;
    // A window of the person's that has been closed returns from its event
    // loop within a few turns; an action held by a box may take longer.
    QTimer::singleShot(20, this, [this] {
        close_attempt_scheduled = false;
        if (!close_pending || closed)
            return;
        if (close_held())
            return close_when_free();
        close();
    });
}

void MainWindow::cancel_person_windows()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog == nullptr || dialog == dialog_saving || !dialog->isVisible() ||
            (!dialog->isModal() && dialog->windowModality() == Qt::NonModal))
            continue;
        qInfo("\"%s\" is closed as Cancel: the controller asked the program to quit.",
              qUtf8Printable(dialog->windowTitle()));
        dialog->reject();
    }
}

void MainWindow::quit_for_controller()
{
    close_unattended = true;
    // Nobody is there to answer a box from now on: it is logged.
    if (!quitting_unattended)
        quitting_unattended.emplace();
    // Their event loops run inside the code that opened them, on this
    // window: they end before the window can go.
    cancel_person_windows();
    // After the reply, which goes out when the call returns.
    close_when_free();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // In the middle of an action the window may hold half of two subjects,
    // or a window of the person's runs on it: the close comes once nothing
    // holds it.
    if (close_held()) {
        event->ignore();
        close_when_free();
        return;
    }
    close_pending = false;
    closed = false;
    // The question and the save let events run: the controller's calls
    // wait for the close (its "Quit" joins it), and the hot folder takes
    // nothing up in the middle of it.
    subject_change const one_piece(*this);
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
            // The controller's "Quit" came while the question was up (and
            // closed it): nobody may keep the program open or lose the
            // subject, so its default answer holds whatever was answered.
            if (close_unattended) {
                qInfo("The controller asked the program to quit while \"Save current image?\" was up: the "
                      "current image is saved.");
                answer = QMessageBox::Yes;
                unattended.emplace();
            }
        }
        if (answer == QMessageBox::Abort) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes) {
            auto_save();
            // Leaving the subject with its result saved writes its side
            // file too, as a step does; the controller's close included,
            // which writes none otherwise.
            save_brush(false, QString());
            side_file_written_at_close = true;
        }
    }
    // The side files of the subjects left are on the drive when the window
    // goes, and a side file that could not be written is told while the
    // person is still there (the close holds reports as a subject change
    // does; held past it, the box would never be shown).
    brush_file::side_files().wait_for_all();
    brush_file::side_files().report_before_closing();
    settings.setValue(QStringLiteral("window_geometry"), saveGeometry());
    // Written while the person is still there to hear that it failed.
    save_settings();
    write_settings_file(true);
    if (external_view != nullptr && external_view->isVisible())
        external_view->close();
    // From here on nothing more is taken up: the calls still waiting, the
    // hot folder's next pair.
    closed = true;
    // The program ends also where another of its windows (the log) is
    // still open: the controller asked it to.
    if (close_unattended)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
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

    if (!side_file_written_at_close && !vg::global_storage<std::string, bool>::get("in_remote_mode", false))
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
    settings_file::release(&settings);
}
