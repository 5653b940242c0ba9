/*
 * Checks a knob that stores its position as an integer in thousandths, and the text field bound to
 * it. Values enter through setValue_float, through a plain setValue as a drag would do, or through
 * the field when it loses the focus. Accepted ones go to on_value_changed and to the field's text.
 * Positions set with setValue are noticed during painting, so tests call grab to trigger that
 * step. The painted knob is compared pixel by pixel with a frame cut from the picture strip.
 */
#include <vg/widgets/dial.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <vector>

namespace {

// Delivers a release without a preceding press, because the reset under test hangs on the release
// of the right button.
void release(vg::dial& dial, Qt::MouseButton button)
{
    QMouseEvent event(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), button,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dial, &event);
}

TEST(Dial, RangeAndPositionAreThousandths)
{
    vg::dial dial(0, 360, 90, nullptr);
    EXPECT_EQ(dial.minimum(), 0);
    EXPECT_EQ(dial.maximum(), 360000);
    EXPECT_EQ(dial.value(), 90000);
    EXPECT_EQ(dial.value_default, 90.0f);
    EXPECT_EQ(dial.value_current, 90.0f);
    EXPECT_EQ(dial.focusPolicy(), Qt::NoFocus);

    dial.setValue_float(12.3456f);
    // 12.3456 * 1000 is 12345.6, and the fraction is cut off rather than rounded.
    EXPECT_EQ(dial.value(), 12345);
}

TEST(Dial, FieldShowsTheValueWithDecimalsByMagnitude)
{
    vg::dial dial(0, 360, 90, nullptr);
    vg::dial_text text(0, 360, "Angle %1 deg");
    dial.set_line_edit(&text);
    EXPECT_EQ(text.dial, &dial);
    EXPECT_EQ(dial.line_edit, &text);

    // The field shows no decimals from 100 up, one from 10 up and two below. The choice is made
    // before rounding: 99.96 is still under 100, so it keeps one decimal and reads 100.0.
    struct {
        float value;
        char const* shown;
    } const cases[] = {{180, "Angle 180 deg"}, {90, "Angle 90.0 deg"}, {5, "Angle 5.00 deg"},
                       {99.96f, "Angle 100.0 deg"}, {0, "Angle 0.00 deg"}};
    for (auto const& c : cases) {
        dial.setValue_float(c.value);
        EXPECT_EQ(text.text(), c.shown) << c.value;
    }
}

TEST(Dial, AppliesEachValueOnceAndOnlyInsideTheWindow)
{
    // The knob turns over 0..360 and starts at 15, but values are accepted only within the window
    // 10..20.
    vg::dial dial(0, 360, 15, 10, 20, nullptr);
    vg::dial_text text(0, 360, "%1");
    dial.set_line_edit(&text);
    std::vector<float> reports;
    dial.on_value_changed = [&](float v) { reports.push_back(v); };

    dial.setValue_float(12);
    dial.setValue_float(12);  // the value applied last: nothing
    dial.setValue_float(25);  // outside 10..20: ignored, not clamped
    // NaN must be turned away too, although it compares as neither below nor above a limit.
    dial.setValue_float(std::nanf(""));
    EXPECT_EQ(reports, (std::vector<float>{12}));
    EXPECT_EQ(dial.value(), 12000);
    EXPECT_EQ(text.text(), "12.0");
}

TEST(Dial, InitialValueOutsideTheWindowIsNotApplied)
{
    vg::dial dial(0, 360, 90, 10, 20, nullptr);
    EXPECT_EQ(dial.value(), 0);
    // NaN marks that no value has been applied yet. The position of 0 is just where the knob
    // rests, not a value that was reported.
    EXPECT_TRUE(std::isnan(dial.value_current));
    // Painting does not sync a value that was never applied.
    std::vector<float> reports;
    dial.on_value_changed = [&](float v) { reports.push_back(v); };
    // 15 lies inside the window, so the missing report comes from the unset current value and not
    // from the range check.
    dial.setValue(15000);
    dial.grab();
    EXPECT_TRUE(reports.empty());
}

TEST(Dial, BindingReturnsToTheDefault)
{
    vg::dial dial(0, 360, 90, nullptr);
    vg::dial_text text(0, 360, "%1");
    text.setText("typed");
    dial.set_line_edit(&text);  // still at its default: nothing changes
    EXPECT_EQ(text.text(), "typed");

    // A new, empty field shows the value the knob holds.
    vg::dial at_default(0, 360, 90, nullptr);
    vg::dial_text fresh(0, 360, "%1 deg");
    std::vector<float> reports;
    at_default.on_value_changed = [&](float v) { reports.push_back(v); };
    at_default.set_line_edit(&fresh);
    EXPECT_EQ(fresh.text(), "90.0 deg");
    EXPECT_TRUE(reports.empty());

    // A knob that has been moved goes back to its default when a field is bound, so the 200 is
    // lost and both sides show 90.
    vg::dial moved(0, 360, 90, nullptr);
    moved.setValue_float(200);
    vg::dial_text shown(0, 360, "%1");
    moved.set_line_edit(&shown);
    EXPECT_EQ(moved.value(), 90000);
    EXPECT_EQ(shown.text(), "90.0");
}

// The knob is frame f of the strip, f = position of 60, from the rectangle
// (18, 69 f + 17, 33, 40).
QImage expected_knob(int frame, qreal opacity = 1)
{
    QImage const strip(":/gui/poti/gui.png");
    QImage expected(33, 40, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::black);
    QPainter p(&expected);
    p.setOpacity(opacity);
    p.drawImage(QRect(0, 0, 33, 40), strip, QRect(18, 69 * frame + 17, 33, 40));
    return expected;
}

