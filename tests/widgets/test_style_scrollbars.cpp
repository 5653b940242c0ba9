/*
 * Applies vg::style_scrollbars to scrolling widgets and checks the sheets, the thickness, the
 * ownership of the added style and the visible contrast of the bars. The areas hold content larger
 * than their view, so that both bars appear once the area is shown. Sizes and pixels are read only
 * after show(), when the layout has placed the bars.
 */
#include <vg/widgets/style_scrollbars.h>

#include "support/contrast.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace {

TEST(StyleScrollbars, ThinBarsWithAFusionStyleOwnedByTheArea)
{
    // On the heap because the test deletes the area itself to see what goes with it.
    auto* area = new QScrollArea;
    auto* content = new QWidget;
    content->setFixedSize(800, 800);
    area->setWidget(content);
    area->resize(200, 200);
    vg::style_scrollbars(area);

    QStyle* const style = area->verticalScrollBar()->style();
    // The bars see a style sheet style over the fusion style they were given.
    ASSERT_NE(style, nullptr);
    // The search stops at direct children, so a style owned by something deeper inside the area is
    // not counted.
    auto const styles = area->findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(styles.size(), 1);
    EXPECT_STREQ(styles[0]->metaObject()->className(), "QFusionStyle");
    EXPECT_EQ(area->verticalScrollBar()->styleSheet(), vg::scrollbar_style_vertical);
    EXPECT_EQ(area->horizontalScrollBar()->styleSheet(), vg::scrollbar_style_horizontal);

    area->show();
    EXPECT_EQ(area->verticalScrollBar()->width(), 11);
    EXPECT_EQ(area->horizontalScrollBar()->height(), 11);

    // QPointer turns null when its object is destroyed, which makes the check after the delete
    // possible.
    QPointer<QStyle> fusion = styles[0];
    delete area;
    EXPECT_TRUE(fusion.isNull()) << "the area owns its style";
}

TEST(StyleScrollbars, TextPanesToo)
{
    QTextEdit text;
    vg::style_scrollbars(&text);
    EXPECT_EQ(text.verticalScrollBar()->styleSheet(), vg::scrollbar_style_vertical);
    EXPECT_EQ(text.findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
}

}  // namespace

namespace {

// The handle stands out from its track as a control must (3:1), in both
// directions.
TEST(StyleScrollbars, HandleStandsOutFromTheTrack)
{
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(800, 800);
    area.setWidget(content);
    area.resize(200, 200);
    vg::style_scrollbars(&area);
    area.show();
    for (QScrollBar* bar : {area.verticalScrollBar(), area.horizontalScrollBar()}) {
        QImage const image = bar->grab().toImage();
        // At value 0 the handle sits at the start of the bar, so the last pixel belongs to the
        // track. The view shows 200 of 800 pixels, which leaves most of the bar's length
        // uncovered.
        QRgb const track = image.pixel(image.width() - 1, image.height() - 1);
        // Along the middle line of the bar, at the handle's start (value 0).
        bool const vertical = bar->orientation() == Qt::Vertical;
        QRgb const handle = vertical ? image.pixel(image.width() / 2, 10) : image.pixel(10, image.height() / 2);
        EXPECT_GE(test_support::contrast_ratio(track, handle), 3.0) << (vertical ? "vertical" : "horizontal");
    }
}

}  // namespace
