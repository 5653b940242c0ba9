// The mask filters on 24 MP planes (6000 x 4000) against the memory floor:
// a box blur or shrink is two passes, each reading and writing the plane, so
// its floor is two banded memcpy of the plane with the same worker count.
// Arguments: radius (where it applies), workers (0: all), SIMD path
// (0 baseline, 1 AVX2). The scratch image is taken inside every call, as in
// use: the first call of a size allocates it, later calls of that size
// reuse the kept block (the pipeline blurs the same planes on every update).
// One-byte inputs are a mask (flat areas, soft rim, holes), four-byte inputs
// the synthetic photo; each iteration starts from the same pixels.
#include "photo_fixture.h"

#include <vg/core/cpu_features.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

int all_workers() { return static_cast<int>(std::thread::hardware_concurrency()); }

// The pool of each band-loop instance is sized at its first call: make
// that call with every hardware thread, then cut as many bands as asked.
template <class Impl>
void set_workers(int count)
{
    static bool const pool_sized = [] {
        vg::global_storage<std::string, int>::set("custom_core_count", all_workers());
        vg::image_unified<Impl> image(1, 1, false);
        vg::image_threaded_process<Impl, 0>(image, QRect(0, 0, 1, 1), [](vg::image_unified<Impl>&, QRect) {}, false);
        vg::image_threaded_process<0>(QRect(0, 0, 1, 1), [](QRect) {}, false);
        return true;
    }();
    (void)pool_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count);
}

bool skip_without_avx2(benchmark::State& state, int path)
{
    if (path == 1 && !simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2) {
        state.SkipWithError("no AVX2 on this machine");
        return true;
    }
    return false;
}

// A mask-like plane: opaque subject, transparent surroundings, soft edge
// and a sprinkle of holes.
void fill_mask(unsigned char* p, std::size_t count, int bpp)
{
    std::mt19937 rng(7);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t const pixel = i / static_cast<std::size_t>(bpp);
        int const x = static_cast<int>(pixel % width);
        int const y = static_cast<int>(pixel / width);
        int const dx = x - width / 2;
        int const dy = y - height / 2;
        long const d = static_cast<long>(dx) * dx + static_cast<long>(dy) * dy;
        unsigned char v = d < 1500L * 1500L ? 255 : (d < 1600L * 1600L ? static_cast<unsigned char>(rng() & 255) : 0);
        if (v == 255 && (rng() & 4095) == 0)
            v = 0;
        p[i] = v;
    }
}

// Two banded copies of the plane (the two passes' traffic).
void BM_memcpy_floor(benchmark::State& state)
{
    int const bpp = static_cast<int>(state.range(0));
    int const workers = state.range(1) == 0 ? all_workers() : static_cast<int>(state.range(1));
    set_workers<vg::image_simple<1, unsigned char>>(workers);
    std::size_t const row = static_cast<std::size_t>(width) * bpp;
    std::vector<unsigned char> a(row * height, 1);
    std::vector<unsigned char> b(row * height, 2);
    auto copy = [&](unsigned char const* from, unsigned char* to) {
        vg::image_threaded_process<0>(
            QRect(0, 0, width, height),
            [&](QRect band) {
                std::memcpy(to + band.top() * row, from + band.top() * row, row * band.height());
            },
            false);
    };
    for (auto _ : state) {
        copy(a.data(), b.data());
        copy(b.data(), a.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4 * static_cast<std::int64_t>(row) * height);
}
BENCHMARK(BM_memcpy_floor)
    ->ArgNames({"bpp", "workers"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void radius_args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"radius", "workers", "avx2"});
    for (int path : {1, 0})
        for (int workers : {1, 0})
            for (int radius : {1, 5, 20, 100})
                b->Args({radius, workers, path});
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

template <class Impl>
void run_box_blur(benchmark::State& state, int bpp, void (*sse2)(vg::image_unified<Impl>&, int, bool, bool),
                  void (*avx2)(vg::image_unified<Impl>&, int, bool, bool))
{
    int const radius = static_cast<int>(state.range(0));
    int const workers = state.range(1) == 0 ? all_workers() : static_cast<int>(state.range(1));
    int const path = static_cast<int>(state.range(2));
    if (skip_without_avx2(state, path))
        return;
    set_workers<Impl>(workers);
    std::size_t const row = static_cast<std::size_t>(width) * bpp;
    std::vector<unsigned char> pixels(row * height);
    if (bpp == 1) {
        fill_mask(pixels.data(), pixels.size(), 1);
    } else {
        static vg::image_unified_freeimage const photo = bench_fixture::photo_32();
        for (int y = 0; y < height; ++y)
            std::memcpy(&pixels[y * row], photo.data_row(y), row);
    }
    vg::image_unified<Impl> image(width, height, false);
    auto body = path == 1 ? avx2 : sse2;
    for (auto _ : state) {
        state.PauseTiming();
        for (int y = 0; y < height; ++y)
            std::memcpy(image.data_row(y), &pixels[y * row], row);
        state.ResumeTiming();
        body(image, radius, true, true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4 * static_cast<std::int64_t>(row) * height);
}

void BM_blur_box_bpp1(benchmark::State& state)
{
    run_box_blur<vg::image_simple<1, unsigned char>>(state, 1, vg::blur_box_bpp1_sse2, vg::blur_box_bpp1_avx2);
}
BENCHMARK(BM_blur_box_bpp1)->Apply(radius_args);

void BM_blur_box_bpp4_simple4(benchmark::State& state)
{
    run_box_blur<vg::image_simple<4, unsigned char>>(state, 4, vg::blur_box_bpp4_sse2_simple4,
                                                     vg::blur_box_bpp4_avx2_simple4);
}
BENCHMARK(BM_blur_box_bpp4_simple4)->Apply(radius_args);

void BM_blur_box_bpp4_freeimage(benchmark::State& state)
{
    run_box_blur<vg::image_freeimage>(state, 4, vg::blur_box_bpp4_sse2_freeimage, vg::blur_box_bpp4_avx2_freeimage);
}
BENCHMARK(BM_blur_box_bpp4_freeimage)->Apply(radius_args);

void BM_shrink_from_transparent_bpp1(benchmark::State& state)
{
    int const radius = static_cast<int>(state.range(0));
    int const workers = state.range(1) == 0 ? all_workers() : static_cast<int>(state.range(1));
    int const path = static_cast<int>(state.range(2));
    if (skip_without_avx2(state, path))
        return;
    using plane = vg::image_simple<1, unsigned char>;
    set_workers<plane>(workers);
    vg::image_unified<plane> source(width, height, false);
    fill_mask(source.impl.data_, static_cast<std::size_t>(source.impl.count_), 1);
    vg::image_unified<plane> image(width, height, false);
    auto body = path == 1 ? vg::shrink_from_transparent_bpp1_avx2_simple1 : vg::shrink_from_transparent_bpp1_sse2_simple1;
    for (auto _ : state) {
        // The shrink only clears pixels: restore the mask outside the timing.
        state.PauseTiming();
        std::memcpy(image.impl.data_, source.impl.data_, static_cast<std::size_t>(source.impl.count_));
        state.ResumeTiming();
        body(image, radius);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 4 * static_cast<std::int64_t>(width) * height);
}
BENCHMARK(BM_shrink_from_transparent_bpp1)->Apply(radius_args);

}  // namespace
