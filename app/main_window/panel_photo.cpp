// The Photo panel: the photo's file with previous and next, the photo's
// place and scale over a background image, the automation switches and the
// LUT. The actions behind the controls live with the photo panel actions.

#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/panels.h"

#include "viewport/vg_dial.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <thread>

namespace {

vg::button_dark* make_panel_button(QString const& icon, QString const& tooltip)
{
    // The tooltip is set here and not at the call sites, because the icon-only buttons of this
    // panel have no text that would say what they do.
    vg::button_dark* button = make_button_with_icon(icon);
    button->setToolTip(tooltip);
    return button;
}

vg::lineedit* make_path_field()
{
    // Read-only stops typing, not code: setText still works. The Theme panel relies on that when
    // it empties the LUT field before loading another table.
    auto* field = new vg::lineedit;
    field->setReadOnly(true);
    field->setFixedHeight(20);
    keep_path_clear_of_frame(field);
    return field;
}

// A 39 x 41 knob over its scale with its number field below.
void make_knob(vg_dial* dial, vg_dial_text* text, QString const& tooltip, QVBoxLayout* column)
{
    dial->setToolTip(tooltip);
    dial->setFixedSize(39, 41);
    dial->on_paint = dial_raster_paint_hook;
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(47);
    // The link is made in both directions: the field keeps a pointer to the dial, and the dial is
    // told of its field. A new knob needs both calls, or one side does not know its partner.
    text->dial = dial;
    dial->set_line_edit(text);
    column->addWidget(dial, 0, Qt::AlignHCenter);
    column->addWidget(text);
}

int hardware_threads()
{
    // The standard library may return 0 when it cannot tell the number of threads. The lower bound
    // turns that into 1, so callers can use the result as a worker count directly.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace

// Gives the number of workers to use. With the custom switch off it is the hardware count, however
// large. With it on, and 8 hardware threads, a stored 6 gives 6, a stored 250 gives 100, and 0 or
// a negative number gives 8. The cap of 100 applies to the custom value alone, so a machine with
// 128 threads still gets 128 by default.
int MainWindow::configured_core_count(QSettings const& store)
{
    int const hardware = hardware_threads();
    if (!settings_value::read_bool(store, QStringLiteral("settings_custom_core_count_enabled"), false))
        return hardware;
    // An emptied field stores 0: that means "all", not one worker. The
    // dialog offers up to 100; a count edited beyond would start that many
    // threads for every band operation, and a count near the int limit
    // could not start them at all.
    int const custom = settings_value::read_int(store, QStringLiteral("settings_custom_core_count"), hardware);
    return custom >= 1 ? std::min(custom, 100) : hardware;
}

// Builds the panel from top to bottom and wires it in two steps: the two automation switches
// before their start states are set, everything else at the end. Moving either call changes which
// handlers see the start-up values.
void MainWindow::add_photo_cell(QVBoxLayout* column)
{
    fold_photo = make_panel_fold(tr("Photo"));
    // Columns 0 to 3 hold the file controls, 4 is an empty gap of 10, 5 to 8 hold the shift arrows
    // and 9 the knobs. Column 1 takes the spare width, so the path field grows. Column 9 is at
    // least 47 wide, the fixed width of a knob's number field. Row 4 stays empty and absorbs spare
    // height, which keeps rows 0 to 3 together at the top.
    auto* content = new QGridLayout;
    content->setHorizontalSpacing(4);
    content->setVerticalSpacing(4);
    content->setColumnStretch(1, 1);
    content->setColumnMinimumWidth(4, 10);
    content->setRowStretch(4, 1);
    content->setColumnMinimumWidth(9, 47);

    label_shift = new vg::label(tr("Shift"));
    label_shift->hide();
    label_shift->setAlignment(Qt::AlignHCenter);
    label_shift->setFixedWidth(104);
    label_scale = new vg::label(tr("Scale"));
    label_scale->hide();
    fold_photo->insert_into_header_after_stretch(label_shift);
    fold_photo->insert_into_header_after_stretch(label_scale);
    fold_photo->get_fold_row_layout()->addSpacing(5);
    // Both header captions start hidden, and each change of the fold's state calls
    // display_shift_scale. QOverload picks the version that takes a bool, which keeps the
    // connection unambiguous beside other overloads.
    connect(fold_photo, &vg::widget_fold::state_changed, this, QOverload<bool>::of(&MainWindow::display_shift_scale));

    // Kept in a local variable, like open_lut below, because only the connecting call at the end
    // needs it.
    vg::button_dark* const open_photo = make_panel_button(
        QStringLiteral(":/images/icon_open.png"), tr("Load a photo. This is the photo taken with a regular lighting setup."));
    content->addWidget(open_photo, 0, 0);
    le_file_photo = make_path_field();
    content->addWidget(le_file_photo, 0, 1);
    b_previous_photo = make_panel_button(QStringLiteral(":/images/icon_arrow_left.png"),
                                         mask_file_variant ? tr("Load previous photo with regular lighting (alphabetically)")
                                                           : tr("Load previous photo (alphabetically)"));
    content->addWidget(b_previous_photo, 0, 2);
    b_next_photo = make_panel_button(QStringLiteral(":/images/icon_arrow_right.png"),
                                     chroma_key_variant ? tr("Load next photo (alphabetically)")
                                                        : tr("Load next photo with regular lighting (alphabetically)"));
    content->addWidget(b_next_photo, 0, 3);

    QString const shift_tooltip = tr("Shift foreground image relative to the background image");
    b_shift_photo_up = make_panel_button(QStringLiteral(":/images/icon_arrow_up.png"), shift_tooltip);
    content->addWidget(b_shift_photo_up, 0, 5);
    b_shift_photo_down = make_panel_button(QStringLiteral(":/images/icon_arrow_down.png"), shift_tooltip);
    content->addWidget(b_shift_photo_down, 0, 6);
    b_shift_photo_left = make_panel_button(QStringLiteral(":/images/icon_arrow_left.png"), shift_tooltip);
    content->addWidget(b_shift_photo_left, 0, 7);
    b_shift_photo_right = make_panel_button(QStringLiteral(":/images/icon_arrow_right.png"), shift_tooltip);
    content->addWidget(b_shift_photo_right, 0, 8);

    // Spans the four arrow columns. Both labels have stretch 1 with the small fit button between
    // them, so the y offset stands under the up and down arrows and the x offset under left and
    // right.
    auto* offset_row = new QHBoxLayout;
    offset_row->setContentsMargins(0, 0, 0, 0);
    offset_row->setSpacing(0);
    label_offset_y = new vg::label(QStringLiteral("0"));
    offset_row->addWidget(label_offset_y, 1, Qt::AlignHCenter);
    b_fit_photo = make_panel_button(QStringLiteral(":/images/icon_undo_small.png"),
                                    tr("Fit the foreground image into the background image"));
    b_fit_photo->setFixedSize(17, 17);
    offset_row->addWidget(b_fit_photo, 0, Qt::AlignTop);
    label_offset_x = new vg::label(QStringLiteral("0"));
    offset_row->addWidget(label_offset_x, 1, Qt::AlignHCenter);
    content->addLayout(offset_row, 1, 5, 1, 4, Qt::AlignTop);

    auto* switch_row = new QHBoxLayout;
    switch_row->setContentsMargins(0, 0, 0, 0);
    switch_row->setSpacing(8);
    cb_detect_newcomer = new vg::checkbox(tr("Detect Newcomer"));
    cb_detect_newcomer->setToolTip(
        mask_file_variant
            ? tr("Automatically load new image and mask when they appear in the folder of the currently loaded "
                 "photo.\nAll current settings will be transferred to the new images.")
            : tr("Automatically open new images when they appear in the folder of the currently loaded photo.\nAll "
                 "current settings will be transferred to the new photo."));
    switch_row->addWidget(cb_detect_newcomer);
    cb_auto_save = new vg::checkbox(tr("Auto Save"));
    cb_auto_save->setToolTip(tr("Automatically save the composite image before loading a new photo"));
    switch_row->addWidget(cb_auto_save);
    switch_row->addStretch(1);
    // Nine columns, 0 to 8: column 9 is left free because the scale knob reaches down through this
    // row.
    content->addLayout(switch_row, 2, 0, 1, 9);

    // The switches' toggled handlers are connected before this point, so
    // that the start states below already reach them.
    connect_photo_panel_switches();
    // In remote mode the two states are fixed and the stored settings are not read. Qt emits
    // toggled only when a state really changes, so setting false on a box that is still unchecked
    // calls no handler.
    if (vg::global_storage<std::string, bool>::get("in_remote_mode", false)) {
        cb_detect_newcomer->setChecked(true);
        cb_auto_save->setChecked(false);
    } else {
        cb_detect_newcomer->setChecked(settings_value::read_bool(settings, QStringLiteral("detect_newcomer"), false));
        cb_auto_save->setChecked(settings_value::read_bool(settings, QStringLiteral("auto_save"), false));
    }

    // Publishes the worker count for code that has no access to the settings object. This happens
    // when the panel is built, so a later change of the settings does not reach the stored number
    // through this line.
    vg::global_storage<std::string, int>::set("custom_core_count", configured_core_count(settings));

    auto* lut_block = new QGridLayout;
    lut_block->setContentsMargins(0, 0, 0, 0);
    lut_block->setSpacing(4);
    // The start state goes in through the constructor, before anything can be connected to the
    // box, so restoring it triggers no handler.
    cb_ignore_orientation = new vg::checkbox(tr("Ignore orientation"), this,
                                             settings_value::read_bool(settings, QStringLiteral("ignore_orientation"), false));
    cb_ignore_orientation->setToolTip(mask_file_variant
                                          ? tr("Ignore orientation the photo and mask were taken with when loading them.")
                                          : tr("Ignore orientation the photo was taken with when loading it."));
    lut_block->addWidget(cb_ignore_orientation, 0, 0, 1, 5);
    lut_block->addWidget(new vg::label(tr("LUT:")), 1, 0);
    vg::button_dark* const open_lut = make_panel_button(
        QStringLiteral(":/images/icon_open.png"), tr("Load a lookup table which will be applied to the foreground image"));
    lut_block->addWidget(open_lut, 1, 1);
    le_file_lut = make_path_field();
    lut_block->addWidget(le_file_lut, 1, 2);
    b_reset_lut = make_panel_button(QStringLiteral(":/images/icon_undo.png"), tr("Remove loaded lookup table"));
    lut_block->addWidget(b_reset_lut, 1, 3);
    b_lut_enabled = make_button_with_icon(QString());
    b_lut_enabled->set_multicolor_icon(QStringLiteral(":/images/icon_eye_disabled.png"), -1, -1, 0xFFF0F0F0,
                                       0xFF818885);
    b_lut_enabled->set_checked_icon(QStringLiteral(":/images/icon_eye.png"), -1, -1, 0xFFF0F0F0, 0xFF818885);
    b_lut_enabled->set_style(false, false, false, true);
    // Has to come before setChecked, since Qt ignores setChecked on a button that is not
    // checkable.
    b_lut_enabled->setCheckable(true);
    b_lut_enabled->setToolTip(tr("Enable/Disable loaded lookup table"));
    // The setting says "disabled" while the button says "enabled", hence the negation. A stored
    // true leaves the button unchecked and lut_disabled true; with no stored value the button is
    // checked and lut_disabled false. The member is read back from the button so that the two
    // agree from the start.
    b_lut_enabled->setChecked(!settings_value::read_bool(settings, QStringLiteral("lut_disabled"), false));
    lut_disabled = !b_lut_enabled->isChecked();
    lut_block->addWidget(b_lut_enabled, 1, 4);
    content->addLayout(lut_block, 3, 0, 1, 9, Qt::AlignHCenter | Qt::AlignTop);

    auto* scale_column = new QVBoxLayout;
    scale_column->setContentsMargins(0, 0, 0, 0);
    scale_column->setSpacing(4);
    // The dial and its number field are each given the range 1 to 1000; change both together. The
    // LUT knob below repeats the pattern with 0 to 100.
    dial_scale = new vg_dial(1, 1000, 100, 0.1f, 10000);
    dial_scale_text = new vg_dial_text(1, 1000, QStringLiteral("%1%"));
    make_knob(dial_scale, dial_scale_text, tr("Scale foreground image relative to the background image"),
              scale_column);
    // Covers rows 0 to 2 of the knob column. The LUT knob then takes row 3, beside the LUT
    // controls it belongs to.
    content->addLayout(scale_column, 0, 9, 3, 1);

    auto* lut_column = new QVBoxLayout;
    lut_column->setContentsMargins(0, 0, 0, 0);
    lut_column->setSpacing(4);
    dial_lut = new vg_dial(0, 100, 100);
    dial_lut_text = new vg_dial_text(0, 100, QStringLiteral("%1%"));
    make_knob(dial_lut, dial_lut_text, tr("Adjust lookup table intensity"), lut_column);
    content->addLayout(lut_column, 3, 9);

    // Comes after the last control is created, because the handlers are attached to controls from
    // the whole panel. The LUT button already has its start state by now, so setting it called
    // none of these handlers.
    connect_photo_panel_actions(open_photo, open_lut);
    add_panel(column, fold_photo, content);
}
