/*
 * Carries out main window commands: resetting the window to an empty subject, starting the export
 * of a folder, switching multithreading, zeroing the mask shift, and refreshing the histogram and
 * zoom displays. The reset empties the images first and then calls the shift and histogram
 * helpers, which work on that emptied state. The variant flags choose which folder, image and
 * message text apply. Both the reset and the folder export look for .brush files, and each waits
 * for pending side file writes before listing them, since a file still being written could be
 * missed.
 */
#include "main_window/main_window.h"
#include "files/side_file_writer.h"

#include "output/hv_dialog_saving.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

namespace {

// Returns paths with the folder in front, sorted by name, so they can go straight to
// QFile::remove. Hidden files count, symbolic links do not.
QStringList side_files_in(QString const& folder)
{
    // QDir takes an empty path as the current directory, so without this check .brush files from
    // an unrelated folder would be listed and, after a reset, deleted.
    if (folder.isEmpty())
        return {};
    QDir const dir(folder, QStringLiteral("*.brush"), QDir::Name, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    QStringList paths;
    for (QFileInfo const& entry : dir.entryInfoList())
        paths << entry.filePath();
    return paths;
}

// Accepts null, so callers need not check whether the external preview exists.
void repaint_external_view(vg_graphics_view_external* external)
{
    if (external != nullptr) {
        external->update();
        external->fit();
    }
}

}  // namespace

// Works from the data outwards: placement and images are emptied first, then the fields and
// controls that showed them. The histogram and output rectangles near the end are therefore
// computed after the old subject was dropped. Answering No to the question keeps the .brush files,
// but the rest of the reset still runs.
void MainWindow::on_reset_clicked()
{
    settings_changed = true;
    // The kind buttons keep their state; the view draws the checkerboard.
    view->background_type = 0;

    if (dial_scale != nullptr)
        dial_scale->setValue_float(100, true);
    reset_photo_placement();
    // No recomposition here: the images it would be built from are emptied just below.
    if (mask_file_variant)
        reset_mask_shift(false);
    ai_mask_ready = false;

    photo_original = {};
    photo = {};
    mask_photo = {};
    mask_plane = {};
    image_mask_rotated = {};
    image_mask_optimized = {};
    brush_layer = {};
    stains_layer = {};
    image_mask_polygons = {};
    image_view = {};
    image_view_external = {};
    background_display = {};
    background_view_image = {};
    background_external_image = {};
    background = {};

    view_mode = 0;
    show_view_mode(0);
    if (b_reset_lut != nullptr)
        b_reset_lut->click();

    for (vg::lineedit* field : {le_file_photo, le_file_mask, le_file_background})
        if (field != nullptr)
            field->setText(QString());
    if (cb_detect_newcomer != nullptr)
        cb_detect_newcomer->setChecked(false);

    for (QWidget* control : std::initializer_list<QWidget*>{
             b_background_image, label_shift, label_scale, dial_scale, dial_scale_text, label_offset_y, label_offset_x,
             b_fit_photo, b_shift_photo_up, b_shift_photo_down, b_shift_photo_left, b_shift_photo_right})
        if (control != nullptr)
            control->hide();

    // Side files lie next to the mask shots, or next to the photos where
    // there are none.
    QString const folder = mask_file_variant ? mask_folder : photo_folder;
    if (!folder.isEmpty()) {
        QString const text =
            mask_file_variant
                ? tr("Halvern saves drawn brushes and some other information in files ending with .brush.\nDo "
                     "you want to remove all .brush files in \"%1\"?")
                : tr("Tintwell saves drawn brushes and some other information in files ending with .brush.\nDo "
                     "you want to remove all .brush files in \"%1\"?");
        QMessageBox::StandardButton const answer =
            vg::message_box::question(nullptr, tr("Delete all brush files?"), text.arg(folder),
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            // None being written may come back afterwards.
            brush_file::side_files().wait_for_all();
            // Listed after the wait, so files finished in the meantime are included.
            for (QString const& path : side_files_in(folder))
                QFile::remove(path);
        }
    }

    if (black_white_point != nullptr) {
        // The notifier is off while the values change one by one, so half-reset combinations are
        // not announced. Black and white are set before the midrange handle is placed, because its
        // position lies between them: with 0, 1 and a midrange of 0.5 it returns to its neutral
        // place.
        black_white_point->disable_notifier();
        black_white_point->reset_knots();
        black_white_point->set_value_black_manual(0);
        black_white_point->set_value_white_manual(1);
        black_white_point->set_value_black(0);
        black_white_point->set_value_white(1);
        black_white_point->set_value_midrange(0.5f);
        black_white_point->update_value_midrange_by_value();
        black_white_point->enable_notifier();
        update_histogram();
    }

    // Read after the images were replaced by empty ones, so the last subject's size does not live
    // on in the rectangles.
    int const w = chroma_key_variant ? photo.width() : image_mask_rotated.width();
    int const h = chroma_key_variant ? photo.height() : image_mask_rotated.height();
    rect_output = QRectF(0, 0, w, h);
    rect_subject = QRect(0, 0, w, h);
    rect_output_previous = rect_output;

    if (tool_buttons != nullptr)
        for (QAbstractButton* button : tool_buttons->buttons())
            button->setChecked(false);
    if (b_highlight_markings != nullptr)
        b_highlight_markings->setChecked(true);
    if (b_mask_border != nullptr)
        b_mask_border->setChecked(false);

    repaint_external_view(external_view);
    update();
}

// Only prepares the export: it checks that there is something to save, settles which settings
// apply and queues the run, which starts once this handler has returned to the event loop. Both
// early returns come before the hold is taken, so they leave nothing to release.
void MainWindow::on_save_folder_clicked()
{
    // Clicked while another action lets events through: dropped, as a step
    // is.
    if (subject_changing())
        return;
    // A photo is enough in the variants without mask files; with them the rotated mask must also
    // have a width and height above zero.
    bool const output_possible =
        static_cast<bool>(photo) && (!mask_file_variant || (image_mask_rotated.width() > 0 && image_mask_rotated.height() > 0));
    if (!output_possible) {
        dialog_saving->hide();
        vg::message_box::critical(
            nullptr, tr("Error"),
            mask_file_variant ? tr("There's no output image which could be saved.\nYou need to load a photo and a "
                                   "mask in the same size first.")
                              : tr("There's no output image which could be saved.\nYou need to load a photo first."),
            QMessageBox::Ok);
        return;
    }

    // The question and the run are one piece: nothing the controller or
    // the hot folder sends changes the subject in between.
    hold_for_folder_export();
    set_output_filename();

    // The side files lie next to the mask shots, or next to the photos in
    // the variants without mask shots; those being written count.
    brush_file::side_files().wait_for_all();
    // Without side files there is nothing to choose between, so the question is skipped.
    if (side_files_in(mask_file_variant ? mask_folder : photo_folder).isEmpty()) {
        folder_use_current_settings = true;
    } else {
        // The first button text stands for Yes, the second for No, which is also the default. An
        // answer other than Yes means the settings from the brush files.
        QMessageBox::StandardButton const answer = vg::message_box::question(
            this, tr("Use current settings or settings from brush files?"),
            tr("Do you want to use the current settings for every image or use the brush files with existing "
               "settings?"),
            tr("Current settings"), tr("Settings from brush files"), QMessageBox::No);
        folder_use_current_settings = answer == QMessageBox::Yes;
    }
    // The person who clicked hears at the end what could not be saved.
    folder_export_from_window = true;
    // By name: the folder export is a slot of the saving code.
    QTimer::singleShot(0, this, SLOT(slot_save_folder()));
}

// Reached through the log window's "multithreading" command. With a configured count of 6,
// switching off stores 1 and switching on again stores 6.
void MainWindow::toggle_multithreading()
{
    multithreading = !multithreading;
    if (!multithreading) {
        vg::global_storage<std::string, int>::set("custom_core_count", 1);
        std::cout << "Multithreading mode has been disabled." << std::endl;
    } else {
        // Back to the count the settings ask for, a custom one included.
        vg::global_storage<std::string, int>::set("custom_core_count", configured_core_count(settings));
        std::cout << "Multithreading mode has been enabled." << std::endl;
    }
}

// With recompose false the composed images stay as they are and only the views are repainted, so
// the caller must rebuild or drop them itself.
void MainWindow::reset_mask_shift(bool recompose)
{
    mask_shift = QPoint(0, 0);
    settings_changed = true;
    if (!chroma_key_variant) {
        if (label_mask_shift_x != nullptr)
            label_mask_shift_x->setText(QStringLiteral("%1").arg(mask_shift.x()));
        if (label_mask_shift_y != nullptr)
            label_mask_shift_y->setText(QStringLiteral("%1").arg(mask_shift.y()));
    }
    if (recompose)
        update_images();
    repaint_external_view(external_view);
    update();
}

void MainWindow::update_histogram()
{
    if (black_white_point == nullptr)
        return;
    // A reference to the widget's own histogram: it is filled in place, and the update at the end
    // shows it.
    vg::color_histogram& histogram = black_white_point->histogram;
    if (chroma_key_variant) {
        histogram.calculate_chroma(photo, chromakey_color);
    } else if (!mask_file_variant) {
        // The plane's bytes are read directly as 8-bit pixels, so it must hold one byte per pixel.
        histogram.calculate_w8(vg::image_access<vg::pixel_w>{reinterpret_cast<vg::pixel_w*>(mask_plane.data()),
                                                             mask_plane.width(), mask_plane.height(), 0});
    } else if (mask_photo.bytes_per_pixel() == 1) {
        histogram.calculate_w8(mask_photo.to_image_access_w8());
    } else {
        // Mask shots that are not one byte per pixel are read as 32-bit ARGB.
        histogram.calculate_argb32(mask_photo.to_image_access_argb32());
    }
    black_white_point->update();
}

// Runs through the view's zoom_changed callback. The view's horizontal scale is the zoom factor,
// so 0.5 is shown as 50 percent.
void MainWindow::display_zoom()
{
    float const m = float(view->transform().m11());
    float const percent = m * 100;
    // The whole part picks the decimals before rounding: 6.25 gives "6.25%", 50 gives "50.0%", and
    // 150 gives "150%" with a leading space from the minimum width of 4. A zoom of 99.96 still
    // counts as below 100 and reads "100.0%".
    int const p = int(std::trunc(percent));
    if (combo_zoom != nullptr && combo_zoom->lineEdit() != nullptr)
        combo_zoom->lineEdit()->setText(
            QStringLiteral("%1%").arg(double(percent), 4, 'f', p < 10 ? 2 : p < 100 ? 1 : 0));
    // Beyond the fader's range the knob rests at its end, while the text above keeps the real
    // zoom.
    if (fader_zoom != nullptr)
        fader_zoom->set_value(std::clamp(percent, float(fader_zoom->minimum()), float(fader_zoom->maximum())), false);
}
