/*
 * Runs a program on a virtual X display of its own and drives it from outside, as a user would.
 * virtual_display starts Xvfb and reaches its windows through short-lived tools; app_run needs
 * that display running, then forks the program into its own process group with an isolated home,
 * and waits for it, sends it keys, ends it and reads its output. Process groups are also kept in a
 * fixed table shared with exit and signal handlers, so they end with the test process. If asked
 * for, the run goes through strace, whose files later show which paths were written outside the
 * home.
 */
#include "support/app_driver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace test_support {

// HALVERN_BINARY_DIR has to be a string literal given by the build, since QStringLiteral accepts
// nothing else.
QString built_program(QString const& relative)
{
    return QStringLiteral(HALVERN_BINARY_DIR) + "/" + relative;
}

namespace {

QString const xdotool_program = "xdotool";

void pause_ms(int ms)
{
    QThread::msleep(static_cast<unsigned long>(ms));
}

// ---- what ends with the test process

// The process groups to end; 0 marks a free place. Read by signal
// handlers: fixed places, lock-free atomics.
std::atomic<pid_t> live_groups[64];

// Runs both at normal exit and inside signal handlers, so it may use only lock-free atomics and
// kill(): no locks, no allocation, no Qt.
void kill_live_groups() noexcept
{
    for (auto& group : live_groups) {
        pid_t const g = group.load();
        // A negative id addresses the whole group. Free places must be skipped, because kill(0,
        // ...) would hit the test process's own group.
        if (g > 0)
            ::kill(-g, SIGKILL);
    }
}

// The handler replaced for the signal at index i is kept at the same index of earlier_handlers, so
// both arrays must keep the same length and order.
int const fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction earlier_handlers[sizeof(fatal_signals) / sizeof(fatal_signals[0])];

// Ends the groups first, since an earlier handler may not return. Then it passes the signal to
// that handler, or restores the default action and raises it again, so that the test process still
// dies of the original signal. The raised signal is blocked while this handler runs and is
// delivered on return.
void on_fatal_signal(int signal, siginfo_t* info, void* context)
{
    kill_live_groups();
    for (std::size_t i = 0; i < sizeof(fatal_signals) / sizeof(fatal_signals[0]); ++i) {
        if (fatal_signals[i] != signal)
            continue;
        struct sigaction const& earlier = earlier_handlers[i];
        // A sanitizer's handler reports the fault and ends the process.
        if ((earlier.sa_flags & SA_SIGINFO) != 0 && earlier.sa_sigaction != nullptr) {
            earlier.sa_sigaction(signal, info, context);
            return;
        }
        // SIG_DFL and SIG_IGN are marker values, not functions, and must not be called; both go on
        // to the default action below.
        if (earlier.sa_handler != SIG_DFL && earlier.sa_handler != SIG_IGN && earlier.sa_handler != nullptr) {
            earlier.sa_handler(signal);
            return;
        }
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void end_groups_with_test()
{
    // May be called for each run, but must install the handlers only once: a second pass would
    // store on_fatal_signal as its own earlier handler, and it would then call itself without end.
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(kill_live_groups);
        for (std::size_t i = 0; i < sizeof(fatal_signals) / sizeof(fatal_signals[0]); ++i) {
            struct sigaction handler {};
            handler.sa_sigaction = on_fatal_signal;
            // SA_ONSTACK uses the alternate stack where one is set up, without which a stack
            // overflow would leave no room for the handler.
            handler.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&handler.sa_mask);
            ::sigaction(fatal_signals[i], &handler, &earlier_handlers[i]);
        }
    });
}

}  // namespace

// Claims the first free place by compare-and-exchange, so two threads can't take the same one. The
// table holds 64 groups at a time, so ended ones have to be given back through forget_group.
void kill_group_with_test(pid_t group)
{
    if (group <= 0)
        return;
    end_groups_with_test();
    for (auto& place : live_groups) {
        // Set anew for each place, because a failed exchange overwrites it with the group found
        // there.
        pid_t free_place = 0;
        if (place.compare_exchange_strong(free_place, group))
            return;
    }
}

// Frees the places holding this group, so that exit and signal handlers don't later kill an
// unrelated group that has been given the same id.
void forget_group(pid_t group)
{
    if (group <= 0)
        return;
    for (auto& place : live_groups) {
        pid_t known = group;
        place.compare_exchange_strong(known, 0);
    }
}

