/*
 * Drives a rotary dial and the text field bound to it through code, mouse, wheel, keyboard and
 * painting. The dial keeps two states: a float value, checked against an acceptance window, and
 * the base slider's integer position in thousandths, which stops at the knob's own range.
 * Programmed, mouse and typed changes are expected to end in setValue_float, which updates the
 * position, rewrites the field and, if asked, calls on_change. Field and dial must be linked both
 * ways, through text.dial and set_line_edit. Most tests attach their recorder after that setup, so
 * its list holds just the changes under test.
 */
#include "viewport/vg_dial.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <vector>

namespace {

// Records the values a dial reports.
struct reports {
    // The callback keeps a pointer to this object, so it must not be copied or moved while the
    // dial can still report. It also replaces whatever on_change held before.
    explicit reports(vg_dial& dial)
    {
        dial.on_change = [this](float v) { values.push_back(v); };
    }
    std::vector<float> values;
};

int position(vg_dial const& dial)
{
    // The dial's own float member named value hides the slider's function, so the base class has
    // to be named to read the integer position.
    return dial.QAbstractSlider::value();
}

TEST(VgDial, StartsAtItsValueInThousandths)
{
    vg_dial dial(-180, 180, 12.5);
    EXPECT_EQ(dial.minimum(), -180000);
    EXPECT_EQ(dial.maximum(), 180000);
    EXPECT_EQ(position(dial), 12500);
    EXPECT_EQ(dial.value, 12.5f);
    EXPECT_EQ(dial.value_last, 12.5f);
    EXPECT_EQ(dial.size(), QSize(44, 46));
    EXPECT_EQ(dial.focusPolicy(), Qt::NoFocus);

    // A start outside the window is never accepted.
    vg_dial outside(0, 100, 50, 60, 70);
    // The start value 50 lies below the window 60..70, so value_last stays at -999, while 50 is
    // still kept as the default.
    EXPECT_EQ(outside.value_last, -999.0f);
    EXPECT_EQ(outside.value_default, 50.0f);
}

TEST(VgDial, AcceptsInsideTheWindowBeyondTheKnobsRange)
{
    // The photo scale knob: 1..1000 %, accepting 0.1..10000.
    vg_dial dial(1, 1000, 100, 0.1f, 10000);
    vg_dial_text text(1, 1000, "%1%");
    text.dial = &dial;
    dial.set_line_edit(&text);
    // No value has been set since the binding, so set_line_edit itself must write the current
    // value into the field.
    EXPECT_EQ(text.text(), "100%");
    reports r(dial);

    dial.setValue_float(5000, true);
    // 5000 lies inside the window but past the knob's 1000, so the position stops at 1000 x 1000
    // while the float keeps 5000.
    EXPECT_EQ(position(dial), 1000000) << "the knob stands at its end";
    EXPECT_EQ(dial.value, 5000.0f);
    EXPECT_EQ(text.text(), "5000%");
    EXPECT_EQ(r.values, (std::vector<float>{5000}));

    // Refused: nothing moves, nothing is reported, but the field shows what
    // was asked for.
    for (float refused : {0.05f, 20000.0f, std::nanf("")}) {
        // NaN compares false with both ends of the window, so a check that merely asks for "below"
        // or "above" would let it through.
        dial.setValue_float(refused, true);
        EXPECT_EQ(position(dial), 1000000) << refused;
        EXPECT_EQ(dial.value, 5000.0f) << refused;
    }
    EXPECT_EQ(r.values.size(), 1u);
    dial.setValue_float(0.05f, true);
    EXPECT_EQ(text.text(), "0.05%");

    // The window includes its ends. The knob cannot go below 1 %, so its position stops at 1000
    // although the value is 0.1.
    dial.setValue_float(0.1f, false);  // the window's end, silently
    EXPECT_EQ(position(dial), 1000);
    EXPECT_EQ(text.text(), "0.10%");
    EXPECT_EQ(r.values.size(), 1u);
}

TEST(VgDial, EqualValueRewritesTheTextOnly)
{
    vg_dial dial(0, 100, 5);
    vg_dial_text text(0, 100, "%1");
    text.dial = &dial;
    dial.set_line_edit(&text);
    reports r(dial);
    // Plain "5" differs from the formatted "5.00", which makes the rewrite visible even though the
    // value stays equal.
    text.setText("5");
    dial.setValue_float(5, true);
    EXPECT_EQ(text.text(), "5.00");
    EXPECT_TRUE(r.values.empty());
}

// With decimals at 0 the size of the number picks the places: 1.23, 12.3, 123, the sign not
// counting. The choice comes before rounding, so 99.99 gets one place and shows "100.0", while 100
// shows "100". With decimals at 2 there are always two places.
TEST(VgDial, TextDecimals)
{
    struct {
        int decimals;
        float value;
        char const* shown;
    } const cases[] = {
        {0, 12.3f, "12.3"}, {0, 123, "123"},   {0, 1.234f, "1.23"}, {0, -12.3f, "-12.3"},
        {0, 99.99f, "100.0"}, {0, 100, "100"}, {2, -0.5f, "-0.50°"}, {2, 123, "123.00°"},
    };
    for (auto const& c : cases) {
        vg_dial dial(-180, 180, 0);
        dial.decimals = c.decimals;
        vg_dial_text text(-180, 180, c.decimals ? "%1°" : "%1");
        text.dial = &dial;
        dial.set_line_edit(&text);
        dial.setValue_float(c.value, true);
        EXPECT_EQ(text.text(), QString::fromUtf8(c.shown)) << c.value;
    }
}

TEST(VgDial, CallbackSettingTheDialAgainEndsTheChain)
{
    vg_dial dial(0, 100, 0);
    int calls = 0;
    // Sets the same value again: refused at once instead of recursing.
    dial.on_change = [&](float v) {
        ++calls;
        dial.setValue_float(v, true);
    };
    // The value has to be stored as last accepted before the callback runs; otherwise the nested
    // call would not see 40 as equal and would recurse without end.
    dial.setValue_float(40, true);
    EXPECT_EQ(calls, 1);

    // Moves the dial elsewhere: that value is the one last accepted, so the
    // first value can be set again later.
    dial.on_change = [&](float v) {
        if (v > 50)
            dial.setValue_float(50, true);
    };
    // 80 calls back, the callback sets 50, and 50 calls back once more without effect. The outer
    // call must not write its 80 over the 50 after the callback returns.
    dial.setValue_float(80, true);
    EXPECT_EQ(dial.value, 50.0f);
    EXPECT_EQ(dial.value_last, 50.0f);
    EXPECT_EQ(position(dial), 50000);
    dial.on_change = nullptr;
    // Asks for a report while no callback is set, which must be harmless.
    dial.setValue_float(30, true);
    dial.setValue_float(80, false);
    EXPECT_EQ(dial.value, 80.0f);
}

// A shown dial, so that the standard dial maps the pointer to an angle.
struct shown_dial {
    shown_dial() : dial(0, 100, 10), r(dial)
    {
        dial.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dial));
    }
    void move_held(QPoint at)
    {
        QMouseEvent event(QEvent::MouseMove, at, dial.mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&dial, &event);
    }
    // Must stay declared before r, whose constructor writes into the dial.
    vg_dial dial;
    reports r;
};

