#include <vg/widgets/bw_optimizer.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

using optimizer = vg::black_white_point_optimizer;

// Lets the 1 ms single shots run. qWait may return right after a sleep
// that a loaded machine stretched past its end, without another look at the
// timers; the last pass runs those that are due by now, which every 1 ms
// shot started before the wait is.
void settle()
{
    QTest::qWait(20);
    QCoreApplication::processEvents();
}

// Waits until an expected report has arrived (a loaded machine may run the
// single shots late), then a little longer so that a duplicate would show.
template <class Predicate>
void settle_until(Predicate done)
{
    QTest::qWaitFor(done, 5000);
    settle();
}

void send_mouse(optimizer& view, QEvent::Type type, QPoint at, Qt::MouseButton button,
                Qt::MouseButtons held)
{
    QWidget* viewport = view.viewport();
    QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &event);
}

// A drag with the left button from `from` to `to` (viewport coordinates).
void drag(optimizer& view, QPoint from, QPoint to)
{
    send_mouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

struct shown_optimizer {
    explicit shown_optimizer(bool with_midrange = true) : view(with_midrange)
    {
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    optimizer view;
};

TEST(BlackWhiteOptimizer, SizesAndStartingPlaces)
{
    optimizer with(true);
    optimizer without(false);
    EXPECT_EQ(with.size(), QSize(381, 122));
    EXPECT_EQ(without.size(), QSize(381, 105));
    EXPECT_EQ(with.scene()->sceneRect(), QRectF(0, 0, 381, 122));
    EXPECT_EQ(without.midrange, nullptr);
    ASSERT_NE(with.midrange, nullptr);
    EXPECT_EQ(with.background.size(), QSize(363, 80));
    EXPECT_EQ(with.knot_first->image.size(), QSize(15, 15));
    EXPECT_EQ(with.knot_first->boundingRect(), QRectF(-7, 0, 15, 103));

    // The first knot is held at 10 and is the black one.
    EXPECT_EQ(with.knot_first->pos(), QPointF(10, 0));
    EXPECT_EQ(with.knot_second->pos(), QPointF(368, 0));
    EXPECT_EQ(with.knot_left(), with.knot_first);
    EXPECT_EQ(with.knot_right()->manual_pos, QPointF(368, 0));
    EXPECT_EQ(with.knot_left()->manual_pos, QPointF(10, 0));
    EXPECT_FLOAT_EQ(with.track_length(), 359);
    EXPECT_FLOAT_EQ(with.midrange->x(), 9 + 359 * 0.5f);
    EXPECT_EQ(with.midrange->y(), 107);
    EXPECT_EQ(with.value_white, 1);
    EXPECT_EQ(with.value_black, 0);
    EXPECT_EQ(with.value_midrange, 0.5f);
}

TEST(BlackWhiteOptimizer, ValueSettersPlaceTheKnotsOnTheTrack)
{
    optimizer view(true);
    struct {
        float given;
        qreal x;
        float value;
    } const cases[] = {{0.5f, 189, 0.5f}, {-1, 10, 0}, {2, 368, 1}, {0.75f, 278.5, 0.75f}};
    for (auto const& c : cases) {
        // Where the moved knot meets the other one, the two are pulled apart.
        view.reset_knots();
        view.set_value_white(c.given);
        EXPECT_EQ(view.knot_second->x(), c.x) << c.given;
        EXPECT_NEAR(view.value_white, c.value, 0.00011) << c.given;
        view.reset_knots();
        view.set_value_black(c.given);
        EXPECT_EQ(view.knot_first->x(), c.x) << c.given;
        EXPECT_NEAR(view.value_black, c.value, 0.00011) << c.given;
    }
}

TEST(BlackWhiteOptimizer, KnotsAtOnePlaceArePulledApart)
{
    shown_optimizer shown;
    optimizer& view = shown.view;
    view.set_value_black(0.5f);
    view.set_value_white(0.5f);
    EXPECT_EQ(view.knot_first->x(), view.knot_second->x());
    EXPECT_FLOAT_EQ(view.value_white, 0.5001f);
    EXPECT_FLOAT_EQ(view.value_black, 0.4999f);
    view.value_white = view.value_black = 0;
    view.viewport()->grab();
    EXPECT_FLOAT_EQ(view.value_white, 0.5001f);
    EXPECT_FLOAT_EQ(view.value_black, 0.4999f);
}

TEST(BlackWhiteOptimizer, DraggingBlackPastWhiteSwapsTheRoles)
{
    shown_optimizer shown;
    optimizer& view = shown.view;
    int changes = 0;
    view.set_change_notifier([&] { ++changes; });
    view.set_value_white(0.5f);  // second knot at 189
    settle();
    changes = 0;

    drag(view, QPoint(10, 7), QPoint(300, 7));
    EXPECT_EQ(changes, 0) << "reported from a timer";
    settle_until([&] { return changes > 0; });
    EXPECT_GT(changes, 0);
    EXPECT_EQ(view.knot_first->pos(), QPointF(300, 0));
    EXPECT_EQ(view.knot_first->manual_pos, QPointF(300, 0));
    EXPECT_EQ(view.knot_right(), view.knot_first);

    view.viewport()->grab();
    EXPECT_FLOAT_EQ(view.value_white, (300 - 10) / 358.0f);
    EXPECT_FLOAT_EQ(view.value_black, 0.5f);
    EXPECT_FLOAT_EQ(view.value_white_manual, (300 - 10) / 358.0f);

    // The handle was re-placed between the knots after the drag.
    float const expected = 9 + 359 * (view.value_black + 0.5f * (view.value_white - view.value_black));
    view.replace_midrange();
    EXPECT_FLOAT_EQ(view.midrange->x(), expected);

    // Dragged beyond the track, a knot stays on it.
    drag(view, QPoint(300, 7), QPoint(500, 60));
    EXPECT_EQ(view.knot_first->pos(), QPointF(368, 0));
}

TEST(BlackWhiteOptimizer, HandleStaysBetweenTheKnots)
{
    optimizer view(true);
    view.set_value_black(0.2f);  // x 81.6
    view.set_value_white(0.8f);  // x 296.4
    view.midrange->setPos(0, 0);
    EXPECT_EQ(view.midrange->pos(), QPointF(83, 107));
    view.midrange->setPos(1000, 50);
    EXPECT_EQ(view.midrange->pos(), QPointF(295, 107));
    view.midrange->setPos(150.5, 0);
    EXPECT_EQ(view.midrange->pos(), QPointF(150.5, 107));
}

TEST(BlackWhiteOptimizer, MidrangeFollowsTheHandle)
{
    optimizer view(true);
    int calls = 0;
    view.set_change_notifier([] {});  // parking needs a knot callback
    view.set_change_notifier_midrange([&] { ++calls; });
    view.midrange->setPos(9 + 359 * 0.25f, 0);
    settle_until([&] { return calls >= 1; });
    EXPECT_EQ(calls, 1);
    view.update_value_midrange_by_pos();
    EXPECT_FLOAT_EQ(view.value_midrange, 0.25f);
    EXPECT_EQ(view.midrange->y(), 107);
    settle();

    calls = 0;
    view.set_value_midrange(3);
    EXPECT_EQ(view.value_midrange, 3.0f) << "stored as given";
    view.update_value_midrange_by_value();  // clamped to 1, moved while parked
    EXPECT_EQ(view.value_midrange, 1.0f);
    EXPECT_FLOAT_EQ(view.midrange->x(), std::min(9 + 359.0f, 367.0f));
    settle();
    EXPECT_EQ(calls, 0);
}

TEST(BlackWhiteOptimizer, RightClickOnTheHandleResetsTheMidrangeAtOnce)
{
    shown_optimizer shown;
    optimizer& view = shown.view;
    int calls = 0;
    view.set_change_notifier([] {});  // parking needs a knot callback
    view.set_change_notifier_midrange([&] { ++calls; });
    view.value_midrange = 0.2f;
    view.update_value_midrange_by_value();
    QPoint const handle(int(view.midrange->x()), 113);

    send_mouse(view, QEvent::MouseButtonPress, handle, Qt::LeftButton, Qt::LeftButton);
    send_mouse(view, QEvent::MouseButtonRelease, handle, Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_FLOAT_EQ(view.value_midrange, 0.2f);
    EXPECT_EQ(calls, 0);

    send_mouse(view, QEvent::MouseButtonPress, handle, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(view.value_midrange, 0.5f);
    EXPECT_EQ(calls, 1);
    EXPECT_FLOAT_EQ(view.midrange->x(), 9 + 359 * 0.5f);
    send_mouse(view, QEvent::MouseButtonRelease, handle, Qt::RightButton, Qt::NoButton);
    settle_until([&] { return calls >= 1; });
    EXPECT_EQ(calls, 1) << "no timer on top";
}

TEST(BlackWhiteOptimizer, NotifiersParkAndRestore)
{
    optimizer view(true);
    int changes = 0, releases = 0, midranges = 0;
    view.set_change_notifier([&] { ++changes; });
    view.set_change_finished_notifier([&] { ++releases; });
    view.set_change_notifier_midrange([&] { ++midranges; });

    view.disable_notifier();
    view.disable_notifier();  // keeps what the first call parked
    EXPECT_FALSE(view.knot_first->on_change);
    EXPECT_FALSE(view.knot_second->on_release);
    EXPECT_FALSE(view.midrange->on_change);
    view.set_value_white(0.6f);
    view.midrange->setPos(150, 0);
    settle();
    EXPECT_EQ(changes + releases + midranges, 0);

    view.enable_notifier();
    ASSERT_TRUE(view.knot_first->on_change);
    ASSERT_TRUE(view.knot_second->on_release);
    ASSERT_TRUE(view.midrange->on_change);
    view.knot_second->on_release();
    EXPECT_EQ(releases, 1);
    view.set_value_white(0.7f);
    EXPECT_EQ(view.knot_second->manual_pos, QPointF(0.7f * 358 + 10, 0));
    settle_until([&] { return changes >= 1; });
    EXPECT_EQ(changes, 1);

    // A report already scheduled is dropped when parked before it fires.
    view.set_value_white(0.8f);
    view.disable_notifier();
    settle();
    EXPECT_EQ(changes, 1);
}

TEST(BlackWhiteOptimizer, ManualSettersMoveNoKnot)
{
    optimizer view(true);
    view.set_value_white_manual(0.6f);
    view.set_value_black_manual(0.1f);
    EXPECT_EQ(view.value_white_manual, 0.6f);
    EXPECT_EQ(view.knot_second->x(), 368);
    EXPECT_EQ(view.knot_second->manual_pos, QPointF(0.6f * 358 + 10, 0));
    EXPECT_EQ(view.knot_first->manual_pos, QPointF(0.1f * 358 + 10, 0));
    view.viewport()->grab();
    EXPECT_FLOAT_EQ(view.value_white_manual, 0.6f);
    EXPECT_FLOAT_EQ(view.value_black_manual, 0.1f);
}

TEST(BlackWhiteOptimizer, HistogramIsDrawnOnlyWithBins)
{
    shown_optimizer shown;
    optimizer& view = shown.view;
    QPoint const inside(100, 60);  // within the histogram area, below a full bin
    auto colour_at = [&] { return view.viewport()->grab().toImage().pixelColor(inside); };

    QColor const empty = colour_at();
    view.histogram.bins.fill(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(colour_at(), empty);

    view.histogram.bins.fill(1.0f);
    QColor const filled = colour_at();
    EXPECT_NE(filled, empty);
    EXPECT_GT(filled.red(), empty.red() + 50);

    // The gradient bar runs from black at the black knot to white at the white one.
    view.histogram.bins.fill(0);
    QImage const image = view.viewport()->grab().toImage();
    EXPECT_LT(image.pixelColor(12, 100).red(), 20);
    EXPECT_GT(image.pixelColor(366, 100).red(), 235);
    // Grey 128 at the midrange (189, under the handle's line), lighter beyond.
    EXPECT_NEAR(image.pixelColor(200, 100).red(), 128 + 127 * 11 / 181, 6);
}

}  // namespace
