#pragma once
// Shared pieces of the panel builders.

#include <QString>

namespace vg {
class button_dark;
}

// An icon button of the panels: no parent (the layout adopts it), the
// toolkit's two icon colours, 23 x 22. An empty path leaves it without icon.
vg::button_dark* make_panel_icon_button(QString const& icon);
