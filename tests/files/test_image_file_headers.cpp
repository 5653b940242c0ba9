// Picture sizes read from file headers before any pixel is decoded, and the
// limit a picture must keep to.

#include "oversized_fixtures.h"
#include "support/child_process.h"

#include <vg/files/image_file_headers.h>

#include <FreeImage.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace oversized_fixtures;

namespace {

// Writes the bitmap to a memory stream and returns a copy of the bytes. The result is empty when
// FreeImage cannot save this pixel type in this format, so callers check for that first.
QByteArray saved(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format)
{
    FIMEMORY* memory = FreeImage_OpenMemory();
    QByteArray bytes;
    if (FreeImage_SaveToMemory(format, bitmap, memory, 0)) {
        BYTE* data = nullptr;
        DWORD size = 0;
        FreeImage_AcquireMemory(memory, &data, &size);
        // A deep copy, because FreeImage_AcquireMemory only points into the stream's own buffer,
        // which goes with FreeImage_CloseMemory below.
        bytes = QByteArray(reinterpret_cast<char const*>(data), int(size));
    }
    FreeImage_CloseMemory(memory);
    return bytes;
}

// Asks FreeImage for the format by content alone; FIF_UNKNOWN means that no signature was
// recognised. The stream reads the caller's bytes in place, so they must outlive it, as they do
// here.
FREE_IMAGE_FORMAT signature_format(QByteArray const& bytes)
{
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.constData())), DWORD(bytes.size()));
    FREE_IMAGE_FORMAT const format = FreeImage_GetFileTypeFromMemory(memory, 0);
    FreeImage_CloseMemory(memory);
    return format;
}

// The bytes of a literal, zero bytes included, without its terminator.
template <std::size_t N>
QByteArray raw(char const (&text)[N])
{
    // N counts the terminator, hence N - 1. The explicit length keeps zero bytes that a
    // constructor looking for the end of the string would stop at.
    return QByteArray(text, int(N - 1));
}

// Appends the low 16 bits of v, high byte first: 474 is 0x01DA and gives 01 DA.
void put_be16(QByteArray& out, std::uint32_t v)
{
    out.append(char(v >> 8));
    out.append(char(v));
}

}  // namespace

// Every writer on this system: the file's own header gives 7 x 5, whether
// FreeImage reads it header-only or the format's fields are read here.
TEST(ImageFileHeaders, FilesOfEveryWriterGiveTheirSize)
{
    FreeImage_Initialise(FALSE);
    // The writers take different pixel types, so the same 7 x 5 picture is kept as 24-bit colour,
    // 8-bit grey, one bit and floating point, and each format below is paired with one it can
    // save.
    FIBITMAP* colour = FreeImage_Allocate(7, 5, 24);
    FIBITMAP* grey = FreeImage_ConvertTo8Bits(colour);
    FIBITMAP* mono = FreeImage_Threshold(grey, 128);
    FIBITMAP* floats = FreeImage_ConvertToRGBF(colour);
    struct writer {
        FREE_IMAGE_FORMAT format;
        FIBITMAP* bitmap;
    };
    for (writer const w : {writer{FIF_BMP, colour}, writer{FIF_JPEG, colour}, writer{FIF_PNG, colour},
                           writer{FIF_TIFF, colour}, writer{FIF_TARGA, colour}, writer{FIF_PSD, colour},
                           writer{FIF_PPM, colour}, writer{FIF_PPMRAW, colour}, writer{FIF_PGMRAW, colour},
                           writer{FIF_PBMRAW, colour}, writer{FIF_XPM, colour}, writer{FIF_WEBP, colour},
                           writer{FIF_GIF, grey}, writer{FIF_WBMP, mono}, writer{FIF_HDR, floats},
                           writer{FIF_EXR, floats}, writer{FIF_PFM, floats}}) {
        SCOPED_TRACE(FreeImage_GetFormatFromFIF(w.format));
        QByteArray const bytes = saved(w.bitmap, w.format);
        ASSERT_FALSE(bytes.isEmpty());
        // TGA and WBMP have no signature: the loader takes their format from
        // the file name.
        FREE_IMAGE_FORMAT const detected = signature_format(bytes);
        std::optional<vg::image_size> const size =
            vg::image_size_from_header(bytes, detected == FIF_UNKNOWN ? w.format : detected);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 7);
        EXPECT_EQ(size->height, 5);
        EXPECT_TRUE(vg::image_size_fits(*size));
    }
    for (FIBITMAP* bitmap : {colour, grey, mono, floats})
        FreeImage_Unload(bitmap);
}

