// The newcomer detector: new shots in the watched folders are paired with
// their partners, loaded with the current settings, given an AI mask where
// one is wanted, and saved by the auto-save rules, one subject after the
// other, with nobody at the keyboard.

#include "main_window/main_window.h"

#include "main_window/on_scope_exit.h"
#include "files/folder_listing.h"
#include "files/folder_pairing.h"
#include "files/image_file_loading.h"
#include "files/image_size_refusal.h"
#include "files/memory_shortfall.h"
#include "files/side_file_writer.h"
#include "output/hv_dialog_saving.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/core/scoped_timer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

std::vector<QString> new_files(std::set<QString> const& listing, std::set<QString> const& known)
{
    std::vector<QString> found;
    for (QString const& path : listing)
        if (known.find(path) == known.end())
            found.push_back(path);
    return found;
}

QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

// The third shot of a subject goes into "dropped thirds" beside it. A failure
// only logs: QFile::rename never overwrites, so no shot is lost.
void move_third_aside(QString const& path)
{
    QString const sub_folder = QStringLiteral("dropped thirds");
    int const slash = path.lastIndexOf(QLatin1Char('/'));
    QString target = path;
    target.insert(slash + 1, sub_folder + QLatin1Char('/'));
    QDir folder(path.left(slash));
    if (!folder.exists(sub_folder) && !folder.mkdir(sub_folder))
        qWarning() << "Failed to mkdir" << sub_folder << "in" << folder.absolutePath();
    if (!QFile::rename(path, target))
        qDebug() << "Failed to move" << path << "to" << target;
}

void trace_ai_mask(char const* label, char const* file_name, QString const& file, QString const& shown, bool loaded)
{
    std::cout << '"' << label << "\": " << label << ' ' << file_name << ": " << file.toStdString()
              << " le_open_file_input->text(): " << shown.toStdString() << " ai_mask_loaded: " << (loaded ? 1 : 0)
              << ' ' << std::endl;
}

constexpr auto no_wait = std::chrono::milliseconds::max();

// Set by the detector's timer for the call it makes, and taken at once by
// that call (GUI thread only).
bool run_from_event_loop = false;

// Whether a new shot can be taken now: whole, and not held back after a
// failed decode. `wait` becomes the earliest time at which a shot that is
// not ready may be.
bool ready(newcomer_arrivals& arrivals, QString const& path, std::chrono::milliseconds& wait)
{
    if (arrivals.held_back(path)) {
        wait = std::min(wait, std::max(arrivals.until_next_try(path), arrivals.sample_interval));
        return false;
    }
    if (!arrivals.whole(path)) {
        wait = std::min(wait, arrivals.sample_interval);
        return false;
    }
    return true;
}

// The photo and mask shot of the next subject of two folders; empty when no
// pair is ready.
struct subject_files {
    QString photo;
    QString mask;
    bool empty() const { return photo.isEmpty(); }
};

// Decodes the shots before the window takes them: a shot that cannot be
// decoded yet is held back and tried again later; the current subject stays
// as it is, with its result saved once. `meanwhile` (leaving the current
// subject: its side file and result handed to their writers) runs while the
// shots decode, so the result is being written by the time they are in. The
// pictures are handed to the loaders. A mask shot stays grey on its way in,
// as its loader decodes it.
bool subject_decodes(MainWindow& w, std::function<void()> const& meanwhile, QString const& photo,
                     QString const& mask = QString())
{
    bool const orientation = w.corrects_orientation();
    // Side by side, on threads of their own; what the window decoded ahead
    // for a step is let go first.
    w.shots_ahead.drop();
    image_file_loading::decoding_ahead both;
    both.start({{photo, false}, {mask, true}}, orientation);
    meanwhile();
    std::vector<image_file_loading::decoding_ahead::decoded> pictures = both.finish();
    for (std::size_t i = 0; i < 2; ++i) {
        QString const& shot = i == 0 ? photo : mask;
        if (shot.isEmpty())
            continue;
        image_file_loading::photo_image picture = std::move(pictures[i].picture);
        image_file_loading::file_state before = pictures[i].before;
        // Where no thread could be had, or the file changed while it was
        // read, it is decoded here.
        if (!picture) {
            std::optional<vg::image_freeimage::grey_stays_grey> grey;
            if (shot == mask)
                grey.emplace();
            before = image_file_loading::file_state::of(shot);
            picture = image_file_loading::load_image_with_file_kind(shot, false, false, orientation);
        }
        if (!picture) {
            // Too large for the memory this program may have now: said in
            // the loaders' words (it may fit once memory is free again).
            QString const why = image_size_refusal::text(shot);
            if (!why.isEmpty())
                qWarning("%s", qUtf8Printable(why));
            image_file_loading::forget_handed_over();
            auto const delay = w.arrivals.hold_back(shot);
            qWarning("Newcomer %s cannot be decoded yet (%lld bytes); it is tried again in %lld s, or when it changes.",
                     qUtf8Printable(shot), static_cast<long long>(QFileInfo(shot).size()),
                     static_cast<long long>((delay.count() + 999) / 1000));
            return false;
        }
        image_file_loading::hand_over(shot, std::move(picture), before, orientation);
    }
    return true;
}

}  // namespace

