/*
 * Drives the plain, HTML and owner-painted buttons with synthetic mouse, paint and drag events and
 * checks what becomes visible. The recurring subject is the highlight after a release: it goes
 * either through the style sheet, by merging one of two border and margin fragments, or through a
 * painted rectangle, and a timer ends it. Tests therefore compare the sheet, the probe's flag and
 * grabbed pixels, and keep the event loop running until the timer has fired.
 */
#include <vg/widgets/button.h>

#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Both sheets take up 2 px on each side, once as margin and once as border, so the contents do not
// move when the highlight comes and goes.
QString const sheet_off = "border:none;margin:2px 2px 2px 2px;";
QString const sheet_on = "border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;";

// Exposes the protected state of the highlight.
struct probe_button : vg::button {
    using vg::button::button;
    bool active() const { return highlight_active; }
    QRect rect_of_highlight() const { return highlight_rect; }
};

}  // namespace

TEST(MergeStyleSheet, Declarations)
{
    struct case_t {
        char const* sheet;
        char const* fragment;
        char const* expected;
    };
    // The last case is the step from sheet_off to sheet_on. The fragment names margin first, yet
    // the result keeps the sheet's order, because a replaced declaration stays where the old one
    // stood. Exact comparison with the two constants relies on that.
    case_t const cases[] = {
        {"a:1;", "", "a:1;"},
        {"", "border:none;margin:2px 2px 2px 2px;", "border:none;margin:2px 2px 2px 2px;"},
        // replaced in place, neighbours kept
        {"a:1;b:2;c:3;", "b:9;", "a:1;b:9;c:3;"},
        // completed with a semicolon before appending
        {"a:1;", "d:4", "a:1;d:4;"},
        // identical declaration left alone, the other one replaced
        {"a:1;b:2;", "b:2;a:5;", "a:5;b:2;"},
        // the key is plain text: found anywhere in the sheet
        {"QLabel{color:red;}", "color:blue;", "QLabel{color:blue;}"},
        // an existing declaration without ';' runs to the end
        {"a:1;b:2", "b:3;", "a:1;b:3;"},
        {"border:none;margin:2px 2px 2px 2px;", "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);",
         "border:2px solid rgb(222,222,222);margin:0px 0px 0px 0px;"},
    };
    for (case_t const& c : cases) {
        QWidget w;
        w.setStyleSheet(c.sheet);
        vg::merge_style_sheet(&w, c.fragment);
        EXPECT_EQ(w.styleSheet(), QString(c.expected)) << c.sheet << " + " << c.fragment;
    }
}

TEST(Button, ReleaseHighlightsThroughTheSheetAndEmitsEverywhere)
{
    QWidget host;
    auto* b = new probe_button("text", &host);
    b->setGeometry(10, 10, 60, 24);
    b->setCheckable(true);
    host.resize(200, 100);
    host.show();
    EXPECT_EQ(b->styleSheet(), sheet_off);
    EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);

    QSignalSpy clicked(b, &QAbstractButton::clicked);
    QSignalSpy released(b, &QAbstractButton::released);
    QSignalSpy toggled(b, &QAbstractButton::toggled);
    // One list shared by three handlers, since separate spies count their own signal but cannot
    // tell the order between signals.
    std::vector<char const*> order;
    QObject::connect(b, &QAbstractButton::clicked, [&] { order.push_back("clicked"); });
    QObject::connect(b, &QAbstractButton::released, [&] { order.push_back("released"); });
    QObject::connect(b, &QAbstractButton::toggled, [&] { order.push_back("toggled"); });

    // Pressed inside, released far outside: still a click; checked state unchanged.
    QTest::mousePress(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(b, Qt::LeftButton, Qt::NoModifier, QPoint(150, 80));
    // An assertion, not an expectation: the next line reads the first recorded signal, which must
    // exist.
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_FALSE(clicked.at(0).at(0).toBool());
    EXPECT_EQ(released.count(), 1);
    ASSERT_EQ(toggled.count(), 1);
    EXPECT_FALSE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(b->isChecked());
    EXPECT_FALSE(b->isDown());
    EXPECT_EQ(order, (std::vector<char const*>{"clicked", "released", "toggled"}));
    EXPECT_EQ(b->styleSheet(), sheet_on);
    EXPECT_TRUE(b->active());

    // Runs the event loop while it waits, without which the timer that ends the highlight could
    // not fire; 2000 ms is only the limit.
    QTRY_VERIFY_WITH_TIMEOUT(!b->active(), 2000);
    EXPECT_EQ(b->styleSheet(), sheet_off);
}

