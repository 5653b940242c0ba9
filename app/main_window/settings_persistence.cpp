#include "main_window/main_window.h"
#include "main_window/on_scope_exit.h"

#include "frame/hv_dialog_settings.h"
#include "frame/settings_value.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/frame/languages.h>
#include <vg/image/image_freeimage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/modal_loop.h>
#include <vg/widgets/radio.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace settings_value;

void write_checked(QSettings& store, QString const& key, QAbstractButton const* button)
{
    if (button != nullptr)
        write(store, key, button->isChecked());
}

void write_text(QSettings& store, QString const& key, QLineEdit const* field)
{
    if (field != nullptr)
        write(store, key, field->text());
}

void write_fader(QSettings& store, QString const& key, vg::fader const* fader)
{
    if (fader != nullptr)
        write(store, key, fader->current_value());
}

void write_folded(QSettings& store, QString const& key, vg::widget_fold const* fold)
{
    if (fold != nullptr)
        write(store, key, fold->is_folded());
}

void restore_checked(QSettings const& store, QString const& key, QAbstractButton* button, bool fallback)
{
    if (button != nullptr)
        button->setChecked(read_bool(store, key, fallback));
}

// A fader's value, with its change handler run; a value beyond its ends is
// the fader's to handle.
void restore_fader(QSettings const& store, QString const& key, vg::fader* fader, float fallback)
{
    if (fader != nullptr)
        fader->set_value(read_float(store, key, fallback), true);
}

// A value outside the dial's window leaves the dial as it is.
void restore_dial(QSettings const& store, QString const& key, vg_dial* dial, float fallback)
{
    if (dial != nullptr)
        dial->setValue_float(read_float(store, key, fallback), true);
}

// An integer slider position of a dial; one beyond the slider's ends stands
// at the nearer one, as the slider itself would put it, and the dial's value
// and text follow the knob.
int restore_position(QSettings const& store, QString const& key, vg_dial* dial, int fallback)
{
    if (dial == nullptr)
        return fallback;
    int const position = std::clamp(read_int(store, key, fallback), dial->minimum(), dial->maximum());
    dial->setValue_float(float(position) / 1000.0f, false);
    dial->QAbstractSlider::setValue(position);
    return position;
}

// The buffer limit in bytes for the stored megabytes: 0 or less switches the
// buffer off, and a size whose bytes do not fit 64 bits sets no limit below
// the machine's memory.
std::int64_t stored_buffer_limit(QSettings const& store)
{
    std::int64_t const megabytes = read_int64(store, QStringLiteral("settings_images_buffer"), 0);
    if (megabytes <= 0)
        return 0;
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    return megabytes > (most >> 20) ? most : megabytes << 20;
}

void restore_folded(QSettings const& store, QString const& key, vg::widget_fold* fold)
{
    if (fold != nullptr)
        fold->set_folded(read_bool(store, key, false));
}

bool dont_save()
{
    return vg::global_storage<std::string, bool>::get("hv_dont_save_settings", false);
}

}  // namespace

