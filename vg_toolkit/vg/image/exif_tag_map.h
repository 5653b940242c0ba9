#pragma once

#include <QString>

#include <map>

namespace vg {

// Metadata tags of a file: tag name to text value, ordered by QString's
// operator<. Loading fills it through exiftool; saving writes it back.
using exif_tag_map = std::map<QString, QString>;

}  // namespace vg
