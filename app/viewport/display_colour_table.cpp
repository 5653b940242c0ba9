// The display colour table: every 24-bit colour of the photo mapped once
// through the photo's transform to the display, so the view kernels need
// one table read per pixel instead of a transform.

#include "main_window/main_window.h"

#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>

#include <cstdint>
#include <utility>

void MainWindow::neutral_icc_lut(vg::image_unified_argb32& table)
{
    int const width = table.width();
    if (width <= 0 || table.height() <= 0)
        return;
    // Rows past the 16,777,216th entry (the kernels' read-ahead row) repeat
    // the first colours, so they hold opaque colours too.
    vg::image_threaded_process<vg::image_simple<4, unsigned char>>(
        table, QRect(0, 0, width, table.height()),
        [width](vg::image_unified_argb32& t, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(t.data_row(y));
                std::uint32_t const first = static_cast<std::uint32_t>(y) * static_cast<std::uint32_t>(width);
                for (int x = 0; x < width; ++x)
                    row[x] = 0xFF000000u | ((first + static_cast<std::uint32_t>(x)) & 0xFFFFFFu);
            }
        },
        false);
}

void MainWindow::update_icc_lut()
{
    vg::scoped_timer timer("calculating icc_profile_lut", true);
    // Set aside for a save: the save puts it back.
    if (lut_icc.width() <= 0 || lut_icc.height() <= 0)
        return;
    cmsHTRANSFORM const transform = photo.get_icc_profile_transform();
    if (transform == nullptr) {
        // The neutral table would be the identity: its 64 MB are neither
        // written nor read.
        lut_icc_identity = true;
        return;
    }
    neutral_icc_lut(lut_icc);
    lut_icc.apply_icc_profile(transform);
    lut_icc_identity = false;
}

vg::image_unified_argb32 MainWindow::set_display_table_aside()
{
    // The identity stands already: for a save inside a save (the outer one
    // puts the table back), or for a photo without a transform.
    if (lut_icc_identity)
        return vg::image_unified_argb32();
    vg::image_unified_argb32 table = std::move(lut_icc);
    lut_icc = vg::image_unified_argb32();
    lut_icc_identity = true;
    return table;
}

void MainWindow::put_display_table_back(vg::image_unified_argb32&& table)
{
    // The window's table is never empty: an empty one is what an inner
    // save got.
    if (table.width() <= 0)
        return;
    lut_icc = std::move(table);
    lut_icc_identity = false;
}

void MainWindow::update_external_image(vg::image_unified_crossbreed const&, vg::image_unified_crossbreed&) {}
