// What the controls of the Mask panel do. Most handlers end in a
// recomposition of the current view; the value controls keep their number in
// the text field, the faders being a logarithmic way to set it.

#include "main_window/main_window.h"

#include "viewport/vg_dial.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// A button that was never made counts as unchecked. The timer handler further down relies on this,
// because the chroma key variant builds its panel without the rotation correction box.
bool is_checked(QAbstractButton const* button)
{
    return button != nullptr && button->isChecked();
}

// Remover and enlarge texts stop at these; the blur text at 100 too.
constexpr int remover_cap = 999;
// A position p reads as 10^(p/1000), so this cap is met at position 2000 and remover_cap at 3000.
// Higher positions go on reading the cap.
constexpr int enlarge_cap = 100;
constexpr int blur_cap = 100;

}  // namespace

// Turns a fader position into the number shown: every 1000 positions multiply it by ten, and the
// fraction is cut off. Position 698 gives 4.99 and reads 4, 699 gives 5.0003 and reads 5, 2000
// reads 100.
int MainWindow::value_text_number(int position, int cap)
{
    // 10^0 is 1, so without this case the zero end of the fader would read 1.
    if (position == 0)
        return 0;
    double const value = std::trunc(std::pow(10.0, position / 1000.0));
    // The cap is compared while the value is still a double, so a power too large for an int never
    // reaches the cast.
    return value >= cap ? cap : static_cast<int>(value);
}

// The inverse of value_text_number(): looks near the exact logarithm for the lowest position that
// reads back as the same number. A number above the cap is taken as the cap, so 5000 with a cap of
// 999 gives position 3000.
int MainWindow::value_text_position(int number, int cap)
{
    // Zero and negative numbers have no logarithm; they go to position 0, which reads 0.
    if (number <= 0)
        return 0;
    number = std::min(number, cap);
    double const exact = 1000.0 * std::log10(static_cast<double>(number));
    // trunc(1000 log10 n) can land on a position whose text is smaller (5
    // gives 698, which reads 4): the number would not survive a restart.
    int const above = static_cast<int>(std::ceil(exact));
    // For 5 the exact place is 698.97, so the search runs from 697 to 700 and stops at 699. The
    // step past the rounded-up place is needed for 1: its exact place is 0, which reads 0, and
    // position 1 is the first to read 1.
    for (int position = std::max(0, above - 2); position <= above + 1; ++position)
        if (value_text_number(position, cap) == number)
            return position;
    // Towards the top, neighbouring positions lie more than one number apart, so some numbers have
    // no position of their own. With a cap of 999, 996 falls between 2998 (reads 995) and 2999
    // (reads 997) and gets 2998.
    return static_cast<int>(std::trunc(exact));
}

// ---- Mask shift ----

void MainWindow::on_shift_mask_up_clicked()
{
    // Up adds to y while the label shows -y: one step of 5 from 0 stores 5 and shows -5. All four
    // direction handlers keep this sign rule, so offset and label have to change together.
    mask_shift.ry() += shift_value();
    label_mask_shift_y->setText(QString::number(-mask_shift.y()));
    update_images();
    settings_changed = true;
}

void MainWindow::on_shift_mask_down_clicked()
{
    mask_shift.ry() -= shift_value();
    label_mask_shift_y->setText(QString::number(-mask_shift.y()));
    update_images();
    settings_changed = true;
}

void MainWindow::on_shift_mask_left_clicked()
{
    mask_shift.rx() += shift_value();
    label_mask_shift_x->setText(QString::number(-mask_shift.x()));
    update_images();
    settings_changed = true;
}

void MainWindow::on_shift_mask_right_clicked()
{
    mask_shift.rx() -= shift_value();
    label_mask_shift_x->setText(QString::number(-mask_shift.x()));
    update_images();
    settings_changed = true;
}

void MainWindow::on_reset_mask_shift_clicked()
{
    reset_mask_shift(true);
    if (view_mode == 4)
        update_images();
    settings_changed = true;
}

// ---- Keying colour and colour spill (chroma key) ----

namespace {

// Shared by the three colour buttons; key is 1 for red, 2 for green and 3 for blue. The same
// number goes into the settings, so renumbering would change what stored values mean. The
// histogram is recalculated for the new key before the view is recomposed.
void set_key_colour(MainWindow& w, int key)
{
    w.chromakey_color = key;
    w.settings_changed = true;
    if (w.black_white_point != nullptr) {
        w.black_white_point->histogram.calculate_chroma(w.photo, key);
        w.black_white_point->update();
    }
    w.update_images();
    w.settings.setValue(QStringLiteral("chromakey_color"), key);
}

}  // namespace

void MainWindow::on_key_green_clicked()
{
    set_key_colour(*this, 2);
}

