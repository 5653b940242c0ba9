#include <vg/files/jpeg_decode.h>

#include <vg/image/image_freeimage.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace vg {

bool jpeg_direct_decode = true;

namespace {

struct decoder_errors {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    std::jmp_buf jump;
    char first_warning[JMSG_LENGTH_MAX];
};

void stop_decoding(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<decoder_errors*>(info->err)->jump, 1);
}

// Like libjpeg's own handler, only the first warning counts; it is held back
// until the decode has succeeded, so that a decode handed over to the image
// library does not report it twice.
void keep_first_warning(j_common_ptr info, int level)
{
    if (level >= 0)
        return;  // trace messages
    auto* errors = reinterpret_cast<decoder_errors*>(info->err);
    if (info->err->num_warnings == 0)
        (*info->err->format_message)(info, errors->first_warning);
    ++info->err->num_warnings;
}

// Reads the header and says whether the file is one this decoder takes.
// Nothing with a destructor lives between setjmp and longjmp here.
bool read_header(jpeg_decompress_struct* info, decoder_errors* errors, unsigned char const* data,
                 std::size_t size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info->data_precision != 8 || info->num_components != 3 ||
        (info->jpeg_color_space != JCS_YCbCr && info->jpeg_color_space != JCS_RGB))
        return false;
    // The image library's accurate mode; alpha 255 comes with the BGRA form.
    info->dct_method = JDCT_ISLOW;
    info->do_fancy_upsampling = TRUE;
    info->out_color_space = JCS_EXT_BGRA;
    return true;
}

// The same for a four-component file, whose samples are kept as stored.
bool read_cmyk_header(jpeg_decompress_struct* info, decoder_errors* errors, unsigned char const* data,
                      std::size_t size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK)
        return false;
    if (info->data_precision != 8 || info->num_components != 4 ||
        (info->jpeg_color_space != JCS_CMYK && info->jpeg_color_space != JCS_YCCK))
        return false;
    info->dct_method = JDCT_ISLOW;
    info->do_fancy_upsampling = TRUE;
    info->out_color_space = JCS_CMYK;
    return true;
}

bool read_rows(jpeg_decompress_struct* info, decoder_errors* errors, FIBITMAP* bitmap)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(info);
    if (info->output_components != 4 || info->output_width != FreeImage_GetWidth(bitmap) ||
        info->output_height != FreeImage_GetHeight(bitmap))
        return false;
    constexpr int most_rows = 16;
    JSAMPROW rows[most_rows];
    while (info->output_scanline < info->output_height) {
        JDIMENSION const first = info->output_scanline;
        JDIMENSION const left = info->output_height - first;
        int const count = static_cast<int>(left < most_rows ? left : most_rows);
        for (int i = 0; i < count; ++i)
            rows[i] = FreeImage_GetScanLine(bitmap, static_cast<int>(first) + i);
        jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(count));
    }
    jpeg_finish_decompress(info);
    return true;
}

void copy_details(FIBITMAP* from, FIBITMAP* to)
{
    FreeImage_CloneMetadata(to, from);
    FreeImage_SetDotsPerMeterX(to, FreeImage_GetDotsPerMeterX(from));
    FreeImage_SetDotsPerMeterY(to, FreeImage_GetDotsPerMeterY(from));
    FIICCPROFILE const* profile = FreeImage_GetICCProfile(from);
    if (profile && profile->data && profile->size > 0)
        FreeImage_CreateICCProfile(to, profile->data, profile->size);
}

// Both decodes: libjpeg's rows into a new 32-bit bitmap the size of
// `details`, which lends it its profile, resolution and metadata.
FIBITMAP* decode_into_32(unsigned char const* data, std::size_t size, FIBITMAP* details, bool cmyk,
                         bool* inverted)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);  // destroying it is safe whatever fails
    decoder_errors errors;
    std::memset(&errors, 0, sizeof errors);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stop_decoding;
    errors.manager.emit_message = keep_first_warning;

    FIBITMAP* bitmap = nullptr;
    bool const known = cmyk ? read_cmyk_header(&info, &errors, data, size) : read_header(&info, &errors, data, size);
    if (known && FreeImage_GetWidth(details) == info.image_width && FreeImage_GetHeight(details) == info.image_height)
        bitmap = FreeImage_Allocate(static_cast<int>(info.image_width), static_cast<int>(info.image_height), 32,
                                    FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    if (inverted)
        *inverted = info.saw_Adobe_marker != 0;
    if (bitmap && read_rows(&info, &errors, bitmap)) {
        copy_details(details, bitmap);
    } else if (bitmap) {
        FreeImage_Unload(bitmap);
        bitmap = nullptr;
    }
    jpeg_destroy_decompress(&info);

    if (bitmap && errors.manager.num_warnings > 0)
        FreeImage_OutputMessageProc(FIF_JPEG, "%s", errors.first_warning);
    return bitmap;
}

}  // namespace

FIBITMAP* read_jpeg_header(unsigned char const* data, std::size_t size)
{
    if (!data || size == 0 || size > 0xffffffffu || !FreeImage_FIFSupportsNoPixels(FIF_JPEG))
        return nullptr;
    FIMEMORY* stream = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
    if (!stream)
        return nullptr;
    FIBITMAP* header = nullptr;
    {
        // What this read finds wrong (a progressive file's scans are read
        // here), the decode that follows reports; without a header the
        // caller decodes the usual way, which reports it too.
        freeimage_messages_quiet const quiet;
        header = FreeImage_LoadFromMemory(FIF_JPEG, stream, JPEG_ACCURATE | FIF_LOAD_NOPIXELS);
    }
    FreeImage_CloseMemory(stream);
    return header;
}

FIBITMAP* decode_jpeg_32(unsigned char const* data, std::size_t size, FIBITMAP* header)
{
    if (!jpeg_direct_decode || !header || !data || size == 0 || size > 0xffffffffu)
        return nullptr;
    return decode_into_32(data, size, header, false, nullptr);
}

FIBITMAP* decode_jpeg_cmyk(unsigned char const* data, std::size_t size, FIBITMAP* details, bool* inverted)
{
    if (!details || !data || size == 0 || size > 0xffffffffu)
        return nullptr;
    return decode_into_32(data, size, details, true, inverted);
}

}  // namespace vg
