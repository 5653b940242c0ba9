#pragma once
// A widget assembled from ordered handler lists instead of overridden
// methods, with children placed by relative rules.
//
// Each event walks its map in ascending key order. An entry runs at most one
// of its callables: with_stop if set, else with_event, else plain; a
// with_stop handler that sets `stop` ends the walk.
//
// Children are re-placed at every paint. Each rule is pixels plus a fraction
// of the widget's width W or height H, summed in single precision and
// truncated:
//   w = max(w_px + w_rel W, min_w_px + min_w_rel W), then capped by
//       max_w_px + max_w_rel W when either part is above 0 (the cap wins);
//   x = (x_px + x_rel W) + w * anchor_x      (anchor -0.5 centres on x).
// Placements with sequence >= 0 are listed on standard output ("DEB ...").
//
// GUI thread only.

#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QMouseEvent;
class QPainter;

namespace vovez {

class qt_hybrid : public QWidget {
    Q_OBJECT

public:
    template <typename Arg>
    struct handler {
        std::function<void()> plain;
        std::function<void(Arg)> with_event;
        std::function<void(Arg, bool& stop)> with_stop;
    };
    using paint_handler = handler<QPainter&>;
    using mouse_handler = handler<QMouseEvent*>;

    struct child_placement {
        QWidget* widget = nullptr;
        int x_px = 0, y_px = 0;
        float x_rel = 0, y_rel = 0;
        int w_px = 0, h_px = 0;
        float w_rel = 0, h_rel = 0;
        float anchor_x = 0, anchor_y = 0;
        int min_w_px = 0, min_h_px = 0;
        float min_w_rel = 0, min_h_rel = 0;
        int max_w_px = 0, max_h_px = 0;
        float max_w_rel = 0, max_h_rel = 0;
        int sequence = -1;  // negative: not in the diagnostic listing
    };

    explicit qt_hybrid(QWidget* parent = nullptr);
    ~qt_hybrid() override;

    // Applies the placement rules for the current size.
    void place_children();

    std::map<int, paint_handler> handlers_paint;
    std::map<int, mouse_handler> handlers_mouse_press;
    std::map<int, mouse_handler> handlers_mouse_release;
    std::map<int, mouse_handler> handlers_mouse_double_click;
    std::map<int, mouse_handler> handlers_mouse_move;
    std::vector<child_placement> children;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vovez
