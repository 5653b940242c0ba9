// The photo over the background image: its scale (1 = the photo spans the
// background's width) and its offset in background pixels, held by both
// scene items. Offsets change in two steps: the pending offset, then
// update_photo_offset() hands it to painting.

#include "main_window/main_window.h"

#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/widgets/label.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

void show_offsets(MainWindow& w)
{
    if (w.label_offset_x != nullptr)
        w.label_offset_x->setText(QString::number(w.scene_photo->offset_x));
    if (w.label_offset_y != nullptr)
        w.label_offset_y->setText(QString::number(w.scene_photo->offset_y));
}

void set_pending_offset(MainWindow& w, int x, int y)
{
    for (scene_image* item : {w.scene_photo, w.scene_photo_external})
        if (item != nullptr) {
            item->offset_x = x;
            item->offset_y = y;
        }
}

void repaint_external_view(vg_graphics_view_external* external)
{
    if (external != nullptr) {
        external->update();
        external->fit();
    }
}

}  // namespace

void MainWindow::set_photo_scale(float scale)
{
    save_settings();
    // Side files and settings can hold anything: a scale that is not a
    // positive number would hide or mirror the photo and overflow the
    // offsets below.
    if (!std::isfinite(scale) || !(scale > 0))
        return;
    pending_photo_scale.reset();
    if (scale == scene_photo->scale)
        return;
    if (!background_display && !image_view.impl.isNull())
        return;
    // A scale restored before the view is composed (the settings restore, a
    // side file read by the loaders) waits for the view; the offsets stored
    // with it belong to it already.
    if (image_view.impl.isNull()) {
        pending_photo_scale = scale;
        return;
    }

    float const old_scale = scene_photo->scale;
    float const r = float(background_display.width()) / float(image_view.width());
    float const width = float(image_view.width());
    float const height = float(image_view.height());
    // The photo's extent in background pixels must stay an int.
    float const largest = std::max(width, height) * std::max(old_scale, scale) * r;
    if (!(largest < float(std::numeric_limits<int>::max())))
        return;

    settings_changed = true;
    for (scene_image* item : {scene_photo, scene_photo_external})
        if (item != nullptr)
            item->scale = scale;

    // Keep the photo's centre where it was.
    int const dx = (int(width * old_scale * r) - int(width * scale * r)) / 2;
    int const dy = (int(height * old_scale * r) - int(height * scale * r)) / 2;
    for (scene_image* item : {scene_photo, scene_photo_external})
        if (item != nullptr) {
            item->offset_x += dx;
            item->offset_y += dy;
        }

    settings_changed = true;
    update_photo_offset();
    if (dial_scale != nullptr)
        dial_scale->setValue_float(scale * 100, true);
    show_offsets(*this);
    repaint_external_view(external_view);
    update();
}

void MainWindow::apply_pending_photo_scale()
{
    if (!pending_photo_scale || image_view.impl.isNull())
        return;
    float const scale = *pending_photo_scale;
    pending_photo_scale.reset();
    if (!background_display || scale == scene_photo->scale)
        return;
    settings_changed = true;
    for (scene_image* item : {scene_photo, scene_photo_external})
        if (item != nullptr)
            item->scale = scale;
    // Runs inside an image update: the knob follows without its handler,
    // which would recompose again.
    if (dial_scale != nullptr)
        dial_scale->setValue_float(scale * 100, false);
    repaint_external_view(external_view);
    update();
}

void MainWindow::update_photo_offset() const
{
    for (scene_image* item : {scene_photo, scene_photo_external})
        if (item != nullptr) {
            item->applied_offset_x = item->offset_x;
            item->applied_offset_y = item->offset_y;
        }
}

void MainWindow::place_photo_to_fit(QSize background_size)
{
    int const wp = photo.width();
    int const hp = photo.height();
    int const wb = background_size.width();
    int const hb = background_size.height();
    if (wp <= 0 || hp <= 0 || wb <= 0 || hb <= 0)
        return;
    float const r = float(wb) / float(wp);
    int x = 0;
    int y = 0;
    if (float(hp) / float(hb) > float(wp) / float(wb)) {
        // Relatively taller: the height decides.
        double const scale = (double(wp) / wb) * (1 / (double(hp) / hb));
        set_photo_scale(float(scale));
        float const s = scene_photo->scale;
        x = int(r * (float(wp) * s) * -0.5f + float(wb / 2));
    } else {
        set_photo_scale(1);
        y = int(r * float(hp) * -0.5f + float(hb / 2));
    }
    set_pending_offset(*this, x, y);
    show_offsets(*this);
}

void MainWindow::reset_photo_placement()
{
    set_pending_offset(*this, 0, 0);
    show_offsets(*this);
    settings_changed = true;
    update_photo_offset();

    if (photo && background_display)
        place_photo_to_fit(QSize(background_display.width(), background_display.height()));

    settings_changed = true;
    update_photo_offset();
    repaint_external_view(external_view);
    update();
}