void MainWindow::unblock_newcomer_watcher()
{
    newcomer_watcher.blockSignals(false);
}

void MainWindow::newcomer_detector()
{
    // Re-entered through the events a run lets through (loading waits on
    // exiftool): the running one schedules a further run instead.
    bool const scheduled = std::exchange(run_from_event_loop, false);
    if (newcomer_run_active) {
        newcomer_look_again = true;
        return;
    }
    // A run starts from the event loop only, never inside a wait of
    // whatever reported the change (a folder change, a shot become whole).
    if (!scheduled) {
        schedule_newcomer_run();
        return;
    }
    // The window has been closed and goes: nothing more is taken up.
    if (closed)
        return;
    // A step or a load is taking the window to another subject: the run
    // follows once it has ended.
    if (subject_changing()) {
        newcomer_after_subject_change = true;
        return;
    }
    // The AI mask's completion runs the detector again.
    if (newcomer_ai_mask_pending)
        return;
    // This is the run that was scheduled, if one was.
    newcomer_next_run.stop();
    newcomer_run_active = true;
    on_scope_exit end_run([this] { newcomer_run_active = false; });
    // Leaving a subject and taking up the next is one piece for the
    // controller's commands and a close.
    subject_change const change(*this);
    newcomer_watcher.blockSignals(true);
    on_scope_exit unblock([this] { unblock_newcomer_watcher(); });
    // Nobody watches a hot folder: a file that cannot be opened is logged,
    // not asked about.
    vg::message_box::unattended_scope unattended;
    // The subject a run leaves is written while the next one loads, in that
    // run and the ones after it; the last of them is on disk and reported
    // before the run that finds nothing more to take ends. A result the
    // folder export writes is its own to collect.
    auto collect_written = [this] {
        if (newcomer_writing)
            collect_background_save();
        newcomer_writing = false;
    };
    on_scope_exit collect_last(collect_written);
    // A run takes up one subject at most. Where more may be waiting the next
    // run is started from the event loop, after this one has ended: one run
    // never waits inside another, however many shots a card brings, and
    // each run's timer reports that run alone. The watcher stays blocked and
    // the subject left may still be being written until then.
    auto next_run = [this, &unblock, &collect_last] {
        unblock.release();
        collect_last.release();
        schedule_newcomer_run();
    };

    newcomer_look_again = false;
    bool const drop_third = settings.value(QStringLiteral("settings_drop_third"), false).toBool();
    if (cb_detect_newcomer == nullptr || !cb_detect_newcomer->isChecked())
        return;
    vg::scoped_timer timer("newcomer_detector", true);

    bool const only_when_loading = settings.value(QStringLiteral("auto_save_only_when_loading"), false).toBool();
    auto leave_current_subject = [this, only_when_loading] {
        // A subject left once and kept (its successor could not be
        // loaded) is not saved a second time, unless it was changed.
        QString const subject = shown_subject_key();
        bool const save_again = subject != newcomer_left_subject || markings_changed || settings_changed;
        save_brush(false, QString());
        if (!only_when_loading && save_again) {
            // While a folder export runs (its dialog shown) nothing is
            // saved here, and the result in flight is the export's.
            bool const export_running = dialog_saving != nullptr && dialog_saving->isVisible();
            auto_save(true);
            newcomer_writing = newcomer_writing || !export_running;
        }
        newcomer_left_subject = subject;
    };
    auto leaving = [this, &leave_current_subject] {
        ipc_status.is_busy_newcomer_queue = true;
        leave_current_subject();
    };
    auto settle_new_subject = [this, only_when_loading] {
        QString const shot = photo_path;
        memory_shortfall::within(*this, shot, [this] { update_images(); });
        if (only_when_loading)
            auto_save();
    };
    // Loads the new pair. Its shots decoded a moment ago, but one may
    // have gone since (a folder renamed away): the window then keeps the
    // subject it had, never a photo with another subject's mask.
    auto switch_to = [this](QString const& new_photo, QString const& new_mask) {
        QString const previous_photo = photo_path;
        load_photo(new_photo, false, false, true, true);
        bool loaded = photo_path == new_photo;
        if (loaded && !load_mask(new_mask, false, false, true, true)) {
            loaded = false;
            // Unless the memory did not suffice for the mask shot: the
            // window has let go of the whole subject then.
            if (!previous_photo.isEmpty() && photo_path == new_photo)
                load_photo(previous_photo, false, false, true, true);
        }
        image_file_loading::forget_handed_over();
        if (!loaded) {
            arrivals.hold_back(new_photo);
            arrivals.hold_back(new_mask);
            qWarning("Newcomer pair %s and %s could not be loaded; it is tried again while it is there.",
                     qUtf8Printable(new_photo), qUtf8Printable(new_mask));
        }
        return loaded;
    };
    // A shot the subject was made of is no newcomer any more.
    auto taken_up = [this](QString const& shot, std::set<QString>& known) {
        known.insert(shot);
        stamp_seen_shot(shot);
        newcomer_pending.erase(shot);
        arrivals.forget(shot);
    };
    auto finish_subject = [this] {
        markings_changed = false;
        settings_changed = false;
        if (navigation_view != nullptr)
            navigation_view->fit();
    };
    // Nothing can be taken now: look again once a waiting shot may be
    // ready, or, when something arrived during this run, in a run of its
    // own as for a change reported now (the watcher reports again).
    auto none_ready = [this, &collect_written](std::chrono::milliseconds wait, std::set<QString> const& still_new) {
        // Not busy any more once the last subject left is written.
        collect_written();
        brush_file::side_files().wait_for_all();
        ipc_status.is_busy_newcomer_queue = false;
        arrivals.forget_all_but(still_new);
        // Shots deleted before they were processed; those of a folder
        // that is away for the moment stay.
        for (auto it = newcomer_pending.begin(); it != newcomer_pending.end();) {
            QFileInfo const shot(*it);
            it = !shot.exists() && QFileInfo::exists(shot.absolutePath()) ? newcomer_pending.erase(it) : std::next(it);
        }
        if (wait != no_wait)
            arrivals.look_again_in(wait);
        return newcomer_look_again;
    };

    // A watched folder that has vanished, or whose name gives another folder
    // than the one under watch now (renamed away, replaced, its drive gone),
    // is left alone until the upkeep has it back: what is found there
    // meanwhile was not waiting when the folder went.
    auto listing_of = [this, &timer](QString const& folder) {
        bool const away = std::find(newcomer_queue.begin(), newcomer_queue.end(), folder) != newcomer_queue.end();
        auto const watched = watched_identities.find(folder);
        auto const now = folder_device_and_inode(folder);
        bool const replaced = watched != watched_identities.end() &&
                              (!now || now->first != watched->second.device || now->second != watched->second.inode);
        if (away || replaced || arrivals.went_with_its_drive(folder) || arrivals.was_deleted(folder))
            return std::set<QString>();
        arrivals.watch(folder);
        std::set<QString> listing =
            kept_listing(folder, QStringLiteral("newcomers\n") + folder, [&folder] { return newcomer_listing(folder); },
                         [&folder](QString const& name) { return newcomer_listing_path(folder, name); });
        timer.lap("listing");
        return listing;
    };
    arrivals.read_reports();
    std::chrono::milliseconds wait = no_wait;

    // The subjects taken up last in these folders show the session's own
    // order and delay; new shots pair by the same evidence a step's pairing
    // goes by, so that a lost transfer costs its own subject only.
    auto taken_here = [this] {
        std::vector<std::pair<QString, QString>> here;
        for (auto const& [photo, mask] : newcomer_taken)
            if (QFileInfo(photo).absolutePath() + QLatin1Char('/') == photo_folder &&
                QFileInfo(mask).absolutePath() + QLatin1Char('/') == mask_folder)
                here.emplace_back(photo, mask);
        return here;
    };
    auto remember_taken = [this](QString const& photo, QString const& mask) {
        newcomer_taken.emplace_back(photo, mask);
        while (newcomer_taken.size() > 8)
            newcomer_taken.pop_front();
    };
    // New photos the pairs pass over, a newer subject being whole, are
    // named once: their mask shot did not arrive.
    auto name_left_waiting = [this](std::vector<QString> const& photos, QString const& taken, QString const& taken_mask) {
        std::vector<QString> left;
        for (QString const& photo : photos)
            if (photo != taken && photo != taken_mask && newcomer_left_waiting.insert(photo).second &&
                QFileInfo(photo).lastModified() < QFileInfo(taken).lastModified())
                left.push_back(photo);
        name_passed_over(left);
    };

    if (mask_file_variant && photo_folder == mask_folder && drop_third) {
        std::vector<QString> const found = new_files(listing_of(photo_folder), known_photo_files);
        newcomer_pending.insert(found.begin(), found.end());
        std::size_t const need = 3;
        // The first new shots in name order form the subject; a later
        // one cannot stand in for one still being written.
        bool complete = found.size() >= need;
        for (std::size_t i = 0; i < std::min(need, found.size()); ++i)
            complete = ready(arrivals, found[i], wait) && complete;
        if (!complete) {
            if (none_ready(wait, std::set<QString>(found.begin(), found.end())))
                return schedule_newcomer_run();
            return;
        }
        // A shoot whose mask shots are named before their photos keeps
        // that order.
        bool const mask_first = text_of(le_file_mask) < text_of(le_file_photo);
        QString const new_photo = mask_first ? found[1] : found[0];
        QString const new_mask = mask_first ? found[0] : found[1];
        if (!subject_decodes(*this, leaving, new_photo, new_mask))
            return next_run();
        if (!switch_to(new_photo, new_mask))
            return next_run();
        settle_new_subject();
        move_third_aside(found[2]);
        finish_subject();
        for (std::size_t i = 0; i < need; ++i)
            taken_up(found[i], known_photo_files);
    } else if (mask_file_variant && photo_folder == mask_folder) {
        std::vector<QString> const found = new_files(listing_of(photo_folder), known_photo_files);
        newcomer_pending.insert(found.begin(), found.end());
        subject_files next;
        // A shoot whose mask shots come before their photos keeps that order.
        bool const mask_first = text_of(le_file_mask) < text_of(le_file_photo);
        for (auto const& [first, second] : pair_arrivals(taken_here(), found, {}, true)) {
            bool const first_ready = ready(arrivals, first, wait);
            if (ready(arrivals, second, wait) && first_ready) {
                next = mask_first ? subject_files{second, first} : subject_files{first, second};
                break;
            }
        }
        if (next.empty()) {
            for (QString const& shot : found)
                arrivals.whole(shot);
            if (none_ready(wait, std::set<QString>(found.begin(), found.end())))
                return schedule_newcomer_run();
            return;
        }
        name_left_waiting(found, mask_first ? next.mask : next.photo, mask_first ? next.photo : next.mask);
        if (!subject_decodes(*this, leaving, next.photo, next.mask))
            return next_run();
        if (!switch_to(next.photo, next.mask))
            return next_run();
        settle_new_subject();
        finish_subject();
        remember_taken(next.photo, next.mask);
        taken_up(next.photo, known_photo_files);
        taken_up(next.mask, known_photo_files);
    } else if (mask_file_variant) {
        std::set<QString> const photo_listing = listing_of(photo_folder);
        std::set<QString> const mask_listing = listing_of(mask_folder);
        std::vector<QString> const photos = new_files(photo_listing, known_photo_files);
        std::vector<QString> const masks = new_files(mask_listing, known_mask_files);
        newcomer_pending.insert(photos.begin(), photos.end());
        newcomer_pending.insert(masks.begin(), masks.end());
        subject_files next;
        bool const named_alike = folders_name_subjects_alike(photo_listing, mask_listing);
        if (!photos.empty() && !masks.empty())
            for (auto const& [photo, mask] : pair_arrivals(taken_here(), photos, masks, false, named_alike)) {
                // Both are sampled, so that each one's wait starts now.
                bool const photo_ready = ready(arrivals, photo, wait);
                if (ready(arrivals, mask, wait) && photo_ready) {
                    next = {photo, mask};
                    break;
                }
            }
        if (next.empty()) {
            // Lone shots are sampled too, so that they are known whole
            // as soon as their partner lands.
            for (auto const* list : {&photos, &masks})
                for (QString const& shot : *list)
                    arrivals.whole(shot);
            std::set<QString> still_new(photos.begin(), photos.end());
            still_new.insert(masks.begin(), masks.end());
            if (none_ready(wait, still_new))
                return schedule_newcomer_run();
            return;
        }
        name_left_waiting(photos, next.photo, next.mask);
        timer.lap("pairing");
        if (!subject_decodes(*this, leaving, next.photo, next.mask))
            return next_run();
        timer.lap("decoded, subject left");
        if (!switch_to(next.photo, next.mask))
            return next_run();
        timer.lap("loaded");
        settle_new_subject();
        finish_subject();
        remember_taken(next.photo, next.mask);
        taken_up(next.photo, known_photo_files);
        taken_up(next.mask, known_mask_files);
    } else {
        std::vector<QString> const found = new_files(listing_of(photo_folder), known_photo_files);
        newcomer_pending.insert(found.begin(), found.end());
        QString new_file;
        for (QString const& shot : found)
            if (ready(arrivals, shot, wait)) {
                new_file = shot;
                break;
            }
        if (new_file.isEmpty()) {
            if (none_ready(wait, std::set<QString>(found.begin(), found.end())))
                return schedule_newcomer_run();
            return;
        }
        if (found.size() > 4 && cb_auto_ai_mask != nullptr && cb_auto_ai_mask->isChecked() &&
            settings.value(QStringLiteral("enable_newcomer_limiter"), true).toBool()) {
            cb_auto_ai_mask->setChecked(false);
            settings.setValue(QStringLiteral("auto_ai_mask"), cb_auto_ai_mask->isChecked());
            vg::message_box::warning(this, tr("Auto AI Masking Disabled"),
                                     tr("A lot (>4) of new files have been detected and the automatic AI mask "
                                        "calculation checkbox has been disabled.\nYou can disable this cost "
                                        "saving feature in the settings."));
        }
        if (!subject_decodes(*this, leaving, new_file))
            return next_run();
        {
            // The brush loader would start an AI mask of its own; the
            // one this subject needs is asked for below.
            hold_auto_ai_mask = true;
            on_scope_exit release_hold([this] { hold_auto_ai_mask = false; });
            load_photo(new_file, false, false, true, true);
        }
        image_file_loading::forget_handed_over();
        if (photo_path != new_file) {
            // Gone since it was decoded; the window keeps its subject.
            arrivals.hold_back(new_file);
            return next_run();
        }
        newcomer_pending.erase(new_file);
        arrivals.forget(new_file);
        bool const ai_mask_needed = cb_auto_ai_mask != nullptr && cb_auto_ai_mask->isChecked() && !ai_mask_ready;
        if (ai_mask_needed) {
            trace_ai_mask("newcomer_detector scheduled ai mask ", "new_files[0]", new_file, text_of(le_file_photo),
                          ai_mask_ready);
            // The watcher stays blocked until the mask has come back.
            unblock.release();
            newcomer_ai_mask_pending = true;
            auto const completed = std::make_shared<bool>(false);
            calc_ai_mask(false, false, [this, new_file, completed] {
                *completed = true;
                on_newcomer_ai_mask_done(new_file, true);
            });
            // No task could be started: the completion still runs, from
            // the event loop, or the watcher would stay blocked for good.
            if (!*completed && ai_folder_running != 2)
                QTimer::singleShot(0, this, [this, new_file] { on_newcomer_ai_mask_done(new_file, true); });
            return;
        }
        settle_new_subject();
        finish_subject();
        known_photo_files.insert(new_file);
        stamp_seen_shot(new_file);
    }
    // More may be waiting: the next run looks, from the event loop.
    next_run();
}

