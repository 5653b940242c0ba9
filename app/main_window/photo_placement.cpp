#include "main_window/main_window.h"

#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/label.h>

#include <cmath>

void MainWindow::update_photo_offset() const
{
    for (scene_image* item : {scene_photo, scene_photo_external}) {
        if (item == nullptr)
            continue;
        item->applied_offset_x = item->offset_x;
        item->applied_offset_y = item->offset_y;
    }
}

void MainWindow::place_photo_to_fit(QSize background_size)
{
    int const background_width = background_size.width();
    int const background_height = background_size.height();
    if (photo.width() <= 0 || photo.height() <= 0 || background_width <= 0 || background_height <= 0)
        return;
    float const wp = static_cast<float>(photo.width());
    float const hp = static_cast<float>(photo.height());
    float const wb = static_cast<float>(background_width);
    float const hb = static_cast<float>(background_height);
    float const r = wb / wp;
    int x = 0;
    int y = 0;
    if (hp / hb > wp / wb) {
        // The photo is relatively taller: its height decides.
        double const scale = static_cast<double>(wp / wb) * (1.0 / static_cast<double>(hp / hb));
        set_photo_scale(static_cast<float>(scale));
        float const s = scene_photo->scale;
        x = static_cast<int>(r * (wp * s) * -0.5f + static_cast<float>(background_width / 2));
    } else {
        set_photo_scale(1);
        y = static_cast<int>(r * hp * -0.5f + static_cast<float>(background_height / 2));
    }
    for (scene_image* item : {scene_photo, scene_photo_external}) {
        item->offset_x = x;
        item->offset_y = y;
    }
    if (label_offset_x != nullptr)
        label_offset_x->setText(QString::number(x));
    if (label_offset_y != nullptr)
        label_offset_y->setText(QString::number(y));
}

void MainWindow::set_photo_scale(float scale)
{
    save_settings();
    // NaN would reach the float-to-int conversions below; zero or a negative
    // scale hides or flips the photo.
    if (!std::isfinite(scale) || !(scale > 0))
        return;
    if (scale == scene_photo->scale)
        return;
    if (!background_display || image_view.impl.isNull())
        return;

    settings_changed = true;
    float const old = scene_photo->scale;
    scene_photo->scale = scale;
    scene_photo_external->scale = scale;

    // Keep the photo's centre where it was.
    float const r = static_cast<float>(background_display.width()) / static_cast<float>(image_view.width());
    float const w = static_cast<float>(image_view.width());
    float const h = static_cast<float>(image_view.height());
    int const dx = (static_cast<int>(w * old * r) - static_cast<int>(w * scale * r)) / 2;
    int const dy = (static_cast<int>(h * old * r) - static_cast<int>(h * scale * r)) / 2;
    for (scene_image* item : {scene_photo, scene_photo_external}) {
        item->offset_x += dx;
        item->offset_y += dy;
    }

    settings_changed = true;
    update_photo_offset();
    if (dial_scale != nullptr)
        dial_scale->setValue_float(scale * 100, true);
    if (label_offset_x != nullptr)
        label_offset_x->setText(QString::number(scene_photo->offset_x));
    if (label_offset_y != nullptr)
        label_offset_y->setText(QString::number(scene_photo->offset_y));
    if (external_view != nullptr) {
        external_view->update();
        external_view->fit();
    }
    update();
}
