/*
 * Wraps a plain content widget in vg::panel, once with a top edge and once without, and checks
 * both the widget tree and the painted frame. The first test walks from the panel's own layout to
 * its inner widget and on to the content, with ASSERTs guarding the pointers and counts that later
 * lines rely on. The second renders the panel and compares chosen pixels with the border pictures,
 * which must be available as Qt resources.
 */
#include <vg/widgets/panel.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Stretched edges are filtered: allow a small difference per channel.
bool near(QRgb a, QRgb b)
{
    // Alpha must match exactly; a colour channel may be off by 3, so 100 matches 103 but not 104.
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
           std::abs(qBlue(a) - qBlue(b)) <= 3 && qAlpha(a) == qAlpha(b);
}

QMargins margins(QWidget* widget)
{
    return widget->layout()->contentsMargins();
}

TEST(Panel, FrameLayoutNamesAndStyle)
{
    struct {
        bool topless;
        char const* name;
        char const* style;
        // In the order left, top, right, bottom: the topless frame gives up only its top margin.
        QMargins inner_margins;
    } const cases[] = {
        {false, "vg--panel",
         "#vg--panel {border-style:solid; border-width:3px; border-image:url(:/gui/panel/border.png) 3 stretch;}",
         {3, 3, 3, 3}},
        {true, "vg--panel_topless",
         "#vg--panel_topless {border-style:solid; border-width:3px; "
         "border-image:url(:/gui/panel/border_topless.png) 3 stretch;}",
         {3, 0, 3, 3}},
    };
    for (auto const& c : cases) {
        auto* content = new QWidget;
        vg::panel panel(content, c.topless);
        EXPECT_EQ(panel.styleSheet(), c.style);
        EXPECT_EQ(panel.inner->objectName(), c.name);
        // Comparing meta-objects pins the exact class, where a qobject_cast would also accept
        // subclasses.
        EXPECT_EQ(panel.inner->metaObject(), &QWidget::staticMetaObject) << "a plain widget";

        auto* outer = qobject_cast<QVBoxLayout*>(panel.layout());
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->spacing(), 0);
        EXPECT_EQ(margins(&panel), QMargins(0, 0, 0, 0));
        ASSERT_EQ(outer->count(), 1);
        EXPECT_EQ(outer->itemAt(0)->widget(), panel.inner);
        EXPECT_EQ(outer->stretch(0), 1);

        auto* inner = qobject_cast<QVBoxLayout*>(panel.inner->layout());
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->spacing(), 0);
        EXPECT_EQ(margins(panel.inner), c.inner_margins) << c.name;
        ASSERT_EQ(inner->count(), 1);
        EXPECT_EQ(inner->itemAt(0)->widget(), content);
        EXPECT_EQ(inner->stretch(0), 1);
        EXPECT_EQ(content->parentWidget(), panel.inner);
    }
}

TEST(Panel, StyleSheetDrawsTheBorderImage)
{
    for (bool topless : {false, true}) {
        QImage const border(topless ? ":/gui/panel/border_topless.png" : ":/gui/panel/border.png");
        ASSERT_FALSE(border.isNull()) << topless;
        // Two 3-pixel slices leave at least one stretched pixel between them at this size: for 7,
        // mid is 3, the single middle column.
        ASSERT_GE(border.width(), 7);
        ASSERT_GE(border.height(), 7);
        auto* content = new QWidget;
        content->setMinimumSize(100, 60);
        vg::panel panel(content, topless);
        panel.resize(120, 80);
        // grab() renders the widget without showing it. The coordinates below assume one image
        // pixel per widget pixel.
        QImage const shown = panel.grab().toImage();
        int const mid = border.width() / 2;
        // The corners and edges of the image reach the frame's corners and edges.
        EXPECT_EQ(shown.pixel(0, 0), border.pixel(0, 0)) << topless;
        EXPECT_TRUE(near(shown.pixel(0, 40), border.pixel(0, mid))) << topless;
        EXPECT_TRUE(near(shown.pixel(60, 79), border.pixel(mid, border.height() - 1))) << topless;
        // A plain QWidget paints no background, so the content does not hide this row even with a
        // zero top margin.
        EXPECT_TRUE(near(shown.pixel(60, 1), border.pixel(mid, 1))) << topless;
        EXPECT_TRUE(near(shown.pixel(119, 40), border.pixel(border.width() - 1, mid))) << topless;
    }
    // The topless frame has no top edge of its own.
    EXPECT_NE(QImage(":/gui/panel/border.png").pixel(6, 0),
              QImage(":/gui/panel/border_topless.png").pixel(6, 0));
}

}  // namespace
