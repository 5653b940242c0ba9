#include <vg/files/jpeg_decode.h>

#include <vg/image/image_freeimage.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include <smmintrin.h>

namespace vg {

bool jpeg_direct_decode = true;
bool jpeg_grey_decode = true;

void grey_of_rgb_row(unsigned char const* rgb, unsigned char* grey, std::size_t count)
{
    // Block: 16 pixels (48 bytes) a step. Each pixel's bytes are spread over
    // a 32-bit lane with a zero, summed in pairs (pmaddubsw) and the pairs
    // summed (phaddw); for a sum s below 32768, s * 21846 >> 16 is s / 3
    // truncated. The last four pixels are read from 16 bytes that end with
    // them, so nothing past the row is read.
    __m128i const first_four = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    __m128i const last_four = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    __m128i const ones = _mm_set1_epi8(1);
    __m128i const third = _mm_set1_epi16(21846);
    auto sums = [ones](unsigned char const* from, __m128i spread) {
        __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(from));
        return _mm_maddubs_epi16(_mm_shuffle_epi8(bytes, spread), ones);
    };
    std::size_t x = 0;
    for (; x + 16 <= count; x += 16, rgb += 48) {
        __m128i const low = _mm_hadd_epi16(sums(rgb, first_four), sums(rgb + 12, first_four));
        __m128i const high = _mm_hadd_epi16(sums(rgb + 24, first_four), sums(rgb + 32, last_four));
        __m128i const thirds = _mm_packus_epi16(_mm_mulhi_epu16(low, third), _mm_mulhi_epu16(high, third));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(grey + x), thirds);
    }
    // Tail.
    for (; x < count; ++x, rgb += 3)
        grey[x] = static_cast<unsigned char>((rgb[0] + rgb[1] + rgb[2]) / 3);
}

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

// What a decode makes of the file: B,G,R,A, the inks as stored, or grey.
enum class decoded_form { bgra, cmyk, grey };

bool takes_file(jpeg_decompress_struct const* info, decoded_form form)
{
    if (info->data_precision != 8)
        return false;
    bool const colour = info->num_components == 3 &&
                        (info->jpeg_color_space == JCS_YCbCr || info->jpeg_color_space == JCS_RGB);
    switch (form) {
    case decoded_form::bgra: return colour;
    case decoded_form::cmyk:
        return info->num_components == 4 &&
               (info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK);
    case decoded_form::grey:
        return colour || (info->num_components == 1 && info->jpeg_color_space == JCS_GRAYSCALE);
    }
    return false;
}

J_COLOR_SPACE output_space(jpeg_decompress_struct const* info, decoded_form form)
{
    switch (form) {
    case decoded_form::bgra: return JCS_EXT_BGRA;  // alpha 255 comes with it
    case decoded_form::cmyk: return JCS_CMYK;
    case decoded_form::grey: break;
    }
    // Colour rows are averaged into grey here (grey_of_rgb_row); libjpeg's
    // own grey would be the luma, a different number.
    return info->num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
}

// Reads the header and says whether the file is one this decoder takes.
// Nothing with a destructor lives between setjmp and longjmp here.
bool read_header(jpeg_decompress_struct* info, decoder_errors* errors, unsigned char const* data,
                 std::size_t size, decoded_form form)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK || !takes_file(info, form))
        return false;
    // The image library's accurate mode.
    info->dct_method = JDCT_ISLOW;
    info->do_fancy_upsampling = TRUE;
    info->out_color_space = output_space(info, form);
    return true;
}

