/*
 * Builds check boxes whose look comes from a generated style sheet. init picks one of four
 * indicator styles from the pictures and the colour it is given, then replaces the widget's sheet.
 * The flat variant appends rules that blank the indicator at its picture's size, and its
 * paintEvent draws the picture into that gap. Both steps ask picture_size, so the reserved and the
 * painted size agree.
 */
#include <vg/widgets/checkbox.h>

#include <vg/ops/placeholder_fill.h>

#include <QPainter>

#include <cmath>

namespace vg {

checkbox::checkbox(QString const& text, QWidget* parent, bool checked) : QCheckBox(text, parent)
{
    init(4, QColor(0, 0, 0, 0), QString(), QString(), QColor(198, 213, 210));
    setChecked(checked);
}

// Each call replaces the whole sheet, so rules appended afterwards, such as those of
// checkbox_flat, are lost if it runs again.
void checkbox::init(int spacing, QColor const& indicator_color, QString const& checked_image,
                    QString const& unchecked_image, QColor const& text_color)
{
    QString sheet = fill_placeholders(
        "QCheckBox{spacing:%1px;color:rgb(%2,%3,%4);background:transparent;margin: 2px 0px 2px "
        "2px;}QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}",
        {QString::number(spacing), QString::number(text_color.red()), QString::number(text_color.green()),
         QString::number(text_color.blue())});
    // Disabled, the caption takes the toolkit's disabled text colour whatever
    // colour it has otherwise, and the indicators their muted look.
    sheet += "QCheckBox:disabled{color:rgba(129,136,133,50%);}";

    // All four components at zero mean that no colour was chosen; opaque black still counts as a
    // colour.
    bool const no_indicator_color = indicator_color.red() == 0 && indicator_color.green() == 0 &&
                                    indicator_color.blue() == 0 && indicator_color.alpha() == 0;
    if (!checked_image.isEmpty() && !unchecked_image.isEmpty()) {
        // The first list entry fills %1, which this text does not use, so the pictures are %2 and
        // %3. Content and border add up to 16 px in both states (14 + 2 * 1 unchecked, 10 + 2 * 3
        // checked), so toggling does not resize the box.
        sheet += fill_placeholders(
            "QCheckBox::indicator:enabled:unchecked{image:url(%3);border:1px solid "
            "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:enabled:checked{image:url(%2);border:3px "
            "solid rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(%3);"
            "border:1px solid "
            "rgb(75,75,75);width:14px;height:14px;}QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px "
            "solid rgb(129,136,133);width:10px;height:10px;}",
            {QString(), checked_image, unchecked_image});
    } else if (!checked_image.isEmpty()) {
        sheet += fill_placeholders(
            "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:"
            "enabled:checked{image:url(%2);border:3px solid "
            "rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{image:url(:/gui/"
            "checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(%2);border:3px "
            "solid rgb(129,136,133);width:10px;height:10px;}",
            {QString(), checked_image});
    } else if (no_indicator_color) {
        sheet +=
            "QCheckBox::indicator:enabled:unchecked{image:url(:/gui/checkbox/unchecked.png);}QCheckBox::indicator:"
            "enabled:checked{image:url(:/gui/checkbox/checked.png);}QCheckBox::indicator:!enabled:unchecked{image:"
            "url(:/gui/checkbox/disabled_unchecked.png);}QCheckBox::indicator:!enabled:checked{image:url(:/gui/"
            "checkbox/disabled_checked.png);}";
    } else {
        // The disabled rules give no size: the plain checked and unchecked rules also match a
        // disabled box and supply it. The disabled alpha is halved in whole numbers, 255 to 127.
        sheet += fill_placeholders(
            "QCheckBox::indicator:unchecked{background-color:rgba(%2,%3,%4,%5);border:1px solid "
            "rgb(99,99,99);width:14px;height:14px;}QCheckBox::indicator:checked{background-color:rgba(%2,%3,%4,%5);"
            "border:3px solid rgb(255,255,255);width:10px;height:10px;}QCheckBox::indicator:!enabled:unchecked{"
            "background-color:rgba(%2,%3,%4,%6);border:1px solid rgb(75,75,75);}QCheckBox::indicator:!enabled:"
            "checked{background-color:rgba(%2,%3,%4,%6);border:3px solid rgb(129,136,133);}",
            {QString(), QString::number(indicator_color.red()), QString::number(indicator_color.green()),
             QString::number(indicator_color.blue()), QString::number(indicator_color.alpha()),
             QString::number(indicator_color.alpha() / 2)});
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
    // The picture takes the indicator's place: the indicator gets the
    // picture's size and draws nothing, so that the text starts after the
    // picture instead of under it.
    QSize const size = picture_size();
    // Without a usable checked picture the ordinary indicator from init stays.
    if (size.isEmpty())
        return;
    // The selectors repeat init's enabled and checked states because a bare ::indicator rule is
    // less specific and would lose to them; at equal weight the later rule wins.
    setStyleSheet(styleSheet() +
                  fill_placeholders("QCheckBox::indicator,QCheckBox::indicator:enabled:unchecked,QCheckBox::"
                                    "indicator:enabled:checked,QCheckBox::indicator:!enabled:unchecked,QCheckBox::"
                                    "indicator:!enabled:checked{image:none;border:none;background:transparent;"
                                    "width:%1px;height:%2px;}",
                                    {QString::number(size.width()), QString::number(size.height())}));
}

QSize checkbox_flat::picture_size() const
{
    if (image_checked.width() <= 0 || image_checked.height() <= 0)
        return QSize();
    double const aspect = static_cast<double>(image_checked.width()) / image_checked.height();
    // Beyond this ratio the width would pass 9999, so the width is fixed and the height shrinks
    // instead.
    if (aspect > 9999.0 / 14.0)
        return QSize(9999, static_cast<int>(9999.0 / aspect));
    // The height is 14 and the width follows: 32 x 16 becomes 28 x 14. A picture narrower than
    // 1/14 of its height truncates to width 0, which both callers treat as no picture.
    return QSize(static_cast<int>(aspect * 14.0), 14);
}

void checkbox_flat::paintEvent(QPaintEvent* event)
{
    checkbox::paintEvent(event);
    // Without a checked picture there is no size to draw at.
    QSize const size = picture_size();
    if (size.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    int const w = size.width();
    int const h = size.height();
    // Disabled has one picture for both checked states. Whichever is chosen is stretched to the
    // size derived from the checked picture.
    QImage const& picture = !isEnabled() ? image_disabled : (isChecked() ? image_checked : image_unchecked);
    painter.drawImage(QRectF(0, height() / 2 - h / 2, w, h), picture, QRectF(picture.rect()));
}

}  // namespace vg
