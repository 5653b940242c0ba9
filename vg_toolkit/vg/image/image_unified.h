#pragma once
// The image class of the whole program: one storage kind (Impl) with the
// metadata tags read with the file and three file-kind flags.
//
//   Impl = image_freeimage            photos, masks, backgrounds, saved output
//          image_simple<N>            N = 1 mask and brush planes, 3, 4
//          image_crossbreed           displayed and composited output
//
// Operations are members, one logic for every kind that has them; their
// declarations live in the image_ops_*.h units this class derives from.
// Conventions of every operation: coordinates are ints, x right and y down,
// row 0 at the top; rectangles are QRect with inclusive right and bottom
// edges and a null QRect means the whole image; angles are degrees,
// positive clockwise. Const operations return a new image that carries only
// pixels (no tags, cleared flags, no profile).

#include <vg/core/assert_check.h>
#include <vg/core/exception.h>
#include <vg/core/image_simple.h>
#include <vg/image/exif_tag_map.h>
#include <vg/image/image_crossbreed.h>
#include <vg/image/image_freeimage.h>
#include <vg/image/image_ops_basic.h>
#include <vg/image/image_ops_files.h>
#include <vg/image/image_ops_geometry.h>
#include <vg/image/image_ops_mask.h>
#include <vg/image/image_ops_shadow.h>

#include <QImage>

#include <cstring>
#include <iostream>
#include <type_traits>
#include <utility>

