#pragma once
// When a new shot in a watched folder is whole. A tethered camera, a card
// reader or a network share writes a shot in place, in pieces, for a second
// or more; the folder watcher reports the file as soon as it is created.
//
// A file counts as whole when
//   - its writer closed it after its last write, or it was renamed into the
//     folder (inotify IN_CLOSE_WRITE, IN_MOVED_TO, where the kernel reports
//     them: not for writes made by other machines to a network share), or
//   - its size and modification time stayed the same over samples spanning
//     `settle`; `settle_while_open` when inotify has seen it being written
//     and not closed (a writer that stalls, not one that has finished).
// A shot that was whole but could not be decoded is held back and offered
// again later (1 s, doubling up to 30 s), or at once when it changes.
//
// A kernel report of a closed or renamed-in file, and the moments at which
// a waiting file may have become whole, call `look_again` from the event
// loop (never from inside a call of this class). GUI thread only.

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

    explicit newcomer_arrivals(std::function<void()> look_again);
    ~newcomer_arrivals() override;
    newcomer_arrivals(newcomer_arrivals const&) = delete;
    newcomer_arrivals& operator=(newcomer_arrivals const&) = delete;

    // Follows the writes in the folder from now on (again, when it was
    // deleted or renamed and has come back); stops following them.
    void watch(QString const& folder);
    void unwatch(QString const& folder);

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
    int inotify = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, QString> folder_of_watch;
    std::map<QString, int> watch_of_folder;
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
