// The whole job a studio runs, against the peer a user would pick instead:
// a folder export of 24 MP subjects (6000 x 4000 JPEG photo and 8-bit JPEG
// mask shot, mask blur 3, transparent PNG out) by the real program driven
// over its remote server ("LoadFiles", then "ExportAllInFolder", timed to
// the last "ImageSaved" notice), beside a short libvips program
// (peer_pipeline_vips) doing the same cut-out on the same files in the same
// run, and a short OpenCV program (peer_pipeline_opencv) doing it eight
// shots at once, one thread each. "hot_folder" runs the same subjects
// through the program's hot folder instead (auto mode, each pair moved into
// the watched folders), against the older build only.
//
// Each benchmark is one run over every subject; its time is the wall time
// per shot. Counters: shots per hour, CPU seconds per shot (the program and
// the processes it started, exiftool among them), peak resident memory and
// the mean PNG size. Sides are named ours/..., libvips/... and opencv8/...; run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true and
// feed --benchmark_out to scripts/bench_ratios.py. At exit a summary prints
// the best run of each side and the ratios of shots per hour.
//
// "png_default" is the program's default PNG setting (compression 1)
// against libvips's default (zlib level 6); "png_fastest" the program's
// fastest (compression 0) against libvips at zlib level 1. OpenCV runs at
// its own default only (zlib level 1 with its run-length strategy, already
// its fastest sensible setting).
//
// The program listens on the fixed remote port: on a machine where other
// copies may run, start the benchmark in a network namespace of its own
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_peer_pipeline'
// (it refuses to run when the port is taken).
//
// Switches (environment): HALVERN_PEER_SUBJECTS (default 8),
// HALVERN_PEER_CAMERA=1 takes the camera-like shots of shot_pairs.h (noisy
// photos of about 3.6 MB, 3-channel mask shots) in place of the studio ones,
// HALVERN_PEER_SHOTS (folder of the generated shots, kept and reused;
// default a folder in the temporary folder), HALVERN_PEER_KEEP_LOGS=1 keeps
// the program's output in <shots>/logs, HALVERN_PEER_WRAPPER runs the
// program under another one (a profiler; its figures then include it),
// HALVERN_PEER_RESULTS=DIR keeps the program's results in
// DIR/<side>_<setting>, HALVERN_PEER_BEFORE=PROGRAM adds the runs
// "before/..." of an older build of the program for comparison.
#include "program_driver.h"
#include "shot_pairs.h"

#include <vg/ipc/ipc_v2.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int width = bench_fixture::photo_width;
constexpr int height = bench_fixture::photo_height;

bool const debug_lines_hidden = (bench_driver::hide_debug_lines(), true);
using bench_shots::subject_count;

int all_threads()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

QString bench_folder()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).absolutePath();
}

// ---- The shots ----

using bench_shots::shot_pair;

// photos/pNN.jpg and masks/mNN.jpg, made once and kept; camera-like with
// HALVERN_PEER_CAMERA=1.
std::vector<shot_pair> const& shots()
{
    static std::vector<shot_pair> const made = [] {
        bench_shots::shot_kind const kind = bench_shots::kind_from_environment();
        return bench_shots::make_shot_pairs(bench_shots::shots_folder_for(subject_count(), kind), subject_count(),
                                            kind);
    }();
    return made;
}

QString shots_folder()
{
    return QFileInfo(shots().front().photo).absolutePath() + "/..";
}

// ---- Measuring processes ----

struct proc_times {
    double cpu_seconds = 0;  // user + system of a process and its living descendants
};

double clock_ticks()
{
    static double const ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return ticks;
}

