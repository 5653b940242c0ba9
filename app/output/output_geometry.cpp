/*
 * Makes new 32-bit images by copying row spans of a source and putting one fill colour wherever
 * the source has no pixel. Each newly allocated image passes check_output_size first, so an
 * impossible size ends in std::bad_alloc before any row is touched. The border width goes from the
 * option texts through output_border_px to add_border, and canvas_colour gives center_image and
 * add_border their ground. Those two work in row bands that write separate rows, while
 * crop_with_fill and to_freeimage copy in the calling thread. No state is kept between calls, but
 * a result of freeimage_over depends on its source staying in place.
 */
#include "output/output_geometry.h"

#include "output/output_pixels.h"

#include <vg/core/scoped_timer.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace output {

void check_output_size(long long w, long long h)
{
    // The limits on each side come first so that w * h cannot overflow long long. The product is
    // compared in pixels of 4 bytes, at most 536870911: 23170 x 23170 (536848900) passes, 23171 x
    // 23171 (536895241) throws.
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX || w * h > max_output_bytes / 4)
        throw std::bad_alloc();
}

int trunc_to_int(double v)
{
    // NaN is the one value unequal to itself. It has to go before the cast, which is undefined for
    // NaN as it is for values outside the int range.
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}

using namespace detail;

vg::pixel_argb canvas_colour(int background)
{
    switch (background) {
    case transparent: return vg::pixel_argb(0x00000000u);
    case white: return vg::pixel_argb(0xffffffffu);
    // A background image also lands here and gets opaque black.
    default: return vg::pixel_argb(0xff000000u);
    }
}

template <class Out, class Source>
std::conditional_t<std::is_void_v<Out>, Source, Out> crop_with_fill(Source const& source, int x, int y, int w, int h,
                                                                    vg::pixel_argb fill)
{
    using Made = std::conditional_t<std::is_void_v<Out>, Source, Out>;
    require_four_bytes(source);
    if (w <= 0)
        w = source.width();
    if (h <= 0)
        h = source.height();
    // A size left at 0 or below has taken the source's by now. An empty source with both sizes
    // given passes on and yields a window of pure fill.
    if (w < 1 || h < 1)
        return Made();  // an empty source taken whole
    // The pixels start unset, so each row must be written in full: either one fill, or the three
    // spans 0..from, from..to and to..w.
    Made result = new_image<Made>(w, h);
    long long const sw = source.width();
    long long const sh = source.height();
    // The columns of the window that lie inside the source.
    long long const from = std::clamp<long long>(-static_cast<long long>(x), 0, w);
    // For a source 100 wide and w = 50, x = -10 gives from 10 and to 50: 10 fill pixels, then
    // source columns 0..39. x = 80 gives from 0 and to 20: columns 80..99, then 30 fill pixels.
    // The lower bound from keeps the span from turning negative when the window misses the source.
    long long const to = std::clamp<long long>(sw - x, from, w);
    std::uint32_t const colour = fill.value();
    for (int j = 0; j < h; ++j) {
        std::uint32_t* const out = row32(result.data_row(j));
        long long const sy = static_cast<long long>(y) + j;
        // Testing sy here keeps the later cast to int and the row access inside the source.
        if (sy < 0 || sy >= sh || from == to) {
            fill_row(out, w, colour);
            continue;
        }
        fill_row(out, static_cast<int>(from), colour);
        std::memcpy(out + from, source.data_row(static_cast<int>(sy)) + (x + from) * 4,
                    static_cast<std::size_t>(to - from) * 4);
        fill_row(out + to, static_cast<int>(w - to), colour);
    }
    return result;
}

freeimage to_freeimage(crossbreed const& source)
{
    int const w = source.width();
    int const h = source.height();
    if (w < 1 || h < 1)
        return freeimage();
    freeimage result = new_image<freeimage>(w, h);
    // Both kinds keep B,G,R,A rows top-down without gaps: one block.
    std::memcpy(result.data_row(0), source.data_row(0), static_cast<std::size_t>(w) * h * 4);
    return result;
}

freeimage freeimage_over(crossbreed& source)
{
    int const w = source.width();
    int const h = source.height();
    if (w < 1 || h < 1)
        return freeimage();
    // The reference is not const because bits() detaches a QImage that shares its data. The bitmap
    // then points at pixels held by this source alone.
    QImage& pixels = source.impl;
    freeimage result;
    // Not top-down for FreeImage: its scan line 0 is the first row in
    // memory, which is the toolkit's top row in every kind.
    result.impl.bitmap = FreeImage_ConvertFromRawBitsEx(FALSE, pixels.bits(), FIT_BITMAP, w, h,
                                                        pixels.bytesPerLine(), 32, FI_RGBA_RED_MASK,
                                                        FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK, FALSE);
    if (!result.impl.bitmap)
        throw std::bad_alloc();
    return result;
}

