// One action at a time. Loading a subject lets events run (the exiftool
// read of its side file, the writers of the subject left, the "Couldn't
// open" box), and so do a save, the folder export, the delete and the
// close; what arrives then must not act on the window while it holds one
// subject's photo and another's mask shot, or half an export: the
// controller's commands stay in the server's queue, a close and the hot
// folder's next run are held back, and all of them run once the action has
// ended, on the whole subject it arrived at.

#include "main_window/main_window.h"

#include "files/image_file_loading.h"
#include "files/side_file_writer.h"

#include <QTimer>

bool MainWindow::is_controller_quit(QString const& command, QVariantMap const& arguments)
{
    return command == QLatin1String("DoAction") &&
           arguments.value(QStringLiteral("Name")).toString() == QLatin1String("Quit");
}

bool MainWindow::passes_when_busy(QString const& command, QVariantMap const& arguments)
{
    return command == QLatin1String("Query") || is_controller_quit(command, arguments);
}

MainWindow::subject_change::subject_change(MainWindow& w) : window(w)
{
    if (window.subject_changes_running++ > 0)
        return;
    // Paused already by an action that has just ended, the queue is
    // released later by that action; paused by the start-up, the start-up
    // resumes it.
    if (!window.queue_paused_for_subject_change && !window.ipc_server.is_paused()) {
        window.queue_paused_for_subject_change = true;
        window.ipc_server.pause_command_queue(&MainWindow::passes_when_busy, &MainWindow::is_controller_quit);
    }
    // Nothing is encoded ahead from half a subject: encode_result_ahead
    // waits while a change runs. Its timer is left alone, as a look at the
    // hot folder that finds nothing new changes no subject.
    brush_file::side_files().hold_reports(true);
}

MainWindow::subject_change::~subject_change()
{
    if (--window.subject_changes_running > 0)
        return;
    MainWindow* const w = &window;
    // A hot-folder pair that could not be taken up leaves the window with
    // the subject it was saved for: that save stands for its next leave.
    if (w->newcomer_run_active && !w->leaving_save_subject.isEmpty() &&
        w->leaving_save_subject == w->shown_subject_key()) {
        w->keep_stopped_step_save();
        // Composing it lets events through: a change the hot folder was
        // told of meanwhile, while its run was still on, gets a run of its
        // own.
        if (w->newcomer_look_again)
            w->newcomer_after_subject_change = true;
    }
    w->leaving_save_subject.clear();
    // Strokes kept aside for a shot whose name another picture took are
    // asked about once per leave: a subject still shown after the change
    // (a stopped step) may get more strokes, asked about when it is left.
    w->side_file_kept_aside_for.clear();
    brush_file::side_files().hold_reports(false);
    // The window goes: the calls still waiting are not taken up, nor is a
    // pair from the hot folder.
    if (w->closed)
        return;
    // The calls held run from the event loop, after whatever ends the
    // change (a step's render, a command's reply), and after the person's
    // keys and clicks that waited for the change: a call run first may
    // show the saving dialog, which takes the keys meant for the window (a
    // Ctrl+Q would be lost). Two turns of the loop: the input waiting now
    // is delivered in the first.
    if (w->queue_paused_for_subject_change)
        QTimer::singleShot(0, w, [w] {
            QTimer::singleShot(0, w, [w] {
                // The controller's quit is under way: what it sent before
                // waits for nothing more.
                if (w->subject_changing() || w->closed || !w->queue_paused_for_subject_change ||
                    (w->close_pending && w->close_unattended))
                    return;
                w->queue_paused_for_subject_change = false;
                w->ipc_server.resume_command_queue();
            });
        });
    if (w->newcomer_after_subject_change) {
        w->newcomer_after_subject_change = false;
        w->schedule_newcomer_run();
    }
    if (w->close_pending)
        w->close_when_free();
}

void MainWindow::restore_subject(QString const& photo_file, QString const& mask_file)
{
    bool const mask_moved = mask_file_variant && !mask_file.isEmpty() && mask_path != mask_file;
    bool const photo_moved = !photo_file.isEmpty() && photo_path != photo_file;
    if (!mask_moved && !photo_moved)
        return;
    qWarning("The next subject could not be loaded whole; %s and %s are loaded back.", qUtf8Printable(photo_file),
             qUtf8Printable(mask_file));
    // Both were in the window a moment ago: the image buffer has them. The
    // side file goes with the mask shot (and with the photo where there is
    // no mask shot); the one left was handed to its writer when the subject
    // was left, and its read waits for that write.
    if (photo_moved)
        load_photo(photo_file, false, false, !mask_file_variant, false);
    if (mask_moved)
        load_mask(mask_file, false, false, true, false);
    image_file_loading::forget_handed_over();
    update_images();
}

bool MainWindow::load_subject_pair(QString const& photo_file, QString const& mask_file, bool photo_recompose,
                                   bool photo_auto_save_allowed)
{
    subject_change const change(*this);
    QString const left_photo = photo_path;
    QString const left_mask = mask_path;
    load_photo(photo_file, photo_recompose, false, true, photo_auto_save_allowed);
    if (!mask_file_variant)
        return photo_path == photo_file;
    // A photo that did not come in leaves its mask shot out too.
    bool whole = photo_path == photo_file && load_mask(mask_file, true, false, true, true);
    if (!whole && (!left_photo.isEmpty() || !left_mask.isEmpty()))
        restore_subject(left_photo, left_mask);
    return whole;
}