bool read_rows(jpeg_decompress_struct* info, decoder_errors* errors, FIBITMAP* bitmap)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_start_decompress(info);
    int const pixel_bytes = static_cast<int>(FreeImage_GetBPP(bitmap) / 8);
    if (info->output_width != FreeImage_GetWidth(bitmap) || info->output_height != FreeImage_GetHeight(bitmap) ||
        (info->output_components != pixel_bytes && !(pixel_bytes == 1 && info->output_components == 3)))
        return false;
    constexpr int most_rows = 16;
    JSAMPROW rows[most_rows];
    if (info->output_components == pixel_bytes) {
        // Straight into the bitmap.
        while (info->output_scanline < info->output_height) {
            JDIMENSION const first = info->output_scanline;
            JDIMENSION const left = info->output_height - first;
            int const count = static_cast<int>(left < most_rows ? left : most_rows);
            for (int i = 0; i < count; ++i)
                rows[i] = FreeImage_GetScanLine(bitmap, static_cast<int>(first) + i);
            if (jpeg_read_scanlines(info, rows, static_cast<JDIMENSION>(count)) == 0)
                return false;
        }
    } else {
        // Colour into grey: a few rows of R,G,B at a time, in a buffer of
        // libjpeg's that stays in the cache, each averaged into its row.
        int const count = info->rec_outbuf_height < most_rows ? info->rec_outbuf_height : most_rows;
        JSAMPARRAY const buffer = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                             info->output_width * 3, static_cast<JDIMENSION>(count));
        while (info->output_scanline < info->output_height) {
            JDIMENSION const first = info->output_scanline;
            JDIMENSION const read = jpeg_read_scanlines(info, buffer, static_cast<JDIMENSION>(count));
            if (read == 0)
                return false;
            for (JDIMENSION i = 0; i < read; ++i)
                grey_of_rgb_row(buffer[i], FreeImage_GetScanLine(bitmap, static_cast<int>(first + i)),
                                info->output_width);
        }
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

FIBITMAP* allocate_for(jpeg_decompress_struct const* info, decoded_form form)
{
    int const w = static_cast<int>(info->image_width);
    int const h = static_cast<int>(info->image_height);
    if (form != decoded_form::grey)
        return FreeImage_Allocate(w, h, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK);
    FIBITMAP* bitmap = FreeImage_Allocate(w, h, 8);
    if (bitmap) {
        // The grey ramp the image library gives its grey bitmaps.
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
            palette[i].rgbReserved = 0;
        }
    }
    return bitmap;
}

// Every decode: libjpeg's rows into a new bitmap the size of `details`,
// which lends it its profile, resolution and metadata. `components` gets
// the file's number of components once its header is read.
FIBITMAP* decode_into(unsigned char const* data, std::size_t size, FIBITMAP* details, decoded_form form,
                      bool* inverted, int* components)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);  // destroying it is safe whatever fails
    decoder_errors errors;
    std::memset(&errors, 0, sizeof errors);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = stop_decoding;
    errors.manager.emit_message = keep_first_warning;

    FIBITMAP* bitmap = nullptr;
    bool const known = read_header(&info, &errors, data, size, form);
    if (known && FreeImage_GetWidth(details) == info.image_width && FreeImage_GetHeight(details) == info.image_height)
        bitmap = allocate_for(&info, form);
    if (inverted)
        *inverted = info.saw_Adobe_marker != 0;
    if (components)
        *components = info.num_components;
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

std::size_t be16(unsigned char const* p)
{
    return static_cast<std::size_t>(p[0]) << 8 | p[1];
}

// Marker codes whose segments may lie between the scans of a file and that
// the library's read passes over: tables, restart interval, line count,
// scan headers.
bool table_or_scan_marker(unsigned code)
{
    return code == 0xC4 || code == 0xCC || code == 0xDB || code == 0xDD || code == 0xDC || code == 0xDA;
}

// Whether the bytes from `at` (inside the first scan's coded data) to the
// end of the image may hold a marker the library's read keeps (APPn, COM)
// or one it stops on; false only when every marker there is a table, a
// scan header, a restart marker or the end.
bool later_markers_matter(unsigned char const* data, std::size_t size, std::size_t at)
{
    while (at < size) {
        void const* found = std::memchr(data + at, 0xFF, size - at);
        if (!found)
            return false;
        at = static_cast<std::size_t>(static_cast<unsigned char const*>(found) - data) + 1;
        while (at < size && data[at] == 0xFF)
            ++at;  // fill bytes
        if (at >= size)
            return false;
        unsigned const code = data[at++];
        if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
            continue;  // a stuffed 0xFF of the coded data, TEM, a restart marker
        if (code == 0xD9)
            return false;
        if (!table_or_scan_marker(code))
            return true;
        if (at + 2 > size)
            return false;
        std::size_t const length = be16(data + at);
        if (length < 2)
            return true;
        at += length;
    }
    return false;
}

