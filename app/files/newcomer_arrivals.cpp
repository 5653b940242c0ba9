#include "files/newcomer_arrivals.h"

#include <QDir>
#include <QFile>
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

constexpr std::uint32_t followed_events =
    IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ONLYDIR;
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
    mtime_ns = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

std::chrono::milliseconds until(newcomer_arrivals::clock::time_point when)
{
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(when - newcomer_arrivals::clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

newcomer_arrivals::newcomer_arrivals(std::function<void()> look_again_) : look_again(std::move(look_again_))
{
    look_again_timer.setSingleShot(true);
    QObject::connect(&look_again_timer, &QTimer::timeout, this, [this] {
        if (look_again)
            look_again();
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
    // The same folder gives the same watch; a folder that came back as a new
    // one gives a new watch.
    int const watch = inotify_add_watch(inotify, QFile::encodeName(key).constData(), followed_events);
    if (watch < 0)
        return;
    auto const known = watch_of_folder.find(key);
    if (known != watch_of_folder.end() && known->second != watch) {
        folder_of_watch.erase(known->second);
        entry_changes_of_watch.erase(known->second);
    }
    watch_of_folder[key] = watch;
    folder_of_watch[watch] = key;
    // A new watch counts on from a start of its own: a listing kept under
    // an earlier watch of the folder never matches its count.
    if (entry_changes_of_watch.find(watch) == entry_changes_of_watch.end()) {
        entry_changes_seen& seen = entry_changes_of_watch[watch];
        seen.changes = seen.names_from = ++watches_made << 32;
    }
}

void newcomer_arrivals::unwatch(QString const& folder)
{
    auto const known = watch_of_folder.find(key_of(folder));
    if (known == watch_of_folder.end())
        return;
    if (inotify >= 0)
        inotify_rm_watch(inotify, known->second);
    folder_of_watch.erase(known->second);
    entry_changes_of_watch.erase(known->second);
    watch_of_folder.erase(known);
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
                // Reports were lost: every file is sampled from here on.
                for (auto& [path, state] : files)
                    state.closed = state.writing = false;
                for (auto& [watch, seen] : entry_changes_of_watch) {
                    seen.names_from = ++seen.changes;
                    seen.names.clear();
                }
                arrived = true;
                continue;
            }
            if (event->mask & IN_IGNORED) {
                entry_changes_of_watch.erase(event->wd);
                auto const folder = folder_of_watch.find(event->wd);
                if (folder != folder_of_watch.end()) {
                    watch_of_folder.erase(folder->second);
                    folder_of_watch.erase(folder);
                }
                continue;
            }
            if (event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
                auto const changes = entry_changes_of_watch.find(event->wd);
                if (changes != entry_changes_of_watch.end()) {
                    entry_changes_seen& seen = changes->second;
                    seen.names.emplace_back(++seen.changes, QByteArray(event->name, static_cast<int>(::strnlen(event->name, event->len))));
                    if (seen.names.size() > entry_names_kept) {
                        seen.names_from = seen.names.front().first;
                        seen.names.pop_front();
                    }
                }
            }
            auto const folder = folder_of_watch.find(event->wd);
            if (folder == folder_of_watch.end() || event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            QString const path = folder->second + QLatin1Char('/') + QFile::decodeName(event->name);
            if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                files.erase(path);
                continue;
            }
            file_state& state = files[path];
            if (event->mask & (IN_CREATE | IN_MODIFY)) {
                state.writing = true;
                state.closed = false;
            }
            if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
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
    auto const watch = watch_of_folder.find(key_of(folder));
    if (inotify < 0 || watch == watch_of_folder.end())
        return nullptr;
    auto const changes = entry_changes_of_watch.find(watch->second);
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

void newcomer_arrivals::look_again_in(std::chrono::milliseconds delay)
{
    int const ms = static_cast<int>(std::min<long long>(delay.count(), INT_MAX));
    if (look_again_timer.isActive() && look_again_timer.remainingTime() <= ms)
        return;
    look_again_timer.start(ms);
}
