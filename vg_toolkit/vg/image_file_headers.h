#pragma once
// What the image library on this system does not read of two formats, read
// here from the file's bytes before or after it decodes them:
//
//   BMP  the longer info headers (52, 56, 108 and 124 bytes; the 124-byte
//        one can embed a colour profile): the library takes only the
//        40-byte header, so the file is shortened to that form in memory.
//   PNG  the iCCP chunk (the embedded colour profile), which the library
//        drops.
//
// Both take any bytes (files from anywhere) and never read outside them.

#include <QByteArray>

#include <cstddef>
#include <vector>

namespace vg {

// The same BMP with the 40-byte info header (BI_RGB, or BI_BITFIELDS with
// its three colour masks after the header); `profile` receives an embedded
// colour profile. An empty array when the bytes are no BMP with a longer
// header that can be shortened.
QByteArray bmp_with_short_header(QByteArray const& bytes, std::vector<unsigned char>* profile);

// The colour profile of a PNG's iCCP chunk, empty when there is none or it
// cannot be read. Profiles larger than `max_size` are not unpacked.
std::vector<unsigned char> png_embedded_profile(void const* data, std::size_t size,
                                                std::size_t max_size = std::size_t(64) << 20);

}  // namespace vg
