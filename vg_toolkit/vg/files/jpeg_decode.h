#pragma once
// JPEG photos decoded straight into the toolkit's 32-bit form.
//
// The image library decodes a JPEG into a bottom-up 24-bit bitmap that the
// loader then flips and widens to 32 bits: two full passes and a second
// bitmap of the whole picture held beside the first. For the files that make
// up nearly every photo (8-bit, three components, YCbCr or RGB, baseline or
// progressive) libjpeg writes B, G, R, 255 rows top-down into one 32-bit
// bitmap instead, with the library's own colour arithmetic and the settings
// the library's accurate mode uses (integer DCT, fancy upsampling). The
// profile, resolution and metadata come from the library's header-only read
// of the same bytes, so the bitmap is exactly what the long way gives.

#include <FreeImage.h>

#include <cstddef>

namespace vg {

// On by default; off sends every JPEG through the image library's own
// decoder (comparisons and benchmarks).
extern bool jpeg_direct_decode;

// The image library's header-only read of JPEG bytes: size, profile,
// resolution and metadata, parsed by the code of its full decode. nullptr
// when it cannot read them. (For a progressive file the library reads every
// scan here.) The library's messages of this read are not written: the
// decode of the same bytes reports them.
FIBITMAP* read_jpeg_header(unsigned char const* data, std::size_t size);

// The bytes of a JPEG file as a 32-bit B,G,R,A bitmap, row 0 at the top,
// alpha 255, carrying the profile, the dots per metre and the metadata of
// `header` (read_jpeg_header of the same bytes). nullptr when the file is of
// another kind (grey, CMYK, 12-bit...), when the switch is off or when
// libjpeg stops with an error: the caller then decodes it the usual way,
// which reports the error as before. Warnings (a truncated file) do not stop
// the decode: the missing rows come out as libjpeg fills them, and the first
// warning goes to the image library's message handler, as its decode would
// send it.
FIBITMAP* decode_jpeg_32(unsigned char const* data, std::size_t size, FIBITMAP* header);

// The samples of a four-component JPEG (CMYK, or YCCK turned into CMYK by
// libjpeg) as they are stored: C, M, Y, K bytes per pixel of a 32-bit
// bitmap, row 0 at the top, with the profile, dots per metre and metadata
// of `details` (a bitmap of the same size: the header read or a decode of
// the same bytes). `inverted` says whether the file has Adobe's marker,
// whose writers store CMYK inverted (0 full ink). The image library turns
// such files into RGB without their profile. nullptr when the file has
// other components or libjpeg stops with an error.
FIBITMAP* decode_jpeg_cmyk(unsigned char const* data, std::size_t size, FIBITMAP* details, bool* inverted);

}  // namespace vg
