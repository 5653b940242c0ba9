#pragma once
// The horizontal fader of the main window's panels: 230 x 22, drawn from
// the strip ":/gui/fader/fader_normal_[no_]center_mark.png" (121 frames,
// 40 rows apart). Like every fader it reports a drag from the event loop
// after the repaint that shows it (see vg/widgets/fader.h).

#include <vg/widgets/fader.h>

namespace vg {

class fader_normal : public fader {
public:
    fader_normal(bool logarithmic, bool center_mark, double minimum, double maximum, double value);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vg
