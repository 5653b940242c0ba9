// The folder export: one step per event-loop turn saves the loaded subject,
// steps to the next photo (and mask shot) and queues the next step, until
// the run comes back to its first photo, meets a saved one, or is cancelled.

#include "main_window/main_window.h"
#include "files/folder_listing.h"
#include "files/side_file_writer.h"
#include "main_window/on_scope_exit.h"
#include "output/hv_dialog_saving.h"
#include "output/result_writer.h"

#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/radio.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

// The folder's image files (no folders, links or side files), by name, as
// UTF-8 paths.
std::set<std::string> image_files_in(QString const& folder)
{
    std::set<std::string> files;
    for (QFileInfo const& entry : folder_image_entries(folder))
        files.insert(entry.absoluteFilePath().toStdString());
    return files;
}

QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

// The failures a box at the end of an export names; the log has them all.
constexpr int shown_export_failures = 5;

// The photo paths saved by the running export.
std::set<QString>& folder_export_processed()
{
    static std::set<QString> processed;
    return processed;
}

// The shots the running export did not make a result of, each named.
QStringList& folder_export_not_exported()
{
    static QStringList shots;
    return shots;
}

// The image files of `folder` now that were listed when the run started.
std::set<QString> listed_at_start(QString const& folder, QString const& current, std::set<std::string> const& at_start)
{
    std::set<QString> files;
    for (QString const& path : list_folder_images(folder, current))
        if (at_start.count(path.toStdString()) > 0)
            files.insert(path);
    return files;
}

void not_exported(QString const& line)
{
    qWarning("Folder export: %s", qUtf8Printable(line));
    folder_export_not_exported() << line;
}

// Names what the step from `from` passes over without a result: shots with
// no partner, and photos listed at the start that went away before the run
// came to them.
void note_not_exported(MainWindow const& w, paired_step const& step, QString const& from,
                       std::set<std::string> const& photos_at_start, std::set<QString> const& processed)
{
    for (QString const& shot : step.unpaired)
        not_exported(MainWindow::tr("%1: no partner of its name in the other folder; not exported.")
                         .arg(QDir::toNativeSeparators(shot)));
    if (step.photo.isEmpty())
        return;
    QString const& to = step.photo;
    for (std::string const& listed : photos_at_start) {
        QString const photo = QString::fromStdString(listed);
        bool const on_the_way = from < to ? from < photo && photo < to : from < photo || photo < to;
        if (on_the_way && processed.count(photo) == 0 && !QFileInfo::exists(photo))
            not_exported(MainWindow::tr("%1: gone before the export reached it; not exported.")
                             .arg(QDir::toNativeSeparators(photo)));
    }
}

}  // namespace

void MainWindow::note_folder_export_result(output::save_job const& job)
{
    if (folder_run_first_photo.isEmpty())
        return;
    if (job.cancelled) {
        ++folder_outcome.cancelled;
        return;
    }
    if (job.all_written) {
        ++folder_outcome.saved;
        return;
    }
    ++folder_outcome.failed;
    if (folder_outcome.reasons.size() < shown_export_failures) {
        QString const file = job.formats.empty() ? QString() : QFileInfo(job.formats.front().name).fileName();
        QString const reason = job.failure_reason.isEmpty()
                                   ? tr("It cannot be written to %1.").arg(QDir::toNativeSeparators(job.failed_folder))
                                   : job.failure_reason;
        folder_outcome.reasons << file + QStringLiteral(": ") + reason;
    }
}

