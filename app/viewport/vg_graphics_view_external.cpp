/*
 * Keeps its own transform on the scene but asks the main view for the wheel's zoom factor, the
 * zoom limits and the background, so both views follow the same settings. It fits itself once from
 * the event loop after construction and again on every resize, which discards a zoom made with the
 * wheel.
 */
#include "viewport/vg_graphics_view_external.h"

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>

#include <QButtonGroup>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>

vg_graphics_view_external::vg_graphics_view_external(vg_graphics_view* main, QWidget* parent,
                                                     QGraphicsScene* scene)
    : QGraphicsView(scene != nullptr ? scene : main->scene(), parent), main_view(main)
{
    resize(800, 600);
    setFocusPolicy(Qt::WheelFocus);
    setDragMode(QGraphicsView::ScrollHandDrag);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Runs after the constructor has returned; with this as context, the call is dropped if the
    // view is destroyed first.
    QTimer::singleShot(1, this, [this] { fit(); });
}

void vg_graphics_view_external::fit()
{
    setSceneRect(scene()->itemsBoundingRect());
    fitInView(sceneRect(), Qt::KeepAspectRatio);
}

void vg_graphics_view_external::wheelEvent(QWheelEvent* event)
{
    setFocus(Qt::OtherFocusReason);
    QPoint const p(int(std::lround(event->position().x())), int(std::lround(event->position().y())));
    QPointF const s = mapToScene(p);
    float const f = main_view->wheel_factor(event);

    MainWindow const* w = MainWindow::instance;
    int const tool = w->tool_buttons != nullptr ? w->tool_buttons->checkedId() : -1;
    if (tool >= 0 && tool <= 2 && (event->modifiers() & Qt::AltModifier) && w->fader_brush_smoothness != nullptr) {
        vg::fader* fader = w->fader_brush_smoothness;
        fader->set_value(fader->current_value() + (f - 1) * 100, true);
        viewport()->update();
        return;
    }

    scale(f, f);
    QPoint const moved = mapFromScene(s);
    // The main view's scroll bars decide, as in the main view.
    int const a = main_view->verticalScrollBar()->isVisible() ? -5 : 0;
    int const b = main_view->horizontalScrollBar()->isVisible() ? -5 : 0;
    // The centre shifts by as much as scaling moved the scene point under the mouse. With a width
    // of 800 and the mouse at x 500, a point that lands at 600 makes 500 the new centre, which
    // brings the point back to 500.
    centerOn(mapToScene(QPoint(width() / 2 + moved.x() - p.x() + a, height() / 2 + moved.y() - p.y() + b)));
    main_view->limit_zoom(*this);
}

void vg_graphics_view_external::paintEvent(QPaintEvent* event)
{
    main_view->paint_background(*this, false);
    QGraphicsView::paintEvent(event);
}

void vg_graphics_view_external::moveEvent(QMoveEvent*)
{
    emit moved(this);
}

void vg_graphics_view_external::resizeEvent(QResizeEvent* event)
{
    fit();
    QGraphicsView::resizeEvent(event);
}