// Headers of a few dozen bytes that claim pictures of gigapixels.
TEST(ImageFileHeaders, HugeClaimsAreToldWithoutDecoding)
{
    FreeImage_Initialise(FALSE);
    struct claim {
        char const* name;
        FREE_IMAGE_FORMAT format;
        QByteArray bytes;
        std::int64_t width, height;
    };
    // A quantisation table, then a frame of 65500 on a side, as large as the
    // JPEG library goes.
    QByteArray const jpeg = raw("\xFF\xD8\xFF\xDB\x00\x43\x00") + QByteArray(64, '\x01') +
                            raw("\xFF\xC0\x00\x11\x08\xFF\xDC\xFF\xDC\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00"
                                       "\xFF\xDA\x00\x0C\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00\x00\x00\xFF\xD9");
    QByteArray progressive = jpeg;
    // Only the second marker byte changes, from C0 (baseline) to C2 (progressive). The search
    // cannot stop early, since the table before the frame holds nothing but 01 bytes.
    progressive[progressive.indexOf(raw("\xFF\xC0")) + 1] = char(0xC2);
    QByteArray gif = raw("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00\x2C\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\x02\x02\x44\x01\x00\x3B");
    QByteArray bmp = raw("BM");
    // The file's length: 14 bytes of file header, 40 of picture header and 3 of pixels.
    put_le32(bmp, 54 + 3);
    put_le32(bmp, 0);
    put_le32(bmp, 54);
    put_le32(bmp, 40);
    put_le32(bmp, 100000);
    put_le32(bmp, std::uint32_t(-100000));  // top-down rows
    bmp += raw("\x01\x00\x18\x00") + QByteArray(24, '\0') + QByteArray(3, '\x7F');
    QByteArray psd = raw("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03");
    put_be32(psd, 30000);
    put_be32(psd, 30000);
    psd += raw("\x00\x08\x00\x03") + QByteArray(14, '\0');
    QByteArray j2k = raw("\xFF\x4F\xFF\x51\x00\x29\x00\x00");
    // J2K and JP2 are the only claims here with unequal sides, so a reader that swaps width and
    // height fails on them.
    for (std::uint32_t v : {100000u, 90000u, 0u, 0u, 100000u, 90000u, 0u, 0u})
        put_be32(j2k, v);
    j2k += raw("\x00\x01\x07\x01\x01");
    QByteArray jp2 = raw("\x00\x00\x00\x0CjP  \x0D\x0A\x87\x0A\x00\x00\x00\x14" "ftypjp2 \x00\x00\x00\x00jp2 "
                   "\x00\x00\x00\x1Ejp2h\x00\x00\x00\x16ihdr");
    put_be32(jp2, 90000);   // height first
    put_be32(jp2, 100000);
    jp2 += raw("\x00\x03\x07\x07\x00\x00");
    QByteArray sgi;
    for (std::uint32_t v : {474u, 0x0001u, 2u, 65535u, 65535u, 1u})
        put_be16(sgi, v);
    // Six 16-bit fields make 12 bytes; 500 more fill the 512-byte SGI header.
    sgi += QByteArray(500, '\0');
    QByteArray dds = raw("DDS ");
    for (std::uint32_t v : {124u, 0x1007u, 100000u, 100000u})
        put_le32(dds, v);
    // Four bytes of signature, 16 of fields and these 108 make 128, the signature plus the
    // 124-byte header that the first field announces.
    dds += QByteArray(108, '\0');
    QByteArray iff = raw("FORM\x00\x00\x00\x20ILBMBMHD\x00\x00\x00\x14\xFF\xFF\xFF\xFF");
    iff += QByteArray(16, '\0');
    QByteArray mng = raw("\x8AMNG\r\n\x1A\n\x00\x00\x00\x1CMHDR");
    put_be32(mng, 100000);
    put_be32(mng, 100000);
    // The chunk announces 28 bytes of data, 8 of which are the sides; the 24 zeros stand for the
    // other 20 and the checksum.
    mng += QByteArray(24, '\0');
    // The picture proper starts after 512 bytes. Its frame has signed 16-bit edges: 0x8000 is
    // -32768 and 0x7FFF is 32767, so a side is 32767 + 32768 = 65535.
    QByteArray pict(512, '\0');
    pict += raw("\x00\x00\x80\x00\x80\x00\x7F\xFF\x7F\xFF\x00\x11\x02\xFF");
    // Each side is a number in groups of seven bits, the high bit telling that more follow: 83 FF
    // 7F is 3 * 16384 + 127 * 128 + 127 = 65535.
    QByteArray const wbmp = raw("\x00\x00\x83\xFF\x7F\x83\xFF\x7F");
    QByteArray const xbm("#define bomb_width 65535\n#define bomb_height 65535\nstatic char bomb_bits[] = {0x00};\n");
    QByteArray const ppm("P6\n65535 65535\n255\n\x01\x02\x03");
    QByteArray const hdr("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 65535 +X 65535\n\x01\x02\x03\x04");
    // Width and height follow these 12 bytes, low byte first.
    QByteArray tga(12, '\0');
    tga[2] = 2;
    put_le16(tga, 65535);
    put_le16(tga, 65535);
    tga += raw("\x18\x00\x01\x02\x03");

    for (claim const& c : {
             claim{"PNG", FIF_PNG, png_claiming(65535, 65535), 65535, 65535},
             claim{"TIFF", FIF_TIFF, tiff_claiming(65535, 65535), 65535, 65535},
             claim{"JPEG", FIF_JPEG, jpeg, 65500, 65500},
             claim{"progressive JPEG", FIF_JPEG, progressive, 65500, 65500},
             claim{"GIF", FIF_GIF, gif, 65535, 65535},
             claim{"BMP", FIF_BMP, bmp, 100000, 100000},
             claim{"PSD", FIF_PSD, psd, 30000, 30000},
             claim{"J2K", FIF_J2K, j2k, 100000, 90000},
             claim{"JP2", FIF_JP2, jp2, 100000, 90000},
             claim{"SGI", FIF_SGI, sgi, 65535, 65535},
             claim{"DDS", FIF_DDS, dds, 100000, 100000},
             claim{"IFF", FIF_LBM, iff, 65535, 65535},
             claim{"MNG", FIF_MNG, mng, 100000, 100000},
             claim{"PICT", FIF_PICT, pict, 65535, 65535},
             claim{"WBMP", FIF_WBMP, wbmp, 65535, 65535},
             claim{"XBM", FIF_XBM, xbm, 65535, 65535},
             claim{"PPM", FIF_PPMRAW, ppm, 65535, 65535},
             claim{"HDR", FIF_HDR, hdr, 65535, 65535},
             claim{"TGA", FIF_TARGA, tga, 65535, 65535},
         }) {
        SCOPED_TRACE(c.name);
        std::optional<vg::image_size> const size = vg::image_size_from_header(c.bytes, c.format);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
        // The smallest claim, the PSD's 30000 x 30000, is still 900 million pixels and must be
        // refused.
        EXPECT_FALSE(vg::image_size_fits(*size));
    }
    EXPECT_EQ(png_claiming(65535, 65535).size(), 68);
}

