#include "main_window/main_window.h"
#include "frame/settings_value.h"

#include "files/brush_record.h"
#include "files/image_buffer.h"
#include "files/image_file_loading.h"
#include "files/same_shot.h"
#include "files/side_file.h"
#include "files/side_file_writer.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/core/scoped_timer.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/modal_loop.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>

namespace {

using grey_plane = vg::image_unified_w8;
using photo_image = vg::image_unified<vg::image_freeimage>;

bool has_pixels(grey_plane const& plane)
{
    return plane.width() > 0 && plane.height() > 0;
}

// A layer of "no change" (127).
grey_plane neutral_plane(int width, int height)
{
    grey_plane plane(width, height, false);
    if (has_pixels(plane))
        std::memset(plane.data(), 127, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    return plane;
}

grey_plane one_channel_file(QString const& path)
{
    grey_plane plane;
    plane.load(path, true, false, true);
    return plane;
}

// The image the side file belongs to: the mask shot in the photo-and-mask
// variant, else the photo.
QString image_path_of(MainWindow const& window)
{
    vg::lineedit const* field = window.mask_file_variant ? window.le_file_mask : window.le_file_photo;
    return field != nullptr ? field->text() : QString();
}

bool checked(QAbstractButton const* button)
{
    return button != nullptr && button->isChecked();
}

void set_checked(QAbstractButton* button, bool on)
{
    if (button != nullptr)
        button->setChecked(on);
}

// What the fader shows.
float fader_value(vg::fader const* fader)
{
    if (fader == nullptr)
        return 0.0f;
    if (fader->logarithmic)
        return static_cast<float>(std::pow(10.0, fader->value() / 100000.0));
    return static_cast<float>(fader->value());
}

std::int32_t raw_position(vg_dial const* dial)
{
    return dial != nullptr ? dial->QAbstractSlider::value() : 0;
}

// Towards zero, held inside int32 (a NaN gives 0).
std::int32_t truncated(double v)
{
    if (!(v == v))
        return 0;
    double const low = std::numeric_limits<std::int32_t>::min();
    double const high = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(v, low, high));
}

std::vector<brush_file::mask_polygon> stored_polygons(std::vector<MainWindow::mask_polygon> const& polygons)
{
    std::vector<brush_file::mask_polygon> stored;
    stored.reserve(polygons.size());
    for (MainWindow::mask_polygon const& p : polygons)
        stored.push_back({p.points, p.white});
    return stored;
}

// A stored fader value back on its fader, value callback included. A
// logarithmic fader's value is 10^(position / 100000) held as a float, which
// lies a hair either side of the position it came from: it is rounded back
// to that position (the fader's own setter truncates, and skips values in
// the same whole number as the current one), so a record reads back as it
// was written.
void restore_fader(vg::fader& fader, float value)
{
    if (!fader.logarithmic) {
        fader.set_value(value, true);
        return;
    }
    if (!std::isfinite(value) || !(value > 0.0f))
        return;
    double const position = std::round(std::log10(static_cast<double>(value)) * 100000.0);
    if (position < fader.minimum() || position > fader.maximum())
        return;
    fader.setValue(static_cast<int>(position));
    fader.value_last = fader.value();
    if (fader.on_value_changed)
        fader.on_value_changed(value);
}

void show_mask_shift(MainWindow& w)
{
    if (!w.mask_file_variant)
        return;
    if (w.label_mask_shift_x != nullptr)
        w.label_mask_shift_x->setText(QStringLiteral("%1").arg(-w.mask_shift.x()));
    if (w.label_mask_shift_y != nullptr)
        w.label_mask_shift_y->setText(QStringLiteral("%1").arg(-w.mask_shift.y()));
}

// The thumbnail of the subject box: every layer reduced and cropped to it
// and recomposed into a small canvas, which is also filed for the strip.
std::string render_thumbnail(MainWindow& w)
{
    vg::scoped_timer timer("saving thumbnail");
    brush_file::thumbnail_layout const layout =
        brush_file::layout_thumbnail(w.rect_subject, QSize(w.photo.width(), w.photo.height()));
    QSize const scaled = layout.scaled_photo;
    QRect const box = layout.crop;
    auto const reduced = [&](grey_plane const& plane) {
        if (!has_pixels(plane))
            return grey_plane();
        return plane.scaled_fast(scaled.width(), scaled.height())
            .cropped(box.x(), box.y(), box.width(), box.height(), 0);
    };
    grey_plane mask = reduced(w.image_mask_rotated);
    grey_plane stains = reduced(w.stains_layer);
    grey_plane optimized = reduced(w.image_mask_optimized);
    grey_plane brush = reduced(w.brush_layer);
    grey_plane polygons = reduced(w.image_mask_polygons);
    vg::image_unified_argb32 picture{
        vg::image_simple<4, unsigned char>(w.photo.scaled_fast(scaled.width(), scaled.height()).impl)};
    picture = picture.cropped(box.x(), box.y(), box.width(), box.height(), 0);

    vg::image_unified<vg::image_crossbreed> canvas(layout.canvas.width(), layout.canvas.height(), true);
    auto request = std::make_unique<MainWindow::update_images_parameters>();
    request->rect_update = QRect();
    request->window = &w;
    request->image_photo = {reinterpret_cast<vg::pixel_argb*>(picture.data()), picture.width(), picture.height(), 0};
    request->image_mask_rotated = &mask;
    request->image_mask_stains = &stains;
    request->image_mask_optimized = &optimized;
    request->image_mask_brush = &brush;
    request->image_mask_polygons = &polygons;
    request->image_output = &canvas;
    // Empty: the whole canvas, which holds just the subject box.
    request->rect_output = QRectF();
    request->draw_highlights = false;
    request->view_mode = 3;
    w.update_images(std::move(request), false);
    // With nothing to compose (no photo yet) the update empties the canvas;
    // the thumbnail stays a black box of the subject's shape.
    if (canvas.impl.isNull())
        canvas = vg::image_unified<vg::image_crossbreed>(layout.canvas.width(), layout.canvas.height(), true);

    QImage const thumbnail = static_cast<QImage const&>(canvas.impl).copy();
    QString const key = brush_file::thumbnail_key(image_path_of(w));
    w.brush_cache[key] = thumbnail;
    w.thumbnail_brush_base = key;
    return brush_file::thumbnail_png(thumbnail);
}

brush_file::record record_of_window(MainWindow& w, bool with_thumbnail)
{
    brush_file::record r;
    r.shrink_mask = checked(w.cb_shrink_mask);
    r.auto_optimize = checked(w.cb_auto_optimize);
    r.background_type = w.view != nullptr ? w.view->background_type : 0;
    r.chromakey_color = static_cast<std::uint8_t>(w.chromakey_color & 0xff);
    r.mask_blur_alt = checked(w.cb_mask_blur_alt);
    r.artificial_shadow = checked(w.cb_artificial_shadow);
    r.lut_disabled = checked(w.b_lut_enabled);

    r.mask_shift = brush_file::shift{w.mask_shift.x(), w.mask_shift.y()};
    QRectF const& o = w.rect_output;
    r.output_rect = brush_file::rect_edges{truncated(o.x()), truncated(o.x() + o.width()), truncated(o.y()),
                                           truncated(o.y() + o.height())};
    int const background_blur = w.fader_background_blur != nullptr ? w.fader_background_blur->value() : 0;
    r.placement = brush_file::photo_placement{w.scene_photo != nullptr ? w.scene_photo->offset_x : 0,
                                              w.scene_photo != nullptr ? w.scene_photo->offset_y : 0, background_blur};
    r.chroma_factor = raw_position(w.dial_chroma_factor);
    r.desaturate_key = raw_position(w.dial_desaturate_key);
    r.lut_intensity = raw_position(w.dial_lut);
    r.rotation = raw_position(w.dial_rotation);

    if (vg::black_white_point_optimizer const* optimizer = w.black_white_point)
        r.optimizer = brush_file::optimizer_points{optimizer->value_black_manual, optimizer->value_white_manual,
                                                   optimizer->value_midrange};
    r.photo_scale = w.scene_photo != nullptr ? w.scene_photo->scale : 1.0f;
    r.stain_remover = fader_value(w.fader_stain_remover);
    r.hole_remover = fader_value(w.fader_hole_remover);
    r.mask_blur = fader_value(w.fader_mask_blur);
    r.mask_enlarge = fader_value(w.fader_mask_enlarge);
    r.shadow_blur = fader_value(w.fader_shadow_blur);
    r.shadow_strength = fader_value(w.fader_shadow_strength);
    r.shadow_vertical_offset = fader_value(w.fader_shadow_vertical_offset);

    r.paths = brush_file::file_paths{w.le_file_background != nullptr ? w.le_file_background->text() : QString(),
                                     w.le_file_lut != nullptr ? w.le_file_lut->text() : QString()};
    r.thumbnail_png = with_thumbnail && w.rect_subject.isValid() && w.photo ? render_thumbnail(w) : std::string();
    r.polygons = stored_polygons(w.polygons);
    return r;
}

void reset_optimizer(MainWindow& w)
{
    vg::black_white_point_optimizer* const optimizer = w.black_white_point;
    optimizer->set_value_black_manual(0.0f);
    optimizer->set_value_white_manual(1.0f);
    optimizer->disable_notifier();
    if (checked(w.cb_auto_optimize)) {
        optimizer->update();
        optimizer->set_value_black_manual(optimizer->value_black);
        optimizer->set_value_white_manual(optimizer->value_white);
    }
    optimizer->reset_knots();
    // Again, to place the knots.
    optimizer->set_value_black_manual(optimizer->value_black_manual);
    optimizer->set_value_white_manual(optimizer->value_white_manual);
    optimizer->enable_notifier();
    optimizer->update();
}

// The output rectangle carried over from the previous image in proportion
// to the sizes, or the whole image, kept inside W - 1 x H - 1.
void carry_output_rect(MainWindow& w, int width, int height)
{
    static int remembered_width = -1;
    static int remembered_height = -1;
    if (remembered_width > 0 && remembered_height > 0) {
        float const fx = static_cast<float>(width) / static_cast<float>(remembered_width);
        float const fy = static_cast<float>(height) / static_cast<float>(remembered_height);
        QRectF const& p = w.rect_output_previous;
        double const left = p.x() * fx;
        double const top = p.y() * fy;
        w.rect_output = QRectF(left, top, (p.x() + p.width()) * fx - left, (p.y() + p.height()) * fy - top);
    } else if (!w.rect_output_user_set) {
        w.rect_output = QRectF(0, 0, width, height);
        if (checked(w.cb_shrink_mask))
            w.mask_shrink();
    }
    if (w.rect_output.x() + w.rect_output.width() > width - 1)
        w.rect_output.setWidth(width - 1 - w.rect_output.x());
    if (w.rect_output.y() + w.rect_output.height() > height - 1)
        w.rect_output.setHeight(height - 1 - w.rect_output.y());
    remembered_width = width;
    remembered_height = height;
    if (w.rect_output.width() > 1 && w.rect_output.height() > 1)
        w.rect_output_previous = w.rect_output;
}

void apply_record(MainWindow& w, brush_file::description_contents& contents, bool apply_auto_optimize,
                  QString const& path, vg::scoped_timer& timer)
{
    brush_file::record& r = contents.fields;
    if (r.mask_shift)
        w.mask_shift = QPoint(r.mask_shift->x, r.mask_shift->y);

    if (r.optimizer) {
        vg::black_white_point_optimizer* const optimizer = w.black_white_point;
        if (optimizer != nullptr) {
            optimizer->disable_notifier();
            optimizer->set_value_black_manual(r.optimizer->black);
            optimizer->set_value_white_manual(r.optimizer->white);
            optimizer->set_value_black(r.optimizer->black);
            optimizer->set_value_white(r.optimizer->white);
            optimizer->set_value_midrange(r.optimizer->midrange);
        }
        if (r.photo_scale && w.scene_photo != nullptr)
            w.set_photo_scale(*r.photo_scale);
        if (optimizer != nullptr) {
            optimizer->update_value_midrange_by_value();
            optimizer->enable_notifier();
        }
    }

    std::pair<std::optional<float> const&, vg::fader*> const faders[] = {
        {r.stain_remover, w.fader_stain_remover}, {r.hole_remover, w.fader_hole_remover},
        {r.mask_blur, w.fader_mask_blur},         {r.mask_enlarge, w.fader_mask_enlarge},
        {r.shadow_blur, w.fader_shadow_blur},     {r.shadow_strength, w.fader_shadow_strength},
        {r.shadow_vertical_offset, w.fader_shadow_vertical_offset}};
    for (auto const& [value, fader] : faders) {
        if (!value)
            break;
        if (fader != nullptr)
            restore_fader(*fader, *value);
    }

    if (r.shrink_mask)
        set_checked(w.cb_shrink_mask, *r.shrink_mask);
    if (r.auto_optimize && apply_auto_optimize)
        set_checked(w.cb_auto_optimize, *r.auto_optimize);
    if (r.background_type && w.view != nullptr)
        w.view->background_type = *r.background_type;
    if (r.chromakey_color)
        w.chromakey_color = *r.chromakey_color;
    if (r.mask_blur_alt)
        set_checked(w.cb_mask_blur_alt, *r.mask_blur_alt);
    if (r.artificial_shadow)
        set_checked(w.cb_artificial_shadow, *r.artificial_shadow);
    if (r.lut_disabled)
        set_checked(w.b_lut_enabled, *r.lut_disabled);

    if (r.output_rect) {
        w.rect_output = brush_file::rect_of(*r.output_rect);
        w.rect_output_user_set = true;
        if (w.rect_output.width() > 1 && w.rect_output.height() > 1)
            w.rect_output_previous = w.rect_output;
    }
    timer.lap("set optimizer");

    if (r.paths) {
        // An empty background path loads nothing; an empty LUT path unloads.
        if (w.le_file_background != nullptr)
            w.load_background(r.paths->background, true, false);
        timer.lap("load_background");
        if (w.le_file_lut != nullptr)
            w.load_lut(r.paths->lut);
        timer.lap("load_lut");
    }

    if (r.thumbnail_png) {
        vg::scoped_timer thumbnail_timer("loading thumbnail");
        QString const key = brush_file::thumbnail_key(path);
        w.brush_cache[key] = contents.thumbnail;
        w.thumbnail_brush_base = key;
    }

    if (r.polygons)
        for (brush_file::mask_polygon const& p : *r.polygons)
            w.polygons.push_back({p.nodes, p.white});

    if (r.placement) {
        for (scene_image* item : {w.scene_photo, w.scene_photo_external})
            if (item != nullptr) {
                item->offset_x = r.placement->offset_x;
                item->offset_y = r.placement->offset_y;
            }
        if (w.fader_background_blur != nullptr)
            w.fader_background_blur->set_value(static_cast<float>(r.placement->background_blur), false);
        if (w.le_background_blur != nullptr)
            w.le_background_blur->setText(QString::number(r.placement->background_blur));
    }
    w.update_photo_offset();

    std::pair<std::optional<std::int32_t> const&, vg_dial*> const knobs[] = {
        {r.chroma_factor, w.dial_chroma_factor},
        {r.desaturate_key, w.dial_desaturate_key},
        {r.lut_intensity, w.dial_lut}};
    for (auto const& [position, dial] : knobs) {
        if (!position)
            break;
        if (dial != nullptr)
            dial->setValue(*position);
    }
    if (r.rotation && w.dial_rotation != nullptr)
        w.dial_rotation->setValue_float(static_cast<float>(*r.rotation) / 1000.0f, true);
}

// Whether the shot at `path` shows, pixel for pixel, the picture the window
// holds for it, decoded as its load decodes it. Asked only of a shot whose
// file is not the one loaded (a metadata write rewrites it): one decode
// then, nothing on a plain step.
bool shows_the_held_picture(MainWindow& w, QString const& path)
{
    bool const mask = w.mask_file_variant;
    photo_image const& held = mask ? w.mask_photo : w.photo_original;
    if (!held || (mask ? w.mask_path : w.photo_path) != path)
        return false;
    vg::scoped_timer timer("comparing a rewritten shot with its picture");
    photo_image now;
    try {
        // As its load: a grey mask shot stays grey on its way in.
        std::optional<vg::image_freeimage::grey_stays_grey> grey;
        if (mask)
            grey.emplace();
        now = image_file_loading::load_image_with_file_kind(path, false, false, w.corrects_orientation());
        if (!(mask ? image_file_loading::to_mask_form(now, path) : image_file_loading::to_photo_form(now)))
            return false;
    } catch (std::bad_alloc const&) {
        return false;
    }
    if (now.width() != held.width() || now.height() != held.height() ||
        now.impl.bytes_per_pixel() != held.impl.bytes_per_pixel())
        return false;
    std::size_t const row = static_cast<std::size_t>(held.width()) * static_cast<std::size_t>(held.impl.bytes_per_pixel());
    for (int y = 0; y < held.height(); ++y)
        if (std::memcmp(now.impl.data_row(y), held.impl.data_row(y), row) != 0)
            return false;
    return true;
}

// Whether a controller drives the window, or the hot folder takes up shots
// and saves them by itself: whoever sits there is not asked.
bool driven_by_a_controller(MainWindow const& w)
{
    return vg::global_storage<std::string, bool>::get("in_remote_mode", false) ||
           (checked(w.cb_detect_newcomer) && checked(w.cb_auto_save));
}

// The side file of the subject shown cannot go beside its shot: another
// picture has taken the shot's name in its folder. Its strokes and
// settings go into a side file of their own, beside it or where the person
// chooses; only the person lets them go. With nobody to ask (the
// controller's commands, a controller or the hot folder driving the
// window, the window going) they are kept beside it.
void keep_strokes_aside(MainWindow& w, QString const& side_file, QString const& image_path, QString const& problem)
{
    brush_file::side_file_writer& writer = brush_file::side_files();
    if (w.side_file_kept_aside_for == image_path)
        return;
    if (!has_pixels(w.brush_layer)) {
        writer.keep_back(side_file, problem);
        return;
    }
    w.side_file_kept_aside_for = image_path;
    QString const beside = brush_file::kept_strokes_path(side_file);
    // Without a thumbnail: it would be filed for the picture now under the
    // shot's name.
    std::string const hex = brush_file::hex_text(w.make_brush_settings(false).serialize(false));
    auto const keep_at = [&](QString const& target) {
        qWarning("Side file %s not written: %s; its strokes are kept in %s.", qUtf8Printable(side_file),
                 qUtf8Printable(problem), qUtf8Printable(target));
        writer.write(target, &w.brush_layer, &w.mask_plane, hex);
    };
    // Nobody to ask, or the window is going: kept beside it. A box would
    // also hold the controller's commands for as long as it stands.
    if (vg::message_box::unattended() || w.closed || driven_by_a_controller(w))
        return keep_at(beside);
    QString const text =
        MainWindow::tr("The strokes and settings of \"%1\" were not written to its side file: %2.\n\nWritten there they would "
           "belong to a picture they were not made on. Keep them in a side file of their own beside it, as "
           "\"%3\"?")
            .arg(image_path, problem, QFileInfo(beside).fileName());
    for (;;) {
        QMessageBox::StandardButton const answer =
            vg::message_box::question(&w, MainWindow::tr("Strokes not written"), text, MainWindow::tr("Keep beside it"),
                                      MainWindow::tr("Discard them"), MainWindow::tr("Keep elsewhere..."),
                                      QMessageBox::Yes, QMessageBox::Yes);
        if (answer == QMessageBox::Yes)
            return keep_at(beside);
        if (answer == QMessageBox::No) {
            qWarning("Side file %s not written: %s; its strokes were let go at the person's word.",
                     qUtf8Printable(side_file), qUtf8Printable(problem));
            return;
        }
        QString chosen = vg::in_modal_loop([&] {
            return QFileDialog::getSaveFileName(&w, MainWindow::tr("Keep the strokes"), beside, MainWindow::tr("Side files (*.brush)"));
        });
        if (chosen.isEmpty())
            continue;
        if (!chosen.endsWith(QStringLiteral(".brush")))
            chosen += QStringLiteral(".brush");
        return keep_at(chosen);
    }
}

}  // namespace

