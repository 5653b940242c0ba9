/*
 * Checks that vg::radio writes its spacing into the style sheet when init() runs, so changing the
 * field alone leaves the old sheet in place.
 */
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

TEST(Radio, SheetCarriesTheSpacing)
{
    // The whole sheet is compared as text, so a change to its rules, or just their order, has to
    // be repeated here.
    auto sheet = [](int spacing) {
        return "QRadioButton{spacing:" + QString::number(spacing) +
               "px;}QRadioButton::indicator:enabled:unchecked{image:url(:/gui/radio/unchecked.png);}QRadioButton::"
               "indicator:enabled:checked{image:url(:/gui/radio/checked.png);}QRadioButton::indicator:!enabled:"
               "unchecked{image:url(:/gui/radio/disabled_unchecked.png);}QRadioButton::indicator:!enabled:checked{"
               "image:url(:/gui/radio/disabled_checked.png);}QToolTip{border:1px solid "
               "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
    };
    vg::radio r("PNG", nullptr);
    EXPECT_EQ(r.spacing, 4);
    EXPECT_EQ(r.styleSheet(), sheet(4));
    r.spacing = 10;
    EXPECT_EQ(r.styleSheet(), sheet(4));
    r.init();
    EXPECT_EQ(r.styleSheet(), sheet(10));
}
