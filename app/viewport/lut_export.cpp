/*
 * Exports the window's chroma key and colour settings as a LUT file. It makes an image whose pixel
 * p has the colour p, computes the key mask of those colours and sends both through update_images
 * like a photo, so the rendered pixels are the table's entries. The mask needs one distance per
 * colour, looked up in a small table built from the black, white and midrange settings. The order
 * matters: cube before mask, both before the render, and the result is checked before it is read
 * as a table.
 */
#include "viewport/lut_export.h"
#include "frame/settings_value.h"

#include "main_window/main_window.h"

#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/modal_loop.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>

namespace chroma_key_export {

namespace {

// Values may come from the settings store or a side file: keep them where
// the conversions to int are defined.
float usable(float value, float fallback)
{
    // The finite test comes first because clamp would hand a NaN straight through. The bound of
    // 1000 also keeps the midpoint in thresholds_of, at most about 510 million in size, within
    // int.
    return std::isfinite(value) ? std::clamp(value, -1000.0f, 1000.0f) : fallback;
}

// The mask value depends only on D = |o1 - o2| / 2 - e + 255 (0..382).
constexpr int d_count = 383;

// Two straight ramps that meet at t.mid: 0 to 128 below it, 128 to 255 above it. With black 0,
// white 255 and mid 127, d = 64 gives 64 * 128 / 127 = 64 and d = 200 gives 73 * 127 / 128 + 128 =
// 200.
std::array<std::uint8_t, d_count> alpha_by_distance(key_thresholds const& t)
{
    std::array<std::uint8_t, d_count> table{};
    for (int d = 0; d < d_count; ++d) {
        // 64 bits, as a midrange far outside 0..1 can put t.mid hundreds of millions away from d,
        // and the product with 127 then overflows an int. Black is tested before white, so with
        // white at or below black the ramps vanish and the mask steps from 0 to 255 just above
        // black.
        std::int64_t m;
        if (d <= t.black)
            m = 0;
        else if (d >= t.white)
            m = 255;
        else if (d < t.mid)
            m = (std::int64_t(d) - t.black) * 128 / t.low_span;
        else
            m = (std::int64_t(d) - t.mid) * 127 / t.high_span + 128;
        table[std::size_t(d)] = std::uint8_t(std::clamp<std::int64_t>(m, 0, 255));
    }
    return table;
}

// The key channel and the two others: green keys g (others r, b), red keys r
// (others g, b), anything else keys b (others g, r).
int distance_of(int key_colour, int r, int g, int b)
{
    int key;
    int first;
    int second;
    if (key_colour == 2) {
        key = g, first = r, second = b;
    } else if (key_colour == 1) {
        key = r, first = g, second = b;
    } else {
        key = b, first = g, second = r;
    }
    // The key's lead over the mean of the other two, with no credit for falling short of it. Pure
    // green under a green key gives 255 and so D = 0; any grey gives 0 and so D = 255.
    int const excess = std::max((2 * key - first - second) / 2, 0);
    return std::abs(first - second) / 2 - excess + 255;
}

}  // namespace

// Midrange is a fraction of the way from black to white, and the conversions cut off decimals: 0,
// 1 and 0.25 give black 0, white 255 and mid 63, with spans of 63 and 192.
key_thresholds thresholds_of(key_settings const& settings)
{
    float const black = usable(settings.black, 0);
    float const white = usable(settings.white, 1);
    float const midrange = usable(settings.midrange, 0.5f);
    key_thresholds t;
    t.black = int(255 * black);
    t.white = int(255 * white);
    t.mid = int(float(t.white - t.black) * midrange + float(t.black));
    // The spans are divisors in alpha_by_distance, so an empty one becomes 1.
    t.low_span = t.mid - t.black != 0 ? t.mid - t.black : 1;
    t.high_span = t.white - t.mid != 0 ? t.white - t.mid : 1;
    return t;
}

// Channels must lie in 0..255, or the distance leaves the table. Each call builds the whole table
// for one lookup; fill_key_mask builds it once for a whole image.
std::uint8_t key_alpha(key_thresholds const& thresholds, int key_colour, int r, int g, int b)
{
    return alpha_by_distance(thresholds)[std::size_t(distance_of(key_colour, r, g, b))];
}

// The cube must hold side * side pixels without row padding, since pixels are addressed by one
// running index.
void fill_colour_cube(vg::image_unified_argb32& cube)
{
    auto* const pixels = reinterpret_cast<std::uint32_t*>(cube.data());
    vg::image_threaded_process<0>(
        QRect(0, 0, side, side),
        [pixels](QRect band) {
            std::uint32_t const first = std::uint32_t(band.top()) * side;
            // QRect::bottom() is the last row inside the band, hence the + 1.
            std::uint32_t const end = std::uint32_t(band.bottom() + 1) * side;
            for (std::uint32_t p = first; p < end; ++p)
                pixels[p] = 0xFF000000u | p;
        },
        false);
}

// The mask must be as large as the cube and unpadded too: the same index p addresses both.
void fill_key_mask(vg::image_unified_w8& mask, vg::image_unified_argb32 const& cube, key_settings const& settings)
{
    std::array<std::uint8_t, d_count> const alpha = alpha_by_distance(thresholds_of(settings));
    int const key_colour = settings.key_colour;
    auto const* const colours = reinterpret_cast<std::uint8_t const*>(cube.data());
    auto* const values = reinterpret_cast<std::uint8_t*>(mask.data());
    std::int64_t const width = cube.width();
    vg::image_threaded_process<0>(
        QRect(0, 0, cube.width(), cube.height()),
        [&alpha, key_colour, colours, values, width](QRect band) {
            std::int64_t const end = (std::int64_t(band.bottom()) + 1) * width;
            for (std::int64_t p = std::int64_t(band.top()) * width; p < end; ++p) {
                // Blue is the lowest byte of a colour, so on a little-endian machine it comes
                // first and red third.
                std::uint8_t const* const c = colours + 4 * p;
                values[p] = alpha[std::size_t(distance_of(key_colour, c[2], c[1], c[0]))];
            }
        },
        false);
}

// Only a pointer to the first row is passed on, so the caller must have checked that the image is
// complete. A pixel's position is the input colour, its value the output.
vg::lut_rgba_variable lut_of_render(vg::image_unified_crossbreed const& rendered)
{
    // The smallest table, then the complete one: no 256 MiB of float
    // entries that nothing reads.
    vg::lut_rgba_variable lut(2);
    lut.assign_complete_table(reinterpret_cast<std::uint32_t const*>(rendered.data_row(0)));
    lut.set_title("LUT created with Velgrain - Tintwell");
    return lut;
}

}  // namespace chroma_key_export

