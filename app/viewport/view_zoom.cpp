#include "main_window/main_window.h"

#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <QTransform>

#include <cmath>

void MainWindow::zoom(float percent)
{
    if (std::isnan(percent) || percent > 10000 || !(percent > 0.01f))
        percent = 100;
    QTransform t = view->transform();
    double const scale = double(percent) / 100;
    t.setMatrix(scale, t.m12(), t.m13(), t.m21(), scale, t.m23(), t.m31(), t.m32(), t.m33());
    view->setTransform(t, false);
    zoom_changed();
}

void MainWindow::fit(bool fit_main)
{
    scene_photo->update();
    if (scene_photo_external != nullptr)
        scene_photo_external->update();

    QRectF const picture = scene_photo->boundingRect();
    if (fit_main) {
        if (picture.width() <= 1 && picture.height() <= 1) {
            // An empty view shows the 1 x 1 stand-in, which a fit would blow
            // up to the largest zoom; the next picture would open there.
            zoom(100);
        } else {
            // Fitted, the picture needs no scroll bars; while a larger one
            // still shows them the viewport is smaller than it will be, and
            // a fit made for it stays short of the view's edges.
            Qt::ScrollBarPolicy const horizontal = view->horizontalScrollBarPolicy();
            Qt::ScrollBarPolicy const vertical = view->verticalScrollBarPolicy();
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->fitInView(picture, Qt::KeepAspectRatio);
            view->setHorizontalScrollBarPolicy(horizontal);
            view->setVerticalScrollBarPolicy(vertical);
            double const m = view->transform().m11();
            zoom(std::isnan(m) ? 100.0f : m > 100 ? 10000.0f : m < 0.1 ? 10.0f : float(m * 100));
        }
    }
    if (navigation_view != nullptr)
        navigation_view->fitInView(picture, Qt::KeepAspectRatio);
    set_main_scene_rect(picture);
    if (external_view != nullptr)
        external_view->setSceneRect(picture);
    if (navigation_view != nullptr)
        navigation_view->setSceneRect(picture);

    view->viewport()->update();
    if (external_view != nullptr)
        external_view->viewport()->update();
    if (navigation_view != nullptr)
        navigation_view->viewport()->update();
    if (view->zoom_changed)
        view->zoom_changed();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    vg::main_window::resizeEvent(event);
    // The constructor sizes the window before the views exist.
    if (view != nullptr && scene_photo != nullptr)
        fit(false);
}
