/*
 * Draws a horizontal slider from an image strip; its size is given to Qt as the fixed size and as
 * the hint, and again to paint_strip, so the three places change together.
 */
#include <vg/widgets/fader_normal.h>

namespace vg {

namespace {

char const* const style_normal =
    "QSlider::groove:horizontal{height: 14px; background: rgba(255,255,255,64); margin: 2px 0;}"
    "QSlider::handle:horizontal{background: rgba(127,127,127,127); width: 35px; margin: -2px 0;}"
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

}  // namespace

// %1 becomes "" or "no_": center_mark false loads fader_normal_no_center_mark.png.
fader_normal::fader_normal(bool logarithmic, bool center_mark, double minimum, double maximum,
                           double value)
    : fader(minimum, maximum, value, logarithmic,
            QString(":/gui/fader/fader_normal_%1center_mark.png").arg(center_mark ? "" : "no_"))
{
    setStyleSheet(style_normal);
    setFixedSize(230, 22);
}

QSize fader_normal::sizeHint() const
{
    return QSize(230, 22);
}

void fader_normal::paintEvent(QPaintEvent*)
{
    paint_strip(image, true, 10, 9, 230, 22, 40, false);
}

}  // namespace vg