void MainWindow::on_key_blue_clicked()
{
    set_key_colour(*this, 3);
}

void MainWindow::on_key_red_clicked()
{
    set_key_colour(*this, 1);
}

void MainWindow::on_mask_fold_state_changed(bool open)
{
    // The casts give the list one element type, whatever classes the labels have.
    for (QWidget* label : {static_cast<QWidget*>(label_recover_colors), static_cast<QWidget*>(label_desaturate_key)})
        if (label != nullptr)
            label->setVisible(open);
}

void MainWindow::on_chroma_factor_changed()
{
    settings_changed = true;
    update_images();
}

void MainWindow::on_desaturate_key_changed()
{
    settings_changed = true;
    update_images();
}

// ---- AI mask buttons ----

void MainWindow::on_calculate_ai_mask_clicked()
{
    // Both buttons go off before the calculation starts, so neither can start a second one on top
    // of it. This handler does not switch them on again.
    b_calculate_ai_mask->setEnabled(false);
    b_calculate_ai_folder->setEnabled(false);
    calc_ai_mask(false, false);
}

void MainWindow::on_auto_ai_mask_toggled()
{
    // Ticking the box calculates at once if no mask is ready yet; unticking calculates nothing.
    // The choice is stored in both cases.
    if (cb_auto_ai_mask->isChecked() && !ai_mask_ready)
        calc_ai_mask(false, false);
    settings.setValue(QStringLiteral("auto_ai_mask"), cb_auto_ai_mask->isChecked());
}

void MainWindow::on_calculate_ai_folder_clicked()
{
    // The same button starts and aborts the run. During a run a click raises the abort flag and
    // disables the button, so the abort is asked for once; the run itself is not stopped from
    // here.
    if (ai_folder_running != 0) {
        ai_folder_abort = true;
        b_calculate_ai_folder->setEnabled(false);
        b_calculate_ai_folder->setText(tr("Please wait..."));
        return;
    }
    // Clicked while another action lets events through: dropped, as a step
    // is.
    if (subject_changing())
        return;
    // The run steps from photo to photo, waiting on the task in between:
    // one piece, as a folder export is.
    ai_folder_piece = std::make_unique<subject_change>(*this);
    // Pins the width the button has now, so that the changes of its text do not shift the layout.
    b_calculate_ai_folder->setFixedWidth(b_calculate_ai_folder->width());
    b_calculate_ai_mask->setEnabled(false);
    b_calculate_ai_folder->setText(tr("Abort"));
    // An aborted run leaves this flag true, so it has to be cleared before the new run starts.
    ai_folder_abort = false;
    calc_ai_mask(true, false);
}

// ---- Black and white points ----

void MainWindow::on_auto_optimize_toggled()
{
    settings_changed = true;
    vg::black_white_point_optimizer& o = *black_white_point;
    // The notifier stays off while the values are replaced one by one and the midrange still
    // belongs to the old pair. An early return before enable_notifier() would leave it off.
    o.disable_notifier();
    // Ticked, the points come from the histogram. Unticked, they come from the manual values,
    // which on_optimizer_knot_moved() keeps up to date, so the pair last set by hand returns.
    if (cb_auto_optimize->isChecked()) {
        o.set_value_black(o.histogram.value_black);
        o.set_value_white(o.histogram.value_white);
    } else {
        o.set_value_black(o.value_black_manual);
        o.set_value_white(o.value_white_manual);
        o.set_value_black_manual(o.value_black_manual);
        o.set_value_white_manual(o.value_white_manual);
        o.set_value_black(o.value_black_manual);
        o.set_value_white(o.value_white_manual);
    }
    o.update_value_midrange_by_value();
    o.enable_notifier();
    // Runs from the event loop once this handler has returned, so the setting below is written
    // before the recomposition. With the window as context, the call is dropped if the window is
    // destroyed first.
    QTimer::singleShot(10, this, [this] { update_images(); });
    settings.setValue(QStringLiteral("auto_optimize"), cb_auto_optimize->isChecked());
}

void MainWindow::on_optimizer_knot_moved()
{
    // The flag blocks re-entry: should one of the setters or the checkbox change below report a
    // move of its own, the nested call ends here.
    if (optimizer_busy)
        return;
    optimizer_busy = true;
    settings_changed = true;
    cb_auto_optimize->setChecked(false);
    vg::black_white_point_optimizer& o = *black_white_point;
    // The manual values take the knots' values; the setters then apply them.
    o.set_value_black_manual(o.value_black_manual);
    o.set_value_white_manual(o.value_white_manual);
    o.set_value_black_manual(o.value_black);
    o.set_value_white_manual(o.value_white);
    o.set_value_black(o.value_black_manual);
    o.set_value_white(o.value_white_manual);
    o.update_value_midrange_by_value();
    // Starting a running timer restarts it, so moves at 0, 20 and 40 ms lead to one timeout at 90
    // ms rather than to three recompositions.
    optimizer_timer.start(50);
    optimizer_busy = false;
    o.update_value_midrange_by_value();
}

