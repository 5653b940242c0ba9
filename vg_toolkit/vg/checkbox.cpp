/*
 * Draws check boxes whose look comes from a style sheet or from pictures painted over the control.
 * The constructor sends default values through init(), which joins a base rule with one of four
 * sets of indicator rules and applies the result in one call. checkbox_flat is built the same way,
 * but on each paint it lets the base class draw first and then puts one of its own pictures over
 * the left edge.
 */
#include "vg/checkbox.h"

#include "vg/placeholder_fill.h"

#include <QPainter>

#include <cmath>

namespace vg {

checkbox::checkbox(QString const& text, QWidget* parent, bool checked) : QCheckBox(text, parent)
{
    init(4, QColor(0, 0, 0, 0), QString(), QString(), QColor(198, 213, 210));
    setChecked(checked);
}

void checkbox::init(int spacing, QColor const& indicator_color, QString const& checked_image,
                    QString const& unchecked_image, QColor const& text_color)
{
    QString sheet = fill_placeholders(
        "QCheckBox{spacing:%1px;color:rgb(%2,%3,%4);background:transparent;margin: 2px 0px 2px "
        "2px;}QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}",
        {QString::number(spacing), QString::number(text_color.red()), QString::number(text_color.green()),
         QString::number(text_color.blue())});

    // All four components must be zero to mean "no colour": opaque black, with alpha 255, is still
    // a real indicator colour.
    bool const no_indicator_color = indicator_color.red() == 0 && indicator_color.green() == 0 &&
                                    indicator_color.blue() == 0 && indicator_color.alpha() == 0;
    // Images win over the colour. An unchecked image without a checked one is ignored, and the
    // colour then decides.
    if (!checked_image.isEmpty() && !unchecked_image.isEmpty()) {
        // The empty first entry fills slot %1, which this text does not use, so that checked_image
        // lands on %2. Content and border add up to 16 pixels in both states, 14 + 2 * 1 and 10 +
        // 2 * 3, so the label does not shift when the box is toggled.
        sheet += fill_placeholders(
            "QCheckBox::indicator:enabled:unchecked{image:url(%3);border:1px solid "
            "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:enabled:checked{image:url(%2);border:3px "
            "solid rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(%3);"
            "border:1px solid "
            "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px "
            "solid rgb(255,255,255);width:10px;height:10px;}",
            {QString(), checked_image, unchecked_image});
    } else if (!checked_image.isEmpty()) {
        sheet += fill_placeholders(
            "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:"
            "enabled:checked{image:url(%2);border:3px solid "
            "rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/"
            "checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px "
            "solid rgb(255,255,255);width:10px;height:10px;}",
            {QString(), checked_image});
    } else if (no_indicator_color) {
        sheet +=
            "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:"
            "enabled:checked{image:url(:/gui/checkbox/checked.png);}QCheckBox::indicator:!enabled:unchecked{image:"
            "url(:/gui/checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(:/gui/"
            "checkbox/disabled_checked.png);}";
    } else {
        sheet += fill_placeholders(
            "QCheckBox::indicator:unchecked{background-color:rgba(%2,%3,%4,%5);border:1px solid "
            "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:checked{background-color:rgba(%2,%3,%4,%5);"
            "border:3px solid rgb(255,255,255);width:10px;height:10px;}",
            {QString(), QString::number(indicator_color.red()), QString::number(indicator_color.green()),
             QString::number(indicator_color.blue()), QString::number(indicator_color.alpha())});
    }
    setStyleSheet(sheet);
}

checkbox_flat::checkbox_flat(QString const& text, QImage checked, QImage unchecked, QImage disabled,
                             QWidget* parent)
    : checkbox(text, parent),
      image_checked(std::move(checked)),
      image_unchecked(std::move(unchecked)),
      image_disabled(std::move(disabled))
{
}

// The checked picture alone sets the drawn size, so the other two are stretched to it and the box
// keeps its extent in every state.
void checkbox_flat::paintEvent(QPaintEvent* event)
{
    checkbox::paintEvent(event);
    // Without a checked picture there is no size to draw at.
    if (image_checked.width() <= 0 || image_checked.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // Fits the picture into 9999 x 14 with its aspect kept: 42 x 28 gives 1.5 and is drawn 21 x
    // 14. Only an aspect above about 714 is limited by the width.
    double const aspect = static_cast<double>(image_checked.width()) / image_checked.height();
    int w, h;
    if (aspect > 9999.0 / 14.0) {
        w = 9999;
        h = static_cast<int>(9999.0 / aspect);
    } else {
        w = static_cast<int>(aspect * 14.0);
        h = 14;
    }
    // Disabled comes before checked, so a disabled box shows the same picture in both states.
    QImage const& picture = !isEnabled() ? image_disabled : (isChecked() ? image_checked : image_unchecked);
    painter.drawImage(QRectF(0, height() / 2 - h / 2, w, h), picture, QRectF(picture.rect()));
}

}  // namespace vg
