#pragma once
// Small pixel helpers shared by the output composition's units.

#include "output/output_geometry.h"

#include <vg/image/image_threaded_process.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace output::detail {

// A new w x h 32-bit image of the kind, its pixels not set; throws
// std::bad_alloc when it cannot be allocated. The size is not checked
// against the composition's limit (the blend uses it as well).
template <class Img>
Img allocate_32bit(int w, int h)
{
    Img made;
    if constexpr (vg::is_crossbreed_v<typename Img::impl_type>) {
        static_cast<QImage&>(made.impl) = QImage(w, h, QImage::Format_ARGB32);
        if (made.impl.isNull())
            throw std::bad_alloc();
    } else {
        made.impl.bitmap = FreeImage_Allocate(w, h, 32);
        if (!made.impl.bitmap)
            throw std::bad_alloc();
    }
    return made;
}

// A new w x h 32-bit image of the kind; its pixels are set by the caller.
template <class Img>
Img new_image(int w, int h)
{
    check_output_size(w, h);
    return allocate_32bit<Img>(w, h);
}

inline std::uint32_t* row32(unsigned char* row)
{
    return reinterpret_cast<std::uint32_t*>(row);
}

inline void fill_row(std::uint32_t* row, long long count, std::uint32_t colour)
{
    std::fill(row, row + count, colour);
}

// job(first, last) over row bands of the rows 0 .. rows - 1 (band runner).
template <class Job>
void in_row_bands(int rows, Job const& job)
{
    if (rows < 1)
        return;
    vg::image_threaded_process<0>(
        QRect(0, 0, 1, rows), [&job](QRect band) { job(band.top(), band.bottom()); }, false);
}

template <class Img>
Img filled(int w, int h, std::uint32_t colour)
{
    Img canvas = new_image<Img>(w, h);
    in_row_bands(h, [&canvas, w, colour](int first, int last) {
        for (int y = first; y <= last; ++y)
            fill_row(row32(canvas.data_row(y)), w, colour);
    });
    return canvas;
}

// Everything here works on 32-bit pixels; an empty image has none to check.
template <class Img>
void require_four_bytes(Img const& image)
{
    if (image.width() > 0 && image.height() > 0 && image.bytes_per_pixel() != 4)
        throw vg::exception("ERROR: the output composition needs 32-bit pixels.");
}

}  // namespace output::detail
