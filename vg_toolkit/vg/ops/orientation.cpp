// Orientation correction: mirror, half turn, transpose and quarter turns by
// orientation code, in row bands.
#include <vg/image/image_ops_basic.h>

#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <QRect>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

namespace vg {

namespace {

// Pixels are moved as opaque units of their stored size, so every depth a
// bitmap can have (8-bit grey, 32-bit, 64-bit RGBA16 ...) keeps its values.
template <int S>
struct unit {
    // A byte array has alignment 1 and exactly S bytes, so a row can be indexed in whole pixels
    // wherever it starts and no channel is interpreted.
    unsigned char bytes[S];
};

// Turns a runtime pixel size into a compile-time type: f is called with a unit of that size, used
// only for its type, so the copy loops are compiled with a fixed size. For a size not in the list
// f is not called and the result is false, which leaves the report to the caller.
template <class F>
bool with_unit_size(int size, F&& f)
{
    switch (size) {
    case 1: f(unit<1>{}); return true;
    case 2: f(unit<2>{}); return true;
    case 3: f(unit<3>{}); return true;
    case 4: f(unit<4>{}); return true;
    case 6: f(unit<6>{}); return true;
    case 8: f(unit<8>{}); return true;
    case 12: f(unit<12>{}); return true;
    case 16: f(unit<16>{}); return true;
    default: return false;
    }
}

template <class Impl>
int unit_size(image_unified<Impl> const& image)
{
    // Integer division makes 1- and 4-bit bitmaps 0, the same as no bitmap at all;
    // correct_orientation refuses anything below 1.
    if constexpr (is_freeimage_v<Impl>)
        return image.impl.bitmap ? static_cast<int>(FreeImage_GetBPP(image.impl.bitmap)) / 8 : 0;
    else if constexpr (is_crossbreed_v<Impl>)
        return 4;
    else
        return simple_bytes_v<Impl>;
}

// An uninitialised image of w x h with the source's pixel layout.
template <class Impl>
image_unified<Impl> make_target(image_unified<Impl> const& source, int w, int h)
{
    if constexpr (is_freeimage_v<Impl>) {
        // The bitmap must not be null here; correct_orientation returns early in that case.
        FIBITMAP* old = source.impl.bitmap;
        if (FreeImage_GetBPP(old) == 32 && FreeImage_GetImageType(old) == FIT_BITMAP)
            return image_unified<Impl>(w, h, false);
        image_unified<Impl> target;
        // Type, depth and colour masks are taken over from the source, because pixels are moved as
        // raw bytes and would otherwise be read differently in the result.
        target.impl.bitmap = FreeImage_AllocateT(FreeImage_GetImageType(old), w, h,
                                                 static_cast<int>(FreeImage_GetBPP(old)), FreeImage_GetRedMask(old),
                                                 FreeImage_GetGreenMask(old), FreeImage_GetBlueMask(old));
        // Pixels of a palette bitmap are indices, so they mean the same colours only with the same
        // palette. 256 entries of 4 bytes make a copy of 1024 bytes.
        if (target.impl.bitmap && FreeImage_GetColorsUsed(old) > 0)
            std::memcpy(FreeImage_GetPalette(target.impl.bitmap), FreeImage_GetPalette(old),
                        FreeImage_GetColorsUsed(old) * sizeof(RGBQUAD));
        return target;
    } else if constexpr (is_crossbreed_v<Impl>) {
        return image_unified<Impl>(w, h, false);
    } else {
        image_unified<Impl> target;
        target.impl = Impl(w, h);
        return target;
    }
}

// Tells whether make_target got its memory. Each bitmap kind marks failure in its own way; for the
// simple kinds there is nothing to test here.
template <class Impl>
bool target_allocated(image_unified<Impl> const& target)
{
    if constexpr (is_freeimage_v<Impl>)
        return target.impl.bitmap != nullptr;
    else if constexpr (is_crossbreed_v<Impl>)
        return !target.impl.isNull();
    else
        return true;
}

// Codes 2 to 4: each old row goes to one result row, read left to right.
template <class U, class Impl>
void mirror_band(image_unified<Impl> const& old, image_unified<Impl> const& result, int code, QRect const& band)
{
    int const w = old.width();
    int const h = old.height();
    for (int y = band.top(); y <= band.bottom(); ++y) {
        auto const* from = reinterpret_cast<U const*>(detail::row_address(old, y));
        // Code 2 keeps the row and reverses the pixels, code 4 reverses the rows only, code 3 does
        // both and so makes a half turn. Each old row has a result row of its own, so bands do not
        // write to the same place.
        auto* to = reinterpret_cast<U*>(detail::row_address(result, code == 2 ? y : h - 1 - y));
        if (code == 4) {
            std::memcpy(to, from, sizeof(U) * static_cast<std::size_t>(w));
        } else {
            for (int x = 0; x < w; ++x)
                to[w - 1 - x] = from[x];
        }
    }
}

// Codes 5 to 8: result row y is old column y (5, 8) or W-1-y (6, 7), read
// downwards (5, 6) or upwards (7, 8). Result rows are gathered in groups so
// that each old row is touched once per group rather than once per pixel.
template <class U, class Impl>
void turn_band(image_unified<Impl> const& old, image_unified<Impl> const& result, int code, QRect const& band)
{
    constexpr int group = 16;
    int const old_w = old.width();
    int const old_h = old.height();
    bool const column_from_right = code == 6 || code == 7;
    bool const rows_from_bottom = code == 7 || code == 8;
    // Rows 0 to 39 of a band are handled as groups of 16, 16 and 8; the count below keeps the last
    // group inside the band.
    for (int y0 = band.top(); y0 <= band.bottom(); y0 += group) {
        int const count = std::min(group, band.bottom() - y0 + 1);
        U* to[group];
        int column[group];
        for (int t = 0; t < count; ++t) {
            to[t] = reinterpret_cast<U*>(detail::row_address(result, y0 + t));
            column[t] = column_from_right ? old_w - 1 - (y0 + t) : y0 + t;
        }
        // An old 3 x 2 picture with rows a b c and d e f becomes, for code 6, c f / b e / a d, and
        // for code 8, d a / e b / f c. x runs over the old height, which is the width of the
        // result.
        for (int x = 0; x < old_h; ++x) {
            auto const* from = reinterpret_cast<U const*>(detail::row_address(old, rows_from_bottom ? old_h - 1 - x : x));
            for (int t = 0; t < count; ++t)
                to[t][x] = from[column[t]];
        }
    }
}

}  // namespace

// Builds the corrected picture in a second image and swaps it in only at the end, so every early
// return leaves the pixels in their old arrangement. Codes 2 to 4 keep the size, codes 5 to 8
// exchange width and height. Code 1 and anything outside 2 to 8 do nothing.
template <class Impl>
void image_ops_basic<Impl>::correct_orientation(int code)
{
    if (code < 2 || code > 8)
        return;
    image_unified<Impl>& image = self();

    if constexpr (is_crossbreed_v<Impl>) {
        // The rest of the method moves 4-byte units, so any other QImage format has to be
        // converted first; the pixels of a narrower format would be read past the end of their
        // rows.
        if (!image.impl.isNull() && image.impl.format() != QImage::Format_ARGB32)
            image.impl = image.impl.convertToFormat(QImage::Format_ARGB32);
    }
    if constexpr (is_freeimage_v<Impl>) {
        if (!image.impl.bitmap)
            return;
    }

    int const w = image.width();
    int const h = image.height();
    int const size = unit_size(image);
    bool const turns = code >= 5;
    if (size < 1) {
        // 1- and 4-bit bitmaps: the loader refuses them, nothing to move.
        std::cout << "correct_orientation does not support images with less than 8 bits per pixel." << std::endl;
        return;
    }

    // Width and height are exchanged for the quarter turns and transposes: a 300 x 200 image gets
    // a 200 x 300 result.
    image_unified<Impl> result = make_target(image, turns ? h : w, turns ? w : h);
    if (!target_allocated(result)) {
        if constexpr (is_freeimage_v<Impl>)
            throw std::bad_alloc();
        else
            return;  // the QImage kind has shown its out-of-memory message
    }

    bool const known = with_unit_size(size, [&](auto u) {
        using U = decltype(u);
        // The bands are cut along the rows of the old image for mirroring and along the rows of
        // the result for turning. In both cases a result row is written by one band only, so no
        // locking is needed.
        if (!turns) {
            image_unified<Impl> const* target = &result;
            image_threaded_process<Impl>(
                image, QRect(0, 0, w, h),
                [target, code](image_unified<Impl>& old, QRect band) { mirror_band<U>(old, *target, code, band); },
                false);
        } else {
            image_unified<Impl> const* old = &image;
            image_threaded_process<Impl>(
                result, QRect(0, 0, h, w),
                [old, code](image_unified<Impl>& target, QRect band) { turn_band<U>(*old, target, code, band); },
                false);
        }
    });
    // The result has been allocated but not filled at this point; it is dropped and the image
    // keeps its own pixels.
    if (!known) {
        std::cout << "correct_orientation does not support images with " << size << " bytes per pixel." << std::endl;
        return;
    }

    if constexpr (is_freeimage_v<Impl>) {
        // The colour profile is not part of what make_target copies. It has to be taken over
        // before the move below, which replaces the bitmap it is read from.
        result.impl.set_icc_profile(FreeImage_GetICCProfile(image.impl.bitmap));
        image.impl = std::move(result.impl);
    } else if constexpr (is_crossbreed_v<Impl>) {
        // Only the QImage part is assigned, so whatever image_crossbreed holds besides it is not
        // overwritten.
        static_cast<QImage&>(image.impl) = static_cast<QImage const&>(result.impl);
    } else {
        image.impl = std::move(result.impl);
    }
}

// The bodies are in this source only, so each supported image kind is instantiated explicitly for
// callers elsewhere.
template void image_ops_basic<image_simple<1, unsigned char>>::correct_orientation(int);
template void image_ops_basic<image_simple<3, unsigned char>>::correct_orientation(int);
template void image_ops_basic<image_simple<4, unsigned char>>::correct_orientation(int);
template void image_ops_basic<image_freeimage>::correct_orientation(int);
template void image_ops_basic<image_crossbreed>::correct_orientation(int);

}  // namespace vg
