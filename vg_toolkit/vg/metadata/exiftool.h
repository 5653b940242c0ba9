#pragma once
// The bridge to exiftool: long-lived "perl exiftool -stay_open" processes,
// each owned by a worker on a thread of its own. Callers submit the argument
// text of one command with exiftool::start_task and block on the returned
// request with await(); a process runs its commands one at a time in
// submission order. The tag operations built on it are in exiftool_tags.h.
//
// Lanes: the foreground process ("Exiftol IO Worker") serves the window's
// reads and writes; work done on a thread of its own (a side file written
// while the next subject loads) goes to a second process, started on its
// first command, so that the window's reads do not queue behind it. A
// thread picks its lane with an exiftool_lane_scope; every operation of
// this bridge (start, submit, verbose) acts on the calling thread's lane,
// and shutdown ends both.
//
// Wire: one argument per line (UTF-8) on standard input, each command closed
// by "-execute<id>"; the answer is the command's standard output up to the
// line "{ready<id>}".

#include <vg/image/exif_tag_map.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProcess>
#include <QString>

#include <atomic>
#include <vector>

namespace vg {

enum class exif_error {
    timeout = 0,
    // The process was not running (missing, failed to start or died) and a
    // restart did not help; the request ends at once instead of waiting.
    process_not_running = 1,
};

// One pending exiftool command and its answer. Created by start_task and
// shared by the caller and the worker: each gives its hold up (the caller
// with release() once it has read the answer or given up, the worker when
// the answer has come or the worker ends); the last one frees the request.
class exif_response : public QObject {
    Q_OBJECT
public:
    exif_response();

    // Waits until the answer has come (true) or the time has run out, the
    // request failed or was aborted (false). Pending events other than user
    // input run meanwhile in slices of at most 10 ms, with naps of 1 ms
    // between them (callers may be any thread).
    bool await(int timeout_ms);
    QByteArray get_data() const;
    bool is_ready() const;
    int id() const { return id_; }

    void mark_ready();
    void mark_error(vg::exif_error e);
    void abort();

    // Gives up one hold on the request; the last release deletes it.
    void release();

    // The next id the process-wide counter hands out (tests).
    static int next_id();

signals:
    void ready(vg::exif_response* request);
    void error(vg::exif_error);
    void finished();

private:
    friend class exiftool_worker;
    friend class exiftool;
    ~exif_response() override = default;
    void set_data(QByteArray data) { data_ = std::move(data); }

    int const id_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> aborted_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> holds_{2};
    QByteArray data_;
};

enum class exiftool_lane {
    foreground = 0,
    background = 1,
};

// Sends the calling thread's commands to `lane` while it lives.
class exiftool_lane_scope {
public:
    explicit exiftool_lane_scope(exiftool_lane lane);
    ~exiftool_lane_scope();
    exiftool_lane_scope(exiftool_lane_scope const&) = delete;
    exiftool_lane_scope& operator=(exiftool_lane_scope const&) = delete;

    // The calling thread's lane (foreground unless a scope says otherwise).
    static exiftool_lane current();

private:
    exiftool_lane const previous;
};

class exiftool_worker : public QObject {
    Q_OBJECT
public:
    exiftool_worker();
    ~exiftool_worker() override;

    bool write(QString const& text);
    QByteArray gen_execute(int id) const;
    QByteArray gen_marker(int id) const;

    // The exiftool script the process runs: $HALVERN_EXIFTOOL when set, else
    // the application bundle's script, else "exiftool" found on PATH.
    static QString script_path();

public slots:
    bool start();
    bool shutdown();
    void add_task(vg::exif_response* response, QByteArray data);
    void verbose(bool value = true);

private slots:
    bool send_restart();
    void read_output();
    void execute_task();
    void read_error_output();
    void process_state_changed(QProcess::ProcessState state);
    void process_finished(int code, QProcess::ExitStatus status);

private:
    friend class exiftool;
    void finish_first_task_with_error(vg::exif_error e);
    int marker_position() const;

    QProcess* process;
    QIODevice::OpenMode restart_mode = QIODevice::ReadWrite | QIODevice::Text | QIODevice::Unbuffered;
    std::atomic<bool> verbose_flag{false};
    QList<QPair<vg::exif_response*, QByteArray>> tasks;
    bool busy = false;
    bool stopping = false;  // shutting down: no restarts, queued tasks fail
    // The running process's id (0 when none), read by other threads.
    std::atomic<qint64> pid{0};
    QByteArray expected_marker;
    QByteArray output_buffer;
};

// Starts the calling thread's lane when it is not running.
void exiftool_worker_init();

// Holder of the bridge's static operations; never instantiated.
class exiftool {
public:
    exiftool() = delete;

    // Transport.
    static exif_response* start_task(QByteArray const& args);
    static void shutdown();
    static void verbose(bool value);
    // The id of the lane's exiftool process; 0 while it has none.
    static qint64 process_id(exiftool_lane lane);

    // Tag operations (exiftool_tags.cpp). Paths are made absolute; a path
    // with a line break travels escaped (or as a link of a plain name). An
    // empty path or one holding NUL, a tag value holding CR, LF or NUL, or a
    // name that is not a plain tag name, is refused: a read gives the empty
    // map, a write false.
    static exif_tag_map read_tags(QString const& path, bool with_groups = false, bool print = false);
    static exif_tag_map read_specific_tags(QString const& path, std::vector<QString> const& names);
    static bool write_tags(QString const& path, exif_tag_map const& tags);
    static void set_application_info(exif_tag_map& tags);
    static bool write_application_info_to_exif(QString const& path);
    static exif_tag_map remove_nonwriteable_tags(exif_tag_map const& tags, bool keep_file_name);
};

}  // namespace vg

Q_DECLARE_METATYPE(vg::exif_response*)
Q_DECLARE_METATYPE(vg::exif_error)
