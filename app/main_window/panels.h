#pragma once
// Pieces the panel builders share.

#include <QString>

namespace vg {
class button_dark;
}

// A 23 x 22 icon button in the panels' two icon colours, without parent;
// an empty path gives a plain button.
vg::button_dark* make_button_with_icon(QString const& icon);
