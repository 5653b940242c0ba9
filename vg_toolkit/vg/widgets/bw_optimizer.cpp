/*
 * Shows a histogram above a grey gradient and lets the user pick a black point, a white point and
 * a midrange by dragging scene items. The knot positions are the source of truth: itemChange
 * limits a move and schedules the callback, and each paint of the view reads the black and white
 * values back from the knots before drawing. The midrange works the other way round, since the
 * handle is placed from value_midrange and read back only on request. Code that must move items
 * silently wraps the move in disable_notifier and enable_notifier.
 */
#include <vg/widgets/bw_optimizer.h>

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vg {

namespace {

constexpr float track_scale = 358.0f;  // value 0..1 -> x 10..368
constexpr float track_start = 10.0f;

float value_of_x(double x)
{
    // An x left of the track gives 0: the manual position -25.8, stored for -0.1, reads back as 0.
    // There is no upper limit here.
    return float(std::max(x - 10.0, 0.0) / 358.0);
}

// Equal points are reported apart, white above black.
void pull_apart(float& white, float& black)
{
    // The gap keeps white - black nonzero, which update_value_midrange_by_pos divides by. The
    // results may leave 0..1: two knots at x 368 give 1.0001 and 0.9999.
    if (white == black) {
        white += 0.0001f;
        black -= 0.0001f;
    }
}

void update_first_view(QGraphicsScene* scene)
{
    QList<QGraphicsView*> const views = scene->views();
    if (!views.isEmpty())
        views.first()->update();
}

QImage load_ball()
{
    return QImage(":/gui/ball.png");
}

void paint_item(QPainter* painter, QImage const& image, QLineF const& line)
{
    painter->setPen(QPen(QColor(207, 207, 207, 255), 1));
    painter->drawLine(line);
    painter->drawImage(QPointF(-(image.width() / 2), 0), image);
}

}  // namespace

// ---------------------------------------------------------------- knot

black_white_point_optimizer_knot::black_white_point_optimizer_knot(
    black_white_point_optimizer& optimizer)
    : image(load_ball()), optimizer(optimizer)
{
    // Without ItemSendsGeometryChanges Qt would not pass moves to itemChange, and nothing would
    // hold the knot on the track.
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
}

black_white_point_optimizer_knot::~black_white_point_optimizer_knot() = default;

QRectF black_white_point_optimizer_knot::boundingRect() const
{
    return QRectF(-(image.width() / 2), 0, image.width(), 103);
}

void black_white_point_optimizer_knot::paint(QPainter* painter, QStyleOptionGraphicsItem const*,
                                              QWidget*)
{
    paint_item(painter, image, QLineF(0, 5, 0, 105));
}

void black_white_point_optimizer_knot::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mousePressEvent(event);
}

void black_white_point_optimizer_knot::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseMoveEvent(event);
    // The knot has moved, but value_white and value_black follow a drag only when the view paints,
    // so the handle is re-placed a little later from the values current then. The optimizer as
    // context drops the shot if the view is destroyed first.
    QTimer::singleShot(1, &optimizer, [opt = &optimizer] { opt->replace_midrange(); });
}

void black_white_point_optimizer_knot::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseReleaseEvent(event);
    QTimer::singleShot(1, &optimizer, [opt = &optimizer] { opt->replace_midrange(); });
    if (on_release)
        on_release();
}

QVariant black_white_point_optimizer_knot::itemChange(GraphicsItemChange change,
                                                      QVariant const& value)
{
    if (change != ItemPositionChange || !scene())
        return QGraphicsItem::itemChange(change, value);

    // In the 381 px wide scene the upper limit is 368, so x 10..368 matches values 0..1; the 9
    // passed by reset_knots becomes 10.
    double x = std::max(value.toPointF().x(), 10.0);
    x = std::min(x, scene()->sceneRect().width() - 13.0);
    QPointF const held(x, 0);
    update_first_view(scene());
    if (on_change) {
        // Only moves made with a change callback in place count as manual. A move while parked
        // changes the plain value at the next paint and leaves the manual one.
        manual_pos = held;
        // Cleared by the time it fires (notifiers parked): nothing runs.
        QTimer::singleShot(1, &optimizer, [this] {
            if (on_change)
                on_change();
        });
    }
    // Qt stores this position after the return. A callback run directly from here would still read
    // the old x().
    return held;
}

