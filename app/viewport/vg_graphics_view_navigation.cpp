/*
 * Shows the main view's scene in small and steers the main view: a mouse position here is mapped
 * to a scene point, on which the main view is centred. Painting goes the other way, mapping the
 * main view's visible area through the shared scene into this view to draw the frame.
 */
#include "viewport/vg_graphics_view_navigation.h"

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

QPoint rounded(QPointF p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

}  // namespace

vg_graphics_view_navigation::vg_graphics_view_navigation(vg_graphics_view* main)
    : QGraphicsView(main->scene()), main_view(main)
{
    setStyleSheet(QStringLiteral("background-color:rgb(0,0,0);"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void vg_graphics_view_navigation::fit()
{
    fitInView(scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
}

void vg_graphics_view_navigation::mousePressEvent(QMouseEvent* event)
{
    // The base class handles the press first; the main view is then centred whether or not an item
    // took it.
    QGraphicsView::mousePressEvent(event);
    main_view->centerOn(mapToScene(rounded(event->localPos())));
}

void vg_graphics_view_navigation::mouseMoveEvent(QMouseEvent* event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (event->buttons() != Qt::NoButton)
        main_view->centerOn(mapToScene(rounded(event->localPos())));
}

void vg_graphics_view_navigation::paintEvent(QPaintEvent* event)
{
    main_view->paint_background(*this, true);
    QGraphicsView::paintEvent(event);

    // The "No background image loaded." placeholder has nothing to navigate:
    // no frame is drawn across its text.
    MainWindow const* window = MainWindow::instance;
    if (window != nullptr && window->view_mode == 2 && window->background_view_image.impl.isNull())
        return;

    // The main view's visible part, clear of its scroll bar's room.
    QRect const visible(QPoint(2, 2), QPoint(main_view->width() - 9, main_view->height() - 19));
    // Goes by way of the scene because the two views have different transforms. A main view of 809
    // x 619 gives the corners (2, 2) and (800, 600).
    QRectF const in_scene = main_view->mapToScene(visible).boundingRect();
    QRect const frame = mapFromScene(in_scene).boundingRect();

    QPainter painter(viewport());
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 150), 2));
    painter.drawRect(frame);
    painter.setPen(QPen(QColor(255, 255, 255, 150), 2));
    // Two pixels further out than the dark frame, so the light one lies round it and one of them
    // stands out on any picture.
    painter.drawRect(frame.adjusted(-2, -2, 2, 2));
}
