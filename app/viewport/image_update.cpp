// The window's one image update: builds the run's record (or takes the
// caller's), runs the compositing build this processor supports, then
// brings the external preview and the subject's thumbnail up to date.

#include "main_window/main_window.h"
#include "frame/settings_value.h"

#include "compositing/pipeline.h"
#include "files/brush_record.h"
#include "output/output_composition.h"
#include "output/output_options.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/vg_graphics_view_navigation.h"
#include "viewport/widget_thumbnail.h"

#include <vg/core/cpu_features.h>
#include <vg/core/exception.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QHBoxLayout>

#include <cmath>
#include <iostream>
#include <new>

namespace {

// A number field's base-10 integer; anything else ("", "12a", a number out
// of int range) is 0.
int number_of(vg::lineedit const* field, int absent)
{
    if (field == nullptr)
        return absent;
    bool ok = false;
    int const v = field->text().toInt(&ok, 10);
    return ok ? v : 0;
}

bool checked_or(QAbstractButton const* button, bool absent)
{
    return button != nullptr ? button->isChecked() : absent;
}

vg::image_access<vg::pixel_argb> view_of(vg::image_unified_freeimage& image)
{
    if (!image || image.bytes_per_pixel() != 4 || image.width() <= 0 || image.height() <= 0)
        return {};
    return {reinterpret_cast<vg::pixel_argb*>(image.data_row(0)), image.width(), image.height(), 0};
}

// The photo view of a photo whose mask shot is not loaded yet: the photo
// through the LUT and the display table, as the pipeline's photo view shows
// it. That view needs nothing of the mask; the mask planes are left alone,
// so nothing of a mask appears before one is loaded. False when the photo
// kernel cannot run (no photo pixels, no display table yet).
bool compose_photo_alone(MainWindow& w, MainWindow::update_images_parameters& params)
{
    int const width = params.image_photo.data ? params.image_photo.width : 0;
    int const height = params.image_photo.data ? params.image_photo.height : 0;
    if (width <= 0 || height <= 0)
        return false;
    auto& output = *params.image_output;
    if (output.width() != width || output.height() != height)
        output = vg::image_unified_crossbreed(width, height, false);

    compositing::pipeline_controls const controls = w.read_pipeline_controls();
    compositing::view_kernel_inputs in;
    in.image_photo = params.image_photo;
    compositing::set_window_colour_inputs(w, controls, in);
    compositing::view_kernel_state const state = compositing::prepare_view_kernels(in);
    if (!compositing::run_view_kernel(compositing::view_kernels(), compositing::view_kernel_kind::photo, state, output,
                                      QRect(0, 0, width, height)))
        return false;
    w.update_external_image(w.image_view, w.image_view_external);
    return true;
}

}  // namespace

compositing::pipeline_controls MainWindow::read_pipeline_controls() const
{
    compositing::pipeline_controls c;
    c.shrink_mask = checked_or(cb_shrink_mask, c.shrink_mask);
    c.resolution_warning_exists = label_resolution_warning != nullptr;
    c.resolution_warning_shown = label_resolution_warning != nullptr && !label_resolution_warning->isHidden();
    c.rotation_correction = !chroma_key_variant && checked_or(cb_rotation_correction, false);
    c.mask_blur = number_of(le_mask_blur, c.mask_blur);
    c.mask_enlarge = number_of(le_mask_enlarge, c.mask_enlarge);
    c.mask_blur_alt = checked_or(cb_mask_blur_alt, c.mask_blur_alt);
    if (fader_background_blur != nullptr)
        c.background_blur = static_cast<int>(fader_background_blur->current_value());
    c.artificial_shadow = checked_or(cb_artificial_shadow, c.artificial_shadow);
    c.shadow_strength = number_of(le_shadow_strength, c.shadow_strength);
    c.shadow_blur = number_of(le_shadow_blur, c.shadow_blur);
    c.shadow_vertical_offset = number_of(le_shadow_vertical_offset, c.shadow_vertical_offset);

    c.lut_file_empty = le_file_lut == nullptr || le_file_lut->text().isEmpty();
    if (dial_lut != nullptr)
        c.dial_lut = dial_lut->QAbstractSlider::value();
    c.b_mask_border = checked_or(b_mask_border, c.b_mask_border);
    c.b_highlight_markings = checked_or(b_highlight_markings, c.b_highlight_markings);
    c.b_show_stain_remover = checked_or(b_show_stain_remover, c.b_show_stain_remover);
    if (dial_chroma_factor != nullptr)
        c.dial_chroma_factor = dial_chroma_factor->QAbstractSlider::value();
    if (dial_desaturate_key != nullptr)
        c.dial_desaturate_key = dial_desaturate_key->QAbstractSlider::value();
    c.settings_white_brush_disables_color_correction =
        settings_value::read_bool(settings, QStringLiteral("settings_white_brush_disables_color_correction"), false);
    return c;
}

