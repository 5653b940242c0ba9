// The artificial shadow at the panel's defaults, the mask histogram and the
// key-colour table fill, on 24 MP inputs.
#include <vg/core/cpu_features.h>
#include <vg/image/image_threaded_process.h>
#include <vg/lut/lut_trilinear.h>
#include <vg/ops/color_histogram.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Times vg's artificial shadow, mask histogram and key-colour table fill on generated data. The
// shadow cases share one path: the worker count is set, a cached cut-out is copied into a working
// image outside the timing, and the image is shaded in place. The histograms read one cached grey
// plane, as single bytes or widened to 32-bit pixels. The table cases interpolate the same cached
// random grid, once in a plain loop and once through the library's fill.
constexpr int width = 6000;
constexpr int height = 4000;

// Band-loop pools are sized at their first call: make that call with every
// hardware thread, then cut as many bands as asked.
void set_workers(int count)
{
    // The function-local static runs this block on the first call only; later calls just change
    // the count. Both forms of the band loop are called, since a form left out would size its pool
    // from whatever smaller count is set when it first runs.
    static bool const pools_sized = [] {
        using grey = vg::image_unified<vg::image_simple<1>>;
        vg::global_storage<std::string, int>::set("custom_core_count",
                                                  static_cast<int>(std::thread::hardware_concurrency()));
        grey image(1, 1, true);
        vg::image_threaded_process(image, QRect(0, 0, 1, 1), [](grey&, QRect) {}, false);
        vg::image_threaded_process<0>(QRect(0, 0, 1, 1), [](QRect) {}, false);
        return true;
    }();
    (void)pools_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count);
}

