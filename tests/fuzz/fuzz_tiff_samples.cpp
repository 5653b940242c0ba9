// TIFF bytes through the reads the loader makes of them with libtiff: the
// kind of samples, and a Lab picture's samples.
#include <vg/files/tiff_samples.h>
#include <vg/image/image_freeimage.h>

#include <cstddef>
#include <cstdint>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool const quiet = [] {
        vg::image_freeimage::init();  // libtiff's messages go to the library's handler
        std::cerr.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;
    if (vg::tiff_samples_of(data, size) != vg::tiff_samples_kind::lab)
        return 0;
    bool version_2 = false;
    if (FIBITMAP* bitmap = vg::decode_tiff_lab(data, size, &version_2))
        FreeImage_Unload(bitmap);
    return 0;
}