TEST(VgDial, MouseReportsThroughTheSetter)
{
    shown_dial s;
    QPoint const top(22, 2);
    QPoint const right(43, 23);

    // Press reports the position it finds, then the standard dial takes the knob.
    s.dial.QAbstractSlider::setValue(30000);
    // The base setter moved the knob to 30 without a report. Getting 30 here, not the middle value
    // under the pointer at the top, shows that the report comes before the standard handling.
    QTest::mousePress(&s.dial, Qt::LeftButton, Qt::NoModifier, top);
    EXPECT_EQ(s.r.values, (std::vector<float>{30}));

    s.move_held(right);
    int const moved = position(s.dial);
    EXPECT_GT(moved, 50000) << "the knob turned towards its maximum";
    ASSERT_EQ(s.r.values.size(), 2u);
    // Divides as double and then narrows to float, so that the exact comparison sees the same
    // rounding as the dial.
    EXPECT_EQ(s.r.values[1], float(moved / 1000.0));
    EXPECT_EQ(s.dial.value, float(moved / 1000.0));

    // Moves the knob away from the pointer, so that the release reporting 55 can be told apart
    // from one reporting the position under the mouse.
    s.dial.QAbstractSlider::setValue(55000);
    QTest::mouseRelease(&s.dial, Qt::LeftButton, Qt::NoModifier, right);
    ASSERT_EQ(s.r.values.size(), 3u);
    EXPECT_EQ(s.r.values[2], 55.0f);

    // The standard release put the knob under the pointer again: the right
    // press reports that, the right release resets to the start value.
    EXPECT_EQ(position(s.dial), moved);
    QTest::mouseClick(&s.dial, Qt::RightButton, Qt::NoModifier, top);
    EXPECT_EQ(s.r.values, (std::vector<float>{30, float(moved / 1000.0), 55, float(moved / 1000.0), 10}));
    EXPECT_EQ(position(s.dial), 10000) << "a right click does not turn the knob";
    QTest::mouseClick(&s.dial, Qt::RightButton, Qt::NoModifier, right);
    EXPECT_EQ(s.r.values.size(), 5u) << "already at the start value";
}

