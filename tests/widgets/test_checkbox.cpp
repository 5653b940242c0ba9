/*
 * Checks the style sheets and the painted pictures of two check boxes. For the styled one,
 * first_rule, tool_tip and resource_indicators assemble the expected sheet text, and a table of
 * cases feeds init on a single box and compares the whole string. The flat one is rendered with
 * grab into an image, in which the tests look for exact picture colours or count text pixels. The
 * sheet comparisons are literal, so a change of rule order, spacing or number format in the widget
 * shows up here.
 */
#include <vg/widgets/checkbox.h>

#include <QPainter>

#include <gtest/gtest.h>

namespace {

QString const tool_tip =
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

// Builds the part of the sheet that the cases share: the box rule with its spacing and text
// colour, then the tool tip rule, then the disabled text colour. The colour is passed as ready
// text such as "1,2,3", so it must match how the widget prints its channels.
QString first_rule(int spacing, char const* rgb)
{
    // The arguments are filled in before the other rules are appended, so arg works on this first
    // piece alone.
    return QString("QCheckBox{spacing:%1px;color:rgb(%2);background:transparent;margin: 2px 0px 2px 2px;}")
               .arg(spacing)
               .arg(rgb) +
           tool_tip + "QCheckBox:disabled{color:rgba(129,136,133,50%);}";
}

QString const resource_indicators =
    "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:enabled:"
    "checked{image:url(:/gui/checkbox/checked.png);}QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/"
    "checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(:/gui/checkbox/"
    "disabled_checked.png);}";

}  // namespace

TEST(Checkbox, Sheets)
{
    // The three-argument constructor is expected to give the same sheet as spacing 4, text colour
    // 198,213,210 and the resource images.
    vg::checkbox box("Shrink Mask", nullptr, true);
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(box.styleSheet(), first_rule(4, "198,213,210") + resource_indicators);

    // The fields from spacing to text stand in the order of init's parameters, with the checked
    // path before the unchecked one; what is printed when a case fails.
    struct case_t {
        char const* what;
        int spacing;
        QColor indicator;
        QString checked;
        QString unchecked;
        QColor text;
        QString expected;
    };
    // The cases cover how the indicator is chosen. A checked path leads to image rules even beside
    // an opaque colour, as with 9,9,9, and the resource pictures fill in for a missing unchecked
    // path. Without a checked path an opaque colour gives the square, whose alpha drops from 255
    // to 127 when disabled, and a colour of alpha 0 gives the resource images.
    case_t const cases[] = {
        {"white text, resource images", 6, QColor(0, 0, 0, 0), "", "", Qt::white,
         first_rule(6, "255,255,255") + resource_indicators},
        {"unchecked image alone is not used", 4, QColor(0, 0, 0, 0), "", ":/q.png", QColor(1, 2, 3),
         first_rule(4, "1,2,3") + resource_indicators},
        {"coloured square", 4, QColor(255, 0, 0), "", "", QColor(198, 213, 210),
         first_rule(4, "198,213,210") +
             "QCheckBox::indicator:unchecked{background-color:rgba(255,0,0,255);border:1px solid "
             "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:checked{background-color:rgba(255,0,0,255);"
             "border:3px solid rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{"
             "background-color:rgba(255,0,0,127);border:1px solid rgb(75,75,75);}QCheckBox::indicator:!enabled:"
             "checked{background-color:rgba(255,0,0,127);border:3px solid rgb(129,136,133);}"},
        {"both images; paths are not searched for placeholders", 4, QColor(0, 0, 0, 0), "/p%3.png", "/q%2.png",
         QColor(198, 213, 210),
         first_rule(4, "198,213,210") +
             "QCheckBox::indicator:enabled:unchecked{image:url(/q%2.png);border:1px solid "
             "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:enabled:checked{image:url(/p%3.png);"
             "border:3px solid rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{"
             "image:url(/q%2.png);border:1px solid "
             "rgb(75,75,75);width:14px;height:14px;}QCheckBox::indicator:!enabled:checked{image:url(/p%3.png);"
             "border:3px solid rgb(129,136,133);width:10px;height:10px;}"},
        {"checked image only", 4, QColor(9, 9, 9), ":/p.png", "", QColor(198, 213, 210),
         first_rule(4, "198,213,210") +
             "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::"
             "indicator:enabled:checked{image:url(:/p.png);border:3px solid "
             "rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/"
             "checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(:/p.png);border:"
             "3px solid rgb(129,136,133);width:10px;height:10px;}"},
    };
    // The same box goes through all the cases, so init has to replace the previous sheet
    // completely; anything left over from one case would fail the next.
    for (case_t const& c : cases) {
        box.init(c.spacing, c.indicator, c.checked, c.unchecked, c.text);
        EXPECT_EQ(box.styleSheet(), c.expected) << c.what;
    }
}

