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
//
// A caller that turns every picture into grey anyway (a mask shot) takes the
// grey decode instead: the 32-bit bitmap would be four times the grey one,
// cleared, written and read once, for the same grey bytes.

#include <FreeImage.h>

#include <cstddef>

namespace vg {

// On by default; off sends every JPEG through the image library's own
// decoder (comparisons and benchmarks).
extern bool jpeg_direct_decode;
// On by default; off gives grey callers the 32-bit decode too.
extern bool jpeg_grey_decode;

// The image library's header-only read of JPEG bytes: size, profile,
// resolution and metadata, parsed by the code of its full decode. nullptr
// when it cannot read them. (For a progressive file the library would read
// every scan here: it is given the header part alone, its frame marked
// sequential, unless a marker it keeps follows the first scan.) The
// library's messages of this read are not written: the decode of the same
// bytes reports them.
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

// The bytes of a JPEG file as an 8-bit grey bitmap (grey palette), row 0 at
// the top, with the profile, dots per metre and metadata of `header`. A
// file decode_jpeg_32 takes gives per pixel the grey the mask form makes of
// its 32-bit decode, (B + G + R) / 3 truncated
// (image_freeimage::convert_to_8_bits), its rows decoded a few at a time
// into a small buffer; `from_colour` is then set. A grey file (8-bit, one
// component) gives its samples, as the image library decodes them. nullptr
// for other files and otherwise as decode_jpeg_32, also when either switch
// is off.
FIBITMAP* decode_jpeg_grey(unsigned char const* data, std::size_t size, FIBITMAP* header, bool* from_colour);

// The grey of `count` pixels of R, G, B bytes: (R + G + B) / 3 truncated,
// the toolkit's grey of a colour pixel (image_freeimage::convert_to_8_bits).
void grey_of_rgb_row(unsigned char const* rgb, unsigned char* grey, std::size_t count);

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
