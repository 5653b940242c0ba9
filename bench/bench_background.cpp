// Stepping through a folder of 24 MP backgrounds: reading a JPEG, and
// installing it (display copy and view image) over a background of the same
// size, against a plain copy of the bytes the install writes.
#include "photo_fixture.h"

#include "files/image_file_loading.h"
#include "main_window/background_install.h"

#include <vg/image/image_unified.h>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <vector>

namespace {

struct quiet_stdout {
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~quiet_stdout() { std::cout.rdbuf(old); }
};

// Two JPEGs of the same size and different content.
struct background_files {
    QTemporaryDir folder;
    QString paths[2];

    background_files()
    {
        vg::image_unified_freeimage picture = bench_fixture::photo_32();
        for (int i = 0; i < 2; ++i) {
            paths[i] = folder.filePath(QStringLiteral("background_%1.jpg").arg(i));
            if (i == 1)
                for (int y = 0; y < picture.height(); y += 2)
                    std::memset(picture.data_row(y), 0x80, static_cast<std::size_t>(picture.width()) * 4);
            picture.save(paths[i], "", 90, vg::save_libraries::freeimage, false, false, true);
        }
    }
};

background_files const& files()
{
    static background_files const made;
    return made;
}

vg::image_unified_freeimage const& loaded(int i)
{
    static vg::image_unified_freeimage const pictures[2] = {
        [] {
            quiet_stdout quiet;
            return image_file_loading::load_image_with_file_kind(files().paths[0], false, false, true);
        }(),
        [] {
            quiet_stdout quiet;
            return image_file_loading::load_image_with_file_kind(files().paths[1], false, false, true);
        }()};
    return pictures[i];
}

// The read of a step: decode, metadata and orientation.
void BM_load_background_jpeg(benchmark::State& state)
{
    quiet_stdout quiet;
    int i = 0;
    for (auto _ : state) {
        auto picture = image_file_loading::load_image_with_file_kind(files().paths[i++ & 1], false, false, true);
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_load_background_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// The install of a step; `reuse` 0 drops the previous display copy and view
// image first, as if the size had changed.
void BM_install_background(benchmark::State& state)
{
    bool const reuse = state.range(0) != 0;
    state.SetLabel(reuse ? "same size" : "fresh blocks");
    vg::image_unified_freeimage background;
    vg::image_unified_freeimage display;
    vg::image_unified<vg::image_crossbreed> view_image;
    background_install::pictures const into{background, display, view_image};
    background_install::install(vg::image_unified_freeimage(loaded(1)), nullptr, into);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        vg::image_unified_freeimage picture = loaded(i++ & 1);
        if (!reuse) {
            display = {};
            view_image = {};
        }
        state.ResumeTiming();
        background_install::install(std::move(picture), nullptr, into);
        benchmark::DoNotOptimize(view_image.impl.constBits());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * display.size());
}
BENCHMARK(BM_install_background)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The floor: the bytes the install writes (display copy and view image),
// copied into blocks that already exist.
void BM_install_floor_memcpy(benchmark::State& state)
{
    auto const& source = loaded(0);
    std::size_t const bytes = static_cast<std::size_t>(source.size());
    std::vector<unsigned char> first(bytes, 1);
    std::vector<unsigned char> second(bytes, 1);
    for (auto _ : state) {
        std::memcpy(first.data(), source.data_row(0), bytes);
        std::memcpy(second.data(), first.data(), bytes);
        benchmark::DoNotOptimize(second.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_install_floor_memcpy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
