// JPEG bytes through the direct 32-bit decode and through the image
// library's decode, flipped and widened: whenever the direct decode gives a
// bitmap, the library must give one too, equal in every pixel byte, layout,
// profile, resolution and metadata. The same for the grey decode of a mask
// shot against the library's decode turned into grey as the mask form
// turned it. The direct read of CMYK samples takes the same bytes.
#include "../files/jpeg_reference.h"

#include <vg/files/jpeg_decode.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace {

struct header_errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void stop(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<header_errors*>(info->err)->jump, 1);
}

void quiet(j_common_ptr, int) {}

bool read_size(jpeg_decompress_struct* info, header_errors* errors, std::uint8_t const* data, std::size_t size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK;
}

// Pictures small enough to decode many times a second; the header-only read
// of a progressive file would otherwise allocate for whatever size it claims.
bool small_picture(std::uint8_t const* data, std::size_t size)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    header_errors errors;
    std::memset(&errors, 0, sizeof errors);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stop;
    errors.manager.emit_message = quiet;
    bool const read = read_size(&info, &errors, data, size);
    bool const small = read && std::uint64_t(info.image_width) * info.image_height <= (1u << 20);
    jpeg_destroy_decompress(&info);
    return small;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xff || data[1] != 0xd8 || !small_picture(data, size))
        return 0;
    FIBITMAP* header = vg::read_jpeg_header(data, size);
    if (!header)
        return 0;
    // Four-component files: their samples as stored, for their profile.
    bool inverted = false;
    if (FIBITMAP* inks = vg::decode_jpeg_cmyk(data, size, header, &inverted))
        FreeImage_Unload(inks);
    bool from_colour = false;
    FIBITMAP* grey = vg::decode_jpeg_grey(data, size, header, &from_colour);
    FIBITMAP* direct = vg::decode_jpeg_32(data, size, header);
    FreeImage_Unload(header);
    if (grey) {
        std::vector<unsigned char> library_profile;
        FIBITMAP* library = jpeg_reference::library_decode_grey(data, size, &library_profile);
        if (!library || (from_colour && !direct)) {
            std::fprintf(stderr, "the grey decode gives a picture, the library or the 32-bit decode none\n");
            std::abort();
        }
        std::string const difference =
            jpeg_reference::first_difference(grey, jpeg_reference::profile_of(grey), library, library_profile);
        if (!difference.empty()) {
            std::fprintf(stderr, "grey and library decode differ: %s\n", difference.c_str());
            std::abort();
        }
        FreeImage_Unload(grey);
        FreeImage_Unload(library);
    }
    if (!direct)
        return 0;
    std::vector<unsigned char> library_profile;
    FIBITMAP* library = jpeg_reference::library_decode_32(data, size, &library_profile);
    if (!library) {
        std::fprintf(stderr, "the direct decode gives a picture, the library none\n");
        std::abort();
    }
    std::string const difference =
        jpeg_reference::first_difference(direct, jpeg_reference::profile_of(direct), library, library_profile);
    if (!difference.empty()) {
        std::fprintf(stderr, "direct and library decode differ: %s\n", difference.c_str());
        std::abort();
    }
    FreeImage_Unload(direct);
    FreeImage_Unload(library);
    return 0;
}
