/*
 * Turns the composite into the output image by one of two routes, written as templates over the
 * result's image kind so that both kinds go through the same steps. With a background image, that
 * image is colour-converted and blurred, the photo is scaled and cut to its size, the two are
 * blended, and the blend is fitted into the output box. Without one, the mode decides between crop
 * and fit, plain crop, centring and copy; then the colour goes underneath and the border follows.
 * The photo's profile is attached last in both, because earlier steps assign a new image to the
 * result.
 */
#include "output/output_composition.h"

#include "output/image_blend_alpha.h"
#include "output/output_pixels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace output {

using namespace detail;

namespace {

template <class Img>
constexpr bool is_freeimage_result = vg::is_freeimage_v<typename Img::impl_type>;

// Cuts and copies of the crossbreed source, made directly in the result's
// kind: the same pixels as a crossbreed cut converted with to_freeimage.
template <class Img>
Img copy_of(crossbreed const& source)
{
    if constexpr (is_freeimage_result<Img>)
        return to_freeimage(source);
    else
        return source;
}

// The source's pixels in `result`, written over a result of the same size
// (the view's image, a saver's reused image) instead of making a new one.
template <class Img>
void copy_into(Img& result, crossbreed const& source)
{
    int const w = source.width();
    int const h = source.height();
    // Any mismatch, and an empty source, takes the slower path of a new image; the copy below
    // counts on equal sizes and four bytes per pixel.
    if (w < 1 || h < 1 || result.width() != w || result.height() != h || result.bytes_per_pixel() != 4) {
        result = copy_of<Img>(source);
        return;
    }
    if constexpr (!is_freeimage_result<Img>)
        result.impl.detach();
    result.clear_file_details();
    in_row_bands(h, [&result, &source, w](int first, int last) {
        // Bands include their last row, and rows lie back to back, so one copy covers the band: w
        // = 100 with rows 0 to 9 is 100 * 4 * 10 = 4000 bytes.
        std::memcpy(result.data_row(first), source.data_row(first), static_cast<std::size_t>(w) * 4 * (last - first + 1));
    });
}

bool read_box(output_parameters const& options, double& wd, double& hd)
{
    bool x_ok = false;
    bool y_ok = false;
    int const x = options.size_x.toInt(&x_ok, 10);
    int const y = options.size_y.toInt(&y_ok, 10);
    if (!x_ok || !y_ok || x <= 0 || y <= 0)
        return false;
    wd = options.size_x.toDouble();
    hd = options.size_y.toDouble();
    return true;
}

// Saved results carry the photo's embedded profile; none without one.
template <class Img>
void take_photo_profile(output_parameters const& options, Img& result)
{
    if constexpr (is_freeimage_result<Img>) {
        // Stays null without a photo bitmap and is still handed to the result. A profile found
        // here belongs to the photo's bitmap.
        FIICCPROFILE* profile = nullptr;
        if (options.photo && options.photo->impl.bitmap)
            profile = FreeImage_GetICCProfile(options.photo->impl.bitmap);
        if (result.impl.bitmap)
            result.set_icc_profile(profile);
    }
}

// Pixels with alpha 0 get white colour bits.
template <class Img>
void whiten_transparent(Img& result)
{
    int const w = result.width();
    in_row_bands(result.height(), [&result, w](int first, int last) {
        for (int y = first; y <= last; ++y) {
            std::uint32_t* const row = row32(result.data_row(y));
            // Only alpha exactly 0 counts; a pixel with alpha 1 keeps its colour. The alpha itself
            // stays 0, so the pixel remains fully transparent.
            for (int x = 0; x < w; ++x)
                if ((row[x] >> 24) == 0)
                    row[x] = 0x00ffffffu;
        }
    });
}

// Every pixel over the opaque colour k: the blend with a background of k,
// in place, on the pixel-range runner.
template <class Img>
void put_over_colour(Img& result, std::uint32_t k)
{
    if (result.width() < 1 || result.height() < 1)
        return;
    // A short strip of k stands in for a whole background image. All ranges read the same strip,
    // and it lives in this stack frame, so the runner must have finished with it before the
    // function returns.
    static constexpr std::size_t chunk = 256;
    std::uint32_t plain[chunk];
    std::fill(plain, plain + chunk, k);
    auto const* const background = reinterpret_cast<unsigned char const*>(plain);
    vg::image_threaded_process<typename Img::impl_type>(
        result, [background](Img&, auto first, auto end, unsigned) {
            std::size_t const pixels = static_cast<std::size_t>(end.pixel - first.pixel) / 4;
            // Each piece is at most as long as the strip: a range of 600 pixels is blended as 256,
            // 256 and 88.
            for (std::size_t done = 0; done < pixels; done += chunk) {
                unsigned char* const at = first.pixel + done * 4;
                // The image is foreground and output at once, which the blend bodies allow. As k
                // is opaque, every resulting alpha is 255.
                vg::policy_alpha_mul::blend(background, at, at, std::min(chunk, pixels - done));
            }
        });
}

// The scaled result of `image` unless it has that size already.
template <class Img>
void resize_to(Img& image, int w, int h)
{
    if (image.width() == w && image.height() == h)
        return;
    check_output_size(std::max(w, 10), std::max(h, 10));  // below 1 the resize makes 10
    image = image.scaled_bilinear(w, h);
}

// Subject coordinates come from side files and the view; far beyond any
// image they are held where their sums cannot overflow (such a crop is
// refused as too large anyway).
constexpr int coordinate_limit = 1 << 28;

int coordinate(double v)
{
    // With both ends held within 2^28, the difference of two coordinates is at most 2^29, well
    // inside an int.
    return std::clamp(trunc_to_int(v), -coordinate_limit, coordinate_limit);
}

// Rounded to the nearest integer, halves towards +infinity.
double round_half_up(double v)
{
    // -2.5 becomes -2 here, where std::round would give -3.
    return std::floor(v + 0.5);
}

subject_box subject_of(output_parameters const& options)
{
    // Right and bottom are the last column and row inside the box, as QRect defines them, not one
    // past the end.
    QRect const& b = options.subject_bounds;
    subject_box r{coordinate(b.left()), coordinate(b.top()), coordinate(b.right()), coordinate(b.bottom())};
    if (options.shrink_rect_as_subject_size) {
        QRectF const& rect = options.subject_rect;
        // Position and size are rounded separately, so the size does not vary with the position's
        // fraction. x = 10.4 and width = 20.5 give x1 = 10 and x2 = 10 + 21 - 1 = 30, which is 21
        // columns.
        double const x1 = round_half_up(rect.x());
        double const y1 = round_half_up(rect.y());
        r = {coordinate(x1), coordinate(y1), coordinate(x1 + round_half_up(rect.width()) - 1),
             coordinate(y1 + round_half_up(rect.height()) - 1)};
    }
    return r;
}

}  // namespace

