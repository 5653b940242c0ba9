// What a photographer waits for, read off the real program's screen: the
// program (build/app/halvern) runs on a private Xvfb screen with a home of
// its own, over a folder of 24 MP subjects (the camera-like shots of
// shot_pairs.h by default), and a small region of its main view is grabbed
// through Xlib about once a millisecond.
//
// - "step": the program is started with the first photo and mask shot on
//   its command line, as a user opens them; then Ctrl+Right (pressed
//   through XTest) steps to each next subject, the image buffer at its
//   default 0. The first step after the start is reported apart.
//   "step_auto_save" does the same with "Auto Save" on: every step saves
//   the subject it leaves (its files written while the next one loads);
//   the session checks that each subject left has its result.
// - "arrival": the hot folder. The program runs with --enable-remote (the
//   detector is on), auto mode on, the first subject loaded from the two
//   watched folders; then each other subject's photo and then its mask shot
//   are moved (renamed) whole into them. Timed to the settled picture and to
//   the first "ImageSaved" notice over the remote channel. With the default
//   "auto_save_only_when_loading" off that notice is the save of the subject
//   left, written while the new one loads; "arrival_save_on_load" turns the
//   setting on, so the notice is the new subject's own save. The first
//   arrival after the start is reported apart.
//
// Settled: the time of the region's last change after the key or the file,
// confirmed by a quiet period without change (HALVERN_WAITS_QUIET_MS,
// default 1500); a sample whose region did not end clearly different from
// the previous subject's is a missed step and reported as such, not timed.
// Every wait is bounded; the benchmark stops by itself and stops its Xvfb.
//
// Each benchmark is one session of the program; its time is the median of
// its samples. Every sample is printed as it is taken; at exit a summary
// prints each measure's samples with median, minimum and maximum, and the
// load average. Run with --benchmark_repetitions=3
// --benchmark_enable_random_interleaving=true for interleaved sessions.
//
// The arrival sessions use the fixed remote port: run in a network
// namespace of its own where other copies may run
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_screen_waits'
//
// Switches (environment): HALVERN_PEER_SUBJECTS (default 8),
// HALVERN_PEER_CAMERA=0 takes the studio shots instead, HALVERN_PEER_SHOTS
// (folder of the generated shots, kept and reused), HALVERN_PEER_BEFORE=
// PROGRAM adds the sessions "before/..." of another build of the program,
// HALVERN_PEER_KEEP_LOGS=1 keeps the program's output in <shots>/logs,
// HALVERN_PEER_RESULTS=DIR keeps the hot folder's results in
// DIR/<side>_<measure> (bench/compare_results.py compares two builds'),
// HALVERN_PEER_WRAPPER runs the program under another one (perf record ...),
// HALVERN_WAITS_REGION=X,Y,W,H is the grabbed region in the main window's
// pixels (default a 180 x 40 strip across the left edge of the subject),
// HALVERN_WAITS_FRAMES=DIR keeps every picture the region showed,
// HALVERN_PEER_LISTED=N fills each step folder up to N shots past the
// subjects stepped through (the listing a step takes grows with it), and
// HALVERN_PEER_LISTED_MISSING=1 leaves one of those mask shots out.
#include "program_driver.h"
#include "shot_pairs.h"

#include <vg/ipc/ipc_v2.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