// ---------------------------------------------------------------- midrange handle

black_white_point_optimizer_midrange::black_white_point_optimizer_midrange(
    black_white_point_optimizer& optimizer, black_white_point_optimizer_knot* knot_a,
    black_white_point_optimizer_knot* knot_b)
    : image(load_ball()), optimizer(optimizer), knot_a(knot_a), knot_b(knot_b)
{
    setFlags(ItemIsMovable | ItemSendsGeometryChanges);
}

black_white_point_optimizer_midrange::~black_white_point_optimizer_midrange() = default;

QRectF black_white_point_optimizer_midrange::boundingRect() const
{
    return QRectF(-(image.width() / 2), 0, image.width(), 103);
}

void black_white_point_optimizer_midrange::paint(QPainter* painter,
                                                  QStyleOptionGraphicsItem const*, QWidget*)
{
    paint_item(painter, image, QLineF(0, 5, 0, -90));
}

void black_white_point_optimizer_midrange::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mousePressEvent(event);
    if (event->button() != Qt::RightButton)
        return;
    // Set before the move, because midrange_x computes from it. Parking is there to keep setPos
    // from scheduling a second report besides the direct call below.
    optimizer.value_midrange = 0.5f;
    optimizer.disable_notifier();
    setPos(optimizer.midrange_x(), 105);
    optimizer.enable_notifier();
    // Reported at once, not from a timer.
    if (on_change)
        on_change();
}

QVariant black_white_point_optimizer_midrange::itemChange(GraphicsItemChange change,
                                                         QVariant const& value)
{
    if (change != ItemPositionChange || !scene())
        return QGraphicsItem::itemChange(change, value);

    // Knots at 10 and 368 let the handle go from 12 to 367. With both knots at 100, a is 102 and b
    // is 99; the outer min then lets b win, where std::clamp would be undefined.
    int const a = int(std::min(knot_a->x(), knot_b->x()) + 2);
    int const b = int(std::max(knot_a->x(), knot_b->x()) - 1);
    double const x = std::min(double(b), std::max(double(a), value.toPointF().x()));
    update_first_view(scene());
    if (on_change) {
        QTimer::singleShot(1, &optimizer, [this] {
            if (on_change)
                on_change();
        });
    }
    // y is fixed here, so the 105 and 98 that callers pass to setPos have no effect.
    return QPointF(x, 107);
}

// ---------------------------------------------------------------- view

black_white_point_optimizer::black_white_point_optimizer(bool with_midrange)
    : QGraphicsView(static_cast<QWidget*>(nullptr)), background(":/gui/background_histogram_b_w.png")
{
    setFixedSize(381, with_midrange ? 122 : 105);
    setStyleSheet("background-color:rgb(47,47,47);border-color:rgba(255,255,0,0);border-style:none;");
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* scene = new QGraphicsScene(this);
    // Scene and view share one size and never scroll, so scene coordinates equal the viewport
    // coordinates used in paintEvent.
    scene->setSceneRect(0, 0, width(), height());
    setScene(scene);

    knot_first = new black_white_point_optimizer_knot(*this);
    knot_second = new black_white_point_optimizer_knot(*this);
    scene->addItem(knot_first);
    scene->addItem(knot_second);
    if (with_midrange) {
        midrange = new black_white_point_optimizer_midrange(*this, knot_first, knot_second);
        scene->addItem(midrange);
    }

    value_white_manual = 1;
    // Both knots are still at x 0, and the tie makes knot_second the right one. reset_knots sends
    // that same knot to the right end, so the manual positions sit on the matching knots.
    knot_right()->manual_pos = QPointF(368, 0);
    value_black_manual = 0;
    knot_left()->manual_pos = QPointF(10, 0);
    repaint();
    reset_knots();
}

