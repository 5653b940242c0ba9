#include "files/newcomer_arrivals.h"
#include "files/file_times.h"

#include "files/image_file_loading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// The same events for every watch: the kernel keeps one watch per folder,
// and a folder can be followed and be the folder above another at once.
constexpr std::uint32_t followed_events = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                          IN_DELETE | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;
constexpr std::uint32_t entry_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::chrono::milliseconds first_retry{1000};
constexpr std::chrono::milliseconds last_retry{30000};

QString key_of(QString const& path)
{
    return QDir::cleanPath(path);
}

bool stat_file(QString const& path, qint64& size, qint64& mtime_ns)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    size = static_cast<qint64>(info.st_size);
    mtime_ns = file_times::nanoseconds(info.st_mtim);
    return true;
}

// The device and inode of the folder a path gives (links followed).
bool stat_folder(QByteArray const& path, std::uint64_t& device, std::uint64_t& inode)
{
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    device = static_cast<std::uint64_t>(info.st_dev);
    inode = static_cast<std::uint64_t>(info.st_ino);
    return true;
}

// A further name of a file written elsewhere: made by a hard link, whole
// from the moment it is there, and no write or close follows it here.
bool another_name_of_a_whole_file(QString const& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink > 1;
}

std::chrono::milliseconds until(newcomer_arrivals::clock::time_point when)
{
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(when - newcomer_arrivals::clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

newcomer_arrivals::newcomer_arrivals(std::function<void()> look_again_, std::function<void()> folder_moved_)
    : look_again(std::move(look_again_)), folder_moved(std::move(folder_moved_))
{
    look_again_timer.setSingleShot(true);
    QObject::connect(&look_again_timer, &QTimer::timeout, this, [this] {
        if (look_again)
            look_again();
    });
    folder_moved_timer.setSingleShot(true);
    QObject::connect(&folder_moved_timer, &QTimer::timeout, this, [this] {
        if (folder_moved)
            folder_moved();
    });
}

newcomer_arrivals::~newcomer_arrivals()
{
    notifier.reset();
    if (inotify >= 0)
        ::close(inotify);
}

void newcomer_arrivals::watch(QString const& folder)
{
    if (folder.isEmpty())
        return;
    if (inotify < 0) {
        inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify < 0) {
            qWarning("Shots in the watched folders are taken once their size holds for %lld ms: no inotify (%s).",
                     static_cast<long long>(settle.count()), std::strerror(errno));
            return;
        }
        notifier = std::make_unique<QSocketNotifier>(inotify, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { read_reports(); });
    }
    QString const key = key_of(folder);
    QByteArray const path = QFile::encodeName(key);
    // The folder the name gives now, and the same folder before and after
    // the watch is made: a name turned to another folder in between would
    // leave the watch on a folder other than the one recorded.
    int watch = -1;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::uint64_t device_after = 0;
        std::uint64_t inode_after = 0;
        if (!stat_folder(path, device, inode)) {
            release_watch(watch);
            return;
        }
        int const tried = watch;
        watch = inotify_add_watch(inotify, path.constData(), followed_events);
        if (tried != watch)
            release_watch(tried);
        if (watch < 0)
            return;
        if (stat_folder(path, device_after, inode_after) && device_after == device && inode_after == inode)
            break;
    }
    followed_folder& entry = followed[key];
    // The same folder gives the same watch; another folder under the name
    // gives a new one, and the one before is let go.
    if (entry.watch != watch) {
        int const before = entry.watch;
        if (before >= 0 && folder_of_watch.count(before) > 0 && folder_of_watch[before] == key) {
            folder_of_watch.erase(before);
            entry_changes_of_watch.erase(before);
        }
        entry.watch = watch;
        release_watch(before);
    }
    // How the folder under the name went stays told until the name is no
    // longer followed (unwatch).
    entry.device = device;
    entry.inode = inode;
    folder_of_watch[watch] = key;
    // A new watch counts on from a start of its own: a listing kept under
    // an earlier watch of the folder never matches its count.
    if (entry_changes_of_watch.find(watch) == entry_changes_of_watch.end()) {
        entry_changes_seen& seen = entry_changes_of_watch[watch];
        seen.changes = seen.names_from = ++watches_made << 32;
    }
    // The folder above tells when the name is taken by another entry. The
    // root has none; one that cannot be watched leaves the name to the
    // window's regular look.
    int const slash = key.lastIndexOf(QLatin1Char('/'));
    int parent_watch = -1;
    if (slash >= 0 && key != QLatin1String("/")) {
        QByteArray const parent = QFile::encodeName(slash == 0 ? QStringLiteral("/") : key.left(slash));
        entry.name = QFile::encodeName(key.mid(slash + 1));
        parent_watch = inotify_add_watch(inotify, parent.constData(), followed_events);
    }
    if (entry.parent_watch != parent_watch) {
        int const before = entry.parent_watch;
        entry.parent_watch = parent_watch;
        release_watch(before);
    }
}

