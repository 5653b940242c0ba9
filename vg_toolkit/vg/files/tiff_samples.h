#pragma once
// TIFF files whose samples the image library does not hand over as they
// are, read with libtiff from the bytes in memory. Takes any bytes (files
// from anywhere); libtiff's messages go to the handlers the image library
// installed for it.
//
// The image library turns an 8-bit CIELab TIFF into RGB with libtiff's own
// conversion, which ignores the file's profile and is off the colours by up
// to 49 levels, and refuses 16-bit ones. The Lab samples are read here
// instead and converted with Little CMS by the loader.

#include <FreeImage.h>

#include <cstddef>

namespace vg {

// What the samples of the first picture are, by its photometric
// interpretation: CIELab or ICCLab, separated (inks, usually CMYK), or
// anything else (also when libtiff cannot read the header).
enum class tiff_samples_kind { other, lab, separated };
tiff_samples_kind tiff_samples_of(unsigned char const* data, std::size_t size);

// The first picture of a CIELab or ICCLab TIFF with 8 or 16 bits per
// sample, chunky, in strips or tiles, row 0 at the top:
//   8 bits:  a 32-bit bitmap of L, a, b, alpha bytes in Little CMS's 8-bit
//            Lab encoding (TYPE_Lab_8: L 0..255 for 0..100, a and b + 128);
//   16 bits: a FIT_RGBA16 bitmap of L, a, b, alpha in its 16-bit version 4
//            encoding (TYPE_Lab_16: L 0..65535 for 0..100, a and b 0x8080
//            for 0); ICCLab as stored, in the version 2 encoding
//            (TYPE_LabV2_16: 0xff00 for L 100, 0x8000 for a and b 0), which
//            `version_2` then says. Little CMS reads it so itself.
// Alpha is the fourth sample when there is one, else opaque. The file's
// ICC profile and resolution come along. nullptr for any other file, or
// when libtiff stops on the data.
FIBITMAP* decode_tiff_lab(unsigned char const* data, std::size_t size, bool* version_2);

}  // namespace vg