// utime + stime of one process, its minor page faults, and its parent.
bool read_stat(pid_t pid, double& cpu, double& faults, pid_t& parent)
{
    QFile file(QString("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray const text = file.readAll();
    int const close = text.lastIndexOf(')');
    if (close < 0)
        return false;
    QList<QByteArray> const fields = text.mid(close + 2).split(' ');
    // After the name: state(0) ppid(1) ... minflt(7) ... utime(11) stime(12).
    if (fields.size() < 13)
        return false;
    parent = static_cast<pid_t>(fields[1].toLong());
    faults = fields[7].toDouble();
    cpu = (fields[11].toDouble() + fields[12].toDouble()) / clock_ticks();
    return true;
}

struct tree_usage {
    double cpu_seconds = 0;
    double page_faults = 0;
};

// The CPU seconds and minor page faults of `root` and every living process
// below it.
tree_usage usage_of_tree(pid_t root)
{
    struct entry {
        pid_t parent;
        double cpu;
        double faults;
    };
    std::map<pid_t, entry> all;
    for (QString const& name : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        pid_t const pid = static_cast<pid_t>(name.toLong(&ok));
        entry e{};
        if (ok && read_stat(pid, e.cpu, e.faults, e.parent))
            all[pid] = e;
    }
    tree_usage total;
    for (auto const& [pid, info] : all) {
        for (pid_t p = pid; p > 1;) {
            if (p == root) {
                total.cpu_seconds += info.cpu;
                total.page_faults += info.faults;
                break;
            }
            auto const up = all.find(p);
            if (up == all.end())
                break;
            p = up->second.parent;
        }
    }
    return total;
}

double peak_rss_gb(pid_t pid)
{
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray const& line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / (1024.0 * 1024.0);
    return 0;
}

// Mean size of the PNG files in `folder`, in MB; `count` set to their number.
double mean_png_mb(QString const& folder, int& count)
{
    QFileInfoList const files = QDir(folder).entryInfoList({"*.png"}, QDir::Files);
    count = static_cast<int>(files.size());
    double total = 0;
    for (QFileInfo const& f : files)
        total += static_cast<double>(f.size());
    return count > 0 ? total / count / 1e6 : 0;
}

// ---- Results and summary ----

struct run_figures {
    double seconds_per_shot = 0;
    double cpu_per_shot = 0;
    double peak_gb = 0;
    double png_mb = 0;
    double faults_per_shot = 0;
};

struct summary {
    std::map<std::string, std::vector<run_figures>> runs;  // "side/op"

    ~summary()
    {
        if (runs.empty())
            return;
        auto best = [this](std::string const& key, run_figures& out) {
            auto const found = runs.find(key);
            if (found == runs.end() || found->second.empty())
                return false;
            out = *std::min_element(found->second.begin(), found->second.end(),
                                    [](auto const& a, auto const& b) { return a.seconds_per_shot < b.seconds_per_shot; });
            return true;
        };
        double load[3] = {};
        getloadavg(load, 3);
        std::printf("\nPeer pipeline, %d %s subjects of %d x %d, best of each (load average %.1f %.1f %.1f)\n",
                    subject_count(),
                    bench_shots::kind_from_environment() == bench_shots::shot_kind::camera ? "camera-like" : "studio",
                    width, height, load[0], load[1], load[2]);
        std::printf("| side/setting | runs | shots per hour | median | CPU s per shot | peak RSS GB | "
                    "page faults per shot | PNG MB |\n");
        std::printf("|---|---|---|---|---|---|---|---|\n");
        for (auto const& [key, list] : runs) {
            run_figures f;
            best(key, f);
            std::vector<double> times;
            for (run_figures const& r : list)
                times.push_back(r.seconds_per_shot);
            std::sort(times.begin(), times.end());
            double const median = times.size() % 2 == 1 ? times[times.size() / 2]
                                                        : (times[times.size() / 2 - 1] + times[times.size() / 2]) / 2;
            std::printf("| %s | %zu | %.0f | %.0f | %.2f | %.2f | %.0f | %.1f |\n", key.c_str(), list.size(),
                        3600.0 / f.seconds_per_shot, 3600.0 / median, f.cpu_per_shot, f.peak_gb, f.faults_per_shot,
                        f.png_mb);
        }
        for (char const* op : {"png_default", "png_fastest"}) {
            run_figures ours, peer, peer_default, older, opencv;
            for (char const* side : {"ours", "before"})
                if (best(std::string(side) + "/" + op, ours) && best(std::string("opencv8/") + op, opencv))
                    std::printf("%s: %s / OpenCV 8 at once shots per hour = %.2f, CPU per shot %.2f\n", op, side,
                                opencv.seconds_per_shot / ours.seconds_per_shot,
                                ours.cpu_per_shot / opencv.cpu_per_shot);
            if (best(std::string("ours/") + op, ours) && best(std::string("libvips/") + op, peer))
                std::printf("%s: ours / libvips shots per hour = %.2f\n", op,
                            peer.seconds_per_shot / ours.seconds_per_shot);
            if (best(std::string("before/") + op, older) && best(std::string("libvips/") + op, peer))
                std::printf("%s: before / libvips shots per hour = %.2f\n", op,
                            peer.seconds_per_shot / older.seconds_per_shot);
            if (best(std::string("ours/") + op, ours) && best(std::string("before/") + op, older))
                std::printf("%s: ours / before shots per hour = %.2f, CPU per shot %.2f\n", op,
                            older.seconds_per_shot / ours.seconds_per_shot, ours.cpu_per_shot / older.cpu_per_shot);
            if (std::string(op) == "png_default" && best("ours/hot_folder", ours)) {
                if (best("ours/png_default", older))
                    std::printf("hot folder: shots per hour against the folder export = %.2f\n",
                                older.seconds_per_shot / ours.seconds_per_shot);
                if (best("before/hot_folder", older))
                    std::printf("hot folder: ours / before shots per hour = %.2f, CPU per shot %.2f\n",
                                older.seconds_per_shot / ours.seconds_per_shot, ours.cpu_per_shot / older.cpu_per_shot);
            }
            if (std::string(op) == "png_fastest" && best("ours/png_fastest", ours) &&
                best("libvips/png_default", peer_default))
                std::printf("png_fastest against libvips's default: %.2f\n",
                            peer_default.seconds_per_shot / ours.seconds_per_shot);
        }
    }
};

summary& results()
{
    static summary s;
    return s;
}

void report(benchmark::State& state, std::string const& key, run_figures const& f)
{
    state.SetIterationTime(f.seconds_per_shot);
    state.counters["shots_per_hour"] = 3600.0 / f.seconds_per_shot;
    state.counters["cpu_s_per_shot"] = f.cpu_per_shot;
    state.counters["peak_rss_GB"] = f.peak_gb;
    state.counters["png_MB"] = f.png_mb;
    state.counters["page_faults_per_shot"] = f.faults_per_shot;
    results().runs[key].push_back(f);
}

// ---- The program over its remote server ----

// A home of its own with the settings of the job.
void write_settings(QString const& home, int png_compression)
{
    QSettings store(home + "/.config/Velgrain/Halvern.conf", QSettings::IniFormat);
    store.setValue("settings_format_png", true);
    store.setValue("settings_format_png_compression", png_compression);
    store.setValue("settings_format_tiff", false);
    store.setValue("settings_format_jpeg", false);
    store.setValue("settings_format_bmp", false);
    store.setValue("mask_blur", 500);  // the field reads trunc(10^0.5) = 3
    store.setValue("background_type", 0);
    store.sync();
}

using bench_driver::run_events_until;

// The program built beside this benchmark, or the one named by
// HALVERN_PEER_BEFORE for the side "before".
QString program_of(char const* side)
{
    if (std::string(side) == "before")
        return qEnvironmentVariable("HALVERN_PEER_BEFORE");
    return QDir(bench_folder() + "/../app").filePath("halvern");
}

// What the program is asked to do with the subjects.
enum class job {
    // "LoadFiles" of the first subject, then "ExportAllInFolder".
    folder_export,
    // The hot folder: auto mode on, the first subject loaded from two empty
    // folders, then every other pair moved into them at once (each file
    // whole, as a camera's software moves a finished shot in). Each subject
    // is saved as the next one is taken; "SaveBeforeFolderChange" saves the
    // last.
    hot_folder,
};

// Puts `from` at `to` without copying where the two share a file system.
bool place(QString const& from, QString const& to)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    return QFile::copy(from, to);
}

void run_program(benchmark::State& state, int png_compression, char const* op, char const* side, job what)
{
    std::vector<shot_pair> const& pairs = shots();
    QString const program = program_of(side);
    if (!QFileInfo(program).isExecutable()) {
        state.SkipWithError("the program is not built");
        return;
    }
    for (auto _ : state) {
        // Another program on the port would be measured instead of ours.
        {
            vg::ipc_v2_client probe;
            if (probe.start("vg.halvern.ipc")) {
                state.SkipWithError("the remote port is taken by another program: run in a network namespace of "
                                    "its own (unshare -n)");
                return;
            }
        }
        QTemporaryDir home;
        QString out = home.filePath("out");
        // HALVERN_PEER_RESULTS keeps the results, to compare them between builds.
        if (!qEnvironmentVariable("HALVERN_PEER_RESULTS").isEmpty())
            out = QDir(qEnvironmentVariable("HALVERN_PEER_RESULTS")).filePath(QString(side) + "_" + op);
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        write_settings(home.path(), png_compression);

        QProcess halvern;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        env.insert("XDG_CACHE_HOME", home.path() + "/.cache");
        env.insert("XDG_DATA_HOME", home.path() + "/.local/share");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        halvern.setProcessEnvironment(env);
        if (qEnvironmentVariableIntValue("HALVERN_PEER_KEEP_LOGS") == 1) {
            QDir().mkpath(shots_folder() + "/logs");
            halvern.setStandardOutputFile(QString("%1/logs/%2_%3.log").arg(shots_folder(), side, op));
        } else {
            halvern.setStandardOutputFile(QProcess::nullDevice());
        }
        halvern.setStandardErrorFile(QProcess::nullDevice());
        // HALVERN_PEER_WRAPPER runs the program under a profiler ("heaptrack -o FILE").
        QStringList command = QProcess::splitCommand(qEnvironmentVariable("HALVERN_PEER_WRAPPER"));
        command << program << "--enable-remote";
        halvern.start(command.takeFirst(), command);
        if (!halvern.waitForStarted()) {
            state.SkipWithError("the program did not start");
            return;
        }
        pid_t const pid = static_cast<pid_t>(halvern.processId());

        vg::ipc_v2_client client;
        int saved = 0;
        client.register_void_command("ActionDone", [&saved](QVariantMap args) {
            if (args.value("Name").toString() == "ImageSaved")
                ++saved;
        });
        bool const connected = run_events_until(
            [&] { return halvern.state() != QProcess::Running || client.start("vg.halvern.ipc"); }, 60000) &&
                               halvern.state() == QProcess::Running;
        auto finish = [&] {
            halvern.terminate();
            if (!halvern.waitForFinished(20000))
                halvern.kill(), halvern.waitForFinished(5000);
        };
        if (!connected) {
            finish();
            state.SkipWithError("no connection to the remote server");
            return;
        }
        // Answered once the window is built: the clock starts after it.
        client.call_sync("Query", {{"Value", "Version"}}, 120000);
        client.call_sync("SetPath", {{"Name", "ExportLocation"}, {"Value", out}}, 60000);
        int const n = static_cast<int>(pairs.size());

        // The hot folder's arrivals wait beside the two folders it watches,
        // named alike so that each photo pairs with its mask.
        QString const watched_photos = home.filePath("hot/photos");
        QString const watched_masks = home.filePath("hot/masks");
        std::vector<shot_pair> arrivals;
        if (what == job::hot_folder) {
            for (QString const& folder : {watched_photos, watched_masks, home.filePath("arriving")})
                QDir().mkpath(folder);
            for (int k = 0; k < n; ++k) {
                QString const name = QString("s%1.jpg").arg(k, 2, 10, QChar('0'));
                shot_pair const arriving{home.filePath("arriving/p_" + name), home.filePath("arriving/m_" + name)};
                shot_pair const there{watched_photos + "/" + name, watched_masks + "/" + name};
                bool const first = k == 0;
                if (!place(pairs[k].photo, first ? there.photo : arriving.photo) ||
                    !place(pairs[k].mask, first ? there.mask : arriving.mask)) {
                    finish();
                    state.SkipWithError("the shots could not be placed for the hot folder");
                    return;
                }
                arrivals.push_back(first ? there : arriving);
            }
            client.call_sync("DoAction", {{"Name", "EnableAutoMode"}}, 60000);
        }

        tree_usage const before_run = usage_of_tree(pid);
        QElapsedTimer wall;
        wall.start();
        bool all_saved = false;
        if (what == job::folder_export) {
            client.call_sync("LoadFiles", {{"Photo", pairs.front().photo}, {"Mask", pairs.front().mask}}, 300000);
            client.call_sync("DoAction", {{"Name", "ExportAllInFolder"}}, 60000);
            all_saved = run_events_until([&] { return saved >= n; }, 600000 * 2);
        } else {
            client.call_sync("LoadFiles",
                             {{"Photo", arrivals.front().photo}, {"Mask", arrivals.front().mask}}, 300000);
            for (int k = 1; k < n; ++k) {
                QString const name = QFileInfo(arrivals[k].photo).fileName().mid(2);
                QFile::rename(arrivals[k].photo, watched_photos + "/" + name);
                QFile::rename(arrivals[k].mask, watched_masks + "/" + name);
            }
            // Every subject but the last is saved as the next is taken.
            all_saved = run_events_until([&] { return saved >= n - 1; }, 600000 * 2);
            if (all_saved) {
                run_events_until(
                    [&] { return !client.call_sync("Query", {{"Value", "IsBusy"}}, 60000).toBool(); }, 120000);
                client.call_sync("SaveBeforeFolderChange", {}, 300000);
                all_saved = run_events_until([&] { return saved >= n; }, 300000);
            }
        }
        double const seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        tree_usage const after_run = usage_of_tree(pid);
        double const cpu = after_run.cpu_seconds - before_run.cpu_seconds;
        double const faults = after_run.page_faults - before_run.page_faults;
        double const peak = peak_rss_gb(pid);
        // The run ends with a last step back to the first subject.
        run_events_until([&] { return !client.call_sync("Query", {{"Value", "IsBusy"}}, 60000).toBool(); }, 120000);
        finish();

        int written = 0;
        double const png_mb = mean_png_mb(out, written);
        if (!all_saved || written != n) {
            state.SkipWithError("the export did not save every subject");
            return;
        }
        report(state, std::string(side) + "/" + op, {seconds / n, cpu / n, peak, png_mb, faults / n});
    }
}

void ours(benchmark::State& state, int png_compression, char const* op)
{
    run_program(state, png_compression, op, "ours", job::folder_export);
}

// An older build of the program, for before-and-after figures in one run.
void before(benchmark::State& state, int png_compression, char const* op)
{
    run_program(state, png_compression, op, "before", job::folder_export);
}

// The same subjects through the hot folder, at the default PNG setting.
void ours_hot_folder(benchmark::State& state)
{
    run_program(state, 1, "hot_folder", "ours", job::hot_folder);
}

void before_hot_folder(benchmark::State& state)
{
    run_program(state, 1, "hot_folder", "before", job::hot_folder);
}

// ---- The peer programs ----

// One run of a peer program over every subject:
//   PROGRAM OUT_DIR COMPRESSION THREADS PHOTO MASK [PHOTO MASK ...]
void run_peer(benchmark::State& state, char const* program_name, char const* side, int compression, int threads,
              char const* op)
{
    std::vector<shot_pair> const& pairs = shots();
    std::string const program = (bench_folder() + "/" + program_name).toStdString();
    if (!QFileInfo(QString::fromStdString(program)).isExecutable()) {
        state.SkipWithError(
            (std::string(program_name) + " is not built (make bench installs OpenCV and libvips)").c_str());
        return;
    }
    for (auto _ : state) {
        QTemporaryDir out;
        std::vector<std::string> args = {program, out.path().toStdString(), std::to_string(compression),
                                         std::to_string(threads)};
        for (shot_pair const& p : pairs) {
            args.push_back(p.photo.toStdString());
            args.push_back(p.mask.toStdString());
        }
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        QElapsedTimer wall;
        wall.start();
        pid_t const pid = fork();
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        double const seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError((std::string(program_name) + " failed").c_str());
            return;
        }
        double const cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        int written = 0;
        double const png_mb = mean_png_mb(out.path(), written);
        int const n = static_cast<int>(pairs.size());
        if (written != n) {
            state.SkipWithError((std::string(program_name) + " did not write every subject").c_str());
            return;
        }
        report(state, std::string(side) + "/" + op,
               {seconds / n, cpu / n, static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0), png_mb,
                static_cast<double>(usage.ru_minflt) / n});
    }
}