std::unique_ptr<MainWindow::update_images_parameters> MainWindow::view_record()
{
    auto params = std::make_unique<update_images_parameters>();
    params->rect_update = QRect();
    params->window = this;
    params->image_photo = view_of(photo);
    params->image_mask_rotated = &image_mask_rotated;
    params->image_mask_stains = &stains_layer;
    params->image_mask_optimized = &image_mask_optimized;
    params->image_mask_brush = &brush_layer;
    params->image_mask_polygons = &image_mask_polygons;
    params->image_output = &image_view;
    params->rect_output = rect_output;
    params->draw_highlights = true;
    params->view_mode = view_mode;
    return params;
}

void MainWindow::update_images(std::unique_ptr<update_images_parameters> params, bool fast)
{
    // The view's own render, unless construction or a step holds renders
    // back; a render into a caller's image (a save) comes with its record.
    bool const own_record = !params;
    if (own_record) {
        if (updates_suspended)
            return;
        params = view_record();
        schedule_result_ahead();
    }

    // The output view shows the result as it is saved.
    if (view_mode == 4)
        params->draw_highlights = false;

    // An emptied output must leave the screen too (and the polygon and node
    // markings drawn over the views must show their edits), as the
    // composing run's end does.
    auto const repaint_views = [this] {
        for (QGraphicsView* shown : {static_cast<QGraphicsView*>(view), static_cast<QGraphicsView*>(navigation_view)})
            if (shown != nullptr)
                shown->viewport()->update();
        if (scene_photo_external != nullptr)
            scene_photo_external->update();
    };

    // 3. The output view's picture exists from the first update on.
    if (image_view_output.impl.isNull())
        image_view_output = vg::image_unified_crossbreed(100, 100, true);

    // 4. Nothing to compose without a photo (and a mask shot where the
    // variant needs one), but the photo view of a photo alone.
    if (!photo_original || (mask_file_variant && !mask_photo)) {
        bool const photo_view = photo_original && params->view_mode == 0 && params->image_output == &image_view;
        if (!photo_view || !compose_photo_alone(*this, *params))
            *params->image_output = vg::image_unified_crossbreed();
        repaint_views();
        return;
    }

    // 5. The aspect-ratio rule.
    QSize const photo_size(photo.width(), photo.height());
    bool const shrink = cb_shrink_mask != nullptr && cb_shrink_mask->isChecked();
    if (shrink && cb_aspect_ratio != nullptr && cb_aspect_ratio->isChecked() && le_aspect_ratio_numerator != nullptr &&
        le_aspect_ratio_denominator != nullptr) {
        float const n = le_aspect_ratio_numerator->text().toFloat();
        float const d = le_aspect_ratio_denominator->text().toFloat();
        if (n > 0 && d > 0)
            apply_aspect_ratio(n, d, photo_size, params->image_photo.width, rect_output, params->rect_output);
    }

    // 6.
    if (cb_shrink_mask == nullptr || !cb_shrink_mask->isChecked())
        rect_output = QRectF(0, 0, photo_size.width(), photo_size.height());

    // 7. A run that cannot get its memory leaves no half-made view: the
    // output is emptied (as without a photo), so a save of it fails visibly.
    try {
        if (simd_availability::instance().avx2)
            update_images_avx2(*params, fast);
        else
            update_images_sse2(*params, fast);
    } catch (std::bad_alloc const&) {
        std::cerr << "update_images: out of memory" << std::endl;
        *params->image_output = vg::image_unified_crossbreed();
        repaint_views();
        vg::show_out_of_memory_message(photo_size.width(), photo_size.height());
        return;
    } catch (vg::exception const& e) {
        std::cerr << "update_images: " << e.what() << std::endl;
        *params->image_output = vg::image_unified_crossbreed();
        repaint_views();
        vg::show_out_of_memory_message(photo_size.width(), photo_size.height());
        return;
    }

    // A scale restored before there was a view image.
    apply_pending_photo_scale();

    // 8. The output view follows every run while it is shown, a caller's
    // render included.
    if (view_mode == 4)
        compose_output_view();

    // 9.
    if (scene_photo_external != nullptr)
        scene_photo_external->update();

    // 10.
    if (own_record)
        update_view_thumbnail();
}

