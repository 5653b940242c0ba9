#include "main_window/main_window.h"

#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/fold_out_panel.h>
#include <vg/global_storage.h>
#include <vg/label.h>
#include <vg/lineedit.h>

#include <string>

void MainWindow::save_settings()
{
    if (vg::global_storage<std::string, bool>::get("hv_dont_save_settings", false))
        return;
    if (!constructed)
        return;

    if (le_file_photo != nullptr && !le_file_photo->text().isEmpty())
        settings.setValue(QStringLiteral("settings_file_last_photo"), le_file_photo->text());
    if (dial_scale != nullptr)
        settings.setValue(QStringLiteral("settings_file_last_scale"),
                          int(float(dial_scale->QAbstractSlider::value() / 1000.0f) * 10000));
    if (label_offset_x != nullptr)
        settings.setValue(QStringLiteral("settings_file_last_offset_x"), label_offset_x->text().toInt());
    if (label_offset_y != nullptr)
        settings.setValue(QStringLiteral("settings_file_last_offset_y"), label_offset_y->text().toInt());
    settings.setValue(QStringLiteral("background_type"), int(view->background_type));
    if (dial_background_color != nullptr)
        settings.setValue(QStringLiteral("background_color"), dial_background_color->QAbstractSlider::value());
    settings.setValue(QStringLiteral("view_zoom"), float(view->transform().m11()));
    settings.setValue(QStringLiteral("view_center"), view->mapToScene(QPoint(view->width() / 2, view->height() / 2)));
    if (fold_navigator != nullptr)
        settings.setValue(QStringLiteral("fold_navigator"), fold_navigator->is_folded());
    if (fold_photo != nullptr)
        settings.setValue(QStringLiteral("fold_photo"), fold_photo->is_folded());
}
