// What a step pays to know its subjects in a studio's day folder: one
// listing of the photo folder and one of the mask folder (5,000 shots each)
// and their pairing. Three folders of the same size:
// - "whole": as many photos as mask shots (paired by place, the everyday
//   case);
// - "names_tell": one mask shot deleted, the names alike (paired by name);
// - "times_tell": two cameras' counters, one mask shot deleted (paired by
//   the time each shot was taken, which the pairing reads from the drive).
// The shots are empty files: only their names and times take part.
//
// BM_listing_and_pairing is a step among folders unchanged since the last
// step (the pairing kept for them is taken); BM_listing_and_pairing_anew
// works the pairing out each time, as after a shot landed.

#include "files/folder_listing.h"
#include "files/folder_pairing.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <memory>

namespace {

constexpr int shots_per_folder = 5000;

enum class kind { whole, names_tell, times_tell };

struct day_folder {
    QTemporaryDir home;
    QString photos;
    QString masks;
};

void touch(QString const& path, long long taken_s)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.close();
    timespec const times[2] = {{taken_s, 0}, {taken_s, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

std::unique_ptr<day_folder> make_day_folder(kind k)
{
    auto folder = std::make_unique<day_folder>();
    folder->photos = folder->home.path() + "/photos/";
    folder->masks = folder->home.path() + "/masks/";
    QDir().mkpath(folder->photos);
    QDir().mkpath(folder->masks);
    long long const start = 1'700'000'000;
    for (int i = 0; i < shots_per_folder; ++i) {
        // A subject every 20 s, its mask shot 2 s after its photo.
        long long const taken = start + 20LL * i;
        touch(folder->photos + QString("IMG_%1.jpg").arg(i + 10000), taken);
        if (k != kind::whole && i == shots_per_folder / 2)
            continue;
        QString const mask = k == kind::times_tell ? QString("DSC_%1.png").arg(i + 50000)
                                                   : QString("IMG_%1.png").arg(i + 10000);
        touch(folder->masks + mask, taken + 2);
    }
    return folder;
}

void BM_listing_and_pairing(benchmark::State& state)
{
    auto const folder = make_day_folder(static_cast<kind>(state.range(0)));
    QString const shown = folder->photos + "IMG_10000.jpg";
    std::size_t pairs = 0;
    for (auto _ : state) {
        std::set<QString> const photos = list_folder_images(folder->photos, shown);
        std::set<QString> const masks = list_folder_images(folder->masks, shown);
        folder_pairs const paired = pair_separate_folders(photos, masks);
        pairs = paired.pairs.size();
        benchmark::DoNotOptimize(paired);
    }
    state.counters["pairs"] = double(pairs);
}

void BM_listing_and_pairing_anew(benchmark::State& state)
{
    auto const folder = make_day_folder(static_cast<kind>(state.range(0)));
    QString const shown = folder->photos + "IMG_10000.jpg";
    std::size_t pairs = 0;
    for (auto _ : state) {
        forget_told_pairs();
        std::set<QString> const photos = list_folder_images(folder->photos, shown);
        std::set<QString> const masks = list_folder_images(folder->masks, shown);
        folder_pairs const paired = pair_separate_folders(photos, masks);
        pairs = paired.pairs.size();
        benchmark::DoNotOptimize(paired);
    }
    state.counters["pairs"] = double(pairs);
}

}  // namespace

BENCHMARK(BM_listing_and_pairing_anew)
    ->ArgName("kind")
    ->Arg(int(kind::whole))
    ->Arg(int(kind::names_tell))
    ->Arg(int(kind::times_tell))
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_listing_and_pairing)
    ->ArgName("kind")
    ->Arg(int(kind::whole))
    ->Arg(int(kind::names_tell))
    ->Arg(int(kind::times_tell))
    ->Unit(benchmark::kMillisecond);
