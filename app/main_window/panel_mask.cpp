/*
 * Builds the Mask panel of the main window, connects its widgets to the window's slots and handles
 * the Escape key. add_mask_cell fills one grid from top to bottom, hands it to add_panel and then
 * calls connect_mask_cell, so values set while building reach no slot. Three flags choose the
 * block at the top, and both methods test them in the same order because the widgets of a block
 * exist only in its variant. The columns of the value rows are lined up later, from a zero timer.
 * Escape relies on the tool button group made here.
 */
#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/panels.h"

#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QShortcut>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Opaque ARGB colours, passed to the icon setters in this order: highlight first, normal second.
constexpr vg::pixel_argb icon_highlight = 0xFFF0F0F0;
constexpr vg::pixel_argb icon_normal = 0xFF818885;

// Returns a row without a parent or margins. The caller has to add it to another layout, which
// then owns it and gives its widgets their parent.
QHBoxLayout* make_row(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// For pictures that go through set_multicolor_icon instead of set_icon. It repeats the 23 x 22
// size, so that a button made here lines up with its neighbours in a row.
vg::button_dark* make_multicolor_button(QString const& icon, QString const& tooltip)
{
    auto* button = new vg::button_dark(nullptr);
    button->set_multicolor_icon(icon, -1, -1, icon_highlight, icon_normal);
    button->setFixedSize(23, 22);
    button->setToolTip(tooltip);
    return button;
}

vg::button_dark* make_icon_button(QString const& icon, QString const& tooltip)
{
    vg::button_dark* button = make_button_with_icon(icon);
    button->setToolTip(tooltip);
    return button;
}

vg::label* make_centred_label(QString const& text)
{
    auto* label = new vg::label(text);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

// A field 30 wide whose validator limits what can be typed. Text set from code with setText is not
// filtered by it.
vg::lineedit* make_number_field(QString const& text, QValidator* validator)
{
    auto* field = new vg::lineedit(text, nullptr);
    field->setFixedWidth(30);
    // QLineEdit does not take ownership of its validator. The callers create it without a parent,
    // so this makes it die with the field.
    validator->setParent(field);
    field->setValidator(validator);
    return field;
}

// One knob of the chroma-key block with its number field beside it.
QHBoxLayout* make_knob_row(vg_dial* dial, vg_dial_text*& text, double maximum, QString const& tooltip)
{
    // `text` is a reference to the caller's pointer: the field is created here and stored straight
    // into the window's member. `maximum` goes to the field alone, so it has to match the upper
    // bound the dial was constructed with, 10 for the chroma factor and 100 for the desaturation.
    dial->setFixedSize(39, 41);
    dial->setToolTip(tooltip);
    dial->on_paint = dial_raster_paint_hook;
    text = new vg_dial_text(0, maximum, QStringLiteral("%1"));
    text->setFixedWidth(40);
    // Dial and field point at each other, so that either can reach its partner. Both links are
    // needed.
    text->dial = dial;
    dial->set_line_edit(text);
    QHBoxLayout* row = make_row(4);
    row->addWidget(dial);
    row->addWidget(text);
    return row;
}

// One row of the mask values; `pad` follows a fader shorter than the others.
struct mask_value_row {
    // The structure holds plain pointers and owns nothing; the widgets and layouts belong to the
    // panel. It is copied freely, into the vector and again into the timer's lambda.
    vg::label* caption;
    QWidget* fader;
    QWidget* field;
    // Null for a row without a button or checkbox at its right end.
    QWidget* extra;
    // Null when the fader already has the full width, otherwise a spacer of width 0 until
    // align_value_rows sizes it.
    QSpacerItem* pad;
    QHBoxLayout* layout;
};

// Faders and number fields in columns: every caption as wide as the widest,
// and the shorter fader padded to the others' width. The panel leaves room
// for that in English; where the captions are longer than the room (some
// languages), each row keeps its natural widths rather than pushing its
// field onto its fader.
void align_value_rows(std::vector<mask_value_row> const& rows)
{
    // Works in two passes over the rows: the first finds the widest caption and fader, the second
    // checks that the columns fit. Widths are changed after both, so a panel that does not fit is
    // left untouched.
    int widest = 0;
    int fader_width = 0;
    for (mask_value_row const& row : rows) {
        // Applies the style sheet's font before the size is asked for. Without it the hint could
        // be measured in the default font and the column would come out too narrow or too wide.
        row.caption->ensurePolished();
        widest = std::max(widest, row.caption->sizeHint().width());
        fader_width = std::max(fader_width, row.fader->width());
    }
    // The panel is 400 wide: its frame takes 3 on each side, the content's
    // margins 10 and 15.
    int const room = 400 - 2 * 3 - 10 - 15;
    // The room comes to 369. With captions of 80 and faders of 230, the dust row needs 80 + 230 +
    // 30 for its field + 2 + 23 for its button = 365 and fits; with captions of 90 it needs 375
    // and does not.
    bool fits = true;
    for (mask_value_row const& row : rows) {
        // The 2 is the spacing that add_value_row puts before the extra widget. A button of fixed
        // size reports that size as its maximum width, 23 here, while the checkbox has no maximum
        // and is measured by its size hint.
        int extra = 0;
        if (row.extra != nullptr)
            extra = 2 + (row.extra->maximumWidth() < QWIDGETSIZE_MAX ? row.extra->maximumWidth()
                                                                     : row.extra->sizeHint().width());
        // One row that is too wide clears the flag for all of them, since columns make sense only
        // when the rows share them.
        fits = fits && widest + fader_width + row.field->width() + extra <= room;
    }
    if (!fits)
        return;
    for (mask_value_row const& row : rows) {
        // The same fixed width for the captions makes the faders start at the same x.
        row.caption->setFixedWidth(widest);
        if (row.pad != nullptr) {
            // The spacer takes up what the fader lacks: with a widest fader of 230, one of 200
            // gets a spacer of 30 and its field starts where the others do.
            row.pad->changeSize(fader_width - row.fader->width(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            // A layout does not notice that a spacer inside it has changed size. It has to be
            // invalidated, or it keeps using the old cached width.
            row.layout->invalidate();
        }
    }
}

}  // namespace

// Creates the panel's widgets and places them in a grid of seven columns. Row 0 holds the block of
// the variant, row 1 the shift values, 2 and 3 the switches, 4 the optimizer, 5 the tools, 6 the
// brush smoothness, and 7, 8, 10 and 11 the mask values. Rows that need their own proportions are
// separate layouts spanning the seven columns, so their widths do not disturb the buttons of row
// 0.
void MainWindow::add_mask_cell(QVBoxLayout* column)
{
    fold_mask = make_panel_fold(tr("Mask"));
    auto* content = new QGridLayout;
    content->setHorizontalSpacing(4);
    content->setVerticalSpacing(4);

    // Both colour-spill knobs exist in every variant: their values are
    // stored and read back whatever the variant.
    dial_chroma_factor = new vg_dial(0, 10, 0);
    // The bounds given here, 0 to 10 and 0 to 100, are repeated for the number fields in the calls
    // of make_knob_row. Change them together.
    dial_desaturate_key = new vg_dial(0, 100, 0);

    if (mask_file_variant) {
        label_resolution_warning = new vg::label(tr("The photo and the mask have\ndifferent resolutions!"));
        label_resolution_warning->setStyleSheet(QStringLiteral("font-size:12px; color: red;"));
        // Starts hidden, as no photo and mask have been compared yet.
        label_resolution_warning->hide();
        fold_mask->insert_into_header_before_stretch(label_resolution_warning);

        auto* shift_caption = new vg::label(tr("Shift"));
        shift_caption->setStyleSheet(QStringLiteral("text-align: center;"));
        // 104 is 4 * 23 + 3 * 4: four buttons 23 wide with the grid's spacing of 4 between them.
        // It puts the caption over the four arrow buttons of row 0.
        shift_caption->setFixedWidth(104);
        shift_caption->setAlignment(Qt::AlignHCenter);
        fold_mask->insert_into_header_after_stretch(shift_caption, 0, Qt::AlignRight | Qt::AlignTop);
        fold_mask->get_fold_row_layout()->addSpacing(5);
        // The caption sits in the header, which stays visible when the panel is folded. The
        // signal's argument goes straight to setVisible, so the caption follows the state of the
        // fold.
        connect(fold_mask, &vg::widget_fold::state_changed, shift_caption, &QWidget::setVisible);

        vg::button_dark* const open_mask =
            make_icon_button(QStringLiteral(":/images/icon_open.png"),
                             tr("Load the mask. This is the matching backlit shot of the regular photo."));
        connect(open_mask, &QAbstractButton::clicked, this, &MainWindow::on_open_mask_clicked);
        content->addWidget(open_mask, 0, 0);
        le_file_mask = new vg::lineedit(nullptr);
        // The path is shown here but cannot be typed; a mask is chosen with the button beside it.
        le_file_mask->setReadOnly(true);
        le_file_mask->setFixedHeight(20);
        keep_path_clear_of_frame(le_file_mask);
        content->addWidget(le_file_mask, 0, 1);

        QString const shift_tooltip = tr("Shift mask relative to the regular photo");
        b_shift_mask_up = make_icon_button(QStringLiteral(":/images/icon_arrow_up.png"), shift_tooltip);
        b_shift_mask_down = make_icon_button(QStringLiteral(":/images/icon_arrow_down.png"), shift_tooltip);
        b_shift_mask_left = make_icon_button(QStringLiteral(":/images/icon_arrow_left.png"), shift_tooltip);
        b_shift_mask_right = make_icon_button(QStringLiteral(":/images/icon_arrow_right.png"), shift_tooltip);
        // Up and down take columns 3 and 4, left and right 5 and 6. Row 1 puts the vertical shift
        // on the left and the horizontal one on the right to match, so keep this order.
        content->addWidget(b_shift_mask_up, 0, 3);
        content->addWidget(b_shift_mask_down, 0, 4);
        content->addWidget(b_shift_mask_left, 0, 5);
        content->addWidget(b_shift_mask_right, 0, 6);
    } else if (chroma_key_variant) {
        // The key buttons differ from make_icon_button in being checkable and in their style. The
        // green picture goes through the multicolor setter, the blue and red ones through the
        // plain one.
        auto make_key_button = [](QString const& icon, bool multicolor, QString const& tooltip) {
            auto* button = new vg::button_dark(nullptr);
            if (multicolor)
                button->set_multicolor_icon(icon, -1, -1, icon_highlight, icon_normal);
            else
                button->set_icon(icon, -1, -1, icon_highlight, icon_normal);
            button->set_style(true, true, false, true);
            button->setCheckable(true);
            button->setFixedSize(23, 22);
            button->setToolTip(tooltip);
            return button;
        };
        b_key_green = make_key_button(QStringLiteral(":/images/mask_chroma_green.png"), true,
                                      tr("Set keying mode to greenscreen"));
        // Green is the key selected at the start. The click slot is not connected yet, so this
        // changes the button and runs nothing else.
        b_key_green->setChecked(true);
        b_key_blue = make_key_button(QStringLiteral(":/images/mask_chroma_blue.png"), false,
                                     tr("Set keying mode to bluescreen"));
        b_key_red =
            make_key_button(QStringLiteral(":/images/mask_chroma_red.png"), false, tr("Set keying mode to redscreen"));
        content->addWidget(b_key_green, 0, 0);
        content->addWidget(b_key_blue, 0, 1);
        content->addWidget(b_key_red, 0, 2);
        // A QButtonGroup is exclusive by default: checking one key unchecks the others, and a
        // click on the checked one leaves it on. The ids are 0 for green, 1 for blue and 2 for
        // red.
        key_color_buttons = new QButtonGroup(this);
        key_color_buttons->addButton(b_key_green, 0);
        key_color_buttons->addButton(b_key_blue, 1);
        key_color_buttons->addButton(b_key_red, 2);
        fold_mask->get_fold_row_layout()->insertSpacing(1, 2);

        label_recover_colors = new vg::label(tr("Recover Colors"));
        // The fixed widths of the two header labels, 120 and 122, come back below as minimum
        // widths of columns 3 and 4, which keeps each caption over its knob. Change them in pairs.
        label_recover_colors->setFixedWidth(120);
        fold_mask->insert_into_header_before_stretch(label_recover_colors);
        label_desaturate_key = new vg::label(tr("Desaturate Key"));
        label_desaturate_key->setFixedWidth(122);
        fold_mask->insert_into_header_before_stretch(label_desaturate_key);

        content->addLayout(
            make_knob_row(dial_chroma_factor, dial_chroma_factor_text, 10,
                          tr("Remove the color spill on the subject by recovering its original colors")),
            0, 3, Qt::AlignHCenter);
        content->setColumnMinimumWidth(3, 120);
        content->addLayout(
            make_knob_row(dial_desaturate_key, dial_desaturate_key_text, 100,
                          tr("Remove the color spill on the subject by desaturating the keying color")),
            0, 4, Qt::AlignHCenter);
        content->setColumnMinimumWidth(4, 122);

        // This caption does not go through tr, so it stays the same in every language.
        b_export_lut = new vg::button_dark(QStringLiteral("Export\nLUT"), nullptr);
        b_export_lut->setToolTip(tr("Creates a LUT out of the black and white point optimizer, recover colors\nand "
                                    "desaturate key settings and the loaded LUT."));
        content->addWidget(b_export_lut, 0, 5, Qt::AlignHCenter);
        // The last column takes the spare width, so the key buttons and knobs keep to the left.
        content->setColumnStretch(5, 1);
    } else if (ai_integration_enabled) {
        // The AI controls get a grid of their own because their captions are much wider than icon
        // buttons. The automatic switch stands under the single calculation, with the folder
        // button to its right.
        auto* block = new QGridLayout;
        block->setContentsMargins(0, 0, 0, 0);
        block->setSpacing(4);
        b_calculate_ai_mask = new vg::button_dark(tr("Calculate Mask"), nullptr);
        b_calculate_ai_mask->set_extra_padding(5);
        b_calculate_ai_mask->setToolTip(tr("Creates a mask with AI based on the input image."));
        block->addWidget(b_calculate_ai_mask, 0, 0);
        cb_auto_ai_mask = new vg::checkbox(tr("Auto Calculate"), nullptr,
                                           settings_value::read_bool(settings, QStringLiteral("auto_ai_mask"), false));
        cb_auto_ai_mask->setToolTip(tr("Always calculates an AI mask when an image is loaded."));
        block->addWidget(cb_auto_ai_mask, 1, 0);
        b_calculate_ai_folder = new vg::button_dark(tr("Calculate All in Folder"), nullptr);
        b_calculate_ai_folder->set_extra_padding(5);
        b_calculate_ai_folder->setToolTip(
            tr("Creates a mask with AI based on the input image for every image\nin the current folder that "
               "doesn't already have an AI mask.\nWhile the folder is being processed, you can abort the "
               "process\nand it will stop after the current image."));
        block->addWidget(b_calculate_ai_folder, 1, 1);
        content->addLayout(block, 0, 0, 1, 7);
    }
    // In the chroma-key variant make_knob_row has put both dials into a layout, which gives them a
    // parent. In the others nothing does, so the window has to adopt them here. This relies on the
    // chroma-key and mask-file flags not being set together.
    if (!chroma_key_variant) {
        // Built but not placed.
        for (vg_dial* dial : {dial_chroma_factor, dial_desaturate_key}) {
            dial->setParent(this);
            // A child that was not hidden explicitly appears together with its window, and without
            // a layout it would sit in the window's top left corner.
            dial->hide();
        }
    }

    QHBoxLayout* switches = make_row(4);
    // The checkboxes start from the stored setting, false if there is none. Restoring the state
    // emits no clicked signal, so the toggle slots do not run for it; code that depends on the
    // state has to read the checkbox.
    cb_auto_optimize = new vg::checkbox(tr("Auto Optimize"), nullptr,
                                        settings_value::read_bool(settings, QStringLiteral("auto_optimize"), false));
    cb_auto_optimize->setToolTip(tr("Optimize the mask by automatically adjusting the black and white points"));
    cb_shrink_mask = new vg::checkbox(tr("Shrink Mask"), nullptr,
                                      settings_value::read_bool(settings, QStringLiteral("shrink_mask"), false));
    cb_shrink_mask->setToolTip(
        tr("Crop the photo by treating all pixels outside the red rectangle as fully transparent.\nThe cropping "
           "area can be adjusted by dragging the rectangle borders in the viewport."));
    switches->addWidget(cb_auto_optimize);
    switches->addWidget(cb_shrink_mask);
    switches->addStretch(1);
    content->addLayout(switches, 2, 0, 1, 7);

    QHBoxLayout* aspect = make_row(4);
    cb_aspect_ratio = new vg::checkbox(tr("Aspect Ratio:"), nullptr,
                                       settings_value::read_bool(settings, QStringLiteral("cb_aspect_ratio"), false));
    cb_aspect_ratio->setToolTip(tr("Sets and keeps the shrink rect size at this specified aspect ratio."));
    // The 4 is replaced at once by the stored numerator, which falls back to 4 as well. The slots
    // listen to textChanged, which setText also emits, so the stored text has to be set before
    // connect_mask_cell runs.
    le_aspect_ratio_numerator = make_number_field(QStringLiteral("4"), new QDoubleValidator(0.1, 100, 6, nullptr));
    le_aspect_ratio_numerator->setText(
        settings_value::read_string(settings, QStringLiteral("aspect_ratio_numerator"), QStringLiteral("4")));
    le_aspect_ratio_denominator = make_number_field(QStringLiteral("3"), new QDoubleValidator(0.1, 100, 6, nullptr));
    le_aspect_ratio_denominator->setText(
        settings_value::read_string(settings, QStringLiteral("aspect_ratio_denominator"), QStringLiteral("3")));
    aspect->addWidget(cb_aspect_ratio);
    aspect->addWidget(le_aspect_ratio_numerator);
    aspect->addWidget(new vg::label(QStringLiteral(":")));
    aspect->addWidget(le_aspect_ratio_denominator);
    aspect->addStretch(1);
    content->addLayout(aspect, 3, 0, 1, 7);

    // Stays null outside the mask-file variant. connect_mask_cell uses it in that branch alone.
    vg::button_dark* reset = nullptr;
    if (mask_file_variant) {
        QHBoxLayout* shift = make_row(0);
        label_mask_shift_y = make_centred_label(QStringLiteral("0"));
        reset = make_icon_button(QStringLiteral(":/images/icon_undo_small.png"), tr("Reset the mask shift to 0"));
        // Smaller than the other icon buttons, so that it fits between the two numbers. The equal
        // stretch of the labels keeps it in the middle of the four columns, with y under the up
        // and down arrows and x under left and right.
        reset->setFixedSize(17, 17);
        label_mask_shift_x = make_centred_label(QStringLiteral("0"));
        shift->addWidget(label_mask_shift_y, 1);
        shift->addWidget(reset);
        shift->addWidget(label_mask_shift_x, 1);
        content->addLayout(shift, 1, 3, 1, 4);
    }

    black_white_point = new vg::black_white_point_optimizer(true);
    content->addWidget(black_white_point, 4, 0, 1, 7);
    // Each start leads to one timeout, and starting it again while it runs begins the wait anew. A
    // series of quick changes can therefore end in a single call of on_optimizer_timer_timeout.
    optimizer_timer.setSingleShot(true);

    QHBoxLayout* tools = make_row(4);
    b_brush_black = make_multicolor_button(
        QStringLiteral(":/images/icon_brush_black.png"),
        tr("Mark parts of the mask as fully transparent. Zoom the viewport for coarser/finer detailed "
           "masking.\nHotkey: 1"));
    b_brush_white = make_multicolor_button(
        QStringLiteral(":/images/icon_brush_white.png"),
        tr("Mark parts of the mask as fully opaque. Zoom the viewport for coarser/finer detailed masking.\nHotkey: 2"));
    b_eraser = make_icon_button(
        QStringLiteral(":/images/icon_brush_eraser.png"),
        tr("Erase manual mask markings. Zoom the viewport for coarser/finer detailed erasing.\nHotkey: 3"));
    b_polygon_black = make_button_with_icon(QStringLiteral(":/images/icon_polygon_white.png"));
    // Both polygon tools use the same white picture. Setting it a second time with dark colours
    // turns this one into the black tool.
    b_polygon_black->set_icon(QStringLiteral(":/images/icon_polygon_white.png"), -1, -1, 0xFF505050, 0xFF000000);
    b_polygon_black->set_type(QStringLiteral("header"));
    // The keys bind 4 to the black and 5 to the white polygon; the tooltips
    // name the key that really selects each tool.
    b_polygon_black->setToolTip(
        QStringLiteral("Activates the black polygon mode.\nFor polygons with one point, an area will filled.\nIf "
                       "there are two points, a rectangle is drawn.\nIf there are three or more points, a polygon "
                       "is drawn.\nHotkey: 4"));
    b_polygon_white = make_button_with_icon(QStringLiteral(":/images/icon_polygon_white.png"));
    b_polygon_white->setToolTip(
        QStringLiteral("Activates the white polygon mode.\nFor polygons with one point, an area will filled.\nIf "
                       "there are two points, a rectangle is drawn.\nIf there are three or more points, a polygon "
                       "is drawn.\nHotkey: 5"));
    tool_buttons = new QButtonGroup(this);
    // An exclusive group would refuse to uncheck its checked button, so the user could not leave a
    // tool and on_escape could not switch it off. The price is that the group does not uncheck the
    // other tools when one is chosen.
    tool_buttons->setExclusive(false);
    int id = 0;
    // The order of this list fixes both the place in the row and the id, from 0 for the black
    // brush to 4 for the white polygon. The hotkeys named in the tooltips are the id plus 1.
    for (vg::button_dark* tool : {b_brush_black, b_brush_white, b_eraser, b_polygon_black, b_polygon_white}) {
        tool->setCheckable(true);
        tools->addWidget(tool);
        tool_buttons->addButton(tool, id++);
    }

    b_copy_markings = make_icon_button(QStringLiteral(":/images/icon_copy.png"), tr("Copy manual mask markings"));
    b_paste_markings = make_icon_button(QStringLiteral(":/images/icon_paste.png"), tr("Paste manual mask markings"));
    b_highlight_markings = new vg::button_dark(nullptr);
    // The picture for the checked state is mask_inactive.png, so a checked button shows the
    // opposite of mask_active.png. It starts checked, before any slot is connected.
    b_highlight_markings->set_icon(QStringLiteral(":/images/mask_active.png"), -1, -1, icon_highlight, icon_normal);
    b_highlight_markings->set_multicolor_checked_icon(QStringLiteral(":/images/mask_inactive.png"), -1, -1,
                                                      icon_highlight, icon_normal);
    b_highlight_markings->set_style(false, false, false, true);
    b_highlight_markings->setCheckable(true);
    b_highlight_markings->setChecked(true);
    b_highlight_markings->setFixedSize(23, 22);
    b_highlight_markings->setToolTip(tr("Highlight manual mask markings"));
    // Kept in a local variable, as nothing but connect_mask_cell needs this button.
    auto* clear = make_icon_button(QStringLiteral(":/images/icon_undo.png"), tr("Clear manual mask markings"));
    b_mask_border = new vg::button_dark(nullptr);
    b_mask_border->set_icon(QStringLiteral(":/images/icon_mask_border.png"), -1, -1, 0xFFAF53A3, icon_normal);
    b_mask_border->set_style(false, true, true, true);
    b_mask_border->setCheckable(true);
    b_mask_border->setFixedSize(23, 22);
    b_mask_border->setToolTip(
        tr("Highlight pixels which are not fully transparent or opaque.\nIf black and white points are adjusted "
           "correctly only the border between background and subject as well as semi transparent parts of the "
           "subject (e.g. glass) should be highlighted."));
    tools->addWidget(b_copy_markings);
    tools->addWidget(b_paste_markings);
    tools->addWidget(b_highlight_markings);
    tools->addWidget(clear);
    // The stretch pushes the border button to the right end, apart from the tools that work on the
    // markings.
    tools->addStretch(1);
    tools->addWidget(b_mask_border);
    content->addLayout(tools, 5, 0, 1, 7);

    QString const smoothness_tooltip =
        tr("Makes the brush fade more smoothly. The value is in pixel width from edge.\nIf the pen and the label "
           "here are colored red, the pen is too small to draw the desired smoothness.\nZoom out to draw with a "
           "bigger pen that can have such a big smoothness.");
    QHBoxLayout* smoothness = make_row(2);
    label_brush_smoothness = new vg::label(tr("Brush smoothness:"));
    fader_brush_smoothness = new vg::fader_normal(false, false, 100, 2010, 750);
    le_brush_smoothness = make_number_field(QStringLiteral("5"), new QDoubleValidator(0, 100, 2, nullptr));
    // The list needs its type spelled out: the three pointers have different types, and a plain
    // braced list could not be deduced. The tooltip goes on caption, fader and field alike.
    for (QWidget* widget : std::initializer_list<QWidget*>{label_brush_smoothness, fader_brush_smoothness,
                                                           le_brush_smoothness})
        widget->setToolTip(smoothness_tooltip);
    smoothness->addWidget(label_brush_smoothness);
    smoothness->addWidget(fader_brush_smoothness);
    // The field's cell takes the spare width, but the field itself stays at the left, next to the
    // fader. This row is not among the aligned value rows.
    smoothness->addWidget(le_brush_smoothness, 1, Qt::AlignLeft);
    content->addLayout(smoothness, 6, 0, 1, 7);

    // The four mask values: caption, fader, number field and, at the right,
    // the row's button. Once the panel has its fonts their faders and fields
    // are put in columns (align_value_rows).
    std::vector<mask_value_row> rows;
    // The vector is captured by reference, which is fine because the lambda is used within this
    // method. A row runs caption, fader, optional pad, field, stretch, extra; the stretch keeps
    // the extra widget at the right edge.
    auto add_value_row = [&rows, content](int grid_row, QString const& caption, QWidget* fader, QWidget* field,
                                          QWidget* extra) {
        mask_value_row row{new vg::label(caption), fader, field, extra, nullptr, make_row(0)};
        row.layout->addWidget(row.caption);
        row.layout->addWidget(row.fader);
        // The width is read before any layout has run, so this counts on faders that set their own
        // width when built. A fader of 230 or more gets no pad and is taken as full width.
        if (fader->width() < 230) {
            row.pad = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
            row.layout->addSpacerItem(row.pad);
        }
        row.layout->addWidget(field);
        row.layout->addStretch(1);
        if (extra != nullptr) {
            // This gap of 2 is counted in align_value_rows as well. If it changes here, the check
            // of the room there has to follow.
            row.layout->addSpacing(2);
            row.layout->addWidget(extra);
        }
        content->addLayout(row.layout, grid_row, 0, 1, 7);
        rows.push_back(row);
    };

    QString const remover_tooltip =
        tr("Masks small groups of pixels to be fully transparent or opaque depending on whether they are inside or "
           "outside the subject. Pixel groups up to this size will be removed.");
    fader_stain_remover = new vg::fader_normal(false, false, 0, 3000, 0);
    // The fader is built with 3000 while the field accepts up to 999, so the two do not share a
    // scale and a value cannot be copied from one to the other as it is.
    le_stain_remover = make_number_field(QStringLiteral("0"), new QIntValidator(0, 999, nullptr));
    b_show_stain_remover = new vg::button_dark(nullptr);
    b_show_stain_remover->set_multicolor_icon(QStringLiteral(":/images/icon_stain_on.png"), -1, -1, icon_highlight,
                                              icon_normal);
    b_show_stain_remover->set_checked_icon(QStringLiteral(":/images/icon_stain_off.png"), -1, -1, icon_highlight,
                                           icon_normal);
    b_show_stain_remover->set_style(false, false, false, true);
    b_show_stain_remover->setCheckable(true);
    // Starts checked and so shows icon_stain_off.png. As with the markings button, this happens
    // before the slot is connected.
    b_show_stain_remover->setChecked(true);
    b_show_stain_remover->setFixedSize(23, 22);
    fader_stain_remover->setToolTip(remover_tooltip);
    le_stain_remover->setToolTip(remover_tooltip);
    add_value_row(7, tr("Dust remover:"), fader_stain_remover, le_stain_remover, b_show_stain_remover);

    fader_hole_remover = new vg::fader_normal(false, false, 0, 3000, 0);
    le_hole_remover = make_number_field(QStringLiteral("0"), new QIntValidator(0, 999, nullptr));
    fader_hole_remover->setToolTip(remover_tooltip);
    le_hole_remover->setToolTip(remover_tooltip);
    add_value_row(8, tr("Hole remover:"), fader_hole_remover, le_hole_remover, nullptr);

    QString const enlarge_tooltip = tr(
        "Increases the size of the mask / transparent areas. Can be used to remove unwanted artifacts at the edges.");
    fader_mask_enlarge = new vg::fader_normal(false, false, 0, 2000, 0);
    le_mask_enlarge = make_number_field(QStringLiteral("0"), new QIntValidator(0, 100, nullptr));
    fader_mask_enlarge->setToolTip(enlarge_tooltip);
    le_mask_enlarge->setToolTip(enlarge_tooltip);
    // Grid row 9 is left unused between the two removers and the two edge values.
    add_value_row(10, tr("Mask enlarge:"), fader_mask_enlarge, le_mask_enlarge, nullptr);

    QString const blur_tooltip = tr("Blurs the mask. Can be used to smooth sharp edges.");
    // The one value fader of another type. It is wired through the signals of QSlider, where the
    // other faders have an on_value_changed callback.
    fader_mask_blur = new vg::fader_medium(0, 2000, 0, false);
    le_mask_blur = make_number_field(QStringLiteral("0"), new QIntValidator(0, 100, nullptr));
    fader_mask_blur->setToolTip(blur_tooltip);
    le_mask_blur->setToolTip(blur_tooltip);
    cb_mask_blur_alt = new vg::checkbox(tr("In"));
    cb_mask_blur_alt->setToolTip(
        tr("Activates the alternate blur mode which only blurs towards opaque areas.\nUseful to smooth out the edge "
           "without making fully transparent pixels semi transparent again."));
    add_value_row(11, tr("Mask blur:"), fader_mask_blur, le_mask_blur, cb_mask_blur_alt);
    // The window is complete (and its style sheets reach the captions) once
    // construction has ended.
    QTimer::singleShot(0, fold_mask, [rows] { align_value_rows(rows); });

    // By now the timer above holds its own copy of the rows, since the local vector is gone when
    // it fires. With fold_mask as its context, the call is dropped if the panel has been destroyed
    // first. The signals are connected last, after the start values are in place.
    add_panel(column, fold_mask, content);
    connect_mask_cell(reset, clear);
}

// Expects the widgets of add_mask_cell to exist and is called once at its end; a second call would
// connect the slots twice. The buttons use clicked rather than toggled, so a setChecked from code
// does not run their slots.
void MainWindow::connect_mask_cell(QAbstractButton* reset_shift, QAbstractButton* clear_markings)
{
    using button = QAbstractButton;
    // The branches repeat the order of add_mask_cell. A widget of another variant has not been
    // created, so connecting it outside its branch would use a pointer that was not set here.
    if (mask_file_variant) {
        connect(b_shift_mask_up, &button::clicked, this, &MainWindow::on_shift_mask_up_clicked);
        connect(b_shift_mask_down, &button::clicked, this, &MainWindow::on_shift_mask_down_clicked);
        connect(b_shift_mask_left, &button::clicked, this, &MainWindow::on_shift_mask_left_clicked);
        connect(b_shift_mask_right, &button::clicked, this, &MainWindow::on_shift_mask_right_clicked);
        connect(reset_shift, &button::clicked, this, &MainWindow::on_reset_mask_shift_clicked);
    } else if (chroma_key_variant) {
        connect(b_key_green, &button::clicked, this, &MainWindow::on_key_green_clicked);
        connect(b_key_blue, &button::clicked, this, &MainWindow::on_key_blue_clicked);
        connect(b_key_red, &button::clicked, this, &MainWindow::on_key_red_clicked);
        connect(fold_mask, &vg::widget_fold::state_changed, this, &MainWindow::on_mask_fold_state_changed);
        // The dial's new value is dropped, so the slot has to read it from the dial itself. The
        // same holds for the next line.
        dial_chroma_factor->on_change = [this](float) { on_chroma_factor_changed(); };
        dial_desaturate_key->on_change = [this](float) { on_desaturate_key_changed(); };
    } else if (ai_integration_enabled) {
        connect(b_calculate_ai_mask, &button::clicked, this, &MainWindow::on_calculate_ai_mask_clicked);
        connect(cb_auto_ai_mask, &button::clicked, this, &MainWindow::on_auto_ai_mask_toggled);
        connect(b_calculate_ai_folder, &button::clicked, this, &MainWindow::on_calculate_ai_folder_clicked);
    }
    connect(cb_auto_optimize, &button::clicked, this, &MainWindow::on_auto_optimize_toggled);
    connect(cb_shrink_mask, &button::clicked, this, &MainWindow::on_shrink_mask_toggled);
    connect(cb_aspect_ratio, &button::clicked, this, &MainWindow::on_aspect_ratio_toggled);
    // These two fields use textChanged, so their slots also run when code sets the text. They see
    // unfinished input too: on the way to 0.5 the numerator is 0 for a moment, which the validator
    // lets through as incomplete.
    connect(le_aspect_ratio_numerator, &QLineEdit::textChanged, this, &MainWindow::on_aspect_numerator_changed);
    connect(le_aspect_ratio_denominator, &QLineEdit::textChanged, this, &MainWindow::on_aspect_denominator_changed);
    black_white_point->set_change_notifier([this] { on_optimizer_knot_moved(); });
    black_white_point->set_change_notifier_midrange([this] { on_optimizer_midrange_moved(); });
    // The counterpart of setSingleShot in add_mask_cell. Nothing in these two methods starts the
    // timer.
    connect(&optimizer_timer, &QTimer::timeout, this, &MainWindow::on_optimizer_timer_timeout);
    connect(b_brush_black, &button::clicked, this, &MainWindow::on_black_brush_clicked);
    connect(b_brush_white, &button::clicked, this, &MainWindow::on_white_brush_clicked);
    connect(b_eraser, &button::clicked, this, &MainWindow::on_eraser_clicked);
    connect(b_polygon_black, &button::clicked, this, &MainWindow::on_black_polygon_clicked);
    connect(b_polygon_white, &button::clicked, this, &MainWindow::on_white_polygon_clicked);
    connect(b_copy_markings, &button::clicked, this, &MainWindow::on_copy_markings_clicked);
    connect(b_paste_markings, &button::clicked, this, &MainWindow::on_paste_markings_clicked);
    connect(b_highlight_markings, &button::clicked, this, &MainWindow::on_highlight_markings_clicked);
    connect(clear_markings, &button::clicked, this, &MainWindow::on_clear_markings_clicked);
    connect(b_mask_border, &button::clicked, this, &MainWindow::on_mask_border_toggled);
    fader_brush_smoothness->on_value_changed = [this](float v) { on_brush_smoothness_fader_changed(v); };
    // The number fields listen to textEdited, which reacts to the user's typing but not to
    // setText. A fader's slot can thus write the number into the field without being called back
    // through it. An emptied field is reported as well, so the text is not bound to be a number.
    connect(le_brush_smoothness, &QLineEdit::textEdited, this, &MainWindow::on_brush_smoothness_text_changed);
    fader_stain_remover->on_value_changed = [this](float v) { on_stain_remover_fader_changed(v); };
    connect(le_stain_remover, &QLineEdit::textEdited, this, &MainWindow::on_dust_remover_text_changed);
    connect(b_show_stain_remover, &button::clicked, this, &MainWindow::on_stain_remover_shown_toggled);
    fader_hole_remover->on_value_changed = [this](float v) { on_hole_remover_fader_changed(v); };
    connect(le_hole_remover, &QLineEdit::textEdited, this, &MainWindow::on_hole_remover_text_changed);
    fader_mask_enlarge->on_value_changed = [this](float v) { on_mask_enlarge_fader_changed(v); };
    connect(le_mask_enlarge, &QLineEdit::textEdited, this, &MainWindow::on_mask_enlarge_text_changed);
    // sliderMoved comes while the user drags the handle, valueChanged also when code sets the
    // value, and sliderReleased at the end of a drag.
    connect(fader_mask_blur, &QSlider::sliderMoved, this, &MainWindow::on_mask_blur_slider_moved);
    connect(fader_mask_blur, &QSlider::valueChanged, this, &MainWindow::on_mask_blur_value_changed);
    // sliderReleased carries no value, so the slot it shares with valueChanged can take no
    // argument and has to ask the fader.
    connect(fader_mask_blur, &QSlider::sliderReleased, this, &MainWindow::on_mask_blur_value_changed);
    connect(le_mask_blur, &QLineEdit::textEdited, this, &MainWindow::on_mask_blur_text_changed);
    connect(cb_mask_blur_alt, &button::clicked, this, &MainWindow::on_mask_blur_alt_clicked);
}

void MainWindow::install_escape_shortcut()
{
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape works wherever the focus is inside this window, and while it is the active one. The
    // shortcut belongs to the window and is deleted with it.
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &MainWindow::on_escape);
}

void MainWindow::on_escape()
{
    // Unchecks whichever tools are on, which works because the group is not exclusive. setChecked
    // emits toggled but not clicked, so the click slots connected above do not run and the state
    // they keep has to be reset here. add_mask_cell must have run before, as it creates the group.
    for (QAbstractButton* button : tool_buttons->buttons())
        if (button->isChecked())
            button->setChecked(false);
    // These two buttons may be missing, hence the test for null before their state is read.
    for (vg::button_dark* mode : {b_rotation_mode, b_alignment_mode})
        if (mode != nullptr && mode->isChecked())
            mode->setChecked(false);
    // -1 and null stand for no selected polygon and no selected node. Both are cleared before the
    // repaint is requested, so the viewport is drawn without a selection.
    selected_polygon = -1;
    selected_node = nullptr;
    view->viewport()->update();
    // Clears the full-screen bit alone and keeps the others: a window that is maximized and full
    // screen goes back to maximized. If it was not full screen, the state stays as it is. The
    // external view, when there is one, is treated the same way.
    setWindowState(windowState() & ~Qt::WindowFullScreen);
    if (external_view != nullptr)
        external_view->setWindowState(external_view->windowState() & ~Qt::WindowFullScreen);
}
