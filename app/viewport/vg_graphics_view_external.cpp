#include "viewport/vg_graphics_view_external.h"

#include "viewport/vg_graphics_view.h"

vg_graphics_view_external::vg_graphics_view_external(vg_graphics_view* main, QWidget* parent,
                                                     QGraphicsScene* scene)
    : QGraphicsView(scene != nullptr ? scene : main->scene(), parent), main_view(main)
{
    resize(800, 600);
    setFocusPolicy(Qt::WheelFocus);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void vg_graphics_view_external::fit()
{
    setSceneRect(scene()->itemsBoundingRect());
    fitInView(sceneRect(), Qt::KeepAspectRatio);
}
