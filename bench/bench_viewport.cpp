// One brush move in the main viewport on a 24 MP subject (1600 x 1000 view,
// whole photo in view, composite view mode): the segment into the brush
// layer and the region refresh it starts. Argument: workers (0: all).
//
// The window reads and writes its settings: they go to a temporary folder.

#include "subject_window.h"
#include "workers.h"

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/image/image_threaded_process.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/lineedit.h>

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

using bench_subject::H;
using bench_subject::W;
using bench_workers::all_workers;
using bench_workers::set_workers;

// One window with a 24 MP photo and mask shot and the black brush chosen,
// its view out of the layout at 1600 x 1000, built once. It is never
// destroyed: the view is a top-level window of its own, and the scene's
// teardown reaches it after the application object is gone (a crash at
// exit).
MainWindow& window()
{
    static MainWindow* const w = [] {
        auto made = bench_subject::make_composed_window([](MainWindow& window) {
            window.le_brush_smoothness = new vg::lineedit(QStringLiteral("50"), &window);
            window.tool_buttons = new QButtonGroup(&window);
            window.b_brush_black = new vg::button_dark(&window);
            window.b_brush_black->setCheckable(true);
            window.tool_buttons->addButton(window.b_brush_black, 0);
            window.b_brush_black->setChecked(true);
        });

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
        return made.release();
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