void MainWindow::on_optimizer_timer_timeout()
{
    border_shrink(false, false);
    update_images();
    if (is_checked(cb_rotation_correction))
        correct_rotation();
}

void MainWindow::on_optimizer_midrange_moved()
{
    if (optimizer_busy)
        return;
    optimizer_busy = true;
    settings_changed = true;
    cb_auto_optimize->setChecked(false);
    black_white_point->update_value_midrange_by_pos();
    update_images();
    // The flag stays up for 100 ms after the recomposition, and moves within that time are
    // dropped. The knot handler tests the same flag, so it is held off as well.
    QTimer::singleShot(100, this, [this] { optimizer_busy = false; });
}

// ---- Subject rectangle and aspect ratio ----

void MainWindow::on_shrink_mask_toggled()
{
    settings_changed = true;
    int const w = chroma_key_variant ? photo.width() : image_mask_rotated.width();
    int const h = chroma_key_variant ? photo.height() : image_mask_rotated.height();
    // The whole image is the starting point for the search and also the final result when the box
    // is unticked.
    rect_output = QRectF(0, 0, w, h);
    // A rectangle set by hand is replaced by the whole image, not searched again.
    if (cb_shrink_mask->isChecked() && !rect_output_user_set)
        mask_shrink();
    update_images();
    settings.setValue(QStringLiteral("shrink_mask"), cb_shrink_mask->isChecked());
}

void MainWindow::on_aspect_ratio_toggled()
{
    update_images();
    settings.setValue(QStringLiteral("cb_aspect_ratio"), cb_aspect_ratio->isChecked());
}

void MainWindow::on_aspect_numerator_changed()
{
    update_images();
    settings.setValue(QStringLiteral("aspect_ratio_numerator"), le_aspect_ratio_numerator->text().toDouble());
}

void MainWindow::on_aspect_denominator_changed()
{
    update_images();
    settings.setValue(QStringLiteral("aspect_ratio_denominator"), le_aspect_ratio_denominator->text().toDouble());
}

// ---- Tools ----

// A tool that is now checked is the only one; the group is not exclusive,
// so clicking the checked tool leaves none.

void MainWindow::on_black_brush_clicked()
{
    check_only_tool(b_brush_black);
}

void MainWindow::on_white_brush_clicked()
{
    check_only_tool(b_brush_white);
}

void MainWindow::on_eraser_clicked()
{
    check_only_tool(b_eraser);
}

void MainWindow::on_black_polygon_clicked()
{
    // Index and node pointer form one selection and are cleared together, -1 standing for none, so
    // that the tool starts without a polygon picked earlier.
    selected_polygon = -1;
    selected_node = nullptr;
    check_only_tool(b_polygon_black);
}

void MainWindow::on_white_polygon_clicked()
{
    selected_polygon = -1;
    selected_node = nullptr;
    check_only_tool(b_polygon_white);
}

// ---- Markings ----

void MainWindow::on_copy_markings_clicked()
{
    brush_layer_clipboard = brush_layer;
    polygons_clipboard = polygons;
}

void MainWindow::on_paste_markings_clicked()
{
    // The polygons are taken over unscaled and even without a photo, so an empty clipboard removes
    // the present ones. An empty brush clipboard, by contrast, leaves the present brush layer
    // alone.
    polygons = polygons_clipboard;
    // Without a photo there is no size to paste the brush layer at: a layer
    // made for none would be spread over the next photo.
    bool const clipboard_has_pixels = brush_layer_clipboard.width() > 0 && brush_layer_clipboard.height() > 0;
    if (clipboard_has_pixels && photo) {
        // A layer copied from a 4000 x 3000 photo is scaled to 2000 x 1500 for a photo of that
        // size; with equal sizes it is taken without resampling.
        if (brush_layer_clipboard.width() == photo.width() && brush_layer_clipboard.height() == photo.height())
            brush_layer = brush_layer_clipboard;
        else
            brush_layer = brush_layer_clipboard.scaled_bilinear(photo.width(), photo.height());
    }
    update_images();
    markings_changed = true;
}

void MainWindow::on_highlight_markings_clicked()
{
    update_images();
}

void MainWindow::on_clear_markings_clicked()
{
    // The blank layer has the size of the photo, and 127 is its neutral value, neither black nor
    // white. Without a photo the layer becomes empty.
    if (photo) {
        vg::image_unified_w8 neutral(photo.width(), photo.height(), false);
        neutral.fill(vg::pixel<1, unsigned char>(127));
        brush_layer = std::move(neutral);
    } else {
        brush_layer = vg::image_unified_w8();
    }
    // Dropped before the polygons are cleared, so that the selection does not outlast what it
    // refers to.
    selected_polygon = -1;
    selected_node = nullptr;
    markings_changed = true;
    settings_changed = true;
    polygons.clear();
    update_images();
}

