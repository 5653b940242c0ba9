#pragma once
// The overview of the main scene in the Navigator panel.

#include <QGraphicsView>

class vg_graphics_view;

class vg_graphics_view_navigation : public QGraphicsView {
    Q_OBJECT

public:
    // A view on the main view's scene, without parent.
    explicit vg_graphics_view_navigation(vg_graphics_view* main);

    // Shows all items of the scene, keeping their proportions.
    void fit();

    vg_graphics_view* main_view;

protected:
    // A click, or a drag with any button, centres the main view there.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // The picture, then a frame round what the main view shows.
    void paintEvent(QPaintEvent* event) override;
};