TEST(CheckboxFlat, PicturesAreScaledToTheCheckedOnesProportions)
{
    auto solid = [](int w, int h, QColor c) {
        QImage i(w, h, QImage::Format_ARGB32);
        i.fill(c);
        return i;
    };
    // The unchecked picture is square, but is drawn 28 x 14 like the checked one.
    vg::checkbox_flat box("", solid(56, 28, Qt::red), solid(10, 10, Qt::blue), solid(4, 2, Qt::green), nullptr);
    // The height of 31 is odd on purpose of the arithmetic: a picture 14 high leaves 17 pixels,
    // and half of that rounds down to the top edge 8 expected below.
    box.resize(60, 31);
    // Returns the bounding rectangle of the pixels that have exactly this colour, by uniting 1 x 1
    // rectangles. It stays empty when no pixel matches, which the last check of the test uses.
    auto box_of = [](QImage const& image, QRgb colour) {
        QRect r;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) == colour)
                    r |= QRect(x, y, 1, 1);
        return r;
    };
    EXPECT_EQ(box_of(box.grab().toImage(), qRgb(0, 0, 255)), QRect(0, 8, 28, 14));
    // Red, blue and green mark the checked, unchecked and disabled pictures, so the colour found
    // tells which one was drawn.
    box.setChecked(true);
    EXPECT_EQ(box_of(box.grab().toImage(), qRgb(255, 0, 0)), QRect(0, 8, 28, 14));
    // The box is still checked here, so green shows that the disabled picture takes precedence
    // over the checked one.
    box.setEnabled(false);
    EXPECT_EQ(box_of(box.grab().toImage(), qRgb(0, 255, 0)), QRect(0, 8, 28, 14));

    // Very wide pictures are capped at 9999 pixels.
    box.image_checked = solid(8000, 10, Qt::red);
    box.image_disabled = solid(1, 1, Qt::green);
    box.resize(200, 30);
    // At 14 high, 8000 x 10 would be 11200 wide. Limited to 9999 it becomes 9999 * 10 / 8000 = 12
    // high, centred on row 15, and the widget's edge cuts the visible part to 200 columns.
    EXPECT_EQ(box_of(box.grab().toImage(), qRgb(0, 255, 0)), QRect(0, 15 - 6, 200, 12));

    // Without a checked picture there is nothing to size by: only the box paints.
    box.image_checked = QImage();
    EXPECT_TRUE(box_of(box.grab().toImage(), qRgb(0, 255, 0)).isEmpty());
}

TEST(CheckboxFlat, PictureCoversNoLetterOfTheText)
{
    // Text pixels: grey to light, never the picture's blue.
    auto text_pixels = [](QImage const& picture) {
        vg::checkbox_flat box("Flat on", picture, picture, picture, nullptr);
        box.resize(box.sizeHint());
        QImage const image = box.grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QRgb const p = image.pixel(x, y);
                // The comparison adds 0 or 1. Pure blue has a qGray of 39 and a blue excess of
                // 255, so it fails both conditions and is not counted as text.
                count += qGray(p) > 120 && qBlue(p) - qRed(p) < 40;
            }
        return count;
    };
    QImage clear(28, 14, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    QImage opaque(28, 14, QImage::Format_ARGB32);
    opaque.fill(Qt::blue);
    // Without this check the equality below would also hold if no text were drawn at all.
    EXPECT_GT(text_pixels(clear), 0);
    EXPECT_EQ(text_pixels(opaque), text_pixels(clear));
}
