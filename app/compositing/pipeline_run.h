#pragma once
// The compositing run, as a template over the window type so that tests can
// drive it with a small state object; pipeline.cpp instantiates it for the
// main window. Baseline units only (see pipeline.h).
//
// Buffers that live across runs, all owned by the window or by the caller's
// record, and what invalidates each:
// - the output image and the five planes: kept while they have the photo's
//   size; one of another size is replaced (brush, polygons and stains 127,
//   optimized 255 in the AI variant, rotated 0). A run whose output could not
//   be had at the photo's size leaves the planes alone.
// - the key-colour table (desaturate_lut_full): rebuilt by a full-size run
//   whose key colour differs from the last one this build used.
// - the blurred background (background_display, background_view_image):
//   rebuilt by a full-size run when the blur value differs from the last one
//   this build used or the window marks the background dirty; their pixel
//   buffers are reused while the background's size holds.
// - the rotated photo and mask source: remade by every border shrink that
//   is not fast.
// Each build keeps its own last blur value and key colour (pipeline_build).
//
// The window's controls are read once (read_pipeline_controls) before any
// band starts; band jobs see only the kernels' state and the images.

#include "compositing/pipeline.h"
#include "compositing/view_kernels.h"

#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>
#include <vg/lut/lut_trilinear.h>

#include <QPoint>
#include <QRect>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <type_traits>
#include <utility>

