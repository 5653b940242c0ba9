// Saving the current subject's result: the full-size render, the output
// composition and one file per enabled format (MainWindow::save), and the
// commands around it (save_single, auto_save).

#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/on_scope_exit.h"
#include "output/hv_dialog_saving.h"
#include "output/output_composition.h"
#include "output/output_options.h"
#include "output/same_folder.h"
#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/scoped_timer.h>
#include <vg/files/freeimage_file_types.h>
#include <vg/image/image_ops_files.h>
#include <vg/image/image_threaded_process.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/radio.h>

#include <QApplication>
#include <QProgressBar>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <cmath>
#include <new>
#include <optional>
#include <utility>

namespace {

QString with_slash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}


bool same_file(QString const& a, QString const& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    QString const ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

bool checked(QAbstractButton const* button)
{
    return button != nullptr && button->isChecked();
}

QString text_of(vg::lineedit const* edit)
{
    return edit != nullptr ? edit->text() : QString();
}

QString save_failure_text(QString const& folder, QString const& reason)
{
    QString text = QCoreApplication::translate("MainWindow", "Can't save at:\n\"%1\"\nIs the dir writeable and reachable? "
                                                             "Is the drive plugged in / reachable?")
                       .arg(folder);
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

// The failure box; its text, for the controller's notice.
QString show_save_failure(QString const& folder, QString const& reason)
{
    QString const text = save_failure_text(folder, reason);
    vg::message_box::critical(nullptr, QCoreApplication::translate("MainWindow", "Error: Saving failed at: %1").arg(folder),
                              text);
    return text;
}

QString show_border_too_big()
{
    QString const text = QCoreApplication::translate(
        "MainWindow",
        "The border is too big for the image size.\nThe image width and height values have to be at least twice as "
        "high as the border size value.");
    vg::message_box::critical(nullptr, QCoreApplication::translate("MainWindow", "Error"), text);
    return text;
}

}  // namespace

// The window's state as the composition reads it.
output::output_parameters output_options(MainWindow& w)
{
    output::output_parameters o;
    o.background = w.view != nullptr ? static_cast<int>(w.view->background_type) : static_cast<int>(output::transparent);
    if (checked(w.rb_output_size))
        o.mode = output::output_mode::output_size;
    else if (checked(w.rb_output_keep_motive))
        o.mode = output::output_mode::keep_subject;
    else if (checked(w.rb_output_only_center))
        o.mode = output::output_mode::only_center;
    else
        o.mode = output::output_mode::keep_size;
    o.size_x = text_of(w.le_output_size_x);
    o.size_y = text_of(w.le_output_size_y);
    o.size_border = text_of(w.le_output_size_border);
    o.size_border_px = w.rb_output_size_percent == nullptr || !w.rb_output_size_percent->isChecked();
    o.keep_subject_border = text_of(w.le_output_keep_motive_border);
    o.keep_subject_border_px = w.rb_output_keep_motive_percent == nullptr || !w.rb_output_keep_motive_percent->isChecked();
    o.fill = w.combo_output_fit == nullptr || w.combo_output_fit->currentData().toInt() == 1;
    o.shrink_rect_as_subject_size = checked(w.cb_output_shrink_rect_as_subject_size);
    o.subject_bounds = w.rect_subject;
    o.subject_rect = w.rect_output;
    o.mask_shift = w.mask_shift;
    o.append_background_name =
        settings_value::read_bool(w.settings, QStringLiteral("settings_append_background_name"), true);
    o.fill_transparent_with_white =
        settings_value::read_bool(w.settings, QStringLiteral("fill_transparent_with_white"), false);
    o.background_file = text_of(w.le_file_background);
    o.background_blur = w.fader_background_blur != nullptr ? w.fader_background_blur->value() : 0;
    if (w.scene_photo != nullptr) {
        o.photo_scale = w.scene_photo->scale;
        o.photo_offset = QPoint(w.scene_photo->applied_offset_x, w.scene_photo->applied_offset_y);
    }
    o.photo_original_width = w.photo_original.width();
    o.background_image = &w.background;
    o.photo = &w.photo;
    return o;
}

namespace {

int round_half_up(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

// The result laid over white, as photo tools flatten a picture for a format
// without alpha: c a / 255 + 255 (1 - a / 255), rounded; opaque pixels stay
// as they are. Without this a transparent background keeps the photo's
// colours, which such a format shows: the whole uncut photo.
vg::image_unified<vg::image_freeimage> flattened_onto_white(vg::image_unified<vg::image_freeimage> const& result)
{
    vg::image_unified<vg::image_freeimage> flat = result;
    if (flat.bytes_per_pixel() != 4 || flat.width() <= 0 || flat.height() <= 0)
        return flat;
    int const width = flat.width();
    vg::image_threaded_process<vg::image_freeimage>(
        flat, QRect(0, 0, width, flat.height()),
        [width](vg::image_unified<vg::image_freeimage>& image, QRect band) {
            for (int y = band.top(); y <= band.bottom(); ++y) {
                unsigned char* p = image.data_row(y);
                for (int x = 0; x < width; ++x, p += 4) {
                    unsigned const a = p[3];
                    if (a == 255)
                        continue;
                    for (int c = 0; c < 3; ++c)
                        p[c] = static_cast<unsigned char>((p[c] * a + 255u * (255u - a) + 127u) / 255u);
                    p[3] = 255;
                }
            }
        },
        false);
    return flat;
}

}  // namespace

bool MainWindow::save(QString target)
{
    vg::scoped_timer timer("save", true);

    // Default target: the name is built here, never taken from a field that
    // may hold a bare folder.
    if (target.isEmpty()) {
        path_save = with_slash(QDir(path_save).absolutePath());
        QDir().mkpath(path_save);
        if (same_folder(path_save, photo_folder) || same_folder(path_save, mask_folder)) {
            QDir(path_save).mkdir(QStringLiteral("output"));
            path_save += QStringLiteral("output/");
        }
        set_output_filename();
        QString const photo_file = text_of(le_file_photo);
        if (le_output_file == nullptr || photo_file.isEmpty() || photo_file.endsWith(QLatin1Char('/')))
            return false;
        target = le_output_file->text();
    }

    border_shrink(false, true);
    timer.lap("A");

    // The progress counts every subject whose save ran to its end, failed
    // or not; a cancelled one is not counted.
    auto count_in_progress = [this] {
        if (dialog_saving != nullptr) {
            dialog_saving->progress->setValue(dialog_saving->progress->value() + 1);
            dialog_saving->calc_eta();
        }
    };

    int const width = photo.width();
    int const height = photo.height();
    try {
        // The composite and the result stay between saves: a fresh 24 MP
        // image costs far more in page faults than writing over the last one.
        if (save_composite.width() != width || save_composite.height() != height)
            save_composite = vg::image_unified_crossbreed(width, height, true);
        else
            save_composite.fill(vg::pixel_argb(0xff000000u));

        auto record = view_record();
        record->image_output = &save_composite;
        record->rect_output = QRectF(round_half_up(rect_output.x()), round_half_up(rect_output.y()),
                                     round_half_up(rect_output.width()), round_half_up(rect_output.height()));
        record->draw_highlights = false;
        record->view_mode = 3;
        update_images(std::move(record), false);
        timer.lap("update_images");
        // A render without a photo leaves nothing to write; one that ran
        // out of memory has said so in its own box.
        if (width <= 0 || height <= 0)
            return false;
        if (save_composite.width() != width || save_composite.height() != height) {
            send_action_done(QStringLiteral("ImageSaved"),
                             save_failure_text(path_save, tr("Not enough memory for an image of this size.")));
            return false;
        }

        output::output_parameters const options = output_options(*this);
        if (options.background == output::background_image) {
            output::save_with_background(options, save_result, target, save_composite);
        } else if (!output::save_without_background(options, save_result, target, save_composite)) {
            send_action_done(QStringLiteral("ImageSaved"), show_border_too_big());
            count_in_progress();
            return false;
        }
        timer.lap("B");
    } catch (std::bad_alloc const&) {
        send_action_done(QStringLiteral("ImageSaved"),
                         show_save_failure(path_save, tr("Not enough memory for an image of this size.")));
        count_in_progress();
        return false;
    }

    if (dialog_saving != nullptr && dialog_saving->cancelled)
        return false;

    int const compression =
        settings_value::read_int(settings, QStringLiteral("settings_format_png_compression"), 1, 0, 9);
    QString const without_transparent = QString(target).remove(QStringLiteral("_transparent_background"));
    // JPEG has no alpha, and BMP results carry none a reader takes (their
    // names drop the transparent suffix): those two get the result flattened
    // onto white. PNG and TIFF keep the alpha.
    struct format {
        char const* key;
        bool on_by_default;
        QString name;
        int quality;
        vg::save_libraries library;
        bool keeps_alpha;
    };
    format const formats[] = {
        {"settings_format_png", true, target + QStringLiteral(".png"),
         compression == 0 ? 100 : compression == 1 ? 0 : 11 * compression,
         compression == 0 || compression == 1 ? vg::save_libraries::fpng : vg::save_libraries::freeimage, true},
        {"settings_format_tiff", false, target + QStringLiteral(".tif"), -1, vg::save_libraries::freeimage, true},
        {"settings_format_jpeg", false, without_transparent + QStringLiteral(".jpg"),
         settings_value::read_int(settings, QStringLiteral("settings_format_jpeg_quality"), 100, 1, 100),
         vg::save_libraries::freeimage, false},
        {"settings_format_bmp", false, without_transparent + QStringLiteral(".bmp"), -1, vg::save_libraries::freeimage,
         false},
    };
    std::optional<vg::image_unified<vg::image_freeimage>> flat_result;

    bool all_written = true;
    QString failure;
    try {
        for (std::size_t i = 0; i < std::size(formats); ++i) {
            format const& f = formats[i];
            if (!settings_value::read_bool(settings, QLatin1String(f.key), f.on_by_default))
                continue;
            QString reason;
            bool written = false;
            // The loaded shots are never written over, whatever the folder
            // texts and the postfix make of the name.
            if (same_file(f.name, photo_path) || same_file(f.name, mask_path))
                reason = tr("The file is the loaded photo or mask.");
            else if (f.keeps_alpha)
                written = save_result.save(f.name, QString(), f.quality, f.library, true, true, false, &reason);
            else {
                if (!flat_result)
                    flat_result = flattened_onto_white(save_result);
                written = flat_result->save(f.name, QString(), f.quality, f.library, true, true, false, &reason);
            }
            if (same_folder(photo_folder, path_save))
                known_photo_files.insert(f.name);
            if (same_folder(mask_folder, path_save))
                known_mask_files.insert(f.name);
            if (!written) {
                failure = show_save_failure(with_slash(QFileInfo(f.name).absolutePath()), reason);
                all_written = false;
                break;
            }
            if (i + 1 < std::size(formats) && dialog_saving != nullptr && dialog_saving->cancelled)
                return false;
        }
    } catch (std::bad_alloc const&) {
        failure = show_save_failure(path_save, tr("Not enough memory for an image of this size."));
        all_written = false;
    }
    timer.lap("actual saving");
    // One notice per subject whose save ran to its end, as a controller
    // counts them; a failed one carries the failure box's text. The
    // progress counts the subject either way.
    send_action_done(QStringLiteral("ImageSaved"), failure);
    count_in_progress();
    return all_written;
}

void MainWindow::send_action_done(QString const& name, QString const& error)
{
    if (!ipc_server.is_connected())
        return;
    QVariantMap arguments{{QStringLiteral("Name"), name}};
    if (!error.isEmpty())
        arguments.insert(QStringLiteral("Error"), error);
    vg::ipc_v2_response* response = ipc_server.call_async(QStringLiteral("ActionDone"), arguments);
    if (response != nullptr)
        connect(response, &vg::ipc_v2_response::finished, response, &QObject::deleteLater);
}

void MainWindow::auto_save()
{
    if (cb_auto_save == nullptr || !cb_auto_save->isChecked() || (dialog_saving != nullptr && dialog_saving->isVisible()))
        return;
    vg::scoped_timer timer("void MainWindow::auto_save()", true);
    if (dialog_saving != nullptr) {
        dialog_saving->show(false);
        dialog_saving->raise();
    }
    QApplication::processEvents();
    vg::image_unified_argb32 kept = lut_icc;
    on_scope_exit restore{[this, &kept] {
        QApplication::processEvents();
        lut_icc = std::move(kept);
        if (dialog_saving != nullptr)
            dialog_saving->hide();
    }};
    neutral_icc_lut(lut_icc);
    QApplication::processEvents();
    if (photo_original && (chroma_key_variant || image_mask_rotated.width() > 0))
        save(QString());
}

void MainWindow::slot_save_single()
{
    save_single(false);
}

void MainWindow::save_single(bool ask)
{
    auto hide_dialog = [this] {
        if (dialog_saving != nullptr)
            dialog_saving->hide();
    };

    // While another save runs, the view shows the composite with the
    // markings and stains and without the mask border; what the user had
    // comes back on every way out.
    struct view_state {
        int mode;
        bool markings;
        bool stains;
        bool border;
    };
    view_state const before{view_mode, checked(b_highlight_markings), checked(b_show_stain_remover),
                            checked(b_mask_border)};
    auto set_view = [this](view_state const& state) {
        view_mode = state.mode;
        for (auto [button, on] : {std::pair{b_highlight_markings, state.markings},
                                  std::pair{b_show_stain_remover, state.stains}, std::pair{b_mask_border, state.border}})
            if (button != nullptr)
                button->setChecked(on);
    };
    bool const switched = dialog_saving != nullptr && dialog_saving->isVisible() &&
                          !(view_mode == 3 && before.markings && (b_show_stain_remover == nullptr || before.stains) &&
                            !before.border);
    bool view_restored = !switched;
    if (switched) {
        set_view({3, true, true, false});
        if (show_view_mode)
            show_view_mode(3);
        update_images();
    }
    on_scope_exit restore_view{[this, &view_restored, &set_view, before] {
        if (!view_restored) {
            set_view(before);
            update_images();
        }
    }};

    bool const photo_and_mask = mask_file_variant;
    if (!photo || (photo_and_mask && image_mask_rotated.width() <= 0)) {
        hide_dialog();
        vg::message_box::critical(nullptr, tr("Error"),
                                  photo_and_mask ? tr("There's no output image which could be saved.\nYou need to "
                                                      "load a photo and a mask in the same size first.")
                                                 : tr("There's no output image which could be saved.\nYou need to "
                                                      "load a photo first."));
        return;
    }
    if (checked(rb_output_size)) {
        int const x = text_of(le_output_size_x).toInt();
        int const y = text_of(le_output_size_y).toInt();
        int const p = text_of(le_output_size_border).toInt();
        if (!(x > 2LL * p && y > 2LL * p)) {
            hide_dialog();
            show_border_too_big();
            return;
        }
    }

    QString name = photo_and_mask ? text_of(le_file_mask) : text_of(le_file_photo);
    int const dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > name.lastIndexOf(QLatin1Char('/')))
        name.truncate(dot);
    if (ask) {
        QString const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');
        QString folder = settings_value::read_folder(settings, QStringLiteral("dir_save_image"), pictures);
        if (!QFileInfo(folder).isDir())
            folder = pictures;
        QString const chosen = QFileDialog::getSaveFileName(
            this, tr("Save Image"), folder + QDir::separator() + QFileInfo(name).fileName(),
            vg::freeimage_file_extensions::save_filter_normal(true));
        if (chosen.isEmpty())
            return;
        name = chosen;
        settings.setValue(QStringLiteral("dir_save_image"), QFileInfo(chosen).absolutePath());
    }
    if (name.isEmpty())
        return;

    // The default target's brush layer belongs in the subject's side file,
    // which keeps the mask and the settings record; only a chosen name gets
    // the bare layer.
    if (ask && brush_layer.width() > 0 && (markings_changed || settings_changed)) {
        bool uniform = true;
        auto const first = *brush_layer.data_row(0);
        for (int y = 0; uniform && y < brush_layer.height(); ++y) {
            auto const* row = brush_layer.data_row(y);
            for (int x = 0; x < brush_layer.width(); ++x)
                if (row[x] != first) {
                    uniform = false;
                    break;
                }
        }
        if (!uniform) {
            QString const brush_file = name + QStringLiteral(".brush");
            while (!brush_layer.save(brush_file, QStringLiteral("PNG"), 100, vg::save_libraries::fpng, true, true,
                                     false)) {
                if (vg::message_box::critical(nullptr, tr("Saving failed: %1").arg(brush_file),
                                              tr("Can't save:\n\"%1\"\nIs the dir writeable and reachable? Is the "
                                                 "drive plugged in / reachable?")
                                                  .arg(brush_file),
                                              QMessageBox::Retry | QMessageBox::Cancel,
                                              QMessageBox::Retry) != QMessageBox::Retry)
                    return;
            }
        }
    } else if (!ask && (markings_changed || settings_changed) && !skip_brush_saving) {
        save_brush(false, QString());
    }

    bool const own_dialog = dialog_saving != nullptr && !dialog_saving->isVisible();
    if (own_dialog) {
        set_output_filename();
        dialog_saving->show(false);
        dialog_saving->raise();
        QApplication::processEvents();
        dialog_saving->centre_over(this);
        dialog_saving->activateWindow();
        // One photo has no steps to count: the bar stays the busy indicator
        // that show(false) made of it, so that the dialog never looks frozen.
        ipc_status.is_busy_saving = true;
        QApplication::processEvents();
    }

    vg::image_unified_argb32 kept = lut_icc;
    // The display table, the view, the dialog and the busy flag come back on
    // every way out, or every later auto-save would refuse.
    on_scope_exit restore{[this, &kept, own_dialog, &view_restored, &set_view, before] {
        lut_icc = std::move(kept);
        set_view(before);
        view_restored = true;
        update_images();
        if (own_dialog) {
            dialog_saving->hide();
            ipc_status.is_busy_saving = false;
        }
    }};
    neutral_icc_lut(lut_icc);
    update_images();
    save(ask ? name : QString());
}
