/*
 * Builds the panel that rotates the photo and gives it an artificial shadow, and handles its
 * controls. A turn of the dial is stored at once and applied 200 ms later, when the mask is
 * rotated again and the view recomposed; the correction box rebuilds the photo from photo_original
 * straight away. The shadow faders write their value into the text fields, and the text change is
 * what recomposes. In the chroma key variant the rotation controls are hidden or never made, so
 * code shared by both variants tests their pointers. The two mode buttons join the group of the
 * mask tools, where check_only_tool() unchecks the others.
 */
#include "main_window/main_window.h"

#include "files/image_file_loading.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The validator belongs to the field and is deleted with it. It restrains typing only: setText(),
// which the fader handlers use, is not checked against the range.
vg::lineedit* make_shadow_field(QString const& text, int minimum, int maximum)
{
    auto* field = new vg::lineedit(text, nullptr);
    field->setFixedWidth(30);
    field->setValidator(new QIntValidator(minimum, maximum, field));
    return field;
}

// Made without a parent; the button gets one when the layout it is put into is installed on a
// widget.
vg::button_dark* make_mode_button(QString const& text, QString const& tooltip)
{
    auto* button = new vg::button_dark(text, nullptr);
    button->setCheckable(true);
    button->setFixedHeight(22);
    button->setToolTip(tooltip);
    return button;
}

// Gives the pixels as 32-bit ARGB without copying them, so the view is valid only as long as the
// image keeps its buffer. Any other pixel size would make the cast read wrong data, so such an
// image, like a null or empty one, yields an empty view.
vg::image_access<vg::pixel_argb> photo_view(vg::image_unified_freeimage& image)
{
    if (!image || image.bytes_per_pixel() != 4 || image.width() <= 0 || image.height() <= 0)
        return {};
    return {reinterpret_cast<vg::pixel_argb*>(image.data_row(0)), image.width(), image.height(), 0};
}

// The same for a mask plane. It owns nothing either, and a plane without pixels gives an empty
// view.
vg::image_access<vg::pixel_w> plane_view(vg::image_unified_w8& plane)
{
    if (plane.width() <= 0 || plane.height() <= 0)
        return {};
    return {reinterpret_cast<vg::pixel_w*>(plane.data()), plane.width(), plane.height(), 0};
}

}  // namespace