namespace compositing {

namespace detail {

// The photo panel's offset update and the settings store are built apart
// from the run; it calls them where the window has them.
template <class W, class = void>
struct has_update_photo_offset : std::false_type {};
template <class W>
struct has_update_photo_offset<W, std::void_t<decltype(std::declval<W&>().update_photo_offset())>>
    : std::true_type {};
template <class W, class = void>
struct has_save_settings : std::false_type {};
// Stain removal and rotation correction: a window without them (a test's)
// keeps the stain layer at 127 and leaves the mask unstraightened.
template <class W, class = void>
struct has_remove_stains : std::false_type {};
template <class W>
struct has_remove_stains<W, std::void_t<decltype(std::declval<W&>().remove_stains(QRect(), false))>>
    : std::true_type {};
template <class W, class = void>
struct has_correct_rotation : std::false_type {};
template <class W>
struct has_correct_rotation<W, std::void_t<decltype(std::declval<W&>().correct_rotation())>> : std::true_type {};
template <class W>
struct has_save_settings<W, std::void_t<decltype(std::declval<W&>().save_settings())>> : std::true_type {};

inline bool holds_pixels(vg::image_unified_w8 const& plane)
{
    return plane.width() > 0 && plane.height() > 0;
}

inline vg::image_access<vg::pixel_w> plane_access(vg::image_unified_w8& plane)
{
    if (!holds_pixels(plane))
        return {};
    return {reinterpret_cast<vg::pixel_w*>(plane.data()), plane.width(), plane.height(), 0};
}

inline int clamp_to_int(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The update rectangle clamped to a w x h photo; the null rectangle is the
// whole photo. A rectangle reaching left of or above the photo keeps its
// width and height from its own corners.
inline QRect clamped_update_rect(QRect r, int w, int h)
{
    long long x1, y1, x2, y2;
    if (r.left() == 0 && r.top() == 0 && r.right() == -1 && r.bottom() == -1) {
        x1 = 0, y1 = 0, x2 = w - 1LL, y2 = h - 1LL;
    } else {
        long long const left = std::max(r.left(), 0);
        long long const top = std::max(r.top(), 0);
        long long const width = static_cast<long long>(r.right()) - r.left() + 1;
        long long const height = static_cast<long long>(r.bottom()) - r.top() + 1;
        x1 = left;
        y1 = top;
        x2 = left + std::min(w - left, width) - 1;
        y2 = top + std::min(h - top, height) - 1;
    }
    QRect const first = QRect(QPoint(clamp_to_int(x1), clamp_to_int(y1)), QPoint(clamp_to_int(x2), clamp_to_int(y2)))
                            .normalized();
    int const right = std::max(w - 1, 0);
    int const bottom = std::max(h - 1, 0);
    return QRect(QPoint(std::clamp(first.left(), 0, right), std::clamp(first.top(), 0, bottom)),
                 QPoint(std::clamp(first.right(), 0, right), std::clamp(first.bottom(), 0, bottom)))
        .normalized();
}

// The output rectangle limited to the rw x rh area it may cover. Only
// rectangles reaching past the far edges are clamped, in single precision.
inline QRectF clamped_output_rect(QRectF r, int rw, int rh)
{
    if (!(r.x() + r.width() > rw - 1) && !(r.y() + r.height() > rh - 1))
        return r;
    QRectF const n = r.normalized();
    float const fw = static_cast<float>(rw);
    float const fh = static_cast<float>(rh);
    float const left = std::clamp(static_cast<float>(n.x()), 0.0f, fw);
    float const top = std::clamp(static_cast<float>(n.y()), 0.0f, fh);
    float const right = std::clamp(static_cast<float>(n.x() + n.width()), 0.0f, fw);
    float const bottom = std::clamp(static_cast<float>(n.y() + n.height()), 0.0f, fh);
    return QRectF(left, top, right - left, bottom - top);
}

// Replaces a plane of another size than w x h; a failed allocation throws
// before the plane is touched.
inline void fit_plane(vg::image_unified_w8& plane, int w, int h, int fill, pipeline_build const& build)
{
    if (plane.width() == w && plane.height() == h)
        return;
    if (build.before_plane_allocation != nullptr)
        build.before_plane_allocation();
    vg::image_unified_w8 fresh(w, h, fill == 0);
    if (fill > 0)
        fresh.fill(vg::pixel<1, unsigned char>(static_cast<unsigned char>(fill)));
    plane = std::move(fresh);
}

// The crossbreed copy of a 32-bit image into an existing view image of its
// size (pixels, tags and flags); a view image of another size is replaced.
inline void copy_to_view_image(vg::image_unified_freeimage const& source, vg::image_unified_crossbreed& target)
{
    int const w = source.width();
    int const h = source.height();
    if (target.width() != w || target.height() != h || target.impl.format() != QImage::Format_ARGB32 ||
        source.bytes_per_pixel() != 4) {
        target = source.to_crossbreed();
        target.tags = source.tags;
        target.is_jpeg = source.is_jpeg;
        target.is_tiff = source.is_tiff;
        target.is_raw = source.is_raw;
        return;
    }
    vg::image_threaded_process<vg::image_crossbreed>(
        target, QRect(0, 0, w, h),
        [&source, w](vg::image_unified_crossbreed& image, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y)
                std::memcpy(image.data_row(y), source.data_row(y), static_cast<std::size_t>(w) * 4);
        },
        false);
    target.tags = source.tags;
    target.is_jpeg = source.is_jpeg;
    target.is_tiff = source.is_tiff;
    target.is_raw = source.is_raw;
}

// A copy of `source` in `target` (pixels, profile, transforms, tags, flags).
// While the target holds a bitmap of the same size and depth and the source
// is not new, only the pixels are copied into it.
inline void copy_background(vg::image_unified_freeimage const& source, vg::image_unified_freeimage& target,
                            bool source_is_new)
{
    bool const same_bitmap = target && target.width() == source.width() && target.height() == source.height() &&
                             target.bytes_per_pixel() == source.bytes_per_pixel();
    if (source_is_new || !same_bitmap) {
        target = source;
        return;
    }
    std::size_t const row_bytes = static_cast<std::size_t>(source.width()) * source.bytes_per_pixel();
    vg::image_threaded_process<vg::image_freeimage>(
        target, QRect(0, 0, source.width(), source.height()),
        [&source, row_bytes](vg::image_unified_freeimage& image, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y)
                std::memcpy(image.data_row(y), source.data_row(y), row_bytes);
        },
        false);
}

inline vg::image_unified_crossbreed empty_view_image() { return vg::image_unified_crossbreed(); }

}  // namespace detail

