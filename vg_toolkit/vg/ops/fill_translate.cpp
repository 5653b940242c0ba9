// Fill with one value and translation with a fill value, in row bands.
#include <vg/image/image_ops_basic.h>

#include <vg/core/exception.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <QRect>

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace vg {

namespace {

// Bytes per pixel as a compile-time constant, so fill_band and translated can pick their code path
// and row offsets without a runtime test. The simple kinds carry their size in the type; a zero
// there means a FreeImage or QImage kind, taken as 4 because require_32_bit_pixels has thrown for
// other depths before any row is touched.
template <class Impl>
constexpr int pixel_bytes()
{
    if constexpr (simple_bytes_v<Impl> != 0)
        return simple_bytes_v<Impl>;
    else
        return 4;
}

// The FreeImage and QImage kinds are filled and shifted as 32-bit pixels;
// other depths would overrun their rows.
template <class Impl>
void require_32_bit_pixels(image_unified<Impl> const& image, char const* operation)
{
    // The simple kinds compile to an empty function here. An image without pixels passes whatever
    // its depth, since there is no row to overrun.
    if constexpr (is_freeimage_v<Impl> || is_crossbreed_v<Impl>) {
        if (image.width() > 0 && image.height() > 0 && image.bytes_per_pixel() != 4)
            throw exception(std::string(operation) + " supports only images with 4 bytes per pixel, not " +
                            std::to_string(image.bytes_per_pixel()) + ".");
    }
}

// Head up to the first 16-byte boundary, streaming 16-byte blocks, tail.
// Rows shorter than 16 pixels take plain stores.
template <class P>
void fill_row_streaming(P* row, int width, P value, __m128i block)
{
    // A block must hold a whole number of pixels: 16 for one-byte pixels, 4 for 32-bit pixels.
    constexpr int per_block = 16 / static_cast<int>(sizeof(P));
    int x = 0;
    if (width >= 16) {
        // _mm_stream_si128 faults on an address that is not 16-byte aligned, so plain stores come
        // first. A one-byte row starting 5 past a boundary with width 40 takes 11 head pixels, one
        // block of 16 and 13 tail pixels. A row whose pixels never meet a boundary is finished by
        // this loop alone, still correctly.
        while (x < width && (reinterpret_cast<std::uintptr_t>(row + x) & 15u) != 0)
            row[x++] = value;
        for (; x + per_block <= width; x += per_block)
            _mm_stream_si128(reinterpret_cast<__m128i*>(row + x), block);
    }
    for (; x < width; ++x)
        row[x] = value;
}

// Fills the full image width for the rows of one band; only the top and bottom of the band are
// used. QRect::bottom() is the last row inside the rectangle, hence the <= in the loops.
template <class Impl>
void fill_band(image_unified<Impl>& image, QRect const& band, fill_pixel_t<Impl> value)
{
    int const w = image.width();
    constexpr int n = pixel_bytes<Impl>();
    // Three bytes do not divide 16, so a repeated block would drift out of step with the pixels;
    // each pixel is copied by itself.
    if constexpr (n == 3) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            unsigned char* row = detail::row_address(image, y);
            for (int x = 0; x < w; ++x)
                std::memcpy(row + 3 * x, value.v, 3);
        }
    } else if constexpr (n == 1) {
        unsigned char const v = value[0];
        __m128i const block = _mm_set1_epi8(static_cast<char>(v));
        for (int y = band.top(); y <= band.bottom(); ++y)
            fill_row_streaming(detail::row_address(image, y), w, v, block);
        // Streaming stores are weakly ordered. The fence makes them visible before anything this
        // thread stores afterwards, such as a signal that its band is done.
        _mm_sfence();
    } else {
        std::uint32_t v;
        // Copying the four bytes keeps their memory order whatever type the fill value has, and
        // the same word then feeds both the block and the single stores.
        std::memcpy(&v, &value, 4);
        __m128i const block = _mm_set1_epi32(static_cast<int>(v));
        for (int y = band.top(); y <= band.bottom(); ++y)
            fill_row_streaming(reinterpret_cast<std::uint32_t*>(detail::row_address(image, y)), w, v, block);
        _mm_sfence();
    }
}

}  // namespace