void MainWindow::end_folder_export()
{
    // The last subject's files and side files are on disk (the result
    // reported) before the run ends; a subject decoded ahead of a next step
    // before the run is not needed.
    collect_background_save();
    brush_file::side_files().wait_for_all();
    shots_ahead.drop();
    int const subjects = static_cast<int>(folder_export_processed().size());
    folder_export_processed().clear();
    QStringList const passed_over = std::exchange(folder_export_not_exported(), {});
    folder_run_first_photo.clear();
    if (dialog_saving != nullptr)
        dialog_saving->hide();
    ipc_status.is_busy_saving = false;

    folder_export_outcome const outcome = std::exchange(folder_outcome, folder_export_outcome{});
    // Shots that came during the run were loaded only to be stepped over:
    // they are still new to the hot folder, which takes them up after it.
    for (QString const& shot : std::exchange(folder_run_passed_over, {})) {
        known_photo_files.erase(shot);
        known_mask_files.erase(shot);
    }
    // What waited for the run (the controller's calls, a close, the hot
    // folder) comes after it, from the event loop.
    folder_run_piece.reset();
    // A subject the run reached but made no result of (its message is in
    // the log) was not saved either.
    int const not_saved = outcome.failed +
                          std::max(0, subjects - outcome.saved - outcome.failed - outcome.cancelled) +
                          static_cast<int>(passed_over.size());
    if (!outcome.tell || not_saved == 0)
        return;
    QString text = tr("The folder export saved %1 subject(s); %2 could not be saved.").arg(outcome.saved).arg(not_saved);
    if (!outcome.reasons.isEmpty())
        text += QStringLiteral("\n\n") + outcome.reasons.join(QLatin1Char('\n'));
    if (!passed_over.isEmpty())
        text += QStringLiteral("\n\n") + passed_over.join(QLatin1Char('\n'));
    if (outcome.reasons.size() + passed_over.size() < not_saved)
        text += QStringLiteral("\n\n") + tr("The log names every subject that was not saved.");
    qWarning("%s", qUtf8Printable(text));
    // The run's steps stop at no box: it is shown once the step that ended
    // the run has returned.
    QTimer::singleShot(0, this, [this, text] {
        vg::message_box::warning(this, tr("Folder export"), text, QMessageBox::Ok, QMessageBox::Ok);
    });
}

void MainWindow::hold_for_folder_export()
{
    if (!folder_run_piece)
        folder_run_piece = std::make_unique<subject_change>(*this);
}

