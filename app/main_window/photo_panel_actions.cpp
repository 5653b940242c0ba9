// What the Photo panel's controls do (and the Mask panel's Open button):
// opening photo, mask and LUT files, moving and scaling the photo over a
// background image, the automation and orientation switches and the LUT
// controls.

#include "main_window/main_window.h"

#include "files/image_buffer.h"
#include "frame/settings_value.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/global_storage.h>
#include <vg/files/freeimage_file_types.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/label.h>
#include <vg/widgets/modal_loop.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <string>

namespace {

QString pictures_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');
}

// Names no folder, so that a first start opens in the Pictures folder.
QString const no_stored_folder = QStringLiteral("qzvxkwjqpfyhgbmtlrnsdcvoaiuexqzw");

bool in_remote_mode()
{
    return vg::global_storage<std::string, bool>::get("in_remote_mode", false);
}

QString image_files_filter()
{
    return MainWindow::tr("All Supported Image Files") + QStringLiteral(" (") +
           vg::freeimage_file_extensions::filter_normal().join(QLatin1Char(' ')) + QStringLiteral(")");
}

// A start folder the dialog can open; the file name makes it open inside.
QString dialog_start(QString folder)
{
    if (!QDir().exists(folder))
        folder = pictures_folder();
    return folder + QStringLiteral("dummy.file");
}

struct shown_sizes {
    QSize photo, mask;
    explicit shown_sizes(MainWindow const& w)
        : photo(w.photo.width(), w.photo.height()), mask(w.image_mask_rotated.width(), w.image_mask_rotated.height())
    {
    }
    bool operator!=(shown_sizes const& o) const { return photo != o.photo || mask != o.mask; }
};

void fit_on_size_change(MainWindow& w, shown_sizes const& before)
{
    if (shown_sizes(w) != before && w.b_zoom_fit != nullptr)
        QTimer::singleShot(0, w.b_zoom_fit, &QAbstractButton::click);
}

// The shift arrows: both scene items move by the step the held keys ask for.
void shift_photo(MainWindow& w, int dx, int dy)
{
    for (scene_image* item : {w.scene_photo, w.scene_photo_external})
        if (item != nullptr) {
            item->offset_x += dx;
            item->offset_y += dy;
        }
    w.settings_changed = true;
    w.update_photo_offset();
    if (w.scene_photo != nullptr) {
        if (dy != 0 && w.label_offset_y != nullptr)
            w.label_offset_y->setText(QString::number(w.scene_photo->offset_y));
        if (dx != 0 && w.label_offset_x != nullptr)
            w.label_offset_x->setText(QString::number(w.scene_photo->offset_x));
    }
    w.save_settings();
    if (w.view_mode == 4)
        w.update_images();
    if (w.external_view != nullptr) {
        w.external_view->update();
        w.external_view->fit();
    }
    w.update();
}

}  // namespace

QString MainWindow::ask_open_file_name(QString const& caption, QString const& start, QString const& filter)
{
    QString const path = vg::in_modal_loop([&] {
        return test_seam_open_dialog ? test_seam_open_dialog(caption, start, filter)
                                     : QFileDialog::getOpenFileName(this, caption, start, filter);
    });
    QCoreApplication::processEvents();
    return path;
}

void MainWindow::connect_photo_panel_switches()
{
    connect(cb_detect_newcomer, &QAbstractButton::toggled, this, &MainWindow::on_detect_newcomer_toggled);
    connect(cb_auto_save, &QAbstractButton::toggled, this, &MainWindow::on_auto_save_toggled);
}

void MainWindow::connect_photo_panel_actions(QAbstractButton* open_photo, QAbstractButton* open_lut)
{
    connect(open_photo, &QAbstractButton::clicked, this, &MainWindow::on_open_photo_clicked);
    connect(b_previous_photo, &QAbstractButton::clicked, this, &MainWindow::on_previous_photo_clicked);
    connect(b_next_photo, &QAbstractButton::clicked, this, &MainWindow::on_next_photo_clicked);
    connect(b_shift_photo_up, &QAbstractButton::clicked, this, &MainWindow::on_shift_photo_up_clicked);
    connect(b_shift_photo_down, &QAbstractButton::clicked, this, &MainWindow::on_shift_photo_down_clicked);
    connect(b_shift_photo_left, &QAbstractButton::clicked, this, &MainWindow::on_shift_photo_left_clicked);
    connect(b_shift_photo_right, &QAbstractButton::clicked, this, &MainWindow::on_shift_photo_right_clicked);
    connect(b_fit_photo, &QAbstractButton::clicked, this, &MainWindow::on_reset_photo_shift_clicked);
    connect(cb_ignore_orientation, &QAbstractButton::toggled, this, &MainWindow::on_ignore_orientation_toggled);
    connect(open_lut, &QAbstractButton::clicked, this, &MainWindow::on_open_lut_clicked);
    connect(b_reset_lut, &QAbstractButton::clicked, this, &MainWindow::on_reset_lut_clicked);
    connect(b_lut_enabled, &QAbstractButton::clicked, this, &MainWindow::on_lut_disabled_toggled);
    dial_scale->on_change = [this](float value) { on_photo_scale_changed(value); };
    dial_lut->on_change = [this](float) { on_lut_intensity_changed(); };
}