QString background_base_name(QString const& path)
{
    // Without a slash lastIndexOf gives -1, so the whole text is kept. Only the last dot cuts:
    // "a/b.tar.gz" gives "b.tar", and ".png" gives an empty name.
    QString name = path.mid(path.lastIndexOf('/') + 1);
    int const dot = name.lastIndexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

template <class Img>
void save_with_background(output_parameters const& options, Img& result, QString& suffix, crossbreed const& source)
{
    // Appended before the image is checked, so the suffix grows even when the result comes out
    // empty.
    if (options.append_background_name)
        suffix += "_" + background_base_name(options.background_file);
    if (!options.background_image || options.background_image->width() < 1 ||
        options.background_image->height() < 1) {
        // An empty result is the only sign of a missing background image, as this function returns
        // nothing.
        result = Img();
        return;
    }
    // A result of the right size is written over (the blend sets every
    // pixel): the view's image is not made anew for each run.
    result.clear_file_details();
    int const width = options.background_image->width();
    int const height = options.background_image->height();

    // Background layer: in the photo's colours (or the display's, beside a
    // photo layer in display colours), blurred five times.
    freeimage background = *options.background_image;
    // The blend throws for anything other than four bytes per pixel.
    background.convert_to_32_bits();
    cmsHPROFILE const target = options.background_profile != nullptr ? options.background_profile
                               : options.photo                       ? options.photo->impl.icc_profile
                                                                     : nullptr;
    // Without a target, or without a profile of its own, the background keeps its colour values.
    if (target && background.impl.icc_profile) {
        background.create_transform(target);
        background.apply_icc_profile(background.get_icc_profile_transform());
    }
    if (options.background_blur >= 1)
        for (int pass = 0; pass < 5; ++pass)
            background.blur_box(options.background_blur, true, true);

    // Photo layer: photo pixel (u, v) lands near (u s t + ox, v s t + oy).
    float const t = static_cast<float>(width) / static_cast<float>(options.photo_original_width);
    float const s = options.photo_scale;
    int const ox = options.photo_offset.x();
    int const oy = options.photo_offset.y();
    freeimage photo;
    if (s > 1.0f) {
        // Only the visible window of the photo is enlarged.
        float const k = t * s;
        // The placement is inverted to find the window in source pixels. With t = 0.25, s = 2 and
        // ox = -100, k is 0.5, the window starts at column 200, and a background 1000 wide needs
        // 2000 columns. The fill has alpha 0, so the background shows wherever the window reaches
        // past the photo.
        photo = crop_with_fill<freeimage>(source, trunc_to_int(-static_cast<float>(ox) / k),
                                          trunc_to_int(-static_cast<float>(oy) / k),
                                          trunc_to_int(static_cast<float>(width) / k),
                                          trunc_to_int(static_cast<float>(height) / k), vg::pixel_argb(0));
        // The window's sides were truncated to whole pixels; this brings the layer to exactly the
        // background's size.
        resize_to(photo, width, height);
    } else {
        // Reduced first, then cut.
        float const sw = static_cast<float>(source.width()) * s * t;
        float const sh = static_cast<float>(source.height()) * s * t;
        // Written as a negated "less than" so that NaN is caught along with infinity, for example
        // when photo_original_width is 0. Below 1e9 the rounded values fit an int.
        if (!(std::fabs(sw) < 1e9f) || !(std::fabs(sh) < 1e9f))
            throw std::bad_alloc();
        int const w = static_cast<int>(std::lroundf(sw));
        int const h = static_cast<int>(std::lroundf(sh));
        // At unchanged size the resampling is skipped and the photo is only cut.
        if (w == source.width() && h == source.height()) {
            // An offset of the photo to the right is a window starting to its left: ox = 30 starts
            // the cut at column -30, giving 30 transparent columns first.
            photo = crop_with_fill<freeimage>(source, -ox, -oy, width, height, vg::pixel_argb(0));
        } else {
            check_output_size(std::max(w, 10), std::max(h, 10));
            photo = crop_with_fill(to_freeimage(source.scaled_bilinear(w, h)), -ox, -oy, width, height,
                                   vg::pixel_argb(0));
        }
    }

    vg::image_blend_alpha<vg::image_freeimage, vg::image_freeimage, typename Img::impl_type, vg::policy_alpha_mul>(
        background, photo, result);
    // Alpha 0 survives the blend only where photo and background are both fully transparent.
    if (options.fill_transparent_with_white)
        whiten_transparent(result);

    // The output box keeps the background's aspect ratio.
    double wd = 0;
    double hd = 0;
    if (options.mode == output_mode::output_size && read_box(options, wd, hd)) {
        // The side that limits the fit keeps the box's length and the other follows. A 2000 x 1000
        // background in an 800 x 600 box has f = 2 > 1.33, so hd = 800 / 2 = 400. No border is
        // taken off in this route.
        double const f = double(width) / height;
        if (f > wd / hd)
            hd = wd / f;
        else
            wd = hd * f;
        resize_to(result, trunc_to_int(wd), trunc_to_int(hd));
    }
    take_photo_profile(options, result);
}

template <class Img>
bool save_without_background(output_parameters const& options, Img& result, QString& suffix,
                             crossbreed const& source)
{
    subject_box r = subject_of(options);
    // Worked out from the box before the mask shift below moves it.
    int const border = output_border_px(options, r);
    vg::pixel_argb const opaque_black(0xff000000u);

    switch (options.mode) {
    case output_mode::output_size: {
        if (options.shrink_rect_as_subject_size) {
            double const sx = options.mask_shift.x();
            double const sy = options.mask_shift.y();
            // The shift is fractional, so each side is converted again after the subtraction and
            // is held to the coordinate limit once more.
            r = {coordinate(r.x1 - sx), coordinate(r.y1 - sy), coordinate(r.x2 - sx), coordinate(r.y2 - sy)};
        }
        result = crop_with_fill<Img>(source, r.x1, r.y1, r.w(), r.h(), opaque_black);
        double wd = 0;
        double hd = 0;
        // An unreadable box text is no failure: the crop keeps its own size and still gets colour
        // and border below.
        if (!read_box(options, wd, hd))
            break;
        // The room left inside the border on both sides. A 1000 x 800 box with border 50 leaves
        // 900 x 700; a 300 x 200 subject has m = 1.5 > 1.29, so the width limits and the size
        // becomes 900 x 600.
        double const o = wd - 2.0 * border;
        double const n = hd - 2.0 * border;
        double const m = double(r.w()) / r.h();
        double e = 0;
        double f = 0;
        if (m > o / n) {
            e = std::trunc(o);
            f = std::trunc(o / m);
        } else {
            e = std::trunc(n * m);
            f = std::trunc(n);
        }
        // A box no larger than twice the border leaves nothing to show.
        if (!(e >= 1) || !(f >= 1))
            return false;
        // Tested while still double, because converting a value outside the int range is
        // undefined.
        if (e > INT_MAX || f > INT_MAX)
            throw std::bad_alloc();
        resize_to(result, static_cast<int>(e), static_cast<int>(f));
        if (options.fill) {
            check_output_size(static_cast<long long>(std::trunc(o)), static_cast<long long>(std::trunc(n)));
            int const cw = static_cast<int>(o);
            int const ch = static_cast<int>(n);
            // The canvas is the box without its border, which is added after the switch.
            Img canvas = filled<Img>(cw, ch, canvas_colour(options.background).value());
            int const rw = result.width();
            int const rh = result.height();
            // Only the direction with room to spare gets an offset. A 900 x 600 subject on a 900 x
            // 700 canvas gives dy = 350 - 300 = 50. The halves are truncated separately, so an odd
            // spare row ends up below: height 701 leaves 50 above and 51 below.
            int dx = 0;
            int dy = 0;
            if (double(rw) / rh > double(cw) / ch)
                dy = ch / 2 - rh / 2;
            else
                dx = cw / 2 - rw / 2;
            // The fitted subject always lies on the canvas; clipped anyway.
            int const from = std::clamp(-dx, 0, rw);
            // The columns copied are from up to but not including to, counted in the subject. With
            // dx = 100, cw = 900 and rw = 700, to is 800 held to 700, so the full width is copied.
            int const to = std::clamp(cw - dx, from, rw);
            in_row_bands(rh, [&](int first, int last) {
                for (int y = first; y <= last; ++y) {
                    int const ty = y + dy;
                    if (ty < 0 || ty >= ch || from == to)
                        continue;
                    // Pixels are replaced together with their alpha, not blended, so transparent
                    // parts of the subject overwrite the canvas colour; black or white reaches
                    // them only in put_over_colour below.
                    std::memcpy(canvas.data_row(ty) + static_cast<std::size_t>(from + dx) * 4,
                                result.data_row(y) + static_cast<std::size_t>(from) * 4,
                                static_cast<std::size_t>(to - from) * 4);
                }
            });
            result = std::move(canvas);
        }
        break;
    }
    case output_mode::keep_subject:
        // The subject's box is used unshifted here; mask_shift is applied only in output_size
        // mode.
        result = crop_with_fill<Img>(source, r.x1, r.y1, r.w(), r.h(), opaque_black);
        break;
    case output_mode::only_center: {
        // The distance from the subject's middle to the image's middle. For a source 1000 wide and
        // a subject from column 100 to 299 it is 500 - 399 / 2 = 500 - 199 = 301.
        int const dx = source.width() / 2 - (r.x1 + r.x2) / 2;
        int const dy = source.height() / 2 - (r.y1 + r.y2) / 2;
        if constexpr (is_freeimage_result<Img>)
            result = center_image(options, to_freeimage(source), dx, dy);
        else
            result = center_image(options, source, dx, dy);
        break;
    }
    case output_mode::keep_size:
        if constexpr (is_freeimage_result<Img>) {
            // The option permits a result that stands on the source's own pixels, which is why
            // const is cast away. The whitening and colour steps below may then write into the
            // source, so a caller setting it must not need the source unchanged.
            if (options.result_may_share_source && source.width() > 0 && source.height() > 0) {
                result = freeimage_over(const_cast<crossbreed&>(source));
                break;
            }
        }
        copy_into(result, source);
        break;
    }

    // A background value other than black, white or transparent passes through this block with
    // neither colour nor suffix.
    if (options.background == black || options.background == white) {
        if (options.append_background_name)
            suffix += options.background == black ? "_black_background" : "_white_background";
        // Runs before the border is added, so it covers only the picture itself.
        put_over_colour(result, canvas_colour(options.background).value());
    } else if (options.background == transparent) {
        if (options.fill_transparent_with_white)
            whiten_transparent(result);
        if (options.append_background_name)
            suffix += "_transparent_background";
    }
    // Only the two modes that cut to the subject get a border.
    if (options.mode == output_mode::output_size || options.mode == output_mode::keep_subject)
        result = add_border(options, result);
    take_photo_profile(options, result);
    return true;
}

// The template bodies are visible only in this source, so other code can link just these two
// result kinds.
template void save_with_background(output_parameters const&, crossbreed&, QString&, crossbreed const&);
template void save_with_background(output_parameters const&, freeimage&, QString&, crossbreed const&);
template bool save_without_background(output_parameters const&, crossbreed&, QString&, crossbreed const&);
template bool save_without_background(output_parameters const&, freeimage&, QString&, crossbreed const&);

}  // namespace output
