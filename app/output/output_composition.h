#pragma once
// The output composition: the composite of one photo (its colours with the
// mask as alpha, at the rotated photo's size) becomes the output image with
// its background variant, size and border, as the save panel asks.
//
//   save_with_background     background type 3: the photo, placed and
//                            scaled as in the view, over the colour-converted
//                            and blurred background image
//   save_without_background  types 0, 1, 2: subject crop, output box with
//                            Fit or Fill, centring, the background colour
//                            and the border
//
// Each has two instances with the same steps and identical pixels: the
// crossbreed one for the output view, the FreeImage one for saving, which
// also gives the result the photo's embedded colour profile. Both append
// the background variant's suffix to `suffix` when the options ask for it.
// Images that cannot be made (the box texts are free text) throw
// std::bad_alloc.

#include "output/output_geometry.h"
#include "output/output_parameters.h"

#include <QString>

namespace output {

// The background file's base name: after the last "/", before the last ".".
QString background_base_name(QString const& path);

// A result that already has the background's size is written over rather
// than made anew (the output view keeps its image between runs).
template <class Img>
void save_with_background(output_parameters const& options, Img& result, QString& suffix, crossbreed const& source);

// In "Keep original size" a result of the source's size is written over.
// False when the output box leaves less than one pixel after twice the
// border: the result is then the bare subject crop and no suffix is
// appended. A save must treat that as failed (nothing to write); the output
// view shows the crop.
template <class Img>
bool save_without_background(output_parameters const& options, Img& result, QString& suffix,
                             crossbreed const& source);

}  // namespace output
