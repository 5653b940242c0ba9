/*
 * Answers four style hints itself and leaves the others to the base style. The tooltip delays live
 * in members that the setters overwrite, so a change shows the next time the hint is asked for.
 */
#include <vg/widgets/proxy_style.h>

#include <QApplication>

namespace vg {

// Needs a running QApplication. The delays are copied once, so a later change of application style
// does not reach them.
proxy_style::proxy_style()
    : QProxyStyle(),
      tooltip_wake_up_delay(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay)),
      tooltip_fall_asleep_delay(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay))
{
}

int proxy_style::styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget,
                           QStyleHintReturn* return_data) const
{
    switch (hint) {
    case SH_ComboBox_Popup:
        return 0;
    case SH_Slider_AbsoluteSetButtons:
        return Qt::LeftButton;
    case SH_ToolTip_WakeUpDelay:
        return tooltip_wake_up_delay;
    case SH_ToolTip_FallAsleepDelay:
        return tooltip_fall_asleep_delay;
    default:
        return QProxyStyle::styleHint(hint, option, widget, return_data);
    }
}

void proxy_style::set_tooltip_delay(int delay)
{
    tooltip_wake_up_delay = delay;
}

void proxy_style::set_tooltip_cooldown(int delay)
{
    tooltip_fall_asleep_delay = delay;
}

}  // namespace vg
