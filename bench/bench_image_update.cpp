// The window's image update at 24 MP: a whole refresh (mask blur 5,
// enlargement 2, composite view, LUT off), a stroke update over a 60 x 60
// rectangle, the display colour table and a full border shrink.
// Argument: workers (0: all).
//
// The window reads and writes its settings: they go to a temporary folder.

#include "main_window/main_window.h"

#include <vg/global_storage.h>
#include <vg/image_threaded_process.h>
#include <vg/lineedit.h>

#include <benchmark/benchmark.h>

#include <QDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

// Before main: the settings store of this process lies in a fresh folder.
bool const private_settings = [] {
    char folder[] = "/tmp/halvern-bench-XXXXXX";
    if (mkdtemp(folder) != nullptr)
        setenv("XDG_CONFIG_HOME", folder, 1);
    return true;
}();

int const W = 6000, H = 4000;

int all_workers() { return static_cast<int>(std::thread::hardware_concurrency()); }

void set_workers(int count)
{
    static bool const pools_sized = [] {
        vg::global_storage<std::string, int>::set("custom_core_count", all_workers());
        vg::image_unified<vg::image_crossbreed> image(1, 1, false);
        vg::image_threaded_process<vg::image_crossbreed, 0>(
            image, QRect(0, 0, 1, 1), [](vg::image_unified<vg::image_crossbreed>&, QRect) {}, false);
        vg::image_threaded_process<0>(QRect(0, 0, 1, 1), [](QRect) {}, false);
        return true;
    }();
    (void)pools_sized;
    vg::global_storage<std::string, int>::set("custom_core_count", count);
}

// One window with a 24 MP photo and mask shot, built once.
MainWindow& window()
{
    static std::unique_ptr<MainWindow> w = [] {
        (void)private_settings;
        MainWindow::test_seams.variant = product_variant::photo_and_mask;
        MainWindow::test_seams.arguments = {"halvern"};
        auto made = std::make_unique<MainWindow>(nullptr);
        made->photo_original = vg::image_unified_freeimage(std::in_place, W, H, vg::pixel_argb(0xFF000000u));
        for (int y = 0; y < H; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(made->photo_original.data_row(y));
            for (int x = 0; x < W; ++x)
                row[x] = 0xFF000000u | static_cast<std::uint32_t>((x * 7 + y * 13) & 0xFFFFFF);
        }
        made->photo = made->photo_original;
        made->mask_photo = vg::image_unified_freeimage(std::in_place, W, H, vg::pixel_argb(0xFFFFFFFFu));
        for (int y = H / 8; y < H * 7 / 8; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(made->mask_photo.data_row(y));
            for (int x = W / 4; x < W * 3 / 4; ++x)
                row[x] = 0xFF000000u | static_cast<std::uint32_t>((x ^ y) & 0x3F3F3F);
        }
        made->update_image_mask_combined_rotated();
        MainWindow::neutral_icc_lut(made->lut_icc);
        made->le_mask_blur = new vg::lineedit(QStringLiteral("5"), made.get());
        made->le_mask_enlarge = new vg::lineedit(QStringLiteral("2"), made.get());
        made->view_mode = 3;
        made->updates_suspended = false;
        made->update_images();
        return made;
    }();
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

void BM_update_icc_lut(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    for (auto _ : state)
        w.update_icc_lut();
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
    for (auto _ : state) {
        reinterpret_cast<std::uint32_t*>(w.photo_original.data_row(0))[0] = 0xFF000000u | ++n;
        w.border_shrink(false, true);
    }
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
