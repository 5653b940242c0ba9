// The folder export. Its subjects are the pairs of photo and mask shot that
// one listing of the folders gives when the run starts, paired as a step
// pairs them; one step per event-loop turn saves the subject loaded and
// loads the next, until every subject has had its turn, the run is
// cancelled or it cannot go on. At its end every shot listed at the start is
// accounted for: saved, not saved (and why), or not exported (and why).

#include "main_window/main_window.h"
#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "files/image_file_loading.h"
#include "files/same_shot.h"
#include "files/side_file_writer.h"
#include "main_window/on_scope_exit.h"
#include "output/export_folder.h"
#include "output/hv_dialog_saving.h"
#include "output/result_writer.h"

#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/radio.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {


QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

QString native(QString const& path)
{
    return QDir::toNativeSeparators(path);
}

// The failures a box at the end of an export names; the log has them all.
constexpr int shown_export_failures = 5;
// The shots not exported that the box names; the log has them all.
constexpr int shown_not_exported = 10;
// While a subject's folder is away the run looks for it again this often.
constexpr int away_poll_ms = 100;
// Loads of one subject that met its folder away (or failed on a shot that
// is there unchanged afterwards) before it is given up: a folder that keeps
// going and coming back is not waited for for ever.
constexpr int load_attempts_limit = 20;
// Times a result is handed to the writer again after its export folder was
// found away as its files were to be written: a folder that keeps going
// and coming back is not waited for for ever.
constexpr int rewrites_limit = 20;

// A shot as it was when the run started; none when it was not there.
using shot_seen = std::optional<file_identity::identity>;

// One subject of the run, with its shots as they were when it started.
struct export_subject {
    QString photo;
    QString mask;  // empty outside the photo-and-mask variant
    shot_seen photo_file;
    shot_seen mask_file;
};

// The running export.
struct export_run {
    // In the order of the run: from the subject loaded when it started (or
    // the first after that photo's place), wrapping round the folder.
    std::vector<export_subject> subjects;
    std::size_t next = 0;              // the subject to load next
    bool loaded_unsaved = false;       // the window holds subjects[next - 1], not saved yet
    bool started_on_first = false;     // the window held subjects[0] when the run started
    int saved_steps = 0;               // subjects handed to the saving
    int load_attempts = 0;             // of subjects[next]
    std::optional<std::chrono::steady_clock::time_point> away_since;  // subjects[next]'s folder is away
    QString first_photo;               // the subject shown when the run started
    QString first_mask;
    bool planned = false;              // the subjects are listed
    QStringList not_exported;          // a line for each shot, naming it and why
    int not_exported_asked = 0;        // of those, left because the person or the controller stopped the run
    // The export folder is made (when missing) and known from the run's
    // first save on.
    bool export_folder_taken = false;
    // A result whose export folder was away when its files were to be
    // written: nothing of it was written; it is handed over again once the
    // folder is back.
    std::unique_ptr<output::save_job> rewrite;
};

export_run& running_export()
{
    static export_run run;
    return run;
}

// The shot at `path` is the one listed when the run started: the same shot
// by the one rule of files/same_shot.h (a file renamed away and back, or
// its folder, stays the same; so does a card put in again, whatever
// numbers its mount gives the shot). The run holds no picture of it: a
// shot whose picture would have to decide counts as replaced.
enum class shot_now { there, gone, replaced, folder_away };

shot_now shot_state(QString const& path, shot_seen const& at_start)
{
    shot_seen const now = same_shot::look(path);
    if (!now || now->folder)
        return QFileInfo(QFileInfo(path).absolutePath()).isDir() ? shot_now::gone : shot_now::folder_away;
    bool const same = at_start && same_shot::judge(*at_start, now) == same_shot::verdict::same;
    return same ? shot_now::there : shot_now::replaced;
}

// Whether a folder of the subject's shots cannot be reached now.
bool folder_went_away(export_subject const& s)
{
    return shot_state(s.photo, s.photo_file) == shot_now::folder_away ||
           (!s.mask.isEmpty() && shot_state(s.mask, s.mask_file) == shot_now::folder_away);
}

// Whether both shots are there now as they were when the run started.
bool shots_unchanged(export_subject const& s)
{
    return shot_state(s.photo, s.photo_file) == shot_now::there &&
           (s.mask.isEmpty() || shot_state(s.mask, s.mask_file) == shot_now::there);
}

