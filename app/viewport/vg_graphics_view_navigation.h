#pragma once
// The overview of the main scene in the Navigator panel.

#include <QGraphicsView>

class vg_graphics_view;

class vg_graphics_view_navigation : public QGraphicsView {
    Q_OBJECT

public:
    // A view on the main view's scene, without parent.
    explicit vg_graphics_view_navigation(vg_graphics_view* main);

    vg_graphics_view* main_view;
};
