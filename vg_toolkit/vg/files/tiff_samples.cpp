/*
 * Reads Lab TIFFs from a caller's buffer through libtiff and repacks their samples into
 * four-channel FreeImage bitmaps. A tiff_reader opens the buffer with callbacks that share one
 * read position, and closes libtiff's handle when it leaves scope. The decoder checks the header
 * first, then allocates the bitmap, then lets the strip or tile loop pass each decoded row to
 * lab_row_writer. Profile and resolution are copied last, while the handle is still open. A
 * cheaper entry point opens the file just to classify its samples.
 */
#include <vg/files/tiff_samples.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vg {

namespace {

struct memory_file {
    unsigned char const* data = nullptr;
    toff_t size = 0;
    // May lie beyond size after a seek; read_bytes then reports the end of the data.
    toff_t at = 0;
};

tsize_t read_bytes(thandle_t handle, tdata_t out, tsize_t count)
{
    auto* file = static_cast<memory_file*>(handle);
    // Checked before the subtraction below, which would wrap to a huge count if the position were
    // past the end.
    if (count <= 0 || file->at >= file->size)
        return 0;
    toff_t const n = std::min<toff_t>(static_cast<toff_t>(count), file->size - file->at);
    std::memcpy(out, file->data + file->at, static_cast<std::size_t>(n));
    file->at += n;
    return static_cast<tsize_t>(n);
}

tsize_t refuse_write(thandle_t, tdata_t, tsize_t)
{
    return 0;
}

toff_t seek_bytes(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<memory_file*>(handle);
    // Any other whence, SEEK_SET among them, counts from the start. The unsigned addition wraps,
    // so at 100 a move of -20 arrives as 2^64 - 20 and gives 80. The result is not limited here;
    // read_bytes checks it.
    toff_t base = 0;
    if (whence == SEEK_CUR)
        base = file->at;
    else if (whence == SEEK_END)
        base = file->size;
    // libtiff hands negative moves over as large unsigned numbers.
    file->at = base + offset;
    return file->at;
}

int close_bytes(thandle_t)
{
    return 0;
}

toff_t size_of_bytes(thandle_t handle)
{
    return static_cast<memory_file*>(handle)->size;
}

// libtiff reads through these; the file stays the caller's.
class tiff_reader {
public:
    tiff_reader(unsigned char const* data, std::size_t size)
    {
        // With no data tiff_ stays null, which callers must test through get(), just as after a
        // failed open.
        if (!data || size == 0)
            return;
        file_.data = data;
        file_.size = static_cast<toff_t>(size);
        // 'm': no mapping, every read goes through read_bytes and its bounds.
        tiff_ = TIFFClientOpen("", "rm", &file_, read_bytes, refuse_write, seek_bytes, close_bytes, size_of_bytes,
                               nullptr, nullptr);
    }
    ~tiff_reader()
    {
        if (tiff_)
            TIFFClose(tiff_);
    }
    // libtiff keeps the address of file_ as its handle, so the object must stay where it was
    // built.
    tiff_reader(tiff_reader const&) = delete;
    tiff_reader& operator=(tiff_reader const&) = delete;

    TIFF* get() const { return tiff_; }

private:
    memory_file file_;
    TIFF* tiff_ = nullptr;
};

// A strip row or a tile larger than this is no picture's: the decoder
// would ask for what the header claims.
constexpr std::uint64_t most_buffer_bytes = std::uint64_t{1} << 30;

std::uint16_t field16(TIFF* tiff, ttag_t tag, std::uint16_t fallback)
{
    // The fallback counts when the tag is absent and libtiff has no default for it.
    std::uint16_t value = fallback;
    return TIFFGetFieldDefaulted(tiff, tag, &value) == 1 ? value : fallback;
}

std::uint16_t clamp16(double v)
{
    // Rounds to nearest, then limits: in 16-bit CIELab an a of 127.5 gives 65663.5 and is stored
    // as 65535.
    return static_cast<std::uint16_t>(std::clamp(std::lround(v), 0L, 65535L));
}

// One row of samples into Little CMS's Lab encoding (tiff_samples.h).
struct lab_row_writer {
    bool cielab = true;  // signed a, b; else ICCLab
    int bits = 8;
    int samples = 3;

