#include "main_window/main_window.h"

#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <QGraphicsScene>

#include <cmath>

void MainWindow::zoom(float percent)
{
    if (std::isnan(percent) || percent > 10000 || !(percent > 0.01f))
        percent = 100;
    QTransform t = view->transform();
    t.setMatrix(percent / 100, t.m12(), t.m13(), t.m21(), percent / 100, t.m23(), t.m31(), t.m32(), t.m33());
    view->setTransform(t, false);
    if (zoom_changed)
        zoom_changed();
}

void MainWindow::fit(bool fit_main)
{
    scene_photo->update();
    scene_photo_external->update();
    QRectF const bounds = scene_photo->boundingRect();
    QList<QGraphicsView*> const views = view->scene()->views();
    if (fit_main) {
        view->fitInView(bounds, Qt::KeepAspectRatio);
        float const m = static_cast<float>(view->transform().m11());
        zoom(std::isnan(m) ? 100 : m > 100 ? 10000 : m < 0.1f ? 10 : m * 100);
    }
    QGraphicsView* navigation = views.size() > 1 ? views[1] : nullptr;
    if (navigation != nullptr)
        navigation->fitInView(bounds, Qt::KeepAspectRatio);
    set_main_scene_rect(bounds);
    QGraphicsView* external = scene_photo_external->scene()->views().value(0);
    if (external != nullptr)
        external->setSceneRect(bounds);
    if (navigation != nullptr)
        navigation->setSceneRect(bounds);
    view->viewport()->update();
    if (external != nullptr)
        external->viewport()->update();
    if (navigation != nullptr)
        navigation->viewport()->update();
    if (view->zoom_changed)
        view->zoom_changed();
}
