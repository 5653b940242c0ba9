// In-memory PNG of every image kind. The PNG carries the standard channel
// order: B,G,R,A storage is exchanged to R,G,B,A on the way out and back on
// the way in, so other programs read the colours right and a round trip is
// exact.
#include <vg/image/image_ops_files.h>

#include <vg/files/png_codec.h>
#include <vg/image/image_unified.h>

#include <QImage>

#include <cstring>
#include <vector>

namespace vg {

namespace {

// Rows to encode, or no rows (first_row null) when the kind's pixels have no
// 3- or 4-channel 8-bit form.
template <class Impl>
png_codec::source_rows encodable_rows(image_unified<Impl> const& image, QImage& converted)
{
    // The result only points at pixels owned by the image or by `converted`, so both must stay
    // alive and unchanged until the encoder has finished.
    png_codec::source_rows rows;
    rows.width = static_cast<unsigned>(image.width());
    rows.height = static_cast<unsigned>(image.height());
    if constexpr (is_freeimage_v<Impl>) {
        FIBITMAP* bitmap = image.impl.bitmap;
        unsigned const bits = bitmap ? FreeImage_GetBPP(bitmap) : 0;
        if (FreeImage_GetImageType(bitmap) != FIT_BITMAP || (bits != 24 && bits != 32))
            return rows;
        rows.first_row = FreeImage_GetScanLine(bitmap, 0);
        rows.stride = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(bitmap));  // 24-bit rows have gaps
        rows.channels = bits / 8;
        rows.swap_red_blue = true;
    } else if constexpr (is_crossbreed_v<Impl>) {
        QImage const* picture = &image.impl;
        switch (picture->format()) {
        case QImage::Format_RGB888:
        case QImage::Format_RGBA8888:
        case QImage::Format_RGBX8888: break;
        // A 32-bit value with blue in its lowest byte lies in memory as B,G,R,A on a little-endian
        // machine, hence the exchange.
        case QImage::Format_ARGB32:
        case QImage::Format_RGB32:
        case QImage::Format_BGR888: rows.swap_red_blue = true; break;
        default:
            // Other layouts of these depths are converted first. Premultiplied alpha, for
            // instance, has to be undone because PNG stores straight alpha. Pictures of 8, 16 or
            // 64 bits per pixel yield no rows.
            if (picture->depth() != 24 && picture->depth() != 32)
                return rows;
            converted = picture->convertToFormat(QImage::Format_ARGB32);
            picture = &converted;
            rows.swap_red_blue = true;
            break;
        }
        rows.first_row = picture->constBits();
        rows.stride = picture->bytesPerLine();
        rows.channels = static_cast<unsigned>(picture->depth() / 8);
    } else {
        constexpr int n = simple_bytes_v<Impl>;
        if (n == 1)
            return rows;
        rows.first_row = image.impl.data_;
        // Raster rows are packed without padding: 5 pixels of 3 bytes give a stride of 15.
        rows.stride = static_cast<std::ptrdiff_t>(image.impl.width_) * n;
        rows.channels = n;
        rows.swap_red_blue = n == 4;  // three-byte rasters hold R,G,B
    }
    return rows;
}

// Decoded R,G,B,A rows into the kind's storage of the same size.
void store_row(unsigned char const* rgba, int width, int bytes_per_pixel, unsigned char* out)
{
    for (int x = 0; x < width; ++x, rgba += 4) {
        switch (bytes_per_pixel) {
        // Grey is the plain average, rounded down, and alpha is dropped: 10, 20, 40 gives 70 / 3 =
        // 23.
        case 1: out[x] = static_cast<unsigned char>((rgba[0] + rgba[1] + rgba[2]) / 3); break;
        case 3: std::memcpy(out + 3 * x, rgba, 3); break;
        default:
            // R,G,B,A of 1, 2, 3, 4 is stored as 3, 2, 1, 4.
            out[4 * x] = rgba[2];
            out[4 * x + 1] = rgba[1];
            out[4 * x + 2] = rgba[0];
            out[4 * x + 3] = rgba[3];
            break;
        }
    }
}

}  // namespace

// An empty result stands for an image without pixels, a kind that cannot be encoded and an encoder
// failure alike.
template <class Impl>
memory_plain<char> image_ops_files<Impl>::save_to_memory_fpng() const
{
    image_unified<Impl> const& image = self();
    // Widening the first factor keeps the product in 64 bits: 30000 x 30000 x 4 is 3.6 billion,
    // too large for an int.
    std::int64_t const bytes = static_cast<std::int64_t>(image.width()) * image.height() * image.bytes_per_pixel();
    if (bytes <= 0)
        return {};
    // Declared here rather than in the helper because the rows may point into it during encoding.
    QImage converted;
    png_codec::source_rows const rows = encodable_rows(image, converted);
    if (!rows.first_row)
        return {};
    std::vector<unsigned char> png;
    if (!png_codec::encode(rows, png, 0))
        return {};
    return memory_plain<char>(png.data(), static_cast<std::int64_t>(png.size()));
}

template <class Impl>
bool image_ops_files<Impl>::load_from_memory_fpng(memory_plain<char> const& png)
{
    image_unified<Impl>& image = self();
    // Rejected before the image is touched, so missing input leaves the old picture in place.
    if (png.size <= 0 || !png.data)
        return false;
    std::vector<unsigned char> rgba;
    unsigned w = 0;
    unsigned h = 0;
    unsigned channels = 0;
    // The final 4 requests four channels whatever the PNG holds, which the row stepping in
    // `store_row` relies on.
    int const result =
        png_codec::decode_memory(png.data, static_cast<std::size_t>(png.size), rgba, w, h, channels, 4);
    int const width = static_cast<int>(w);
    int const height = static_cast<int>(h);

    bool allocated = true;
    if constexpr (is_freeimage_v<Impl>) {
        // A zero size gives an empty bitmap, which then counts as not allocated and makes the load
        // fail.
        image.impl = (width > 0 && height > 0) ? image_freeimage(width, height, false) : image_freeimage();
        allocated = image.impl.bitmap != nullptr;
    } else if constexpr (is_crossbreed_v<Impl>) {
        image.impl = image_crossbreed(width, height, pixel_argb(0xffffffff));
        allocated = !image.impl.isNull();
    } else {
        image.impl = Impl(width, height);
    }
    // By now the storage has been replaced, so after a failed decode the earlier picture is gone.
    if (result != png_codec::decode_ok || !allocated)
        return false;

    // Read after the replacement, so it describes the new storage.
    int const n = image.bytes_per_pixel();
    // Decoded rows are tightly packed, so row 2 of a 100-pixel-wide picture starts at byte 800;
    // `data_row` finds the target row by the kind's own layout.
    for (int y = 0; y < height; ++y)
        store_row(rgba.data() + static_cast<std::size_t>(y) * width * 4, width, n, image.data_row(y));
    return true;
}

namespace {
using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;
}  // namespace

// The template bodies live in this source file, so a further image kind needs its own line below
// or its callers will not link.
#define VG_PNG_MEMORY(KIND)                                                                        \
    template memory_plain<char> image_ops_files<KIND>::save_to_memory_fpng() const;                \
    template bool image_ops_files<KIND>::load_from_memory_fpng(memory_plain<char> const&);

VG_PNG_MEMORY(simple1)
VG_PNG_MEMORY(simple3)
VG_PNG_MEMORY(simple4)
VG_PNG_MEMORY(image_freeimage)
VG_PNG_MEMORY(image_crossbreed)

#undef VG_PNG_MEMORY

}  // namespace vg