// Paints the dial on a known background and cuts the knob out. The hook runs before the knob is
// drawn, fills the dial's 40 x 50 area with black and sets the offset to (3,4), which is where the
// copy starts.
QImage painted_knob(vg::dial& dial)
{
    dial.on_paint_before = [](QPainter& p, int& dx, int& dy) {
        p.fillRect(0, 0, 40, 50, Qt::black);
        dx = 3;
        dy = 4;
    };
    QImage const image = dial.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image.copy(3, 4, 33, 40);
}

TEST(Dial, PaintsTheFrameOfItsPosition)
{
    // 4209 is 61 * 69, so the strip holds frames 0 to 60; 180 of 360 is half way and gives frame
    // 30.
    ASSERT_EQ(QImage(":/gui/poti/gui.png").size(), QSize(69, 4209));
    for (auto const& [value, frame] : std::vector<std::pair<float, int>>{{0, 0}, {180, 30}, {360, 60}}) {
        vg::dial dial(0, 360, value, nullptr);
        dial.resize(40, 50);
        EXPECT_EQ(painted_knob(dial), expected_knob(frame)) << value;
    }
    // Guards against a strip of identical frames, with which the comparisons above would prove
    // nothing.
    EXPECT_NE(expected_knob(0), expected_knob(60));

    // Disabled, the knob is drawn half transparent, as the faders are.
    vg::dial off(0, 360, 180, nullptr);
    off.resize(40, 50);
    off.setEnabled(false);
    EXPECT_EQ(painted_knob(off), expected_knob(30, 0.5));
}

TEST(Dial, DragIsReportedWhilePainting)
{
    vg::dial dial(0, 360, 90, nullptr);
    vg::dial_text text(0, 360, "%1");
    dial.set_line_edit(&text);
    std::vector<float> reports;
    dial.on_value_changed = [&](float v) { reports.push_back(v); };

    dial.setValue(45500);  // what a drag does to the position
    EXPECT_TRUE(reports.empty());
    dial.grab();
    // The second painting finds the position already applied, so the list still holds a single
    // report.
    dial.grab();
    EXPECT_EQ(reports, (std::vector<float>{45.5f}));
    EXPECT_EQ(text.text(), "45.5");
}

TEST(Dial, RightReleaseResetsLeftReleaseDoesNothing)
{
    vg::dial dial(0, 360, 90, nullptr);
    std::vector<float> reports;
    dial.on_value_changed = [&](float v) { reports.push_back(v); };

    release(dial, Qt::LeftButton);
    EXPECT_TRUE(reports.empty());

    dial.setValue_float(200);
    release(dial, Qt::RightButton);
    // The reset goes through the normal reporting, so 90 follows the 200 set before it. A reset at
    // the default reports nothing, as the next release shows.
    EXPECT_EQ(reports, (std::vector<float>{200, 90}));
    EXPECT_EQ(dial.value(), 90000);

    release(dial, Qt::RightButton);  // already at the default
    EXPECT_EQ(reports.size(), 2u);
}

// A window with the field, so that it can hold and give up the focus.
struct focused_field {
    // The window has to be shown and active before setFocus, since a widget in an inactive window
    // does not get the focus and the leaving that the tests rely on would never happen.
    focused_field(vg::dial& dial) : text(0, 360, "%1")
    {
        dial.set_line_edit(&text);
        window.resize(100, 40);
        text.setParent(&window);
        other.setParent(&window);
        other.move(0, 20);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        text.setFocus();
        EXPECT_TRUE(text.hasFocus());
    }
    // Takes the field out of the window while both are still complete.
    ~focused_field() { text.setParent(nullptr); }

    // Declared before the two fields, the window is destroyed after them, so it never tries to
    // delete these members as its children.
    QWidget window;
    vg::dial_text text;
    // A second place for the focus; moving it here makes the field under test lose it.
    QLineEdit other;
};

TEST(DialText, TypedNumberAppliesWhenReturnGivesUpTheFocus)
{
    vg::dial dial(0, 360, 90, nullptr);
    focused_field field(dial);
    std::vector<float> reports;
    dial.on_value_changed = [&](float v) { reports.push_back(v); };

    // With everything selected, the typed digits replace the old text instead of being added to
    // it.
    field.text.selectAll();
    QTest::keyClicks(&field.text, "45");
    EXPECT_TRUE(reports.empty()) << "typing alone changes nothing";
    // Return gives up the focus, and leaving the field applies the number. The text is then
    // rewritten in the dial's own format, 45 becoming 45.0.
    QTest::keyClick(&field.text, Qt::Key_Return);
    EXPECT_FALSE(field.text.hasFocus());
    EXPECT_EQ(reports, (std::vector<float>{45}));
    EXPECT_EQ(dial.value(), 45000);
    EXPECT_EQ(field.text.text(), "45.0");
}

TEST(DialText, UnreadableTextResetsToTheDefaultOnLeaving)
{
    vg::dial dial(0, 360, 90, nullptr);
    focused_field field(dial);
    // Moves away from the default first, so that the return to 90 can be seen.
    dial.setValue_float(200);
    field.text.setText("");
    field.other.setFocus();
    EXPECT_EQ(dial.value(), 90000);
    EXPECT_EQ(field.text.text(), "90.0");
}

TEST(DialText, NumberOutsideTheWindowIsIgnored)
{
    vg::dial dial(0, 360, 15, 10, 20, nullptr);
    focused_field field(dial);
    field.text.setText("30");
    field.other.setFocus();
    EXPECT_EQ(dial.value(), 15000);
    // A readable number outside 10..20 changes nothing: the dial stays at 15 and the typed text
    // remains, unlike unreadable text, which resets both.
    EXPECT_EQ(field.text.text(), "30");
}

}  // namespace
