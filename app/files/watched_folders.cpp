// The folders the newcomer detector watches: the files already there, the
// watch itself with its retries, and folders that vanish and come back.

#include "main_window/main_window.h"

#include "files/file_identity.h"
#include "files/file_name_refusals.h"
#include "files/same_shot.h"
#include "files/folder_listing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

bool holds(std::vector<QString> const& list, QString const& entry)
{
    return std::find(list.begin(), list.end(), entry) != list.end();
}

void drop(std::vector<QString>& list, QString const& entry)
{
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

}  // namespace

std::set<QString> MainWindow::newcomer_listing(QString const& folder)
{
    std::set<QString> paths;
    // An empty folder text would list the working folder.
    if (folder.isEmpty())
        return paths;
    for (QFileInfo const& entry : folder_image_entries(folder))
        paths.insert(entry.filePath());
    // Files whose names are not UTF-8 are not in the listing; each new one
    // is named once in the log.
    file_name_refusals::say_newcomers(folder);
    return paths;
}

std::optional<QString> MainWindow::newcomer_listing_path(QString const& folder, QString const& name)
{
    if (folder.isEmpty())
        return std::nullopt;
    return QDir(folder).filePath(name);
}

namespace {

// The folder as it stands: device and inode (the same folder, not another
// one of that name), and its modification and change times to the
// nanosecond; none when it cannot be read.
std::optional<MainWindow::folder_stamp> stamp_of(QString const& folder)
{
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return MainWindow::folder_stamp{static_cast<std::uint64_t>(info.st_dev),
                                    static_cast<std::uint64_t>(info.st_ino),
                                    {static_cast<long long>(info.st_mtim.tv_sec),
                                     static_cast<long long>(info.st_mtim.tv_nsec),
                                     static_cast<long long>(info.st_ctim.tv_sec),
                                     static_cast<long long>(info.st_ctim.tv_nsec)}};
}

// What the folder under the name is now; none when the name gives no
// folder. `whole`: with the generation (one open and one ioctl beside the
// statx), for deciding what a folder that turned up under the name is; the
// half-second look at a folder still held by the watcher goes without.
std::optional<MainWindow::folder_identity> identity_of(QString const& folder, bool whole = true)
{
    QByteArray const native = QFile::encodeName(folder);
    if (native.isEmpty())
        return std::nullopt;
    std::optional<file_identity::identity> found;
    if (whole) {
        file_identity::identity taken;
        if (file_identity::of(native.constData(), taken))
            found = taken;
    } else {
        found = same_shot::look(folder);
    }
    if (!found || !found->folder)
        return std::nullopt;
    return found;
}

// The very folder seen before, told by more than its inode number: where
// the drive gives neither a generation nor a birth time, nothing tells a
// new folder given the old one's number from the old one, and its shots
// are judged one by one instead.
bool surely_the_same(MainWindow::folder_identity const& a, MainWindow::folder_identity const& b)
{
    return same_shot::very_folder(a, b);
}

// Folders remembered at most; the oldest go first.
constexpr std::size_t folders_seen_kept = 64;

// What a name that gave `before` and gives `now` names now, against the
// folder whose shots were seen: the one rule of files/same_shot.h.
MainWindow::folder_return judged(std::optional<MainWindow::folder_identity> const& before,
                                 MainWindow::folder_identity const& now, bool went_with_its_drive, bool deleted)
{
    return same_shot::judge_folder(before, now, went_with_its_drive, deleted);
}

std::optional<MainWindow::shot_stamp> shot_stamp_of(QString const& path)
{
    return same_shot::stamp_of(path);
}

bool in_folder(QString const& path, QString const& clean_folder)
{
    return QDir::cleanPath(QFileInfo(path).path()) == clean_folder;
}

}  // namespace

std::set<QString> MainWindow::kept_listing(QString const& folder, QString const& key,
                                           std::function<std::set<QString>()> const& list,
                                           std::function<std::optional<QString>(QString const&)> const& path_of)
{
    if (folder.isEmpty())
        return list();
    // What the kernel reported so far counts; the count and the folder are
    // taken before the listing, so that a change while it is made shows later.
    arrivals.read_reports();
    std::optional<std::uint64_t> const changes = arrivals.entry_changes(folder);
    std::optional<folder_stamp> stamp = changes ? stamp_of(folder) : std::nullopt;
    // The reports are of the folder followed under the name; when the name
    // gives another folder now, they tell nothing of it.
    if (stamp && !arrivals.follows(folder, stamp->device, stamp->inode))
        stamp.reset();
    auto const kept = kept_listings.find(key);
    if (kept != kept_listings.end() && stamp) {
        listing_kept& listing = kept->second;
        if (listing.changes == *changes && listing.stamp == *stamp)
            return listing.paths;
        if (path_of && bring_up_to_date(folder, listing, *changes, *stamp, path_of))
            return listing.paths;
    }
    std::set<QString> paths = list();
    if (stamp)
        kept_listings[key] = listing_kept{*changes, *stamp, paths};
    else if (kept != kept_listings.end())
        kept_listings.erase(kept);
    return paths;
}