void MainWindow::on_open_photo_clicked()
{
    // Clicked while another change lets events through: dropped, as a
    // step is.
    if (subject_changing())
        return;
    bool const save_when_left =
        !settings_value::read_bool(settings, QStringLiteral("auto_save_only_when_loading"), false);
    if (save_when_left) {
        // Saved as the subject is about to be left; when it is (a photo
        // chosen, another subject loaded meanwhile, closing) the same
        // result is not written again.
        saving_before_leaving = true;
        auto_save();
        saving_before_leaving = false;
    }
    // While the dialog is up the controller and the hot folder go on: the
    // subject the chosen photo replaces is the one shown when it comes in.
    QString const saved_photo = photo_path;
    QString const saved_mask = mask_path;
    QString const start =
        dialog_start(settings_value::read_string(settings, QStringLiteral("path_photo"), no_stored_folder) +
                     QLatin1Char('/'));
    QString const file = ask_open_file_name(tr("Open Photo"), start, image_files_filter());
    if (file.isEmpty())
        return;

    subject_change const change(*this);
    shown_sizes const before(*this);
    if (save_when_left && (photo_path != saved_photo || mask_path != saved_mask))
        auto_save();
    if (!mask_file_variant)
        save_brush(false, QString());
    // The loader moves the folder under watch.
    settings.setValue(QStringLiteral("path_photo"), QFileInfo(file).absolutePath() + QLatin1Char('/'));
    load_photo(file, true, true, true, true);
    fit_on_size_change(*this, before);
    refresh_detect_newcomer_list();
}

void MainWindow::on_open_mask_clicked()
{
    if (subject_changing())
        return;
    QString const stored = settings_value::read_string(
        settings, QStringLiteral("path_photo"),
        settings_value::read_string(settings, QStringLiteral("photo_path"), pictures_folder()));
    QString const file =
        ask_open_file_name(tr("Open Mask"), dialog_start(stored + QLatin1Char('/')), image_files_filter());
    if (file.isEmpty())
        return;

    subject_change const change(*this);
    shown_sizes const before(*this);
    save_brush(false, QString());
    // The loader moves the folder under watch.
    settings.setValue(QStringLiteral("path_photo"), QFileInfo(file).absolutePath() + QLatin1Char('/'));
    load_mask(file, true, true, true, true);
    fit_on_size_change(*this, before);
    refresh_detect_newcomer_list();
}

void MainWindow::on_shift_photo_up_clicked()
{
    shift_photo(*this, 0, -shift_value());
}

void MainWindow::on_shift_photo_down_clicked()
{
    shift_photo(*this, 0, shift_value());
}

void MainWindow::on_shift_photo_left_clicked()
{
    shift_photo(*this, -shift_value(), 0);
}

void MainWindow::on_shift_photo_right_clicked()
{
    shift_photo(*this, shift_value(), 0);
}

void MainWindow::on_reset_photo_shift_clicked()
{
    set_photo_scale(1.0f);
    reset_photo_placement();
    if (view_mode == 4)
        update_images();
}

void MainWindow::on_photo_scale_changed(float value)
{
    // The start-up restore sets the knob; that is no change of this photo.
    if (!constructed)
        return;
    settings_changed = true;
    set_photo_scale(value / 100.0f);
    if (view_mode == 4)
        update_images();
}

void MainWindow::on_detect_newcomer_toggled()
{
    // Whatever lies in the folders now was there before the switch.
    if (cb_detect_newcomer->isChecked())
        refresh_detect_newcomer_list();
    if (!in_remote_mode())
        settings.setValue(QStringLiteral("detect_newcomer"), cb_detect_newcomer->isChecked());
}

void MainWindow::on_auto_save_toggled()
{
    if (!in_remote_mode())
        settings.setValue(QStringLiteral("auto_save"), cb_auto_save->isChecked());
}

void MainWindow::on_ignore_orientation_toggled(bool checked)
{
    // Every picture held for a later load was turned by the old rule: the
    // buffered ones, those decoded ahead for the next step and those handed
    // over to the loads of a pair.
    image_buffer.clear();
    shots_ahead.drop();
    image_file_loading::forget_handed_over();
    if (!in_remote_mode())
        settings.setValue(QStringLiteral("ignore_orientation"), checked);
    if (view_mode == 4)
        update_images();
}

void MainWindow::on_open_lut_clicked()
{
    QString const stored = settings_value::read_string(
        settings, QStringLiteral("path_lut"),
        settings_value::read_string(settings, QStringLiteral("photo_path"), pictures_folder()));
    QString const path = ask_open_file_name(tr("Open Lookup Table"), stored + QStringLiteral("dummy.file"),
                                            tr("LUT Files (*.cube *.3dl *.vglut)"));
    if (path.isEmpty())
        return;
    settings.setValue(QStringLiteral("path_lut"), path);
    load_lut(path);
    update_images();
}

void MainWindow::on_reset_lut_clicked()
{
    settings_changed = true;
    unload_lut();
    update_images();
}

void MainWindow::on_lut_disabled_toggled()
{
    settings_changed = true;
    lut_disabled = !b_lut_enabled->isChecked();
    settings.setValue(QStringLiteral("lut_disabled"), lut_disabled);
    update_images();
}

void MainWindow::on_lut_intensity_changed()
{
    // The start-up restore sets the knob; a LUT stored as switched off
    // stays off.
    if (!constructed)
        return;
    settings_changed = true;
    if (!b_lut_enabled->isChecked())
        b_lut_enabled->click();
    update_images();
    settings.setValue(QStringLiteral("dial_lut"),
                      static_cast<float>(dial_lut->QAbstractSlider::value()) / 1000.0f);
}
