#pragma once
// The loaders' words for a picture refused for its size: a file whose header
// claims more pixels than this computer can hold is not decoded (see
// vg/files/image_file_headers.h), and retrying it cannot help.

#include <QString>

namespace image_size_refusal {

// The text naming the file and the size its header gives, when that is why
// the file could not be opened; empty otherwise.
QString text(QString const& path);

// Shows that text in a critical box with Ok alone. False, and no box, when
// the file was not refused for its size.
bool show(QString const& path);

}  // namespace image_size_refusal
