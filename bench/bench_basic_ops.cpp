// Gamma, black/white stretch, fill and translation on 24 MP images.
#include "photo_fixture.h"

#include <vg/image/image_unified.h>

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

namespace {

using bench_fixture::photo_height;
using bench_fixture::photo_width;

// The operations print their timer reports; keep them out of the figures.
struct quiet_stdout {
    std::ostringstream sink;
    // Swapping the buffer returns the previous one, kept here for the destructor. `sink` has to be
    // declared before `old`, because this initializer already uses its buffer.
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    // The destructor body runs before the members are destroyed, so std::cout leaves `sink` while
    // its buffer still exists.
    ~quiet_stdout() { std::cout.rdbuf(old); }
};

vg::image_unified_freeimage const& source_32()
{
    // Built on the first call and then shared. The benchmarks fetch it before their timing loops,
    // so making the photo is not timed.
    static vg::image_unified_freeimage const image = bench_fixture::photo_32();
    return image;
}

vg::image_unified_freeimage const& source_64()
{
    static vg::image_unified_freeimage const image = bench_fixture::photo_64();
    return image;
}

void set_bytes(benchmark::State& state, vg::image_unified_freeimage const& image)
{
    // The cast comes first so that the whole product is 64-bit: at 6000 x 4000 x 4, one iteration
    // is 96,000,000 bytes, and 23 of them would overflow a 32-bit int. Each pixel counts once, not
    // once read and once written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.width() * image.height() *
                            image.bytes_per_pixel());
}

// The working copy is refreshed outside the timing, so every iteration works
// on the photo itself.
template <class Op>
void run_in_place(benchmark::State& state, vg::image_unified_freeimage const& source, Op op)
{
    quiet_stdout quiet;
    vg::image_unified_freeimage work = source;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this, the operations would compound: gamma would run on pixels already changed
        // by the previous iteration.
        work.impl = source.impl;
        state.ResumeTiming();
        op(work);
        // Forces the pending writes out to memory, so the compiler cannot drop the work as unused.
        benchmark::ClobberMemory();
    }
    set_bytes(state, source);
}

void BM_gamma_8bit(benchmark::State& state)
{
    run_in_place(state, source_32(), [](auto& image) { image.gamma(0.45454544f); });
}
BENCHMARK(BM_gamma_8bit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gamma_16bit(benchmark::State& state)
{
    run_in_place(state, source_64(), [](auto& image) { image.gamma(0.45454544f); });
}
BENCHMARK(BM_gamma_16bit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_adjust_black_white_8bit(benchmark::State& state)
{
    run_in_place(state, source_32(), [](auto& image) { image.adjust_black_white(0.1f); });
}
BENCHMARK(BM_adjust_black_white_8bit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_adjust_black_white_16bit(benchmark::State& state)
{
    run_in_place(state, source_64(), [](auto& image) { image.adjust_black_white(0.1f); });
}
BENCHMARK(BM_adjust_black_white_16bit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_fill_32bit(benchmark::State& state)
{
    // Allocated once, before the loop, so the figure is for writing into an existing block.
    vg::image_unified_freeimage image(photo_width, photo_height, false);
    for (auto _ : state) {
        // The four bytes differ, so a memset of one byte value cannot produce this fill, unlike
        // the grey plane's below.
        image.fill(vg::pixel_argb(0xff204060));
        benchmark::ClobberMemory();
    }
    set_bytes(state, image);
}
BENCHMARK(BM_fill_32bit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_fill_grey_plane(benchmark::State& state)
{
    vg::image_unified_w8 plane(photo_width, photo_height, false);
    for (auto _ : state) {
        plane.fill(0x80);
        benchmark::ClobberMemory();
    }
    // One byte per pixel: 24,000,000 bytes an iteration.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * photo_width * photo_height);
}
BENCHMARK(BM_fill_grey_plane)->Unit(benchmark::kMillisecond)->UseRealTime();

// Allocation of the result included.
void BM_translated_32bit(benchmark::State& state)
{
    auto const& source = source_32();
    for (auto _ : state) {
        // The source is const and stays unchanged, so no working copy is needed. `moved` dies at
        // the end of each iteration, so releasing it is timed too.
        auto moved = source.translated(37, -21, vg::pixel_argb(0));
        benchmark::DoNotOptimize(moved.impl.bitmap);
    }
    set_bytes(state, source);
}
BENCHMARK(BM_translated_32bit)->Unit(benchmark::kMillisecond)->UseRealTime();

// Portrait RAW shots are turned on every load.
void BM_correct_orientation_quarter_turn_64bit(benchmark::State& state)
{
    // The turn works in place, so each iteration needs the unturned photo back.
    run_in_place(state, source_64(), [](auto& image) { image.correct_orientation(8); });
}
BENCHMARK(BM_correct_orientation_quarter_turn_64bit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
