// Side by side with OpenCV: each hot path of scaling, rotation, box blur,
// shrink and PNG encoding on the same 24 MP data (6000 x 4000) in the same
// process, with one worker and with every hardware thread (OpenCV gets the
// same thread count), and the memcpy floor of the picture at both counts. Built only when OpenCV
// is installed (`make bench` installs it); nothing else links it.
//
// Our calls allocate their result as the API does; OpenCV writes into a
// destination kept across iterations, its fastest use. Each side makes one
// untimed call first, so that a run of a single iteration measures the
// steady state (a fresh 96 MB block costs tens of milliseconds of page
// faults here, paid once). In-place filters are given back their input
// outside the timing. Pairs are named ours/... and
// opencv/...; run with --benchmark_enable_random_interleaving=true and
// repetitions to get the two sides measured under the same load, and
// scripts/bench_ratios.py turns the JSON output into a table of ratios.
// Besides the wall time, the CPU time of the whole process is recorded: on
// a shared machine it is the steadier measure of one worker's work.
#include "photo_fixture.h"

#include <vg/core/global_storage.h>
#include <vg/files/png_codec.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int width = bench_fixture::photo_width;
constexpr int height = bench_fixture::photo_height;
constexpr float angle = 3.7f;

int all_workers() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

int workers_of(benchmark::State const& state)
{
    return state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0));
}

// The pool of each band-loop instance is sized at its first call: make the
// first calls with every thread, then cut as many bands as asked.
void set_workers(int count)
{
    static bool const pools_sized = [] {
        vg::global_storage<std::string, int>::set("custom_core_count", all_workers());
        auto const a = vg::image_unified_argb32(64, 64, true);
        auto const g = vg::image_unified_w8(64, 64, true);
        benchmark::DoNotOptimize(a.scaled_bilinear(16, 16));
        benchmark::DoNotOptimize(g.scaled_bilinear(16, 16));
        benchmark::DoNotOptimize(a.scaled_bilinear(100, 100));
        benchmark::DoNotOptimize(a.rotated(angle, true));
        benchmark::DoNotOptimize(g.rotated(angle, true));
        auto b = a;
        b.blur_box(2, true, true);
        auto m = g;
        m.shrink_from_transparent(2);
        vg::image_threaded_process<0>(QRect(0, 0, 64, 64), [](QRect) {}, false);
        return true;
    }();
    (void)pools_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count);
    cv::setNumThreads(count);
}

vg::image_unified_argb32 const& photo()
{
    static vg::image_unified_argb32 const image = [] {
        vg::image_unified_freeimage const source = bench_fixture::photo_32();
        vg::image_unified_argb32 copy(width, height, false);
        for (int y = 0; y < height; ++y)
            std::memcpy(copy.data_row(y), source.data_row(y), static_cast<std::size_t>(width) * 4);
        return copy;
    }();
    return image;
}

vg::image_unified_argb32 const& small_photo()
{
    static vg::image_unified_argb32 const image = photo().scaled_bilinear(width / 4, height / 4);
    return image;
}

// The green channel of the photo.
vg::image_unified_w8 const& grey()
{
    static vg::image_unified_w8 const image = [] {
        vg::image_unified_w8 plane(width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                plane.data_row(y)[x] = photo().data_row(y)[4 * x + 1];
        return plane;
    }();
    return image;
}

// A mask: opaque subject, transparent surroundings, a soft rim and holes.
vg::image_unified_w8 const& mask()
{
    static vg::image_unified_w8 const image = [] {
        vg::image_unified_w8 plane(width, height, false);
        std::mt19937 rng(7);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned v = bench_fixture::disc_mask_value(x, y, rng);
                if (v == 255u && (rng() & 4095u) == 0)
                    v = 0;
                plane.data_row(y)[x] = static_cast<unsigned char>(v);
            }
        return plane;
    }();
    return image;
}

template <class Impl>
cv::Mat mat_of(vg::image_unified<Impl> const& image)
{
    int const type = image.bytes_per_pixel() == 4 ? CV_8UC4 : CV_8UC1;
    return cv::Mat(image.height(), image.width(), type, const_cast<unsigned char*>(image.data_row(0)),
                   static_cast<std::size_t>(image.bytes_per_line()));
}

void workers_argument(benchmark::internal::Benchmark* b)
{
    b->ArgName("workers")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

template <class Impl>
void set_bytes(benchmark::State& state, vg::image_unified<Impl> const& image)
{
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.width()) * image.height() *
                            image.bytes_per_pixel());
}

// ---------------------------------------------------------------------------
// Floor: one banded copy of the 4-byte and of the 1-byte picture.

