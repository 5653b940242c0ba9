#pragma once
// The frame around one fold-out panel of the panel column: an inner widget
// named "vg--panel" (or "vg--panel_topless") that the panel's style sheet
// gives a 3-pixel border image (":/gui/panel/border.png", or
// "border_topless.png"); the content fills it. A topless frame leaves its
// top edge to the panel above: no top margin.

#include <QWidget>

namespace vg {

class panel : public QWidget {
public:
    panel(QWidget* content, bool topless);

    QWidget* inner;
};

}  // namespace vg
