// The window's image update at 24 MP: a whole refresh (mask blur 5,
// enlargement 2, composite view, LUT off), a stroke update over a 60 x 60
// rectangle, the display colour table and a full border shrink.
// Argument: workers (0: all).
//
// The window reads and writes its settings: they go to a temporary folder.

#include "subject_window.h"
#include "workers.h"

#include "main_window/main_window.h"

#include <vg/core/global_storage.h>
#include <vg/image/image_threaded_process.h>
#include <vg/widgets/lineedit.h>

#include <benchmark/benchmark.h>

#include <QDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using bench_subject::H;
using bench_subject::W;
using bench_workers::all_workers;
using bench_workers::set_workers;

// One window with a 24 MP photo and mask shot, built once.
MainWindow& window()
{
    static std::unique_ptr<MainWindow> const w = bench_subject::make_composed_window();
    return *w;
}

void BM_update_images_whole(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    for (auto _ : state)
        w.update_images(nullptr, false);
}
BENCHMARK(BM_update_images_whole)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_update_images_stroke(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    int step = 0;
    for (auto _ : state) {
        auto p = std::make_unique<MainWindow::update_images_parameters>();
        p->rect_update = QRect(2000 + (step % 50) * 7, 1500, 60, 60);
        p->window = &w;
        p->image_photo = {reinterpret_cast<vg::pixel_argb*>(w.photo.data_row(0)), W, H, 0};
        p->image_mask_rotated = &w.image_mask_rotated;
        p->image_mask_stains = &w.stains_layer;
        p->image_mask_optimized = &w.image_mask_optimized;
        p->image_mask_brush = &w.brush_layer;
        p->image_mask_polygons = &w.image_mask_polygons;
        p->image_output = &w.image_view;
        p->rect_output = w.rect_output;
        p->view_mode = 3;
        w.update_images(std::move(p), true);
        ++step;
    }
}
BENCHMARK(BM_update_images_stroke)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// An Adobe RGB photo on an sRGB display, the whole table made at every step
// (a photo of another profile than the last one's).
void BM_update_icc_lut(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    cmsHPROFILE const adobe = vg::load_adobe_rgb_profile();
    w.photo.impl.set_icc_profile(static_cast<void*>(adobe));
    w.display_profile = cmsCreate_sRGBProfile();
    for (auto _ : state) {
        w.lut_icc_made_for = MainWindow::display_table_source();
        w.update_icc_lut();
    }
    cmsCloseProfile(w.display_profile);
    w.display_profile = nullptr;
    w.photo.impl.set_icc_profile(static_cast<void*>(nullptr));
    cmsCloseProfile(adobe);
    MainWindow::neutral_icc_lut(w.lut_icc);
    w.lut_icc_identity = false;
}
BENCHMARK(BM_update_icc_lut)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_border_shrink_full(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    for (auto _ : state)
        w.border_shrink(false, true);
}
BENCHMARK(BM_border_shrink_full)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

// A full border shrink after the photo changed, at an angle: the rotation
// is written into the last rotated photo.
void BM_border_shrink_new_photo_rotated(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    w.rotation_correction = 3.7f;
    std::uint32_t n = 0;
    auto const new_photo = [&w, &n] {
        reinterpret_cast<std::uint32_t*>(w.photo_original.data_row(0))[0] = 0xFF000000u | ++n;
        w.border_shrink(false, true);
    };
    // The first turn after the angle changed makes the rotated photo and its
    // planes (a fresh 24 MP allocation and its page faults); every later
    // photo is written into them. Measured: the later ones.
    new_photo();
    for (auto _ : state)
        new_photo();
    w.rotation_correction = 0.0f;
    w.border_shrink(false, true);
}
BENCHMARK(BM_border_shrink_new_photo_rotated)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(0)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
