#pragma once
// Reading and writing the picture and record of a ".brush" side file
// (format: brush_record.h), without the main window.
//
// A side file is never left half-written: everything goes into a hidden
// temporary file in the same folder, each step is checked, the data is
// synced, and only then is the temporary renamed over the side file. On any
// failure the old side file stays byte for byte, the temporary is removed
// and a warning names the file.

#include "files/shot_place.h"

#include <vg/image/image_unified.h>

#include <QString>

#include <string>

namespace brush_file {

using grey_plane = vg::image_unified<vg::image_simple<1, unsigned char>>;

// True when the mask plane holds pixels of two or more values: the side file
// then stores it packed with the brush layer (red brush, green mask).
bool needs_packed_form(grey_plane const& mask_plane);

// Writes the side file at `path`: the brush layer (packed with the mask
// plane when needs_packed_form) as PNG, then `description` as its
// "Description" tag. Without a brush layer the existing file's picture is
// kept and only the tag changes. The file keeps its permissions; a new one
// gets the process's default. True when the side file now holds both;
// else `reason` says why (for the person: the system's reason where there
// is one, such as a full drive or a name too long). With `beside`, the
// file takes its place only while its folder is still that shot's: a folder
// moved or replaced while the file was being written keeps it back.
bool write_side_file(QString const& path, grey_plane const* brush_layer, grey_plane const* mask_plane,
                     std::string const& description, QString* reason = nullptr, shot_place const* beside = nullptr);

// The picture of a side file, read by content whatever the suffix: an 8-bit
// image is the brush layer alone (the mask plane becomes 0); any other depth
// gives red to the brush layer and green to the mask plane. False, the planes
// unchanged, when the file cannot be read or runs out of memory; `problem`
// then says why.
bool read_side_file_picture(QString const& path, grey_plane& brush_layer, grey_plane& mask_plane,
                            QString* problem = nullptr);

}  // namespace brush_file
