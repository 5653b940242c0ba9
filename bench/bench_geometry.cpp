// Scaling, rotation and drawing on 24 MP images (6000 x 4000). Band-parallel
// operations run with one worker and with every hardware thread; the
// destination is allocated inside the timed loop, as the callers do.
#include <vg/core/global_storage.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>
#include <vg/ops/rotation.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// The drawing benchmarks below place their points by literal coordinates that fit 6000 x 4000, so
// a smaller size here needs those changed as well.
constexpr int full_w = 6000;
constexpr int full_h = 4000;

// hardware_concurrency() may return 0 when the count is unknown; the lower bound of 1 keeps a
// usable worker count.
int all_cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// The count is stored process-wide and outlasts the benchmark that set it, so each band-parallel
// benchmark sets its own before its timed loop.
void set_cores(int count) { vg::global_storage<std::string, int>::set("custom_core_count", count); }

// The fixed seed gives the same bytes on every run for a given size and pixel type, which keeps
// timings comparable. Each row is filled over w * bytes_per_pixel() bytes, so in four-byte pixels
// the fourth byte is random too.
template <class Impl>
vg::image_unified<Impl> noisy(int w, int h)
{
    vg::image_unified<Impl> image(w, h, true);
    std::mt19937 generator(42);
    for (int y = 0; y < h; ++y) {
        unsigned char* row = const_cast<unsigned char*>(image.data_row(y));
        for (int i = 0; i < w * image.bytes_per_pixel(); ++i)
            row[i] = static_cast<unsigned char>(generator());
    }
    return image;
}

// Built at the first call and then shared by every benchmark that reads it; callers fetch it
// before their timed loop, so the filling is not measured.
vg::image_unified_w8 const& grey_full()
{
    static vg::image_unified_w8 const image = noisy<vg::image_simple<1>>(full_w, full_h);
    return image;
}

vg::image_unified_argb32 const& argb_full()
{
    static vg::image_unified_argb32 const image = noisy<vg::image_simple<4>>(full_w, full_h);
    return image;
}

// Each band-loop instance sizes its pool at its first call: make that call
// with every thread so that the "all" runs get them all.
void warm_pools()
{
    // The static initialiser runs the lambda once per process. The worker count has to be raised
    // before the first scaling call, or a pool would keep the size of a one-worker run. The colour
    // image is scaled both down (64 to 16) and up (64 to 100).
    static bool const done = [] {
        set_cores(all_cores());
        auto const g = noisy<vg::image_simple<1>>(64, 64);
        auto const a = noisy<vg::image_simple<4>>(64, 64);
        auto const q = a.to_crossbreed();
        benchmark::DoNotOptimize(g.scaled_bilinear(16, 16));
        benchmark::DoNotOptimize(a.scaled_bilinear(16, 16));
        benchmark::DoNotOptimize(a.scaled_bilinear(100, 100));
        benchmark::DoNotOptimize(q.scaled_fast(16, 16));
        return true;
    }();
    (void)done;
}

void cores_argument(benchmark::internal::Benchmark* b)
{
    // Real time is used because the work is spread over pool threads, whose CPU time the calling
    // thread's clock would miss. On a single-core machine both arguments are 1 and the same run
    // appears twice.
    b->Arg(1)->Arg(all_cores())->ArgName("workers")->Unit(benchmark::kMillisecond)->UseRealTime();
}

// The choice must be made at compile time: the two branches return references to different image
// types, and only the one matching Impl may be compiled.
template <class Impl>
vg::image_unified<Impl> const& source_for()
{
    if constexpr (vg::simple_bytes_v<Impl> == 1)
        return grey_full();
    else
        return argb_full();
}

// ---------------------------------------------------------------------------