// libvips, one shot at a time with its own threads on every core.
void peer(benchmark::State& state, int compression, char const* op)
{
    run_peer(state, "peer_pipeline_vips", "libvips", compression, all_threads(), op);
}

// OpenCV, eight shots at once, one thread each.
void peer_opencv(benchmark::State& state, int compression, char const* op)
{
    run_peer(state, "peer_pipeline_opencv", "opencv8", compression, 8, op);
}

void threads_argument(benchmark::internal::Benchmark* b)
{
    b->ArgName("workers")->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The older build's runs exist only when HALVERN_PEER_BEFORE names it.
bool const before_registered = [] {
    if (qEnvironmentVariableIsEmpty("HALVERN_PEER_BEFORE"))
        return false;
    benchmark::RegisterBenchmark("before/png_default", before, 1, "png_default")->Apply(threads_argument);
    benchmark::RegisterBenchmark("before/png_fastest", before, 0, "png_fastest")->Apply(threads_argument);
    benchmark::RegisterBenchmark("before/hot_folder", before_hot_folder)->Apply(threads_argument);
    return true;
}();

BENCHMARK_CAPTURE(ours, png_default, 1, "png_default")->Name("ours/png_default")->Apply(threads_argument);
BENCHMARK_CAPTURE(peer, png_default, 6, "png_default")->Name("libvips/png_default")->Apply(threads_argument);
BENCHMARK_CAPTURE(peer_opencv, png_default, -1, "png_default")
    ->Name("opencv8/png_default")
    ->Apply(threads_argument);
BENCHMARK_CAPTURE(ours, png_fastest, 0, "png_fastest")->Name("ours/png_fastest")->Apply(threads_argument);
BENCHMARK_CAPTURE(peer, png_fastest, 1, "png_fastest")->Name("libvips/png_fastest")->Apply(threads_argument);
BENCHMARK(ours_hot_folder)->Name("ours/hot_folder")->Apply(threads_argument);

}  // namespace
