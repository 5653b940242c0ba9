/*
 * Turns the inputs of one compositing run into a flat state of raw pointers, sizes and fixed-point
 * factors, then runs a chosen pixel kernel over the output in bands. prepare_view_kernels must
 * come first; its state is afterwards only read, so the bands can share it. run_view_kernel lets
 * view_kernel_fits compare that state with the output before a kernel touches a pixel, because the
 * kernels receive bare pointers. The state owns no pixels or tables, so the images and tables
 * behind it must outlive the run.
 */
#include "compositing/view_kernels.h"

#include <vg/core/cpu_features.h>
#include <vg/image/image_threaded_process.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace compositing {

namespace {

// Far beyond any plane, small enough that x + shift never overflows.
constexpr double coordinate_limit = 1 << 29;

// Rounds toward zero, so -0.5 and 0.5 both give 0. NaN is caught first because clamp would pass it
// through and converting it to int is undefined.
int truncated_coordinate(double v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -coordinate_limit, coordinate_limit)));
}

int clamped_shift(int v)
{
    int const limit = static_cast<int>(coordinate_limit);
    return std::clamp(v, -limit, limit);
}

// The limit of 2.0e9 is below the largest int, 2147483647, so the conversion stays defined for
// huge or infinite values.
int truncated_int(float v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(v, -2.0e9f, 2.0e9f)));
}

// Pitch counts pixels, which equals bytes only for one-byte planes. A view without data gets size
// 0 by 0, whatever its fields say.
template <class P>
void plane_view(vg::image_access<P> const& view, unsigned char const*& data, std::ptrdiff_t& pitch, int& width,
                int& height)
{
    data = reinterpret_cast<unsigned char const*>(view.data);
    pitch = static_cast<std::ptrdiff_t>(view.width) + view.padding;
    width = view.data ? view.width : 0;
    height = view.data ? view.height : 0;
}

}  // namespace

// Falls from 256 at i = 0 to 0 at i = 255 for a positive exponent; with p = 1, i = 127 gives 128.
// The top value 256 does not fit a byte, hence the 16-bit result.
std::uint16_t update_images_correction_curve::operator()(int i) const
{
    float const c = std::trunc(std::pow(static_cast<float>(255 - i) / 255.0f, p) * 256.0f);
    return static_cast<std::uint16_t>(std::clamp(c, 0.0f, 256.0f));
}

view_kernel_state prepare_view_kernels(view_kernel_inputs const& in)
{
    view_kernel_state s;
    s.photo = in.image_photo.data;
    s.photo_pitch = static_cast<std::ptrdiff_t>(in.image_photo.width) + in.image_photo.padding;
    s.photo_width = in.image_photo.data ? in.image_photo.width : 0;
    s.photo_height = in.image_photo.data ? in.image_photo.height : 0;
    plane_view(in.image_mask_brush, s.brush, s.brush_pitch, s.brush_width, s.brush_height);
    plane_view(in.image_mask_polygons, s.polygons, s.polygons_pitch, s.polygons_width, s.polygons_height);
    plane_view(in.image_mask_stains, s.stains, s.stains_pitch, s.stains_width, s.stains_height);
    plane_view(in.image_mask_optimized, s.optimized, s.optimized_pitch, s.optimized_width, s.optimized_height);

    s.shift_x = clamped_shift(in.mask_shift.x());
    s.shift_y = clamped_shift(in.mask_shift.y());
    s.row_top = in.rect_output.y();
    s.row_bottom = in.rect_output.y() + in.rect_output.height();
    // A NaN edge leaves the last column before the first, an empty range, instead of letting both
    // edges truncate to 0.
    if (std::isnan(in.rect_output.x()) || std::isnan(in.rect_output.x() + in.rect_output.width())) {
        s.column_first = 0;
        s.column_last = -1;
    } else {
        s.column_first = truncated_coordinate(in.rect_output.x());
        s.column_last = truncated_coordinate(in.rect_output.x() + in.rect_output.width());
    }
    s.opaque_outside_rotated_rows = in.mask_file_variant;
    s.rotated_height = in.image_mask_rotated_height;

    s.lut_icc = in.lut_icc;
    // A supplied table wins over the identity flag, so the two are never both in force.
    s.lut_icc_identity = in.lut_icc != nullptr ? false : in.lut_icc_identity;
    s.lut_full = in.lut_full;
    s.desaturate_lut_full = in.desaturate_lut_full;

    // The divisions by 1000 in double, the rest in single precision. The
    // dial has no negative range.
    float const percent = static_cast<float>(std::max(in.dial_lut, 0) / 1000.0);
    // The same percentage in three scales: a dial of 50000 is 50 percent and gives strength 512 of
    // 1024, fraction 0.5 and weight 128 of 256. A dial below 98 truncates to strength 0, which
    // turns the table off below.
    s.lut_strength = truncated_int(percent / 100.0f * 1024.0f);
    s.lut_fraction = percent / 100.0f;
    s.lut_weight = static_cast<int>(std::lround(percent * 256.0f / 100.0f));
    s.lut_off = in.lut_disabled || in.le_file_lut_empty || s.lut_strength == 0;

    if (in.draw_highlights) {
        s.overlay_border = in.b_mask_border;
        // These two controls hide their overlay when checked, so they are inverted; the border
        // control is not.
        s.overlay_markings = !in.b_highlight_markings;
        s.overlay_stains = !in.b_show_stain_remover;
    }

    s.chroma_key = in.chroma_key_variant;
    // Channel index in blue, green, red order: colour 1 (red) is 2, colour 2 (green) is 1, and any
    // other value is blue, 0.
    s.key_channel = in.chromakey_color == 1 ? 2 : (in.chromakey_color == 2 ? 1 : 0);
    if (s.chroma_key) {
        float const c = static_cast<float>(in.dial_chroma_factor / 1000.0);
        float const t = c / 10.0f;
        // The fourth power makes low settings gentle: a dial of 5000 gives t = 0.5 and exponent
        // 0.625, while 10000 already reaches the cap of 10. At exponent 0 the curve is left off
        // and its table is not filled.
        s.curve_exponent = std::min(10.0f, (t * t) * (t * t) * 10.0f);
        s.curve_on = s.curve_exponent != 0.0f;
        if (s.curve_on) {
            std::uint16_t table[256];
            make_correction_curve_table(table, update_images_correction_curve{s.curve_exponent});
            std::copy(table, table + 256, s.curve);
        }
        s.desaturation_fraction = static_cast<float>(in.dial_desaturate_key / 1000.0) / 100.0f;
        s.desaturation = truncated_int(s.desaturation_fraction * 1024.0f);
        s.white_brush_keeps_colour = in.settings_white_brush_disables_color_correction;
    }
    return s;
}