// A 24 MP cut-out: opaque subject in the middle, soft rim, transparent rest.
std::vector<vg::pixel_argb> const& cutout_24mp()
{
    static std::vector<vg::pixel_argb> const pixels = [] {
        std::vector<vg::pixel_argb> p(std::size_t(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The subject is an ellipse centred at (3000, 1800) with half-axes of 1500 and
                // 1400 pixels; d is 1 on its edge.
                double const dx = (x - width * 0.5) / (width * 0.25), dy = (y - height * 0.45) / (height * 0.35);
                double const d = dx * dx + dy * dy;
                // The rim falls linearly from opaque at d = 0.9 to clear at d = 1: d = 0.95 gives
                // 0.05 * 10 * 255 = 127.5, cut to 127.
                int const alpha = d < 0.9 ? 255 : d < 1.0 ? int((1.0 - d) * 10 * 255) : 0;
                // Only the top byte varies, so transparent pixels keep the same colour bits as the
                // subject.
                p[std::size_t(y) * width + x] = vg::pixel_argb(0x00806040u | std::uint32_t(alpha) << 24);
            }
        return p;
    }();
    return pixels;
}

// Strength 100, blur 150, offset 50, as the pipeline turns them into fractions.
constexpr float strength = 1.0f;
// These work out to a shadow blur of 0.015, a mask blur of 0.00999, an offset of 0.05 and a spread
// of 0.175.
constexpr float shadow_blur = 150 / 10000.0f;
constexpr float mask_blur = 0.666f * shadow_blur;
constexpr float offset = 50 / 1000.0f;
constexpr float spread = 3.5f * offset;

using picture_type = vg::image_unified<vg::image_crossbreed>;

// Restores the cut-out before each run (not timed), then times `shade`.
template <class Shade>
void run_shadow(benchmark::State& state, Shade shade)
{
    set_workers(static_cast<int>(state.range(0)));
    auto const& source = cutout_24mp();
    picture_type image(width, height, false);
    image.impl.detach();
    for (auto _ : state) {
        state.PauseTiming();
        // Without this copy a run would shade the result of the run before. One memcpy for the
        // whole picture needs rows packed without padding, 24,000 bytes each.
        std::memcpy(image.impl.bits(), source.data(), source.size() * 4);
        state.ResumeTiming();
        shade(image);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
}

vg::image_access<vg::pixel_argb> view_of(picture_type& image)
{
    // The view points into the image's own pixels, so it is valid only while the image lives and
    // keeps that buffer.
    return {reinterpret_cast<vg::pixel_argb*>(image.impl.bits()), width, height, 0};
}

void BM_shadow_artificial_sse2_24mp(benchmark::State& state)
{
    run_shadow(state, [](picture_type& image) {
        vg::shadow_artificial_sse2(view_of(image), strength, shadow_blur, mask_blur, offset, spread);
    });
}
// The argument is the worker count that run_shadow reads. Real time is used because CPU time of
// the calling thread would miss work done on other threads.
BENCHMARK(BM_shadow_artificial_sse2_24mp)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_shadow_artificial_avx2_24mp(benchmark::State& state)
{
    auto const& cpu = FeatureDetector::cpu_x86::instance();
    // Both the processor and the operating system must support AVX. The return comes before the
    // loop, so the AVX2 code is never entered without them.
    if (!(cpu.avx2 && cpu.os_avx)) {
        state.SkipWithError("no AVX2");
        return;
    }
    run_shadow(state, [](picture_type& image) {
        vg::shadow_artificial_avx2(view_of(image), strength, shadow_blur, mask_blur, offset, spread);
    });
}
BENCHMARK(BM_shadow_artificial_avx2_24mp)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The member as the pipeline calls it on its output image (dispatch included).
void BM_shadow_artificial_member_24mp(benchmark::State& state)
{
    run_shadow(state, [](picture_type& image) { image.shadow_artificial(strength, shadow_blur, mask_blur, offset, spread); });
}
BENCHMARK(BM_shadow_artificial_member_24mp)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<unsigned char> const& mask_plane_24mp()
{
    static std::vector<unsigned char> const plane = [] {
        std::vector<unsigned char> p(std::size_t(width) * height);
        // The fixed seed gives the same plane in every run: about a third of the pixels are dark,
        // 20 to 49, and the rest are 250.
        std::mt19937 random(3);
        for (auto& v : p)
            v = static_cast<unsigned char>(random() % 3 == 0 ? 20 + random() % 30 : 250);
        return p;
    }();
    return plane;
}

void BM_histogram_w8_24mp(benchmark::State& state)
{
    // The cast only satisfies the view's pointer type. The plane is shared with the 32-bit case,
    // so the histogram must not write to it.
    auto& plane = const_cast<std::vector<unsigned char>&>(mask_plane_24mp());
    vg::color_histogram histogram;
    for (auto _ : state) {
        histogram.calculate_w8(vg::image_access<vg::pixel_w>{reinterpret_cast<vg::pixel_w*>(plane.data()), width, height, 0});
        benchmark::DoNotOptimize(histogram.bins);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height);
}
BENCHMARK(BM_histogram_w8_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_histogram_argb32_24mp(benchmark::State& state)
{
    std::vector<vg::pixel_argb> pixels(std::size_t(width) * height);
    auto const& plane = mask_plane_24mp();
    // Each grey goes into three channels with 255 as the last argument, so both histogram cases
    // see the same values. This happens before the loop and is not timed.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = vg::pixel_argb(plane[i], plane[i], plane[i], 255);
    vg::color_histogram histogram;
    for (auto _ : state) {
        histogram.calculate_argb32(vg::image_access<vg::pixel_argb>{pixels.data(), width, height, 0});
        benchmark::DoNotOptimize(histogram.bins);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
}
BENCHMARK(BM_histogram_argb32_24mp)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::uint32_t> const& desaturation_grid()
{
    static std::vector<std::uint32_t> const grid = [] {
        std::vector<std::uint32_t> g(vg::lut17_entries);
        std::mt19937 random(17);
        for (auto& c : g)
            c = random();
        return g;
    }();
    return grid;
}

// The key-colour table as one loop on the calling thread.
void BM_key_colour_table_single_thread(benchmark::State& state)
{
    auto const& grid = desaturation_grid();
    std::vector<std::uint32_t> table(std::size_t(vg::colour_table_entries));
    for (auto _ : state) {
        // The index packs three 8-bit coordinates: 0x123456 looks up 0x12, 0x34, 0x56. The top one
        // is not masked, so it stays within 255 only while the table has at most 1 << 24 entries.
        for (std::int64_t i = 0; i < vg::colour_table_entries; ++i)
            table[std::size_t(i)] = vg::lut17_lookup_trilinear(grid.data(), int(i >> 16), int(i >> 8) & 255, int(i) & 255);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vg::colour_table_entries);
}
BENCHMARK(BM_key_colour_table_single_thread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same split over index ranges in the band loop.
void BM_key_colour_table_banded(benchmark::State& state)
{
    set_workers(static_cast<int>(state.range(0)));
    auto const& grid = desaturation_grid();
    std::vector<std::uint32_t> table(std::size_t(vg::colour_table_entries));
    for (auto _ : state) {
        vg::lut17_fill_table_trilinear(grid.data(), table.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * vg::colour_table_entries);
}
BENCHMARK(BM_key_colour_table_banded)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
