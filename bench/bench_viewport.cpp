// One brush move in the main viewport on a 24 MP subject (1600 x 1000 view,
// whole photo in view, composite view mode): the segment into the brush
// layer and the region refresh it starts. Argument: workers (0: all).
//
// The window reads and writes its settings: they go to a temporary folder.

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include <vg/button_dark.h>
#include <vg/global_storage.h>
#include <vg/image_threaded_process.h>
#include <vg/lineedit.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QButtonGroup>
#include <QMouseEvent>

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

// One window with a 24 MP photo and mask shot and the black brush chosen,
// its view out of the layout at 1600 x 1000, built once.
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
        made->le_brush_smoothness = new vg::lineedit(QStringLiteral("50"), made.get());
        made->tool_buttons = new QButtonGroup(made.get());
        made->b_brush_black = new vg::button_dark(made.get());
        made->b_brush_black->setCheckable(true);
        made->tool_buttons->addButton(made->b_brush_black, 0);
        made->b_brush_black->setChecked(true);
        made->view_mode = 3;
        made->updates_suspended = false;
        made->update_images();

        vg_graphics_view* view = made->view;
        view->setParent(nullptr);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(1600, 1000);
        view->show();
        view->setSceneRect(0, 0, W, H);
        view->fitInView(QRectF(0, 0, W, H), Qt::KeepAspectRatio);
        QApplication::processEvents();
        QPoint const start(800, 500);
        QMouseEvent press(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(view->viewport(), &press);
        return made;
    }();
    return *w;
}

void BM_brush_move(benchmark::State& state)
{
    MainWindow& w = window();
    set_workers(state.range(0) == 0 ? all_workers() : static_cast<int>(state.range(0)));
    QWidget* viewport = w.view->viewport();
    int step = 0;
    for (auto _ : state) {
        // Back and forth over 8 screen pixels (about 30 photo pixels).
        QPoint const p(800 + ((step & 1) != 0 ? 8 : 0), 500);
        QMouseEvent move(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        ++step;
    }
}
BENCHMARK(BM_brush_move)->ArgName("workers")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