// The frame header is found past other segments, fill bytes and markers
// without one; files that give no height there, or end or start their
// scans first, leave the size to the library.
TEST(ImageFileHeaders, JpegFrameSize)
{
    // Height comes before width: 01 2C is 300 and 02 58 is 600. The height is therefore in bytes 5
    // and 6, which no_height clears below.
    QByteArray const frame = raw("\xFF\xC0\x00\x11\x08\x01\x2C\x02\x58\x03\x01\x22\x00\x02\x11\x00\x03\x11\x00");
    QByteArray const app = raw("\xFF\xE1\x00\x08" "Exif\xFF\xC0");  // a frame marker inside a segment is data
    QByteArray const scan = raw("\xFF\xDA\x00\x02");
    QByteArray no_height = frame;
    no_height[5] = no_height[6] = 0;
    // Empty width and height mean that jpeg_frame_size must return nothing.
    struct jpeg_case {
        char const* name;
        QByteArray bytes;
        std::optional<std::int64_t> width, height;
    };
    // The cases also tell frame markers from their neighbours: C3 starts a lossless frame and
    // counts, while C4, numbered among them, holds Huffman tables and must be passed over.
    for (jpeg_case const& c : {
             jpeg_case{"frame first", raw("\xFF\xD8") + frame, 600, 300},
             jpeg_case{"after a segment, fill bytes and a marker without one",
                       raw("\xFF\xD8") + app + raw("\xFF\xFF\xFF\xD0") + frame, 600, 300},
             jpeg_case{"lossless frame", raw("\xFF\xD8") + frame.left(1) + raw("\xC3") + frame.mid(2), 600, 300},
             jpeg_case{"tables are no frame", raw("\xFF\xD8\xFF\xC4\x00\x02") + frame, 600, 300},
             jpeg_case{"height given later", raw("\xFF\xD8") + no_height, {}, {}},
             jpeg_case{"scans first", raw("\xFF\xD8") + scan + frame, {}, {}},
             jpeg_case{"cut inside the frame", raw("\xFF\xD8") + frame.left(6), {}, {}},
             jpeg_case{"segment longer than the file", raw("\xFF\xD8\xFF\xE0\xFF\xFF"), {}, {}},
             jpeg_case{"no start marker", frame, {}, {}},
         }) {
        SCOPED_TRACE(c.name);
        std::optional<vg::image_size> const size = vg::jpeg_frame_size(c.bytes);
        ASSERT_EQ(size.has_value(), c.width.has_value());
        if (size) {
            EXPECT_EQ(size->width, *c.width);
            EXPECT_EQ(size->height, *c.height);
        }
    }
}

