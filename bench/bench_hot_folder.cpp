// A day at the hot folder: the real program (build/app/halvern) runs with
// --enable-remote on a private Xvfb, in a home of its own, with two watched
// folders (photos and mask shots, named alike) and Auto Save on with "only
// immediately after loading", so that every subject's own save sends one
// "ImageSaved" notice to the controller this benchmark plays over
// 127.0.0.1.
//
// - "paced": HALVERN_HOT_PAIRS pairs (default 1000) land one after the other,
//   HALVERN_HOT_INTERVAL_MS apart (default 300): the photo and then its mask
//   shot are renamed whole into the watched folders.
// - "burst": HALVERN_HOT_BURST pairs (default 300) are renamed in at once.
// - "switch": as "paced", but with Auto Save when a subject is left, and a
//   controller that sends "SaveBeforeFolderChange" while every tenth pair
//   waits for its mask shot (its photo has landed), and once after the last
//   pair: every subject is to be saved once, with one notice, the last
//   included. Reported: the notices and results against the subjects.
//
// For each pair: the time from its mask shot's landing to its notice (the
// notices come in the pairs' order). Reported: the median of the pairs
// around pair 50 and around the last pair (41..60 and the last 20), the
// slowest pair, the time to the last notice, the program's peak resident
// memory, and its resident memory at start over an empty folder against a
// start over the folder the session filled (the program started again with
// the same first pair): the growth per pair already in the folder.
//
// The shots are small (HALVERN_HOT_SIZE, default 640 x 427; five distinct
// subjects, hard-linked under every name), so that the figures show what
// grows with the folder rather than the cost of a 24 MP decode.
//
// The remote port is fixed: run in a network namespace of its own
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_hot_folder'
// HALVERN_PEER_BEFORE=PROGRAM adds the sessions "before/..." of another
// build of the program; HALVERN_PEER_KEEP_LOGS=DIR keeps the program's
// output there. Every wait is bounded; the benchmark stops by itself.
#include "program_driver.h"

#include <vg/ipc/ipc_v2.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

bool const debug_lines_hidden = (bench_driver::hide_debug_lines(), true);

int setting(char const* name, int fallback, int least)
{
    bool ok = false;
    int const value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= least ? value : fallback;
}

void say(char const* pattern, ...) __attribute__((format(printf, 1, 2)));
void say(char const* pattern, ...)
{
    va_list args;
    va_start(args, pattern);
    std::vprintf(pattern, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

double seconds_between(steady::time_point from, steady::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void nap_ms(int ms)
{
    bench_driver::run_events_until([] { return false; }, ms);
}

double median_of(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    size_t const n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The program built beside this benchmark, or HALVERN_PEER_BEFORE's.
QString program_of(char const* side)
{
    if (std::string(side) == "before")
        return qEnvironmentVariable("HALVERN_PEER_BEFORE");
    return QDir(QCoreApplication::applicationDirPath() + "/../app").filePath("halvern");
}

// A kB figure of /proc/PID/status ("VmRSS:", "VmHWM:").
double status_mb(qint64 pid, char const* field)
{
    QFile file(QString("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray const& line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

// Five distinct subjects: a photo (a figure in front of a grey wall) and a
// back-lit mask shot (its dark silhouette on white), as JPEG.
void write_subject(QString const& photo, QString const& mask, int k, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(120 + 10 * k, 124, 130));
    QImage silhouette(size, QImage::Format_RGB32);
    silhouette.fill(Qt::white);
    QRectF const body(size.width() * (0.25 + 0.1 * k), size.height() * 0.15, size.width() * 0.3, size.height() * 0.8);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(200, 90 + 20 * k, 60));
        p.setPen(Qt::NoPen);
        p.drawEllipse(body);
        QPainter m(&silhouette);
        m.setRenderHint(QPainter::Antialiasing);
        m.setBrush(QColor(20, 20, 20));
        m.setPen(Qt::NoPen);
        m.drawEllipse(body);
    }
    picture.save(photo, "JPG", 92);
    silhouette.save(mask, "JPG", 95);
}

// A private Xvfb, ended with the object.
struct virtual_screen {
    QProcess server;
    QString name;

    bool start(QString const& log, std::string& why) { return bench_driver::start_xvfb(server, log, name, why); }

    ~virtual_screen()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            if (!server.waitForFinished(5000))
                server.kill(), server.waitForFinished(2000);
        }
    }
};

// One run of the program over the session's home, with its controller.
class program_run {
public:
    program_run(QString const& home, QString const& display, char const* side, QString const& log)
    {
        process.setProcessEnvironment(bench_driver::program_environment(home, display));
        process.setWorkingDirectory(home);
        if (log.isEmpty()) {
            process.setStandardOutputFile(QProcess::nullDevice());
            process.setStandardErrorFile(QProcess::nullDevice());
        } else {
            process.setStandardOutputFile(log, QIODevice::Append);
            process.setStandardErrorFile(log, QIODevice::Append);
        }
        process.start(program_of(side), {"--enable-remote"});
        client.register_void_command("ActionDone", [this](QVariantMap args) {
            if (args.value("Name").toString() == "ImageSaved") {
                notices.push_back(steady::now());
                if (args.contains("Error"))
                    ++failed;
            }
        });
    }

    ~program_run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(20000))
                process.kill(), process.waitForFinished(5000);
        }
    }

    bool connect(std::string& why)
    {
        if (!process.waitForStarted(10000)) {
            why = "the program did not start";
            return false;
        }
        if (!bench_driver::run_events_until(
                [&] { return process.state() != QProcess::Running || client.start("vg.halvern.ipc"); }, 120000) ||
            process.state() != QProcess::Running) {
            why = "no connection to the remote server";
            return false;
        }
        client.call_sync("Query", {{"Value", "Version"}}, 120000);
        return true;
    }

    bool idle(int timeout_ms)
    {
        return bench_driver::run_events_until(
            [&] { return !client.call_sync("Query", {{"Value", "IsBusy"}}, 60000).toBool(); }, timeout_ms);
    }

    QProcess process;
    vg::ipc_v2_client client;
    std::vector<steady::time_point> notices;
    int failed = 0;
};

