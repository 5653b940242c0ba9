#pragma once
// The four band kernels that fill a compositing run's output image:
//
//   photo      view mode 0   the photo through the LUT and the display table
//   mask       view mode 1   the computed mask as grey, with overlays
//   composite  view modes 3, 4  the cut-out: key spill and desaturation
//              (chroma-key variant), LUT, the display table when one is
//              given (the screen's image), alpha from the mask
//   highlight  view modes 3, 4, after the shadow: the overlays on the result
//
// The run fills a view_kernel_inputs record on the GUI thread (controls,
// settings and window members read there once) and turns it into a
// view_kernel_state with prepare_view_kernels(); band jobs read only that
// state and the images it points to, never a widget or QSettings.
//
// The kernel bodies are one source (view_kernels.inc) compiled into
// pipeline_sse2.cpp (namespace compositing_sse2, SSE4.1) and
// pipeline_avx2.cpp (namespace compositing_avx2, -mavx2). They work on plain
// pointers: no template or inline code of Qt, the standard library or the
// image model is instantiated in the AVX2 unit, so the linker can never pick
// an AVX2 copy of shared code for the baseline.
//
// Mask value M(x, y) of the mask and composite kernels: 0 outside the output
// rectangle (rect_output, in mask-shifted coordinates; rows compared in
// double precision, columns as truncated integers); else m + brush offset,
// clamped, where m is 255 on rows outside the rotated plane (photo-and-mask
// variant) and otherwise decided per group of four columns counted from the
// band's left edge: the optimized plane's unshifted value when any column of
// the group, shifted, lies on the optimized plane, else 255.

#include <vg/core/image_access.h>
#include <vg/core/pixel.h>
#include <vg/image/image_unified.h>

#include <QPoint>
#include <QRect>
#include <QRectF>

#include <cstddef>
#include <cstdint>

namespace compositing {

// What the kernels read of one run. Planes are the output's size; the
// colour tables hold 16,777,216 entries indexed by R << 16 | G << 8 | B.
struct view_kernel_inputs {
    vg::image_access<vg::pixel_argb> image_photo;
    vg::image_access<vg::pixel_w> image_mask_brush;
    vg::image_access<vg::pixel_w> image_mask_polygons;
    vg::image_access<vg::pixel_w> image_mask_stains;
    vg::image_access<vg::pixel_w> image_mask_optimized;
    int image_mask_rotated_height = 0;
    QRectF rect_output;
    QPoint mask_shift;
    bool draw_highlights = true;

    // Display table, opaque entries: the photo and composite kernels show
    // colours through it. None: every colour as itself (a save's render,
    // or no display profile).
    std::uint32_t const* lut_icc = nullptr;
    bool lut_icc_identity = false;
    std::uint32_t const* lut_full = nullptr;             // the loaded LUT
    std::uint32_t const* desaturate_lut_full = nullptr;  // key-colour table

    bool chroma_key_variant = false;
    bool mask_file_variant = true;
    int chromakey_color = 2;  // 1 red, 2 green, anything else blue

    // Controls, as read on the GUI thread.
    bool lut_disabled = false;
    bool le_file_lut_empty = true;       // no LUT file loaded
    int dial_lut = 0;                    // raw value: percent x 1000
    bool b_mask_border = false;          // checked: border overlay on
    bool b_highlight_markings = true;    // checked: markings overlay off
    bool b_show_stain_remover = true;    // checked (or absent): stain overlay off
    int dial_chroma_factor = 0;          // raw slider value: shown value x 1000
    int dial_desaturate_key = 0;         // raw slider value: percent x 1000
    bool settings_white_brush_disables_color_correction = false;
};

// The kernels' view of a run: plain numbers and pointers.
struct view_kernel_state {
    vg::pixel_argb const* photo = nullptr;
    std::ptrdiff_t photo_pitch = 0;  // in pixels
    int photo_width = 0;
    int photo_height = 0;

    unsigned char const* brush = nullptr;
    unsigned char const* polygons = nullptr;
    unsigned char const* stains = nullptr;
    unsigned char const* optimized = nullptr;
    std::ptrdiff_t brush_pitch = 0, polygons_pitch = 0, stains_pitch = 0, optimized_pitch = 0;
    int brush_width = 0, brush_height = 0;
    int polygons_width = 0, polygons_height = 0;
    int stains_width = 0, stains_height = 0;
    int optimized_width = 0, optimized_height = 0;