void MainWindow::slot_save_folder()
{
    // A run is one piece from its first subject to its end: the
    // controller's calls (but its questions and its "Quit"), a close and
    // the hot folder wait for it, and it steps from whole subject to whole
    // subject. One asked for while another action is under way (its timer
    // let through by that action's wait) starts once it has ended.
    if (subject_changes_running > (folder_run_piece ? 1 : 0)) {
        QTimer::singleShot(10, this, SLOT(slot_save_folder()));
        return;
    }
    hold_for_folder_export();
    // A folder runs with nobody answering boxes: a photo that cannot be
    // opened or saved is logged (and reported to a controller) and the run
    // goes on with the next one.
    vg::message_box::unattended_scope unattended;
    // The subject saved by the step before was written while that step
    // moved on; it is reported now, before anything else of this step.
    collect_background_save();
    bool const starting = folder_run_first_photo.isEmpty();
    if (close_pending) {
        // Stopped as Cancel stops it: the subject shown is whole, and the
        // close saves it as it saves any (Auto Save).
        qInfo("Folder export: the program is closing; the run stops before %s after %d subject(s).",
              qUtf8Printable(text_of(le_file_photo)), static_cast<int>(folder_export_processed().size()));
        end_folder_export();
        return;
    }
    if (starting) {
        // A new run counts its own subjects, and ends with a box only when
        // the window started it.
        folder_outcome = folder_export_outcome{};
        folder_outcome.tell = std::exchange(folder_export_from_window, false);
    }
    auto stop_with = [this](QString const& text) {
        vg::message_box::critical(nullptr, tr("Error"), text);
        // A controller polling the busy flag would wait for ever otherwise,
        // and its next export would only end this one.
        end_folder_export();
    };
    if (!photo || image_mask_rotated.width() <= 0 || image_mask_rotated.height() <= 0) {
        stop_with(tr("There's no output image which could be saved.\nYou need to load a photo and a mask in the "
                     "same size first."));
        return;
    }
    if (rb_output_size != nullptr && rb_output_size->isChecked()) {
        long long const x = text_of(le_output_size_x).toInt();
        long long const y = text_of(le_output_size_y).toInt();
        long long const p = text_of(le_output_size_border).toInt();
        if (!(x > 2 * p && y > 2 * p)) {
            stop_with(tr("The border is too big for the image size.\nThe image width and height values have to be "
                         "at least twice as high as the border size value."));
            return;
        }
    }

    save_brush(false, QString());

    QString const photo_file = text_of(le_file_photo);
    std::set<QString>& processed = folder_export_processed();
    if (starting) {
        QString const mask_file = mask_file_variant ? text_of(le_file_mask) : QString();
        if (photo_file.isEmpty() || (mask_file_variant && mask_file.isEmpty())) {
            end_folder_export();
            return;
        }
        folder_run_first_photo = photo_file;
        QString const photo_dir = QFileInfo(photo_file).absolutePath();
        folder_run_set_a = image_files_in(photo_dir);
        folder_run_set_b.clear();
        QString mask_dir;
        if (mask_file_variant) {
            mask_dir = QFileInfo(mask_file).absolutePath();
            folder_run_set_b = image_files_in(mask_dir);
        }
        if (dialog_saving != nullptr) {
            dialog_saving->show(true);
            dialog_saving->raise();
            QApplication::processEvents();
            dialog_saving->centre_over(this);
            dialog_saving->activateWindow();
            int count = static_cast<int>(folder_run_set_a.size());
            if (mask_file_variant && photo_dir == mask_dir)
                count /= 2;
            dialog_saving->progress->setRange(0, count);
            dialog_saving->progress->setValue(0);
            dialog_saving->progress->setTextVisible(true);
            dialog_saving->cancelled = false;
        }
        ipc_status.is_busy_saving = true;
    } else if (photo_file == folder_run_first_photo || dialog_saving == nullptr || !dialog_saving->isVisible() ||
               processed.count(photo_file) > 0) {
        end_folder_export();
        return;
    }
    processed.insert(photo_file);
    if (dialog_saving == nullptr || !dialog_saving->isVisible()) {
        end_folder_export();
        return;
    }

    set_output_filename();

    // Its files are written in the background while this step moves on.
    save_in_background();

    // With brush files the stepping reads the next subject's file and
    // leaves the current one alone; with the current settings it writes the
    // current one and reads none.
    bool const keep = !folder_use_current_settings;
    // A step lands on a file listed when the run started; files that came
    // later are skipped. Bounded, so that a folder whose listed files have
    // all gone ends the run instead of stepping for ever.
    auto step_until_listed = [this](auto&& step, auto&& current, std::set<std::string> const& listed) {
        for (std::size_t attempt = 0; attempt <= listed.size(); ++attempt) {
            step();
            QString const landed = current();
            if (listed.count(landed.toStdString()) > 0)
                return true;
            folder_run_passed_over.insert(landed);
        }
        return false;
    };
    auto current_photo = [this] { return text_of(le_file_photo); };
    bool landed = true;
    if (mask_file_variant) {
        // Photo and mask shot move together, to a pair chosen from one
        // listing of both folders taken now (of the files listed when the
        // run started): a pair landing meanwhile, or a shot gone from one
        // side, never makes one subject of two.
        QString const mask_file = text_of(le_file_mask);
        std::set<QString> const photos = listed_at_start(photo_folder, photo_file, folder_run_set_a);
        std::optional<paired_step> step;
        if (!photos.empty()) {
            if (photo_folder == mask_folder && photo_file != mask_file)
                step = step_among_pairs(pair_shared_folder(photos), photo_file, mask_file, false);
            else if (std::set<QString> const masks = listed_at_start(mask_folder, mask_file, folder_run_set_b);
                     !masks.empty())
                step = step_among_pairs(pair_separate_folders(photos, masks), photo_file, mask_file, false);
        }
        landed = step && !step->photo.isEmpty();
        if (step)
            note_not_exported(*this, *step, photo_file, folder_run_set_a, processed);
        if (landed) {
            // A photo or mask shot that cannot be loaded leaves the window
            // with the whole subject it had: the run ends at the one it has
            // saved.
            step_to_pair(step->photo, step->mask, keep);
        }
    } else {
        if (photo_folder == mask_folder && text_of(le_file_photo) != text_of(le_file_mask))
            landed = step_until_listed([&] { photo_next_or_prev(false, false, false, false, keep); }, current_photo,
                                       folder_run_set_a);
        if (landed)
            landed = step_until_listed([&] { photo_next_or_prev(true, false, false, false, keep); }, current_photo,
                                       folder_run_set_a);
    }
    if (!landed) {
        qWarning("Folder export: no file listed at the start is left to pair in %s; the export ends.",
                 qUtf8Printable(photo_folder));
        end_folder_export();
        return;
    }
    // Nothing is decoded ahead during the run: the next step decodes its
    // subject while the writer is still saving this one, which takes longer,
    // and a pair held beside both would add its memory for no gain in time.
    // What the window decoded ahead before the run went to this step.
    shots_ahead.drop();
    QApplication::processEvents();
    QTimer::singleShot(0, this, SLOT(slot_save_folder()));
}
