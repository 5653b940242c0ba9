#pragma once
// The main viewport: a view on the main scene, which holds the photo's scene
// item. It reads the working state through MainWindow::instance.

#include <QGraphicsView>

#include <cstdint>
#include <functional>

class QGraphicsScene;

class vg_graphics_view : public QGraphicsView {
    Q_OBJECT

public:
    // No parent: the window's layout adopts the view.
    explicit vg_graphics_view(QGraphicsScene* scene);

    // Run after the view's scale changed; a copy of MainWindow::zoom_changed.
    std::function<void()> zoom_changed;
    // What lies under the picture: 0 checkerboard (transparent), 1 white,
    // 2 black, 3 the background image.
    std::uint8_t background_type = 0;
};