// The colour stage's tables and switches the view kernels read, as the
// window holds them (the key-colour table is the run's own, see step 13).
template <class W>
void set_colour_inputs(W const& w, pipeline_controls const& controls, view_kernel_inputs& in)
{
    // With the identity standing the table is not read: it may be unfilled.
    in.lut_icc = !w.lut_icc_identity &&
                         w.lut_icc.width() * static_cast<std::int64_t>(w.lut_icc.height()) >= vg::colour_table_entries
                     ? reinterpret_cast<std::uint32_t const*>(w.lut_icc.data())
                     : nullptr;
    in.lut_icc_identity = w.lut_icc_identity;
    in.lut_full = w.lut_full.count() >= vg::colour_table_entries ? w.lut_full.data() : nullptr;
    in.chroma_key_variant = w.chroma_key_variant;
    in.mask_file_variant = w.mask_file_variant;
    in.chromakey_color = w.chromakey_color;
    in.lut_disabled = w.lut_disabled;
    in.le_file_lut_empty = controls.lut_file_empty;
    in.dial_lut = controls.dial_lut;
}

// One run. The record must point at images that live for the whole call.
template <class Record>
void run_update_images(Record& params, bool fast, pipeline_build& build)
{
    using namespace detail;
    auto& w = *params.window;
    auto& output = *params.image_output;
    auto& brush = *params.image_mask_brush;
    auto& polygons = *params.image_mask_polygons;
    auto& optimized = *params.image_mask_optimized;
    auto& stains = *params.image_mask_stains;
    auto& rotated = *params.image_mask_rotated;

    // 1. Captions and the pending photo offset first; then the controls,
    // once for the whole run.
    w.set_output_text();
    if constexpr (has_update_photo_offset<std::decay_t<decltype(w)>>::value)
        w.update_photo_offset();
    pipeline_controls const controls = w.read_pipeline_controls();

    int const W = params.image_photo.data ? std::max(params.image_photo.width, 0) : 0;
    int const H = params.image_photo.data ? std::max(params.image_photo.height, 0) : 0;
    bool const photo_has_pixels = W > 0 && H > 0;

    // A run for the view image, or a render of the window's own photo at its
    // size (the save): only these update the mask, the background and the
    // subject bounds. The second form keeps a save full-size while the view
    // image is empty (background view).
    bool const full_size =
        (output.width() == w.image_view.width() && output.height() == w.image_view.height()) ||
        (photo_has_pixels && w.photo && w.photo.bytes_per_pixel() == 4 &&
         params.image_photo.data == reinterpret_cast<vg::pixel_argb*>(w.photo.data_row(0)) &&
         w.photo.width() == W && w.photo.height() == H && output.width() == W && output.height() == H);

    // 2.
    std::uint64_t const rotated_pixels =
        static_cast<std::uint64_t>(std::max(rotated.width(), 0)) * static_cast<std::uint64_t>(std::max(rotated.height(), 0));
    vg::scoped_timer timer("update_images", true,
                           rotated_pixels + static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) * 4);

    // 3. Whether the mask source holds pixels of another size is decided
    // here, before the planes are fitted to the photo below.
    bool const rotated_holds_pixels = holds_pixels(rotated);
    bool const mask_of_other_size = rotated_holds_pixels && (rotated.width() != W || rotated.height() != H);
    int const area_width = w.mask_file_variant ? rotated.width() : W;
    int const area_height = w.mask_file_variant ? rotated.height() : H;
    QRectF& rect_output = params.rect_output;
    if (!controls.shrink_mask || !(rect_output.width() > 0) || !(rect_output.height() > 0))
        rect_output = QRectF(0, 0, area_width, area_height);
    else if (controls.resolution_warning_exists && !controls.resolution_warning_shown)
        rect_output = clamped_output_rect(rect_output, area_width, area_height);

    // 4.
    if (full_size) {
        if constexpr (has_save_settings<std::decay_t<decltype(w)>>::value)
            w.save_settings();
    }

    // 5.
    params.rect_update = clamped_update_rect(params.rect_update, W, H);

    // 6. and 7.
    if (output.width() != W || output.height() != H)
        output = vg::image_unified_crossbreed(W, H, false);
    if (photo_has_pixels && output.width() == W && output.height() == H) {
        fit_plane(brush, W, H, 127, build);
        fit_plane(polygons, W, H, 127, build);
        fit_plane(optimized, W, H, w.ai_integration_enabled ? 255 : -1, build);
        fit_plane(stains, W, H, 127, build);
        fit_plane(rotated, W, H, 0, build);
    }

    // 8. and 9.
    std::cout << "params.image_mask_optimized.size()" << ": " << optimized.width() << "x" << optimized.height() << " "
              << "params.image_mask_rotated.size()" << ": " << rotated.width() << "x" << rotated.height() << " "
              << std::endl;
    timer.lap("init", 0);

    // 10. The mask from its source and the layers.
    int const optimized_pixels = static_cast<int>(std::min<std::int64_t>(
        static_cast<std::int64_t>(std::max(optimized.width(), 0)) * std::max(optimized.height(), 0),
        std::numeric_limits<int>::max()));
    if (full_size) {
        if constexpr (has_correct_rotation<std::decay_t<decltype(w)>>::value) {
            if (controls.rotation_correction) {
                w.correct_rotation();
            timer.lap("correct_rotation", static_cast<int>(std::min<std::int64_t>(
                                              static_cast<std::int64_t>(W) * H * 4, std::numeric_limits<int>::max())));
            }
        }
        w.update_mask(params.rect_update, params.image_photo, plane_access(rotated), plane_access(optimized), false);
        timer.lap("update_mask", optimized_pixels);
        w.update_polygons();
        timer.lap("update_polygons", optimized_pixels);
        w.merge_polygon_mask(params.rect_update, polygons, optimized);
        timer.lap("merge_polygon_mask", optimized_pixels);
        if constexpr (has_remove_stains<std::decay_t<decltype(w)>>::value) {
            w.remove_stains(params.rect_update, &output == &w.image_view);
            timer.lap("remove_stains", optimized_pixels);
        }
        w.merge_stain_mask(params.rect_update);
        timer.lap("merge_stain_mask", optimized_pixels);
    }

    // 11. Enlarge and blur.
    int const blur = controls.mask_blur;
    long long const enlarge_sum =
        controls.mask_blur_alt ? static_cast<long long>(controls.mask_enlarge) + blur : controls.mask_enlarge;
    int const enlarge = clamp_to_int(enlarge_sum);
    if (full_size && enlarge > 0 && holds_pixels(optimized)) {
        optimized.shrink_from_transparent(enlarge);
        timer.lap("mask_shrink", optimized_pixels);
    }
    if (full_size && blur > 0 && holds_pixels(optimized)) {
        if (!fast && blur >= 2) {
            int const radius = static_cast<int>(std::lround(static_cast<float>(blur) * 0.4f));
            for (int pass = 0; pass < 3; ++pass)
                optimized.blur_box(radius, true, true);
        } else {
            optimized.blur_box(blur, true, true);
        }
        timer.lap("mask_blur", optimized_pixels);
    }

    // 12. The background as the views show it.
    if (full_size && w.background) {
        int const v = controls.background_blur;
        if (v != build.last_background_blur || w.background_dirty) {
            if (w.background.bytes_per_pixel() == 4) {
                copy_background(w.background, w.background_display, w.background_dirty);
                w.background_display.apply_icc_profile(w.background_display.get_icc_profile_transform());
                for (int pass = 0; pass < 5; ++pass)
                    w.background_display.blur_box(v, true, true);
                copy_to_view_image(w.background_display, w.background_view_image);
                w.update_external_image(w.background_view_image, w.background_external_image);
            } else {
                std::cerr << "update_images: the background is not 32-bit; not shown" << std::endl;
            }
        }
        build.last_background_blur = v;
        w.background_dirty = false;
        timer.lap("update background", 0);
    }

    // 13. Variant step. A render that is not full-size (the brush thumbnail)
    // works on scaled planes: it takes no mask shift, and the photo-and-mask
    // variant keeps the window's shift for the next runs.
    QPoint kernel_shift = w.mask_shift;
    if (w.mask_file_variant) {
        if (full_size) {
            if (w.label_resolution_warning != nullptr)
                w.label_resolution_warning->setVisible(photo_has_pixels && mask_of_other_size);
        } else {
            kernel_shift = QPoint(0, 0);
        }
    } else {
        w.mask_shift = QPoint(0, 0);
        kernel_shift = QPoint(0, 0);
        if (full_size && w.chromakey_color != build.last_key_color) {
            auto const& grid = w.chromakey_color == 1   ? w.desaturate_lut_red
                               : w.chromakey_color == 2 ? w.desaturate_lut_green
                                                        : w.desaturate_lut_blue;
            w.desaturate_lut_full.resize(static_cast<std::size_t>(vg::colour_table_entries));
            vg::lut17_fill_table_trilinear(grid.data(), w.desaturate_lut_full.data());
            build.last_key_color = w.chromakey_color;
        }
    }

    // 14. View stage. Kernels run only on an output of the photo's size whose
    // planes have that size too; anything else clears the view images.
    view_kernel_inputs in;
    in.image_photo = params.image_photo;
    in.image_mask_brush = plane_access(brush);
    in.image_mask_polygons = plane_access(polygons);
    in.image_mask_stains = plane_access(stains);
    in.image_mask_optimized = plane_access(optimized);
    in.image_mask_rotated_height = rotated.height();
    in.rect_output = rect_output;
    in.mask_shift = kernel_shift;
    in.draw_highlights = params.draw_highlights;
    set_colour_inputs(w, controls, in);
    // Only the window's own view image is shown: a save's render, the LUT
    // export's and the side file's thumbnail keep the photo's colours.
    if (&output != &w.image_view) {
        in.lut_icc = nullptr;
        in.lut_icc_identity = true;
    }
    in.desaturate_lut_full = static_cast<std::int64_t>(w.desaturate_lut_full.size()) >= vg::colour_table_entries
                                 ? w.desaturate_lut_full.data()
                                 : nullptr;
    in.b_mask_border = controls.b_mask_border;
    in.b_highlight_markings = controls.b_highlight_markings;
    in.b_show_stain_remover = controls.b_show_stain_remover;
    in.dial_chroma_factor = controls.dial_chroma_factor;
    in.dial_desaturate_key = controls.dial_desaturate_key;
    in.settings_white_brush_disables_color_correction = controls.settings_white_brush_disables_color_correction;
    view_kernel_state const state = prepare_view_kernels(in);
    view_kernel_set const& kernels = *build.kernels;

    auto const same_size = [W, H](auto const& image) { return image.width() == W && image.height() == H; };
    bool const sizes_agree = photo_has_pixels && same_size(output) && same_size(brush) && same_size(polygons) &&
                             same_size(optimized) && same_size(stains) && same_size(rotated);
    auto const clear = [&] {
        output = empty_view_image();
        w.image_view_external = empty_view_image();
    };
    QRect const whole(0, 0, W, H);

    switch (params.view_mode) {
    case 0:
        if (sizes_agree && run_view_kernel(kernels, view_kernel_kind::photo, state, output, whole))
            w.update_external_image(w.image_view, w.image_view_external);
        else
            clear();
        break;
    case 1:
        if ((w.chroma_key_variant || holds_pixels(rotated)) && sizes_agree &&
            run_view_kernel(kernels, view_kernel_kind::mask, state, output, params.rect_update))
            w.update_external_image(w.image_view, w.image_view_external);
        else
            clear();
        break;
    case 3:
    case 4:
        if (!photo_has_pixels || !(w.chroma_key_variant || holds_pixels(rotated))) {
            clear();
            break;
        }
        if (!sizes_agree || !run_view_kernel(kernels, view_kernel_kind::composite, state, output, params.rect_update)) {
            // Nothing of this run can be shown: the views go blank and the
            // subject bounds and the repaint wait for the next run.
            output.impl = QImage();
            w.image_view_external.impl = QImage();
            return;
        }
        if (full_size && controls.artificial_shadow) {
            float const strength = static_cast<float>(controls.shadow_strength) / 100.0f;
            float const shadow_blur = static_cast<float>(controls.shadow_blur) / 10000.0f;
            float const offset = static_cast<float>(controls.shadow_vertical_offset) / 1000.0f;
            if (strength > 0.0f)
                output.shadow_artificial(strength, shadow_blur, 0.666f * shadow_blur, offset, 3.5f * offset);
        }
        run_view_kernel(kernels, view_kernel_kind::highlight, state, output, params.rect_update);
        if (full_size)
            w.update_external_image(w.image_view, w.image_view_external);
        break;
    default:
        clear();
        break;
    }

    // 15. and 16.
    timer.lap("image calculation", 0);
    if (full_size) {
        w.border_shrink(fast, false);
        timer.lap("border shrink", 0);
    }
    if (w.view != nullptr)
        w.view->viewport()->update();
    if (w.navigation_view != nullptr)
        w.navigation_view->viewport()->update();
}

}  // namespace compositing
