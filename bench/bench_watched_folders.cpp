// What rebuilding the known shots of the watched folders costs with a
// hot folder of many shots: the listing alone (the names), against the
// whole rebuild (the names, and each shot's size and time, kept so that a
// folder that goes and comes back is judged shot by shot). Arg: shots in
// the shared photo and mask folder (empty files: the listing reads names
// and kinds, the rebuild one stat per shot).

#include "subject_window.h"

#include "main_window/main_window.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

struct hot_folder {
    QTemporaryDir dir;
    QString folder;
    explicit hot_folder(int shots)
    {
        folder = dir.path() + "/shots/";
        QDir().mkpath(folder);
        for (int i = 0; i < shots; ++i) {
            QFile file(folder + QString("s%1.png").arg(i, 6, 10, QChar('0')));
            file.open(QIODevice::WriteOnly);
        }
    }
};

void BM_known_shots_listing_only(benchmark::State& state)
{
    hot_folder hot(int(state.range(0)));
    for (auto _ : state) {
        // Photo and mask folder, as the rebuild lists them.
        benchmark::DoNotOptimize(MainWindow::newcomer_listing(hot.folder));
        benchmark::DoNotOptimize(MainWindow::newcomer_listing(hot.folder));
    }
}
BENCHMARK(BM_known_shots_listing_only)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_known_shots_rebuild(benchmark::State& state)
{
    hot_folder hot(int(state.range(0)));
    std::unique_ptr<MainWindow> window = bench_subject::make_empty_window();
    window->photo_folder = hot.folder;
    window->mask_folder = hot.folder;
    for (auto _ : state)
        window->refresh_detect_newcomer_list();
    state.counters["stamps"] = double(window->known_stamps.size());
}
BENCHMARK(BM_known_shots_rebuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