// The header of a progressive file as the library's header-only read needs
// it: the bytes up to the end of the first scan header, the frame marked
// sequential, and the end marker. The read of the whole file would decode
// every scan into a buffer of all the picture's coefficients first (two
// bytes a sample, cleared) only to reach the same size, profile,
// resolution and metadata, as long as no marker it keeps follows the first
// scan. Empty for other files and where a later marker may count.
std::vector<unsigned char> progressive_header_part(unsigned char const* data, std::size_t size)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    std::size_t at = 2;
    std::size_t frame_code_at = 0;
    for (;;) {
        if (at + 4 > size || data[at] != 0xFF)
            return {};
        while (at + 4 <= size && data[at + 1] == 0xFF)
            ++at;  // fill bytes
        if (at + 4 > size)
            return {};
        unsigned const code = data[at + 1];
        if (code == 0x01 || (code >= 0xD0 && code <= 0xD9))
            return {};  // no segment: not a header the library reads
        std::size_t const length = be16(data + at + 2);
        if (length < 2 || at + 2 + length > size)
            return {};
        bool const frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (frame) {
            // Huffman or arithmetic progressive, nothing else.
            if (frame_code_at != 0 || (code != 0xC2 && code != 0xCA))
                return {};
            frame_code_at = at + 1;
        }
        at += 2 + length;
        if (code == 0xDA)
            break;
    }
    if (frame_code_at == 0 || later_markers_matter(data, size, at))
        return {};
    std::vector<unsigned char> part(data, data + at);
    part[frame_code_at] = data[frame_code_at] == 0xC2 ? 0xC1 : 0xC9;
    part.push_back(0xFF);
    part.push_back(0xD9);
    return part;
}

FIBITMAP* library_header_read(unsigned char const* data, std::size_t size)
{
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

}  // namespace

FIBITMAP* read_jpeg_header(unsigned char const* data, std::size_t size)
{
    if (!data || size == 0 || size > 0xffffffffu || !FreeImage_FIFSupportsNoPixels(FIF_JPEG))
        return nullptr;
    std::vector<unsigned char> const part = progressive_header_part(data, size);
    if (!part.empty()) {
        if (FIBITMAP* header = library_header_read(part.data(), part.size()))
            return header;
    }
    return library_header_read(data, size);
}

FIBITMAP* decode_jpeg_32(unsigned char const* data, std::size_t size, FIBITMAP* header)
{
    if (!jpeg_direct_decode || !header || !data || size == 0 || size > 0xffffffffu)
        return nullptr;
    return decode_into(data, size, header, decoded_form::bgra, nullptr, nullptr);
}

FIBITMAP* decode_jpeg_grey(unsigned char const* data, std::size_t size, FIBITMAP* header, bool* from_colour)
{
    if (!jpeg_direct_decode || !jpeg_grey_decode || !header || !data || size == 0 || size > 0xffffffffu)
        return nullptr;
    int components = 0;
    FIBITMAP* const bitmap = decode_into(data, size, header, decoded_form::grey, nullptr, &components);
    if (from_colour)
        *from_colour = bitmap && components == 3;
    return bitmap;
}

FIBITMAP* decode_jpeg_cmyk(unsigned char const* data, std::size_t size, FIBITMAP* details, bool* inverted)
{
    if (!details || !data || size == 0 || size > 0xffffffffu)
        return nullptr;
    return decode_into(data, size, details, decoded_form::cmyk, inverted, nullptr);
}

}  // namespace vg