bool MainWindow::bring_up_to_date(QString const& folder, listing_kept& listing, std::uint64_t changes,
                                  folder_stamp const& stamp,
                                  std::function<std::optional<QString>(QString const&)> const& path_of)
{
    // Only the same folder, where the kernel tells every change, and with
    // every name it told since the listing was made still at hand.
    if (listing.stamp.device != stamp.device || listing.stamp.inode != stamp.inode ||
        !newcomer_arrivals::reports_every_entry_change(folder))
        return false;
    std::optional<std::vector<QByteArray>> const names = arrivals.entries_changed_since(folder, listing.changes);
    if (!names)
        return false;
    // A name that is not UTF-8 is listed (and named in the log) by the
    // listing itself.
    for (QByteArray const& name : *names)
        if (QFile::encodeName(QFile::decodeName(name)) != name)
            return false;
    for (QByteArray const& name : *names) {
        std::optional<QString> const path = path_of(QFile::decodeName(name));
        if (!path)
            continue;
        if (folder_image_entry_stands(folder, name))
            listing.paths.insert(*path);
        else
            listing.paths.erase(*path);
    }
    listing.changes = changes;
    listing.stamp = stamp;
    return true;
}

void MainWindow::refresh_detect_newcomer_list()
{
    file_name_refusals::take_as_met(photo_folder);
    file_name_refusals::take_as_met(mask_folder);
    known_photo_files = newcomer_listing(photo_folder);
    known_mask_files = newcomer_listing(mask_folder);
    newcomer_pending.clear();
    // What each seen shot is, should its folder go and come back: one stat
    // per shot (once where the photo and mask folder are one), at each
    // rebuild only, by name within the folder.
    known_stamps.clear();
    stamp_listed(photo_folder, known_photo_files);
    if (mask_folder != photo_folder)
        stamp_listed(mask_folder, known_mask_files);
}

void MainWindow::stamp_listed(QString const& folder, std::set<QString> const& listed)
{
    if (folder.isEmpty() || listed.empty())
        return;
    int const descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    for (QString const& path : listed) {
        QString const name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        if (std::optional<shot_stamp> const stamp = same_shot::stamp_at(descriptor, QFile::encodeName(name).constData()))
            known_stamps.emplace_hint(known_stamps.end(), path, *stamp);
    }
    ::close(descriptor);
}

void MainWindow::stamp_seen_shot(QString const& path)
{
    if (std::optional<shot_stamp> const stamp = shot_stamp_of(path))
        known_stamps[path] = *stamp;
}

MainWindow::shots_held MainWindow::held_as_seen(QString const& folder) const
{
    shots_held held;
    QString const clean = QDir::cleanPath(folder);
    for (std::set<QString> const* known : {&known_photo_files, &known_mask_files})
        for (QString const& path : *known) {
            if (!in_folder(path, clean))
                continue;
            auto const stamp = known_stamps.find(path);
            held[QFileInfo(path).fileName()] =
                stamp != known_stamps.end() ? std::optional<shot_stamp>(stamp->second) : std::nullopt;
        }
    return held;
}

