/*
 * Turns one picture into the three the window works with. The background keeps its own colours and
 * holds the transform, the display copy has that transform applied, and the view image is a QImage
 * filled from the display copy. Each stage reads the one before, so their order is fixed.
 */
#include "main_window/background_install.h"

#include <vg/image/image_crossbreed.h>

#include <cstring>

namespace background_install {

void to_view_image(vg::image_unified<vg::image_freeimage> const& picture,
                   vg::image_unified<vg::image_crossbreed>& view_image)
{
    int const w = picture.width();
    int const h = picture.height();
    // Only 32-bit pixels can be copied row by row below; any other depth, or an empty picture,
    // takes the general conversion.
    if (picture.bytes_per_pixel() != 4 || w == 0 || h == 0) {
        view_image = picture.to_crossbreed();
        return;
    }
    // A reference, so the null check below sees the newly made image.
    QImage& target = view_image.impl;
    bool const reusable = target.width() == w && target.height() == h && target.format() == QImage::Format_ARGB32;
    if (!reusable) {
        // Every pixel is written below: no fill.
        view_image.impl = QImage(w, h, QImage::Format_ARGB32);
        if (target.isNull()) {
            vg::show_out_of_memory_message(w, h);
            return;
        }
    }
    std::size_t const row_bytes = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::memcpy(target.scanLine(y), picture.data_row(y), row_bytes);
    view_image.clear_file_details();
}

void install(vg::image_unified<vg::image_freeimage>&& picture, cmsHPROFILE display_profile, pictures const& into)
{
    into.background = std::move(picture);
    // Done before the copy is taken, so that the display copy has 32 bits too and to_view_image
    // can use its row copy.
    into.background.convert_to_32_bits();
    into.background.create_transform(display_profile);

    // Copy assignment writes into the display copy's own bitmap when the
    // size and depth are unchanged.
    into.display = into.background;
    if (cmsHTRANSFORM transform = into.background.get_icc_profile_transform())
        into.display.apply_icc_profile(transform);

    to_view_image(into.display, into.view_image);
}

}  // namespace background_install