    // Mask value rules.
    int shift_x = 0;
    int shift_y = 0;
    double row_top = 0.0;     // rect_output.y
    double row_bottom = -1.0; // rect_output.y + rect_output.h
    int column_first = 0;     // trunc(rect_output.x)
    int column_last = -1;     // trunc(rect_output.x + rect_output.w)
    bool opaque_outside_rotated_rows = false;
    int rotated_height = 0;

    std::uint32_t const* lut_icc = nullptr;  // null: the identity, when lut_icc_identity
    bool lut_icc_identity = false;
    std::uint32_t const* lut_full = nullptr;
    std::uint32_t const* desaturate_lut_full = nullptr;

    // LUT: off, whole (strength 1024) or blended (fraction in the composite
    // kernel, weight in 1/256 in the photo kernel).
    bool lut_off = true;
    int lut_strength = 0;
    float lut_fraction = 0.0f;
    int lut_weight = 0;

    bool overlay_border = false;
    bool overlay_markings = false;
    bool overlay_stains = false;

    // Chroma-key variant.
    bool chroma_key = false;
    int key_channel = 0;  // byte of the key channel: 0 B, 1 G, 2 R
    bool curve_on = false;
    float curve_exponent = 0.0f;
    std::uint32_t curve[256] = {};
    int desaturation = 0;  // D, 1024 = whole
    float desaturation_fraction = 0.0f;
    bool white_brush_keeps_colour = false;
};

// Derives the kernels' numbers from the record (GUI thread).
view_kernel_state prepare_view_kernels(view_kernel_inputs const& inputs);

// The correction curve of the chroma-key spill: C[i] in 1/256 for an
// exponent p, 256 meaning unchanged.
struct update_images_correction_curve {
    float p = 0.0f;
    std::uint16_t operator()(int i) const;
};
// Calls curve(i) for i = 0 .. 255 in order.
template <class Curve>
void make_correction_curve_table(std::uint16_t* table, Curve const& curve)
{
    for (int i = 0; i < 256; ++i)
        table[i] = curve(i);
}

// Output rows as the bodies see them.
struct output_rows {
    vg::pixel_argb* first = nullptr;
    std::ptrdiff_t pitch = 0;  // in pixels
    int width = 0;
    int height = 0;
};

// One band job: inclusive columns x1 .. x2 and rows y1 .. y2 (the photo
// kernel always does whole rows).
using view_kernel = void (*)(view_kernel_state const&, output_rows const&, int x1, int y1, int x2, int y2);

enum class view_kernel_kind { photo, mask, composite, highlight };

struct view_kernel_set {
    view_kernel photo;
    view_kernel mask;
    view_kernel composite;
    view_kernel highlight;

    view_kernel of(view_kernel_kind kind) const;
};

view_kernel_set const& view_kernels_sse2();
view_kernel_set const& view_kernels_avx2();  // only on processors with AVX2
// The set simd_availability picks.
view_kernel_set const& view_kernels();

// Whether the kernel can run on this output: a 32-bit output of the
// photo's size (photo and composite kernels) and of every plane it reads,
// and the tables it looks up. Checked on the calling thread.
bool view_kernel_fits(view_kernel_kind kind, view_kernel_state const& state,
                      vg::image_unified<vg::image_crossbreed> const& output);

// Runs the kernel over `rect` (clamped to the output) in row bands of the
// band loop. Returns false, writing nothing, when the kernel does not fit.
bool run_view_kernel(view_kernel_set const& set, view_kernel_kind kind, view_kernel_state const& state,
                     vg::image_unified<vg::image_crossbreed>& output, QRect rect);

}  // namespace compositing

// The bodies, one namespace per instruction set.
namespace compositing_sse2 {
void update_images_photo_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int,
                                int, int);
void update_images_mask_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int, int,
                               int);
void update_images_composite_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int,
                                    int, int);
void update_images_highlight_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int,
                                    int, int);
}  // namespace compositing_sse2

namespace compositing_avx2 {
void update_images_photo_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int,
                                int, int);
void update_images_mask_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int, int,
                               int);
void update_images_composite_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int,
                                    int, int);
void update_images_highlight_kernel(compositing::view_kernel_state const&, compositing::output_rows const&, int, int,
                                    int, int);
}  // namespace compositing_avx2