struct pair_paths {
    QString photo;
    QString mask;
};

void hot_folder(benchmark::State& state, char const* side, bool burst, bool switch_saves)
{
    char const* const measure = burst ? "burst" : switch_saves ? "switch" : "paced";
    int const pairs = burst ? setting("HALVERN_HOT_BURST", 300, 2) : setting("HALVERN_HOT_PAIRS", 1000, 2);
    int const interval_ms = setting("HALVERN_HOT_INTERVAL_MS", 300, 0);
    QStringList const size_text = qEnvironmentVariable("HALVERN_HOT_SIZE", "640x427").split('x');
    QSize const size(size_text.value(0).toInt() > 0 ? size_text.value(0).toInt() : 640,
                     size_text.value(1).toInt() > 0 ? size_text.value(1).toInt() : 427);
    for (auto _ : state) {
        {
            vg::ipc_v2_client probe;
            if (probe.start("vg.halvern.ipc")) {
                state.SkipWithError("the remote port is taken: run in a network namespace of its own (unshare -n)");
                return;
            }
        }
        if (!QFileInfo(program_of(side)).isExecutable()) {
            state.SkipWithError("the program is not built");
            return;
        }
        QTemporaryDir home_dir;
        QString const home = home_dir.path();
        for (char const* sub : {"/.config/Velgrain", "/.cache", "/.local/share", "/.runtime", "/tmp", "/out",
                                "/hot/photos", "/hot/masks", "/arriving", "/subjects"})
            QDir().mkpath(home + sub);
        QFile(home + "/.runtime").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QSettings store(home + "/.config/Velgrain/Halvern.conf", QSettings::IniFormat);
            store.setValue("path_save", home + "/out/");
            store.setValue("settings_format_png", true);
            store.setValue("settings_format_png_compression", 1);
            store.setValue("settings_format_tiff", false);
            store.setValue("settings_format_jpeg", false);
            store.setValue("settings_format_bmp", false);
            store.setValue("background_type", 0);
            store.setValue("auto_save_only_when_loading", !switch_saves);
            store.sync();
        }
        QString log;
        if (!qEnvironmentVariableIsEmpty("HALVERN_PEER_KEEP_LOGS")) {
            QDir().mkpath(qEnvironmentVariable("HALVERN_PEER_KEEP_LOGS"));
            log = QString("%1/hot_%2_%3.log").arg(qEnvironmentVariable("HALVERN_PEER_KEEP_LOGS"), side, measure);
            QFile::remove(log);
        }
        virtual_screen screen;
        std::string why;
        if (!screen.start(home + "/xvfb.log", why)) {
            state.SkipWithError(why.c_str());
            return;
        }

        // The subjects, and every pair under its own name beside the
        // watched folders; pair 0 is in them from the start.
        for (int k = 0; k < 5; ++k)
            write_subject(QString("%1/subjects/p%2.jpg").arg(home).arg(k),
                          QString("%1/subjects/m%2.jpg").arg(home).arg(k), k, size);
        std::vector<pair_paths> waiting, landed;
        for (int k = 0; k <= pairs; ++k) {
            QString const name = QString("s%1.jpg").arg(k, 5, 10, QChar('0'));
            landed.push_back({home + "/hot/photos/" + name, home + "/hot/masks/" + name});
            waiting.push_back({home + "/arriving/p_" + name, home + "/arriving/m_" + name});
            pair_paths const& at = k == 0 ? landed.back() : waiting.back();
            QByteArray const photo = QFile::encodeName(QString("%1/subjects/p%2.jpg").arg(home).arg(k % 5));
            QByteArray const mask = QFile::encodeName(QString("%1/subjects/m%2.jpg").arg(home).arg(k % 5));
            if (::link(photo.constData(), QFile::encodeName(at.photo).constData()) != 0 ||
                ::link(mask.constData(), QFile::encodeName(at.mask).constData()) != 0) {
                state.SkipWithError("the shots could not be placed");
                return;
            }
        }

        double rss_start_empty = -1;
        std::vector<double> latency;
        std::vector<steady::time_point> landing_of;
        double to_last = -1;
        double peak = -1;
        int failed = 0;
        {
            program_run run(home, screen.name, side, log);
            if (!run.connect(why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            run.client.call_sync("SetPath", {{"Name", "ExportLocation"}, {"Value", home + "/out"}}, 60000);
            run.client.call_sync("DoAction", {{"Name", "EnableAutoMode"}}, 60000);
            run.client.call_sync("LoadFiles", {{"Photo", landed[0].photo}, {"Mask", landed[0].mask}}, 300000);
            // Saved when left, the first subject has no notice yet.
            if (!run.idle(120000) ||
                (!switch_saves && !bench_driver::run_events_until([&] { return !run.notices.empty(); }, 60000))) {
                state.SkipWithError("the first subject was not saved");
                return;
            }
            nap_ms(1000);
            rss_start_empty = status_mb(run.process.processId(), "VmRSS:");
            size_t const before = run.notices.size();

            std::vector<steady::time_point> landing(pairs + 1);
            steady::time_point const start = steady::now();
            for (int k = 1; k <= pairs; ++k) {
                if (!burst) {
                    steady::time_point const due = start + std::chrono::milliseconds(interval_ms) * (k - 1);
                    bench_driver::run_events_until([&] { return steady::now() >= due; }, 600000);
                }
                if (!QFile::rename(waiting[k].photo, landed[k].photo)) {
                    state.SkipWithError("a shot could not be moved into the hot folder");
                    return;
                }
                if (switch_saves && k % 10 == 0) {
                    // The photo has landed, its mask shot not yet.
                    nap_ms(interval_ms / 3);
                    run.client.call_sync("SaveBeforeFolderChange", {}, 60000);
                }
                if (!QFile::rename(waiting[k].mask, landed[k].mask)) {
                    state.SkipWithError("a shot could not be moved into the hot folder");
                    return;
                }
                landing[k] = steady::now();
            }
            if (switch_saves) {
                // Every subject left is saved as it is left; the last one by
                // the controller's call. Then nothing more may come.
                run.idle(60000 + pairs * 10000);
                run.client.call_sync("SaveBeforeFolderChange", {}, 60000);
                bench_driver::run_events_until([&] { return run.notices.size() >= before + pairs + 1; }, 60000);
                run.idle(60000);
                nap_ms(2000);
                run.idle(60000);
                int const notices = int(run.notices.size() - before);
                int const results = QDir(home + "/out").entryList({"*.png"}, QDir::Files).size();
                say("%s/%s: %d pairs %d ms apart, %d subjects: %d ImageSaved notices, %d results, %d notices carried "
                    "an error, %.1f s from the first landing to the last notice",
                    side, measure, pairs, interval_ms, pairs + 1, notices, results, run.failed,
                    run.notices.empty() ? 0.0 : seconds_between(landing[1], run.notices.back()));
                state.SetIterationTime(run.notices.empty() ? 0.0 : seconds_between(landing[1], run.notices.back()));
                state.counters["subjects"] = pairs + 1;
                state.counters["notices"] = notices;
                state.counters["results"] = results;
                state.counters["errors"] = run.failed;
                run.client.call_sync("DoAction", {{"Name", "DisableAutoMode"}}, 60000);
                continue;
            }
            // Every pair's notice, bounded: a pair may take 10 s at worst.
            bool const all = bench_driver::run_events_until(
                [&] { return run.notices.size() >= before + pairs || run.process.state() != QProcess::Running; },
                60000 + pairs * 10000);
            if (!all) {
                say("%s/%s: %zu of %d notices came", side, measure, run.notices.size() - before, pairs);
                state.SkipWithError("not every pair was saved");
                return;
            }
            for (int k = 1; k <= pairs; ++k) {
                latency.push_back(seconds_between(landing[k], run.notices[before + k - 1]));
                landing_of.push_back(landing[k]);
            }
            to_last = seconds_between(landing[pairs], run.notices[before + pairs - 1]);
            peak = status_mb(run.process.processId(), "VmHWM:");
            failed = run.failed;
            run.idle(60000);
            run.client.call_sync("DoAction", {{"Name", "DisableAutoMode"}}, 60000);
        }

        // Started again over the full folder: what each pair already there
        // costs at start.
        double rss_start_full = -1;
        {
            nap_ms(500);
            program_run run(home, screen.name, side, log);
            if (run.connect(why)) {
                run.client.call_sync("LoadFiles", {{"Photo", landed[0].photo}, {"Mask", landed[0].mask}}, 300000);
                run.idle(120000);
                nap_ms(1000);
                rss_start_full = status_mb(run.process.processId(), "VmRSS:");
            }
        }

        auto around = [&](int from, int to) {
            from = std::clamp(from, 1, pairs);
            to = std::clamp(to, from, pairs);
            return median_of(std::vector<double>(latency.begin() + (from - 1), latency.begin() + to));
        };
        // Burst: the time each pair adds, notice to notice.
        auto step_around = [&](int from, int to) {
            from = std::clamp(from, 2, pairs);
            to = std::clamp(to, from, pairs);
            std::vector<double> steps;
            for (int k = from; k <= to; ++k)
                steps.push_back(latency[k - 1] - latency[k - 2] +
                                (burst ? 0.0 : seconds_between(landing_of[k - 2], landing_of[k - 1])));
            return median_of(steps);
        };
        double const at_50 = around(41, 60);
        double const at_end = around(pairs - 19, pairs);
        double const slowest = *std::max_element(latency.begin(), latency.end());
        double const step_50 = step_around(41, 60);
        double const step_end = step_around(pairs - 19, pairs);
        say("%s/%s: %d pairs%s: landing to ImageSaved, median of pairs 41..60 %.3f s, of the last 20 %.3f s "
            "(%+.0f%%), slowest %.3f s, last pair %.3f s; notice to notice %.3f s at pair 50, %.3f s at the end; "
            "peak RSS %.1f MB; RSS at start %.1f MB over 1 pair, %.1f MB over %d (%.1f kB per pair); %d notices "
            "carried an error",
            side, measure, pairs, burst ? " at once" : QString(" %1 ms apart").arg(interval_ms).toUtf8().constData(),
            at_50, at_end, at_50 > 0 ? (at_end / at_50 - 1) * 100 : 0.0, slowest, to_last, step_50, step_end, peak,
            rss_start_empty, rss_start_full, pairs + 1, (rss_start_full - rss_start_empty) * 1024 / pairs, failed);
        if (qEnvironmentVariableIntValue("HALVERN_HOT_ALL") == 1) {
            std::printf("%s/%s latencies:", side, measure);
            for (double s : latency)
                std::printf(" %.3f", s);
            std::printf("\n");
        }
        state.SetIterationTime(to_last);
        state.counters["pair50_s"] = at_50;
        state.counters["pair_last_s"] = at_end;
        state.counters["slowest_s"] = slowest;
        state.counters["step50_s"] = step_50;
        state.counters["step_last_s"] = step_end;
        state.counters["peak_rss_MB"] = peak;
        state.counters["start_kB_per_pair"] = (rss_start_full - rss_start_empty) * 1024 / pairs;
    }
}

void session_argument(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

bool const registered = [] {
    if (!qEnvironmentVariableIsEmpty("HALVERN_PEER_BEFORE")) {
        benchmark::RegisterBenchmark("before/hot_folder_paced", hot_folder, "before", false, false)
            ->Apply(session_argument);
        benchmark::RegisterBenchmark("before/hot_folder_burst", hot_folder, "before", true, false)
            ->Apply(session_argument);
    }
    benchmark::RegisterBenchmark("ours/hot_folder_paced", hot_folder, "ours", false, false)
        ->Apply(session_argument);
    benchmark::RegisterBenchmark("ours/hot_folder_burst", hot_folder, "ours", true, false)
        ->Apply(session_argument);
    benchmark::RegisterBenchmark("ours/hot_folder_switch", hot_folder, "ours", false, true)
        ->Apply(session_argument);
    return true;
}();

}  // namespace
