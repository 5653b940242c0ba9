#pragma once
// The external preview window: a top-level view, for a screen facing the
// customer, on a scene of its own that mirrors the main scene's item.

#include <QGraphicsView>

class QGraphicsScene;
class vg_graphics_view;

class vg_graphics_view_external : public QGraphicsView {
    Q_OBJECT

public:
    // `scene` defaults to the main view's scene when null.
    vg_graphics_view_external(vg_graphics_view* main, QWidget* parent, QGraphicsScene* scene);

    // The scene rectangle becomes the items' extent, shown whole.
    void fit();

    vg_graphics_view* main_view;

signals:
    // The window moved, maybe to another screen with another profile.
    void moved(QWidget* widget);

protected:
    // Zoom about the mouse; Alt with a brush chosen moves the smoothness.
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};