void newcomer_arrivals::unwatch(QString const& folder)
{
    auto const known = followed.find(key_of(folder));
    if (known == followed.end())
        return;
    followed_folder const entry = known->second;
    auto const named = folder_of_watch.find(entry.watch);
    if (named != folder_of_watch.end() && named->second == known->first) {
        folder_of_watch.erase(named);
        entry_changes_of_watch.erase(entry.watch);
    }
    followed.erase(known);
    release_watch(entry.watch);
    release_watch(entry.parent_watch);
}

void newcomer_arrivals::await_return(QString const& folder)
{
    auto const known = followed.find(key_of(folder));
    if (known == followed.end())
        return;
    int const watch = known->second.watch;
    auto const named = folder_of_watch.find(watch);
    if (named != folder_of_watch.end() && named->second == known->first) {
        folder_of_watch.erase(named);
        entry_changes_of_watch.erase(watch);
    }
    known->second.watch = -1;
    release_watch(watch);
}

void newcomer_arrivals::release_watch(int watch)
{
    if (watch < 0 || inotify < 0)
        return;
    if (folder_of_watch.count(watch) > 0)
        return;
    for (auto const& [key, entry] : followed)
        if (entry.watch == watch || entry.parent_watch == watch)
            return;
    entry_changes_of_watch.erase(watch);
    inotify_rm_watch(inotify, watch);
}

bool newcomer_arrivals::follows(QString const& folder, std::uint64_t device, std::uint64_t inode)
{
    auto const known = followed.find(key_of(folder));
    if (known == followed.end())
        return false;
    followed_folder const& entry = known->second;
    if (entry.watch >= 0 && entry.device == device && entry.inode == inode)
        return true;
    note_moved();
    return false;
}

bool newcomer_arrivals::went_with_its_drive(QString const& folder) const
{
    auto const known = followed.find(key_of(folder));
    return known != followed.end() && known->second.unmounted;
}

bool newcomer_arrivals::was_deleted(QString const& folder) const
{
    auto const known = followed.find(key_of(folder));
    return known != followed.end() && known->second.deleted;
}

void newcomer_arrivals::note_moved()
{
    if (folder_moved && !folder_moved_timer.isActive())
        folder_moved_timer.start(0);
}

void newcomer_arrivals::let_go_of_the_name(QString const& key, followed_folder& entry)
{
    // What happens in the folder from now on is not the name's: its watch
    // is let go, and whatever the name gives now is watched anew.
    int const watch = entry.watch;
    auto const named = folder_of_watch.find(watch);
    if (named != folder_of_watch.end() && named->second == key)
        folder_of_watch.erase(named);
    entry_changes_of_watch.erase(watch);
    entry.watch = -1;
    release_watch(watch);
    note_moved();
}

void newcomer_arrivals::watch_ended(int watch, std::uint32_t mask)
{
    for (auto& [key, entry] : followed) {
        if (entry.parent_watch == watch) {
            // The folder above went: the name gives nothing, or another
            // folder, or the same one elsewhere.
            if (mask & IN_IGNORED)
                entry.parent_watch = -1;
            note_moved();
        }
        if (entry.watch != watch)
            continue;
        if (mask & IN_UNMOUNT)
            entry.unmounted = true;
        if (mask & IN_DELETE_SELF)
            entry.deleted = true;
        let_go_of_the_name(key, entry);
    }
}

