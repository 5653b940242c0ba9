/*
 * Checks a label that can hand its painting to a callable, and a clickable label that emits a
 * signal on a left press and can underline itself while hovered. Style sheets are compared as
 * whole strings, so the texts here must change together with the ones the widgets build. Events
 * are sent to widgets that are never shown.
 */
#include <vg/widgets/label.h>

#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The sheet expected of a clickable label; only the decoration differs between its states.
QString sheet(char const* decoration)
{
    return QString("QLabel { text-decoration: ") + decoration +
           "; }QToolTip { border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }";
}

}  // namespace

TEST(Label, PaintCallableReplacesTheText)
{
    vg::label l("some text", nullptr);
    EXPECT_EQ(l.styleSheet(),
              "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
    l.resize(80, 20);
    l.on_paint = [](QPainter& p) { p.fillRect(0, 0, 80, 20, Qt::green); };
    QImage const painted = l.grab().toImage();
    EXPECT_EQ(painted.pixel(0, 0), qRgb(0, 255, 0));
    EXPECT_EQ(painted.pixel(40, 10), qRgb(0, 255, 0));  // no text drawn over it
}

TEST(ClickableLabel, LeftPressClicksWithItsModifiers)
{
    vg::clickable_label l("link", false, nullptr);
    l.resize(60, 20);
    EXPECT_EQ(l.styleSheet(), sheet("none"));
    EXPECT_FALSE(l.hasMouseTracking());

    Qt::KeyboardModifiers in_handler;
    // Reads the member while the signal is being delivered, which proves that it is set before
    // clicked is emitted.
    QObject::connect(&l, &vg::clickable_label::clicked, [&] { in_handler = l.modifiers; });
    QSignalSpy clicked(&l, &vg::clickable_label::clicked);

    QTest::mousePress(&l, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(in_handler, Qt::ControlModifier);
    EXPECT_EQ(l.modifiers, Qt::ControlModifier);
    QTest::mouseRelease(&l, Qt::LeftButton, Qt::ControlModifier, QPoint(5, 5));
    // The release clears the modifiers again, so they are meaningful only while the button is
    // down.
    EXPECT_EQ(l.modifiers, Qt::NoModifier);

    QTest::mouseClick(&l, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    // Still one: neither the earlier release nor the right click has added a signal.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ClickableLabel, UnderlinedWhileHovered)
{
    // Without the underline option the label keeps the arrow cursor and no mouse tracking, and
    // entering it leaves the sheet as it was.
    for (bool underline : {false, true}) {
        vg::clickable_label l("link", underline, nullptr);
        EXPECT_EQ(l.hasMouseTracking(), underline);
        EXPECT_EQ(l.cursor().shape(), underline ? Qt::PointingHandCursor : Qt::ArrowCursor);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&l, &enter);
        EXPECT_EQ(l.styleSheet(), sheet(underline ? "underline" : "none"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&l, &leave);
        EXPECT_EQ(l.styleSheet(), sheet("none"));
    }
}
