/*
 * Paints a soft shadow behind a picture, using its alpha channel as the shape. The member template
 * turns a picture into one ARGB view and picks the AVX2 or SSE2 body, which calls back into
 * shadow_artificial_run with its band steps and a pool. There the alpha is copied to a one-byte
 * plane, a shifted copy becomes the mask, and two pool jobs work on the two planes at once. When
 * both are done, the mask is subtracted from the shadow and the result is written under the
 * picture.
 */
#include <vg/kernels/shadow_artificial_steps.h>

#include <vg/core/cpu_features.h>
#include <vg/core/scoped_timer.h>
#include <vg/core/thread_pool.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>

#include <QRect>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <exception>
#include <thread>

namespace vg {

namespace {

using plane_kind = image_simple<1, unsigned char>;
using plane_type = image_unified<plane_kind>;

// trunc(u * fraction); NaN gives 0 and the result stays far inside int so
// that window sizes and shifts derived from it cannot overflow.
int scaled_length(int u, float fraction)
{
    // The final cast drops the fraction toward zero: 1000 * 0.0125 gives 12, and 1000 * -0.0125
    // gives -12. A length below one pixel becomes 0, which skips a blur.
    float const v = float(u) * fraction;
    // Tested first, because NaN fails both limit comparisons below and would reach the cast, where
    // it is undefined.
    if (std::isnan(v))
        return 0;
    constexpr float limit = 1073741824.0f;  // 2^30
    if (v >= limit)
        return 1 << 30;
    if (v <= -limit)
        return -(1 << 30);
    return static_cast<int>(v);
}

// Lap byte counts are ints; very large images saturate them.
int lap_bytes(std::int64_t bytes)
{
    // 20000 x 20000 pixels at 12 bytes each make 4.8e9, reported as 2147483647. Band offsets do
    // not pass through here.
    return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

void blur_plane(plane_type& plane, int radius, bool rows, bool columns)
{
    blur_box_bpp1<plane_kind>(plane, radius, rows, columns);
}

// Byte range of a row band of a plane that stores its rows without gaps.
struct band_bytes {
    std::size_t first;
    std::size_t count;
};

// Relies on bands that span the full width, since only top and height are read. A band with top 10
// and height 4 in a plane 100 wide gives first 1000 and count 400. The same numbers index the ARGB
// picture, so its rows must be free of gaps too.
band_bytes bytes_of(QRect const& band, int width)
{
    return {std::size_t(band.top()) * std::size_t(width), std::size_t(band.height()) * std::size_t(width)};
}

}  // namespace

void shadow_artificial_run(image_access<pixel_argb> view, shadow_parameters const& parameters,
                           shadow_steps const& steps, thread_pool<void>& pool)
{
    int const w = view.width;
    int const h = view.height;
    if (!view.data || w <= 0 || h <= 0)
        return;
    // Offset, spread and both blurs are fractions of the longer side, so the shadow keeps its
    // proportions at any picture size.
    int const u = w > h ? w : h;
    std::int64_t const pixels = std::int64_t(w) * h;
    QRect const all(0, 0, w, h);

    scoped_timer timer("shadow_artificial", true, std::uint64_t(pixels) * 4);
    plane_type shadow(std::in_place, w, h);
    timer.lap("alloc", 0);

    pixel_argb* const image = view.data;
    image_threaded_process<plane_kind>(
        shadow, all,
        [image, w](plane_type& plane, QRect band) {
            band_bytes const b = bytes_of(band, w);
            unsigned char* out = plane.impl.data_ + b.first;
            pixel_argb const* in = image + b.first;
            for (std::size_t i = 0; i < b.count; ++i)
                out[i] = in[i].a;
        },
        false);
    timer.lap("copy alpha to create shadow image", lap_bytes(pixels * 4));

    // A positive offset moves the silhouette up, leaving the bottom rows empty.
    plane_type mask = shadow.cropped(0, scaled_length(u, parameters.offset), w, h, 0);
    timer.lap("copy shifted mask", lap_bytes(pixels * 4));

    // The two jobs run at once on the shadow pool; each uses the band loop of
    // the plane kind, whose completion is tracked per call.
    pool.top_up();
    // The jobs capture locals by reference, so this function must not leave until the count is 0.
    // Each job lowers it last, after storing any exception, so the failure slots can be read
    // without a lock once 0 is seen.
    std::atomic<int> unfinished{2};
    std::exception_ptr mask_failure;
    std::exception_ptr shadow_failure;

    pool.add_task([&](thread&) {
        try {
            scoped_timer sub("artificial shadow sub timer mask", true, std::uint64_t(pixels) * 4);
            int const spread = scaled_length(u, parameters.spread);
            // Blurs along rows only; the threshold then turns each non-zero value into 255, so the
            // faint fringe becomes solid and the mask grows sideways. Without a spread the
            // threshold still runs, and a pixel of alpha 1 masks as strongly as one of 255.
            if (spread > 0)
                blur_plane(mask, spread, true, false);
            sub.lap("blur mask rows only", lap_bytes(pixels * 2));
            image_threaded_process<plane_kind>(
                mask, all,
                [w](plane_type& plane, QRect band) {
                    band_bytes const b = bytes_of(band, w);
                    unsigned char* p = plane.impl.data_ + b.first;
                    for (std::size_t i = 0; i < b.count; ++i)
                        p[i] = p[i] ? 255 : 0;
                },
                false);
            sub.lap("mask threshold", lap_bytes(pixels));
            int const soften = scaled_length(u, parameters.mask_blur);
            // Repeated box blurs come close to a Gaussian, which softens the hard edge left by the
            // threshold.
            if (soften > 0) {
                for (int pass = 0; pass < 3; ++pass)
                    blur_plane(mask, soften, true, true);
            }
            sub.lap("blur mask", lap_bytes(pixels * 12));
        } catch (...) {
            mask_failure = std::current_exception();
        }
        --unfinished;
    });

    pool.add_task([&](thread&) {
        try {
            scoped_timer sub("artificial shadow sub timer shadow", true, std::uint64_t(pixels) * 4);
            int const radius = scaled_length(u, parameters.shadow_blur);
            if (radius > 0) {
                // Two blurs come before the strength step and one after it. The order matters
                // because that step clips: with strength 2, 100 becomes 200 but 150 becomes 255,
                // and the last blur smooths the edges of such flat areas.
                blur_plane(shadow, radius, true, true);
                blur_plane(shadow, radius, true, true);
            }
            sub.lap("blur shadow", lap_bytes(pixels * 8));
            auto const strength_step = steps.strength;
            float const strength = parameters.strength;
            image_threaded_process<plane_kind>(
                shadow, all,
                [w, strength_step, strength](plane_type& plane, QRect band) {
                    band_bytes const b = bytes_of(band, w);
                    strength_step(plane.impl.data_ + b.first, b.count, strength);
                },
                false);
            sub.lap("shadow strength", lap_bytes(pixels));
            if (radius > 0)
                blur_plane(shadow, radius, true, true);
            sub.lap("blur shadow", lap_bytes(pixels * 4));
        } catch (...) {
            shadow_failure = std::current_exception();
        }
        --unfinished;
    });

    // Without a worker (none could be started) the two jobs run here.
    if (pool.worker_count() == 0)
        while (unfinished.load() != 0 && pool.run_queued_task()) {
        }
    // Waits for both jobs even if one has already failed, because the other still uses planes
    // owned by this call.
    while (unfinished.load() != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    timer.lap("blur shadow and mask", 0);
    // The picture has not been written up to here, so a failed job leaves it unchanged. If both
    // jobs failed, the mask's exception is the one passed on.
    if (mask_failure)
        std::rethrow_exception(mask_failure);
    if (shadow_failure)
        std::rethrow_exception(shadow_failure);

    // Mask and shadow have the same size, so a band's offset fits both. Shadow survives only where
    // it is stronger than the mask: 120 - 40 leaves 80, while 60 - 90 leaves 0.
    unsigned char const* const mask_bytes = mask.impl.data_;
    auto const combine_step = steps.combine;
    image_threaded_process<plane_kind>(
        shadow, all,
        [w, mask_bytes, combine_step](plane_type& plane, QRect band) {
            band_bytes const b = bytes_of(band, w);
            combine_step(plane.impl.data_ + b.first, mask_bytes + b.first, b.count);
        },
        false);
    timer.lap("combine shadow image with the mask", lap_bytes(pixels * 2));

    auto const apply_step = steps.apply;
    image_threaded_process<plane_kind>(
        shadow, all,
        [w, image, apply_step](plane_type& plane, QRect band) {
            band_bytes const b = bytes_of(band, w);
            apply_step(image + b.first, plane.impl.data_ + b.first, b.count);
        },
        false);
    timer.lap("apply shadow to image", lap_bytes(pixels * 4));
}

template <class Impl>
void image_ops_shadow<Impl>::shadow_artificial(float strength, float shadow_blur, float mask_blur, float offset,
                                               float spread)
{
    image_unified<Impl>& image = self();
    image_access<pixel_argb> view;
    if constexpr (std::is_same_v<Impl, plane_kind>) {
        assert_check(false, image_simple_header_path, 2381,
                     "void vg::image_unified<vg::image_simple<1>>::shadow_artificial(float, float, float, float, "
                     "float) [Impl = vg::image_simple<1>]",
                     "bytes_per_pixel()==4");
        return;
    } else if constexpr (simple_bytes_v<Impl> == 4) {
        // The negated test also turns away NaN, which a plain strength <= 0 would let through.
        if (!(strength > 0))
            return;
        view = image_access<pixel_argb>{reinterpret_cast<pixel_argb*>(image.impl.data_), image.width(),
                                        image.height(), 0};
    } else if constexpr (is_crossbreed_v<Impl>) {
        assert_check((image.impl.depth() / 8) == 4, image_simple_header_path, 2381,
                     "void vg::image_unified<vg::image_crossbreed>::shadow_artificial(float, float, float, float, "
                     "float) [Impl = vg::image_crossbreed]",
                     "bytes_per_pixel()==4");
        if (!(strength > 0))
            return;
        // bits() detaches a shared picture before anything is written.
        view = image_access<pixel_argb>{reinterpret_cast<pixel_argb*>(image.impl.bits()), image.impl.width(),
                                        image.impl.height(), 0};
    } else {
        static_assert(is_freeimage_v<Impl>, "no artificial shadow for this kind");
        assert_check(image.bytes_per_pixel() == 4, image_simple_header_path, 2381,
                     "void vg::image_unified<vg::image_freeimage>::shadow_artificial(float, float, float, float, "
                     "float) [Impl = vg::image_freeimage]",
                     "bytes_per_pixel()==4");
        if (!(strength > 0))
            return;
        view = image.impl.to_image_access_argb32();
    }
    // The bodies can differ by a level: the SSE2 strength step truncates and the AVX2 blocks
    // round, so 11 * 0.25 gives 2 or 3.
    if (simd_availability::instance().avx2)
        shadow_artificial_avx2(view, strength, shadow_blur, mask_blur, offset, spread);
    else
        shadow_artificial_sse2(view, strength, shadow_blur, mask_blur, offset, spread);
}

// The member is defined in this unit, so a kind without a line here would not link.
template void image_ops_shadow<image_simple<1, unsigned char>>::shadow_artificial(float, float, float, float, float);
template void image_ops_shadow<image_simple<4, unsigned char>>::shadow_artificial(float, float, float, float, float);
template void image_ops_shadow<image_crossbreed>::shadow_artificial(float, float, float, float, float);
template void image_ops_shadow<image_freeimage>::shadow_artificial(float, float, float, float, float);

}  // namespace vg
