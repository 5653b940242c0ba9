#pragma once
// The frame every mask filter body runs in: silent timer with the laps
// "init", "rows", "columns"; one scratch image of the image's kind and size;
// the rows job in row bands (image -> scratch), then the columns job in
// column bands (scratch -> image), both through the band loop.
// Baseline units only: the AVX2 units see just vg/mask_band_jobs.h.

#include "vg/image_threaded_process.h"
#include "vg/image_unified.h"
#include "vg/mask_band_jobs.h"
#include "vg/scoped_timer.h"

#include <QColorSpace>
#include <QImage>
#include <QRect>

#include <FreeImage.h>

#include <new>
#include <utility>

namespace vg::mask_frame {

// The plane of an image as the band jobs address it. FreeImage rows are
// padded, so the pitch comes from the library's own scan lines.
template <class Impl>
mask_plane plane_of(image_unified<Impl> const& image)
{
    int const w = image.width();
    int const h = image.height();
    if (w <= 0 || h <= 0)
        return mask_plane{nullptr, 0, 0, 0};
    auto* const first = reinterpret_cast<unsigned char*>(image.data_row(0));
    std::ptrdiff_t pitch = static_cast<std::ptrdiff_t>(image.bytes_per_line());
    if (h > 1)
        pitch = reinterpret_cast<unsigned char*>(image.data_row(1)) - first;
    return mask_plane{first, pitch, w, h};
}

// Made with the kind's own (w, h, false) constructor. The raster kinds throw
// std::bad_alloc themselves; a FreeImage or QImage scratch that could not be
// allocated comes back empty, which would leave the image silently
// unfiltered, so it throws too, before any pass has run.
template <class Impl>
void require_scratch(image_unified<Impl> const& scratch, int w, int h)
{
    if (w > 0 && h > 0 && (scratch.width() != w || scratch.height() != h))
        throw std::bad_alloc();
}

// Jobs write the image through raw rows: a shared QImage must be made
// private on the calling thread first.
template <class Impl>
void prepare_for_writing(image_unified<Impl>& image)
{
    if constexpr (is_crossbreed_v<Impl>) {
        if (!image.impl.isNull())
            image.impl.detach();
    }
}

// What belongs to a FreeImage bitmap or a QImage beside its pixels.
inline void copy_bitmap_details(FIBITMAP* from, FIBITMAP* to)
{
    if (!from || !to)
        return;
    FIICCPROFILE* p = FreeImage_GetICCProfile(from);
    if (p && p->data && p->size)
        FreeImage_CreateICCProfile(to, p->data, p->size);
    else
        FreeImage_DestroyICCProfile(to);
    FreeImage_CloneMetadata(to, from);
    FreeImage_SetDotsPerMeterX(to, FreeImage_GetDotsPerMeterX(from));
    FreeImage_SetDotsPerMeterY(to, FreeImage_GetDotsPerMeterY(from));
}

inline void copy_picture_details(QImage const& from, QImage& to)
{
    to.setDotsPerMeterX(from.dotsPerMeterX());
    to.setDotsPerMeterY(from.dotsPerMeterY());
    to.setOffset(from.offset());
    to.setColorSpace(from.colorSpace());
    for (QString const& key : from.textKeys())
        to.setText(key, from.text(key));
}

// Handover of a switched-off box-blur pass: image and scratch swap their
// pixel buffers only. The image keeps its profile, transforms, tags and
// flags, and its new buffer gets the details of the old one (embedded
// profile, metadata, resolution).
template <class Impl>
void swap_pixel_buffers(image_unified<Impl>& image, image_unified<Impl>& scratch)
{
    if constexpr (is_freeimage_v<Impl>) {
        image.impl.swap_pixels(scratch.impl);
        copy_bitmap_details(scratch.impl.bitmap, image.impl.bitmap);
    } else if constexpr (is_crossbreed_v<Impl>) {
        static_cast<QImage&>(image.impl).swap(static_cast<QImage&>(scratch.impl));
        copy_picture_details(scratch.impl, image.impl);
    } else {
        image.impl.swap_pixels(scratch.impl);
    }
}

template <class Impl>
void run_pass(image_unified<Impl>& scratch, mask_band_job job, mask_plane const& source, mask_plane const& target,
              int const& radius, bool columns)
{
    QRect const whole(0, 0, scratch.width(), scratch.height());
    image_threaded_process<Impl, 0>(
        scratch, whole,
        [job, &source, &target, &radius, columns](image_unified<Impl>&, QRect band) {
            if (columns)
                job(source, target, radius, band.left(), band.right());
            else
                job(source, target, radius, band.top(), band.bottom());
        },
        columns);
}

// Rows pass then columns pass, as every body of the shrink and of the blur
// of transparent-adjacent pixels runs them.
template <class Impl>
void run_two_passes(image_unified<Impl>& image, int const& radius, char const* label, mask_band_job rows_job,
                    mask_band_job columns_job)
{
    scoped_timer timer(label, false);
    int const w = image.width();
    int const h = image.height();
    image_unified<Impl> scratch(w, h, false);
    require_scratch(scratch, w, h);
    prepare_for_writing(image);
    timer.lap("init");
    mask_plane const source = plane_of(image);
    mask_plane const target = plane_of(scratch);
    run_pass(scratch, rows_job, source, target, radius, false);
    timer.lap("rows");
    run_pass(scratch, columns_job, target, source, radius, true);
    timer.lap("columns");
}

// The box blur's frame with its two switches.
template <class Impl>
void run_box_blur(image_unified<Impl>& image, int const& radius, bool rows, bool columns, char const* label,
                  mask_band_job rows_job, mask_band_job columns_job)
{
    if (!rows && !columns)
        return;
    scoped_timer timer(label, false);
    int const w = image.width();
    int const h = image.height();
    image_unified<Impl> scratch(w, h, false);
    require_scratch(scratch, w, h);
    prepare_for_writing(image);
    timer.lap("init");
    if (rows) {
        scoped_timer pass_timer("rows", false);
        run_pass(scratch, rows_job, plane_of(image), plane_of(scratch), radius, false);
    } else {
        swap_pixel_buffers(image, scratch);
    }
    timer.lap("rows");
    if (columns) {
        scoped_timer pass_timer("columns", false);
        run_pass(scratch, columns_job, plane_of(scratch), plane_of(image), radius, true);
    } else {
        swap_pixel_buffers(image, scratch);
    }
    timer.lap("columns");
}

}  // namespace vg::mask_frame