namespace {

// A smoothness as the field shows it: two decimals, cut to three characters
// and then to two when they end in a point.
QString smoothness_shown(double smoothness)
{
    QString text = QString::number(std::clamp(smoothness, 0.0, 100.0), 'f', 2).left(3);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

}  // namespace

QString MainWindow::brush_smoothness_text(int value)
{
    return smoothness_shown(std::pow(10.0, value / 1000.0) - 1.26);
}

int MainWindow::brush_smoothness_position(float smoothness)
{
    double const exact = std::clamp(1000.0 * std::log10(double(smoothness) + 1.26), 100.0, 2010.0);
    // The fader stands on whole positions, and the truncated one may show
    // less than was typed: 50 gives 1709.77, and 1709 reads "49". A
    // position next to it whose text reads as the typed number does instead.
    QString const typed = smoothness_shown(smoothness);
    int const below = static_cast<int>(std::floor(exact));
    for (int step = 0; step < 4; ++step)
        for (int position : {below - step, below + 1 + step})
            if (position >= 100 && position <= 2010 && brush_smoothness_text(position) == typed)
                return position;
    return static_cast<int>(std::trunc(exact));
}

void MainWindow::save_settings()
{
    if (dont_save() || !constructed)
        return;
    QSettings& store = settings;

    if (le_file_photo != nullptr && !le_file_photo->text().isEmpty())
        write(store, QStringLiteral("settings_file_last_photo"), le_file_photo->text());
    if (mask_file_variant && le_file_mask != nullptr && !le_file_mask->text().isEmpty())
        write(store, QStringLiteral("settings_file_last_mask"), le_file_mask->text());
    if (le_file_background != nullptr && !le_file_background->text().isEmpty())
        write(store, QStringLiteral("settings_file_last_background"), le_file_background->text());
    if (pending_photo_scale) {
        float const percent = *pending_photo_scale * 100;
        write(store, QStringLiteral("settings_file_last_scale"), int(percent * 10000));
    } else if (dial_scale != nullptr) {
        float const percent = float(dial_scale->QAbstractSlider::value() / 1000.0);
        write(store, QStringLiteral("settings_file_last_scale"), int(percent * 10000));
    }
    if (label_offset_x != nullptr)
        write(store, QStringLiteral("settings_file_last_offset_x"), label_offset_x->text().toInt());
    if (label_offset_y != nullptr)
        write(store, QStringLiteral("settings_file_last_offset_y"), label_offset_y->text().toInt());

    write_checked(store, QStringLiteral("rb_output_keep_motive"), rb_output_keep_motive);
    write_checked(store, QStringLiteral("rb_output_keep_motive_percent"), rb_output_keep_motive_percent);
    write_checked(store, QStringLiteral("rb_output_keep_motive_px"), rb_output_keep_motive_px);
    write_checked(store, QStringLiteral("rb_output_keep_size"), rb_output_keep_size);
    write_checked(store, QStringLiteral("rb_output_only_center"), rb_output_only_center);
    write_checked(store, QStringLiteral("rb_output_size"), rb_output_size);
    write_checked(store, QStringLiteral("rb_output_size_percent"), rb_output_size_percent);
    write_checked(store, QStringLiteral("rb_output_size_px"), rb_output_size_px);
    write_text(store, QStringLiteral("le_output_keep_motive_border"), le_output_keep_motive_border);
    write_text(store, QStringLiteral("le_output_size_border"), le_output_size_border);
    write_text(store, QStringLiteral("le_output_size_x"), le_output_size_x);
    write_text(store, QStringLiteral("le_output_size_y"), le_output_size_y);
    if (view != nullptr)
        write(store, QStringLiteral("background_type"), int(view->background_type));
    if (dial_background_color != nullptr)
        write(store, QStringLiteral("background_color"), dial_background_color->QAbstractSlider::value());
    write(store, QStringLiteral("chromakey_color"), chromakey_color);
    write_checked(store, QStringLiteral("b_border_padding"), b_border_padding);
    write_checked(store, QStringLiteral("cb_output_shrink_rect_as_subject_size"),
                  cb_output_shrink_rect_as_subject_size);
    write_checked(store, QStringLiteral("b_mask_border"), b_mask_border);
    write_checked(store, QStringLiteral("b_show_stain_remover"), b_show_stain_remover);
    if (fader_brush_smoothness != nullptr)
        write(store, QStringLiteral("brush_smoothness"), int(std::lround(fader_brush_smoothness->current_value())));
    write_fader(store, QStringLiteral("stain_remover"), fader_stain_remover);
    write_fader(store, QStringLiteral("hole_remover"), fader_hole_remover);
    write_fader(store, QStringLiteral("mask_blur"), fader_mask_blur);
    write_fader(store, QStringLiteral("mask_enlarge"), fader_mask_enlarge);
    write_checked(store, QStringLiteral("mask_blur_alt"), cb_mask_blur_alt);
    if (view != nullptr) {
        write(store, QStringLiteral("view_zoom"), float(view->transform().m11()));
        // The centre of what the view shows: the viewport's, which the
        // restore's centerOn centres; the widget's own centre lies half a
        // scroll bar off it, and the view would creep at every restart.
        QWidget const* shown = view->viewport();
        write(store, QStringLiteral("view_center"), view->mapToScene(QPoint(shown->width() / 2, shown->height() / 2)));
    }
    if (chroma_key_variant) {
        if (dial_chroma_factor != nullptr)
            write(store, QStringLiteral("chroma_factor"), dial_chroma_factor->QAbstractSlider::value());
        if (dial_desaturate_key != nullptr)
            write(store, QStringLiteral("desaturate_key"), dial_desaturate_key->QAbstractSlider::value());
    }
    write_folded(store, QStringLiteral("fold_navigator"), fold_navigator);
    write_folded(store, QStringLiteral("fold_photo"), fold_photo);
    write_folded(store, QStringLiteral("fold_mask"), fold_mask);
    write_folded(store, QStringLiteral("fold_background"), fold_background);
    write_folded(store, QStringLiteral("fold_shadow"), fold_shadow);
    write_folded(store, QStringLiteral("fold_theme"), fold_theme);
    write_folded(store, QStringLiteral("fold_save"), fold_save);
    if (dial_rotation != nullptr)
        write(store, QStringLiteral("dial_rotation"), float(dial_rotation->QAbstractSlider::value() / 1000.0));
    write_checked(store, QStringLiteral("cb_rotation_bilinear"), cb_rotation_bilinear);
    write_checked(store, QStringLiteral("cb_rotation_correction"), cb_rotation_correction);
    write_checked(store, QStringLiteral("artificial_shadow"), cb_artificial_shadow);
    write_fader(store, QStringLiteral("shadow_blur"), fader_shadow_blur);
    write_fader(store, QStringLiteral("shadow_strength"), fader_shadow_strength);
    write_fader(store, QStringLiteral("shadow_vertical_offset"), fader_shadow_vertical_offset);
    if (black_white_point != nullptr) {
        write(store, QStringLiteral("value_black"), black_white_point->value_black);
        write(store, QStringLiteral("value_white"), black_white_point->value_white);
        write(store, QStringLiteral("value_black_manual"), black_white_point->value_black_manual);
        write(store, QStringLiteral("value_white_manual"), black_white_point->value_white_manual);
        write(store, QStringLiteral("value_midrange"), black_white_point->value_midrange);
    }
}

bool MainWindow::write_settings_file(bool tell)
{
    return settings_file::write_now(settings, tell ? this : nullptr);
}

QString MainWindow::restored_save_folder() const
{
    QString const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return read_folder(settings, QStringLiteral("path_save"),
                       read_folder(settings, QStringLiteral("photo_path"), pictures));
}

void MainWindow::restore_settings()
{
    // From here on the window's changes are written as Qt would write them,
    // but never by waiting on another program's lock or a FIFO.
    settings_file::write_when_free(settings);
    // The language's look-up reads this store, changes not written yet
    // included, and makes none of its own.
    settings_file::read_program_values_from(&settings);
    QSettings const& store = settings;
    // QSettings keeps the lines it could read and drops the others at the
    // next write.
    if (settings_file::status(store) == QSettings::FormatError)
        qWarning("The settings file %s holds lines that cannot be read; they are ignored.",
                 qUtf8Printable(store.fileName()));

    // A radio key absent from the store leaves the panel's own choice.
    for (auto [key, button] : {std::pair{"rb_output_keep_motive", rb_output_keep_motive},
                               std::pair{"rb_output_keep_motive_percent", rb_output_keep_motive_percent},
                               std::pair{"rb_output_keep_motive_px", rb_output_keep_motive_px},
                               std::pair{"rb_output_keep_size", rb_output_keep_size},
                               std::pair{"rb_output_only_center", rb_output_only_center},
                               std::pair{"rb_output_size", rb_output_size},
                               std::pair{"rb_output_size_percent", rb_output_size_percent},
                               std::pair{"rb_output_size_px", rb_output_size_px}}) {
        QString const name = QString::fromLatin1(key);
        if (button != nullptr && store.contains(name))
            button->setChecked(read_bool(store, name, false));
    }
    for (auto [key, field] : {std::pair{"le_output_keep_motive_border", le_output_keep_motive_border},
                              std::pair{"le_output_size_border", le_output_size_border},
                              std::pair{"le_output_size_x", le_output_size_x},
                              std::pair{"le_output_size_y", le_output_size_y}})
        if (field != nullptr)
            field->setText(read_string(store, QString::fromLatin1(key), QString()));

    if (fader_brush_smoothness != nullptr) {
        // The field shows the stored position's smoothness, limited to 0..100.
        int const smoothness = read_int(store, QStringLiteral("brush_smoothness"), 750);
        fader_brush_smoothness->set_value(float(smoothness), false);
        if (le_brush_smoothness != nullptr)
            le_brush_smoothness->setText(brush_smoothness_text(smoothness));
    }
    restore_fader(store, QStringLiteral("stain_remover"), fader_stain_remover, 0);
    restore_fader(store, QStringLiteral("hole_remover"), fader_hole_remover, 0);
    restore_fader(store, QStringLiteral("mask_blur"), fader_mask_blur, 0);
    restore_checked(store, QStringLiteral("mask_blur_alt"), cb_mask_blur_alt, false);
    restore_fader(store, QStringLiteral("mask_enlarge"), fader_mask_enlarge, 0);
    restore_checked(store, QStringLiteral("b_show_stain_remover"), b_show_stain_remover, false);
    restore_checked(store, QStringLiteral("cb_output_shrink_rect_as_subject_size"),
                    cb_output_shrink_rect_as_subject_size, false);
    restore_checked(store, QStringLiteral("b_mask_border"), b_mask_border, false);

    // An unknown type paints no background and clicks the image's button,
    // which does nothing while no background image is loaded.
    int const type = read_int(store, QStringLiteral("background_type"), 0);
    if (view != nullptr)
        view->background_type = std::uint8_t(type);
    {
        vg::button_dark* const button = type == 0   ? b_background_transparent
                                        : type == 1 ? b_background_white
                                        : type == 2 ? b_background_black
                                                    : b_background_image;
        if (button != nullptr)
            QTimer::singleShot(0, button, [button] { button->click(); });
    }
    if (dial_background_color != nullptr) {
        int const grey = restore_position(store, QStringLiteral("background_color"), dial_background_color, 0) / 1000;
        if (view != nullptr)
            view->setStyleSheet(QStringLiteral("background:rgb(%1,%1,%1);border-style:none;").arg(grey));
    }
    restore_checked(store, QStringLiteral("b_border_padding"), b_border_padding, false);

    restore_folded(store, QStringLiteral("fold_navigator"), fold_navigator);
    restore_folded(store, QStringLiteral("fold_photo"), fold_photo);
    restore_folded(store, QStringLiteral("fold_mask"), fold_mask);
    restore_folded(store, QStringLiteral("fold_background"), fold_background);
    restore_folded(store, QStringLiteral("fold_shadow"), fold_shadow);
    restore_folded(store, QStringLiteral("fold_theme"), fold_theme);
    restore_folded(store, QStringLiteral("fold_save"), fold_save);

    restore_checked(store, QStringLiteral("cb_rotation_bilinear"), cb_rotation_bilinear, true);
    restore_checked(store, QStringLiteral("cb_rotation_correction"), cb_rotation_correction, false);
    restore_dial(store, QStringLiteral("dial_rotation"), dial_rotation, 0);
    // An absent value is the knob's start value; 0 would leave every LUT unapplied.
    restore_dial(store, QStringLiteral("dial_lut"), dial_lut, 100);
    if (chroma_key_variant) {
        restore_position(store, QStringLiteral("chroma_factor"), dial_chroma_factor, 0);
        restore_position(store, QStringLiteral("desaturate_key"), dial_desaturate_key, 0);
    }
    restore_checked(store, QStringLiteral("artificial_shadow"), cb_artificial_shadow, false);
    restore_fader(store, QStringLiteral("shadow_blur"), fader_shadow_blur, 150);
    restore_fader(store, QStringLiteral("shadow_strength"), fader_shadow_strength, 100);
    restore_fader(store, QStringLiteral("shadow_vertical_offset"), fader_shadow_vertical_offset, 50);

    // The knobs keep the points on their track.
    if (black_white_point != nullptr) {
        black_white_point->disable_notifier();
        black_white_point->set_value_black(read_float(store, QStringLiteral("value_black"), 0));
        black_white_point->set_value_white(read_float(store, QStringLiteral("value_white"), 1));
        black_white_point->set_value_black_manual(read_float(store, QStringLiteral("value_black_manual"), 0));
        black_white_point->set_value_white_manual(read_float(store, QStringLiteral("value_white_manual"), 1));
        black_white_point->set_value_midrange(read_float(store, QStringLiteral("value_midrange"), 0.5f));
        black_white_point->enable_notifier();
        // Placing the handle brings the midrange within 0..1 before the
        // reopened files compose a mask with it.
        black_white_point->update_value_midrange_by_value();
    }

    image_buffer_limit = stored_buffer_limit(store);

    // Without the previous run's files the save panel shows its size controls
    // and the background panel hides its blur.
    if (read_bool(store, QStringLiteral("settings_reopen"), true))
        reopen_last_files();
    else
        QTimer::singleShot(10, this, [this] { show_start_up_output_controls(); });
}

void MainWindow::reopen_last_files()
{
    QSettings const& store = settings;
    // Without a stored keying colour the panel's own choice stays (green), as
    // the radio keys do.
    if (chroma_key_variant && store.contains(QStringLiteral("chromakey_color"))) {
        chromakey_color = read_int(store, QStringLiteral("chromakey_color"), 0);
        vg::button_dark* const key = chromakey_color == 2   ? b_key_green
                                     : chromakey_color == 1 ? b_key_red
                                                            : b_key_blue;
        if (key != nullptr)
            key->setChecked(true);
    }

    // What the loaders would store is what the store holds already; the flag
    // goes however the block is left.
    {
        vg::global_storage<std::string, bool>::insert("hv_dont_save_settings", true);
        on_scope_exit const held([] { vg::global_storage<std::string, bool>::erase("hv_dont_save_settings"); });
        // The last photo and mask shot decode side by side while the
        // background loads.
        decode_pair_ahead(read_string(store, QStringLiteral("settings_file_last_photo"), QString()),
                          read_string(store, QStringLiteral("settings_file_last_mask"), QString()));
        load_background(read_string(store, QStringLiteral("settings_file_last_background"), QString()), false,
                        false);
        load_photo(read_string(store, QStringLiteral("settings_file_last_photo"), QString()), false, false, true,
                   true);
        if ((brush_layer.width() <= 0 || brush_layer.height() <= 0) && photo && photo.width() > 0 &&
            photo.height() > 0) {
            brush_layer = vg::image_unified_w8(photo.width(), photo.height(), false);
            for (int y = 0; y < brush_layer.height(); ++y)
                std::memset(brush_layer.data_row(y), 127, static_cast<std::size_t>(brush_layer.width()));
        }
        if (mask_file_variant)
            load_mask(read_string(store, QStringLiteral("settings_file_last_mask"), QString()), false, false, true,
                      true);
        // No stored LUT: the window starts without one, so there is nothing
        // to unload (and no empty key to write).
        QString const lut_path = read_string(store, QStringLiteral("path_lut"), QString());
        if (!lut_path.isEmpty())
            load_lut(lut_path);
        // A scale that is not positive or would not fit the scene is refused
        // there.
        set_photo_scale(float(read_int(store, QStringLiteral("settings_file_last_scale"), 1000000)) / 1000000.0f);

        int const x = read_int(store, QStringLiteral("settings_file_last_offset_x"), 0);
        int const y = read_int(store, QStringLiteral("settings_file_last_offset_y"), 0);
        for (scene_image* item : {scene_photo, scene_photo_external})
            if (item != nullptr) {
                item->offset_x = x;
                item->offset_y = y;
            }
        update_photo_offset();
        if (label_offset_x != nullptr)
            label_offset_x->setText(QString::number(x));
        if (label_offset_y != nullptr)
            label_offset_y->setText(QString::number(y));
    }
    fit(false);
}

void MainWindow::on_settings_clicked()
{
    hv_dialog_settings dialog(this);

    QRect const outer = geometry();
    QRect const inner = dialog.geometry();
    QRect const centred(QPoint((outer.left() + outer.right()) / 2 - (inner.right() - inner.left()) / 2,
                               (outer.top() + outer.bottom()) / 2 - (inner.bottom() - inner.top()) / 2),
                        inner.size());
    QScreen* const screen_of_window = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (screen_of_window != nullptr && screen_of_window->availableGeometry().contains(centred))
        dialog.move(centred.topLeft());

    QString const language = vg::get_language_suffix(QStringLiteral("lang"));
    vg::in_modal_loop([&dialog] { return dialog.exec(); });

    vg::global_storage<std::string, int>::set("custom_core_count", configured_core_count(settings));
    if (view != nullptr)
        view->init_background();

    QString const profile = read_string(settings, QStringLiteral("d50_fallback_profile"), QStringLiteral("srgb"));
    if (profile == QLatin1String("srgb"))
        vg::image_freeimage::non_d50_profile_fallback = 0;
    else if (profile == QLatin1String("adobe"))
        vg::image_freeimage::non_d50_profile_fallback = 1;

    if (vg::get_language_suffix(QStringLiteral("lang")) != language) {
        QMessageBox::StandardButton const answer = vg::message_box::question(
            this, tr("Application language changed"),
            tr("The application language has been changed.\nThe application needs to be restarted to use the new "
               "language."),
            tr("Continue working"), tr("Quit now"), QMessageBox::Yes);
        // "Quit now" ends the program as Ctrl+Q does, through the window's
        // close: its question, Auto Save and the controller's notice. Left
        // open (Abort, or a close that waits for an action under way), the
        // window works on with the settings just made.
        if (answer == QMessageBox::No && close())
            return;
    }

    set_output_filename();
    update_images(nullptr, false);
    image_buffer_limit = stored_buffer_limit(settings);
}