void newcomer_arrivals::read_reports()
{
    if (inotify < 0)
        return;
    bool arrived = false;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        ssize_t const got = ::read(inotify, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            auto const* event = reinterpret_cast<inotify_event const*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                // Reports were lost: every file is sampled from here on, and
                // every followed name is looked at again.
                for (auto& [path, state] : files)
                    state.closed = state.writing = false;
                for (auto& [watch, seen] : entry_changes_of_watch) {
                    seen.names_from = ++seen.changes;
                    seen.names.clear();
                }
                note_moved();
                arrived = true;
                continue;
            }
            if (event->mask & (IN_IGNORED | IN_UNMOUNT | IN_MOVE_SELF | IN_DELETE_SELF)) {
                watch_ended(event->wd, event->mask);
                continue;
            }
            QByteArray const name(event->name, static_cast<int>(::strnlen(event->name, event->len)));
            if ((event->mask & entry_events) && !name.isEmpty()) {
                // The name taken, given up or renamed over: it may give
                // another folder now.
                for (auto& [key, entry] : followed) {
                    if (entry.parent_watch != event->wd || entry.name != name)
                        continue;
                    if (entry.watch >= 0)
                        let_go_of_the_name(key, entry);
                    else
                        note_moved();
                }
                auto const changes = entry_changes_of_watch.find(event->wd);
                if (changes != entry_changes_of_watch.end()) {
                    entry_changes_seen& seen = changes->second;
                    seen.names.emplace_back(++seen.changes, name);
                    if (seen.names.size() > entry_names_kept) {
                        seen.names_from = seen.names.front().first;
                        seen.names.pop_front();
                    }
                }
            }
            auto const folder = folder_of_watch.find(event->wd);
            if (folder == folder_of_watch.end() || name.isEmpty() || (event->mask & IN_ISDIR))
                continue;
            QString const path = folder->second + QLatin1Char('/') + QFile::decodeName(name);
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                files.erase(path);
                continue;
            }
            file_state& state = files[path];
            if (event->mask & (IN_CREATE | IN_MODIFY)) {
                state.writing = true;
                state.closed = false;
            }
            if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) ||
                ((event->mask & IN_CREATE) && another_name_of_a_whole_file(path))) {
                state.writing = false;
                state.closed = true;
                arrived = true;
            }
        }
    }
    if (arrived)
        look_again_in(std::chrono::milliseconds(0));
}

newcomer_arrivals::entry_changes_seen const* newcomer_arrivals::changes_seen(QString const& folder) const
{
    auto const known = followed.find(key_of(folder));
    if (inotify < 0 || known == followed.end() || known->second.watch < 0)
        return nullptr;
    auto const changes = entry_changes_of_watch.find(known->second.watch);
    return changes != entry_changes_of_watch.end() ? &changes->second : nullptr;
}

std::optional<std::uint64_t> newcomer_arrivals::entry_changes(QString const& folder) const
{
    entry_changes_seen const* const seen = changes_seen(folder);
    if (seen == nullptr)
        return std::nullopt;
    return seen->changes;
}

std::optional<std::vector<QByteArray>> newcomer_arrivals::entries_changed_since(QString const& folder,
                                                                              std::uint64_t since) const
{
    entry_changes_seen const* const found = changes_seen(folder);
    if (found == nullptr)
        return std::nullopt;
    entry_changes_seen const& seen = *found;
    // A count from another watch of the folder (its own start) or from before
    // the names kept cannot be brought up to date.
    if (since < seen.names_from || since > seen.changes)
        return std::nullopt;
    std::vector<QByteArray> names;
    std::set<QByteArray> told;
    for (auto it = seen.names.rbegin(); it != seen.names.rend() && it->first > since; ++it)
        if (told.insert(it->second).second)
            names.push_back(it->second);
    return names;
}

