#pragma once
// The main viewport: a view on the main scene, which holds the photo's scene
// item. It reads the working state through MainWindow::instance on every
// event, never through members of its own.

#include <QGraphicsView>
#include <QLineF>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>

#include <cstdint>
#include <functional>

class QGraphicsScene;
class QWheelEvent;

class vg_graphics_view : public QGraphicsView {
    Q_OBJECT

public:
    // No parent: the window's layout adopts the view.
    explicit vg_graphics_view(QGraphicsScene* scene);
    ~vg_graphics_view() override;

    // Rebuilds the checkerboard tile from the grid settings.
    void init_background();

    // Photo point of a scene point: the identity except over a background
    // image in the composite view, where the photo sits scaled and offset.
    QPointF scene_to_photo(QPointF scene_point) const;
    QPointF photo_to_scene(QPointF photo_point) const;

    // The wheel's zoom factor from the wheel speed setting.
    float wheel_factor(QWheelEvent* event) const;
    // Holds a view's scale between 100 / the longest side of the picture
    // shown (0.001 with no photo) and 100.
    void limit_zoom(QGraphicsView& target) const;
    // Fills what the picture covers in a view with this view's background
    // kind; the background image kind gets the checkerboard only when asked.
    void paint_background(QGraphicsView& target, bool fill_image_background) const;

    // Subject-rectangle edges being dragged.
    bool drag_right = false;
    bool drag_left = false;
    bool drag_top = false;
    bool drag_bottom = false;
    // A brush dab or segment, or a polygon node drag, took the current event.
    bool tool_active = false;
    // Run after the view's scale changed; a copy of MainWindow::zoom_changed.
    std::function<void()> zoom_changed;
    // What lies under the picture: 0 checkerboard (transparent), 1 white,
    // 2 black, 3 the background image.
    std::uint8_t background_type = 0;
    QImage checker_tile;
    // Space is held: the left button pans.
    bool space_held = false;
    QPoint last_mouse_pos{0, 0};
    // The last brush segment in photo pixels; an end of (0, 0) means no
    // stroke yet. Kept after the release for Shift's straight lines.
    QPointF stroke_end{0, 0};
    QPointF stroke_start{0, 0};
    float stroke_radius = 0;
    float stroke_core = 0;
    // Brush layer, polygons or nodes changed since the last release.
    bool needs_update = false;
    // Photo pixels changed by the last edit.
    QRect dirty_rect;
    // The current press drew a dab: only then may moves draw segments from
    // stroke_end, or a pan or node click would leave a stray line.
    bool stroke_pressed = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The brush's hard radius source: 40 screen pixels in photo pixels at x.
    double brush_reference_width(int x, int y) const;
    // Draws one soft segment from a to e into the brush layer and records it.
    void draw_segment(QPointF a, QPointF e, QPointF previous_start);
    // Node of a photo point in fractions of the photo, clamped to -0.5..1.5.
    QPointF normalised_node(QPointF photo_point) const;
    void region_refresh(bool fast);
    void pan_by(QPoint from, QPoint to);
    // Shifts the photo over the background image by a mouse move (the photo
    // follows the mouse); fine divides the move by 10.
    void move_photo_by(QPoint delta, bool fine);
    // The subject rectangle's frame band: which edge strips the pointer is in.
    struct edge_hits {
        bool right = false;
        bool left = false;
        bool top = false;
        bool bottom = false;
    };
    bool subject_rect_editable() const;
    edge_hits subject_rect_hits(QPoint pos) const;
    bool set_edge_cursor(bool right, bool left, bool top, bool bottom);
    void drag_subject_rect(QPoint pos);
    // Tool guides in viewport pixels, over the scene.
    void paint_overlay();
};

// A polygon edge kept clear of its node circles: cut by the node radius
// (11 for a big, selected node, else 7) at each end asked for.
extern std::function<QLineF(float x1, float y1, float x2, float y2, bool big_start, bool big_end, bool cut_start,
                            bool cut_end)>
    shorten_line;