template <class Impl>
void image_ops_basic<Impl>::fill(fill_pixel_t<Impl> value)
{
    image_unified<Impl>& image = self();
    if (image.width() <= 0 || image.height() <= 0)
        return;
    require_32_bit_pixels(image, "fill");
    // The value is captured by copy, so each band works from its own constant and no state is
    // shared but the target rows.
    image_threaded_process<Impl>(
        image, QRect(0, 0, image.width(), image.height()),
        [value](image_unified<Impl>& target, QRect band) { fill_band(target, band, value); }, false);
}

// Moves the picture by dx, dy into a new image of the same size: everything is filled first, then
// the part of the source that still lies inside is copied over it. The source is not changed.
template <class Impl>
image_unified<Impl> image_ops_basic<Impl>::translated(int dx, int dy, fill_pixel_t<Impl> fill_value) const
{
    image_unified<Impl> const& source = self();
    if (dx == 0 && dy == 0)
        return source;
    require_32_bit_pixels(source, "translated");

    int const w = source.width();
    int const h = source.height();
    image_unified<Impl> result;
    if constexpr (is_freeimage_v<Impl> || is_crossbreed_v<Impl>) {
        if (w <= 0 || h <= 0)
            return result;
        result = image_unified<Impl>(w, h, false);
    } else {
        result.impl = Impl(w, h);
    }
    if (w <= 0 || h <= 0 || result.width() != w || result.height() != h)
        return result;  // no memory for the picture (the QImage kind has said so)
    result.fill(fill_value);

    constexpr int n = pixel_bytes<Impl>();
    // A pointer is captured so that copying the lambda does not copy the image.
    image_unified<Impl> const* from = &source;
    image_threaded_process<Impl>(
        result, QRect(0, 0, w, h),
        [from, dx, dy, w, h](image_unified<Impl>& target, QRect band) {
            // Target row y comes from source row y - dy, so the band is clipped to rows where that
            // stays within 0 to h - 1. With h = 10, dy = 3 writes rows 3 to 9 from 0 to 6, and dy
            // = -3 writes rows 0 to 6 from 3 to 9. A shift of h or more leaves the loop empty.
            int const first_row = std::max(band.top(), dy);
            int const last_row = std::min(band.bottom(), h - 1 + dy);
            int const first_x = std::max(0, dx);
            int const last_x = std::min(w - 1, w - 1 + dx);
            // Reached when the shift is at least the width. It must come before the byte count,
            // where a negative pixel count would turn into a huge size_t.
            if (last_x < first_x)
                return;
            std::size_t const bytes = static_cast<std::size_t>(last_x - first_x + 1) * n;
            // A move to the left skips the first -dx source pixels. With w = 10, dx = -4 copies
            // source 4 to 9 to target 0 to 5, and dx = 4 copies source 0 to 5 to target 4 to 9.
            int const source_x = std::max(0, -dx);
            for (int y = first_row; y <= last_row; ++y)
                std::memcpy(detail::row_address(target, y) + static_cast<std::ptrdiff_t>(first_x) * n,
                            detail::row_address(*from, y - dy) + static_cast<std::ptrdiff_t>(source_x) * n, bytes);
        },
        false);
    return result;
}

namespace {
using simple1 = image_simple<1, unsigned char>;
using simple3 = image_simple<3, unsigned char>;
using simple4 = image_simple<4, unsigned char>;
}  // namespace

// The template bodies are in a .cpp, so each image kind has to be instantiated here for other
// sources to link against it. A new kind needs its own line below.
#define VG_FILL_TRANSLATE(KIND)                                                                    \
    template void image_ops_basic<KIND>::fill(fill_pixel_t<KIND>);                                 \
    template image_unified<KIND> image_ops_basic<KIND>::translated(int, int, fill_pixel_t<KIND>) const;

VG_FILL_TRANSLATE(simple1)
VG_FILL_TRANSLATE(simple3)
VG_FILL_TRANSLATE(simple4)
VG_FILL_TRANSLATE(image_freeimage)
VG_FILL_TRANSLATE(image_crossbreed)

#undef VG_FILL_TRANSLATE

}  // namespace vg
