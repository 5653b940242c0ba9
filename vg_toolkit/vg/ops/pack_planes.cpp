// Two grey planes carried in the red and green bytes of a 32-bit image.
#include <vg/image/image_ops_basic.h>

#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <QRect>

#include <cstdint>
#include <cstring>

namespace vg {

namespace {

// Depth of a stored pixel, 0 if there is no bitmap or picture. unpack_rg relies on that 0 to leave
// before it touches any pixel pointer.
template <class Impl>
int bits_per_pixel(image_unified<Impl> const& image)
{
    if constexpr (is_freeimage_v<Impl>)
        return image.impl.bitmap ? static_cast<int>(FreeImage_GetBPP(image.impl.bitmap)) : 0;
    else if constexpr (is_crossbreed_v<Impl>)
        return image.impl.isNull() ? 0 : image.impl.depth();
    else
        return 32;
}

// Byte count for the timers. The depth is divided by 8 in whole numbers, so bitmaps below 8 bits
// and missing ones count as 0.
template <class Impl>
std::uint64_t pixel_bytes(image_unified<Impl> const& image)
{
    return static_cast<std::uint64_t>(image.width()) * static_cast<std::uint64_t>(image.height()) *
           static_cast<std::uint64_t>(bits_per_pixel(image) / 8);
}

// Splits one row. A grey row goes to a unchanged and b is not written, so the caller has to clear
// that plane. Otherwise a pixel is 4 bytes, with red in byte 2 and green in byte 1, the same
// places that pack writes.
void unpack_rows(unsigned char const* row, int width, bool grey, unsigned char* a, unsigned char* b)
{
    if (grey) {
        std::memcpy(a, row, static_cast<std::size_t>(width));
        return;
    }
    for (int x = 0; x < width; ++x, row += 4) {
        a[x] = row[2];
        b[x] = row[1];
    }
}

}  // namespace

// Replaces the image by one of the size of a, with a in the red and b in the green bytes. The
// other two bytes of each pixel stay as the constructor left them. The old contents are lost even
// when the method returns early.
template <class Impl>
void image_ops_basic<Impl>::pack(grey_plane const& a, grey_plane const& b)
{
    image_unified<Impl>& image = self();
    scoped_timer timer("pack", true, pixel_bytes(image));
    image = image_unified<Impl>(a.width(), a.height(), true);
    int const w = image.width();
    int const h = image.height();
    // A size different from the requested one means the image could not be created, and the loops
    // below would write outside it.
    if (w <= 0 || h <= 0 || w != a.width() || h != a.height())
        return;
    // Plane b is optional: if its size differs from the image it is ignored as a whole and the
    // green bytes are not written.
    bool const with_green = b.width() == w && b.height() == h;
    grey_plane const* red_plane = &a;
    grey_plane const* green_plane = &b;
    image_threaded_process<Impl>(
        image, QRect(0, 0, w, h),
        [red_plane, green_plane, with_green, w](image_unified<Impl>& target, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                unsigned char* out = detail::row_address(target, y);
                unsigned char const* red = red_plane->data_row(y);
                // Red and green are written in separate passes, so the test for the second plane
                // is made once per row and not per pixel.
                for (int x = 0; x < w; ++x)
                    out[4 * x + 2] = red[x];
                if (with_green) {
                    unsigned char const* green = green_plane->data_row(y);
                    for (int x = 0; x < w; ++x)
                        out[4 * x + 1] = green[x];
                }
            }
        },
        false);
}

// The counterpart of pack: red goes to a, green to b. It first settles where the source rows are,
// as a start address and a stride, so that one band loop serves all image kinds. A grey image is
// copied to a and b becomes zero.
template <class Impl>
void image_ops_basic<Impl>::unpack_rg(grey_plane& a, grey_plane& b) const
{
    image_unified<Impl> const& image = self();
    scoped_timer timer("unpack_rg", true, pixel_bytes(image));
    int const bits = bits_per_pixel(image);
    // Covers a missing bitmap as well as 1- and 4-bit ones. Both planes are left as the caller
    // passed them.
    if (bits < 8)
        return;
    int const w = image.width();
    int const h = image.height();
    // Planes that already have the right size are reused, so repeated calls with equal sizes need
    // no new memory.
    if (a.width() != w || a.height() != h)
        a = grey_plane(w, h, false);
    if (b.width() != w || b.height() != h)
        b = grey_plane(w, h, false);
    if (w <= 0 || h <= 0)
        return;

    bool const grey = bits < 16;
    // 16-, 24-, 48- and 64-bit pixels do not fit a 32-bit walk: they are
    // unpacked from a 32-bit copy. Row addresses of the pixels to unpack, fixed before the bands start.
    image_freeimage converted_bitmap;
    // Declared outside the branch that fills it, because first_row points into its pixels while
    // the bands run.
    QImage converted_picture;
    unsigned char const* first_row = nullptr;
    std::ptrdiff_t stride = 0;
    if constexpr (is_freeimage_v<Impl>) {
        FIBITMAP* source = image.impl.bitmap;
        if (!grey && bits != 32) {
            converted_bitmap.bitmap = FreeImage_ConvertTo32Bits(source);
            // If the conversion fails, the planes have already been given their size but receive
            // no pixels from this image.
            if (!converted_bitmap.bitmap)
                return;
            source = converted_bitmap.bitmap;
        }
        first_row = FreeImage_GetScanLine(source, 0);
        // FreeImage pads its rows to a multiple of 4 bytes, so the stride comes from the pitch: an
        // 8-bit row of 5 pixels takes 8 bytes.
        stride = static_cast<std::ptrdiff_t>(FreeImage_GetPitch(source));
    } else if constexpr (is_crossbreed_v<Impl>) {
        QImage const* source = &image.impl;
        if (!grey && bits != 32) {
            converted_picture = image.impl.convertToFormat(QImage::Format_ARGB32);
            source = &converted_picture;
        }
        first_row = source->constScanLine(0);
        stride = source->bytesPerLine();
    } else {
        first_row = image.impl.data_row(0);
        // The simple kind is walked as packed rows: width 100 means a step of 400 bytes.
        stride = static_cast<std::ptrdiff_t>(w) * 4;
    }

    grey_plane* red_plane = &a;
    grey_plane* green_plane = &b;
    // This form is given only a rectangle, not an image, since the pixels may belong to the
    // converted copy. Each band writes its own rows in both planes.
    image_threaded_process<0>(
        QRect(0, 0, w, h),
        [first_row, stride, grey, w, red_plane, green_plane](QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y)
                unpack_rows(first_row + stride * y, w, grey, red_plane->data_row(y), green_plane->data_row(y));
        },
        false);
    // unpack_rows does not touch b for a grey source, so without this the plane would keep old or
    // unset values.
    if (grey)
        b.fill(0);
}

namespace {
using simple4 = image_simple<4, unsigned char>;
}  // namespace

// Only kinds with a 32-bit form are instantiated, since pack writes red and green at fixed places
// in 4-byte pixels.
#define VG_PACK_PLANES(KIND)                                                                       \
    template void image_ops_basic<KIND>::pack(grey_plane const&, grey_plane const&);               \
    template void image_ops_basic<KIND>::unpack_rg(grey_plane&, grey_plane&) const;

VG_PACK_PLANES(simple4)
VG_PACK_PLANES(image_freeimage)
VG_PACK_PLANES(image_crossbreed)

#undef VG_PACK_PLANES

}  // namespace vg
