/*
 * Styles a radio button through one style sheet, with a separate indicator picture for each
 * enabled and checked combination.
 */
#include <vg/widgets/radio.h>

#include <vg/ops/placeholder_fill.h>

namespace vg {

radio::radio(QString const& text, QWidget* parent) : QRadioButton(text, parent)
{
    // The member initialiser has already run, so the first sheet gets spacing:4px.
    init();
}

void radio::init()
{
    // Replaces the button's whole sheet, so rules set on it earlier are lost.
    setStyleSheet(fill_placeholders(
        "QRadioButton{spacing:%1px;}QRadioButton::indicator:enabled:unchecked{image:url(:/gui/radio/"
        "unchecked.png);}QRadioButton::indicator:enabled:checked{image:url(:/gui/radio/checked.png);}"
        "QRadioButton::indicator:!enabled:unchecked{image:url(:/gui/radio/disabled_unchecked.png);}"
        "QRadioButton::indicator:!enabled:checked{image:url(:/gui/radio/disabled_checked.png);}QToolTip{border:"
        "1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}",
        {QString::number(spacing)}));
}

}  // namespace vg
