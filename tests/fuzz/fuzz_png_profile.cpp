// PNG bytes through the FreeImage loader, which reads a profile FreeImage
// leaves out from the iCCP chunk itself.
#include <vg/image/image_freeimage.h>

#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_png_profile";
    static char* argv[] = {name, nullptr};
    static QCoreApplication const app(argc, argv);
    static bool const quiet = [] {
        std::cout.setstate(std::ios::failbit);
        std::cerr.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;
    // Only PNG signatures: the other decoders are not this target's.
    static unsigned char const signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return 0;
    vg::image_freeimage image;
    image.loadFromData(QByteArray(reinterpret_cast<char const*>(data), static_cast<int>(size)), {});
    return 0;
}
