// The compositing run for the main window, with each build's kernels and
// caches. Baseline unit: the AVX2 entry forwards here (see pipeline.h).

#include "compositing/pipeline.h"
#include "compositing/pipeline_run.h"

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/widgets/label.h>

namespace compositing {

pipeline_build& build_sse2()
{
    static pipeline_build build{&view_kernels_sse2()};
    return build;
}

pipeline_build& build_avx2()
{
    static pipeline_build build{&view_kernels_avx2()};
    return build;
}

void update_images_window(update_images_record<MainWindow>& params, bool fast, pipeline_build& build)
{
    run_update_images(params, fast, build);
}

void set_window_colour_inputs(MainWindow const& w, pipeline_controls const& controls, view_kernel_inputs& in)
{
    set_colour_inputs(w, controls, in);
}

}  // namespace compositing
