// Saving the current subject's result: the full-size render, the output
// composition and one file per enabled format (MainWindow::save), and the
// commands around it (save_single, auto_save).

#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/on_scope_exit.h"
#include "output/export_folder.h"
#include "output/hv_dialog_saving.h"
#include "output/output_composition.h"
#include "output/output_options.h"
#include "output/result_writer.h"
#include "output/same_folder.h"
#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/scoped_timer.h>
#include <vg/files/file_write.h>
#include <vg/files/freeimage_file_types.h>
#include <vg/image/image_ops_files.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/modal_loop.h>
#include <vg/widgets/radio.h>

#include <QApplication>
#include <QProgressBar>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <new>
#include <optional>
#include <utility>

namespace {

QString with_slash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}


bool same_file(QString const& a, QString const& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    QString const ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool checked(QAbstractButton const* button)
{
    return button != nullptr && button->isChecked();
}

QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

QString save_failure_text(QString const& folder, QString const& reason)
{
    // The folder is fine; asking whether it is writable would send the
    // person looking in the wrong place.
    if (reason == vg::system_reason(ENAMETOOLONG))
        return QCoreApplication::translate("MainWindow", "Can't save at:\n\"%1\"\nThe name of the file is too long "
                                                         "for this drive. Shorten the name of the photo or of the "
                                                         "output file.")
            .arg(folder);
    QString text = QCoreApplication::translate("MainWindow", "Can't save at:\n\"%1\"\nIs the dir writeable and reachable? "
                                                             "Is the drive plugged in / reachable?")
                       .arg(folder);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

// The controller's word of a result not saved: the failure's text, and
// the photo whose result it is (a controller counting notices per photo
// tells by it which one failed).
QString not_saved_notice(QString const& failure, QString const& photo)
{
    if (photo.isEmpty())
        return failure;
    return failure + QLatin1Char('\n') +
           QCoreApplication::translate("MainWindow", "%1: not saved.").arg(QDir::toNativeSeparators(photo));
}

// The failure box; its text, for the controller's notice.
QString show_save_failure(QString const& folder, QString const& reason)
{
    QString const text = save_failure_text(folder, reason);
    vg::message_box::critical(nullptr, QCoreApplication::translate("MainWindow", "Error: Saving failed at: %1").arg(folder),
                              text);
    return text;
}

QString show_border_too_big()
{
    QString const text = QCoreApplication::translate(
        "MainWindow",
        "The border is too big for the image size.\nThe image width and height values have to be at least twice as "
        "high as the border size value.");
    vg::message_box::critical(nullptr, QCoreApplication::translate("MainWindow", "Error"), text);
    return text;
}

}  // namespace

// The window's state as the composition reads it.
output::output_parameters output_options(MainWindow& w)
{
    output::output_parameters o;
    o.background = w.view != nullptr ? static_cast<int>(w.view->background_type) : static_cast<int>(output::transparent);
    if (checked(w.rb_output_size))
        o.mode = output::output_mode::output_size;
    else if (checked(w.rb_output_keep_motive))
        o.mode = output::output_mode::keep_subject;
    else if (checked(w.rb_output_only_center))
        o.mode = output::output_mode::only_center;
    else
        o.mode = output::output_mode::keep_size;
    o.size_x = text_of(w.le_output_size_x);
    o.size_y = text_of(w.le_output_size_y);
    o.size_border = text_of(w.le_output_size_border);
    o.size_border_px = w.rb_output_size_percent == nullptr || !w.rb_output_size_percent->isChecked();
    o.keep_subject_border = text_of(w.le_output_keep_motive_border);
    o.keep_subject_border_px = w.rb_output_keep_motive_percent == nullptr || !w.rb_output_keep_motive_percent->isChecked();
    o.fill = w.combo_output_fit == nullptr || w.combo_output_fit->currentData().toInt() == 1;
    o.shrink_rect_as_subject_size = checked(w.cb_output_shrink_rect_as_subject_size);
    o.subject_bounds = w.rect_subject;
    o.subject_rect = w.rect_output;
    o.mask_shift = w.mask_shift;
    o.append_background_name =
        settings_value::read_bool(w.settings, QStringLiteral("settings_append_background_name"), true);
    o.fill_transparent_with_white =
        settings_value::read_bool(w.settings, QStringLiteral("fill_transparent_with_white"), false);
    o.background_file = text_of(w.le_file_background);
    o.background_blur = w.fader_background_blur != nullptr ? w.fader_background_blur->value() : 0;
    if (w.scene_photo != nullptr) {
        o.photo_scale = w.scene_photo->scale;
        o.photo_offset = QPoint(w.scene_photo->applied_offset_x, w.scene_photo->applied_offset_y);
    }
    o.photo_original_width = w.photo_original.width();
    o.background_image = &w.background;
    o.photo = &w.photo;
    return o;
}

namespace {

int round_half_up(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

// The render and the result go back to the window for the next save to
// write over; a result that shares the render's pixels goes with it.
std::nullptr_t keep_save_buffers(MainWindow& w, output::save_job& job)
{
    bool const shared = job.result && job.composite.width() > 0 &&
                        job.result.data_row(0) == job.composite.data_row(0);
    if (!shared)
        w.save_result = std::move(job.result);
    job.result = vg::image_unified_freeimage();
    w.save_composite = std::move(job.composite);
    return nullptr;
}


}  // namespace

QString MainWindow::ready_export_folder(bool make, bool look_for_drive)
{
    path_save = with_slash(QDir(path_save).absolutePath());
    // The export folder in (or being) a folder of the shown shots that
    // cannot be reached now (renamed away, its card out) is not made
    // anew under that name: the folder could not come back there. The
    // write then fails and says where.
    auto const inside_away = [this](QString const& shots) {
        QString const folder = with_slash(shots);
        return !shots.isEmpty() && path_save.startsWith(folder) && !QFileInfo(folder).isDir();
    };
    // Nor on a mount point whose drive is not mounted: the results would
    // lie on the drive beneath, hidden once it is mounted again.
    QString refused;
    if (look_for_drive && output::on_empty_mount_point(path_save, export_folder_seen))
        refused = tr("The drive of the export folder %1 is not mounted: nothing is written on the mount point "
                     "in its place.")
                      .arg(QDir::toNativeSeparators(path_save));
    bool const may_make = make && refused.isEmpty() && !inside_away(photo_folder) && !inside_away(mask_folder);
    if (may_make)
        QDir().mkpath(path_save);
    if (same_folder(path_save, photo_folder) || same_folder(path_save, mask_folder)) {
        if (may_make)
            QDir(path_save).mkdir(QStringLiteral("output"));
        path_save += QStringLiteral("output/");
    }
    set_output_filename();
    return refused;
}

std::unique_ptr<output::save_job> MainWindow::compose_result(QString target, bool ahead)
{
    vg::scoped_timer timer("compose_result", true);
    // A result composed ahead says nothing and changes nothing the save
    // would not: the caller has checked that the target folder is there.

    // Default target: the name is built here, never taken from a field that
    // may hold a bare folder. A save that starts makes a missing export
    // folder and knows it from then on; during a folder export the folder
    // is the one the run started with (the run waits for it while it is
    // away: one made anew meanwhile is not written into).
    bool const running_export = !folder_run_first_photo.isEmpty();
    output::export_folder folder;
    QString folder_refused;
    if (target.isEmpty()) {
        bool const run_knows_it = running_export && export_run_folder.known;
        folder_refused = ready_export_folder(!ahead && !running_export, !run_knows_it);
        if (running_export) {
            folder = export_run_folder;
        } else if (!ahead && folder_refused.isEmpty()) {
            folder = output::folder_at(path_save);
            if (folder.known)
                export_folder_seen = folder;
        }
        // The folder a failure names, known or not.
        if (folder.path.isEmpty())
            folder.path = path_save;
        // Named after the photo the window holds, whatever the path field
        // shows: a step moves the field before it loads the file.
        if (photo_path.isEmpty() || photo_path.endsWith(QLatin1Char('/')))
            return nullptr;
        target = output_base_path(photo_path);
    }

    border_shrink(false, true);
    timer.lap("A");

    // The progress counts every subject whose save ran to its end, failed
    // or not; a cancelled one is not counted.
    auto count_in_progress = [this] {
        if (dialog_saving != nullptr) {
            dialog_saving->progress->setValue(dialog_saving->progress->value() + 1);
            dialog_saving->calc_eta();
        }
    };

    auto job = std::make_unique<output::save_job>();
    int const width = photo.width();
    int const height = photo.height();
    try {
        // The render goes into the image kept from the last save: a fresh
        // 24 MP image costs far more in page faults than writing over one.
        job->composite = std::move(save_composite);
        if (job->composite.width() != width || job->composite.height() != height)
            job->composite = vg::image_unified_crossbreed(width, height, true);
        else
            job->composite.fill(vg::pixel_argb(0xff000000u));

        auto record = view_record();
        record->image_output = &job->composite;
        record->rect_output = QRectF(round_half_up(rect_output.x()), round_half_up(rect_output.y()),
                                     round_half_up(rect_output.width()), round_half_up(rect_output.height()));
        record->draw_highlights = false;
        record->view_mode = 3;
        update_images(std::move(record), false);
        timer.lap("update_images");
        // A render without a photo leaves nothing to write; one that ran
        // out of memory has said so in its own box.
        if (width <= 0 || height <= 0)
            return nullptr;
        if (ahead && (job->composite.width() != width || job->composite.height() != height))
            return keep_save_buffers(*this, *job);
        if (job->composite.width() != width || job->composite.height() != height) {
            send_action_done(QStringLiteral("ImageSaved"),
                             not_saved_notice(save_failure_text(path_save, tr("Not enough memory for an image of "
                                                                              "this size.")),
                                              photo_path));
            return nullptr;
        }

        output::output_parameters options = output_options(*this);
        // The result of the render's size shares its pixels instead of
        // copying them; the job keeps both.
        options.result_may_share_source = true;
        job->result = std::move(save_result);
        if (options.background == output::background_image) {
            if (ahead)
                return keep_save_buffers(*this, *job);
            output::save_with_background(options, job->result, target, job->composite);
        } else if (!output::save_without_background(options, job->result, target, job->composite)) {
            if (ahead)
                return keep_save_buffers(*this, *job);
            send_action_done(QStringLiteral("ImageSaved"), not_saved_notice(show_border_too_big(), photo_path));
            count_in_progress();
            return nullptr;
        }
        timer.lap("B");
    } catch (std::bad_alloc const&) {
        if (ahead)
            return nullptr;
        send_action_done(QStringLiteral("ImageSaved"),
                         not_saved_notice(show_save_failure(path_save, tr("Not enough memory for an image of this "
                                                                          "size.")),
                                          photo_path));
        count_in_progress();
        return nullptr;
    }

    if (dialog_saving != nullptr && !ahead) {
        if (dialog_saving->cancelled)
            return nullptr;
        job->cancel = &dialog_saving->cancelled;
    }
    job->photo = photo_path;
    job->folder = folder;
    job->folder_refused = folder_refused;

    int const compression = settings_value::read_int(settings, QStringLiteral("settings_format_png_compression"), 1);
    // The writer takes every quality above 99 as zlib level 9 and every one
    // below 10 as none: a hand-edited compression above 9 writes as 9 does,
    // one below 0 as -1 does, and 11 times it cannot overflow.
    int const png_quality = compression == 0 ? 100 : compression == 1 ? 0 : 11 * std::clamp(compression, -1, 9);
    QString const without_transparent = QString(target).remove(QStringLiteral("_transparent_background"));
    // JPEG has no alpha, and BMP results carry none a reader takes (their
    // names drop the transparent suffix): those two get the result flattened
    // onto white. PNG and TIFF keep the alpha.
    struct format {
        char const* key;
        bool on_by_default;
        QString name;
        int quality;
        vg::save_libraries library;
        bool keeps_alpha;
    };
    format const formats[] = {
        {"settings_format_png", true, target + QStringLiteral(".png"),
         png_quality,
         compression == 0 || compression == 1 ? vg::save_libraries::fpng : vg::save_libraries::freeimage, true},
        {"settings_format_tiff", false, target + QStringLiteral(".tif"), -1, vg::save_libraries::freeimage, true},
        {"settings_format_jpeg", false, without_transparent + QStringLiteral(".jpg"),
         settings_value::read_int(settings, QStringLiteral("settings_format_jpeg_quality"), 100),
         vg::save_libraries::freeimage, false},
        {"settings_format_bmp", false, without_transparent + QStringLiteral(".bmp"), -1, vg::save_libraries::freeimage,
         false},
    };
    for (format const& f : formats) {
        if (!settings_value::read_bool(settings, QLatin1String(f.key), f.on_by_default))
            continue;
        output::result_format written{f.name, f.quality, f.library, f.keeps_alpha, QString()};
        // The loaded shots are never written over, whatever the folder
        // texts and the postfix make of the name.
        if (same_file(f.name, photo_path) || same_file(f.name, mask_path))
            written.refused = tr("The file is the loaded photo or mask.");
        // Known before the file appears: the watcher must never take a
        // result for a new shot.
        if (!ahead && same_folder(photo_folder, path_save))
            known_photo_files.insert(f.name);
        if (!ahead && same_folder(mask_folder, path_save))
            known_mask_files.insert(f.name);
        job->formats.push_back(std::move(written));
    }
    return job;
}

bool MainWindow::finish_save(output::save_job& job)
{
    note_folder_export_result(job);
    if (!job.cancelled) {
        // One notice per subject whose save ran to its end, as a controller
        // counts them; a failed one carries the failure box's text. The
        // progress counts the subject either way.
        QString const failure = job.all_written ? QString() : show_save_failure(job.failed_folder, job.failure_reason);
        send_action_done(QStringLiteral("ImageSaved"), failure.isEmpty() ? failure : not_saved_notice(failure, job.photo));
        if (dialog_saving != nullptr) {
            dialog_saving->progress->setValue(dialog_saving->progress->value() + 1);
            dialog_saving->calc_eta();
        }
    }
    keep_save_buffers(*this, job);
    return job.all_written && !job.cancelled;
}

bool MainWindow::written_before_leaving(output::save_job& job)
{
    std::shared_ptr<output::result_fingerprint> const saved = std::move(result_saved_before_leaving);
    stopped_step_save_kept = false;
    if (!saved)
        return false;
    // Wherever the files went: the same formats under the same names, of
    // the same pixels, profile and tags.
    auto const without_folders = [](output::result_fingerprint f) {
        for (output::result_format& format : f.formats)
            format.name = QFileInfo(format.name).fileName();
        return f;
    };
    if (!(without_folders(output::fingerprint_of(job)) == without_folders(*saved)))
        return false;
    qInfo("The result of %s was written before the subject was left and has not changed since: it is not saved "
          "again.",
          qUtf8Printable(photo_path));
    keep_save_buffers(*this, job);
    // Another save ahead of the same leave keeps it for that leave.
    if (saving_before_leaving)
        result_saved_before_leaving = saved;
    return true;
}

bool MainWindow::save(QString target, bool leaving)
{
    vg::scoped_timer timer("save", true);
    ++saves_running;
    on_scope_exit done{[this] { --saves_running; }};
    // A result still being written in the background is reported first.
    collect_background_save();
    bool const default_target = target.isEmpty();
    std::unique_ptr<output::save_job> job = compose_result(std::move(target));
    if (!job)
        return false;
    if (leaving && default_target && written_before_leaving(*job))
        return true;
    // Made before the writing, which may flatten the pixels for a format.
    std::optional<output::result_fingerprint> switch_fingerprint;
    if (saving_before_leaving)
        switch_fingerprint = output::fingerprint_of(*job);
    take_result_ahead(*job);
    output::write_formats(*job);
    timer.lap("actual saving");
    bool const written = finish_save(*job);
    if (written && switch_fingerprint) {
        result_saved_before_leaving = std::make_shared<output::result_fingerprint>(std::move(*switch_fingerprint));
        stopped_step_save_kept = false;
    }
    return written;
}

void MainWindow::keep_stopped_step_save()
{
    // The files of the save are on the drive first, and only a result
    // written whole stands for a later save.
    collect_background_save();
    if (!leaving_save_whole)
        return;
    leaving_save_whole = false;
    // The subject is whole in the window again: composed now, it gives the
    // result the step wrote of it, unless that save was not of it.
    std::unique_ptr<output::save_job> job = compose_result(QString(), true);
    if (!job)
        return;
    result_saved_before_leaving = std::make_shared<output::result_fingerprint>(output::fingerprint_of(*job));
    stopped_step_save_kept = true;
    keep_save_buffers(*this, *job);
}

void MainWindow::save_in_background(bool leaving)
{
    ++saves_running;
    on_scope_exit done{[this] { --saves_running; }};
    collect_background_save();
    std::unique_ptr<output::save_job> job = compose_result(QString());
    if (!job)
        return;
    if (leaving && written_before_leaving(*job)) {
        // The result on the drive is the one this leave would write, and
        // it was written whole: should the subject not be left after all
        // (a step stopped again, a hot-folder pair still not to be taken
        // up), it stands for the next leave again, so that a second try of
        // the same pair does not end in a second write when the subject is
        // left at last.
        leaving_save_whole = true;
        leaving_save_subject = shown_subject_key();
        return;
    }
    take_result_ahead(*job);
    if (!result_writer)
        result_writer = std::make_shared<output::result_writer>();
    result_writer->start(std::move(job));
    if (leaving)
        leaving_save_subject = shown_subject_key();
}

QString MainWindow::shown_subject_key() const
{
    // The very files, not just their inode numbers: a drive gives a deleted
    // shot's number to the next file made, and a new session's shot of the
    // same name must not pass for the subject already saved (the hot folder
    // judges the subject it leaves by the same key). A file's status-change
    // time is new for every file made, whatever else it shares with the one
    // before.
    auto const file = [](image_file_loading::file_state const& state) {
        return QStringLiteral("%1:%2:%3:%4:%5")
            .arg(state.device)
            .arg(state.inode)
            .arg(state.size)
            .arg(state.modified_ns)
            .arg(state.changed_ns);
    };
    return photo_path + QLatin1Char('\n') + mask_path + QLatin1Char('\n') + file(photo_time) + QLatin1Char('\n') +
           file(mask_time);
}

void MainWindow::collect_background_save()
{
    if (!result_writer)
        return;
    std::unique_ptr<output::save_job> job = result_writer->collect();
    if (!job)
        return;
    if (job->encode_only) {
        keep_save_buffers(*this, *job);
        if (job->prepared)
            result_ahead = std::move(job);
        return;
    }
    // A folder export's result whose export folder was away is written
    // again once the folder is back; it is reported then.
    if (keep_for_export_rewrite(job))
        return;
    leaving_save_whole = finish_save(*job);
}

bool MainWindow::holds_a_result() const
{
    return photo_original && (chroma_key_variant || image_mask_rotated.width() > 0);
}

void MainWindow::save_subject_in_background()
{
    if (cb_auto_save == nullptr || !cb_auto_save->isChecked() || (dialog_saving != nullptr && dialog_saving->isVisible()) ||
        !holds_a_result())
        return;
    vg::scoped_timer timer("void MainWindow::auto_save()", true);
    // The busy dialog of auto_save() would only flash over the window for
    // the length of the render: the files are written while the step goes
    // on. Being a new save, it is not stopped by the Cancel of an export
    // that has ended.
    if (dialog_saving != nullptr)
        dialog_saving->cancelled = false;
    save_in_background(true);
    if (!result_writer || !result_writer->outstanding())
        return;
    // Soon after the writer is done, without waiting for it: the step that
    // left the subject goes on meanwhile.
    background_save_timer.setInterval(20);
    connect(&background_save_timer, &QTimer::timeout, this, &MainWindow::report_background_save_when_written,
            Qt::UniqueConnection);
    background_save_timer.start();
}

void MainWindow::report_background_save_when_written()
{
    if (!result_writer || !result_writer->outstanding()) {
        background_save_timer.stop();
        return;
    }
    // Those collect what they handed over themselves, at their own points.
    bool const others_collect =
        saves_running > 0 || newcomer_run_active || (dialog_saving != nullptr && dialog_saving->isVisible());
    if (others_collect || !result_writer->written())
        return;
    background_save_timer.stop();
    collect_background_save();
}

void MainWindow::schedule_result_ahead()
{
    if (!result_ahead_timer.isSingleShot()) {
        result_ahead_timer.setSingleShot(true);
        // Long enough that a user at work (a brush, a fader) is not met by
        // the render of a full-size result between two changes.
        result_ahead_timer.setInterval(500);
        connect(&result_ahead_timer, &QTimer::timeout, this, &MainWindow::encode_result_ahead);
    }
    result_ahead_timer.start();
}

void MainWindow::encode_result_ahead()
{
    // Only a subject Auto Save writes when it is left, and never beside a
    // save or an export in progress.
    if (cb_auto_save == nullptr || !cb_auto_save->isChecked() ||
        settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false) ||
        (dialog_saving != nullptr && dialog_saving->isVisible()) || !holds_a_result() || le_file_photo == nullptr ||
        le_file_photo->text().isEmpty())
        return;
    // Not under a held mouse button (a stroke or a drag may go on), nor
    // while the hot folder takes up a pair, a step or a save is under way or
    // a result is being written: later, then. An earlier result encoded
    // ahead is taken in first: the subject has changed since (a render
    // started this wait).
    auto const later = [this] {
        result_ahead_timer.start();
    };
    if (QApplication::mouseButtons() != Qt::NoButton || newcomer_run_active || updates_suspended || saves_running > 0 ||
        subject_changing())
        return later();
    if (result_writer && result_writer->encoded_ahead_waiting())
        collect_background_save();
    if (result_writer && result_writer->outstanding())
        return later();
    // The save creates a missing output folder; ahead of it nothing is
    // created, so only a folder that is there already is written into.
    QString const folder = with_slash(QDir(path_save).absolutePath());
    if (!QFileInfo(folder).isDir() || same_folder(folder, photo_folder) || same_folder(folder, mask_folder))
        return;

    vg::scoped_timer timer("encode_result_ahead", true);
    std::unique_ptr<output::save_job> job = compose_result(QString(), true);
    if (!job)
        return;
    if (!output::can_encode_ahead(*job)) {
        keep_save_buffers(*this, *job);
        return;
    }
    output::result_fingerprint fingerprint = output::fingerprint_of(*job);
    if (result_ahead && result_ahead->fingerprint == fingerprint) {
        keep_save_buffers(*this, *job);
        return;
    }
    result_ahead.reset();
    job->encode_only = true;
    job->fingerprint = std::move(fingerprint);
    if (!result_writer)
        result_writer = std::make_shared<output::result_writer>();
    result_writer->start(std::move(job));
}

void MainWindow::take_result_ahead(output::save_job& job)
{
    std::shared_ptr<output::save_job> const ahead = std::move(result_ahead);
    if (ahead && ahead->prepared && output::can_encode_ahead(job) && output::fingerprint_of(job) == ahead->fingerprint)
        job.prepared = std::move(ahead->prepared);
}

void MainWindow::send_action_done(QString const& name, QString const& error)
{
    if (!ipc_server.is_connected())
        return;
    QVariantMap arguments{{QStringLiteral("Name"), name}};
    if (!error.isEmpty())
        arguments.insert(QStringLiteral("Error"), error);
    vg::ipc_v2_response* response = ipc_server.call_async(QStringLiteral("ActionDone"), arguments);
    if (response != nullptr)
        connect(response, &vg::ipc_v2_response::finished, response, &QObject::deleteLater);
}

void MainWindow::auto_save(bool in_background)
{
    if (cb_auto_save == nullptr || !cb_auto_save->isChecked() || (dialog_saving != nullptr && dialog_saving->isVisible()))
        return;
    // Its dialog's event turns run what arrives: that waits for the save.
    subject_change const one_piece(*this);
    vg::scoped_timer timer("void MainWindow::auto_save()", true);
    if (dialog_saving != nullptr) {
        dialog_saving->show(false);
        dialog_saving->raise();
    }
    QApplication::processEvents();
    on_scope_exit restore{[this] {
        QApplication::processEvents();
        if (dialog_saving != nullptr)
            dialog_saving->hide();
    }};
    QApplication::processEvents();
    if (holds_a_result()) {
        if (in_background)
            save_in_background(true);
        else
            save(QString(), true);
    }
}

void MainWindow::slot_save_single()
{
    save_single(false);
}

void MainWindow::save_single(bool ask)
{
    // The save lets events run while its dialog shows: a hot-folder pair
    // taken up meanwhile would leave this subject unsaved (no Auto Save
    // runs beside a save) and a command would act on it half-way. They
    // wait for the save, as for a step.
    subject_change const one_piece(*this);
    // Saved by the person, the subject is saved again when it is left.
    if (stopped_step_save_kept && !saving_before_leaving) {
        result_saved_before_leaving.reset();
        stopped_step_save_kept = false;
    }
    auto hide_dialog = [this] {
        if (dialog_saving != nullptr)
            dialog_saving->hide();
    };

    // While another save runs, the view shows the composite with the
    // markings and stains and without the mask border; what the user had
    // comes back on every way out.
    struct view_state {
        int mode;
        bool markings;
        bool stains;
        bool border;
    };
    view_state const before{view_mode, checked(b_highlight_markings), checked(b_show_stain_remover),
                            checked(b_mask_border)};
    auto set_view = [this](view_state const& state) {
        view_mode = state.mode;
        for (auto [button, on] : {std::pair{b_highlight_markings, state.markings},
                                  std::pair{b_show_stain_remover, state.stains}, std::pair{b_mask_border, state.border}})
            if (button != nullptr)
                button->setChecked(on);
    };
    bool const switched = dialog_saving != nullptr && dialog_saving->isVisible() &&
                          !(view_mode == 3 && before.markings && (b_show_stain_remover == nullptr || before.stains) &&
                            !before.border);
    bool view_restored = !switched;
    if (switched) {
        set_view({3, true, true, false});
        if (show_view_mode)
            show_view_mode(3);
        update_images();
    }
    on_scope_exit restore_view{[this, &view_restored, &set_view, before] {
        if (!view_restored) {
            set_view(before);
            update_images();
        }
    }};

    bool const photo_and_mask = mask_file_variant;
    if (!photo || (photo_and_mask && image_mask_rotated.width() <= 0)) {
        hide_dialog();
        vg::message_box::critical(nullptr, tr("Error"),
                                  photo_and_mask ? tr("There's no output image which could be saved.\nYou need to "
                                                      "load a photo and a mask in the same size first.")
                                                 : tr("There's no output image which could be saved.\nYou need to "
                                                      "load a photo first."));
        return;
    }
    if (checked(rb_output_size)) {
        int const x = text_of(le_output_size_x).toInt();
        int const y = text_of(le_output_size_y).toInt();
        int const p = text_of(le_output_size_border).toInt();
        if (!(x > 2LL * p && y > 2LL * p)) {
            hide_dialog();
            show_border_too_big();
            return;
        }
    }

    QString name = photo_and_mask ? text_of(le_file_mask) : text_of(le_file_photo);
    int const dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > name.lastIndexOf(QLatin1Char('/')))
        name.truncate(dot);
    if (ask) {
        QString const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');
        QString folder = settings_value::read_folder(settings, QStringLiteral("dir_save_image"), pictures);
        if (!QFileInfo(folder).isDir())
            folder = pictures;
        QString const chosen = vg::in_modal_loop([&] {
            return QFileDialog::getSaveFileName(this, tr("Save Image"),
                                                folder + QDir::separator() + QFileInfo(name).fileName(),
                                                vg::freeimage_file_extensions::save_filter_normal(true));
        });
        if (chosen.isEmpty())
            return;
        name = chosen;
        settings.setValue(QStringLiteral("dir_save_image"), QFileInfo(chosen).absolutePath());
    }
    if (name.isEmpty())
        return;

    // The default target's brush layer belongs in the subject's side file,
    // which keeps the mask and the settings record; only a chosen name gets
    // the bare layer.
    if (ask && brush_layer.width() > 0 && (markings_changed || settings_changed)) {
        bool uniform = true;
        auto const first = *brush_layer.data_row(0);
        for (int y = 0; uniform && y < brush_layer.height(); ++y) {
            auto const* row = brush_layer.data_row(y);
            for (int x = 0; x < brush_layer.width(); ++x)
                if (row[x] != first) {
                    uniform = false;
                    break;
                }
        }
        if (!uniform) {
            QString const brush_file = name + QStringLiteral(".brush");
            while (!brush_layer.save(brush_file, QStringLiteral("PNG"), 100, vg::save_libraries::fpng, true, true,
                                     false)) {
                if (vg::message_box::critical(nullptr, tr("Saving failed: %1").arg(brush_file),
                                              tr("Can't save:\n\"%1\"\nIs the dir writeable and reachable? Is the "
                                                 "drive plugged in / reachable?")
                                                  .arg(brush_file),
                                              QMessageBox::Retry | QMessageBox::Cancel,
                                              QMessageBox::Retry) != QMessageBox::Retry)
                    return;
            }
        }
    } else if (!ask && (markings_changed || settings_changed) && !skip_brush_saving) {
        save_brush(false, QString());
    }

    bool const own_dialog = dialog_saving != nullptr && !dialog_saving->isVisible();
    if (own_dialog) {
        set_output_filename();
        dialog_saving->show(false);
        dialog_saving->raise();
        QApplication::processEvents();
        dialog_saving->centre_over(this);
        dialog_saving->activateWindow();
        // One photo has no steps to count: the bar stays the busy indicator
        // that show(false) made of it, so that the dialog never looks frozen.
        ipc_status.is_busy_saving = true;
        QApplication::processEvents();
    }

    // The view, the dialog and the busy flag come back on every way out, or
    // every later auto-save would refuse.
    on_scope_exit restore{[this, own_dialog, &view_restored, &set_view, before] {
        set_view(before);
        view_restored = true;
        update_images();
        if (own_dialog) {
            dialog_saving->hide();
            ipc_status.is_busy_saving = false;
        }
    }};
    update_images();
    save(ask ? name : QString());
}