int output_border_px(output_parameters const& options, subject_box const& r)
{
    // Text that does not parse counts as 0. "12.5" is 0 here but 12.5 through number below, so
    // pixel borders take whole numbers only.
    auto const integer = [](QString const& text) {
        bool ok = false;
        int const v = text.toInt(&ok, 10);
        return ok ? v : 0;
    };
    auto const number = [](QString const& text) {
        bool ok = false;
        double const v = text.toDouble(&ok);
        return ok ? v : 0.0;
    };
    double const larger_side = std::max(r.w(), r.h());
    double border = 0;
    if (options.mode == output_mode::output_size) {
        if (options.size_border_px) {
            border = integer(options.size_border);
        } else {
            double const p = number(options.size_border);
            // Both sizes must parse as positive whole numbers, otherwise the percentage refers to
            // the subject's larger side.
            if (integer(options.size_x) > 0 && integer(options.size_y) > 0) {
                // The side of the box that the fitted subject fills.
                double const wd = number(options.size_x);
                double const hd = number(options.size_y);
                // The wider shape is limited by the width. With 1000 x 800 and 10 percent, a 300 x
                // 200 subject (1.5 against 1.25) gives 100, a 200 x 300 one gives 80.
                border = double(r.w()) / r.h() > wd / hd ? wd * p / 100 : hd * p / 100;
            } else {
                border = p * larger_side / 100;
            }
        }
    } else if (options.mode == output_mode::keep_subject) {
        border = options.keep_subject_border_px ? integer(options.keep_subject_border)
                                                : number(options.keep_subject_border) * larger_side / 100;
    }
    // The other modes arrive with 0. Fractions are dropped, so 12.9 gives 12, and add_border can
    // rely on a width that is not negative.
    return std::max(0, trunc_to_int(border));
}

template <class Img>
Img center_image(output_parameters const& options, Img const& source, int dx, int dy)
{
    vg::scoped_timer timer("center_image", true);
    require_four_bytes(source);
    if (dx == 0 && dy == 0)
        return source;
    int const w = source.width();
    int const h = source.height();
    Img canvas = filled<Img>(w, h, canvas_colour(options.background).value());
    // Source columns whose shifted place lies on the canvas.
    long long const from = std::clamp<long long>(-static_cast<long long>(dx), 0, w);
    // With w = 100, dx = 30 keeps columns 0..69, which land on 30..99; dx = -30 keeps 30..99,
    // which land on 0..69. A shift of the full width or more leaves from == to.
    long long const to = std::clamp<long long>(static_cast<long long>(w) - dx, from, w);
    if (from == to)
        return canvas;
    // Different source rows go to different canvas rows, so bands never write the same one. Rows
    // shifted off the canvas are skipped, and uncovered places keep the canvas colour.
    in_row_bands(h, [&](int first, int last) {
        for (int y = first; y <= last; ++y) {
            long long const ty = static_cast<long long>(y) + dy;
            if (ty < 0 || ty >= h)
                continue;
            std::memcpy(canvas.data_row(static_cast<int>(ty)) + (from + dx) * 4, source.data_row(y) + from * 4,
                        static_cast<std::size_t>(to - from) * 4);
        }
    });
    return canvas;
}

template <class Img>
Img add_border(output_parameters const& options, Img const& source)
{
    require_four_bytes(source);
    int const d = output_border_px(options, box_of(options.subject_bounds));
    if (d == 0)
        return source;
    int const w = source.width();
    int const h = source.height();
    long long const cw = static_cast<long long>(w) + 2LL * d;
    long long const ch = static_cast<long long>(h) + 2LL * d;
    // Must come before the casts to int below, since a typed border can push the sums past the int
    // range.
    check_output_size(cw, ch);
    std::uint32_t colour = canvas_colour(options.background).value();
    // White with alpha 0: still fully transparent, but white where a reader ignores alpha.
    if (options.background == transparent && options.fill_transparent_with_white)
        colour = 0x00ffffffu;
    Img canvas = filled<Img>(static_cast<int>(cw), static_cast<int>(ch), colour);
    // On a transparent canvas the pixels are copied as they are, colours and alpha alike.
    bool const blend = options.background != transparent;
    in_row_bands(h, [&](int first, int last) {
        for (int y = first; y <= last; ++y) {
            unsigned char* const out = canvas.data_row(y + d) + static_cast<std::size_t>(d) * 4;
            unsigned char const* const in = source.data_row(y);
            if (!blend) {
                std::memcpy(out, in, static_cast<std::size_t>(w) * 4);
                continue;
            }
            // Over the canvas colour by the pixel's alpha, which it keeps.
            for (int x = 0; x < w; ++x) {
                unsigned const a = in[4 * x + 3];
                for (int c = 0; c < 3; ++c) {
                    unsigned const k = (colour >> (8 * c)) & 0xffu;
                    // The colour is mixed in integers and truncated: 100 at alpha 128 over white
                    // gives (255 * 127 + 100 * 128) / 255 = 177. The shift by 8 * c picks the
                    // canvas byte in the same B, G, R order as the pixel.
                    out[4 * x + c] = static_cast<unsigned char>((k * (255 - a) + in[4 * x + c] * a) / 255);
                }
                out[4 * x + 3] = static_cast<unsigned char>(a);
            }
        }
    });
    return canvas;
}

// The template bodies are visible in this unit only, so a caller needing another combination must
// have it added here. The void form is what a call without Out uses, and it is a separate
// instantiation from the one naming crossbreed twice.
template crossbreed crop_with_fill<void, crossbreed>(crossbreed const&, int, int, int, int, vg::pixel_argb);
template freeimage crop_with_fill<void, freeimage>(freeimage const&, int, int, int, int, vg::pixel_argb);
template freeimage crop_with_fill<freeimage, crossbreed>(crossbreed const&, int, int, int, int, vg::pixel_argb);
template crossbreed crop_with_fill<crossbreed, crossbreed>(crossbreed const&, int, int, int, int, vg::pixel_argb);
template crossbreed center_image(output_parameters const&, crossbreed const&, int, int);
template freeimage center_image(output_parameters const&, freeimage const&, int, int);
template crossbreed add_border(output_parameters const&, crossbreed const&);
template freeimage add_border(output_parameters const&, freeimage const&);

}  // namespace output
