#pragma once
// The application style: the platform's default style with a plain combo box
// drop-down, sliders that jump to a left click, and tooltip delays of its own.

#include <QProxyStyle>

namespace vg {

class proxy_style : public QProxyStyle {
    Q_OBJECT

public:
    // Both delays start as the current application style's answers.
    proxy_style();

    int styleHint(StyleHint hint, QStyleOption const* option = nullptr, QWidget const* widget = nullptr,
                  QStyleHintReturn* return_data = nullptr) const override;

    int tooltip_wake_up_delay;
    int tooltip_fall_asleep_delay;

public slots:
    void set_tooltip_delay(int delay);
    void set_tooltip_cooldown(int delay);
};

}  // namespace vg