TEST(VgDial, WheelDoesNothing)
{
    shown_dial s;
    for (int delta : {120, -120, 1200}) {
        QWheelEvent wheel(QPointF(20, 20), s.dial.mapToGlobal(QPoint(20, 20)), QPoint(),
                          QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&s.dial, &wheel);
    }
    // The start value 10 leaves room on both sides, so a turn in either direction would show.
    EXPECT_EQ(position(s.dial), 10000);
    EXPECT_TRUE(s.r.values.empty());
}

// What a 39 x 41 panel knob must show over black: the raster at (0, 0),
// then knob frame f drawn from (13, 69 f + 12, 56, 59) at (-2, 0).
QImage expected_panel_knob(int frame)
{
    // Uses the format the grabbed picture is converted to, so the two images can be compared
    // directly.
    QImage expected(39, 41, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::black);
    QPainter p(&expected);
    p.drawImage(0, 0, QImage(":/gui/poti/raster.png"));
    // At x = -2 the frame's first two columns fall outside the picture, and just 41 of its 59 rows
    // fit. For frame 60 the source starts at row 4152 and would end past the strip's 4209 rows,
    // but the missing rows lie below the visible part.
    p.drawImage(QRect(-2, 0, 56, 59), QImage(":/gui/poti/gui.png"), QRect(13, 69 * frame + 12, 56, 59));
    return expected;
}

TEST(VgDial, PanelKnobPaintsRasterAndEndFrames)
{
    ASSERT_EQ(QImage(":/gui/poti/raster.png").size(), QSize(39, 41));
    // The strip holds 4209 / 69 = 61 frames, numbered 0 to 60.
    ASSERT_EQ(QImage(":/gui/poti/gui.png").size(), QSize(69, 4209));
    // If the end frames looked alike, the comparisons below could not tell which one was drawn.
    EXPECT_NE(expected_panel_knob(0), expected_panel_knob(60));

    // y starts away from 0, so a hook that left it untouched would fail.
    int hook_x = 0, hook_y = 5;
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter scratch_painter(&scratch);
    dial_raster_paint_hook(scratch_painter, hook_x, hook_y);
    EXPECT_EQ(QPoint(hook_x, hook_y), QPoint(-2, 0));

    struct {
        float value;
        // The frame follows the knob's share of its range times 60: 0 is halfway in -180..180 and
        // gives 30. 5000 is accepted by the window, but the knob stands at its end, hence 60.
        int frame;
    } const cases[] = {{-180, 0}, {180, 60}, {0, 30}, {5000, 60}};
    for (auto const& c : cases) {
        vg_dial dial(-180, 180, 0, -180, 10000);
        dial.setFixedSize(39, 41);
        dial.on_paint = [](QPainter& p, int& x, int& y) {
            p.fillRect(0, 0, 39, 41, Qt::black);
            dial_raster_paint_hook(p, x, y);
        };
        dial.setValue_float(c.value, false);
        QImage const painted = dial.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(painted, expected_panel_knob(c.frame)) << c.value;
    }
}

