// image_unified<Impl>::rotated: the member and the choice of its band body.
#include <vg/ops/rotation.h>

#include <vg/core/cpu_features.h>
#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <cstdint>

namespace vg {

namespace {

// Declared without a body: an Impl that has no specialization below fails to compile in rotated,
// which takes its timer label from here.
template <class Impl>
struct rotation_traits;

template <>
struct rotation_traits<image_freeimage> {
    static constexpr char const* label =
        "vg::image_unified<Impl> vg::image_unified<vg::image_freeimage>::rotated(float, bool) const [Impl = "
        "vg::image_freeimage]";
};
template <>
struct rotation_traits<image_simple<1, unsigned char>> {
    static constexpr char const* label =
        "vg::image_unified<Impl> vg::image_unified<vg::image_simple<1>>::rotated(float, bool) const [Impl = "
        "vg::image_simple<1>]";
};
template <>
struct rotation_traits<image_simple<3, unsigned char>> {
    static constexpr char const* label =
        "vg::image_unified<Impl> vg::image_unified<vg::image_simple<3>>::rotated(float, bool) const [Impl = "
        "vg::image_simple<3>]";
};
template <>
struct rotation_traits<image_simple<4, unsigned char>> {
    static constexpr char const* label =
        "vg::image_unified<Impl> vg::image_unified<vg::image_simple<4>>::rotated(float, bool) const [Impl = "
        "vg::image_simple<4>]";
};
template <>
struct rotation_traits<image_crossbreed> {
    static constexpr char const* label =
        "vg::image_unified<Impl> vg::image_unified<vg::image_crossbreed>::rotated(float, bool) const [Impl = "
        "vg::image_crossbreed]";
};

using band_body = void (*)(rotation::band const&);

// The choice shows in the pixels, since the two bodies of a pair can round differently: a one-byte
// bilinear value of 2.5 becomes 2 in an AVX2 block but 3 in the SSE body.
template <class Impl>
band_body body_for(bool avx2)
{
    // Freeimage and crossbreed count as four bytes because rotated refuses or converts other
    // depths before a body runs.
    constexpr int n = is_freeimage_v<Impl> || is_crossbreed_v<Impl> ? 4 : simple_bytes_v<Impl>;
    if constexpr (n == 1)
        return avx2 ? rotation::rotate_band_w8_avx2 : rotation::rotate_band_w8_sse2;
    else if constexpr (n == 3)
        return avx2 ? rotation::rotate_band_rgb24_avx2 : rotation::rotate_band_rgb24_sse2;
    else
        return avx2 ? rotation::rotate_band_argb32_avx2 : rotation::rotate_band_argb32_sse2;
}

// Widened before multiplying: 50000 x 50000 pixels would already overflow int. Negative sizes
// count as 0.
template <class Impl>
std::uint64_t timer_bytes(image_unified<Impl> const& image)
{
    std::uint64_t const pixels = static_cast<std::uint64_t>(image.width() > 0 ? image.width() : 0) *
                                 static_cast<std::uint64_t>(image.height() > 0 ? image.height() : 0);
    // Uses the depth before any conversion in rotated; a depth below 8 bits divides down to 0
    // bytes.
    if constexpr (is_crossbreed_v<Impl>)
        return pixels * static_cast<std::uint64_t>(image.impl.isNull() ? 0 : image.impl.depth() / 8);
    else
        return pixels * static_cast<std::uint64_t>(image.bytes_per_pixel());
}

}  // namespace

template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::rotated(float angle, bool bilinear) const
{
    image_unified<Impl> const& source = self();
    scoped_timer timer(rotation_traits<Impl>::label, true, timer_bytes(source));
    // Returns before the depth check below, so other depths pass at angle 0. A full turn of 360 is
    // not caught here and is resampled.
    if (angle == 0.0f)
        return source;

    int const w = source.width();
    int const h = source.height();
    image_unified<Impl> const* pixels = &source;
    image_unified<Impl> converted;
    if constexpr (is_freeimage_v<Impl>) {
        // The bodies read 32-bit pixels; refuse other depths here rather than
        // inside a band.
        if (w > 0 && h > 0)
            assert_check(source.bytes_per_pixel() == 4, image_simple_header_path, 1022,
                         "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4");
    } else if constexpr (is_crossbreed_v<Impl>) {
        // A QImage shared in another format is read as the ARGB32 words the
        // bodies expect.
        if (!source.impl.isNull() && source.impl.depth() != 32) {
            // The bands read through a pointer into this copy, so it has to live until
            // image_threaded_process returns.
            converted.impl = source.impl.convertToFormat(QImage::Format_ARGB32);
            pixels = &converted;
        }
    }

    // Same size as the source: corners turned out of the frame are lost, and positions outside the
    // source repeat its edge pixels because the bodies clamp.
    image_unified<Impl> result(w, h, false);
    // Degrees to radians: 90 gives 0.5, then about 1.5708. With row 0 at the top, a positive angle
    // turns clockwise.
    float const rad = static_cast<float>(static_cast<double>(angle / 180.0f) * 3.141592653589793);
    // Picked once for all bands, so their rounding cannot differ within one result.
    band_body const body = body_for<Impl>(simd_availability::instance().avx2);
    // Must agree with n in body_for, or the stride would not fit the chosen body.
    int const pixel_bytes = is_freeimage_v<Impl> || is_crossbreed_v<Impl> ? 4 : simple_bytes_v<Impl>;

    unsigned char const* const src = w > 0 && h > 0 ? pixels->data_row(0) : nullptr;
    // Corners are inclusive, as are band.top() and band.bottom(): 100 rows run from 0 to 99.
    image_threaded_process(result, QRect(QPoint(0, 0), QPoint(w - 1, h - 1)),
                           [=](image_unified<Impl>& target, QRect band) {
                               // Both pointers start at row 0 of the whole image because the
                               // bodies add the absolute row themselves. The band's columns are
                               // ignored and full rows written, so bands may divide the image by
                               // rows only.
                               rotation::band job{src, w * pixel_bytes, target.data_row(0), target.bytes_per_line(),
                                                  w, h, band.top(), band.bottom(), rad, bilinear};
                               body(job);
                           },
                           false);
    return result;
}

// The template is defined in this unit, so another Impl needs a line here as well as a label
// above.
template image_unified<image_freeimage> image_ops_geometry<image_freeimage>::rotated(float, bool) const;
template image_unified<image_simple<1, unsigned char>> image_ops_geometry<image_simple<1, unsigned char>>::rotated(
    float, bool) const;
template image_unified<image_simple<3, unsigned char>> image_ops_geometry<image_simple<3, unsigned char>>::rotated(
    float, bool) const;
template image_unified<image_simple<4, unsigned char>> image_ops_geometry<image_simple<4, unsigned char>>::rotated(
    float, bool) const;
template image_unified<image_crossbreed> image_ops_geometry<image_crossbreed>::rotated(float, bool) const;

}  // namespace vg
