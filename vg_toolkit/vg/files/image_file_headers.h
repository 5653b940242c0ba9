#pragma once
// The longer BMP info headers (52, 56, 108 and 124 bytes; the 124-byte one
// can embed a colour profile), which the image library on this system does
// not read: it takes only the 40-byte header, so the file is shortened to
// that form in memory before it decodes it. Takes any bytes (files from
// anywhere) and never reads outside them.

#include <QByteArray>

#include <vector>

namespace vg {

// The same BMP with the 40-byte info header (BI_RGB, or BI_BITFIELDS with
// its three colour masks after the header); `profile` receives an embedded
// colour profile. An empty array when the bytes are no BMP with a longer
// header that can be shortened.
QByteArray bmp_with_short_header(QByteArray const& bytes, std::vector<unsigned char>* profile);

}  // namespace vg