void MainWindow::on_mask_border_toggled()
{
    settings.setValue(QStringLiteral("b_mask_border"), b_mask_border->isChecked());
    update_images();
}

void MainWindow::on_stain_remover_shown_toggled()
{
    settings.setValue(QStringLiteral("b_show_stain_remover"), b_show_stain_remover->isChecked());
    update_images();
}

// ---- Value controls ----

void MainWindow::on_brush_smoothness_fader_changed(float)
{
    int const v = fader_brush_smoothness->value();
    le_brush_smoothness->setText(v != 0 ? brush_smoothness_text(v) : QStringLiteral("0"));
    // The position of the fader is stored, not the number in the text field.
    settings.setValue(QStringLiteral("brush_smoothness"), static_cast<int>(std::lround(v)));
}

void MainWindow::on_brush_smoothness_text_changed(QString const& text)
{
    bool readable = false;
    // Half-typed text, such as an empty field or a lone minus sign, is not readable and leaves the
    // fader where it is.
    float const n = text.toFloat(&readable);
    if (!readable)
        return;
    fader_brush_smoothness->set_value(float(brush_smoothness_position(n)), false);
    update_images();
}

namespace {

// Shared by the stain, hole and enlarge faders. The setting holds the position, not the number
// shown: a 5 typed into the field is stored as 699.
void remover_fader_changed(MainWindow& w, vg::fader* fader, vg::lineedit* field, int cap, QString const& key)
{
    w.settings_changed = true;
    int const v = fader->value();
    // While the user types, the fader follows the text. Writing the number back would change the
    // text under the cursor, for example 1000 into 999.
    if (!field->hasFocus())
        field->setText(QString::number(MainWindow::value_text_number(v, cap)));
    w.settings.setValue(key, static_cast<float>(v));
    w.update_images();
}

// The way back from text to fader; it stores and recomposes nothing itself. Text that is not a
// whole number, such as an empty field or 12.5, is ignored, and -3 goes to position 0.
void value_text_changed(vg::fader* fader, QString const& text, int cap)
{
    bool readable = false;
    int const n = text.toInt(&readable, 10);
    if (!readable)
        return;
    fader->set_value(static_cast<float>(MainWindow::value_text_position(n, cap)), true);
}

}  // namespace

void MainWindow::on_stain_remover_fader_changed(float)
{
    remover_fader_changed(*this, fader_stain_remover, le_stain_remover, remover_cap, QStringLiteral("stain_remover"));
}

void MainWindow::on_hole_remover_fader_changed(float)
{
    remover_fader_changed(*this, fader_hole_remover, le_hole_remover, remover_cap, QStringLiteral("hole_remover"));
}

void MainWindow::on_mask_enlarge_fader_changed(float)
{
    remover_fader_changed(*this, fader_mask_enlarge, le_mask_enlarge, enlarge_cap, QStringLiteral("mask_enlarge"));
}

void MainWindow::on_dust_remover_text_changed(QString const& text)
{
    value_text_changed(fader_stain_remover, text, remover_cap);
}

void MainWindow::on_hole_remover_text_changed(QString const& text)
{
    value_text_changed(fader_hole_remover, text, remover_cap);
}

void MainWindow::on_mask_enlarge_text_changed(QString const& text)
{
    value_text_changed(fader_mask_enlarge, text, enlarge_cap);
}

void MainWindow::on_mask_blur_text_changed(QString const& text)
{
    value_text_changed(fader_mask_blur, text, blur_cap);
}

void MainWindow::on_mask_blur_slider_moved(int position)
{
    settings_changed = true;
    if (!le_mask_blur->hasFocus())
        le_mask_blur->setText(QString::number(value_text_number(position, blur_cap)));
    settings.setValue(QStringLiteral("mask_blur"), position);
    update_images(nullptr, true);
}

void MainWindow::on_mask_blur_value_changed()
{
    // While the slider is held down, on_mask_blur_slider_moved() does this work, and without the
    // check a drag step could recompose twice. Changes that come from the text field pass through
    // here.
    if (fader_mask_blur->isSliderDown())
        return;
    int const v = fader_mask_blur->value();
    if (!le_mask_blur->hasFocus())
        le_mask_blur->setText(QString::number(value_text_number(v, blur_cap)));
    settings.setValue(QStringLiteral("mask_blur"), v);
    update_images();
}

void MainWindow::on_mask_blur_alt_clicked()
{
    settings_changed = true;
    update_images();
}
