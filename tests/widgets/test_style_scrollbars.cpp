#include <vg/widgets/style_scrollbars.h>

#include <gtest/gtest.h>

#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <cmath>

namespace {

TEST(StyleScrollbars, ThinBarsWithAFusionStyleOwnedByTheArea)
{
    auto* area = new QScrollArea;
    auto* content = new QWidget;
    content->setFixedSize(800, 800);
    area->setWidget(content);
    area->resize(200, 200);
    vg::style_scrollbars(area);

    QStyle* const style = area->verticalScrollBar()->style();
    // The bars see a style sheet style over the fusion style they were given.
    ASSERT_NE(style, nullptr);
    auto const styles = area->findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(styles.size(), 1);
    EXPECT_STREQ(styles[0]->metaObject()->className(), "QFusionStyle");
    EXPECT_EQ(area->verticalScrollBar()->styleSheet(), vg::scrollbar_style_vertical);
    EXPECT_EQ(area->horizontalScrollBar()->styleSheet(), vg::scrollbar_style_horizontal);

    area->show();
    EXPECT_EQ(area->verticalScrollBar()->width(), 11);
    EXPECT_EQ(area->horizontalScrollBar()->height(), 11);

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

double luminance(QRgb c)
{
    auto linear = [](int v) {
        double const s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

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
        QRgb const track = image.pixel(image.width() - 1, image.height() - 1);
        // Along the middle line of the bar, at the handle's start (value 0).
        bool const vertical = bar->orientation() == Qt::Vertical;
        QRgb const handle = vertical ? image.pixel(image.width() / 2, 10) : image.pixel(10, image.height() / 2);
        double const lighter = std::max(luminance(track), luminance(handle));
        double const darker = std::min(luminance(track), luminance(handle));
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 3.0) << (vertical ? "vertical" : "horizontal");
    }
}

}  // namespace