bool MainWindow::should_load_fallback_brush()
{
    return QFileInfo(settings_value::read_string(settings, QStringLiteral("settings_fallback_brush"), QString())).isFile();
}

vg::packet MainWindow::make_brush_settings(bool with_thumbnail)
{
    return brush_file::to_packet(record_of_window(*this, with_thumbnail));
}

void MainWindow::save_brush(bool keep_image, QString const& explicit_path)
{
    vg::scoped_timer timer("save_brush");
    QString const image_path = image_path_of(*this);
    QString path = explicit_path.isEmpty() ? brush_file::side_file_path(image_path) : explicit_path;
    if (image_path.isEmpty())
        return;
    brush_file::side_file_writer& writer = brush_file::side_files();
    // The side file of the shot shown goes beside that shot, where it lies
    // now: the path's text may give another folder since it was loaded (a
    // new session folder under the old name, two folders swapped). A path
    // the controller names is its own.
    brush_file::shot_place beside;
    if (explicit_path.isEmpty() && side_file_shot.known() && side_file_shot.path() == image_path) {
        QString const folder = QFileInfo(image_path).absolutePath();
        beside = side_file_shot;
        // A rating, keyword or tethering program writes its metadata into
        // the shot, as a new file under its name or in place: the file is
        // another one, its picture is the one the strokes were drawn on.
        // Decoded and compared only then, never on a plain step.
        // Where its name, size and time (or its device and inode) do not
        // tell, wherever the folder under the path's text came from (its
        // card put in again, too), the picture does.
        bool in_place = beside.is_its_folder(folder);
        if (!in_place && side_file_kept_aside_for != image_path &&
            beside.found_in(folder) == same_shot::verdict::picture_decides &&
            shows_the_held_picture(*this, image_path)) {
            qInfo("%s was rewritten since it was opened with its picture unchanged (its metadata written, say): "
                  "its side file goes beside it.",
                  qUtf8Printable(image_path));
            side_file_shot = brush_file::shot_place::of(image_path);
            beside = side_file_shot;
            in_place = beside.is_its_folder(folder);
        }
        if (!in_place) {
            QString problem;
            QString const shot = beside.path_now(&problem);
            if (shot.isEmpty()) {
                bool const lost = beside.lost_from_its_folder(folder);
                // The shot deleted from its folder (this subject's delete, or
                // by hand): there is nothing to write beside; said in the
                // log only. Another picture in its place is told.
                if (lost && !QFileInfo::exists(image_path)) {
                    qInfo("Side file %s not written: its picture has been deleted.", qUtf8Printable(path));
                    return;
                }
                if (skip_brush_saving)
                    return;
                // Another picture under the shot's name, and no stroke drawn
                // since the subject was opened: nothing is lost, nothing of
                // it goes beside that picture.
                if (lost && !markings_changed) {
                    qInfo("Side file %s not written: another picture has taken its name in \"%s\", and no stroke "
                          "was drawn on it since it was opened.",
                          qUtf8Printable(path), qUtf8Printable(folder));
                    return;
                }
                // Another picture under the shot's name, in its very folder:
                // the strokes are kept for the person, in a file of their
                // own, while the subject is still shown.
                if (lost)
                    keep_strokes_aside(*this, path, image_path,
                                       QStringLiteral("another picture has taken its name in \"%1\" since it was "
                                                      "opened")
                                           .arg(folder));
                else
                    writer.keep_back(path, problem);
                return;
            }
            path = brush_file::side_file_path(shot);
        }
    }

    if (!has_pixels(brush_layer)) {
        if (!markings_changed)
            return;
        if (QFileInfo(path).isFile() || writer.pending(path))
            load_brush(false, path);
        if (!has_pixels(brush_layer))
            brush_layer = neutral_plane(100, 100);
    }
    timer.lap("save_brush pre saving");

    // Nothing is written; the record is not made either, as its thumbnail
    // would be filed under the path field, which a step may already have
    // moved to the next subject.
    if (skip_brush_saving)
        return;

    // A write of this path on its way counts as the file it leaves.
    bool const exists = writer.pending(path) || QFileInfo::exists(path);
    bool const with_picture = !(exists && (!markings_changed || keep_image));
    std::string const hex = brush_file::hex_text(make_brush_settings(true).serialize(false));
    timer.lap("save_brush image saving");
    // The thumbnail was filed under the path's text; it is the thumbnail of
    // the shot where it lies now, not of the one that took its path.
    if (path != brush_file::side_file_path(image_path) && explicit_path.isEmpty()) {
        auto const filed = brush_cache.find(brush_file::thumbnail_key(image_path));
        if (filed != brush_cache.end()) {
            brush_cache[brush_file::thumbnail_key(path)] = filed->second;
            brush_cache.erase(filed);
        }
    }

    if (!with_picture) {
        bool const file_read = path == last_brush_file;
        if (file_read && hex == last_brush_record)
            return;
        // What could not be read is not replaced by what the window made of
        // it until the user changes something.
        if (file_read && brush_read_incomplete && !markings_changed && !settings_changed)
            return;
    }
    // Written on the writer's thread while the window moves on.
    writer.write(path, with_picture ? &brush_layer : nullptr, &mask_plane, hex, beside);
    timer.lap("save_brush handed to the writer");
}

