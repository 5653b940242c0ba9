// The window's side of stain and hole removal: the limits from the mask
// panel's fields, the mouse state, and the planes (viewport/stain_removal.h).

#include "main_window/main_window.h"

#include "viewport/stain_removal.h"
#include "viewport/vg_graphics_view.h"

#include <vg/widgets/lineedit.h>

#include <QCursor>
#include <QGuiApplication>

bool MainWindow::mouse_held_over_view() const
{
    if (QGuiApplication::mouseButtons() == Qt::NoButton || view == nullptr)
        return false;
    return view->rect().contains(view->mapFromGlobal(QCursor::pos()));
}

void MainWindow::remove_stains(QRect rect, bool into_view_image)
{
    mask_tools::stain_removal_settings s;
    s.rect = rect;
    s.dust_text = le_stain_remover != nullptr ? le_stain_remover->text() : QString();
    s.hole_text = le_hole_remover != nullptr ? le_hole_remover->text() : QString();
    s.mask_source_missing =
        mask_file_variant && (image_mask_rotated.width() <= 0 || image_mask_rotated.height() <= 0);
    s.render_into_view_image = into_view_image;
    s.mouse_held_over_view = into_view_image && mouse_held_over_view();
    mask_tools::remove_stains(stains_layer, image_mask_optimized, brush_layer, photo.width(), photo.height(), s);
}
