#pragma once
// When a new shot in a watched folder is whole. A tethered camera, a card
// reader or a network share writes a shot in place, in pieces, for a second
// or more; the folder watcher reports the file as soon as it is created.
//
// A file counts as whole when
//   - its writer closed it after its last write, or it was renamed into the
//     folder, or it is a further name of a file written elsewhere (a hard
//     link: created with more than one name) (inotify IN_CLOSE_WRITE,
//     IN_MOVED_TO, IN_CREATE, where the kernel reports them: not for writes
//     made by other machines to a network share), or
//   - nothing was reported of it (it was there when its folder came under
//     watch, or reports were lost) and no process holds it open for writing,
//     where the kernel can tell (not on a network share), or
//   - its size and modification time stayed the same over samples spanning
//     `settle`; `settle_while_open` when inotify has seen it being written
//     and not closed (a writer that stalls, not one that has finished).
// A shot that was whole but could not be decoded is held back and offered
// again later (1 s, doubling up to 30 s), or at once when it changes.
//
// A kernel report of a closed or renamed-in file, and the moments at which
// a waiting file may have become whole, call `look_again` from the event
// loop (never from inside a call of this class). GUI thread only.
//
// A followed folder is followed by its name: a report that the folder
// itself was moved or deleted, or that its name was taken by another entry
// of the folder above (a new folder made, a link turned, two folders
// swapped by rename), calls `folder_moved` from the event loop, so that the
// name's watch can be put on whatever folder it names now.

#include <QObject>
#include <QString>
#include <QTimer>

#include <QByteArray>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QSocketNotifier;

class newcomer_arrivals : public QObject {
public:
    using clock = std::chrono::steady_clock;

    explicit newcomer_arrivals(std::function<void()> look_again, std::function<void()> folder_moved = {});
    ~newcomer_arrivals() override;
    newcomer_arrivals(newcomer_arrivals const&) = delete;
    newcomer_arrivals& operator=(newcomer_arrivals const&) = delete;

    // Follows the writes in the folder the name `folder` gives now, from now
    // on (again, when it was deleted or renamed and has come back, or the
    // name gives another folder now); stops following them.
    void watch(QString const& folder);
    void unwatch(QString const& folder);
    // The folder has vanished: its writes are no longer followed, but its
    // name is, so that its return is told through `folder_moved` at once.
    void await_return(QString const& folder);
    // Whether the folder followed under the name `folder` is the one of that
    // device and inode: not when the name gives another folder now (the
    // folder followed was renamed away, a link turned), nor when the kernel
    // no longer follows it. A mismatch is told through `folder_moved`.
    bool follows(QString const& folder, std::uint64_t device, std::uint64_t inode);
    // Whether the filesystem of the followed folder was unmounted (a drive
    // unplugged) since it was first watched; whether the folder was deleted
    // (whatever comes under its name is another folder, even one given its
    // inode number again).
    bool went_with_its_drive(QString const& folder) const;
    bool was_deleted(QString const& folder) const;

    // Reads what the kernel has reported so far.
    void read_reports();

    // How often the kernel has reported entries of the folder created,
    // deleted or renamed in or out since it is followed (the reports read so
    // far); none while the folder is not followed, so a listing of it cannot
    // be known unchanged this way.
    std::optional<std::uint64_t> entry_changes(QString const& folder) const;
    // The names (as the kernel gives them) of the entries created, deleted
    // or renamed in or out after the count `since`, each once; none when not
    // every report since then is kept (too many in between, or the kernel
    // lost some). A listing made at `since` is brought up to date by looking
    // at just these entries.
    std::optional<std::vector<QByteArray>> entries_changed_since(QString const& folder, std::uint64_t since) const;
    // Whether the kernel reports every entry change of the folder: not on a
    // network share, where changes made by other machines go unreported.
    static bool reports_every_entry_change(QString const& folder);

    // Whether the file is whole (see above). Each call is one sample.
    bool whole(QString const& path);
    // Not offered again before its next try (see above).
    bool held_back(QString const& path);
    // The shot could not be decoded: held back; the delay until its next
    // try is returned.
    std::chrono::milliseconds hold_back(QString const& path);
    // Done with the file (processed, or gone).
    void forget(QString const& path);
    // Forgets every file but these (the files still new).
    void forget_all_but(std::set<QString> const& paths);
    // Forgets every file of the folder (another folder took its name).
    void forget_folder(QString const& folder);

    // Calls look_again once, `delay` from now (an earlier request stands).
    void look_again_in(std::chrono::milliseconds delay);
    // When the next sample of a waiting file is due, and when a held-back
    // file may be tried again (zero when none is held back).
    std::chrono::milliseconds sample_interval{250};
    std::chrono::milliseconds until_next_try(QString const& path);

    std::chrono::milliseconds settle{1000};
    std::chrono::milliseconds settle_while_open{10000};

private:
    struct file_state {
        bool writing = false;    // created or written, not closed since
        bool closed = false;     // closed after writing, or renamed in
        bool sampled = false;
        qint64 size = -1;
        qint64 mtime_ns = -1;
        clock::time_point since;
        // Held back after a failed decode, while size and time stay.
        bool held = false;
        qint64 held_size = -1;
        qint64 held_mtime_ns = -1;
        clock::time_point retry_at;
        std::chrono::milliseconds retry_delay{0};
    };
    file_state& state_of(QString const& path);

    std::function<void()> look_again;
    QTimer look_again_timer;
    std::function<void()> folder_moved;
    QTimer folder_moved_timer;
    void note_moved();
    int inotify = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    // A followed folder: the watch on the folder its name gave when it was
    // watched (that folder's device and inode), and the watch on the folder
    // above, whose reports of the name tell that it may give another folder
    // now. -1: no watch (the kernel let it go, or it could not be made).
    struct followed_folder {
        int watch = -1;
        int parent_watch = -1;
        QByteArray name;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool unmounted = false;
        bool deleted = false;
    };
    std::map<QString, followed_folder> followed;
    std::map<int, QString> folder_of_watch;
    // Removes the kernel's watch unless a followed folder still uses it.
    void release_watch(int watch);
    // The name may give another folder now: the folder's watch is let go.
    void let_go_of_the_name(QString const& key, followed_folder& entry);
    // A report about the watched object itself (moved, deleted, its
    // filesystem unmounted, or its watch gone).
    void watch_ended(int watch, std::uint32_t mask);
    // A watch's count of entry changes, and the names of the latest ones
    // (at most `entry_names_kept`) with the count each brought.
    struct entry_changes_seen {
        std::uint64_t changes = 0;
        std::uint64_t names_from = 0;  // names are kept for every count after this
        std::deque<std::pair<std::uint64_t, QByteArray>> names;
    };
    static constexpr std::size_t entry_names_kept = 4096;
    std::map<int, entry_changes_seen> entry_changes_of_watch;
    // The folder's, while it is followed.
    entry_changes_seen const* changes_seen(QString const& folder) const;
    std::uint64_t watches_made = 0;
    std::map<QString, file_state> files;
};
