#pragma once
// Pictures for the display's pixel ratio. A picture "name.png" may have a
// twin "name@2x.png" beside it, the same picture drawn at twice the size.
// Qt's style sheets and QIcon pick such twins themselves; pictures that
// widgets load and paint by hand are loaded here.

#include <QImage>
#include <QString>

namespace vg {

// The picture at `path`, or its "@2x" twin when `ratio` is above 1 and the
// twin exists. The twin carries the pixel ratio 2, so that it paints at the
// size of the 1x picture; use logical_size for that size.
QImage load_picture_for_ratio(QString const& path, qreal ratio);

// The size a picture paints at: its pixels divided by its pixel ratio.
QSize logical_size(QImage const& picture);

}  // namespace vg