template <class Impl>
void scaled_bilinear_reduce(benchmark::State& state, int w, int h)
{
    warm_pools();
    // This has to follow warm_pools(), whose first call leaves the count at all cores.
    set_cores(static_cast<int>(state.range(0)));
    auto const& source = source_for<Impl>();
    for (auto _ : state)
        benchmark::DoNotOptimize(source.scaled_bilinear(w, h));
    // Throughput counts the bytes of the source, whatever the target size: 24,000,000 per
    // iteration in grey and 96,000,000 in colour. The product is 64-bit because colour passes the
    // int range at 23 iterations.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(full_w) * full_h * source.bytes_per_pixel());
}
void reduce_grey(benchmark::State& state, int w, int h) { scaled_bilinear_reduce<vg::image_simple<1>>(state, w, h); }
void reduce_bgra(benchmark::State& state, int w, int h) { scaled_bilinear_reduce<vg::image_simple<4>>(state, w, h); }
// 1500 x 1000 is a whole reduction by 4 each way, while 1920 x 1280 is a fractional one by 3.125.
BENCHMARK_CAPTURE(reduce_grey, to_1500x1000, 1500, 1000)->Apply(cores_argument);
BENCHMARK_CAPTURE(reduce_grey, to_1920x1280, 1920, 1280)->Apply(cores_argument);
BENCHMARK_CAPTURE(reduce_bgra, to_1500x1000, 1500, 1000)->Apply(cores_argument);
BENCHMARK_CAPTURE(reduce_bgra, to_1920x1280, 1920, 1280)->Apply(cores_argument);

template <class Impl>
void scaled_bilinear_enlarge(benchmark::State& state)
{
    warm_pools();
    // One source per pixel type, kept between runs; reaching full size enlarges it by 4 each way.
    static vg::image_unified<Impl> const small = noisy<Impl>(1500, 1000);
    set_cores(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(small.scaled_bilinear(full_w, full_h));
    // Here the bytes are those of the enlarged result, not of the small source, so the rate is not
    // comparable with the reductions' on equal terms.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(full_w) * full_h * small.bytes_per_pixel());
}
BENCHMARK_TEMPLATE(scaled_bilinear_enlarge, vg::image_simple<1>)->Apply(cores_argument);
BENCHMARK_TEMPLATE(scaled_bilinear_enlarge, vg::image_simple<4>)->Apply(cores_argument);

// The viewport resizes the displayed QImage-kind image.
void scaled_fast_viewport(benchmark::State& state)
{
    warm_pools();
    // The conversion happens once, ahead of the loop, so only the resize is timed.
    static vg::image_unified_crossbreed const display = argb_full().to_crossbreed();
    set_cores(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(display.scaled_fast(1920, 1280));
}
BENCHMARK(scaled_fast_viewport)->Apply(cores_argument);

// ---------------------------------------------------------------------------
// Rotation by 3.7 degrees through the band loop with an explicit body, so
// that both bodies run in one process.

using band_body = void (*)(vg::rotation::band const&);

template <class Impl>
void rotate_with(benchmark::State& state, band_body body, bool bilinear)
{
    warm_pools();
    set_cores(static_cast<int>(state.range(0)));
    auto const& source = source_for<Impl>();
    int const n = source.bytes_per_pixel();
    // 3.7 degrees comes to about 0.0646 radians.
    float const rad = static_cast<float>(static_cast<double>(3.7f / 180.0f) * 3.141592653589793);
    for (auto _ : state) {
        vg::image_unified<Impl> result(full_w, full_h, false);
        unsigned char const* src = source.data_row(0);
        vg::image_threaded_process(
            result, QRect(0, 0, full_w, full_h),
            [=](vg::image_unified<Impl>& target, QRect band) {
                // The job takes the start of both whole images, not of the band, and the band only
                // as row numbers. QRect::bottom() is the last row itself: a band of 1000 rows from
                // the top passes 0 and 999. Both strides are given as full_w * n (6000 bytes in
                // grey, 24000 in colour), which relies on rows without padding.
                vg::rotation::band const job{src, full_w * n, target.data_row(0), full_w * n, full_w, full_h,
                                             band.top(), band.bottom(), rad, bilinear};
                body(job);
            },
            false);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(full_w) * full_h * n);
}
void rotate_grey(benchmark::State& state, band_body body, bool bilinear)
{
    rotate_with<vg::image_simple<1>>(state, body, bilinear);
}
void rotate_bgra(benchmark::State& state, band_body body, bool bilinear)
{
    rotate_with<vg::image_simple<4>>(state, body, bilinear);
}
// The label is only text: the last argument selects the sampling, false for nearest and true for
// bilinear, and must be kept in step with it.
BENCHMARK_CAPTURE(rotate_grey, nearest_sse2, vg::rotation::rotate_band_w8_sse2, false)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_grey, nearest_avx2, vg::rotation::rotate_band_w8_avx2, false)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_grey, bilinear_sse2, vg::rotation::rotate_band_w8_sse2, true)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_grey, bilinear_avx2, vg::rotation::rotate_band_w8_avx2, true)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_bgra, nearest_sse2, vg::rotation::rotate_band_argb32_sse2, false)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_bgra, nearest_avx2, vg::rotation::rotate_band_argb32_avx2, false)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_bgra, bilinear_sse2, vg::rotation::rotate_band_argb32_sse2, true)->Apply(cores_argument);
BENCHMARK_CAPTURE(rotate_bgra, bilinear_avx2, vg::rotation::rotate_band_argb32_avx2, true)->Apply(cores_argument);