// Without the black and white control the defaults of key_settings stand.
chroma_key_export::key_settings MainWindow::chroma_key_settings() const
{
    chroma_key_export::key_settings settings;
    if (black_white_point != nullptr) {
        settings.black = black_white_point->value_black;
        settings.white = black_white_point->value_white;
        settings.midrange = black_white_point->value_midrange;
    }
    settings.key_colour = chromakey_color;
    return settings;
}

void MainWindow::on_export_lut_clicked()
{
    // The first stored path that is not empty wins: the LUT, the save folder, the photo folder,
    // then the system's pictures folder.
    QString start = settings_value::read_string(settings, QStringLiteral("path_lut"), QString());
    if (start.isEmpty())
        start = settings_value::read_folder(settings, QStringLiteral("path_save"), QString());
    if (start.isEmpty())
        start = settings_value::read_folder(settings, QStringLiteral("photo_path"), QString());
    if (start.isEmpty())
        start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');

    QFileDialog dialog(this, tr("Export LUT"), start, QStringLiteral("VG LUT (*.vglut)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // As the system save panels do for a single filter.
    dialog.setDefaultSuffix(QStringLiteral("vglut"));
    if (vg::in_modal_loop([&dialog] { return dialog.exec(); }) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString const path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return;
    // "path_lut" names the user's LUT, reopened at the next start; the
    // exported table (alpha included) must not take its place.
    export_chroma_key_lut(path);
}

bool MainWindow::export_chroma_key_lut(QString const& path)
{
    using namespace chroma_key_export;
    int constexpr n = side;
    int constexpr plane_bytes = n * n;
    int constexpr colour_bytes = 4 * n * n;

    // Returns false so that a failing exit can show its message and leave in one statement.
    auto const error = [this](QString const& text) {
        vg::message_box::critical(this, tr("Error"), text, QMessageBox::Ok, QMessageBox::Ok);
        return false;
    };

    vg::scoped_timer timer("exporting LUT", true);
    try {
        // Declared outside the block so that the big images are freed before the file is written.
        vg::lut_rgba_variable table;
        {
            vg::image_unified_w8 all_opaque(n, n, false);
            vg::image_unified_w8 neutral(n, n, false);
            vg::image_unified_argb32 cube(n, n, false);
            vg::image_unified_w8 key_mask(n, n, false);
            vg::image_unified_crossbreed rendered(n, n, false);
            if (rendered.impl.isNull())
                return false;  // the out-of-memory box was shown
            all_opaque.fill(255);
            neutral.fill(127);
            timer.lap("init 0 and 127", 2 * plane_bytes);

            fill_colour_cube(cube);
            timer.lap("init LUT", colour_bytes);

            fill_key_mask(key_mask, cube, chroma_key_settings());
            timer.lap("calculate mask", colour_bytes);

            auto record = std::make_unique<update_images_parameters>();
            record->rect_update = QRect();
            record->window = this;
            record->image_photo = {reinterpret_cast<vg::pixel_argb*>(cube.data()), n, n, 0};
            record->image_mask_rotated = &all_opaque;
            // One plane of 127 serves as stains, brush and polygons, in place of the window's own
            // layers that view_record would pass.
            record->image_mask_stains = &neutral;
            record->image_mask_optimized = &key_mask;
            record->image_mask_brush = &neutral;
            record->image_mask_polygons = &neutral;
            record->image_output = &rendered;
            record->rect_output = QRectF(0, 0, n, n);
            record->draw_highlights = false;
            record->view_mode = 3;
            // With a record given, update_images ignores updates_suspended and leaves the
            // thumbnail alone, but still reads the window's controls.
            if (test_seam_lut_export_render)
                test_seam_lut_export_render(*record);
            else
                update_images(std::move(record), false);

            // The render leaves no image without a photo to take the
            // settings from (or when it failed): nothing to write.
            if (rendered.width() != n || rendered.height() != n ||
                rendered.impl.format() != QImage::Format_ARGB32)
                return error(tr("Couldn't compute the LUT for %1.\nIs a photo loaded?").arg(path));
            table = lut_of_render(rendered);
            timer.lap("calculate result image", colour_bytes);
        }

        QString reason;
        bool const saved = table.save_as_vglut(path, QFileInfo(path).completeBaseName(),
                                               QCoreApplication::applicationName(), QString(), &reason);
        timer.lap("save_as_vglut", colour_bytes);
        // The drive's reason (a full drive, a write-protected folder) is
        // what the person can act on.
        if (!saved)
            return error(tr("Couldn't save the LUT to %1.").arg(path) + QLatin1Char('\n') + reason);
        return true;
    } catch (std::bad_alloc const&) {
        // Reached by the images and the table made here; update_images catches a failed allocation
        // of its compositing run itself and empties the output, which the size check above finds.
        return error(tr("Not enough memory to export the LUT to %1.").arg(path));
    }
}