bool newcomer_arrivals::reports_every_entry_change(QString const& folder)
{
    struct statfs info;
    if (::statfs(QFile::encodeName(folder).constData(), &info) != 0)
        return false;
    // Shares and user-space filesystems (sshfs, rclone, ...): what another
    // machine or the server does there is not reported.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x73757245UL:  // Coda
    case 0x564CUL:      // NCP
    case 0x01161970UL:  // GFS2
    case 0x7461636FUL:  // OCFS2
    case 0x0BD00BD0UL:  // Lustre
        return false;
    default:
        return true;
    }
}

newcomer_arrivals::file_state& newcomer_arrivals::state_of(QString const& path)
{
    return files[key_of(path)];
}

bool newcomer_arrivals::whole(QString const& path)
{
    file_state& state = state_of(path);
    qint64 size = -1;
    qint64 mtime_ns = -1;
    if (!stat_file(path, size, mtime_ns))
        return false;
    if (state.closed && !state.writing)
        return true;
    // Nothing reported of it (it was there when its folder came under watch,
    // or reports were lost): where the kernel sees every writer (not on a
    // share another machine writes to), a shot nobody holds open for writing
    // is whole.
    if (!state.closed && !state.writing && size > 0 &&
        reports_every_entry_change(QFileInfo(path).path()) &&
        image_file_loading::held_open_for_writing(path) == std::optional<bool>(false))
        return true;
    auto const now = clock::now();
    if (!state.sampled || state.size != size || state.mtime_ns != mtime_ns) {
        state.sampled = true;
        state.size = size;
        state.mtime_ns = mtime_ns;
        state.since = now;
        return false;
    }
    return now - state.since >= (state.writing ? settle_while_open : settle);
}

bool newcomer_arrivals::held_back(QString const& path)
{
    file_state& state = state_of(path);
    if (!state.held)
        return false;
    qint64 size = -1;
    qint64 mtime_ns = -1;
    bool const changed = !stat_file(path, size, mtime_ns) || size != state.held_size || mtime_ns != state.held_mtime_ns;
    if (changed || clock::now() >= state.retry_at) {
        // Tried again now; a further failure doubles the delay unless the
        // file has changed meanwhile.
        state.held = false;
        if (changed)
            state.retry_delay = std::chrono::milliseconds(0);
        return false;
    }
    return true;
}

std::chrono::milliseconds newcomer_arrivals::hold_back(QString const& path)
{
    file_state& state = state_of(path);
    qint64 size = -1;
    qint64 mtime_ns = -1;
    stat_file(path, size, mtime_ns);
    state.retry_delay = state.retry_delay.count() == 0 ? first_retry : std::min(state.retry_delay * 2, last_retry);
    state.held = true;
    state.held_size = size;
    state.held_mtime_ns = mtime_ns;
    state.retry_at = clock::now() + state.retry_delay;
    return state.retry_delay;
}

std::chrono::milliseconds newcomer_arrivals::until_next_try(QString const& path)
{
    auto const found = files.find(key_of(path));
    if (found == files.end() || !found->second.held)
        return std::chrono::milliseconds(0);
    return until(found->second.retry_at);
}

void newcomer_arrivals::forget(QString const& path)
{
    files.erase(key_of(path));
}

void newcomer_arrivals::forget_all_but(std::set<QString> const& paths)
{
    std::set<QString> keys;
    for (QString const& path : paths)
        keys.insert(key_of(path));
    for (auto it = files.begin(); it != files.end();)
        it = keys.count(it->first) > 0 ? std::next(it) : files.erase(it);
}

void newcomer_arrivals::forget_folder(QString const& folder)
{
    QString const key = key_of(folder);
    for (auto it = files.begin(); it != files.end();)
        it = key_of(QFileInfo(it->first).path()) == key ? files.erase(it) : std::next(it);
}

void newcomer_arrivals::look_again_in(std::chrono::milliseconds delay)
{
    int const ms = static_cast<int>(std::min<long long>(delay.count(), INT_MAX));
    if (look_again_timer.isActive() && look_again_timer.remainingTime() <= ms)
        return;
    look_again_timer.start(ms);
}