black_white_point_optimizer::~black_white_point_optimizer() = default;

black_white_point_optimizer_knot* black_white_point_optimizer::knot_right() const
{
    return knot_first->x() > knot_second->x() ? knot_first : knot_second;
}

black_white_point_optimizer_knot* black_white_point_optimizer::knot_left() const
{
    return knot_right() == knot_first ? knot_second : knot_first;
}

float black_white_point_optimizer::track_length() const
{
    // 381 - 1 - 13 - 8 = 359, counted from x 9: value 1 lands on 368 like the white knot, value 0
    // one pixel left of the black knot's 10.
    return float(width() - 1 - margin - 8);
}

void black_white_point_optimizer::reset_knots()
{
    disable_notifier();
    knot_first->setPos(9, 0);
    knot_second->setPos(width() - margin, 0);
    if (midrange)
        midrange->setPos(midrange_x(), 105);
    enable_notifier();
}

// Both values are read back because the move can swap the roles: with black at 0.4 (x 153.2),
// setting white to 0.2 puts the knot at 81.6 and yields white 0.4, black 0.2. With a change
// callback set, the move is also reported and counts as manual.
void black_white_point_optimizer::set_value_white(float value)
{
    knot_right()->setPos(value * track_scale + track_start, 0);
    value_white = value_of_x(knot_right()->x());
    value_black = value_of_x(knot_left()->x());
    pull_apart(value_white, value_black);
}

void black_white_point_optimizer::set_value_black(float value)
{
    knot_left()->setPos(value * track_scale + track_start, 0);
    value_white = value_of_x(knot_right()->x());
    value_black = value_of_x(knot_left()->x());
    pull_apart(value_white, value_black);
}

// The knot itself stays put. The position is stored too, since the next paint recomputes the
// manual value from it. The right knot is looked up now, so place the knots before setting manual
// values.
void black_white_point_optimizer::set_value_white_manual(float value)
{
    value_white_manual = value;
    knot_right()->manual_pos = QPointF(value * track_scale + track_start, 0);
}

void black_white_point_optimizer::set_value_black_manual(float value)
{
    value_black_manual = value;
    knot_left()->manual_pos = QPointF(value * track_scale + track_start, 0);
}

void black_white_point_optimizer::set_value_midrange(float value)
{
    value_midrange = value;
}

float black_white_point_optimizer::midrange_x()
{
    value_midrange = std::clamp(value_midrange, 0.0f, 1.0f);
    // Midrange is a fraction of the span between the points: black 0.2, white 0.8 and midrange 0.5
    // give 9 + 359 * 0.5 = 188.5.
    return 9.0f + track_length() * (value_black + value_midrange * (value_white - value_black));
}

void black_white_point_optimizer::update_value_midrange_by_value()
{
    if (!midrange)
        return;
    disable_notifier();
    midrange->setPos(midrange_x(), 105);
    enable_notifier();
}

void black_white_point_optimizer::update_value_midrange_by_pos()
{
    if (!midrange)
        return;
    float const x = float(midrange->x());
    // Inverse of midrange_x: x 188.5 with black 0.2 and white 0.8 gives (0.5 - 0.2) / 0.6 = 0.5.
    // As itemChange keeps the handle inside the knots, a full span yields about 0.008 to 0.997.
    value_midrange = std::clamp(((x - 9.0f) / track_length() - value_black) / (value_white - value_black),
                                0.0f, 1.0f);
    // Not parked: a set midrange callback is scheduled when the handle moves.
    midrange->setPos(midrange_x(), 98);
}

void black_white_point_optimizer::replace_midrange()
{
    if (!midrange)
        return;
    update_value_midrange_by_value();
    midrange->update();
}

void black_white_point_optimizer::set_change_notifier(std::function<void()> const& notifier) const
{
    knot_first->on_change = notifier;
    knot_second->on_change = notifier;
}

void black_white_point_optimizer::set_change_finished_notifier(
    std::function<void()> const& notifier) const
{
    knot_first->on_release = notifier;
    knot_second->on_release = notifier;
}

