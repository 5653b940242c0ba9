#pragma once
// Whether the ICC profile bytes a file carries can be the picture's profile.
// Takes any bytes (files from anywhere) and never reads outside them.
//
// Little CMS opens profiles whose header claims more bytes than there are,
// or whose tags point beyond the end (it clamps or skips them), and keeps
// such bytes as they are: a picture that took them would write them into
// every file saved from it. So the header and the tag table are checked
// here first, then Little CMS must open the profile and build a colour
// transform from it.

#include <lcms2.h>

#include <cstddef>
#include <string>

namespace vg {

// The bytes opened as a Little CMS profile (the caller owns the handle), or
// nullptr with `fault` saying what is wrong, in words for the log.
cmsHPROFILE open_checked_icc_profile(unsigned char const* data, std::size_t size, std::string* fault);

// "RGB", "Gray", "CMYK", "Lab" or the signature's four letters.
std::string colour_space_name(cmsColorSpaceSignature space);

}  // namespace vg
