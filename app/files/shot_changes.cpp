#include "files/shot_changes.h"

#include "files/folder_listing.h"
#include "files/newcomer_arrivals.h"

#include <QByteArray>
#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <map>

namespace shot_changes {
namespace {

// What the kernel reports of a followed folder: its entries written,
// touched (a new time), closed after writing, made, removed or renamed in or
// out; and the folder itself moved, removed or its drive unmounted.
constexpr std::uint32_t followed_events = IN_ATTRIB | IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                          IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                          IN_ONLYDIR;

// The folders of a session are few (the photo and mask folders, an export's,
// the folders stepped through before); beyond this many the oldest are not
// worth a watch each, and following starts afresh.
constexpr std::size_t folders_followed = 16;

class follower {
public:
    follower() = default;
    follower(follower const&) = delete;
    follower& operator=(follower const&) = delete;
    ~follower() { close(); }

    std::optional<std::uint64_t> count(QString const& folder)
    {
        if (folder.isEmpty() || !newcomer_arrivals::reports_every_entry_change(folder))
            return std::nullopt;
        if (descriptor < 0 && !open())
            return std::nullopt;
        // What was reported before this moment counts; what comes later is
        // read at the next question.
        read_reports();
        QByteArray const path = QFile::encodeName(folder);
        // The kernel gives the watch of the folder's inode: the one it
        // already has for the folder under the name, or a new one for a
        // folder it did not follow.
        int watch = ::inotify_add_watch(descriptor, path.constData(), followed_events);
        if (watch < 0)
            return std::nullopt;
        if (counts.find(watch) == counts.end() && counts.size() >= folders_followed) {
            close();
            if (!open())
                return std::nullopt;
            watch = ::inotify_add_watch(descriptor, path.constData(), followed_events);
            if (watch < 0)
                return std::nullopt;
        }
        auto const [followed, added] = counts.emplace(watch, 0);
        if (added)
            followed->second = ++told;
        return followed->second;
    }

private:
    bool open()
    {
        descriptor = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        return descriptor >= 0;
    }

    void close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        counts.clear();
    }

    void read_reports()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            ssize_t const got = ::read(descriptor, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (char const* at = buffer; at < buffer + got;) {
                auto const* event = reinterpret_cast<inotify_event const*>(at);
                at += sizeof(inotify_event) + event->len;
                if (event->mask & IN_Q_OVERFLOW) {
                    // Reports were lost: every folder counts as changed.
                    for (auto& followed : counts)
                        followed.second = ++told;
                    continue;
                }
                auto const followed = counts.find(event->wd);
                if (followed == counts.end())
                    continue;
                if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    // The folder went from under its name: whatever the name
                    // gives when asked again is followed anew.
                    if (!(event->mask & IN_IGNORED))
                        ::inotify_rm_watch(descriptor, event->wd);
                    counts.erase(followed);
                    continue;
                }
                if (event->len == 0 || names_an_image(QFile::decodeName(QByteArray(event->name))))
                    followed->second = ++told;
            }
        }
    }

    int descriptor = -1;
    // Every count ever given comes from this one sequence.
    std::uint64_t told = 0;
    std::map<int, std::uint64_t> counts;
};

}  // namespace

std::optional<std::uint64_t> count(QString const& folder)
{
    static follower followed;
    return followed.count(folder);
}

}  // namespace shot_changes
