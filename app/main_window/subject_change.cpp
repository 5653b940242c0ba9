// One subject change at a time. Loading a subject lets events run (the
// exiftool read of its side file, the writers of the subject left, the
// "Couldn't open" box), and what arrives then must not act on the window
// while it holds one subject's photo and another's mask shot: the
// controller's commands stay in the server's queue, a close and the hot
// folder's next run are held back, and all of them run once the change has
// ended, on the whole subject it arrived at.

#include "main_window/main_window.h"

#include "files/image_file_loading.h"
#include "files/side_file_writer.h"

#include <QTimer>

MainWindow::subject_change::subject_change(MainWindow& w) : window(w)
{
    if (window.subject_changes_running++ > 0)
        return;
    // Paused already, the queue belongs to the start-up, which resumes it.
    // A question ("Query": busy? the version?) is still answered: it acts
    // on no subject, and "IsBusy" is asked exactly while work like this runs.
    window.queue_paused_for_subject_change = !window.ipc_server.is_paused();
    if (window.queue_paused_for_subject_change)
        window.ipc_server.pause_command_queue(
            [](QString const& command) { return command == QLatin1String("Query"); });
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
    brush_file::side_files().hold_reports(false);
    // From the event loop, after whatever ends the change (a step's render,
    // a command's reply) has run.
    if (w->queue_paused_for_subject_change) {
        w->queue_paused_for_subject_change = false;
        w->ipc_server.resume_command_queue();
    }
    if (w->newcomer_after_subject_change) {
        w->newcomer_after_subject_change = false;
        w->schedule_newcomer_run();
    }
    // The flag stays up until the close runs: the controller's quit waits
    // for it.
    if (w->close_after_subject_change)
        QTimer::singleShot(0, w, [w] {
            w->close_after_subject_change = false;
            w->close();
        });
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