void MainWindow::add_newcomer_path_with_retry(QString const& path, int tries)
{
    for (int attempt = 1; attempt <= tries; ++attempt) {
        std::optional<folder_identity> const identity = identity_of(path);
        bool const added =
            test_seam_add_watch_path ? test_seam_add_watch_path(newcomer_watcher, path) : newcomer_watcher.addPath(path);
        if (added) {
            if (!holds(newcomer_watched_folders, path))
                newcomer_watched_folders.push_back(path);
            // As it was before the watch was made: should the name have
            // turned meanwhile, the upkeep finds the difference.
            if (identity)
                watched_identities[path] = *identity;
            arrivals.watch(path);
            return;
        }
        qDebug("Failed to add '%s' to newcomer watcher (try %d/%d, target exists: %d).", qUtf8Printable(path), attempt,
               tries, QFileInfo::exists(path) ? 1 : 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
    }
    qDebug("Failed to add '%s' to newcomer watcher after %d tries (target exists: %d). Giving up.",
           qUtf8Printable(path), tries, QFileInfo::exists(path) ? 1 : 0);
}

void MainWindow::remove_newcomer_path(QString const& path)
{
    newcomer_watcher.removePath(path);
    drop(newcomer_watched_folders, path);
    watched_identities.erase(path);
    arrivals.unwatch(path);
}

void MainWindow::remember_folder_seen(QString const& folder, folder_identity const& identity, shots_held const& held)
{
    auto const same = [&identity](folder_seen const& seen) { return seen.identity == identity; };
    folders_seen.erase(std::remove_if(folders_seen.begin(), folders_seen.end(), same), folders_seen.end());
    arrivals.read_reports();
    if (arrivals.was_deleted(folder))
        return;
    folder_seen seen{identity, {}, held};
    QString const clean = QDir::cleanPath(folder);
    for (QString const& shot : newcomer_pending)
        if (QDir::cleanPath(QFileInfo(shot).path()) == clean)
            seen.waiting.insert(QFileInfo(shot).fileName());
    folders_seen.push_back(std::move(seen));
    if (folders_seen.size() > folders_seen_kept)
        folders_seen.erase(folders_seen.begin());
}

void MainWindow::watch_again(QString const& folder, folder_return judged_by_caller, shots_held held)
{
    // A folder seen before under this name, back by whatever way (renamed
    // back, a mount over it gone, a link turned back to it, its card in
    // again): the shots it held then count as seen, the shots that were
    // waiting when it left wait on, and every other shot in it is new.
    folder_return judged_now = judged_by_caller;
    std::set<QString> waiting_before;
    std::optional<folder_identity> const now = identity_of(folder);
    if (now) {
        auto const seen = std::find_if(folders_seen.begin(), folders_seen.end(), [&now](folder_seen const& f) {
            return surely_the_same(f.identity, *now);
        });
        if (seen != folders_seen.end()) {
            judged_now = folder_return::the_very_folder;
            held = seen->held;
            for (QString const& name : seen->waiting)
                waiting_before.insert(QDir(folder).filePath(name));
            folders_seen.erase(seen);
        }
    }

    // A loader may have watched the folder the name gives now meanwhile;
    // adding it once more would only fail ten times.
    bool const watched = newcomer_watcher.directories().contains(folder);
    auto const recorded = watched_identities.find(folder);
    // Either way the name is followed afresh: how the folder before went
    // has been told.
    arrivals.unwatch(folder);
    if (!watched || recorded == watched_identities.end() || !(identity_of(folder) == recorded->second)) {
        if (watched)
            newcomer_watcher.removePath(folder);
        add_newcomer_path_with_retry(folder, 10);
    } else {
        arrivals.watch(folder);
    }
    // The folder judged here is the one under watch, whatever the name
    // gives by now: a link turned back or a folder renamed in the moment
    // since makes the next look find the difference and judge again,
    // instead of its shots being listed as this folder's.
    if (now && newcomer_watcher.directories().contains(folder))
        watched_identities[folder] = *now;

    QString const clean = QDir::cleanPath(folder);
    auto forget_the_names_files = [&clean, this] {
        for (std::set<QString>* known : {&known_photo_files, &known_mask_files})
            for (auto it = known->begin(); it != known->end();)
                it = in_folder(*it, clean) ? known->erase(it) : std::next(it);
    };
    if (judged_now == folder_return::another_folder) {
        qInfo("Watched folder '%s' is another folder now; it is watched again, the shots it holds are new.",
              qUtf8Printable(folder));
        // Another folder: nothing in it was seen, whatever names it shares
        // with the folder that had the name before. It is listed whole at
        // the next look, which starts now.
        forget_the_names_files();
        arrivals.forget_folder(folder);
        schedule_newcomer_run();
        return;
    }

    // The files it holds now are judged against those it held: a shot of a
    // name it held, as it was, stays seen; a shot that landed while it was
    // away, or one made anew under a name it held, is new. Where the drive
    // cannot tell the folder, a held shot without a stamp is taken again
    // rather than lost.
    std::set<QString> waiting = std::move(newcomer_pending);
    newcomer_pending.clear();
    waiting.insert(waiting_before.begin(), waiting_before.end());
    forget_the_names_files();
    bool const photos_here = QDir::cleanPath(photo_folder) == clean;
    bool const masks_here = QDir::cleanPath(mask_folder) == clean;
    int fresh = 0;
    for (QString const& path : newcomer_listing(folder)) {
        auto const was = held.find(QFileInfo(path).fileName());
        std::optional<shot_stamp> const stamp = shot_stamp_of(path);
        bool const seen = was != held.end() && (was->second ? stamp && *was->second == *stamp
                                                             : judged_now == folder_return::the_very_folder);
        if (!seen || waiting.count(path) > 0) {
            ++fresh;
            continue;
        }
        if (photos_here)
            known_photo_files.insert(path);
        if (masks_here)
            known_mask_files.insert(path);
        if (stamp)
            known_stamps[path] = *stamp;
    }
    // Shots deleted meanwhile leave the list at the detector's next look.
    newcomer_pending = std::move(waiting);
    // Said once the files are listed: a shot landing after these words is
    // new as well.
    qInfo("Watched folder '%s' is back; it is watched again, the shots it held when it went count as seen, %d "
          "other shot(s) in it are new.",
          qUtf8Printable(folder), fresh);
    if (judged_now == folder_return::cannot_tell)
        qInfo("Watched folder '%s': the drive does not tell whether it is the very folder that went; a shot in it "
              "counts as seen only where one of its name, size and time was seen there before.",
              qUtf8Printable(folder));
    if (fresh > 0)
        schedule_newcomer_run();
}

void MainWindow::qtimer_every_half_second()
{
    // The retries below run events, this tick among them: a second walk
    // over the vanished folders would try them twice and break this one.
    if (newcomer_upkeep_running)
        return;
    newcomer_upkeep_running = true;

    // A deleted or unmounted folder leaves the watcher's list at once, so
    // the folders the program put under watch are looked at as well.
    QStringList const held = newcomer_watcher.directories();
    std::vector<QString> folders(held.begin(), held.end());
    for (QString const& folder : newcomer_watched_folders)
        if (!held.contains(folder))
            folders.push_back(folder);
    for (QString const& folder : folders) {
        bool const let_go = !held.contains(folder);
        std::optional<folder_identity> const now = identity_of(folder, false);
        auto const recorded = watched_identities.find(folder);
        std::optional<folder_identity> const before =
            recorded != watched_identities.end() ? std::optional<folder_identity>(recorded->second) : std::nullopt;
        bool const drive_went = arrivals.went_with_its_drive(folder);
        bool const deleted = arrivals.was_deleted(folder);
        if (!let_go && now) {
            if ((!before || *before == *now) && !drive_went && !deleted) {
                // The same folder: its watches stay (renewed where the
                // kernel let one go, or the folder above changed).
                arrivals.watch(folder);
                continue;
            }
            // The name gives another folder now: a new folder made in place
            // of one renamed away, a link turned, two folders swapped.
            shots_held const held = held_as_seen(folder);
            if (before)
                remember_folder_seen(folder, *before, held);
            watch_again(folder, judged(before, *now, drive_went, deleted), held);
            continue;
        }
        if (!let_go)
            newcomer_watcher.removePath(folder);
        drop(newcomer_watched_folders, folder);
        watched_identities.erase(folder);
        arrivals.await_return(folder);
        if (!holds(newcomer_queue, folder)) {
            shots_held held = held_as_seen(folder);
            if (before)
                remember_folder_seen(folder, *before, held);
            newcomer_queue.push_back(folder);
            vanished_folders_as[folder] = vanished_folder{before, drive_went, deleted, std::move(held)};
            qInfo("Watched folder '%s' has vanished; it is watched again when it is back.", qUtf8Printable(folder));
        }
    }

    for (std::size_t i = 0; i < newcomer_queue.size();) {
        QString const folder = newcomer_queue[i];
        std::optional<folder_identity> const now = identity_of(folder);
        if (!now) {
            ++i;
            continue;
        }
        vanished_folder const went = vanished_folders_as[folder];
        auto const entry = std::find(newcomer_queue.begin(), newcomer_queue.end(), folder);
        if (entry != newcomer_queue.end())
            newcomer_queue.erase(entry);
        vanished_folders_as.erase(folder);
        // The folder that went, back under its name (renamed away and back,
        // its card in again): the shots it held count as seen, the shots
        // that landed meanwhile are new. Another folder made under the
        // name: all its shots are new.
        watch_again(folder, judged(went.identity, *now, went.with_its_drive, went.deleted), went.held);
    }

    newcomer_upkeep_running = false;
}
