/*
 * Runs owner-supplied handlers for mouse and paint events, and lays out child widgets by rule. A
 * mouse event goes first to QWidget's own handler and then through the matching map. A paint first
 * re-places the children for the current size, then lets the paint handlers draw with one shared
 * painter. The owner fills the public maps and the child list directly; changes to them take
 * effect at the next event or paint.
 */
#include <vg/widgets/hybrid_widget.h>

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <iostream>

namespace vovez {

namespace {

template <typename Arg>
void run_handlers(std::map<int, qt_hybrid::handler<Arg>> const& handlers, Arg arg)
{
    // An entry with no callable set is passed over and the walk goes on.
    for (auto const& [key, entry] : handlers) {
        bool stop = false;
        if (entry.with_stop)
            entry.with_stop(arg, stop);
        else if (entry.with_event)
            entry.with_event(arg);
        else if (entry.plain)
            entry.plain();
        if (stop)
            break;
    }
}

// Pixels plus a fraction of the extent, in single precision, truncated.
int rule(int px, float rel, int extent)
{
    // rule(10, 0.5, 201) is int(110.5) = 110; a negative sum truncates towards zero, so -7.5 gives
    // -7.
    return int(float(px) + rel * float(extent));
}

}  // namespace

qt_hybrid::qt_hybrid(QWidget* parent) : QWidget(parent) {}

qt_hybrid::~qt_hybrid() = default;

void qt_hybrid::mousePressEvent(QMouseEvent* event)
{
    // QWidget's handler ignores the event, which then goes on to the parent. Run before the
    // owner's handlers, it leaves them free to accept the event.
    QWidget::mousePressEvent(event);
    run_handlers<QMouseEvent*>(handlers_mouse_press, event);
}

void qt_hybrid::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    run_handlers<QMouseEvent*>(handlers_mouse_release, event);
}

void qt_hybrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget's default forwards to the virtual mousePressEvent, so a double click runs the press
    // handlers before its own.
    QWidget::mouseDoubleClickEvent(event);
    run_handlers<QMouseEvent*>(handlers_mouse_double_click, event);
}

void qt_hybrid::mouseMoveEvent(QMouseEvent* event)
{
    QWidget::mouseMoveEvent(event);
    run_handlers<QMouseEvent*>(handlers_mouse_move, event);
}

void qt_hybrid::paintEvent(QPaintEvent* event)
{
    place_children();
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Pen, brush or transform left set by one handler carries over to the next.
    run_handlers<QPainter&>(handlers_paint, painter);
}

void qt_hybrid::place_children()
{
    int const W = width();
    int const H = height();
    for (child_placement const& c : children) {
        if (!c.widget)
            continue;
        int w = rule(c.w_px, c.w_rel, W);
        w = std::max(w, rule(c.min_w_px, c.min_w_rel, W));
        if (c.max_w_px > 0 || c.max_w_rel > 0)
            w = std::min(w, rule(c.max_w_px, c.max_w_rel, W));
        int h = rule(c.h_px, c.h_rel, H);
        // With h_px 50, a minimum of 80 and a maximum of 60, h goes 50, 80, 60.
        h = std::max(h, rule(c.min_h_px, c.min_h_rel, H));
        if (c.max_h_px > 0 || c.max_h_rel > 0)
            h = std::min(h, rule(c.max_h_px, c.max_h_rel, H));

        // The anchor uses the width after both limits: w = 101 with anchor -0.5 shifts x by -50.
        int const x = rule(c.x_px, c.x_rel, W) + int(float(w) * c.anchor_x);
        int const y = rule(c.y_px, c.y_rel, H) + int(float(h) * c.anchor_y);
        c.widget->setGeometry(x, y, w, h);
        // setGeometry is still bound by the fixed size of the previous pass. Going from 100 to 150
        // wide, it leaves 100, and this call makes it 150.
        c.widget->setFixedSize(w, h);
    }

    int running = 0;
    for (child_placement const& c : children) {
        if (c.sequence < 0 || !c.widget)
            continue;
        int const hint = c.widget->sizeHint().width();
        running += c.x_px;
        std::cout << "DEB " << running << " " << hint << std::endl;
        running += c.w_px + hint;
    }
}

}  // namespace vovez