TEST(ImageFileHeaders, PixelLimitFollowsTheMachinesMemory)
{
    std::uint64_t const gib = std::uint64_t(1) << 30;
    EXPECT_EQ(vg::image_pixel_limit_for(0), 0);  // no room left
    EXPECT_EQ(vg::image_pixel_limit_for(std::numeric_limits<std::uint64_t>::max()), vg::max_image_pixels);
    // The limit is the room divided by 48 bytes a pixel: 4 GiB gives 89478485 pixels. At 64 GiB
    // the division gives about 1.4 thousand million, so the fixed maximum takes over.
    EXPECT_EQ(vg::image_pixel_limit_for(4 * gib), std::int64_t(4 * gib / 48));
    EXPECT_EQ(vg::image_pixel_limit_for(64 * gib), vg::max_image_pixels);
    // A 150 MP medium-format shot loads on a machine of 8 GiB.
    EXPECT_GE(vg::image_pixel_limit_for(8 * gib), 150'000'000);
    EXPECT_GT(vg::max_image_pixels, 3 * 150'000'000);

    // A picture without pixels passes the size rule; the last check below has few pixels but one
    // side too long, so the sides have a limit of their own.
    EXPECT_TRUE(vg::image_size_fits({1, 1}));
    EXPECT_TRUE(vg::image_size_fits({0, 0}));
    EXPECT_TRUE(vg::image_size_fits({14204, 10652}));  // 151 MP
    EXPECT_FALSE(vg::image_size_fits({65535, 65535}));
    EXPECT_FALSE(vg::image_size_fits({vg::max_image_side + 1, 1}));
}

// A 20000 x 20000 PNG (400 MP) fits the physical memory of the machines this
// runs on, but not a process limited to 4 GB of address space, and the
// limit is measured at each check, not once.
TEST(ImageFileHeaders, PixelLimitFollowsTheProcesssAddressSpaceLimit)
{
    if (!test_support::address_space_limits_apply())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
    // The limit is lowered in a forked child, so the tests that follow keep their address space.
    // The child can report only through its result: 0 for success, any other number for the step
    // that failed.
    int const result = test_support::in_forked_child([] {
        if (!vg::image_size_fits({20000, 20000}))
            return 1;
        struct rlimit limit {};
        getrlimit(RLIMIT_AS, &limit);
        // Only the soft limit is lowered; the hard one goes back as it was read.
        limit.rlim_cur = 4'000'000'000;
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 2;
        std::int64_t const under_limit = vg::image_pixel_limit();
        // At 48 bytes a pixel, 400 MP would need 19.2 GB, while 4000 x 3000 needs 576 MB and must
        // still pass.
        if (vg::image_size_fits({20000, 20000}) || !vg::image_size_fits({4000, 3000}))
            return 3;
        // An upper bound only: what the process already occupies lowers the measured limit
        // further.
        if (under_limit > std::int64_t(4'000'000'000 / vg::pipeline_bytes_per_pixel))
            return 4;
        // What the process takes meanwhile counts at the next check.
        std::vector<char> held(std::size_t(960) << 20, 1);
        // 960 MiB are held but a fall for only 900 MiB, 19660800 pixels, is asked, which leaves
        // slack for memory the allocator already had at hand.
        if (vg::image_pixel_limit() > under_limit - std::int64_t((std::size_t(900) << 20) / 48))
            return 5;
        // Reading the vector here keeps it in use until after the measurement.
        return held.back() == 1 ? 0 : 6;
    });
    EXPECT_EQ(result, 0);
}