namespace vg {

template <class Impl>
inline constexpr bool is_freeimage_v = std::is_same_v<Impl, image_freeimage>;
template <class Impl>
inline constexpr bool is_crossbreed_v = std::is_same_v<Impl, image_crossbreed>;
template <class Impl>
struct simple_bytes : std::integral_constant<int, 0> {};
template <int N>
struct simple_bytes<image_simple<N, unsigned char>> : std::integral_constant<int, N> {};
// Bytes per pixel of a simple kind, 0 for the other kinds.
template <class Impl>
inline constexpr int simple_bytes_v = simple_bytes<Impl>::value;

template <class Impl>
class image_unified : public image_ops_files<Impl>,
                      public image_ops_basic<Impl>,
                      public image_ops_geometry<Impl>,
                      public image_ops_mask<Impl>,
                      public image_ops_shadow<Impl> {
public:
    using impl_type = Impl;

    Impl impl;
    exif_tag_map tags;
    bool is_jpeg = false;
    bool is_tiff = false;
    bool is_raw = false;

    image_unified() = default;
    explicit image_unified(Impl i) : impl(std::move(i)) {}
    // Builds the storage object from the given arguments.
    template <class... Args>
    explicit image_unified(std::in_place_t, Args&&... args) : impl(std::forward<Args>(args)...)
    {
    }
    // A new w x h image: opaque black when `opaque` is set (FreeImage, the
    // four-byte kinds), else transparent black (FreeImage) or uninitialised
    // pixels; the one- and three-byte simple kinds are zero-filled when the
    // bool is set.
    image_unified(int w, int h, bool opaque);
    // QImage kind only: a deep copy of q in q's own format.
    explicit image_unified(QImage const& q);

    image_unified(image_unified const&) = default;
    // The QImage kind copies its pixels even here; tags are taken over.
    image_unified(image_unified&& other) noexcept(!is_crossbreed_v<Impl>)
        : impl(take_impl(other.impl)),
          tags(std::move(other.tags)),
          is_jpeg(other.is_jpeg),
          is_tiff(other.is_tiff),
          is_raw(other.is_raw)
    {
        other.tags.clear();
    }
    image_unified& operator=(image_unified const&) = default;
    image_unified& operator=(image_unified&&) = default;
    ~image_unified() = default;

    int width() const { return impl.width(); }
    int height() const { return impl.height(); }
    int bytes_per_pixel() const { return impl.bytes_per_pixel(); }
    int bytes_per_line() const { return impl.bytes_per_line(); }
    int number_of_bitplanes() const { return impl.number_of_bitplanes(); }
    decltype(auto) data() const { return impl.data(); }
    decltype(auto) data_ptr() const { return impl.data_ptr(); }
    decltype(auto) data_row(int y) const { return impl.data_row(y); }
    int size() const { return impl.size(); }
    explicit operator bool() const { return static_cast<bool>(impl); }
    decltype(auto) get(int x, int y) const { return impl.get(x, y); }
    decltype(auto) get_w(int x, int y) const { return impl.get_w(x, y); }
    image_unified<image_crossbreed> to_crossbreed() const { return impl.to_crossbreed(); }
    image_access_argb32 to_image_access_argb32() { return impl.to_image_access_argb32(); }
    image_access_w8 to_image_access_w8() { return impl.to_image_access_w8(); }
    void convert_to_8_bits() { impl.convert_to_8_bits(); }
    void convert_to_32_bits() { impl.convert_to_32_bits(); }
    void convert_to_64_bits() { impl.convert_to_64_bits(); }
    void set_bytes_per_pixel(int n) { impl.set_bytes_per_pixel(n); }
    void copy_impl_details(Impl const& other) { impl.copy_impl_details(other); }

    decltype(auto) get_icc_profile() { return impl.get_icc_profile(); }
    void set_icc_profile(FIICCPROFILE* p) { impl.set_icc_profile(p); }
    void set_icc_profile(void* profile) { impl.set_icc_profile(profile); }
    void create_transform(void* from, void* to, unsigned flags) { impl.create_transform(from, to, flags); }
    void create_transform(void* to) { impl.create_transform(to); }
    void create_dummy_transform() { impl.create_dummy_transform(); }
    void destroy_transforms() { impl.destroy_transforms(); }
    cmsHTRANSFORM get_icc_profile_transform() const { return impl.get_icc_profile_transform(); }
    cmsHTRANSFORM get_icc_profile_transform_reverse() const { return impl.get_icc_profile_transform_reverse(); }
    bool profile_is_d50() const { return impl.profile_is_d50(); }

    // Converts every pixel in place with t (four bytes per pixel: FreeImage
    // and the four-byte simple kind). Without t it only reports.
    void apply_icc_profile(cmsHTRANSFORM t);

    // Clears the tags and the file-kind flags (what a new image carries).
    void clear_file_details()
    {
        tags.clear();
        is_jpeg = is_tiff = is_raw = false;
    }

private:
    static Impl take_impl(Impl& source)
    {
        if constexpr (is_crossbreed_v<Impl>)
            return Impl(static_cast<Impl const&>(source));
        else
            return Impl(std::move(source));
    }
};

using image_unified_freeimage = image_unified<image_freeimage>;
using image_unified_crossbreed = image_unified<image_crossbreed>;
using image_unified_w8 = image_unified<image_simple<1, unsigned char>>;
using image_unified_rgb24 = image_unified<image_simple<3, unsigned char>>;
using image_unified_argb32 = image_unified<image_simple<4, unsigned char>>;

// ---------------------------------------------------------------------------

template <class Impl>
image_unified<Impl>::image_unified(int w, int h, bool opaque)
{
    if constexpr (is_freeimage_v<Impl>) {
        if (opaque)
            impl = image_freeimage(w, h, pixel_argb(0xff000000));
        else
            impl = image_freeimage(w, h, false);
    } else if constexpr (is_crossbreed_v<Impl>) {
        if (opaque) {
            impl = image_crossbreed(w, h, pixel_argb(0xff000000));
        } else {
            QImage picture(w, h, QImage::Format_ARGB32);
            if (picture.isNull() && w != 0 && h != 0)
                show_out_of_memory_message(w, h);
            impl = picture;
        }
    } else {
        constexpr int n = simple_bytes_v<Impl>;
        impl = Impl(w, h);
        if (impl.count_ > 0) {
            if constexpr (n == 4) {
                if (opaque) {
                    auto* p = reinterpret_cast<std::uint32_t*>(impl.data_);
                    for (std::int64_t i = 0; i < impl.count_; ++i)
                        p[i] = 0xff000000u;
                }
            } else if (opaque) {
                std::memset(impl.data_, 0, static_cast<std::size_t>(impl.count_) * n);
            }
        }
    }
}

template <class Impl>
image_unified<Impl>::image_unified(QImage const& q)
{
    static_assert(is_crossbreed_v<Impl>, "only the QImage kind is built from a QImage");
    static_cast<QImage&>(impl) = q.copy();
}

template <class Impl>
void image_unified<Impl>::apply_icc_profile(cmsHTRANSFORM t)
{
    if constexpr (is_freeimage_v<Impl>) {
        assert_check(bytes_per_pixel() == 4, image_simple_header_path, 1994,
                     "void vg::image_unified<vg::image_freeimage>::apply_icc_profile(cmsHTRANSFORM) [Impl = "
                     "vg::image_freeimage]",
                     "bytes_per_pixel()==4");
    } else {
        static_assert(simple_bytes_v<Impl> == 4, "apply_icc_profile works on four-byte pixels");
        assert_check(bytes_per_pixel() == 4, image_simple_header_path, 1994,
                     "void vg::image_unified<vg::image_simple<4>>::apply_icc_profile(cmsHTRANSFORM) [Impl = "
                     "vg::image_simple<4>]",
                     "bytes_per_pixel()==4");
    }
    if (!t) {
        std::cerr << "apply_icc_profile" << " No icc_profile_transform" << std::endl;
        return;
    }
    if (width() == 0 || height() == 0)
        return;
    cmsDoTransformLineStride(t, data_row(0), data_row(0), static_cast<cmsUInt32Number>(width()),
                             static_cast<cmsUInt32Number>(height()), static_cast<cmsUInt32Number>(bytes_per_line()),
                             static_cast<cmsUInt32Number>(bytes_per_line()),
                             static_cast<cmsUInt32Number>(number_of_bitplanes()),
                             static_cast<cmsUInt32Number>(number_of_bitplanes()));
}

// ---------------------------------------------------------------------------
// Members of the storage kinds that need the complete image model.

template <int N, class T>
image_simple<N, T>::image_simple(image_freeimage const& source)
{
    allocate(source.width(), source.height());
    if (count_ == 0)
        return;
    auto copy_rows = [this](image_freeimage const& from) {
        std::size_t const row_bytes = static_cast<std::size_t>(width_) * N;
        for (int y = 0; y < height_; ++y)
            std::memcpy(data_row(y), from.data_row(y), row_bytes);
    };
    int const bits = source.bitmap ? static_cast<int>(FreeImage_GetBPP(source.bitmap)) : 0;
    if constexpr (N == 1) {
        if (bits >= 8 && bits < 16) {
            copy_rows(source);
        } else {
            image_freeimage converted(source);
            converted.convert_to_8_bits();
            copy_rows(converted);
        }
    } else if constexpr (N == 3) {
        if (bits < 24 || bits > 31) {
            release();
            width_ = height_ = 0;
            throw exception("ERROR: unsupported image conversion.");
        }
        copy_rows(source);
    } else {
        if (bits == 32) {
            copy_rows(source);
        } else {
            image_freeimage converted(source);
            converted.convert_to_32_bits();
            copy_rows(converted);
        }
    }
}

template <int N, class T>
image_unified<image_crossbreed> image_simple<N, T>::to_crossbreed() const
{
    static_assert(N == 4, "only the four-byte kind converts to the QImage kind");
    image_unified<image_crossbreed> result(std::in_place, width_, height_, pixel_argb(0xffffffff));
    if (width_ > 0 && height_ > 0 && !result.impl.isNull()) {
        for (int y = 0; y < height_; ++y)
            std::memcpy(result.impl.scanLine(y), data_row(y), static_cast<std::size_t>(width_) * 4);
    }
    return result;
}

}  // namespace vg