// Names a shot the run does not export: in the log at once, in the closing
// box, and to a connected controller, which counts one notice per photo
// (`photo`: the shot is, or may be, a photo), unless the person or the
// controller stopped the run.
void pass_over(MainWindow& w, export_run& run, QString const& line, bool photo, bool asked)
{
    qWarning("Folder export: %s", qUtf8Printable(line));
    run.not_exported << line;
    if (asked)
        ++run.not_exported_asked;
    else if (photo)
        w.send_action_done(QStringLiteral("ImageSaved"), line);
}

// Names every subject that has not had its turn, from `from` on.
void pass_over_the_rest(MainWindow& w, export_run& run, std::size_t from, QString const& why, bool asked)
{
    for (std::size_t i = from; i < run.subjects.size(); ++i)
        pass_over(w, run, MainWindow::tr("%1: %2; not exported.").arg(native(run.subjects[i].photo), why), true,
                  asked);
    run.next = std::max(run.next, run.subjects.size());
}

// The subjects of the folders as they are listed now, paired as a step
// pairs them, in listing order from `photo_file`'s place on; the shots no
// partner could be told for are named.
void plan_export(MainWindow& w, export_run& run, QString const& photo_file, QString const& mask_file)
{
    QString const photo_dir = QFileInfo(photo_file).absolutePath() + QLatin1Char('/');
    std::set<QString> const photos = list_folder_images(photo_dir, photo_file);
    std::vector<std::pair<QString, QString>> pairs;
    if (!w.mask_file_variant) {
        for (QString const& photo : photos)
            pairs.emplace_back(photo, QString());
    } else {
        QString const mask_dir = QFileInfo(mask_file).absolutePath() + QLatin1Char('/');
        bool const shared = photo_dir == mask_dir && photo_file != mask_file;
        folder_pairs const found = shared ? pair_shared_folder(photos)
                                          : pair_separate_folders(photos, list_folder_images(mask_dir, mask_file));
        pairs = found.pairs;
        for (std::size_t i = 0; i < found.unpaired.size(); ++i) {
            bool const is_photo = shared || i < found.unpaired_photos;
            QString const why = shared ? MainWindow::tr("no partner could be told for this shot in its folder")
                                : is_photo ? MainWindow::tr("no mask shot could be told for this photo")
                                           : MainWindow::tr("no photo could be told for this mask shot");
            pass_over(w, run, MainWindow::tr("%1: %2; not exported.").arg(native(found.unpaired[i]), why), is_photo,
                      false);
        }
    }
    std::sort(pairs.begin(), pairs.end());
    auto const first = std::find_if(pairs.begin(), pairs.end(), [&](auto const& p) { return !(p.first < photo_file); });
    std::rotate(pairs.begin(), first, pairs.end());
    for (auto const& [photo, mask] : pairs)
        run.subjects.push_back(
            {photo, mask, same_shot::look(photo), mask.isEmpty() ? shot_seen() : same_shot::look(mask)});
}

// Loads exactly the subject's photo and mask shot through the step chains
// (the side files go as a step takes them). False when it did not come in
// whole; the window then holds the subject it held.
bool load_export_subject(MainWindow& w, export_subject const& s, bool keep)
{
    if (!w.mask_file_variant) {
        w.photo_next_or_prev(true, false, false, false, keep, s.photo);
        return w.photo_path == s.photo && text_of(w.le_file_photo) == s.photo;
    }
    QString const photo_left = w.photo_path;
    QString const mask_left = w.mask_path;
    if (w.step_to_pair(s.photo, s.mask, keep) && w.photo_path == s.photo && w.mask_path == s.mask)
        return true;
    w.restore_subject(photo_left, mask_left);
    return false;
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
                                   ? tr("It cannot be written to %1.").arg(native(job.failed_folder))
                                   : job.failure_reason;
        folder_outcome.reasons << file + QStringLiteral(": ") + reason;
    }
}

bool MainWindow::keep_for_export_rewrite(std::unique_ptr<output::save_job>& job)
{
    export_run& run = running_export();
    if (folder_run_first_photo.isEmpty() || !job || job->cancelled)
        return false;
    if (job->folder_moved)
        qWarning("Folder export: the export folder %s left its place while the result of %s was written; the "
                 "files are in it where it went.",
                 qUtf8Printable(native(job->folder.path)), qUtf8Printable(native(job->photo)));
    // Only a result of which nothing was written: the writing may have used
    // its pixels as working memory.
    if (!job->folder_lost || run.rewrite || job->rewrites >= rewrites_limit)
        return false;
    qWarning("Folder export: %s The result of %s is written once the folder is back.",
             qUtf8Printable(job->failure_reason), qUtf8Printable(native(job->photo)));
    run.rewrite = std::move(job);
    return true;
}