// ---------------------------------------------------------------------------
// Drawing runs on the calling thread.

std::vector<vg::point_2d> wavy_stroke(int points)
{
    std::vector<vg::point_2d> stroke;
    for (int i = 0; i < points; ++i) {
        // t runs from 0 to 1 with both ends included, so at least two points are needed for the
        // division. x then goes from 500 to 5500 and y stays within 800 and 3200, which leaves
        // room for the brush radius inside the image.
        double const t = static_cast<double>(i) / (points - 1);
        stroke.push_back({static_cast<int>(500 + 5000 * t), static_cast<int>(2000 + 1200 * std::sin(t * 12.0))});
    }
    return stroke;
}

// A 200-segment soft stroke of radius 40 chained as the brush tool chains
// it (previous point, radius and hardness of the segment before).
void brush_stroke(benchmark::State& state)
{
    // The layer is not cleared between iterations, so from the second one on the stroke is drawn
    // over itself.
    vg::image_unified_w8 layer(full_w, full_h, true);
    std::vector<vg::point_2d> const stroke = wavy_stroke(201);
    float const radius = 40.0f;
    float const hardness = 0.5f;
    for (auto _ : state) {
        for (std::size_t i = 1; i < stroke.size(); ++i) {
            // The first segment has no predecessor: it passes the point (0, 0) with -1 for radius
            // and hardness. The second passes stroke[0] with 40 and 0.5.
            vg::point_2d const previous = i >= 2 ? stroke[i - 2] : vg::point_2d{0, 0};
            layer.draw_line(stroke[i - 1].x, stroke[i - 1].y, stroke[i].x, stroke[i].y, 255, radius, hardness,
                            previous.x, previous.y, i >= 2 ? radius : -1.0f, i >= 2 ? hardness : -1.0f);
        }
    }
    benchmark::DoNotOptimize(layer);
}
BENCHMARK(brush_stroke)->Unit(benchmark::kMillisecond);

// A wavy closed outline of n vertices across most of the image.
void polygon(benchmark::State& state)
{
    int const n = static_cast<int>(state.range(0));
    vg::image_unified_w8 layer(full_w, full_h, true);
    std::vector<vg::point_2d> outline;
    for (int i = 0; i < n; ++i) {
        // Since i stays below n, the first vertex is not repeated at the end of the list.
        double const a = 2.0 * 3.141592653589793 * i / n;
        // The radius swings between 1620 and 1980 in seven lobes. With x stretched by 1.5 around
        // 3000, the outline keeps within 30..5970 across and 20..3980 down, inside the layer.
        double const r = 1800.0 * (1.0 + 0.1 * std::sin(7.0 * a));
        outline.push_back({static_cast<int>(3000 + 1.5 * r * std::cos(a)), static_cast<int>(2000 + r * std::sin(a))});
    }
    int count = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(count = layer.draw_polygon(outline, 255, false));
    // The counter holds what the last draw_polygon call returned; every iteration draws the same
    // outline on the same layer.
    state.counters["pixels"] = count;
}
BENCHMARK(polygon)->Arg(8)->Arg(500)->Arg(5000)->ArgName("vertices")->Unit(benchmark::kMillisecond);

}  // namespace
