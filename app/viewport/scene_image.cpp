#include "viewport/scene_image.h"

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include <QPainter>

namespace {

bool holds_pixels(int width, int height)
{
    return width >= 1 && height >= 1;
}

}  // namespace

QRectF scene_image::boundingRect() const
{
    MainWindow const* window = MainWindow::instance;
    if (window == nullptr)
        return QRectF(0, 0, 1, 1);
    QSizeF photo_size(1, 1);
    if (window->photo)
        photo_size = QSizeF(window->photo.width(), window->photo.height());
    bool const background_loaded = static_cast<bool>(window->background);

    switch (window->view_mode) {
    case 0:
        return QRectF(QPointF(0, 0), photo_size);
    case 1:
        if (window->chroma_key_variant)
            return QRectF(QPointF(0, 0), photo_size);
        if (holds_pixels(window->image_mask_rotated.width(), window->image_mask_rotated.height()))
            return QRectF(0, 0, window->image_mask_rotated.width(), window->image_mask_rotated.height());
        return QRectF(0, 0, 1, 1);
    case 2:
        if (background_loaded)
            return QRectF(0, 0, window->background.width(), window->background.height());
        return QRectF(-80, -40, 160, 80);
    case 3:
        if (background_loaded && window->view != nullptr && window->view->background_type == 3)
            return QRectF(0, 0, window->background.width(), window->background.height());
        return QRectF(QPointF(0, 0), photo_size);
    default:
        if (holds_pixels(window->image_view_output.width(), window->image_view_output.height()))
            return QRectF(0, 0, window->image_view_output.width(), window->image_view_output.height());
        return QRectF(0, 0, 1, 1);
    }
}

void scene_image::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*)
{
    MainWindow const* window = MainWindow::instance;
    if (window == nullptr)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    QImage const* picture = nullptr;
    switch (window->view_mode) {
    case 0:
    case 1:
    case 3:
        picture = &window->image_view.impl;
        break;
    case 2:
        picture = &window->background_view_image.impl;
        break;
    case 4:
        picture = &window->image_view_output.impl;
        break;
    default:
        return;
    }
    if (!picture->isNull())
        painter->drawImage(QPointF(0, 0), *picture);
}
