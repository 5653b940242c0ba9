// The cost of the band loop itself: dispatching an empty job, and writing a
// 24 MP plane in bands against one memset on the calling thread.
#include <vg/image/image_threaded_process.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

// The pool of an instance is sized at its first call: make that call with
// every hardware thread, then cut as many bands as asked.
void set_workers(int count)
{
    static bool const pool_sized = [] {
        using grey = vg::image_unified<vg::image_simple<1>>;
        vg::global_storage<std::string, int>::set("custom_core_count",
                                                  static_cast<int>(std::thread::hardware_concurrency()));
        grey image(1, 1, true);
        vg::image_threaded_process(image, QRect(0, 0, 1, 1), [](grey&, QRect) {}, false);
        return true;
    }();
    (void)pool_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count);
}

void BM_band_loop_empty_job(benchmark::State& state)
{
    set_workers(static_cast<int>(state.range(0)));
    vg::image_unified<vg::image_simple<1>> image(16, 16, true);
    for (auto _ : state)
        vg::image_threaded_process(image, QRect(0, 0, 16, 16), [](auto&, QRect) {}, false);
}
BENCHMARK(BM_band_loop_empty_job)->Arg(1)->Arg(8)->UseRealTime();

void BM_memset_24mp(benchmark::State& state)
{
    vg::image_unified<vg::image_simple<1>> image(width, height, true);
    for (auto _ : state) {
        std::memset(image.impl.data_, 7, static_cast<size_t>(image.impl.count_));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * image.impl.count_);
}
BENCHMARK(BM_memset_24mp)->UseRealTime();

void BM_band_memset_24mp(benchmark::State& state)
{
    set_workers(static_cast<int>(state.range(0)));
    using grey = vg::image_unified<vg::image_simple<1>>;
    grey image(width, height, true);
    for (auto _ : state) {
        vg::image_threaded_process(image, QRect(0, 0, width, height),
                                   [](grey& img, QRect band) {
                                       std::memset(img.impl.data_row(band.top()), 7,
                                                   static_cast<size_t>(band.height()) * img.width());
                                   },
                                   false);
    }
    state.SetBytesProcessed(state.iterations() * image.impl.count_);
}
BENCHMARK(BM_band_memset_24mp)->Arg(1)->Arg(2)->Arg(8)->UseRealTime();

// A fresh plane each time: what an operation pays when it allocates its result.
void BM_band_memset_24mp_fresh(benchmark::State& state)
{
    set_workers(static_cast<int>(state.range(0)));
    using grey = vg::image_unified<vg::image_simple<1>>;
    for (auto _ : state) {
        grey image(width, height, false);
        vg::image_threaded_process(image, QRect(0, 0, width, height),
                                   [](grey& img, QRect band) {
                                       std::memset(img.impl.data_row(band.top()), 7,
                                                   static_cast<size_t>(band.height()) * img.width());
                                   },
                                   false);
        benchmark::DoNotOptimize(image.impl.data_);
    }
}
BENCHMARK(BM_band_memset_24mp_fresh)->Arg(1)->Arg(8)->UseRealTime();

}  // namespace
