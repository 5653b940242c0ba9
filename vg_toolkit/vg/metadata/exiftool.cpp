// The exiftool worker, its thread and the request objects.
#include <vg/metadata/exiftool.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include <sys/prctl.h>
#include <unistd.h>

namespace vg {

namespace {

// Runs up to two long-lived exiftool processes, one per lane, and pairs each command with its
// answer. A submitted request crosses to the lane's worker thread through a blocking call and
// joins that worker's queue; the worker writes one command at a time and gathers output until the
// marker line carrying the request's id. The answer is stored before the ready flag is set, and
// the waiting caller polls the flags rather than sharing a lock with the worker. A lane must have
// been initialised before a command is submitted on it, otherwise the request comes back already
// failed. Shut-down fails whatever is still queued, and a later initialisation builds a fresh
// thread and worker.
std::atomic<int> request_counter{0};

// One bridge per lane: thread and worker both null until the lane's first
// use and again after shut-down. Each has a lock of its own, so that the
// background process starting (or ending) never holds up the window's
// commands.
struct bridge {
    QThread* thread = nullptr;
    exiftool_worker* worker = nullptr;
    // Held across the blocking calls into the worker, so threads sharing a lane submit one at a
    // time. Waiting for an answer happens outside it.
    std::recursive_mutex mutex;
};
// Indexed by the numeric value of exiftool_lane, so the size must grow with that enum.
bridge bridges[2];

// A new thread begins in the foreground lane, even when the thread that created it is inside a
// background scope.
thread_local exiftool_lane calling_lane = exiftool_lane::foreground;

bridge& calling_bridge()
{
    return bridges[static_cast<int>(calling_lane)];
}

char const* thread_name(exiftool_lane lane)
{
    return lane == exiftool_lane::foreground ? "Exiftol IO Worker" : "Exiftol background IO";
}

void shutdown_bridge(bridge& b);

constexpr char const* start_signature = "bool vg::exiftool_worker::start()";
constexpr char const* write_signature = "bool vg::exiftool_worker::write(const QString &)";
constexpr char const* read_signature = "void vg::exiftool_worker::read_output()";
constexpr char const* restart_signature = "bool vg::exiftool_worker::send_restart()";
constexpr char const* shutdown_signature = "bool vg::exiftool_worker::shutdown()";

}  // namespace

// ---------------------------------------------------------------------------
// exif_response

exif_response::exif_response() : id_(request_counter.fetch_add(1)) {}

// Only reads the counter: another thread may take this id before the caller creates its own
// request.
int exif_response::next_id()
{
    return request_counter.load();
}

// Polls the flags in a fixed order: aborted beats ready, and ready beats failed. A time-out of 0
// or less skips the loop, leaving just the check after it.
bool exif_response::await(int timeout_ms)
{
    QDeadlineTimer deadline(timeout_ms, Qt::PreciseTimer);
    while (deadline.remainingTime() > 0) {
        // Slots and timers of the calling thread can run inside this call, so its state may have
        // changed when the wait ends.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        if (aborted_.load(std::memory_order_acquire))
            return false;
        if (ready_.load(std::memory_order_acquire))
            return true;
        if (failed_.load(std::memory_order_acquire))
            return false;
        // processEvents returns at once when nothing is pending: without a
        // nap the wait would keep a core busy for the whole command.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The answer may have arrived during the last nap, after the flags were read, so they are
    // looked at once more before the time-out is reported.
    bool const ready = ready_.load(std::memory_order_acquire);
    bool const aborted = aborted_.load(std::memory_order_acquire);
    if (ready || aborted)
        return ready && !aborted;
    if (failed_.load(std::memory_order_acquire))
        return false;
    // No flag records the time-out. The command stays with the worker, whose own hold keeps the
    // request alive, so a late answer still finds a valid object.
    emit error(exif_error::timeout);
    emit finished();
    return false;
}

// Read it after await() or is_ready() gave true: the worker fills the data before the releasing
// store of the ready flag, and the acquiring load that sees the flag makes the data visible too.
QByteArray exif_response::get_data() const
{
    return data_;
}

bool exif_response::is_ready() const
{
    return ready_.load(std::memory_order_acquire) && !aborted_.load(std::memory_order_acquire);
}

// Called on the worker's thread once the data is in place, so directly connected slots run there
// as well. An aborted request stays silent.
void exif_response::mark_ready()
{
    if (aborted_.load(std::memory_order_acquire))
        return;
    ready_.store(true, std::memory_order_release);
    emit ready(this);
    emit finished();
}

// Does not set the failed flag itself. Both callers store it beforehand, because await() ends on
// the flag and not on the signal.
void exif_response::mark_error(exif_error e)
{
    if (aborted_.load(std::memory_order_acquire))
        return;
    ready_.store(false, std::memory_order_release);
    emit error(e);
    emit finished();
}

// Only marks the request. The command still runs and its answer is still consumed, which keeps the
// queue and the markers in step, but no signal follows and is_ready() stays false.
void exif_response::abort()
{
    aborted_.store(true, std::memory_order_release);
}

// The count starts at 2. If the caller gives up first it goes from 2 to 1; when the worker later
// finishes, fetch_sub returns 1 and the object is deleted. A holder must not touch the request
// after its own release.
void exif_response::release()
{
    // The request emits signals but never receives events, so the last
    // holder may delete it from either thread.
    if (holds_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---------------------------------------------------------------------------
// exiftool_worker

QString exiftool_worker::script_path()
{
    // The override is taken as it is, without a check that the file exists.
    QString const override_path = qEnvironmentVariable("HALVERN_EXIFTOOL");
    if (!override_path.isEmpty())
        return override_path;
    QString const bundled = QCoreApplication::applicationDirPath() + "/../Resources/exiftool/exiftool";
    if (QFileInfo::exists(bundled))
        return bundled;
    QString const installed = QStandardPaths::findExecutable("exiftool");
    // With no script found anywhere the bundle path is still returned, so the result is never
    // empty.
    return installed.isEmpty() ? bundled : installed;
}

namespace {

// The metadata program is told to end when the thread that started it does:
// a program that is killed or crashes would otherwise leave it running for
// ever, polling its closed input.
class child_process : public QProcess {
public:
    explicit child_process(QObject* parent) : QProcess(parent), parent_pid(::getpid()) {}

protected:
    // Runs in the child between fork and exec. The signal is tied to the thread that forked, so
    // the process has to be started from the lane's long-lived thread and not from a passing
    // caller's.
    void setupChildProcess() override
    {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have gone before the request was made.
        if (::getppid() != parent_pid)
            ::_exit(1);
    }

private:
    pid_t const parent_pid;
};

}  // namespace

// The process is a child object of the worker and therefore moves with it to the lane's thread. It
// is not started here, since this constructor still runs on the initialising thread.
exiftool_worker::exiftool_worker() : process(new child_process(this))
{
    process->setReadChannel(QProcess::StandardOutput);
    connect(process, &QProcess::readyReadStandardOutput, this, &exiftool_worker::read_output);
    process->setProgram("perl");
    // The arguments after "-common_args" apply to each command sent later, and "-args" prints tags
    // as "-Name=value" lines. The script path is fixed here, so a restart uses the same one.
    process->setArguments({script_path(), "-stay_open", "1", "-@", "-", "-common_args", "-charset",
                           "filename=utf8", "-args", "-sort", "-fast", "-userParam",
                           QString("processOwner=%1").arg(QCoreApplication::applicationName())});
    connect(process, &QProcess::readyReadStandardError, this, &exiftool_worker::read_error_output);
    connect(process, &QProcess::stateChanged, this, &exiftool_worker::process_state_changed);
    connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &exiftool_worker::process_finished);
}

// Covers a worker deleted without a prior shutdown(): the process is ended and queued requests are
// failed, so that their holds are given up.
exiftool_worker::~exiftool_worker()
{
    if (process->state() != QProcess::NotRunning || !tasks.isEmpty())
        shutdown();
    output_buffer.clear();
}

void exiftool_worker::verbose(bool value)
{
    verbose_flag.store(value);
}

// The leading line feed closes the last argument line if the caller left it open. Id 7 gives
// "-execute7", which exiftool answers with "{ready7}", the text gen_marker() builds.
QByteArray exiftool_worker::gen_execute(int id) const
{
    return QString("\n-execute%1\n").arg(id).toUtf8();
}

QByteArray exiftool_worker::gen_marker(int id) const
{
    return QString("{ready%1}\n").arg(id).toUtf8();
}

// Blocks for up to 2 seconds. A failure here is not final, as execute_task() tries a restart
// before it writes a command.
bool exiftool_worker::start()
{
    process->start(QIODevice::ReadWrite);
    bool const started = process->waitForStarted(2000);
    if (!started)
        qWarning("%s: Could not start exiftool: %s (%d).", start_signature, qUtf8Printable(process->errorString()),
                 static_cast<int>(process->error()));
    return started;
}

// Called by execute_task() while no command is in flight, so the finished signal raised during
// these waits has no request to fail.
bool exiftool_worker::send_restart()
{
    while (process->state() != QProcess::NotRunning) {
        process->write("-stay_open\n0\n");
        if (!process->waitForFinished(500))
            process->kill();
        process->waitForFinished(500);
    }
    // Nothing of the old process may be matched against the next marker.
    output_buffer.clear();
    process->start(restart_mode);
    qDebug("%s: Waiting for exiftool to start.", restart_signature);
    if (!process->waitForStarted(5000))
        qWarning("%s: Could not start exiftool: %s (%d).", restart_signature, qUtf8Printable(process->errorString()),
                 static_cast<int>(process->error()));
    return process->state() == QProcess::Running;
}

bool exiftool_worker::shutdown()
{
    // Set before any waiting, because the waits can deliver the finished signal, which leads to
    // execute_task(); with the flag set that fails the queue instead of starting a new process. It
    // is never cleared, so a worker cannot be used again.
    stopping = true;
    // Both cases allow about 5 seconds in total: 5 rounds of 1000 ms with a command running, 25
    // rounds of 200 ms when idle.
    int const wait_ms = busy ? 1000 : 200;
    int const iterations = busy ? 5 : 25;
    int done = 0;
    if (process->state() != QProcess::NotRunning) {
        do {
            if (process->write("-stay_open\n0\n") < 0)
                qDebug("%s: Failed to write close command.", shutdown_signature);
            if (process->waitForFinished(wait_ms)) {
                qDebug("%s: Process finished on iteration %d", shutdown_signature, done);
                ++done;
                break;
            }
            // With 5 rounds, rounds 0 to 3 ask the process to terminate and round 4 kills it.
            if (done < iterations - 1) {
                qDebug("%s: Sending termination signal to process.", shutdown_signature);
                process->terminate();
            } else {
                qDebug("%s: Sending kill signal to process.", shutdown_signature);
                process->kill();
                process->waitForFinished(1000);
            }
            ++done;
        } while (process->state() != QProcess::NotRunning && done < iterations);
    }
    qDebug("%s: Did %d iterations, state: %d", shutdown_signature, done, static_cast<int>(process->state()));
    // Whoever still waits learns at once that no answer will come.
    while (!tasks.isEmpty())
        finish_first_task_with_error(exif_error::process_not_running);
    busy = false;
    return process->state() == QProcess::NotRunning;
}

// Runs on the worker's thread while the submitter is blocked, so the submitter also waits for a
// restart made here, though not for the command's answer.
void exiftool_worker::add_task(exif_response* response, QByteArray data)
{
    tasks.append(qMakePair(response, data));
    execute_task();
}

// A written command sets busy and ends the loop; further turns happen only after a request has
// failed. The entry stays at the head of the queue until its answer or failure, which is how
// read_output() knows whose answer it holds.
void exiftool_worker::execute_task()
{
    while (!busy && !tasks.isEmpty()) {
        exif_response* const response = tasks.first().first;
        if (stopping) {
            finish_first_task_with_error(exif_error::process_not_running);
            continue;
        }
        // A dead or missing exiftool gets one restart per request; when that
        // fails the request ends now instead of after the caller's time-out.
        if (process->state() != QProcess::Running && !send_restart()) {
            finish_first_task_with_error(exif_error::process_not_running);
            continue;
        }
        busy = true;
        expected_marker = gen_marker(response->id());
        QByteArray const text = tasks.first().second + gen_execute(response->id());
        if (!write(QString::fromUtf8(text)) && process->state() != QProcess::Running) {
            busy = false;
            finish_first_task_with_error(exif_error::process_not_running);
        }
    }
}

// True means that QProcess has accepted all the bytes, not that exiftool has read them.
bool exiftool_worker::write(QString const& text)
{
    if (process->state() != QProcess::Running) {
        qWarning("%s: Not writing: Process is not running.", write_signature);
        return false;
    }
    QByteArray const bytes = text.toUtf8();
    if (verbose_flag.load())
        qDebug("%s: Writing '%s' to process.", write_signature, bytes.constData());
    qint64 written = 0;
    int attempts = 0;
    // Short writes and failed ones both count as attempts, so the loop ends after 11 at the
    // latest.
    while (attempts < 11 && written < bytes.size()) {
        qint64 const n = process->write(bytes.constData() + written, bytes.size() - written);
        ++attempts;
        if (n < 0) {
            qWarning("%s: Failed to write to process: %s (%d).", write_signature,
                     qUtf8Printable(process->errorString()), static_cast<int>(process->error()));
            continue;
        }
        written += n;
    }
    if (written < bytes.size()) {
        qCritical("%s: Couldn't write all data. Wrote %d/%d bytes after %d attempts.", write_signature,
                  static_cast<int>(written), static_cast<int>(bytes.size()), attempts);
        return false;
    }
    return true;
}

// With the marker "{ready7}" and the buffer "-Title=x{ready7}", line feed, "{ready7}", line feed,
// the hit at 8 follows an "x" and is skipped, and the one at 17 follows a line feed and is
// returned. The marker includes its own line feed, so a partly received one does not match.
// Position 0 is a command without output.
int exiftool_worker::marker_position() const
{
    // The marker counts only as a whole line: a tag value that ends in the
    // same text must not cut the answer short.
    int from = 0;
    for (;;) {
        int const at = output_buffer.indexOf(expected_marker, from);
        if (at < 0 || at == 0 || output_buffer.at(at - 1) == '\n')
            return at;
        from = at + 1;
    }
}

void exiftool_worker::read_output()
{
    char chunk[2048];
    while (process->bytesAvailable() > 0) {
        qint64 const n = process->read(chunk, sizeof chunk);
        if (n < 0) {
            qWarning("%s: Reading process output failed: %s (%d).", read_signature,
                     qUtf8Printable(process->errorString()), static_cast<int>(process->error()));
            continue;
        }
        output_buffer.append(chunk, static_cast<int>(n));
        if (!busy)
            continue;
        // Searches the whole buffer and not just the new chunk, since a marker can be split across
        // two reads.
        int const at = marker_position();
        if (at < 0)
            continue;
        if (tasks.isEmpty()) {
            qCritical("%s: Got expected output marker but the command queue is empty?", read_signature);
            return;
        }
        exif_response* const response = tasks.first().first;
        // The data must be in place before mark_ready() publishes it. The caller may release its
        // hold as soon as it sees the flag, so the worker keeps its own until the signals have
        // been sent.
        response->set_data(output_buffer.left(at));
        response->mark_ready();
        // The marker is cut off, busy cleared and the entry removed before execute_task(), which
        // replaces expected_marker and sends whatever is then first in the queue.
        output_buffer.remove(0, at + expected_marker.size());
        busy = false;
        tasks.removeFirst();
        response->release();
        execute_task();
    }
}

// Needs a non-empty queue and leaves busy to its callers. The entry goes first, so slots run by
// the error signal no longer find it queued.
void exiftool_worker::finish_first_task_with_error(exif_error e)
{
    exif_response* const response = tasks.first().first;
    tasks.removeFirst();
    response->failed_.store(true, std::memory_order_release);
    response->mark_error(e);
    response->release();
}

// Error output reaches the log only; an answer consists of standard output alone.
void exiftool_worker::read_error_output()
{
    QByteArray const text = process->readAllStandardError();
    qDebug("exiftool cerr: '%s'", text.constData());
}

void exiftool_worker::process_state_changed(QProcess::ProcessState state)
{
    pid.store(state == QProcess::Running ? process->processId() : 0);
    if (verbose_flag.load())
        qDebug("exiftool process changed state to %d.", static_cast<int>(state));
}

void exiftool_worker::process_finished(int code, QProcess::ExitStatus status)
{
    if (verbose_flag.load()) {
        qDebug("exiftool process finshed with code %d (%d).", code, static_cast<int>(status));
        // Peeking leaves the bytes in place for read_output() below.
        qDebug("In stdout: '%s'.", process->peek(process->bytesAvailable()).constData());
        qDebug("In stderr: '%s'.", process->readAllStandardError().constData());
    }
    // An answer that was complete before the end still counts.
    read_output();
    if (!busy)
        return;
    // The command in flight will never be answered.
    busy = false;
    output_buffer.clear();
    finish_first_task_with_error(exif_error::process_not_running);
    execute_task();
}

// ---------------------------------------------------------------------------
// Lanes

exiftool_lane_scope::exiftool_lane_scope(exiftool_lane lane) : previous(calling_lane)
{
    calling_lane = lane;
}

// Scopes nest: each puts back the lane it found, so they must end on the thread that made them and
// in reverse order.
exiftool_lane_scope::~exiftool_lane_scope()
{
    calling_lane = previous;
}

exiftool_lane exiftool_lane_scope::current()
{
    return calling_lane;
}

// ---------------------------------------------------------------------------
// Start-up, submission and shut-down

void exiftool_worker_init()
{
    exiftool_lane const lane = calling_lane;
    bridge& b = calling_bridge();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    // Makes repeated calls cheap, so an operation can call this before each command. After a
    // shut-down the worker is null and a new one is made.
    if (b.worker)
        return;
    // Queued connections to the request's signals copy their arguments through the meta-type
    // system, which looks the types up by these names.
    qRegisterMetaType<vg::exif_response*>("vg::exif_response*");
    qRegisterMetaType<vg::exif_error>("vg::exif_error");
    b.thread = new QThread;
    b.thread->setObjectName(thread_name(lane));
    b.thread->start(QThread::InheritPriority);
    b.worker = new exiftool_worker;
    // Moved before start is invoked, so that the process is launched from the lane's thread and
    // its notifications arrive there.
    b.worker->moveToThread(b.thread);
    bool started = false;
    if (!QMetaObject::invokeMethod(b.worker, "start", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, started)))
        qWarning("Failed to call start method on exiftool worker");
    qInfo("%s: Worker started: %s", "void vg::exiftool_worker_init()", started ? "Ok" : "Failed");
    // The direct connection finishes the shut-down before aboutToQuit returns. With the thread
    // object as context the connection disappears when that object is deleted, so a restarted lane
    // adds its own.
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, b.thread, [&b] { shutdown_bridge(b); },
                         Qt::DirectConnection);
    // Programs that never run the event loop (tests, tools) get no
    // aboutToQuit: end the bridge before the application object is gone.
    static bool const post_routine_added = [] {
        // Registered once per process. Running after aboutToQuit has already ended the lanes is
        // harmless, because shutdown_bridge() returns when the thread is null.
        qAddPostRoutine([] { exiftool::shutdown(); });
        return true;
    }();
    (void)post_routine_added;
}

// Never returns null, and the caller owes one release() even when the submission failed. It must
// not be called from the lane's own worker thread, where the blocking call would wait for itself.
exif_response* exiftool::start_task(QByteArray const& args)
{
    auto* response = new exif_response;
    bridge& b = calling_bridge();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    if (!b.worker || !QMetaObject::invokeMethod(b.worker, "add_task", Qt::BlockingQueuedConnection,
                                                Q_ARG(vg::exif_response*, response), Q_ARG(QByteArray, args))) {
        qWarning("%s: Failed to invoke add_task method in exiftool worker.",
                 "static vg::exif_response *vg::exiftool::start_task(const QByteArray &)");
        // The worker never took its hold: end the request at once.
        response->failed_.store(true, std::memory_order_release);
        response->mark_error(exif_error::process_not_running);
        // Gives up the worker's hold in its place, from 2 to 1; the caller's remains, so the
        // returned pointer is still valid.
        response->release();
    }
    return response;
}

namespace {

// The order matters: the process is ended on its own thread, the worker's deletion is posted, and
// only then is the event loop told to quit. The lane's lock is held throughout, so nothing can be
// submitted to a worker that is going away.
void shutdown_bridge(bridge& b)
{
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    if (!b.thread)
        return;
    bool ok = false;
    if (!QMetaObject::invokeMethod(b.worker, "shutdown", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, ok)))
        qWarning("Failed to call shutdown method on exiftool worker");
    qInfo("%s: Worker shutdown: %s", "static void vg::exiftool::shutdown()", ok ? "Ok" : "Failed");
    b.worker->deleteLater();
    b.worker = nullptr;
    b.thread->quit();
    // A finished thread deletes the worker on its way out.
    if (b.thread->wait(10000))
        delete b.thread;
    else
        b.thread->deleteLater();
    // With both pointers null again, exiftool_worker_init() can start the lane anew.
    b.thread = nullptr;
}

}  // namespace

void exiftool::shutdown()
{
    for (bridge& b : bridges)
        shutdown_bridge(b);
}

// Stores the atomic flag directly instead of queueing a call. Without a worker the value is
// dropped, and a new worker starts out quiet.
void exiftool::verbose(bool value)
{
    bridge& b = calling_bridge();
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    if (b.worker)
        b.worker->verbose_flag.store(value);
}

// Takes the lane as an argument and ignores the calling thread's own. The lock keeps the worker
// from being deleted during the read, but the process may end right after it.
qint64 exiftool::process_id(exiftool_lane lane)
{
    bridge& b = bridges[static_cast<int>(lane)];
    std::lock_guard<std::recursive_mutex> lock(b.mutex);
    return b.worker ? b.worker->pid.load() : 0;
}

}  // namespace vg