void black_white_point_optimizer::set_change_notifier_midrange(
    std::function<void()> const& notifier) const
{
    if (midrange)
        midrange->on_change = notifier;
}

void black_white_point_optimizer::disable_notifier()
{
    // Already parked (or never set): keep what the first call parked.
    if (!knot_first->on_change)
        return;
    parked_change = knot_first->on_change;
    parked_release = knot_first->on_release;
    knot_first->on_change = nullptr;
    knot_second->on_change = nullptr;
    knot_first->on_release = nullptr;
    knot_second->on_release = nullptr;
    if (midrange) {
        parked_midrange = midrange->on_change;
        midrange->on_change = nullptr;
    }
}

// Pairs do not nest: the first enable restores everything, so a caller that parks and then calls
// reset_knots has live callbacks afterwards. A callback set while parked is overwritten here.
void black_white_point_optimizer::enable_notifier()
{
    if (!parked_change)
        return;
    knot_first->on_change = parked_change;
    knot_second->on_change = parked_change;
    knot_first->on_release = parked_release;
    knot_second->on_release = parked_release;
    if (midrange)
        midrange->on_change = parked_midrange;
}

void black_white_point_optimizer::read_values_from_knots()
{
    black_white_point_optimizer_knot const* right = knot_right();
    black_white_point_optimizer_knot const* left = knot_left();
    value_white = value_of_x(right->x());
    value_black = value_of_x(left->x());
    value_white_manual = value_of_x(right->manual_pos.x());
    value_black_manual = value_of_x(left->manual_pos.x());
    pull_apart(value_white, value_black);
    pull_apart(value_white_manual, value_black_manual);
}

void black_white_point_optimizer::paintEvent(QPaintEvent* event)
{
    {
        int const W = width();
        float const T = track_length();
        // The enclosing block ends this painter before the base class paints the items on the same
        // viewport, over this background.
        QPainter painter(viewport());

        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(47, 47, 47, 255));
        painter.drawRect(QRect(QPoint(-1, -1), QPoint(W - 1, 119)));

        read_values_from_knots();

        painter.drawImage(QPoint(8, 15), background);

        bool any_bin = false;
        for (int i = 0; i < 256; ++i)
            any_bin = any_bin || histogram.bins[i] > 0;
        if (any_bin) {
            QPolygonF outline;
            outline.reserve(258);
            outline << QPointF(10, 94);
            for (int i = 0; i < 256; ++i) {
                float const b = histogram.bins[i];
                // The logarithm lifts small bins: 0 lies on the base line y 94, 1 at y 20, and 0.1
                // at about 73 where a linear scale would give 87.
                outline << QPointF(10.0f + T * float(i) / 256.0f,
                                   20.0f + 74.0f * (1.0f - std::log10(9.0f * b + 1.0f)));
            }
            outline << QPointF(9.0f + T, 94);
            painter.setPen(QPen(QColor(255, 255, 255, 0), 1.5));
            painter.setBrush(QColor(202, 206, 202, 128));
            painter.drawPolygon(outline, Qt::OddEvenFill);
        }

        QLinearGradient gradient(value_black * (T + 3) + 8, 0, value_white * (T + 3) + 8, 0);
        gradient.setColorAt(0, QColor(0, 0, 0, 255));
        // Kept off 0 and 1 because a stop set at an occupied position replaces the one there: at 0
        // the grey would overwrite the black.
        gradient.setColorAt(std::clamp(value_midrange, 0.0001f, 0.9999f), QColor(128, 128, 128, 255));
        gradient.setColorAt(1, QColor(255, 255, 255, 255));
        painter.setPen(QPen(QColor(23, 23, 23, 255), 1));
        painter.setBrush(gradient);
        painter.drawRect(QRect(QPoint(9, 96), QPoint(int(T + 1) + 8, 105)));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(QPoint(8, 96), QPoint(int(T + 3) + 7, 105)));
        painter.drawRect(QRect(QPoint(9, 96), QPoint(int(T + 1) + 8, 105)));
    }
    QGraphicsView::paintEvent(event);
}

}  // namespace vg