void MainWindow::compose_output_view()
{
    // Nothing composed yet (or the last run ran out of memory): the output
    // view keeps its last picture.
    if (image_view.impl.isNull() || image_view.width() <= 0 || image_view.height() <= 0)
        return;
    try {
        output::output_parameters options = output_options(*this);
        // The view image is in display colours where a display table is in
        // use: the background joins it there.
        if (!lut_icc_identity)
            options.background_profile = display_profile;
        QString suffix;
        if (options.background == output::background_image)
            output::save_with_background(options, image_view_output, suffix, image_view);
        else
            output::save_without_background(options, image_view_output, suffix, image_view);
    } catch (std::bad_alloc const&) {
        std::cerr << "update_images: out of memory for the output view" << std::endl;
        return;
    }

    QRectF const picture(0, 0, image_view_output.width(), image_view_output.height());
    set_main_scene_rect(picture);
    if (navigation_view != nullptr)
        navigation_view->setSceneRect(picture);
    if (external_view != nullptr)
        external_view->setSceneRect(picture);
    if (navigation_view != nullptr)
        navigation_view->fitInView(scene_photo->boundingRect(), Qt::KeepAspectRatio);
    scene_photo->update();
    if (view != nullptr)
        view->viewport()->update();
    if (external_view != nullptr)
        external_view->fit();
}

void MainWindow::apply_aspect_ratio(float n, float d, QSize photo_size, int photo_view_width, QRectF& window_rect,
                                    QRectF& record_rect)
{
    QRectF& w = window_rect;
    QRectF& r = record_rect;
    double const pw = photo_size.width();
    double const ph = photo_size.height();
    if (r.y() + r.height() >= ph)
        r.setHeight(ph - 1 - r.y());
    if (w.y() < 0) {
        w.setHeight(w.height() + w.y());
        w.moveTop(0);
    }
    w.setWidth(w.height() * n / d);
    r.setWidth(n * r.height() / d);
    if (w.x() + w.width() > pw)
        w.moveLeft(pw - w.width());
    if (r.x() + r.width() > photo_view_width)
        r.moveLeft(photo_view_width - r.width());
    if (w.x() < 0) {
        w.setWidth(w.width() + w.x());
        w.moveLeft(0);
    }
    if (r.x() < 0) {
        r.setWidth(r.width() + r.x());
        r.moveLeft(0);
    }
    if (w.width() > pw) {
        w.setWidth(pw);
        w.setHeight(d * static_cast<float>(pw) / n);
    }
}

void MainWindow::update_view_thumbnail()
{
    QString const key = brush_file::thumbnail_key(mask_file_variant ? mask_path : photo_path);
    auto entry = brush_cache.find(key);
    if (entry == brush_cache.end() && thumbnail_brush_base != key) {
        QImage blank(75, 50, QImage::Format_ARGB32);
        blank.fill(Qt::black);
        entry = brush_cache.emplace(key, blank).first;
    }
    if (entry == brush_cache.end() || image_view.impl.isNull() || thumbnail_brush_base == key)
        return;
    QSize const fit = thumbnail_fit(image_view.width(), image_view.height());
    entry->second = image_view.scaled_fast(std::max(fit.width(), 1), std::max(fit.height(), 1)).impl;
    repaint_thumbnails(thumbnail_layout);
}
