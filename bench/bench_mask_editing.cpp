// The mask editing tools on 24 MP (6000 x 4000): stain and hole removal
// against its memory floor, the rotation correction's measurement and the
// subject rectangle; then the same three as the window calls them.
//
// Stain removal runs two searches at once, each reading the mask and the
// brush layer and writing its own plane, then a banded combine reads both
// planes and writes the layer. The floor moves exactly those bytes the same
// way: two threads, each copying the mask into its plane and reading the
// brush layer into a cache-sized buffer chunk by chunk, then a banded pass
// that reads both planes and writes the layer. The layer and the workspace
// are kept across iterations, as the window keeps them.
#include "subject_window.h"

#include "viewport/rotation_correction.h"
#include "viewport/stain_removal.h"
#include "viewport/subject_rectangle.h"

#include <vg/core/thread.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <streambuf>
#include <vector>

namespace {

constexpr int width = 6000;
constexpr int height = 4000;

using plane = vg::image_unified_w8;

plane filled(unsigned char value)
{
    plane p(width, height, false);
    std::memset(p.data_row(0), value, static_cast<std::size_t>(width) * height);
    return p;
}

void put_blob(plane& p, std::mt19937& rng, int cx, int cy, int radius, unsigned char value)
{
    for (int y = std::max(cy - radius, 0); y <= std::min(cy + radius, height - 1); ++y)
        for (int x = std::max(cx - radius, 0); x <= std::min(cx + radius, width - 1); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && (rng() & 7) != 0)
                p.data_row(y)[x] = value;
}

// An optimised mask as the pipeline leaves it: an opaque subject with a soft
// rim of 24 pixels, dust specks and grain in the background, holes in the
// subject, specks of every size from one pixel to a few thousand.
plane const& realistic_mask()
{
    static plane const mask = [] {
        plane p = filled(0);
        std::mt19937 rng(11);
        double const rx = 2100;
        double const ry = 1700;
        for (int y = 0; y < height; ++y) {
            unsigned char* row = p.data_row(y);
            for (int x = 0; x < width; ++x) {
                double const dx = (x - 3000) / rx;
                double const dy = (y - 2000) / ry;
                double const edge = (std::sqrt(dx * dx + dy * dy) - 1.0) * 1900.0;  // pixels outside the rim
                double const v = edge < -12 ? 255 : edge > 12 ? 0 : 255 * (12 - edge) / 24;
                row[x] = static_cast<unsigned char>(v);
                std::uint32_t const r = rng();
                if ((r & 1023) < 2)  // grain: half-transparent single pixels
                    row[x] = row[x] == 0 ? static_cast<unsigned char>(1 + (r >> 20) % 40)
                                         : row[x] == 255 ? static_cast<unsigned char>(215 + (r >> 20) % 40) : row[x];
            }
        }
        for (int i = 0; i < 3000; ++i) {
            int const x = static_cast<int>(rng() % width);
            int const y = static_cast<int>(rng() % height);
            int const radius = static_cast<int>(std::pow(2.0, (rng() % 500) / 100.0));  // 1 .. 30
            bool const inside = p.data_row(y)[x] == 255;
            put_blob(p, rng, x, y, radius, inside ? 0 : 255);
        }
        return p;
    }();
    return mask;
}

// A few strokes of both brushes over a neutral layer.
plane const& realistic_brush()
{
    static plane const brush = [] {
        plane p = filled(127);
        std::mt19937 rng(5);
        for (int i = 0; i < 40; ++i)
            put_blob(p, rng, static_cast<int>(rng() % width), static_cast<int>(rng() % height),
                     20 + static_cast<int>(rng() % 60), (i & 1) ? 255 : 0);
        return p;
    }();
    return brush;
}

// Keeps the timers' reports out of the benchmark output.
class quiet_stdout {
public:
    quiet_stdout() : saved_(std::cout.rdbuf(&null_)) {}
    ~quiet_stdout() { std::cout.rdbuf(saved_); }

private:
    struct null_buffer : std::streambuf {
        int overflow(int c) override { return c; }
    } null_;
    std::streambuf* saved_;
};

void BM_remove_stains_floor(benchmark::State& state)
{
    plane const& mask = realistic_mask();
    plane const& brush = realistic_brush();
    plane layer = filled(127);
    plane dust = filled(127);
    std::size_t const count = static_cast<std::size_t>(width) * height;
    constexpr std::size_t chunk = 64 * 1024;
    auto search = [&](unsigned char* target) {
        return [&, target](vg::thread&) {
            std::vector<unsigned char> cache(chunk);
            for (std::size_t i = 0; i < count; i += chunk) {
                std::size_t const n = std::min(chunk, count - i);
                std::memcpy(target + i, mask.data_row(0) + i, n);
                std::memcpy(cache.data(), brush.data_row(0) + i, n);
                benchmark::DoNotOptimize(cache.data());
            }
        };
    };
    for (auto _ : state) {
        {
            vg::thread holes(search(layer.data_row(0)));
            vg::thread specks(search(dust.data_row(0)));
            holes.join();
            specks.join();
        }
        plane const* dust_plane = &dust;
        vg::image_threaded_process<vg::image_simple<1, unsigned char>>(
            layer, QRect(0, 0, width, height),
            [dust_plane](plane& target, QRect band) {
                std::vector<unsigned char> cache(width);
                for (int y = band.top(); y <= band.bottom(); ++y) {
                    std::memcpy(cache.data(), target.data_row(y), width);
                    std::memcpy(target.data_row(y), dust_plane->data_row(y), width);
                    benchmark::DoNotOptimize(cache.data());
                }
            },
            false);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(count) * 9);
}
BENCHMARK(BM_remove_stains_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: both limits.
void BM_remove_stains(benchmark::State& state)
{
    plane const& mask = realistic_mask();
    plane const& brush = realistic_brush();
    plane layer;
    mask_tools::stain_removal_settings settings;
    settings.dust_text = settings.hole_text = QString::number(state.range(0));
    quiet_stdout quiet;
    for (auto _ : state) {
        mask_tools::remove_stains(layer, mask, brush, width, height, settings);
        benchmark::ClobberMemory();
    }
    std::int64_t changed = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            changed += layer.data_row(y)[x] != 127;
    state.counters["changed_pixels"] = static_cast<double>(changed);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 9);
}
BENCHMARK(BM_remove_stains)->Arg(1)->Arg(100)->Arg(999)->Unit(benchmark::kMillisecond)->UseRealTime();

// The measurement on the unrotated mask, bounds taken back from a photo
// turned by 3 degrees; then as the window's call costs it besides the mask
// computation: a fresh zeroed plane of the photo's size, then the same.
void BM_correct_rotation_measurement(benchmark::State& state)
{
    plane const& mask = realistic_mask();
    QRect const bounds(QPoint(880, 280), QPoint(5120, 3720));
    quiet_stdout quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(mask_tools::corrected_rotation(mask, bounds, 3.0f, 0.0f));
}
BENCHMARK(BM_correct_rotation_measurement)->Unit(benchmark::kMicrosecond);

void BM_correct_rotation_with_fresh_plane(benchmark::State& state)
{
    plane const& mask = realistic_mask();
    QRect const bounds(QPoint(880, 280), QPoint(5120, 3720));
    quiet_stdout quiet;
    for (auto _ : state) {
        plane working(width, height, true);
        std::memcpy(working.data_row(0), mask.data_row(0), static_cast<std::size_t>(width) * height);
        benchmark::DoNotOptimize(mask_tools::corrected_rotation(working, bounds, 3.0f, 0.0f));
    }
}
BENCHMARK(BM_correct_rotation_with_fresh_plane)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rotated mask shot is bright background, dark subject.
plane const& realistic_shot()
{
    static plane const shot = [] {
        plane p = realistic_mask();
        unsigned char* data = p.data_row(0);
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i)
            data[i] = static_cast<unsigned char>(255 - data[i] / 2);
        return p;
    }();
    return shot;
}

