#pragma once
// The mask panel's histogram view: two draggable knots on a track above a
// grey gradient pick the black and the white point, a handle below the bar
// picks the midrange (grey balance).
//
// Values run 0..1 along the track: a value v sits at x = v * 358 + 10, and a
// knot at x gives max(x - 10, 0) / 358. The knot further right is always the
// white point; roles follow the positions at every use. Equal points are
// reported 0.0002 apart (white + 0.0001, black - 0.0001).
//
// Callbacks run from 1 ms single shots (a right click on the handle runs its
// callback at once). disable_notifier() parks them, enable_notifier()
// restores them; moves made while parked report nothing.
//
// GUI thread only.

#include <vg/ops/color_histogram.h>

#include <QGraphicsItem>
#include <QGraphicsView>
#include <QImage>
#include <QPointF>

#include <functional>

namespace vg {

class black_white_point_optimizer;

class black_white_point_optimizer_knot : public QGraphicsItem {
public:
    explicit black_white_point_optimizer_knot(black_white_point_optimizer& optimizer);
    ~black_white_point_optimizer_knot() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    QImage image;
    QPointF manual_pos{0, 0};
    std::function<void()> on_change;
    std::function<void()> on_release;
    black_white_point_optimizer& optimizer;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    // Holds the knot on the track: x within 10 .. scene width - 13, y 0.
    QVariant itemChange(GraphicsItemChange change, QVariant const& value) override;
};

class black_white_point_optimizer_midrange : public QGraphicsItem {
public:
    black_white_point_optimizer_midrange(black_white_point_optimizer& optimizer,
                                         black_white_point_optimizer_knot* knot_a,
                                         black_white_point_optimizer_knot* knot_b);
    ~black_white_point_optimizer_midrange() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

    QImage image;
    std::function<void()> on_change;
    black_white_point_optimizer& optimizer;
    black_white_point_optimizer_knot* knot_a;
    black_white_point_optimizer_knot* knot_b;

protected:
    // A right click returns the midrange to 0.5.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    // Holds the handle between the knots (2 px right of the left one, 1 px
    // left of the right one), y 107.
    QVariant itemChange(GraphicsItemChange change, QVariant const& value) override;
};

class black_white_point_optimizer : public QGraphicsView {
    Q_OBJECT

public:
    explicit black_white_point_optimizer(bool with_midrange);
    ~black_white_point_optimizer() override;

    void reset_knots();
    void set_value_white(float value);
    void set_value_black(float value);
    void set_value_white_manual(float value);
    void set_value_black_manual(float value);
    void set_value_midrange(float value);
    void update_value_midrange_by_value();
    void update_value_midrange_by_pos();

    void set_change_notifier(std::function<void()> const& notifier) const;
    void set_change_finished_notifier(std::function<void()> const& notifier) const;
    void set_change_notifier_midrange(std::function<void()> const& notifier) const;
    void disable_notifier();
    void enable_notifier();

    // The knot further right (the second one unless the first lies further).
    black_white_point_optimizer_knot* knot_right() const;
    black_white_point_optimizer_knot* knot_left() const;
    // Length of the handle's, the histogram's and the gradient's track.
    float track_length() const;
    // The handle's x for the current values; midrange clamped to 0..1 first.
    float midrange_x();
    // Re-places the handle from the values with the notifiers parked.
    void replace_midrange();

    float value_white = 1;
    float value_black = 0;
    float value_white_manual = 1;
    float value_black_manual = 0;
    float value_midrange = 0.5f;

    std::function<void()> parked_change;
    std::function<void()> parked_release;
    std::function<void()> parked_midrange;

    black_white_point_optimizer_knot* knot_first = nullptr;
    black_white_point_optimizer_knot* knot_second = nullptr;
    black_white_point_optimizer_midrange* midrange = nullptr;

    color_histogram histogram;
    int margin = 13;
    QImage background;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void read_values_from_knots();
};

}  // namespace vg