// QProcess calls this in the child between fork and exec. The setting survives the exec, so the
// kernel kills the started program when its parent goes, even if that was by SIGKILL, which no
// handler sees.
void child_of_test::setupChildProcess()
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// ---- virtual display ---------------------------------------------------------

QString virtual_display::missing_tools(QStringList const& extra)
{
    // An empty result means that all tools were found; otherwise it reads like "not installed:
    // Xvfb, strace".
    QStringList missing;
    for (QString const& tool : QStringList{"Xvfb", xdotool_program} + extra)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    if (missing.isEmpty())
        return QString();
    return "not installed: " + missing.join(", ");
}

// Failures don't throw: they leave the reason in error_text and return before the display name is
// set.
virtual_display::virtual_display()
{
    QString const xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty() || !folder.isValid()) {
        error_text = xvfb.isEmpty() ? "Xvfb is not installed" : "no folder for the X server's log";
        return;
    }
    QString const log = folder.filePath("xvfb.log");
    server.setStandardErrorFile(log);
    // With -displayfd the server picks a free display number itself and writes it to standard
    // output, so tests running side by side don't collide. -noreset keeps its state, such as root
    // window properties, when the last client disconnects; the tools used here connect only
    // briefly.
    server.start(xvfb, {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"});
    if (!server.waitForStarted(5000)) {
        error_text = "Xvfb did not start: " + server.errorString();
        return;
    }
    // Xvfb writes the display number once it accepts clients.
    QByteArray number;
    QDeadlineTimer const deadline(10000);
    // The number may arrive in pieces, and only the newline shows that it is complete: "1" could
    // be the start of "12". The loop also ends if the server exits.
    while (!number.contains('\n') && !deadline.hasExpired() && server.state() == QProcess::Running)
        if (server.waitForReadyRead(int(deadline.remainingTime())))
            number += server.readAllStandardOutput();
    if (!number.contains('\n')) {
        QFile file(log);
        file.open(QIODevice::ReadOnly);
        error_text = "Xvfb gave no display number: " + QString::fromLocal8Bit(file.readAll());
        return;
    }
    // The output "7\n" becomes ":7".
    display = ":" + QString::fromLatin1(number.trimmed());
}

// Gives a null image on any failure, including a tool that can't be started or runs for over a
// minute.
QImage virtual_display::grab(QString const& window) const
{
    QString const file = folder.filePath("grab.bmp");
    // Without this a failed grab could hand back the picture of an earlier one.
    QFile::remove(file);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    process.setProcessEnvironment(environment);
    process.start(built_program("tools/grab_screen"), {file, window});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QImage();
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// Sets a property of 8-bit items on the root window, or removes it when bytes is empty. False
// means that the library, one of its functions or the display wasn't available, and then nothing
// has been changed.
bool virtual_display::set_root_property(QByteArray const& name, QByteArray const& bytes) const
{
    // Loaded at run time, as the program reads the property: the tests need
    // no X11 development files.
    QLibrary x11(QStringLiteral("X11"), 6);
    using open_fn = void* (*)(char const*);
    using close_fn = int (*)(void*);
    using root_fn = unsigned long (*)(void*);
    using atom_fn = unsigned long (*)(void*, char const*, int);
    using change_fn = int (*)(void*, unsigned long, unsigned long, unsigned long, int, int, unsigned char const*, int);
    using delete_fn = int (*)(void*, unsigned long, unsigned long);
    using sync_fn = int (*)(void*, int);
    auto open = reinterpret_cast<open_fn>(x11.resolve("XOpenDisplay"));
    auto close = reinterpret_cast<close_fn>(x11.resolve("XCloseDisplay"));
    auto root = reinterpret_cast<root_fn>(x11.resolve("XDefaultRootWindow"));
    auto atom = reinterpret_cast<atom_fn>(x11.resolve("XInternAtom"));
    auto change = reinterpret_cast<change_fn>(x11.resolve("XChangeProperty"));
    auto remove = reinterpret_cast<delete_fn>(x11.resolve("XDeleteProperty"));
    auto sync = reinterpret_cast<sync_fn>(x11.resolve("XSync"));
    if (!open || !close || !root || !atom || !change || !remove || !sync)
        return false;
    void* const connection = open(display.toLatin1().constData());
    if (connection == nullptr)
        return false;
    // The last argument 0 lets the server create the atom if no client has used the name yet.
    unsigned long const property = atom(connection, name.constData(), 0);
    unsigned long const cardinal = 6;  // XA_CARDINAL
    if (bytes.isEmpty())
        remove(connection, root(connection), property);
    else
        change(connection, root(connection), property, cardinal, 8, 0 /* PropModeReplace */,
               reinterpret_cast<unsigned char const*>(bytes.constData()), bytes.size());
    // Waits until the server has handled the requests, so a program started or asked afterwards
    // sees the new value.
    sync(connection, 0);
    close(connection);
    return true;
}

virtual_display::~virtual_display()
{
    if (server.state() == QProcess::NotRunning)
        return;
    // A polite request first lets the server remove its lock file and socket; it is killed only if
    // it is still there after 3 seconds.
    server.terminate();
    if (!server.waitForFinished(3000)) {
        server.kill();
        server.waitForFinished(3000);
    }
}

// True only if xdotool ended normally with code 0. The output is filled in after a non-zero exit
// too, but left untouched if the tool didn't start or ran out of time.
bool virtual_display::xdotool(QStringList const& arguments, QByteArray* output, int timeout_ms) const
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(xdotool_program, arguments);
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList virtual_display::windows_titled(QString const& title) const
{
    return windows_where([&title](QString const& name) { return name == title; });
}

QStringList virtual_display::windows_starting(QString const& start) const
{
    return windows_where([&start](QString const& name) { return name.startsWith(start); });
}

QStringList virtual_display::windows_where(std::function<bool(QString const&)> const& wanted) const
{
    // The title a user sees is the one the window manager shows: _NET_WM_NAME,
    // else WM_NAME (what `getwindowname` reads). `search --name` matches only
    // WM_NAME, which Qt sets to the window's own title without the
    // application's display name, so a main window titled by the display name
    // alone has an empty one. Every visible window is listed, then compared.
    QByteArray ids;
    // A search that finds nothing ends with a non-zero code, so it gives the same empty list as a
    // display that isn't running.
    if (!running() || !xdotool({"search", "--onlyvisible", "--name", ""}, &ids))
        return {};
    QStringList found;
    for (QString const& id : QString::fromLatin1(ids).split('\n', Qt::SkipEmptyParts)) {
        QByteArray name;
        // A window may close between the search and this question; it is then left out rather than
        // failing the whole list.
        if (!xdotool({"getwindowname", id}, &name))
            continue;
        // Removes just the newline that xdotool adds, so spaces belonging to the title still count
        // in the comparison.
        if (name.endsWith('\n'))
            name.chop(1);
        if (wanted(QString::fromUtf8(name)))
            found << id;
    }
    return found;
}

// ---- one run -----------------------------------------------------------------------

app_run::app_run(virtual_display const& display, QString const& program, QStringList const& arguments)
    : app_run(display, program, arguments, options())
{
}

app_run::app_run(virtual_display const& display_, QString const& program_, QStringList const& arguments_,
                 options const& how_)
    : display(display_), program(program_), arguments(arguments_), how(how_)
{
}

app_run::~app_run()
{
    kill();
}

// One object serves one run: pid is set on success and stays set after the program ends, so a
// second start is refused. A failure before that leaves the reason in error_text.
bool app_run::start()
{
    if (pid > 0) {
        error_text = "already started";
        return false;
    }
    if (!display.running()) {
        error_text = "no X server: " + display.error();
        return false;
    }
    if (!base.isValid()) {
        error_text = "no folder for the run: " + base.errorString();
        return false;
    }
    home_dir = std::make_unique<isolated_home>(base.path());
    if (!home_dir->valid()) {
        error_text = home_dir->error();
        return false;
    }

    // A bare name is looked up in PATH. A path with a slash is made absolute, because the child
    // changes to the home folder before the exec and a relative path would no longer fit.
    QString executable = program;
    if (!program.contains('/'))
        executable = QStandardPaths::findExecutable(program);
    else
        executable = QFileInfo(program).absoluteFilePath();
    if (executable.isEmpty() || !QFileInfo(executable).isExecutable()) {
        error_text = "not an executable program: " + program;
        return false;
    }

    QStringList command{executable};
    command += arguments;
    // strace then becomes the direct child and pid is its process; it passes on the exit status of
    // the program it runs.
    if (how.trace_writes) {
        QString const strace = QStandardPaths::findExecutable("strace");
        if (strace.isEmpty()) {
            error_text = "strace is not installed";
            return false;
        }
        // One trace file per thread, so no line is split by another's.
        command = QStringList{strace, "-f", "-ff", "--seccomp-bpf", "-qq", "-y", "-s", "4096", "-e", "signal=none",
                              "-e", "status=successful", "-e",
                              "trace=open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,"
                              "symlink,symlinkat,unlink,unlinkat,rmdir,truncate",
                              "-o", base.filePath("trace"), "--"} +
                  command;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    home_dir->apply_to(environment);
    environment.insert("DISPLAY", display.name());
    // Forces the X11 platform and hides the desktop session's Wayland socket and X authority file,
    // so the program opens its windows on the virtual display.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("XAUTHORITY");
    // Applied last, so a test can override the values set above. "A=b=c" sets A to "b=c"; entries
    // without a name before the equals sign are skipped.
    for (QString const& assignment : how.environment) {
        int const equals = assignment.indexOf('=');
        if (equals > 0)
            environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }

    // Everything the child needs is made before fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> argument_text;
    for (QString const& a : command)
        argument_text.push_back(QFile::encodeName(a).toStdString());
    std::vector<std::string> environment_text;
    for (QString const& e : environment.toStringList())
        environment_text.push_back(e.toLocal8Bit().toStdString());
    // These pointers lead into the strings above, so neither list of strings may change from here
    // until the exec.
    std::vector<char*> argv;
    for (std::string& a : argument_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string const working = QFile::encodeName(home_dir->path()).toStdString();
    std::string const log = QFile::encodeName(base.filePath("output.log")).toStdString();

    // Both descriptors close at the exec; the copies that dup2 makes on 0, 1 and 2 don't inherit
    // that flag and stay open in the program.
    int const input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int const out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || out < 0) {
        error_text = "cannot open the run's standard streams";
        if (input >= 0)
            ::close(input);
        if (out >= 0)
            ::close(out);
        return false;
    }

    // Done before the fork, so the handlers are in place by the time there is a child to end.
    end_groups_with_test();
    pid_t const test_process = ::getpid();
    pid_t const child = ::fork();
    if (child == 0) {
        // Ends with the test process, whatever ends that: no program is
        // left running on a display that is gone.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test process died before prctl took effect, the child already has another parent
        // and the death signal would never come, so it leaves by itself.
        if (::getppid() != test_process)
            ::_exit(126);
        ::setpgid(0, 0);
        // A blocked signal stays blocked across exec. Without clearing the mask, a SIGTERM sent by
        // kill() might never reach the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Ignored signals also stay ignored across exec, while handlers are reset by it.
        for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP})
            ::signal(s, SIG_DFL);
        if (::chdir(working.c_str()) != 0)
            ::_exit(126);
        ::dup2(input, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(out);
    if (child < 0) {
        error_text = QString("fork failed: ") + std::strerror(errno);
        return false;
    }
    // Set here as well, so the group exists before anyone signals it.
    ::setpgid(child, child);
    pid = child;
    kill_group_with_test(pid);
    return true;
}

// Splits the wait status: a normal end fills exit_status, a fatal signal fills exit_signal_number.
// After this the id is no longer a child, so finished keeps running() from waiting for it again.
void app_run::reap(int status)
{
    finished = true;
    if (WIFEXITED(status))
        exit_status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exit_signal_number = WTERMSIG(status);
}

// More than a query: it collects the child if it has ended, and so fills in the exit status. The
// other methods rely on it for that.
bool app_run::running()
{
    if (pid <= 0 || finished)
        return false;
    int status = 0;
    pid_t const r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        reap(status);
        return false;
    }
    if (r < 0 && errno == ECHILD) {
        finished = true;  // reaped elsewhere: the status is lost
        return false;
    }
    return true;
}

// True if the program ended by itself in time, whatever its exit code. On timeout it is killed and
// the result is false, as it is for a run that was never started.
bool app_run::wait_for_exit(int timeout_ms)
{
    QDeadlineTimer const deadline(timeout_ms);
    while (running()) {
        if (deadline.hasExpired()) {
            kill();
            return false;
        }
        pause_ms(10);
    }
    return pid > 0;
}

// Asks the whole group to end, allows it one second, then forces it. Does nothing before a
// successful start, so the destructor can call it in any state.
void app_run::kill()
{
    if (pid <= 0)
        return;
    if (running()) {
        ::kill(-pid, SIGTERM);
        QDeadlineTimer const grace(1000);
        while (running() && !grace.hasExpired())
            pause_ms(10);
        if (running()) {
            ::kill(-pid, SIGKILL);
            // This wait can block without a limit because SIGKILL can't be caught or ignored.
            int status = 0;
            if (::waitpid(pid, &status, 0) == pid)
                reap(status);
        }
    }
    // Whatever the program left behind in its group goes too.
    ::kill(-pid, SIGKILL);
    forget_group(pid);
}

// Returns the first matching window id, or an empty string once the program has ended or time is
// up. The display is searched before either is checked, so even a timeout of 0 gets one look.
QString app_run::wait_for_window(QString const& title, int timeout_ms)
{
    QDeadlineTimer const deadline(timeout_ms);
    for (;;) {
        QStringList const ids = display.windows_titled(title);
        if (!ids.isEmpty())
            return ids.first();
        if (!running() || deadline.hasExpired())
            return QString();
        pause_ms(50);
    }
}

// Tells two kinds of empty result apart: start_failed is true if the failure window appeared, and
// false if the program ended or time ran out.
QString app_run::wait_for_remote_window(int timeout_ms, bool& start_failed)
{
    QDeadlineTimer const deadline(timeout_ms);
    start_failed = false;
    for (;;) {
        QStringList const main = display.windows_starting("Velgrain - Halvern [Remote Mode]");
        if (!main.isEmpty())
            return main.first();
        start_failed = !display.windows_starting("Startup failed").isEmpty();
        if (start_failed || !running() || deadline.hasExpired())
            return QString();
        pause_ms(50);
    }
}

// Fills an INI file below config_home with settings that save PNG only. Entries in more are
// written last and so replace the defaults here.
bool write_saving_settings(QString const& config_home, QString const& out, bool save_when_arrived,
                           QVariantMap const& more)
{
    QString const folder = config_home + "/Velgrain";
    if (!QDir().mkpath(folder))
        return false;
    QSettings store(folder + "/Halvern.conf", QSettings::IniFormat);
    store.setValue("auto_save", true);
    store.setValue("auto_save_only_when_loading", save_when_arrived);
    store.setValue("path_save", out + "/");
    store.setValue("settings_format_png", true);
    store.setValue("settings_format_png_compression", 1);
    store.setValue("settings_format_tiff", false);
    store.setValue("settings_format_jpeg", false);
    store.setValue("settings_format_bmp", false);
    store.setValue("background_type", 0);
    for (auto it = more.begin(); it != more.end(); ++it)
        store.setValue(it.key(), it.value());
    // Writes the file now instead of at some later point, so that status() covers errors in
    // writing it.
    store.sync();
    return store.status() == QSettings::NoError;
}

// Focus and keys go in one xdotool call: --sync waits until the window has the focus, and the keys
// then go to whichever window holds it.
bool app_run::send_keys(QString const& window, QStringList const& chords) const
{
    return display.xdotool(QStringList{"windowfocus", "--sync", window, "key"} + chords);
}

bool app_run::type_text(QString const& window, QString const& text) const
{
    return display.xdotool({"windowfocus", "--sync", window, "type", "--delay", "5", text});
}

// Holds standard output and standard error together, in the order written; while the program runs
// it gives what has been written so far.
QByteArray app_run::output() const
{
    QFile file(base.filePath("output.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace {

// strace prints paths as C strings.
QString unescape(QString const& s)
{
    // Collected as bytes, because one escape may be only part of a character: \303\244 is the two
    // bytes of a single UTF-8 letter, decoded together at the end.
    QByteArray out;
    QByteArray const in = s.toUtf8();
    for (int i = 0; i < in.size(); ++i) {
        char const c = in[i];
        if (c != '\\' || i + 1 >= in.size()) {
            out += c;
            continue;
        }
        char const n = in[++i];
        if (n == 'x' && i + 2 < in.size()) {
            out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else if (n >= '0' && n <= '7') {
            // Takes at most three octal digits: in \1012 the digits 101 give 64 + 1 = 65, an "A",
            // and the 2 stays an ordinary character. i is left on the last digit used, since the
            // loop moves it on.
            int j = i;
            int value = 0;
            while (j < in.size() && j < i + 3 && in[j] >= '0' && in[j] <= '7')
                value = value * 8 + (in[j++] - '0');
            out += char(value);
            i = j - 1;
        } else if (n == 'n') {
            out += '\n';
        } else if (n == 't') {
            out += '\t';
        } else {
            // Covers the escaped backslash and quote, which stand for themselves.
            out += n;
        }
    }
    return QFile::decodeName(out);
}

// Leaves out devices and kernel interfaces, which aren't files left on disk. /dev/shm does hold
// real files, so it must be tested before the general /dev/ prefix.
bool is_file_path(QString const& path)
{
    if (path.startsWith("/dev/shm/"))
        return true;
    return !(path.startsWith("/dev/") || path == "/dev" || path.startsWith("/proc/") || path.startsWith("/sys/"));
}

}  // namespace

// Reads the strace files of a run started with trace_writes; without them the list is empty. Paths
// come back sorted and without duplicates.
QStringList app_run::written_outside_home() const
{
    if (!home_dir)
        return {};
    QString const home = home_dir->path();
    // Captures the call's name, its arguments, the result and the path strace adds to a returned
    // descriptor. In openat(AT_FDCWD</h>, "b", O_WRONLY) = 3</h/b> these are openat, the text in
    // the outer brackets, 3 and /h/b.
    static QRegularExpression const call(R"(^(\w+)\((.*)\) = (-?\d+)(?:<(.*)>)?\s*$)");
    static QRegularExpression const writing_flags(R"(\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b)");
    // Finds each quoted path with the folder of the descriptor before it, if there is one:
    // AT_FDCWD</h>, "b" gives /h and b.
    static QRegularExpression const path_argument(R"re((?:(?:AT_FDCWD|-?\d+)<((?:[^>\\]|\\.)*)>,\s*)?"((?:[^"\\]|\\.)*)")re");

    QStringList found;
    // A relative path without a known folder is taken from the home, where the child starts.
    // Cleaning comes before the test, so that a path with ".." can't pass as lying inside the
    // home.
    auto note = [&](QString path, QString const& folder) {
        if (!path.startsWith('/'))
            path = (folder.isEmpty() ? home : folder) + "/" + path;
        path = QDir::cleanPath(path);
        if (!home_dir->contains(path) && is_file_path(path) && !found.contains(path))
            found << path;
    };

    QDir const dir(base.path());
    for (QString const& name : dir.entryList({"trace.*"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        while (!file.atEnd()) {
            QString const line = QString::fromUtf8(file.readLine());
            QRegularExpressionMatch const m = call.match(line);
            if (!m.hasMatch())
                continue;
            QString const syscall = m.captured(1);
            QString const args = m.captured(2);
            if (syscall.startsWith("open") || syscall == "creat") {
                // Opens that only read are skipped; creat has no flags and always writes.
                if (syscall != "creat" && !writing_flags.match(args).hasMatch())
                    continue;
                // The path of the returned descriptor is already absolute, so it is preferred to
                // working one out from the arguments.
                if (!m.captured(4).isEmpty()) {
                    note(unescape(m.captured(4)), QString());
                    continue;
                }
            }
            QList<QPair<QString, QString>> paths;
            auto it = path_argument.globalMatch(args);
            while (it.hasNext()) {
                QRegularExpressionMatch const a = it.next();
                paths.append({unescape(a.captured(1)), unescape(a.captured(2))});
            }
            // A link's first name is what it points at, not a file written.
            if (syscall.startsWith("link") || syscall.startsWith("symlink"))
                paths = paths.mid(paths.size() - 1);
            // A rename notes both its names, since it changes the old place as well as the new
            // one.
            for (auto const& [folder, path] : paths)
                note(path, folder);
        }
    }
    found.sort();
    return found;
}

}  // namespace test_support
