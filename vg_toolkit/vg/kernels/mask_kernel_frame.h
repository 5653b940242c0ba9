#pragma once
// The frame every mask filter body runs in: silent timer with the laps
// "init", "rows", "columns"; one scratch image of the image's kind and size;
// the rows job in row bands (image -> scratch), then the columns job in
// column bands (scratch -> image), both through the band loop.
// Baseline units only: the AVX2 units see just vg/kernels/mask_band_jobs.h.

#include <vg/core/scoped_timer.h>
#include <vg/core/system_memory.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>
#include <vg/kernels/mask_band_jobs.h>

#include <QColorSpace>
#include <QImage>
#include <QRect>

#include <FreeImage.h>

#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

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

// Made with the kind's own (w, h, false) constructor (or kept from an
// earlier call, see scratch_cache). The raster kinds throw
// std::bad_alloc themselves; a FreeImage or QImage scratch that could not be
// allocated comes back empty, which would leave the image silently
// unfiltered, so it throws too, before any pass has run.
template <class Impl>
void require_scratch(image_unified<Impl> const& scratch, int w, int h)
{
    if (w > 0 && h > 0 && (scratch.width() != w || scratch.height() != h))
        throw std::bad_alloc();
}

// Scratch blocks kept between calls, per storage kind. A fresh 24-96 MB
// block costs a page fault per page on first touch (and the FreeImage and
// QImage constructors clear it on the calling thread), and the allocator
// hands blocks that large back to the system on release. A call TAKES a
// block of its size out under the lock and GIVES one back afterwards, so
// two calls at once (the artificial shadow blurs on two threads) never
// share a block. At most two blocks are kept, all of the size last used.
// Where the heap keeps freed pages itself (heap_keeps_freed_pages), raster
// blocks are not kept: a new one costs no clearing and no page faults, and
// a kept one would hold memory the next picture could take. The FreeImage
// and QImage kinds are still kept, for their clearing.
template <class Impl>
class scratch_cache {
public:
    // The raw block of a raster, the bitmap of a FreeImage image, the
    // picture of a QImage image.
    using entry = std::conditional_t<is_freeimage_v<Impl>, FIBITMAP*,
                                     std::conditional_t<is_crossbreed_v<Impl>, QImage, Impl>>;

    static scratch_cache& instance()
    {
        static scratch_cache cache;
        return cache;
    }

    // Fills the (empty) `image` with a kept w x h block, or makes one with
    // the kind's own constructor; returns false when nothing was kept.
    bool take(image_unified<Impl>& image, int w, int h)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::size_t i = 0; i < kept_.size(); ++i) {
            if (!fits(kept_[i], w, h))
                continue;
            put_into(image, kept_[i]);
            kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(i));
            return true;
        }
        // Another size: the old blocks go before the new one is made.
        release_all();
        return false;
    }

    // Keeps `e` (already taken out of its image) unless two blocks of its
    // size are kept already. The vector never grows past its reserve.
    void give(entry e, int w, int h) noexcept
    {
        if (!is_freeimage_v<Impl> && !is_crossbreed_v<Impl> && heap_keeps_freed_pages()) {
            release(e);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!kept_.empty() && !fits(kept_.front(), w, h))
                release_all();
            if (kept_.size() < capacity) {
                kept_.push_back(std::move(e));
                e = entry();
            }
        }
        release(e);
    }

    ~scratch_cache() { release_all(); }

private:
    static constexpr std::size_t capacity = 2;

    scratch_cache() { kept_.reserve(capacity); }

    static bool fits(entry const& e, int w, int h)
    {
        if constexpr (is_freeimage_v<Impl>)
            return static_cast<int>(FreeImage_GetWidth(e)) == w && static_cast<int>(FreeImage_GetHeight(e)) == h &&
                   FreeImage_GetBPP(e) == 32;
        else if constexpr (is_crossbreed_v<Impl>)
            return e.width() == w && e.height() == h && e.format() == QImage::Format_ARGB32;
        else
            return e.width_ == w && e.height_ == h;
    }

    static void put_into(image_unified<Impl>& image, entry& e)
    {
        if constexpr (is_freeimage_v<Impl>) {
            image.impl.bitmap = e;
            e = nullptr;
        } else if constexpr (is_crossbreed_v<Impl>) {
            static_cast<QImage&>(image.impl).swap(e);
        } else {
            image.impl = std::move(e);
        }
    }

    void release_all() noexcept
    {
        for (entry& e : kept_)
            release(e);
        kept_.clear();
    }

    static void release(entry& e) noexcept
    {
        if constexpr (is_freeimage_v<Impl>) {
            if (e)
                FreeImage_Unload(e);
            e = nullptr;
        } else {
            e = entry();
        }
    }

    std::mutex mutex_;
    std::vector<entry> kept_;
};

// The scratch image of one call: a kept block or a new one, and at the end
// of the call the block of that size that is left over goes back to the
// cache. After a handover the image owns the block it was given; the
// FreeImage and QImage kinds then keep only their own plain block (the
// image's old one carries its profile, metadata and text), the rasters
// keep whichever block is left.
template <class Impl>
class scratch_image {
public:
    scratch_image(int w, int h) : w_(w), h_(h)
    {
        if (w <= 0 || h <= 0 || !scratch_cache<Impl>::instance().take(image, w, h))
            image = image_unified<Impl>(w, h, false);
        if constexpr (is_freeimage_v<Impl>)
            own_ = image.impl.bitmap;
        else if constexpr (is_crossbreed_v<Impl>)
            own_ = image.impl.constBits();
    }
    scratch_image(scratch_image const&) = delete;
    scratch_image& operator=(scratch_image const&) = delete;

    ~scratch_image()
    {
        if (w_ <= 0 || h_ <= 0 || image.width() != w_ || image.height() != h_)
            return;
        typename scratch_cache<Impl>::entry left;
        if constexpr (is_freeimage_v<Impl>) {
            if (!image.impl.bitmap || image.impl.bitmap != own_)
                return;
            left = image.impl.bitmap;
            image.impl.bitmap = nullptr;
        } else if constexpr (is_crossbreed_v<Impl>) {
            QImage& picture = image.impl;
            if (picture.constBits() != own_ || !picture.isDetached())
                return;
            picture.swap(left);
        } else {
            if (!image.impl.block_)
                return;
            left = std::move(image.impl);
        }
        scratch_cache<Impl>::instance().give(std::move(left), w_, h_);
    }

    image_unified<Impl> image;

private:
    int w_;
    int h_;
    void const* own_ = nullptr;
};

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
    scratch_image<Impl> held(w, h);
    image_unified<Impl>& scratch = held.image;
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
    scratch_image<Impl> held(w, h);
    image_unified<Impl>& scratch = held.image;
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