void MainWindow::add_modifications_cell(QVBoxLayout* column)
{
    // All widgets are made first and the handlers connected at the end, so no handler can run
    // while a control it uses is still missing. Outside the chroma key variant tool_buttons has to
    // exist before this call.
    fold_shadow = make_panel_fold(tr("Image Manipulations"));
    auto* content = new QGridLayout;
    content->setHorizontalSpacing(4);
    content->setVerticalSpacing(4);
    content->setColumnStretch(4, 1);
    content->setRowStretch(1, 1);

    auto* rotation_caption = new vg::label(tr("Rotation:"));
    dial_rotation = new vg_dial(-180, 180, 0);
    dial_rotation->setFixedSize(39, 41);
    dial_rotation->setToolTip(tr("Rotate the image.\nYou can also hold the alt key in the view and rotate by moving "
                                 "the mouse while holding a mouse button."));
    dial_rotation->decimals = 2;
    dial_rotation->on_paint = dial_raster_paint_hook;
    dial_rotation_text = new vg_dial_text(-180, 180, QStringLiteral("%1°"));
    dial_rotation_text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dial_rotation_text->setFixedWidth(55);
    // Dial and text refer to each other: this line lets the text reach the dial, and
    // set_line_edit() below lets the dial reach the text.
    dial_rotation_text->dial = dial_rotation;
    dial_rotation->set_line_edit(dial_rotation_text);

    // First row of the shadow controls. They take rows 1 to 4 below the rotation row, or 0 to 3
    // when that row is left out.
    int shadow_row = 1;
    if (chroma_key_variant) {
        // The angle is still stored and read back, but nothing shows it.
        for (QWidget* widget : std::initializer_list<QWidget*>{rotation_caption, dial_rotation, dial_rotation_text}) {
            // These widgets enter no layout that would give them a parent, so the window takes
            // them over and will delete them.
            widget->setParent(this);
            widget->hide();
        }
        shadow_row = 0;
    } else {
        auto* rotation = new QHBoxLayout;
        rotation->setContentsMargins(0, 0, 0, 0);
        rotation->setSpacing(4);
        rotation->addWidget(rotation_caption);
        rotation->addWidget(dial_rotation);
        rotation->addWidget(dial_rotation_text);

        auto* options = new QGridLayout;
        options->setContentsMargins(0, 0, 0, 0);
        options->setSpacing(4);
        cb_rotation_bilinear = new vg::checkbox(tr("Interpolated pixels"));
        cb_rotation_bilinear->setToolTip(
            tr("Use bilinear interpolation when rotating instead of nearest neighbor (no interpolation)."));
        cb_rotation_correction = new vg::checkbox(tr("auto correct"));
        cb_rotation_correction->setToolTip(tr("Tries to automatically detect the rotation of the object and correct "
                                              "it.\nWorks best with symmetrical objects like bottles."));
        options->addWidget(cb_rotation_bilinear, 0, 0);
        options->addWidget(cb_rotation_correction, 0, 1);

        // Text buttons without the toolkit's padding; later text buttons
        // have it again.
        vg::button_dark::enable_padding = false;
        b_rotation_mode = make_mode_button(
            tr("Rotation Mode"),
            tr("You can rotate the image by clicking and dragging your mouse in the view when this mode is "
               "active.\nThe angle depends on the angular change seen from the view center.\nHotkey: R"));
        b_alignment_mode = make_mode_button(
            tr("Alignment Mode"), tr("Allows to align (rotate) the image with a vertical or horizontal element in the "
                                     "image.\nClick on a starting and an end point.\nHotkey: T"));
        vg::button_dark::enable_padding = true;
        options->addWidget(b_rotation_mode, 1, 0);
        options->addWidget(b_alignment_mode, 1, 1);
        // check_only_tool() goes through this group; a mode button outside it would stay checked
        // beside another tool.
        tool_buttons->addButton(b_rotation_mode, 5);
        tool_buttons->addButton(b_alignment_mode, 6);

        rotation->addLayout(options);
        rotation->addStretch(1);
        content->addLayout(rotation, 0, 0, 1, 4);
    }

    cb_artificial_shadow = new vg::checkbox(tr("Artificial Shadow"));
    content->addWidget(cb_artificial_shadow, shadow_row, 0, 1, 4);

    content->addWidget(new vg::label(tr("Shadow Intensity:")), shadow_row + 1, 0);
    // Nothing is connected yet, so the text of the field has to repeat the start value of the
    // fader by hand, here 100. The same holds for the two pairs below.
    fader_shadow_strength = new vg::fader_normal(false, false, 0, 300, 100);
    content->addWidget(fader_shadow_strength, shadow_row + 1, 1);
    le_shadow_strength = make_shadow_field(QStringLiteral("100"), 0, 300);
    content->addWidget(le_shadow_strength, shadow_row + 1, 2);

    content->addWidget(new vg::label(tr("Shadow Blur:")), shadow_row + 2, 0);
    fader_shadow_blur = new vg::fader_normal(false, false, 0, 900, 150);
    content->addWidget(fader_shadow_blur, shadow_row + 2, 1);
    le_shadow_blur = make_shadow_field(QStringLiteral("150"), 0, 900);
    content->addWidget(le_shadow_blur, shadow_row + 2, 2);

    content->addWidget(new vg::label(tr("Mask Vertical Offset:")), shadow_row + 3, 0);
    fader_shadow_vertical_offset = new vg::fader_normal(false, false, 0, 200, 50);
    content->addWidget(fader_shadow_vertical_offset, shadow_row + 3, 1);
    // The fader reaches 0, the field accepts 10 at least.
    le_shadow_vertical_offset = make_shadow_field(QStringLiteral("50"), 10, 200);
    content->addWidget(le_shadow_vertical_offset, shadow_row + 3, 2);

    add_panel(column, fold_shadow, content);

    dial_rotation->on_change = [this](float angle) { on_rotation_dial_changed(angle); };
    // The two checkboxes and two mode buttons are made together, so one pointer answers for all
    // four.
    if (cb_rotation_bilinear != nullptr) {
        connect(cb_rotation_bilinear, &QAbstractButton::clicked, this, &MainWindow::on_rotation_bilinear_clicked);
        // stateChanged also comes when the program sets the box, whereas clicked, used for the
        // neighbouring controls, comes from a click alone.
        connect(cb_rotation_correction, &QCheckBox::stateChanged, this, &MainWindow::on_rotation_correction_changed);
        connect(b_rotation_mode, &QAbstractButton::clicked, this, &MainWindow::on_rotation_mode_clicked);
        connect(b_alignment_mode, &QAbstractButton::clicked, this, &MainWindow::on_alignment_mode_clicked);
    }
    connect(cb_artificial_shadow, &QAbstractButton::clicked, this, &MainWindow::on_artificial_shadow_clicked);
    // The fader and its field form a chain: the handler sets the text, and textChanged recomposes.
    // Setting the text it already has emits nothing, so an unchanged value costs no recomposition.
    fader_shadow_strength->on_value_changed = [this](float value) { on_shadow_strength_fader_changed(value); };
    connect(le_shadow_strength, &QLineEdit::textChanged, this, &MainWindow::on_shadow_intensity_changed);
    fader_shadow_blur->on_value_changed = [this](float value) { on_shadow_blur_fader_changed(value); };
    connect(le_shadow_blur, &QLineEdit::textChanged, this, &MainWindow::on_shadow_blur_changed);
    fader_shadow_vertical_offset->on_value_changed = [this](float value) {
        on_shadow_vertical_offset_fader_changed(value);
    };
    connect(le_shadow_vertical_offset, &QLineEdit::textChanged, this, &MainWindow::on_shadow_offset_changed);
}