    void operator()(unsigned char const* in, unsigned char* out, std::uint32_t count) const
    {
        if (bits == 8) {
            // Input moves on by `samples` and output by 4, so samples past the fourth are skipped.
            for (std::uint32_t x = 0; x < count; ++x, in += samples, out += 4) {
                out[0] = in[0];
                // Flipping the top bit adds 128 to a signed byte: -1 is stored as 0xff and becomes
                // 0x7f, or 127.
                out[1] = cielab ? static_cast<unsigned char>(in[1] ^ 0x80) : in[1];
                out[2] = cielab ? static_cast<unsigned char>(in[2] ^ 0x80) : in[2];
                out[3] = samples > 3 ? in[3] : 255;
            }
            return;
        }
        auto const* from = reinterpret_cast<std::uint16_t const*>(in);
        auto* to = reinterpret_cast<std::uint16_t*>(out);
        for (std::uint32_t x = 0; x < count; ++x, from += samples, to += 4) {
            if (cielab) {
                // L is already 0..65535 for 0..100; a and b are signed with
                // 256 steps per unit.
                to[0] = from[0];
                for (int c = 1; c < 3; ++c) {
                    // A stored 0 becomes 128 * 257 = 0x8080; a stored 256 is 1.0 and becomes 129 *
                    // 257 = 0x8181.
                    double const units = static_cast<std::int16_t>(from[c]) / 256.0;
                    to[c] = clamp16((units + 128.0) * 257.0);
                }
            } else {
                for (int c = 0; c < 3; ++c)
                    to[c] = from[c];
            }
            to[3] = samples > 3 ? from[3] : 65535;
        }
    }
};

double dots_per_metre(float resolution, std::uint16_t unit)
{
    // 300 per inch is 300 / 0.0254, about 11811 per metre. A file without an absolute unit gets 0.
    if (unit == RESUNIT_INCH)
        return resolution / 0.0254;
    if (unit == RESUNIT_CENTIMETER)
        return resolution * 100.0;
    return 0.0;
}

void copy_details(TIFF* tiff, FIBITMAP* bitmap)
{
    std::uint32_t length = 0;
    void* profile = nullptr;
    // The profile memory belongs to libtiff and goes with the handle; FreeImage makes its own
    // copy.
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) == 1 && profile && length > 0)
        FreeImage_CreateICCProfile(bitmap, profile, static_cast<long>(length));
    float x = 0.0f;
    float y = 0.0f;
    std::uint16_t const unit = field16(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Both directions must be present, finite and positive, or neither is set.
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) == 1 &&
        std::isfinite(x) && std::isfinite(y) && x > 0.0f && y > 0.0f) {
        // The cap of 1e9 keeps the rounded value within the range of unsigned.
        FreeImage_SetDotsPerMeterX(bitmap, static_cast<unsigned>(std::lround(std::min(dots_per_metre(x, unit), 1e9))));
        FreeImage_SetDotsPerMeterY(bitmap, static_cast<unsigned>(std::lround(std::min(dots_per_metre(y, unit), 1e9))));
    }
}

bool read_strips(TIFF* tiff, FIBITMAP* bitmap, lab_row_writer const& write, std::uint32_t width,
                 std::uint32_t height)
{
    // The writer reads width * samples * bytes per sample from each row, so a shorter scan line
    // would make it run past the buffer. A size of 0, libtiff's answer on failure, is refused by
    // the same test.
    std::uint64_t const row_bytes = TIFFScanlineSize64(tiff);
    if (row_bytes > most_buffer_bytes || row_bytes < std::uint64_t{width} * write.samples * (write.bits / 8))
        return false;
    std::vector<unsigned char> row(static_cast<std::size_t>(row_bytes));
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
            return false;
        // TIFF row y goes to scan line y without a flip, although FreeImage itself counts lines
        // from the bottom.
        write(row.data(), FreeImage_GetScanLine(bitmap, static_cast<int>(y)), width);
    }
    return true;
}