template <int Bytes>
void memcpy_floor(benchmark::State& state)
{
    set_workers(workers_of(state));
    std::size_t const row = static_cast<std::size_t>(width) * Bytes;
    std::vector<unsigned char> from(row * height, 1);
    std::vector<unsigned char> to(row * height, 2);  // both touched already
    for (auto _ : state) {
        vg::image_threaded_process<0>(
            QRect(0, 0, width, height),
            [&](QRect band) {
                std::memcpy(to.data() + band.top() * row, from.data() + band.top() * row, row * band.height());
            },
            false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(row) * height);
}
BENCHMARK_TEMPLATE(memcpy_floor, 4)->Name("floor/memcpy_4byte")->Apply(workers_argument);
BENCHMARK_TEMPLATE(memcpy_floor, 1)->Name("floor/memcpy_1byte")->Apply(workers_argument);

// ---------------------------------------------------------------------------
// scaled_bilinear against cv::resize.

template <class Image>
void ours_resize(benchmark::State& state, Image const& (*source)(), int w, int h)
{
    set_workers(workers_of(state));
    Image const& from = source();
    benchmark::DoNotOptimize(from.scaled_bilinear(w, h));
    for (auto _ : state)
        benchmark::DoNotOptimize(from.scaled_bilinear(w, h));
    set_bytes(state, from);
}

template <class Image>
void opencv_resize(benchmark::State& state, Image const& (*source)(), int w, int h, int interpolation)
{
    set_workers(workers_of(state));
    Image const& from = source();
    cv::Mat const in = mat_of(from);
    cv::Mat out;
    cv::resize(in, out, cv::Size(w, h), 0, 0, interpolation);
    for (auto _ : state) {
        cv::resize(in, out, cv::Size(w, h), 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
    set_bytes(state, from);
}

BENCHMARK_CAPTURE(ours_resize, reduce_4byte_1500x1000, photo, 1500, 1000)
    ->Name("ours/reduce_4byte_1500x1000")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_resize, reduce_4byte_1500x1000, photo, 1500, 1000, cv::INTER_AREA)
    ->Name("opencv/reduce_4byte_1500x1000")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(ours_resize, reduce_1byte_1500x1000, grey, 1500, 1000)
    ->Name("ours/reduce_1byte_1500x1000")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_resize, reduce_1byte_1500x1000, grey, 1500, 1000, cv::INTER_AREA)
    ->Name("opencv/reduce_1byte_1500x1000")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(ours_resize, reduce_4byte_1920x1280, photo, 1920, 1280)
    ->Name("ours/reduce_4byte_1920x1280")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_resize, reduce_4byte_1920x1280, photo, 1920, 1280, cv::INTER_AREA)
    ->Name("opencv/reduce_4byte_1920x1280")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(ours_resize, enlarge_4byte, small_photo, width, height)
    ->Name("ours/enlarge_4byte_to_6000x4000")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_resize, enlarge_4byte, small_photo, width, height, cv::INTER_LINEAR)
    ->Name("opencv/enlarge_4byte_to_6000x4000")
    ->Apply(workers_argument);

// ---------------------------------------------------------------------------
// rotated against cv::warpAffine about the same centre (w/2, h/2), edge
// pixels repeated outside.

template <class Image>
void ours_rotate(benchmark::State& state, Image const& (*source)(), bool bilinear)
{
    set_workers(workers_of(state));
    Image const& from = source();
    benchmark::DoNotOptimize(from.rotated(angle, bilinear));
    for (auto _ : state)
        benchmark::DoNotOptimize(from.rotated(angle, bilinear));
    set_bytes(state, from);
}

template <class Image>
void opencv_rotate(benchmark::State& state, Image const& (*source)(), int interpolation)
{
    set_workers(workers_of(state));
    Image const& from = source();
    cv::Mat const in = mat_of(from);
    cv::Mat const turn = cv::getRotationMatrix2D(cv::Point2f(width * 0.5f, height * 0.5f), -angle, 1.0);
    cv::Mat out;
    cv::warpAffine(in, out, turn, in.size(), interpolation, cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::warpAffine(in, out, turn, in.size(), interpolation, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    set_bytes(state, from);
}

BENCHMARK_CAPTURE(ours_rotate, bilinear_4byte, photo, true)
    ->Name("ours/rotate_4byte_bilinear")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_rotate, bilinear_4byte, photo, cv::INTER_LINEAR)
    ->Name("opencv/rotate_4byte_bilinear")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(ours_rotate, nearest_4byte, photo, false)
    ->Name("ours/rotate_4byte_nearest")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_rotate, nearest_4byte, photo, cv::INTER_NEAREST)
    ->Name("opencv/rotate_4byte_nearest")
    ->Apply(workers_argument);
// The mask source is turned with the photo whenever the dial moves.
BENCHMARK_CAPTURE(ours_rotate, bilinear_1byte, grey, true)
    ->Name("ours/rotate_1byte_bilinear")
    ->Apply(workers_argument);
BENCHMARK_CAPTURE(opencv_rotate, bilinear_1byte, grey, cv::INTER_LINEAR)
    ->Name("opencv/rotate_1byte_bilinear")
    ->Apply(workers_argument);

