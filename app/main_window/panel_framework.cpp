/*
 * Builds the small icon buttons for the panels, with fixed colours and size and no parent.
 */
#include "main_window/panel_framework.h"

#include <vg/button_dark.h>

vg::button_dark* make_panel_icon_button(QString const& icon)
{
    auto* button = new vg::button_dark(nullptr);
    if (!icon.isEmpty())
        button->set_icon(icon, -1, -1, 0xFFF0F0F0, 0xFF818885);
    button->setFixedSize(23, 22);
    return button;
}