double seconds_between(steady::time_point from, steady::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

bool const debug_lines_hidden = (bench_driver::hide_debug_lines(), true);
using bench_shots::subject_count;

int quiet_ms()
{
    bool ok = false;
    int const ms = qEnvironmentVariableIntValue("HALVERN_WAITS_QUIET_MS", &ok);
    return ok && ms >= 100 ? ms : 1500;
}

bench_shots::shot_kind shot_kind()
{
    return qEnvironmentVariable("HALVERN_PEER_CAMERA") == "0" ? bench_shots::shot_kind::studio
                                                               : bench_shots::shot_kind::camera;
}

std::vector<bench_shots::shot_pair> const& shots()
{
    static std::vector<bench_shots::shot_pair> const made = bench_shots::make_shot_pairs(
        bench_shots::shots_folder_for(subject_count(), shot_kind()), subject_count(), shot_kind());
    return made;
}

QString shots_folder()
{
    return QFileInfo(shots().front().photo).absolutePath() + "/..";
}

void say(std::string const& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string format(char const* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(char const* pattern, ...)
{
    char text[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

using bench_driver::run_events_until;

void nap_ms(int ms)
{
    run_events_until([] { return false; }, ms);
}

// ---- Results and summary ----

struct summary {
    // "side/measure" -> seconds, in the order taken.
    std::map<std::string, std::vector<double>> samples;
    std::map<std::string, int> missed;
    double load_at_start[3] = {};

    summary() { getloadavg(load_at_start, 3); }

    ~summary()
    {
        if (samples.empty() && missed.empty())
            return;
        double load[3] = {};
        getloadavg(load, 3);
        std::printf("\nScreen waits, %d %s subjects of %d x %d (load average at start %.2f %.2f %.2f, at end %.2f "
                    "%.2f %.2f; quiet period %d ms)\n",
                    subject_count(), shot_kind() == bench_shots::shot_kind::camera ? "camera-like" : "studio",
                    bench_fixture::photo_width, bench_fixture::photo_height, load_at_start[0], load_at_start[1],
                    load_at_start[2], load[0], load[1], load[2], quiet_ms());
        std::printf("| side/measure | samples | missed | median s | min s | max s |\n|---|---|---|---|---|---|\n");
        for (auto const& [key, list] : samples) {
            std::vector<double> sorted = list;
            std::sort(sorted.begin(), sorted.end());
            std::printf("| %s | %zu | %d | %.3f | %.3f | %.3f |\n", key.c_str(), sorted.size(), missed[key],
                        median_of(sorted), sorted.front(), sorted.back());
        }
        for (auto const& [key, list] : samples) {
            std::printf("%s:", key.c_str());
            for (double s : list)
                std::printf(" %.3f", s);
            std::printf("\n");
        }
        std::fflush(stdout);
    }

    static double median_of(std::vector<double> sorted)
    {
        if (sorted.empty())
            return 0;
        std::sort(sorted.begin(), sorted.end());
        size_t const n = sorted.size();
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }
};

summary& results()
{
    static summary s;
    return s;
}

// ---- The screen ----

struct region {
    int x = 0, y = 0, width = 0, height = 0;
};

using pixels = std::vector<std::uint32_t>;

// Share of the pixels of `a` and `b` that differ by more than 24 levels in a
// channel: a new subject moves the subject's edge through the region, so
// a few per cent change (3 to 70 in the default region); a repaint of the
// same picture none.
double share_changed(pixels const& a, pixels const& b)
{
    if (a.size() != b.size() || a.empty())
        return 1;
    size_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : {0, 8, 16}) {
            int const d = static_cast<int>((a[i] >> shift) & 255u) - static_cast<int>((b[i] >> shift) & 255u);
            if (d > 24 || d < -24) {
                ++changed;
                break;
            }
        }
    return static_cast<double>(changed) / static_cast<double>(a.size());
}

constexpr double new_subject_share = 0.01;

// A private Xvfb and one Xlib connection to it.
class screen {
public:
    ~screen() { stop(); }

    bool start(QString const& log_folder, std::string& why)
    {
        if (!bench_driver::start_xvfb(server, log_folder + "/xvfb.log", name, why))
            return false;
        // A grab outside the screen is a failed grab, not the end of the process.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay(name.toLatin1().constData());
        if (display == nullptr) {
            why = "no connection to Xvfb";
            return false;
        }
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
            why = "Xvfb has no XTest";
            return false;
        }
        return true;
    }

    void stop()
    {
        if (display != nullptr)
            XCloseDisplay(display), display = nullptr;
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(3000))
                server.kill(), server.waitForFinished(3000);
        }
    }

    // The visible top-level window whose title starts with `title`, or 0.
    Window find_window(QString const& title) const
    {
        Window root_back = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root_back, &parent, &children, &count))
            return 0;
        Atom const net_name = XInternAtom(display, "_NET_WM_NAME", False);
        Atom const utf8 = XInternAtom(display, "UTF8_STRING", False);
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            Atom type = 0;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, children[i], net_name, 0, 1024, False, utf8, &type, &format, &items,
                                   &after, &data) == Success &&
                data != nullptr) {
                if (QString::fromUtf8(reinterpret_cast<char const*>(data), static_cast<int>(items)).startsWith(title))
                    found = children[i];
                XFree(data);
            }
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The window's rectangle on the screen.
    region geometry(Window window) const
    {
        XWindowAttributes attributes;
        region r;
        Window child = 0;
        if (XGetWindowAttributes(display, window, &attributes) &&
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &r.x, &r.y, &child)) {
            r.width = attributes.width;
            r.height = attributes.height;
        }
        return r;
    }

    bool grab(region const& r, pixels& out) const
    {
        XImage* image = XGetImage(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                                  static_cast<unsigned>(r.height), AllPlanes, ZPixmap);
        if (image == nullptr || image->bits_per_pixel != 32) {
            if (image != nullptr)
                XDestroyImage(image);
            return false;
        }
        out.resize(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
        for (int y = 0; y < r.height; ++y) {
            auto const* row = reinterpret_cast<std::uint32_t const*>(image->data + y * image->bytes_per_line);
            for (int x = 0; x < r.width; ++x)
                out[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)] =
                    row[x] & 0xFFFFFFu;
        }
        XDestroyImage(image);
        return true;
    }

    void focus(Window window) const
    {
        // The pointer stays clear of the view.
        XTestFakeMotionEvent(display, DefaultScreen(display), 1599, 999, CurrentTime);
        XRaiseWindow(display, window);
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        XSync(display, False);
    }

    void press_ctrl_right() const
    {
        KeyCode const control = XKeysymToKeycode(display, XK_Control_L);
        KeyCode const right = XKeysymToKeycode(display, XK_Right);
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, right, True, CurrentTime);
        XTestFakeKeyEvent(display, right, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XFlush(display);
    }

    QString name;