void MainWindow::schedule_newcomer_run()
{
    if (!newcomer_next_run.isSingleShot()) {
        newcomer_next_run.setSingleShot(true);
        connect(&newcomer_next_run, &QTimer::timeout, this, [this] {
            run_from_event_loop = true;
            newcomer_detector();
        });
    }
    newcomer_next_run.start(0);
}

void MainWindow::on_newcomer_ai_mask_done(QString const& new_file, bool run_again)
{
    newcomer_ai_mask_pending = false;
    trace_ai_mask("newcomer_detector finished ai mask ", "new_file", new_file, text_of(le_file_photo), ai_mask_ready);
    memory_shortfall::within(*this, new_file, [this] { update_images(); });
    if (settings.value(QStringLiteral("auto_save_only_when_loading"), false).toBool())
        auto_save();
    markings_changed = false;
    settings_changed = false;
    if (navigation_view != nullptr)
        navigation_view->fit();
    known_photo_files.insert(new_file);
    stamp_seen_shot(new_file);
    // The next run starts from the event loop, never inside the wait this
    // completion may come from; the watcher stays blocked until it has
    // ended: a directory change meanwhile would find the photo being masked
    // still new and load it again.
    if (run_again)
        schedule_newcomer_run();
    else
        unblock_newcomer_watcher();
}
