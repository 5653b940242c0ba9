#pragma once
// The compositing run: update_images_sse2 and update_images_avx2 turn one
// update_images_record (photo view, five mask planes, output image, output
// rectangle, view mode) into the computed mask and the output image.
//
// Both builds run one orchestration, written once as a template over the
// window type (pipeline_run.h) and compiled in a baseline unit; they differ
// in the view kernels they hand to it and keep their own last-value caches.
// The AVX2 entry lives in pipeline_avx2.cpp beside the AVX2 kernels but only
// forwards: inline and template code compiled with -mavx2 could reach
// baseline callers through the linker.
//
// This header is included by pipeline_avx2.cpp: plain declarations only.

#include "compositing/view_kernels.h"

#include <vg/core/image_access.h>
#include <vg/core/pixel.h>
#include <vg/image/image_unified.h>

#include <QRect>
#include <QRectF>

class MainWindow;

// The inputs of one run. The pipeline reads nothing else of the caller,
// rewrites rect_update and rect_output, and owns none of the images.
template <class Window>
struct update_images_record {
    QRect rect_update;  // null (0, 0, -1, -1): the whole image
    Window* window = nullptr;
    vg::image_access<vg::pixel_argb> image_photo;
    vg::image_unified_w8* image_mask_rotated = nullptr;
    vg::image_unified_w8* image_mask_stains = nullptr;
    vg::image_unified_w8* image_mask_optimized = nullptr;
    vg::image_unified_w8* image_mask_brush = nullptr;
    vg::image_unified_w8* image_mask_polygons = nullptr;
    vg::image_unified<vg::image_crossbreed>* image_output = nullptr;
    QRectF rect_output;
    bool draw_highlights = true;
    int view_mode = 0;  // 0 photo, 1 mask, 2 background, 3 composite, 4 output
};

// Must run on the GUI thread.
void update_images_sse2(update_images_record<MainWindow>& params, bool fast);
void update_images_avx2(update_images_record<MainWindow>& params, bool fast);

namespace compositing {

// The window's controls as one run reads them, once, on the GUI thread
// before any band starts. A control that does not exist (yet) reads as the
// panel's start value. Number fields hold the base-10 integer of their text,
// 0 when the text is not one.
struct pipeline_controls {
    bool shrink_mask = false;                 // "Shrink Mask"
    bool resolution_warning_exists = false;   // photo-and-mask variant only
    bool resolution_warning_shown = false;
    bool rotation_correction = false;         // "auto correct"
    int mask_blur = 0;
    int mask_enlarge = 0;
    bool mask_blur_alt = false;               // "In": the blur adds to the enlargement
    int background_blur = 5;
    bool artificial_shadow = false;
    int shadow_strength = 100;
    int shadow_blur = 150;
    int shadow_vertical_offset = 50;

    // What the view kernels read.
    bool lut_file_empty = true;
    int dial_lut = 100000;                    // percent x 1000
    bool b_mask_border = false;               // checked: border overlay
    bool b_highlight_markings = true;         // checked: no markings overlay
    bool b_show_stain_remover = true;         // checked: no stain overlay
    int dial_chroma_factor = 0;
    int dial_desaturate_key = 0;
    bool settings_white_brush_disables_color_correction = false;
};

// One build of the run: its kernels and its last-value caches (-1 and -999
// never match, so the first full-size run builds both).
struct pipeline_build {
    view_kernel_set const* kernels = nullptr;
    int last_background_blur = -1;
    int last_key_color = -999;
    // Test seam: called before a plane is replaced; a test throws from it to
    // stand for a failed allocation.
    void (*before_plane_allocation)() = nullptr;
};
pipeline_build& build_sse2();
pipeline_build& build_avx2();

// The run for the main window with the given build (pipeline.cpp).
void update_images_window(update_images_record<MainWindow>& params, bool fast, pipeline_build& build);
// The colour tables and switches of the view kernels, from the main window
// as a run takes them (pipeline.cpp).
void set_window_colour_inputs(MainWindow const& w, pipeline_controls const& controls, view_kernel_inputs& in);

}  // namespace compositing