private:
    QProcess server;
    Display* display = nullptr;
};

// What one wait saw.
struct wait_figures {
    bool settled = false;          // the region changed and then held still for the quiet period
    double first_change_s = -1;    // first grab that differed from the one before the start
    double settled_s = -1;         // the region's last change
    int changes = 0;               // grabs that differed from the grab before them
    double changed_share = 0;      // of the final picture against the one before the start
    double grab_interval_ms = 0;   // mean time between grabs
    double longest_interval_ms = 0;
};

// Grabs `r` once a millisecond from `start` on until it changed and then
// held still for the quiet period (or `timeout_ms` passed); `also` runs
// between grabs (the remote channel's events) and can keep the wait going
// by answering false.
wait_figures watch_region(screen const& s, region const& r, pixels const& before, steady::time_point start,
                          int timeout_ms, std::function<bool()> const& also = [] { return true; })
{
    // HALVERN_WAITS_FRAMES=DIR keeps every picture the region showed, as
    // DIR/<wait>_<ms after the start>.png (the first 200 of each wait).
    static QString const frames_folder = qEnvironmentVariable("HALVERN_WAITS_FRAMES");
    static int wait_number = 0;
    ++wait_number;
    std::vector<std::pair<double, pixels>> frames;
    wait_figures f;
    pixels last = before;
    pixels now;
    std::optional<steady::time_point> last_change;
    timespec tick{};
    clock_gettime(CLOCK_MONOTONIC, &tick);
    steady::time_point previous_grab = start;
    double interval_sum = 0;
    int grabs = 0;
    for (;;) {
        tick.tv_nsec += 1000000;
        if (tick.tv_nsec >= 1000000000)
            tick.tv_nsec -= 1000000000, ++tick.tv_sec;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
        steady::time_point const at = steady::now();
        if (!s.grab(r, now))
            break;
        double const interval = seconds_between(previous_grab, at) * 1000;
        if (grabs > 0) {
            interval_sum += interval;
            f.longest_interval_ms = std::max(f.longest_interval_ms, interval);
        }
        previous_grab = at;
        ++grabs;
        if (now != last) {
            if (f.first_change_s < 0)
                f.first_change_s = seconds_between(start, at);
            last_change = at;
            ++f.changes;
            if (!frames_folder.isEmpty() && frames.size() < 200)
                frames.emplace_back(seconds_between(start, at), now);
            last.swap(now);
        }
        bool const others_done = also();
        if (last_change && seconds_between(*last_change, at) * 1000 >= quiet_ms() && others_done) {
            f.settled = true;
            break;
        }
        if (seconds_between(start, at) * 1000 > timeout_ms)
            break;
        // A late grab (the machine was busy) does not make up for lost ticks.
        timespec current{};
        clock_gettime(CLOCK_MONOTONIC, &current);
        if (current.tv_sec > tick.tv_sec + 1)
            tick = current;
    }
    if (last_change)
        f.settled_s = seconds_between(start, *last_change);
    if (!frames_folder.isEmpty()) {
        QDir().mkpath(frames_folder);
        for (auto& [seconds, picture] : frames)
            QImage(reinterpret_cast<uchar const*>(picture.data()), r.width, r.height, r.width * 4,
                   QImage::Format_RGB32)
                .save(QString("%1/%2_%3.png")
                          .arg(frames_folder)
                          .arg(wait_number, 3, 10, QChar('0'))
                          .arg(qRound(seconds * 1000), 5, 10, QChar('0')));
    }
    f.changed_share = share_changed(before, last);
    f.grab_interval_ms = grabs > 1 ? interval_sum / (grabs - 1) : 0;
    return f;
}