void BM_mask_shrink(benchmark::State& state)
{
    plane const& shot = realistic_shot();
    quiet_stdout quiet;
    QRectF rect;
    for (auto _ : state)
        benchmark::DoNotOptimize(rect = mask_tools::subject_rectangle(shot, width, height, true));
    state.SetLabel(QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height())
                       .toStdString());
}
BENCHMARK(BM_mask_shrink)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's calls on the 24 MP subject window, with the realistic mask
// and brush layer in its planes and the matching shot as the rotated mask
// source: remove_stains as a view render calls it (argument: both limits),
// correct_rotation with its own mask computation on the unrotated pair,
// mask_shrink on the rotated mask shot.
std::unique_ptr<MainWindow> window_with_realistic_planes()
{
    auto w = bench_subject::make_window();
    w->update_images();
    w->image_mask_optimized = realistic_mask();
    w->brush_layer = realistic_brush();
    w->image_mask_rotated = realistic_shot();
    // The loaders keep the mask shot as an 8-bit picture.
    w->mask_photo = vg::image_unified_freeimage(std::in_place, width, height, vg::pixel_w(0));
    for (int y = 0; y < height; ++y)
        std::memcpy(w->mask_photo.data_row(y), realistic_shot().data_row(y), width);
    return w;
}

void BM_window_remove_stains(benchmark::State& state)
{
    auto w = window_with_realistic_planes();
    w->le_stain_remover->setText(QString::number(state.range(0)));
    w->le_hole_remover->setText(QString::number(state.range(0)));
    quiet_stdout quiet;
    for (auto _ : state) {
        w->remove_stains(QRect(), true);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(width) * height * 9);
}
BENCHMARK(BM_window_remove_stains)->Arg(1)->Arg(100)->Arg(999)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_window_correct_rotation(benchmark::State& state)
{
    auto w = window_with_realistic_planes();
    quiet_stdout quiet;
    for (auto _ : state) {
        w->rect_subject = QRect(QPoint(1400, 450), QPoint(4600, 3550));
        w->rotation_correction = 0.0f;
        w->correct_rotation();
        benchmark::DoNotOptimize(w->rotation_correction);
    }
}
BENCHMARK(BM_window_correct_rotation)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_window_mask_shrink(benchmark::State& state)
{
    auto w = window_with_realistic_planes();
    quiet_stdout quiet;
    for (auto _ : state) {
        w->mask_shrink();
        benchmark::DoNotOptimize(w->rect_output);
    }
    QRectF const& r = w->rect_output;
    state.SetLabel(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString());
}
BENCHMARK(BM_window_mask_shrink)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