void MainWindow::on_rotation_dial_changed(float)
{
    // Rotating the full photo is expensive: the work runs 200 ms after each
    // change, and every change gets its own run.
    QTimer::singleShot(200, this, [this] { on_rotation_settled(); });
    // The slider underneath counts in thousandths of a degree: a position of 45500 is stored as
    // 45.5.
    settings.setValue(QStringLiteral("dial_rotation"), float(dial_rotation->QAbstractSlider::value() / 1000.0));
}

void MainWindow::on_rotation_settled()
{
    // Has to come first: the views below are taken from the planes as this call leaves them. A run
    // works with the state at the time it starts, so after a quick series of turns the later runs
    // all see the final angle.
    update_image_mask_combined_rotated();
    update_mask(QRect(0, 0, photo.width(), photo.height()), photo_view(photo), plane_view(image_mask_rotated),
                plane_view(image_mask_optimized), false);
    border_shrink(false, false);
    update_images();
    settings_changed = true;
}

void MainWindow::on_rotation_bilinear_clicked()
{
    // The photo follows through the border shrink of the recomposition.
    update_image_mask_combined_rotated();
    update_images();
}

void MainWindow::on_rotation_correction_changed(int state)
{
    // State 0 is unchecked, and then the correction is cleared. Either way it has to be settled
    // before rotation_angle() is read.
    if (state != 0)
        correct_rotation();
    else
        rotation_correction = 0;
    float const angle = rotation_angle();
    if (angle != 0.0f) {
        bool const bilinear = cb_rotation_bilinear != nullptr && cb_rotation_bilinear->isChecked();
        // Rotates the loaded photo, never the already rotated one, so the loss from interpolation
        // does not add up over repeated changes.
        photo = photo_original.rotated(angle, bilinear);
        // A rotated image starts without a profile: take the loaded photo's
        // back, so saved results stay tagged and the display transform holds.
        if (photo && photo_original.impl.icc_profile != nullptr)
            photo.impl.set_icc_profile(static_cast<void*>(photo_original.impl.icc_profile));
    } else {
        // With an angle of exactly 0 no pixel needs resampling, and the loaded photo is used as it
        // is.
        image_file_loading::share_original(photo_original, photo);
    }
    // The photo has just been replaced, so its transform to the display is made anew. That takes
    // both profiles; if one is missing, the step is left out.
    if (photo && photo.impl.icc_profile != nullptr && display_profile != nullptr)
        photo.create_transform(display_profile);
    update_image_mask_combined_rotated();
    update_images();
}

void MainWindow::check_only_tool(QAbstractButton* button)
{
    // By the time clicked arrives, the button has already changed state. If the click unchecked
    // it, the loop is skipped and no tool stays active. setChecked() emits no clicked, so the
    // handlers of the other tools do not run.
    if (button->isChecked() && tool_buttons != nullptr)
        for (QAbstractButton* other : tool_buttons->buttons())
            if (other != button && other->isChecked())
                other->setChecked(false);
    // A graphics view draws on its viewport, so the repaint is asked for there and not on the view
    // itself.
    if (view != nullptr)
        view->viewport()->update();
}

void MainWindow::on_rotation_mode_clicked()
{
    check_only_tool(b_rotation_mode);
}

void MainWindow::on_alignment_mode_clicked()
{
    check_only_tool(b_alignment_mode);
}

void MainWindow::on_artificial_shadow_clicked()
{
    settings_changed = true;
    update_images();
}

void MainWindow::on_shadow_strength_fader_changed(float value)
{
    settings_changed = true;
    // The format drops trailing zeros: 100 is written as "100" and 12.5 as "12.5".
    le_shadow_strength->setText(QStringLiteral("%1").arg(value, 0, 'g', -1));
    settings.setValue(QStringLiteral("shadow_strength"), value);
}

void MainWindow::on_shadow_blur_fader_changed(float value)
{
    settings_changed = true;
    le_shadow_blur->setText(QStringLiteral("%1").arg(value, 0, 'g', -1));
}

void MainWindow::on_shadow_vertical_offset_fader_changed(float value)
{
    settings_changed = true;
    le_shadow_vertical_offset->setText(QStringLiteral("%1").arg(value, 0, 'g', -1));
}

// Runs for typed text as well as for text set by the fader, and is therefore the one place where a
// new intensity recomposes.
void MainWindow::on_shadow_intensity_changed()
{
    settings_changed = true;
    update_images();
}

void MainWindow::on_shadow_blur_changed()
{
    settings_changed = true;
    update_images();
}

void MainWindow::on_shadow_offset_changed()
{
    settings_changed = true;
    update_images();
}

void MainWindow::install_mode_shortcuts()
{
    // The address of each member pointer is taken, not its value, so the button is looked up at
    // the key press. The shortcuts may thus be installed before the panel is built, and they do
    // nothing if a button was never made.
    for (auto [key, button] : {std::pair{Qt::Key_R, &b_rotation_mode}, std::pair{Qt::Key_T, &b_alignment_mode}}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // click() toggles the button and emits clicked, so a key press takes the same path as the
        // mouse. The binding is copied into a capture of its own because C++17 does not let a
        // lambda capture it directly.
        connect(shortcut, &QShortcut::activated, this, [button = button] {
            if (*button != nullptr)
                (*button)->click();
        });
    }
}