// Waits until the region holds still for `still_ms`.
bool wait_still(screen const& s, region const& r, int still_ms, int timeout_ms, pixels& out)
{
    QElapsedTimer clock, still;
    clock.start();
    still.start();
    pixels last;
    while (clock.elapsed() < timeout_ms) {
        if (!s.grab(r, out))
            return false;
        if (out != last)
            last = out, still.restart();
        else if (still.elapsed() >= still_ms)
            return true;
        nap_ms(10);
    }
    return false;
}

// ---- The program ----

// The program built beside this benchmark, or the one named by
// HALVERN_PEER_BEFORE for the side "before".
QString program_of(char const* side)
{
    if (std::string(side) == "before")
        return qEnvironmentVariable("HALVERN_PEER_BEFORE");
    return QDir(QCoreApplication::applicationDirPath() + "/../app").filePath("halvern");
}

// Puts `from` at `to` without copying where the two share a file system.
bool place(QString const& from, QString const& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

// The grabbed region: HALVERN_WAITS_REGION in the window's pixels, else a
// strip at mid-height of the fitted photo across the left edge of the
// subject, wherever the shots' five positions and wavy outlines put it.
region view_region(region const& window)
{
    region r{window.x + 150, window.y + 392, 180, 40};
    QStringList const given = qEnvironmentVariable("HALVERN_WAITS_REGION").split(',');
    if (given.size() == 4)
        r = {window.x + given[0].toInt(), window.y + given[1].toInt(), given[2].toInt(), given[3].toInt()};
    r.x = std::clamp(r.x, 0, 1599);
    r.y = std::clamp(r.y, 0, 999);
    r.width = std::max(1, std::min({r.width, window.x + window.width - r.x, 1600 - r.x}));
    r.height = std::max(1, std::min({r.height, window.y + window.height - r.y, 1000 - r.y}));
    return r;
}

// One session of the program: its home, its screen, its folders.
class session {
public:
    session(char const* side, char const* measure) : side(side), measure(measure) {}

    ~session()
    {
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(20000))
                program.kill(), program.waitForFinished(5000);
        }
        display.stop();
    }

    bool prepare(std::string& why)
    {
        if (!QFileInfo(program_of(side)).isExecutable()) {
            why = "the program is not built";
            return false;
        }
        if (!home.isValid()) {
            why = "no temporary folder";
            return false;
        }
        for (char const* sub : {"/.config/Velgrain", "/.cache", "/.local/share", "/.runtime", "/tmp", "/out",
                                "/shots/1_photos", "/shots/2_masks"})
            QDir().mkpath(home.path() + sub);
        QFile(home.path() + "/.runtime").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return display.start(home.path(), why);
    }

    // The job's settings: PNG only at the default compression, mask blur 3,
    // a transparent background, the image buffer at its default 0.
    void write_settings(bool save_on_load, bool auto_save = false)
    {
        QSettings store(home.path() + "/.config/Velgrain/Halvern.conf", QSettings::IniFormat);
        if (auto_save)
            store.setValue("auto_save", true);
        store.setValue("path_save", home.path() + "/out/");
        store.setValue("settings_format_png", true);
        store.setValue("settings_format_png_compression", 1);
        store.setValue("settings_format_tiff", false);
        store.setValue("settings_format_jpeg", false);
        store.setValue("settings_format_bmp", false);
        store.setValue("mask_blur", 500);  // the field reads trunc(10^0.5) = 3
        store.setValue("background_type", 0);
        if (save_on_load)
            store.setValue("auto_save_only_when_loading", true);
        store.sync();
    }

    bool start_program(QStringList const& arguments, std::string& why)
    {
        QProcessEnvironment env = bench_driver::program_environment(home.path(), display.name);
        env.remove("QT_SCALE_FACTOR");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        if (qEnvironmentVariableIntValue("HALVERN_PEER_KEEP_LOGS") == 1) {
            QDir().mkpath(shots_folder() + "/logs");
            static int number = 0;
            QString const log =
                QString("%1/logs/screen_%2_%3_%4.log").arg(shots_folder(), side, measure).arg(++number);
            program.setStandardOutputFile(log);
            program.setStandardErrorFile(log, QIODevice::Append);
        } else {
            program.setStandardOutputFile(QProcess::nullDevice());
            program.setStandardErrorFile(QProcess::nullDevice());
        }
        QStringList command = QProcess::splitCommand(qEnvironmentVariable("HALVERN_PEER_WRAPPER"));
        command << program_of(side) << arguments;
        started = steady::now();
        program.start(command.takeFirst(), command);
        if (!program.waitForStarted(10000)) {
            why = "the program did not start";
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while ((window = display.find_window("Velgrain - Halvern")) == 0) {
            if (clock.elapsed() > 120000 || program.state() != QProcess::Running) {
                why = "the main window did not show";
                return false;
            }
            nap_ms(20);
        }
        // The window is laid out at its first size before it is used.
        nap_ms(300);
        view = view_region(display.geometry(window));
        return true;
    }

    // The program's peak resident memory so far, in GB (0 under a wrapper,
    // whose own figure would be read).
    double peak_gb() const
    {
        QFile file(QString("/proc/%1/status").arg(program.processId()));
        if (!qEnvironmentVariableIsEmpty("HALVERN_PEER_WRAPPER") || !file.open(QIODevice::ReadOnly))
            return 0;
        for (QByteArray const& line : file.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').front().toDouble() / (1024.0 * 1024.0);
        return 0;
    }

    // Places the subjects under the session's home: the program may write
    // side files beside them, which must not reach the kept shots. Of two
    // files on its command line the program takes the one whose path sorts
    // first for the photo.
    bool place_shots(std::vector<bench_shots::shot_pair>& placed)
    {
        for (bench_shots::shot_pair const& p : shots()) {
            bench_shots::shot_pair const there{home.path() + "/shots/1_photos/" + QFileInfo(p.photo).fileName(),
                                               home.path() + "/shots/2_masks/" + QFileInfo(p.mask).fileName()};
            if (!place(p.photo, there.photo) || !place(p.mask, there.mask))
                return false;
            placed.push_back(there);
        }
        return pad_listings(int(placed.size()));
    }

    // HALVERN_PEER_LISTED=N: each step folder holds N shots, as a studio's
    // day folder does; the subjects stepped through are the first, the rest
    // small shots named after them (as many in each folder, so they pair by
    // place) that only the listing and the read-ahead past the last subject
    // ever meet.
    bool pad_listings(int subjects)
    {
        int const listed = qEnvironmentVariableIntValue("HALVERN_PEER_LISTED");
        if (listed <= subjects)
            return true;
        QString const small = home.path() + "/small.jpg";
        QImage tiny(16, 16, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        if (!tiny.save(small, "JPEG"))
            return false;
        // HALVERN_PEER_LISTED_MISSING=1: the mask shot of one of them is
        // missing, so the counts differ and the pairing has to be told.
        int const missing = qEnvironmentVariableIntValue("HALVERN_PEER_LISTED_MISSING") ? (subjects + listed) / 2 : -1;
        for (int k = subjects; k < listed; ++k)
            for (char const* folder : {"/shots/1_photos/z", "/shots/2_masks/z"})
                if ((k != missing || folder[7] != '2') &&
                    !place(small, home.path() + folder + QString("%1.jpg").arg(k, 5, 10, QChar('0'))))
                    return false;
        return true;
    }

    char const* side;
    char const* measure;
    QTemporaryDir home;
    screen display;
    QProcess program;
    Window window = 0;
    region view;
    steady::time_point started;
};

std::string describe(wait_figures const& f)
{
    return format("settled %.3f s, first change %.3f s, %d changes, %.0f%% of the region new, grabs every %.2f ms "
                  "(longest gap %.1f ms)",
                  f.settled_s, f.first_change_s, f.changes, f.changed_share * 100, f.grab_interval_ms,
                  f.longest_interval_ms);
}

// A sample counts when the region settled on a clearly new picture.
bool counts(wait_figures const& f)
{
    return f.settled && f.changed_share >= new_subject_share;
}

void keep(std::string const& key, wait_figures const& f, double seconds)
{
    if (counts(f))
        results().samples[key].push_back(seconds);
    else
        ++results().missed[key];
}

// ---- Stepping ----

void stepping(benchmark::State& state, char const* side, bool auto_save)
{
    char const* const measure = auto_save ? "step_auto_save" : "step";
    for (auto _ : state) {
        session s(side, measure);
        std::string why;
        std::vector<bench_shots::shot_pair> placed;
        if (!s.prepare(why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        s.write_settings(false, auto_save);
        if (!s.place_shots(placed)) {
            state.SkipWithError("the shots could not be placed");
            return;
        }
        if (!s.start_program({placed.front().photo, placed.front().mask}, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        // The first subject, from the start: the window may show it at
        // once (the files named on the command line load before it shows).
        pixels shown;
        wait_figures const start = watch_region(s.display, s.view, pixels(), s.started, 120000);
        say(format("%s/%s: start to the first subject: %s", side, measure, describe(start).c_str()));
        if (!start.settled || !s.display.grab(s.view, shown)) {
            state.SkipWithError("the first subject did not settle on the screen");
            return;
        }
        results().samples[std::string(side) + "/" + measure + ": start to first subject"].push_back(start.settled_s);

        std::vector<double> later;
        int const steps = static_cast<int>(placed.size());
        for (int k = 1; k <= steps; ++k) {
            s.display.focus(s.window);
            nap_ms(200);
            pixels before;
            if (!wait_still(s.display, s.view, 300, 30000, before)) {
                state.SkipWithError("the screen did not hold still before a step");
                return;
            }
            steady::time_point const t0 = steady::now();
            s.display.press_ctrl_right();
            wait_figures const f = watch_region(s.display, s.view, before, t0, 30000);
            bool const first = k == 1;
            std::string const key = std::string(side) + "/" + measure + (first ? ", first after start" : "");
            say(format("%s step %d%s: %s%s", side, k, first ? " (first after start)" : "", describe(f).c_str(),
                       counts(f) ? "" : "  MISSED: no new subject settled"));
            keep(key, f, f.settled_s);
            if (!first && counts(f))
                later.push_back(f.settled_s);
        }
        if (later.empty()) {
            state.SkipWithError("no step settled on a new subject");
            return;
        }
        double const median = summary::median_of(later);
        if (auto_save) {
            // Every subject left has its result once the last one is
            // written; the last subject shown is not left.
            int const expected = steps;
            int found = 0;
            for (int waited = 0; waited < 30000; waited += 100, nap_ms(100))
                if ((found = QDir(s.home.path() + "/out").entryList({"*.png"}, QDir::Files).size()) >= expected)
                    break;
            say(format("%s/%s: %d of %d subjects left have their result", side, measure, found, expected));
            if (found < expected) {
                state.SkipWithError("a subject left was not saved");
                return;
            }
        }
        say(format("%s/%s: peak resident memory %.2f GB", side, measure, s.peak_gb()));
        state.counters["peak_rss_GB"] = s.peak_gb();
        state.SetIterationTime(median);
        state.counters["step_median_s"] = median;
        state.counters["step_min_s"] = *std::min_element(later.begin(), later.end());
        state.counters["step_max_s"] = *std::max_element(later.begin(), later.end());
    }
}

// ---- The hot folder ----

void arrivals(benchmark::State& state, char const* side, bool save_on_load)
{
    char const* const measure = save_on_load ? "arrival_save_on_load" : "arrival";
    for (auto _ : state) {
        {
            vg::ipc_v2_client probe;
            if (probe.start("vg.halvern.ipc")) {
                state.SkipWithError("the remote port is taken by another program: run in a network namespace of "
                                    "its own (unshare -n)");
                return;
            }
        }
        session s(side, measure);
        std::string why;
        if (!s.prepare(why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        s.write_settings(save_on_load);
        // Every pair waits beside the two watched folders, named alike so
        // that each photo pairs with its mask shot; the first is in them.
        QString const photos = s.home.path() + "/hot/photos";
        QString const masks = s.home.path() + "/hot/masks";
        QString const waiting = s.home.path() + "/arriving";
        for (QString const& folder : {photos, masks, waiting})
            QDir().mkpath(folder);
        std::vector<bench_shots::shot_pair> const& pairs = shots();
        std::vector<bench_shots::shot_pair> arriving;
        std::vector<bench_shots::shot_pair> destinations;
        for (size_t k = 0; k < pairs.size(); ++k) {
            QString const name = QString("s%1.jpg").arg(k, 2, 10, QChar('0'));
            destinations.push_back({photos + "/" + name, masks + "/" + name});
            bench_shots::shot_pair const at =
                k == 0 ? destinations.back() : bench_shots::shot_pair{waiting + "/p_" + name, waiting + "/m_" + name};
            if (!place(pairs[k].photo, at.photo) || !place(pairs[k].mask, at.mask)) {
                state.SkipWithError("the shots could not be placed for the hot folder");
                return;
            }
            arriving.push_back(at);
        }
        if (!s.start_program({"--enable-remote"}, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        vg::ipc_v2_client client;
        std::vector<steady::time_point> notices;
        int failed_notices = 0;
        client.register_void_command("ActionDone", [&](QVariantMap args) {
            if (args.value("Name").toString() == "ImageSaved") {
                notices.push_back(steady::now());
                if (args.contains("Error"))
                    ++failed_notices;
            }
        });
        if (!run_events_until([&] { return s.program.state() != QProcess::Running || client.start("vg.halvern.ipc"); },
                              60000) ||
            s.program.state() != QProcess::Running) {
            state.SkipWithError("no connection to the remote server");
            return;
        }
        client.call_sync("Query", {{"Value", "Version"}}, 120000);
        // HALVERN_PEER_RESULTS keeps the results, to compare them between builds.
        QString out = s.home.path() + "/out";
        if (!qEnvironmentVariable("HALVERN_PEER_RESULTS").isEmpty()) {
            out = QDir(qEnvironmentVariable("HALVERN_PEER_RESULTS")).filePath(QString("%1_%2").arg(side, measure));
            QDir(out).removeRecursively();
            QDir().mkpath(out);
        }
        client.call_sync("SetPath", {{"Name", "ExportLocation"}, {"Value", out}}, 60000);
        client.call_sync("DoAction", {{"Name", "EnableAutoMode"}}, 60000);
        client.call_sync("LoadFiles", {{"Photo", arriving.front().photo}, {"Mask", arriving.front().mask}}, 300000);
        auto idle = [&] {
            return run_events_until(
                [&] { return !client.call_sync("Query", {{"Value", "IsBusy"}}, 60000).toBool(); }, 120000);
        };
        pixels before;
        if (!idle() || !wait_still(s.display, s.view, quiet_ms(), 120000, before)) {
            state.SkipWithError("the first subject did not settle");
            return;
        }

        std::vector<double> screen_times, saved_times;
        for (size_t k = 1; k < arriving.size(); ++k) {
            s.display.grab(s.view, before);
            size_t const notices_before = notices.size();
            steady::time_point const t0 = steady::now();
            bool const moved = QFile::rename(arriving[k].photo, destinations[k].photo) &&
                               QFile::rename(arriving[k].mask, destinations[k].mask);
            if (!moved) {
                state.SkipWithError("a shot could not be moved into the hot folder");
                return;
            }
            wait_figures const f = watch_region(s.display, s.view, before, t0, 60000, [&] {
                QCoreApplication::processEvents();
                return notices.size() > notices_before;
            });
            double const saved = notices.size() > notices_before ? seconds_between(t0, notices[notices_before]) : -1;
            bool const first = k == 1;
            say(format("%s %s %zu%s: screen %s; ImageSaved %.3f s", side, measure, k,
                       first ? " (first after start)" : "", describe(f).c_str(), saved) +
                (counts(f) ? "" : "  MISSED: no new subject settled"));
            std::string const key = std::string(side) + "/" + measure + (first ? ", first after start" : "");
            keep(key + " to screen", f, f.settled_s);
            if (saved >= 0)
                results().samples[key + " to ImageSaved"].push_back(saved);
            else
                ++results().missed[key + " to ImageSaved"];
            if (!first && counts(f))
                screen_times.push_back(f.settled_s);
            if (!first && saved >= 0)
                saved_times.push_back(saved);
            if (!idle()) {
                state.SkipWithError("the program stayed busy");
                return;
            }
        }
        if (failed_notices > 0)
            say(format("%s %s: %d notices carried an error", side, measure, failed_notices));
        client.call_sync("DoAction", {{"Name", "DisableAutoMode"}}, 60000);
        if (screen_times.empty() || saved_times.empty()) {
            state.SkipWithError("no arrival after the first settled on the screen or was saved (3 subjects or more)");
            return;
        }
        double const median = summary::median_of(screen_times);
        say(format("%s/%s: peak resident memory %.2f GB", side, measure, s.peak_gb()));
        state.counters["peak_rss_GB"] = s.peak_gb();
        state.SetIterationTime(median);
        state.counters["screen_median_s"] = median;
        state.counters["saved_median_s"] = summary::median_of(saved_times);
    }
}

void session_argument(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The older build's sessions exist only when HALVERN_PEER_BEFORE names it.
bool const before_registered = [] {
    if (qEnvironmentVariableIsEmpty("HALVERN_PEER_BEFORE"))
        return false;
    benchmark::RegisterBenchmark("before/step", stepping, "before", false)->Apply(session_argument);
    benchmark::RegisterBenchmark("before/step_auto_save", stepping, "before", true)->Apply(session_argument);
    benchmark::RegisterBenchmark("before/arrival", arrivals, "before", false)->Apply(session_argument);
    benchmark::RegisterBenchmark("before/arrival_save_on_load", arrivals, "before", true)->Apply(session_argument);
    return true;
}();

bool const ours_registered = [] {
    results();  // the load average at start
    benchmark::RegisterBenchmark("ours/step", stepping, "ours", false)->Apply(session_argument);
    benchmark::RegisterBenchmark("ours/step_auto_save", stepping, "ours", true)->Apply(session_argument);
    benchmark::RegisterBenchmark("ours/arrival", arrivals, "ours", false)->Apply(session_argument);
    benchmark::RegisterBenchmark("ours/arrival_save_on_load", arrivals, "ours", true)->Apply(session_argument);
    return true;
}();

}  // namespace