// A window holding the field and another one that can take the focus.
struct focused_field {
    explicit focused_field(vg_dial& dial, double lo, double hi, QString const& format)
        : text(lo, hi, format)
    {
        text.dial = &dial;
        dial.set_line_edit(&text);
        window.resize(120, 50);
        text.setParent(&window);
        other.setParent(&window);
        other.move(0, 25);
        window.show();
        // A widget has the focus only inside the active window, so the activation must be complete
        // before the field asks for it.
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        text.setFocus();
        EXPECT_TRUE(text.hasFocus());
    }
    ~focused_field() { text.setParent(nullptr); }

    // Declared first and so destroyed last: a window destroyed earlier would delete its children,
    // which are members here and not heap objects.
    QWidget window;
    vg_dial_text text;
    QLineEdit other;
};

TEST(VgDialText, TypingAppliesOnlyWhenCommitted)
{
    vg_dial dial(0, 100, 100);
    focused_field f(dial, 0, 100, "%1%");
    reports r(dial);

    // Selects the old "100%", so that the typed characters replace it.
    f.text.selectAll();
    QTest::keyClicks(&f.text, "12e");
    EXPECT_EQ(f.text.text(), "12") << "a letter is removed at once";
    EXPECT_TRUE(r.values.empty()) << "typing alone moves nothing";
    EXPECT_EQ(position(dial), 100000);

    // Return gives up the focus and commits the text once: one report, and the field is rewritten
    // in the dial's format.
    QTest::keyClick(&f.text, Qt::Key_Return);
    EXPECT_FALSE(f.text.hasFocus());
    EXPECT_EQ(r.values, (std::vector<float>{12}));
    EXPECT_EQ(position(dial), 12000);
    EXPECT_EQ(f.text.text(), "12.0%");
}

TEST(VgDialText, CommittedTextOutsideTheWindowOrUnreadable)
{
    vg_dial dial(0, 100, 100);
    focused_field f(dial, 0, 100, "%1%");
    dial.setValue_float(40, true);
    reports r(dial);

    // Out of the window: written back formatted, the dial stays.
    f.text.setText("250");
    // Moving the focus away commits the field, just as Return does.
    f.other.setFocus();
    EXPECT_EQ(position(dial), 40000);
    EXPECT_EQ(f.text.text(), "250%");
    EXPECT_TRUE(r.values.empty());

    // No number: back to the start value.
    f.text.setFocus();
    f.text.setText("");
    f.other.setFocus();
    EXPECT_EQ(r.values, (std::vector<float>{100}));
    EXPECT_EQ(f.text.text(), "100%");

    // A number beyond float's range lies outside every window.
    f.text.setFocus();
    // Sixty nines are about 1e60, while float ends near 3.4e38. The text is still a number, so it
    // is refused and does not reset the dial as empty text does.
    f.text.setText(QString(60, '9'));
    f.other.setFocus();
    EXPECT_EQ(position(dial), 100000);
    EXPECT_EQ(r.values.size(), 1u);
}

TEST(VgDialText, UnboundFieldOnlyCleansItsText)
{
    vg_dial_text text(0, 10, "%1");
    // Called directly with no dial bound, so the cleaning must not depend on one.
    text.text_changed("1a2");
    EXPECT_EQ(text.text(), "12");
}

}  // namespace
