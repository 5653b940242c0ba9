/*
 * Checks a widget that is driven by data: maps of handlers, keyed by integers, for mouse and paint
 * events, and a list of placement rules for its children. The mouse tests send events straight to
 * the widget with sendEvent, which returns only after the handlers have run, so results can be
 * read at once. The paint and placement tests call grab(), which renders the widget without
 * showing it and so runs the paint handlers, places the children and prints the diagnostic
 * listing.
 */
#include <vg/widgets/hybrid_widget.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <string>
#include <vector>

namespace {

using vovez::qt_hybrid;

// Delivers one left press at (5, 5) directly, so the widget needs neither a visible window nor a
// running event loop.
void press(qt_hybrid& widget)
{
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(HybridWidget, HandlersRunInKeyOrderUntilOneStops)
{
    qt_hybrid widget;
    std::vector<int> calls;
    // Inserted out of order: the walk follows the keys.
    widget.handlers_mouse_press[3].plain = [&] { calls.push_back(3); };
    widget.handlers_mouse_press[1].with_event = [&](QMouseEvent* e) {
        EXPECT_EQ(e->button(), Qt::LeftButton);
        calls.push_back(1);
    };
    // Entry 1 has run by now and entry 3 is still waiting; setting stop ends the walk here, which
    // leaves 1 and 2 in the list.
    widget.handlers_mouse_press[2].with_stop = [&](QMouseEvent*, bool& stop) {
        calls.push_back(2);
        stop = true;
    };
    press(widget);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    // A with_stop that leaves stop alone lets the walk go on.
    calls.clear();
    // Replaces only the callable under key 2. Entries 1 and 3 are still in the map, so the second
    // press reaches all three.
    widget.handlers_mouse_press[2].with_stop = [&](QMouseEvent*, bool&) { calls.push_back(2); };
    press(widget);
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

// When an entry holds several handlers, with_stop is taken before with_event and with_event before
// plain, and the rest of that entry is passed over. Entry 0 therefore adds "event", entry 1
// nothing and entry 2 "stop2".
TEST(HybridWidget, AnEntryRunsOnlyItsMostSpecificHandler)
{
    qt_hybrid widget;
    std::string trace;
    widget.handlers_mouse_press[0].plain = [&] { trace += "plain "; };
    widget.handlers_mouse_press[0].with_event = [&](QMouseEvent*) { trace += "event "; };
    // The walk has to test for this case, since calling an empty std::function throws.
    widget.handlers_mouse_press[1] = {};  // no handler at all: skipped
    widget.handlers_mouse_press[2].plain = [&] { trace += "plain2 "; };
    widget.handlers_mouse_press[2].with_event = [&](QMouseEvent*) { trace += "event2 "; };
    widget.handlers_mouse_press[2].with_stop = [&](QMouseEvent*, bool&) { trace += "stop2 "; };
    press(widget);
    EXPECT_EQ(trace, "event stop2 ");
}

TEST(HybridWidget, EachMouseEventUsesItsOwnMap)
{
    qt_hybrid widget;
    std::string trace;
    widget.handlers_mouse_press[0].plain = [&] { trace += "press "; };
    widget.handlers_mouse_release[0].plain = [&] { trace += "release "; };
    widget.handlers_mouse_double_click[0].plain = [&] { trace += "double "; };
    widget.handlers_mouse_move[0].plain = [&] { trace += "move "; };
    QPointF const p(3, 3);
    QMouseEvent release(QEvent::MouseButtonRelease, p, p, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // A move has no button that caused it, so NoButton comes first and the held left button
    // appears only in the set of pressed buttons. The release above is the reverse.
    QMouseEvent move(QEvent::MouseMove, p, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // Each of the three events is sent once, so the "press" in the expected trace can only come
    // from the double click, and it comes before "double".
    QCoreApplication::sendEvent(&widget, &move);
    QCoreApplication::sendEvent(&widget, &twice);
    QCoreApplication::sendEvent(&widget, &release);
    // The base handler of a double click is a press: the press map runs too.
    EXPECT_EQ(trace, "move press double release ");
}

TEST(HybridWidget, PaintHandlersDrawInOrderOverTheBase)
{
    qt_hybrid widget;
    widget.resize(20, 10);
    // Key 2 is inserted before key 1 on purpose. In key order red fills all 20 columns first and
    // blue then covers the left ten, so x = 2 is blue and x = 15 red; in insertion order red would
    // hide the blue.
    widget.handlers_paint[2].with_event = [](QPainter& p) { p.fillRect(0, 0, 10, 10, Qt::blue); };
    widget.handlers_paint[1].with_event = [](QPainter& p) { p.fillRect(0, 0, 20, 10, Qt::red); };
    widget.handlers_paint[3].with_stop = [](QPainter& p, bool& stop) {
        // The handlers get a painter that already has antialiasing switched on.
        EXPECT_TRUE(p.testRenderHint(QPainter::Antialiasing));
        stop = true;
    };
    widget.handlers_paint[4].plain = [] { ADD_FAILURE() << "runs after a stop"; };
    QImage const image = widget.grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 5), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(15, 5), QColor(Qt::red));
}

// One row of the placement table. The rule carries no widget, because each run makes its own
// child; expected is the child's geometry inside a 200x50 parent.
struct placement_case {
    char const* name;
    qt_hybrid::child_placement rule;
    QRect expected;
};

TEST(HybridWidget, ChildrenArePlacedByTheirRules)
{
    // Starts from the default rule with a height of 10 pixels and lets the row change what it is
    // about, so a row that leaves the height alone expects 10.
    auto make = [](auto edit) {
        qt_hybrid::child_placement p;
        p.h_px = 10;
        edit(p);
        return p;
    };
    // Fractions refer to the 200x50 parent. Centred: the width is 0.5 * 200 = 100, and x is 0.5 *
    // 200 plus the anchor's -0.5 * 100, which gives 50. Minimum: 20 + 0.1 * 200 = 40 lifts the 10
    // to 40. A maximum of 30 beats a minimum of 80, so the upper limit has the last word.
    placement_case const cases[] = {
        {"centred half width",
         make([](auto& p) { p.w_rel = 0.5f; p.x_rel = 0.5f; p.anchor_x = -0.5f; }), {50, 0, 100, 10}},
        {"capped by max pixels",
         make([](auto& p) { p.w_rel = 1.0f; p.max_w_px = 150; }), {0, 0, 150, 10}},
        {"no cap when both max parts are 0",
         make([](auto& p) { p.w_rel = 1.0f; }), {0, 0, 200, 10}},
        {"capped by max fraction",
         make([](auto& p) { p.w_rel = 1.0f; p.max_w_rel = 0.25f; }), {0, 0, 50, 10}},
        {"raised to the minimum",
         make([](auto& p) { p.w_px = 10; p.min_w_px = 20; p.min_w_rel = 0.1f; }), {0, 0, 40, 10}},
        {"max below min wins",
         make([](auto& p) { p.w_px = 10; p.min_w_px = 80; p.max_w_px = 30; }), {0, 0, 30, 10}},
        {"pixels plus fractions, truncated",
         make([](auto& p) {
             // Horizontally, 0.333 * 200 = 66.6 is cut to 66 and gives x = 69; the width is 7 + 20
             // = 27.
             p.x_px = 3; p.x_rel = 0.333f; p.w_px = 7; p.w_rel = 0.1f;
             // Vertically, 0.25 * 50 = 12.5 is cut to a height of 12. The anchor of -1 moves the
             // child up by that whole height: 2 + 25 - 12 = 15.
             p.y_px = 2; p.y_rel = 0.5f; p.h_px = 0; p.h_rel = 0.25f; p.anchor_y = -1.0f;
         }),
         {3 + 66, 2 + 25 - 12, 27, 12}},
    };
    for (auto const& c : cases) {
        qt_hybrid widget;
        widget.resize(200, 50);
        // The parent owns the label, so each round's child goes away with its widget.
        auto* child = new QLabel(&widget);
        qt_hybrid::child_placement rule = c.rule;
        rule.widget = child;
        widget.children.push_back(rule);
        widget.grab();  // placement happens while painting
        EXPECT_EQ(child->geometry(), c.expected) << c.name;
        // Placing a child also pins it: both size limits are set to the computed size.
        EXPECT_EQ(child->minimumSize(), c.expected.size()) << c.name;
        EXPECT_EQ(child->maximumSize(), c.expected.size()) << c.name;
    }
}

TEST(HybridWidget, ResizeAndRepaintReplacesChildren)
{
    qt_hybrid widget;
    widget.resize(200, 50);
    auto* child = new QLabel(&widget);
    qt_hybrid::child_placement rule;
    rule.widget = child;
    rule.w_rel = 0.5f;
    rule.h_rel = 1.0f;
    widget.children.push_back(rule);
    widget.grab();
    EXPECT_EQ(child->size(), QSize(100, 50));
    // The first paint pinned the child to 100x50. The next one has to replace those limits as well
    // to reach 0.5 * 300 = 150 by 40.
    widget.resize(300, 40);
    widget.grab();
    EXPECT_EQ(child->size(), QSize(150, 40));
}

TEST(HybridWidget, DiagnosticListingSkipsNegativeSequences)
{
    qt_hybrid widget;
    widget.resize(200, 50);
    // Adds a label with a placement rule and returns it, so that the test can ask for its size
    // hint later.
    auto add = [&](int x_px, int w_px, int sequence, QString const& text) {
        auto* child = new QLabel(text, &widget);
        qt_hybrid::child_placement rule;
        rule.widget = child;
        rule.x_px = x_px;
        rule.w_px = w_px;
        rule.h_px = 5;
        rule.sequence = sequence;
        widget.children.push_back(rule);
        return child;
    };
    QWidget* first = add(5, 20, 0, "first");
    // Were this child counted, its 100 + 100 pixels would show up in the position printed for the
    // third one.
    add(100, 100, -1, "not listed");
    QWidget* third = add(7, 30, 1, "the third child");
    // Capturing starts right before grab(), because the listing is printed while painting.
    testing::internal::CaptureStdout();
    widget.grab();
    std::string const out = testing::internal::GetCapturedStdout();
    // Hint widths depend on the font in use, so they are read from the labels and not written as
    // numbers.
    int const h1 = first->sizeHint().width();
    int const h3 = third->sizeHint().width();
    // Each line gives a position and a hint width. The position is a running sum: a listed child
    // adds its x_px before its line is printed, then its w_px and hint width after it. The second
    // line therefore starts at 5 + 20 + h1 + 7.
    std::string const expected = "DEB 5 " + std::to_string(h1) + "\n" + "DEB " +
                                 std::to_string(5 + 20 + h1 + 7) + " " + std::to_string(h3) + "\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