void MainWindow::end_folder_export()
{
    export_run& run = running_export();
    // Whatever ends the run names the subjects it did not come to.
    if (run.loaded_unsaved && run.next > 0)
        pass_over(*this, run,
                  tr("%1: the export stopped before it was saved; not exported.")
                      .arg(native(run.subjects[run.next - 1].photo)),
                  true, false);
    pass_over_the_rest(*this, run, run.next, tr("the export stopped before it"), false);
    // The last subject's files and side files are on disk (the result
    // reported) before the run ends; a subject decoded ahead of a next step
    // before the run is not needed.
    collect_background_save();
    // A result that was waiting for its export folder was not saved.
    if (std::unique_ptr<output::save_job> waiting = std::move(run.rewrite))
        finish_save(*waiting);
    export_run_folder = output::export_folder{};
    brush_file::side_files().wait_for_all();
    shots_ahead.drop();
    int const subjects = run.saved_steps;
    QStringList const passed_over = run.not_exported;
    int const passed_over_asked = run.not_exported_asked;
    run = export_run{};
    folder_run_first_photo.clear();
    if (dialog_saving != nullptr)
        dialog_saving->hide();
    ipc_status.is_busy_saving = false;

    folder_export_outcome const outcome = std::exchange(folder_outcome, folder_export_outcome{});
    // What waited for the run (the controller's calls, a close, the hot
    // folder) comes after it, from the event loop.
    folder_run_piece.reset();
    // A subject the run reached but made no result of (its message is in
    // the log) was not saved either.
    int const not_saved =
        outcome.failed + std::max(0, subjects - outcome.saved - outcome.failed - outcome.cancelled);
    if (not_saved == 0 && passed_over.isEmpty())
        return;
    QString text = tr("The folder export saved %1 subject(s); %2 could not be saved.").arg(outcome.saved).arg(not_saved);
    if (!passed_over.isEmpty())
        text += QLatin1Char(' ') + tr("%1 shot(s) were not exported.").arg(passed_over.size());
    if (!outcome.reasons.isEmpty())
        text += QStringLiteral("\n\n") + outcome.reasons.join(QLatin1Char('\n'));
    QString box = text;
    if (!passed_over.isEmpty()) {
        // The log names every one; the box the first few.
        text += QStringLiteral("\n\n") + passed_over.join(QLatin1Char('\n'));
        box += QStringLiteral("\n\n") + passed_over.mid(0, shown_not_exported).join(QLatin1Char('\n'));
        if (passed_over.size() > shown_not_exported)
            box += QLatin1Char('\n') + tr("and %1 more").arg(passed_over.size() - shown_not_exported);
    }
    if (outcome.reasons.size() < not_saved || passed_over.size() > shown_not_exported)
        box += QStringLiteral("\n\n") + tr("The log names every subject that was not saved or not exported.");
    // A run the controller started reports each subject in its notices (and
    // the log each shot it passed over); one the person stopped with nothing
    // else amiss needs no box.
    if (!outcome.tell || (not_saved == 0 && passed_over.size() == passed_over_asked))
        return;
    qWarning("%s", qUtf8Printable(text));
    // The run's steps stop at no box: it is shown once the step that ended
    // the run has returned.
    QTimer::singleShot(0, this, [this, box] {
        vg::message_box::warning(this, tr("Folder export"), box, QMessageBox::Ok, QMessageBox::Ok);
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
    export_run& run = running_export();
    bool const starting = folder_run_first_photo.isEmpty();
    if (starting)
        run = export_run{};
    if (close_pending) {
        // Stopped as Cancel stops it: the subject shown is whole, and the
        // close saves it as it saves any (Auto Save).
        qInfo("Folder export: the program is closing; the run stops before %s after %d subject(s).",
              qUtf8Printable(text_of(le_file_photo)), run.saved_steps);
        run.loaded_unsaved = false;
        pass_over_the_rest(*this, run, run.next, tr("the program closed before the export reached it"), true);
        end_folder_export();
        return;
    }
    if (starting) {
        // A new run counts its own subjects, and ends with a box only when
        // the window started it.
        folder_outcome = folder_export_outcome{};
        folder_outcome.tell = std::exchange(folder_export_from_window, false);
    } else if (dialog_saving == nullptr || !dialog_saving->isVisible()) {
        // Cancel: the subject being saved was finished; the rest is named.
        if (run.loaded_unsaved && run.next > 0)
            pass_over(*this, run,
                      tr("%1: the export was cancelled before it was saved; not exported.")
                          .arg(native(run.subjects[run.next - 1].photo)),
                      true, true);
        run.loaded_unsaved = false;
        pass_over_the_rest(*this, run, run.next, tr("the export was cancelled before it"), true);
        end_folder_export();
        return;
    }
    auto stop_with = [this](QString const& text) {
        vg::message_box::critical(nullptr, tr("Error"), text);
        // A controller polling the busy flag would wait for ever otherwise,
        // and its next export would only end this one. The subjects it did
        // not come to are named with the reason.
        export_run& run = running_export();
        QString const why = tr("the export stopped (%1)").arg(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        if (run.loaded_unsaved && run.next > 0)
            pass_over(*this, run, tr("%1: %2; not exported.").arg(native(run.subjects[run.next - 1].photo), why),
                      true, false);
        run.loaded_unsaved = false;
        pass_over_the_rest(*this, run, run.next, why, false);
        end_folder_export();
    };
    // A folder renamed away and back, a share that drops out for a moment:
    // the run waits for it as a load waits for a growing file, and looks
    // again between event turns (Cancel stays at hand). False once it has
    // waited as long as a load would.
    auto wait_for_folder = [this, &run](QString const& folder) {
        auto const now = std::chrono::steady_clock::now();
        if (!run.away_since) {
            run.away_since = now;
            qWarning("Folder export: the folder %s cannot be reached; the export waits up to %lld s for it.",
                     qUtf8Printable(native(folder)),
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::seconds>(loading_size_wait_limit).count()));
        }
        if (now - *run.away_since >= loading_size_wait_limit)
            return false;
        // Said where the person looks, not only in the log: a bar that
        // stands still would look like a hang.
        if (dialog_saving != nullptr)
            dialog_saving->wait_for_folder(folder);
        QTimer::singleShot(away_poll_ms, this, SLOT(slot_save_folder()));
        return true;
    };
    auto wait_for_folders = [&wait_for_folder](export_subject const& s) {
        return wait_for_folder(
            QFileInfo(shot_state(s.photo, s.photo_file) == shot_now::folder_away ? s.photo : s.mask).absolutePath());
    };
    auto away_why = [](export_subject const& s) {
        QString const folder = QFileInfo(shot_state(s.photo, s.photo_file) == shot_now::folder_away ? s.photo : s.mask)
                                   .absolutePath();
        return tr("the folder %1 could not be reached; the export stopped before it").arg(native(folder));
    };
    auto folders_back = [this, &run] {
        if (run.away_since) {
            qInfo("Folder export: the folders can be reached again; the export goes on.");
            run.away_since.reset();
        }
        if (dialog_saving != nullptr)
            dialog_saving->end_wait();
    };
    // The subject shown when the run started, as its shots are now.
    auto first_subject = [&run] {
        return export_subject{run.first_photo, run.first_mask, same_shot::look(run.first_photo),
                              run.first_mask.isEmpty() ? shot_seen() : same_shot::look(run.first_mask)};
    };
    // The subjects are the folders' listing: one taken while a folder is
    // away would leave out every shot in it, so it waits for them.
    auto plan_now = [this, &run] {
        QString const photo_file = run.first_photo;
        QString const mask_file = run.first_mask;
        run.planned = true;
        plan_export(*this, run, photo_file, mask_file);
        // The subject shown is the run's first when it is one of the pairs;
        // else the run loads its first pair.
        run.started_on_first = !run.subjects.empty() && run.subjects.front().photo == photo_file &&
                               run.subjects.front().mask == mask_file && photo_path == photo_file &&
                               (!mask_file_variant || mask_path == mask_file);
        run.loaded_unsaved = run.started_on_first;
        run.next = run.started_on_first ? 1 : 0;
    };
    // The export folder the run started with, where the folder under its
    // path is that folder; else the run waits for it as for the shots'
    // folders (a folder made anew meanwhile, or the bare mount point of
    // its drive, is not written into), and stops when it does not come
    // back. False when the run waits or has stopped.
    auto export_folder_back = [&]() -> bool {
        if (!export_run_folder.known)
            return true;
        output::export_folder const now = output::folder_at(export_run_folder.path);
        if (now.known) {
            int const folder = ::open(QFile::encodeName(now.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            bool const same = folder >= 0 && output::is_the_export_folder(export_run_folder, folder, now.identity);
            if (folder >= 0)
                ::close(folder);
            // What it holds now, the results written so far among it, is
            // what knows it again should its card be put in again.
            if (same && now.identity.same(export_run_folder.identity))
                export_run_folder.held = now.held;
            if (same)
                return true;
        }
        if (wait_for_folder(QDir::cleanPath(export_run_folder.path)))
            return false;
        QString const why = tr("the export folder %1 could not be reached; the export stopped before it")
                                .arg(native(QDir::cleanPath(export_run_folder.path)));
        if (run.loaded_unsaved && run.next > 0)
            pass_over(*this, run, tr("%1: %2; not exported.").arg(native(run.subjects[run.next - 1].photo), why),
                      true, false);
        run.loaded_unsaved = false;
        pass_over_the_rest(*this, run, run.next, why, false);
        end_folder_export();
        return false;
    };
    if (run.rewrite) {
        if (!export_folder_back())
            return;
        folders_back();
        std::unique_ptr<output::save_job> job = std::move(run.rewrite);
        ++job->rewrites;
        job->folder_lost = false;
        job->all_written = true;
        job->failed_folder.clear();
        job->failure_reason.clear();
        qInfo("Folder export: the result of %s is written into the export folder again.",
              qUtf8Printable(native(job->photo)));
        if (!result_writer)
            result_writer = std::make_shared<output::result_writer>();
        result_writer->start(std::move(job));
        // Reported by the next step, which saves the subject loaded.
        QTimer::singleShot(0, this, SLOT(slot_save_folder()));
        return;
    }
    if (run.loaded_unsaved && run.next > 0) {
        // The subject loaded is in the window whole and is saved as it is,
        // while its export folder is there; one that is not (the default
        // one lies in the photo's folder) is waited for with the subject's
        // folders: the save would make it anew in the place of a folder
        // that is away, and that folder could not come back under its name.
        export_subject const& s = run.subjects[run.next - 1];
        if (!QFileInfo(path_save).isDir() && folder_went_away(s)) {
            if (wait_for_folders(s))
                return;
            run.loaded_unsaved = false;
            pass_over(*this, run, tr("%1: %2; not exported.").arg(native(s.photo), away_why(s)), true, false);
            pass_over_the_rest(*this, run, run.next, away_why(s), false);
            end_folder_export();
            return;
        }
        if (!export_folder_back())
            return;
        folders_back();
    }
    if (starting || run.loaded_unsaved) {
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
                stop_with(tr("The border is too big for the image size.\nThe image width and height values have to "
                             "be at least twice as high as the border size value."));
                return;
            }
        }
        save_brush(false, QString());
    }

    if (starting) {
        QString const photo_file = text_of(le_file_photo);
        QString const mask_file = mask_file_variant ? text_of(le_file_mask) : QString();
        if (photo_file.isEmpty() || (mask_file_variant && mask_file.isEmpty())) {
            end_folder_export();
            return;
        }
        folder_run_first_photo = photo_file;
        run.first_photo = photo_file;
        run.first_mask = mask_file;
        // Listed at once, before the dialog lets events run, when the
        // folders are there (else once they are back, below).
        if (!folder_went_away(first_subject()))
            plan_now();
        if (dialog_saving != nullptr) {
            dialog_saving->show(true);
            dialog_saving->raise();
            QApplication::processEvents();
            dialog_saving->centre_over(this);
            dialog_saving->activateWindow();
            // Until the folders are listed: none of one done.
            dialog_saving->progress->setRange(0, run.planned ? static_cast<int>(run.subjects.size()) : 1);
            dialog_saving->progress->setValue(0);
            dialog_saving->progress->setTextVisible(true);
            dialog_saving->cancelled = false;
        }
        ipc_status.is_busy_saving = true;
        if (dialog_saving == nullptr || !dialog_saving->isVisible()) {
            end_folder_export();
            return;
        }
    }

    if (!run.planned) {
        export_subject const first = first_subject();
        if (folder_went_away(first)) {
            if (wait_for_folders(first))
                return;
            pass_over(*this, run, tr("%1: %2; not exported.").arg(native(first.photo), away_why(first)), true, false);
            end_folder_export();
            return;
        }
        folders_back();
        plan_now();
        if (dialog_saving != nullptr)
            dialog_saving->progress->setRange(0, static_cast<int>(run.subjects.size()));
    }

    if (run.loaded_unsaved) {
        // The run's first save makes the export folder when it is missing;
        // from then on the run knows it by what it is.
        if (!run.export_folder_taken) {
            run.export_folder_taken = true;
            QString const refused = ready_export_folder(true, true);
            export_run_folder = refused.isEmpty() ? output::folder_at(path_save) : output::export_folder{};
            if (export_run_folder.known)
                export_folder_seen = export_run_folder;
        }
        run.loaded_unsaved = false;
        ++run.saved_steps;
        set_output_filename();
        // Its files are written in the background while this step moves on.
        save_in_background();
    }

    // With brush files the stepping reads the next subject's file and
    // leaves the current one alone; with the current settings it writes the
    // current one and reads none.
    bool const keep = !folder_use_current_settings;
    auto count_passed = [this] {
        if (dialog_saving != nullptr)
            dialog_saving->progress->setValue(dialog_saving->progress->value() + 1);
    };
    // Loads a subject; true when it came in whole and nothing of it was
    // missed on the way. `met_away`: the load met a folder of its shots
    // away (a shot not decoded, a side file not read), or failed on shots
    // that are there unchanged now (the folder may have come back between
    // the failed read and the look at it): worth another load once the
    // folder is back.
    bool met_away = false;
    auto subject_loaded_whole = [&](export_subject const& s) {
        std::uint64_t const misses = image_file_loading::folder_misses();
        bool const loaded = load_export_subject(*this, s, keep);
        bool const missed = image_file_loading::folder_misses() != misses || folder_went_away(s);
        ++run.load_attempts;
        met_away = missed || (!loaded && run.load_attempts == 1 && shots_unchanged(s));
        if (met_away)
            qWarning("Folder export: a folder of %s went away while it was loaded; it is loaded again once the "
                     "folder is back.",
                     qUtf8Printable(native(s.photo)));
        return loaded && !missed;
    };
    while (run.next < run.subjects.size()) {
        export_subject const& s = run.subjects[run.next];
        shot_now const photo_now = shot_state(s.photo, s.photo_file);
        shot_now const mask_now = s.mask.isEmpty() ? shot_now::there : shot_state(s.mask, s.mask_file);
        if (photo_now == shot_now::folder_away || mask_now == shot_now::folder_away) {
            if (wait_for_folders(s))
                return;
            pass_over_the_rest(*this, run, run.next, away_why(s), false);
            end_folder_export();
            return;
        }
        folders_back();
        QString why;
        if (photo_now == shot_now::gone)
            why = tr("gone before the export reached it");
        else if (photo_now == shot_now::replaced)
            why = tr("replaced by another file since the export started");
        else if (mask_now == shot_now::gone)
            why = tr("its mask shot %1 went away before the export reached it").arg(native(s.mask));
        else if (mask_now == shot_now::replaced)
            why = tr("its mask shot %1 was replaced by another file since the export started").arg(native(s.mask));
        else if (subject_loaded_whole(s)) {
            ++run.next;
            run.load_attempts = 0;
            run.loaded_unsaved = true;
            // Nothing is decoded ahead during the run: the next step
            // decodes its subject while the writer is still saving this
            // one, which takes longer, and a pair held beside both would
            // add its memory for no gain in time.
            shots_ahead.drop();
            QApplication::processEvents();
            QTimer::singleShot(0, this, SLOT(slot_save_folder()));
            return;
        } else if (met_away && run.load_attempts < load_attempts_limit) {
            // Its folder went away while it loaded (a shot not decoded, its
            // side file not read): it is waited for and loaded again.
            continue;
        } else {
            why = tr("it could not be loaded (the log says why)");
        }
        pass_over(*this, run, tr("%1: %2; not exported.").arg(native(s.photo), why), true, false);
        count_passed();
        ++run.next;
        run.load_attempts = 0;
    }
    // Every subject has had its turn: the window goes back to the one the
    // run started with, when that is still there as it was.
    if (run.started_on_first && run.subjects.size() > 1) {
        export_subject const first = run.subjects.front();
        if (shot_state(first.photo, first.photo_file) == shot_now::there &&
            (first.mask.isEmpty() || shot_state(first.mask, first.mask_file) == shot_now::there))
            load_export_subject(*this, first, keep);
    }
    end_folder_export();
}