void MainWindow::load_brush(bool apply_auto_optimize, QString path)
{
    vg::scoped_timer timer("load_brush");
    mask_shift = QPoint(0, 0);
    ai_mask_ready = false;
    show_mask_shift(*this);
    if (black_white_point != nullptr && black_white_point->value_white_manual < 0.001f)
        reset_optimizer(*this);
    if (path.isEmpty()) {
        // The shot as it lies now: what it is, not only where, for the
        // side file written when it is left.
        side_file_shot = brush_file::shot_place::of(image_path_of(*this));
        side_file_kept_aside_for.clear();
        path = brush_file::side_file_path(image_path_of(*this));
    }
    // A side file still being written is read once it is on the drive (or
    // its write failed), never before: neither its old state nor its
    // absence.
    brush_file::side_file_writer& writer = brush_file::side_files();
    writer.wait_for(path);
    timer.lap("pre loading");

    // A layer packed with a mask plane is not buffered: the buffer would
    // give back the brush layer alone, and the next save would drop the
    // mask plane from the file.
    if (has_pixels(brush_layer)) {
        if (brush_file::needs_packed_form(mask_plane))
            image_buffer_forget(*this, brush_path, buffered_brush);
        else
            image_buffer_add_brush_layer(*this, brush_layer, brush_path, brush_time, buffered_brush);
    }
    brush_path = path;
    if (has_pixels(mask_plane))
        std::memset(mask_plane.data(), 0,
                    static_cast<std::size_t>(mask_plane.width()) * static_cast<std::size_t>(mask_plane.height()));

    QStringList problems;
    if (QFileInfo(path).isFile()) {
        vg::scoped_timer read_timer("load brush");
        brush_layer = image_buffer_find_brush_layer(*this, path, brush_time, buffered_brush);
        bool const from_buffer = has_pixels(brush_layer);
        if (!from_buffer) {
            // As the file is before it is read: one written over meanwhile
            // is read again next time.
            brush_time = image_file_loading::file_state::of(path);
            QString problem;
            if (!brush_file::read_side_file_picture(path, brush_layer, mask_plane, &problem)) {
                problems << problem;
                image_file_loading::note_if_folder_missing(path);
            }
            update_histogram();
            update_image_mask_combined_rotated();
        }
        read_timer.name += (from_buffer ? " from buffered images " : " from drive ") + path.toStdString();
    } else {
        // No side file, or its folder out of reach for the moment.
        image_file_loading::note_if_folder_missing(path);
        bool const keep =
            brush_from_remote || settings_value::read_bool(settings, QStringLiteral("settings_keep_brush"), false);
        if (keep && has_pixels(brush_layer)) {
            if (photo && (brush_layer.width() != photo.width() || brush_layer.height() != photo.height()))
                brush_layer = brush_layer.scaled_bilinear(photo.width(), photo.height());
        } else if (!fallback_brush_path.isEmpty()) {
            path = fallback_brush_path;
            writer.wait_for(path);
            brush_layer = one_channel_file(path);
        } else if (should_load_fallback_brush()) {
            path = settings_value::read_string(settings, QStringLiteral("settings_fallback_brush"), QString());
            writer.wait_for(path);
            brush_layer = one_channel_file(path);
        } else {
            brush_layer = neutral_plane(photo.width(), photo.height());
        }
    }
    brush_from_remote = false;
    timer.lap("actual loading/creating");

    stains_layer = neutral_plane(photo.width(), photo.height());
    int const width = mask_file_variant ? image_mask_rotated.width() : photo.width();
    int const height = mask_file_variant ? image_mask_rotated.height() : photo.height();
    carry_output_rect(*this, width, height);
    timer.lap("A");

    if (QFileInfo(path).isFile()) {
        vg::exif_tag_map const tags = vg::exiftool::read_tags(path, false, false);
        auto const description = tags.find(QStringLiteral("Description"));
        if (description == tags.end())
            image_file_loading::note_if_folder_missing(path);
        last_brush_record = description != tags.end() ? description->second.toStdString() : std::string();
        last_brush_file = path;
        timer.lap("exiftool::read_tags");
        polygons.clear();
        try {
            std::optional<brush_file::description_contents> contents = brush_file::read_description(last_brush_record);
            if (contents) {
                for (QString const& line : brush_file::fit_to_photo(contents->fields, width, height))
                    qWarning("Side file %s: %s.", qUtf8Printable(path), qUtf8Printable(line));
                problems << contents->skipped;
                apply_record(*this, *contents, apply_auto_optimize, path, timer);
            } else {
                problems << QStringLiteral("settings (no record in its description)");
            }
        } catch (std::bad_alloc const&) {
            problems << QStringLiteral("settings (out of memory)");
        }
    } else {
        last_brush_record.clear();
        last_brush_file.clear();
    }
    timer.lap("B");
    update_photo_offset();
    show_mask_shift(*this);

    if (checked(cb_auto_optimize) && black_white_point != nullptr) {
        update_histogram();
        black_white_point->disable_notifier();
        black_white_point->set_value_black(black_white_point->histogram.value_black);
        black_white_point->set_value_white(black_white_point->histogram.value_white);
        black_white_point->enable_notifier();
    }
    timer.lap("C");

    brush_read_incomplete = !problems.isEmpty();
    if (brush_read_incomplete)
        qWarning("Side file %s: skipped %s.", qUtf8Printable(path),
                 qUtf8Printable(problems.join(QStringLiteral(", "))));
    update_thumbnails();
    update_polygons();
    markings_changed = false;
    settings_changed = false;

    // While the newcomer detector loads, it asks for the one AI mask itself.
    if (ai_integration_enabled && checked(cb_auto_ai_mask) && !ai_mask_ready && !hold_auto_ai_mask)
        calc_ai_mask(false, false);
}