bool read_tiles(TIFF* tiff, FIBITMAP* bitmap, lab_row_writer const& write, std::uint32_t width,
                std::uint32_t height)
{
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    // A zero tile size would keep the loops below from advancing.
    if (TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height) != 1 || tile_width == 0 || tile_height == 0)
        return false;
    std::uint64_t const pixel_bytes = static_cast<std::uint64_t>(write.samples) * (write.bits / 8);
    std::uint64_t const tile_bytes = TIFFTileSize64(tiff);
    // The area is limited to 2^30 before it is multiplied by pixel_bytes, so the last product
    // cannot overflow 64 bits. The same limit keeps ty and tx from wrapping when a tile size is
    // added.
    if (tile_bytes > most_buffer_bytes || std::uint64_t{tile_width} * tile_height > most_buffer_bytes ||
        tile_bytes < std::uint64_t{tile_width} * tile_height * pixel_bytes)
        return false;
    std::size_t const tile_row_bytes = static_cast<std::size_t>(tile_width * pixel_bytes);
    std::vector<unsigned char> tile(static_cast<std::size_t>(tile_bytes));
    std::size_t const out_pixel_bytes = write.bits == 8 ? 4 : 8;
    for (std::uint32_t ty = 0; ty < height; ty += tile_height) {
        for (std::uint32_t tx = 0; tx < width; tx += tile_width) {
            if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, 0) < 0)
                return false;
            // Edge tiles are stored at full size with padding. At width 300 and tile width 256 the
            // second tile supplies 44 columns, while its rows still lie tile_row_bytes apart.
            std::uint32_t const columns = std::min(tile_width, width - tx);
            std::uint32_t const rows = std::min(tile_height, height - ty);
            for (std::uint32_t r = 0; r < rows; ++r)
                write(tile.data() + r * tile_row_bytes,
                      FreeImage_GetScanLine(bitmap, static_cast<int>(ty + r)) + tx * out_pixel_bytes, columns);
        }
    }
    return true;
}

}  // namespace

tiff_samples_kind tiff_samples_of(unsigned char const* data, std::size_t size)
{
    tiff_reader reader(data, size);
    std::uint16_t photometric = 0;
    if (!reader.get() || TIFFGetField(reader.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 1)
        return tiff_samples_kind::other;
    if (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB)
        return tiff_samples_kind::lab;
    return photometric == PHOTOMETRIC_SEPARATED ? tiff_samples_kind::separated : tiff_samples_kind::other;
}

FIBITMAP* decode_tiff_lab(unsigned char const* data, std::size_t size, bool* version_2)
{
    tiff_reader reader(data, size);
    TIFF* const tiff = reader.get();
    if (!tiff)
        return nullptr;
    std::uint16_t photometric = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // FreeImage takes its dimensions as int, hence the upper limit.
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1 ||
        (photometric != PHOTOMETRIC_CIELAB && photometric != PHOTOMETRIC_ICCLAB) ||
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 ||
        width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return nullptr;
    lab_row_writer write;
    write.cielab = photometric == PHOTOMETRIC_CIELAB;
    // A missing tag yields 1 here and for the sample count, which the check below refuses.
    write.bits = field16(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    write.samples = field16(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    // The writer expects the samples of a pixel side by side as integers; separate planes or
    // floating point would be misread.
    if ((write.bits != 8 && write.bits != 16) || write.samples < 3 ||
        field16(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG ||
        field16(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) == SAMPLEFORMAT_IEEEFP)
        return nullptr;

    // The formats match the writer's output: 4 bytes per pixel for 8-bit samples, 8 bytes for
    // 16-bit ones.
    FIBITMAP* bitmap = write.bits == 8 ? FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 32)
                                       : FreeImage_AllocateT(FIT_RGBA16, static_cast<int>(width),
                                                             static_cast<int>(height), 64);
    if (!bitmap)
        return nullptr;
    bool const read = TIFFIsTiled(tiff) ? read_tiles(tiff, bitmap, write, width, height)
                                        : read_strips(tiff, bitmap, write, width, height);
    if (!read) {
        // A picture that stops halfway is dropped whole.
        FreeImage_Unload(bitmap);
        return nullptr;
    }
    copy_details(tiff, bitmap);
    // Set on success alone, so the caller's value survives a nullptr result; 8-bit ICCLab reports
    // false.
    if (version_2)
        *version_2 = !write.cielab && write.bits == 16;
    // The caller owns the bitmap and releases it with FreeImage_Unload.
    return bitmap;
}

}  // namespace vg