TEST(Button, TheFirstTimerEndsOverlappingHighlights)
{
    probe_button b("text", nullptr);
    b.resize(60, 24);
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // Puts the second click, and so its timer, at least 100 ms behind the first.
    QTest::qWait(100);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(b.styleSheet(), sheet_on);  // the second merge changed nothing
    QTRY_VERIFY_WITH_TIMEOUT(!b.active(), 2000);
    // On a slow machine both timers may have fired by now, and a cleared sheet would no longer
    // show that the first one was enough.
    if (clock.elapsed() < 290) {  // only meaningful before the second timer fired
        EXPECT_EQ(b.styleSheet(), sheet_off);
    }
    // Lets the second timer run out too; its late end has to leave the already cleared sheet as it
    // is.
    QTest::qWait(250);
    EXPECT_EQ(b.styleSheet(), sheet_off);
    EXPECT_FALSE(b.active());
}

TEST(Button, FrameRectangleIsPaintedNotStyled)
{
    probe_button b(nullptr, QRect(0, 0, 20, 20));
    // A rectangle made from two points includes both corners, so this one is 17 pixels wide and
    // high, with its left edge at x = 4 and its bottom edge at y = 20.
    EXPECT_EQ(b.rect_of_highlight(), QRect(QPoint(4, 4), QPoint(20, 20)));
    EXPECT_TRUE(b.text().isEmpty());
    // Makes room for the bottom edge: row 20 would lie outside a button 20 pixels high.
    b.resize(30, 30);
    QImage const before = b.grab().toImage();
    EXPECT_NE(before.pixel(4, 10), qRgb(222, 222, 222));

    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // With a valid rectangle the sheet stays untouched while the highlight is active; the two
    // pixels below lie on the left and bottom edges.
    EXPECT_EQ(b.styleSheet(), sheet_off);
    EXPECT_TRUE(b.active());
    QImage const during = b.grab().toImage();
    EXPECT_EQ(during.pixel(4, 10), qRgb(222, 222, 222));
    EXPECT_EQ(during.pixel(10, 20), qRgb(222, 222, 222));
    QTRY_VERIFY_WITH_TIMEOUT(!b.active(), 2000);
    EXPECT_EQ(b.styleSheet(), sheet_off);
}

TEST(ButtonHtml, RendersTheHtmlIntoItsIcon)
{
    vg::button_html b("<b>bold</b> text", nullptr);
    EXPECT_TRUE(b.text().isEmpty());
    ASSERT_FALSE(b.icon().isNull());
    QSize const size = b.iconSize();
    // Loose lower bounds, as the rendered size depends on the fonts of the machine.
    EXPECT_GT(size.width(), 20);
    EXPECT_GT(size.height(), 8);
    QImage const face = b.icon().pixmap(size).toImage();
    // A single pixel more than half opaque proves that text was drawn; an icon of the right size
    // could still be fully transparent.
    bool inked = false;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            inked = inked || qAlpha(face.pixel(x, y)) > 128;
    EXPECT_TRUE(inked);

    // Invalid frame rectangle: the highlight goes through the sheet.
    QTest::mouseClick(&b, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_EQ(b.styleSheet(), sheet_on);
}

TEST(ButtonCustom, OwnerPaintsAndHandlesDrops)
{
    vg::button_custom b("theme", nullptr);
    EXPECT_EQ(b.styleSheet(),
              "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/"
              "blank_normal.png) 3 stretch;}QPushButton::hover{color:#f0f0f0;}QToolTip{border:1px solid "
              "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(b.sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    EXPECT_EQ(b.sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    EXPECT_TRUE(b.sizePolicy().hasWidthForHeight());
    b.setFixedSize(40, 50);

    // Without a paint callable nothing at all is drawn: the text neither.
    QImage blank(40, 50, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the comparison below needs a known start.
    blank.fill(Qt::transparent);
    QImage canvas = blank;
    // Empty flags leave out the window background and the children that render() draws by default,
    // so a changed pixel can only come from the button's own painting.
    b.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(canvas, blank);

    int painted = 0;
    b.custom_paint = [&painted](QPainter& p) {
        ++painted;
        p.fillRect(0, 0, 40, 50, Qt::red);
    };
    canvas = blank;
    b.render(&canvas, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(canvas.pixel(20, 25), qRgb(255, 0, 0));

    // QApplication offers a drag enter only to widgets that accept drops.
    b.setAcceptDrops(true);  // the owner's choice
    QMimeData mime;
    mime.setText("x");
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts out refused, so that the acceptance checked below must come from the button.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(&b, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);

    QString dropped;
    b.on_drop = [&dropped](QDropEvent* e) { dropped = e->mimeData()->text(); };
    // Sent after the accepted drag enter, as in a real drag, where the drop goes to the widget
    // that took the drag.
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&b, &drop);
    EXPECT_EQ(dropped, "x");
}