// ---------------------------------------------------------------------------
// Box blur r = 10 against cv::blur 21 x 21, which runs on one thread: with
// more workers it is cut into row bands by hand (each band reads the rows
// around it, so the result is the whole-image blur).

void ours_blur(benchmark::State& state)
{
    set_workers(workers_of(state));
    vg::image_unified_argb32 image = photo();
    image.blur_box(10, true, true);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data_row(0), photo().data_row(0), static_cast<std::size_t>(width) * height * 4);
        state.ResumeTiming();
        image.blur_box(10, true, true);
        benchmark::ClobberMemory();
    }
    set_bytes(state, photo());
}

void opencv_blur(benchmark::State& state)
{
    int const workers = workers_of(state);
    set_workers(workers);
    cv::Mat const in = mat_of(photo());
    cv::Mat out(in.size(), in.type());
    cv::blur(in, out, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    for (auto _ : state) {
        if (workers == 1) {
            cv::blur(in, out, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        } else {
            cv::parallel_for_(cv::Range(0, workers), [&](cv::Range const& bands) {
                for (int b = bands.start; b < bands.end; ++b) {
                    cv::Range const rows(height * b / workers, height * (b + 1) / workers);
                    cv::Mat const from = in.rowRange(rows);
                    cv::Mat to = out.rowRange(rows);
                    cv::blur(from, to, cv::Size(21, 21), cv::Point(-1, -1), cv::BORDER_REPLICATE);
                }
            }, workers);
        }
        benchmark::DoNotOptimize(out.data);
    }
    set_bytes(state, photo());
}

BENCHMARK(ours_blur)->Name("ours/blur_box_4byte_r10")->Apply(workers_argument);
BENCHMARK(opencv_blur)->Name("opencv/blur_box_4byte_r10")->Apply(workers_argument);

// ---------------------------------------------------------------------------
// Shrink r = 3 of a mask against cv::erode with a 7 x 7 rectangle.

void ours_shrink(benchmark::State& state)
{
    set_workers(workers_of(state));
    vg::image_unified_w8 image = mask();
    image.shrink_from_transparent(3);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(image.data_row(0), mask().data_row(0), static_cast<std::size_t>(width) * height);
        state.ResumeTiming();
        image.shrink_from_transparent(3);
        benchmark::ClobberMemory();
    }
    set_bytes(state, mask());
}

void opencv_erode(benchmark::State& state)
{
    set_workers(workers_of(state));
    cv::Mat const in = mat_of(mask());
    cv::Mat const square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7));
    cv::Mat out;
    cv::erode(in, out, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    for (auto _ : state) {
        cv::erode(in, out, square, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    set_bytes(state, mask());
}

BENCHMARK(ours_shrink)->Name("ours/shrink_r3")->Apply(workers_argument);
BENCHMARK(opencv_erode)->Name("opencv/shrink_r3")->Apply(workers_argument);

// ---------------------------------------------------------------------------
// PNG encoding of a cut-out (the photo with the mask as alpha, as a
// transparent result is saved) into memory: the codec's fast setting, as a
// result is saved by default, against cv::imencode with OpenCV's default
// parameters (one thread whatever the count). Counter MB: the PNG's size.

vg::image_unified_argb32 const& cutout()
{
    static vg::image_unified_argb32 const image = [] {
        vg::image_unified_argb32 copy = photo();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                copy.data_row(y)[4 * x + 3] = mask().data_row(y)[x];
        return copy;
    }();
    return image;
}

void ours_png_encode(benchmark::State& state)
{
    set_workers(workers_of(state));
    vg::png_codec::source_rows rows;
    rows.first_row = cutout().data_row(0);
    rows.stride = cutout().bytes_per_line();
    rows.width = static_cast<unsigned>(width);
    rows.height = static_cast<unsigned>(height);
    rows.channels = 4;
    rows.swap_red_blue = true;
    vg::png_codec::encoded_png png;
    vg::png_codec::encode(rows, png);
    for (auto _ : state) {
        vg::png_codec::encode(rows, png);
        benchmark::ClobberMemory();
    }
    state.counters["MB"] = static_cast<double>(png.size()) / 1e6;
    set_bytes(state, cutout());
}

void opencv_png_encode(benchmark::State& state)
{
    set_workers(workers_of(state));
    cv::Mat const in = mat_of(cutout());
    std::vector<unsigned char> png;
    cv::imencode(".png", in, png);
    for (auto _ : state) {
        cv::imencode(".png", in, png);
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["MB"] = static_cast<double>(png.size()) / 1e6;
    set_bytes(state, cutout());
}

BENCHMARK(ours_png_encode)->Name("ours/png_encode_4byte")->Apply(workers_argument);
BENCHMARK(opencv_png_encode)->Name("opencv/png_encode_4byte")->Apply(workers_argument);

}  // namespace
