#pragma once
// File-name lookups of the image loader: the ordinary image patterns that
// folder listings and open dialogs offer, the RAW camera patterns and an
// extension-to-format table.

#include <FreeImage.h>

#include <QString>
#include <QStringList>

namespace vg {

namespace freeimage_file_extensions {

// The 48 ordinary image patterns ("*.png" ... "*.xpm"), built once. RAW
// camera files are not among them, so they are never listed or offered.
QStringList const& filter_normal();

// The 42 RAW file patterns ("*.3fr" ... "*.x3f"), built once.
QStringList const& filter_raw();

// The filter text of the "Save Image" dialog: "JPEG(*.jpg *.jpeg)", "PNG",
// "TIFF", "Bitmap" and "Tagra" entries joined by ";;"; PNG only `with_png`.
QString save_filter_normal(bool with_png);

}  // namespace freeimage_file_extensions

// FreeImage's format for a path's lower-cased extension (FIF_UNKNOWN when the
// table has none); prints the looked-up extension.
FREE_IMAGE_FORMAT FreeImage_get_file_type(QString const& path);

}  // namespace vg