view_kernel view_kernel_set::of(view_kernel_kind kind) const
{
    switch (kind) {
    case view_kernel_kind::photo:
        return photo;
    case view_kernel_kind::mask:
        return mask;
    case view_kernel_kind::composite:
        return composite;
    case view_kernel_kind::highlight:
        return highlight;
    }
    // Reached only for a value outside the enumeration; run_view_kernel never gets here with one,
    // since view_kernel_fits refuses it first.
    return nullptr;
}

view_kernel_set const& view_kernels()
{
    return simd_availability::instance().avx2 ? view_kernels_avx2() : view_kernels_sse2();
}

// Each kind demands only the planes and tables listed for it, so a missing stain plane does not
// stop the composite. A colour table may be absent while its stage is off, and the key table is
// needed only when keying with a non-zero desaturation.
bool view_kernel_fits(view_kernel_kind kind, view_kernel_state const& s,
                      vg::image_unified<vg::image_crossbreed> const& output)
{
    int const w = output.width();
    int const h = output.height();
    if (w <= 0 || h <= 0 || output.bytes_per_pixel() != 4 || output.bytes_per_line() < w * 4)
        return false;
    auto const same = [w, h](int pw, int ph) { return pw == w && ph == h; };
    bool const photo = s.photo && same(s.photo_width, s.photo_height) && s.photo_pitch >= w;
    bool const brush = s.brush && same(s.brush_width, s.brush_height);
    bool const polygons = s.polygons && same(s.polygons_width, s.polygons_height);
    bool const stains = s.stains && same(s.stains_width, s.stains_height);
    bool const optimized = s.optimized && same(s.optimized_width, s.optimized_height);
    bool const lut = s.lut_off || s.lut_full;
    switch (kind) {
    case view_kernel_kind::photo:
        return photo && (s.lut_icc || s.lut_icc_identity) && lut;
    case view_kernel_kind::mask:
        return brush && polygons && stains && optimized;
    case view_kernel_kind::composite:
        return photo && brush && optimized && lut && (!s.chroma_key || s.desaturation == 0 || s.desaturate_lut_full);
    case view_kernel_kind::highlight:
        return brush && polygons && stains;
    }
    return false;
}

bool run_view_kernel(view_kernel_set const& set, view_kernel_kind kind, view_kernel_state const& state,
                     vg::image_unified<vg::image_crossbreed>& output, QRect rect)
{
    if (!view_kernel_fits(kind, state, output))
        return false;
    // Clipping keeps every band inside the output. A rectangle with nothing left counts as
    // success, so callers do not clear the view for it; false means the kernel was refused and no
    // pixel was written.
    rect = rect.normalized() & QRect(0, 0, output.width(), output.height());
    if (rect.isEmpty())
        return true;
    view_kernel const kernel = set.of(kind);
    vg::image_threaded_process<vg::image_crossbreed>(
        output, rect,
        [kernel, &state](vg::image_unified<vg::image_crossbreed>& image, QRect band) {
            // Rows start at the top of the image, not of the band, because the band's coordinates
            // are absolute. The pitch is in pixels, and the right and bottom passed on are
            // inclusive.
            output_rows const rows{reinterpret_cast<vg::pixel_argb*>(image.data_row(0)),
                                   static_cast<std::ptrdiff_t>(image.bytes_per_line() / 4), image.width(),
                                   image.height()};
            kernel(state, rows, band.left(), band.top(), band.right(), band.bottom());
        },
        false);
    return true;
}

}  // namespace compositing
