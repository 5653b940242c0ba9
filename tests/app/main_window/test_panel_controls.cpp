// The Mask, Background, Image Manipulations and Save panels as built: every
// control per variant (present or null, range, start, validator, text,
// checked state, size), the groups and lists, the layout rules the variants
// change, and the keys Escape, R and T.

#include "app/support/main_window_builder.h"
#include "main_window/main_window.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDoubleValidator>
#include <QGridLayout>
#include <QIntValidator>
#include <QSettings>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<MainWindow> build_window(product_variant variant)
{
    MainWindow::test_seams.variant = variant;
    // The program name alone: with no file arguments the window starts without a photo or mask
    // from the command line, and the panels show their plain start state.
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    // Cleared after the constructor has read them, so one test's variant does not leak into the
    // next window.
    MainWindow::test_seams = {};
    return window;
}

// The readable name of a variant, used for the test suffixes and for the names of the rendered
// pictures. The switch has no default, so a compiler that checks enum switches can point out a
// variant added later.
char const* variant_name(product_variant variant)
{
    switch (variant) {
    case product_variant::photo_and_mask: return "photo-and-mask";
    case product_variant::ai: return "ai";
    case product_variant::chroma_key: return "chroma-key";
    }
    return "?";
}

// Tells which dimensions are fixed, that is, have equal minimum and maximum. Both fixed gives "
// 23x22", the width alone " width 30", the height alone " height 20", and a freely resizable
// widget nothing. The leading space lets describe() append the result as it is.
QString size_text(QWidget const* widget)
{
    QSize const low = widget->minimumSize();
    QSize const high = widget->maximumSize();
    // Tested first, because a widget fixed in both directions would also match the width case
    // below and lose its height.
    if (low == high)
        return QStringLiteral(" %1x%2").arg(low.width()).arg(low.height());
    if (low.width() == high.width())
        return QStringLiteral(" width %1").arg(low.width());
    if (low.height() == high.height())
        return QStringLiteral(" height %1").arg(low.height());
    return {};
}

// The range a field accepts, with the number of decimals after the slash for real values: 0.1 to
// 100 with 6 decimals becomes " real 0.1..100/6". A field without a validator passes null; both
// casts then fail and the text is empty.
QString validator_text(QValidator const* validator)
{
    if (auto const* whole = qobject_cast<QIntValidator const*>(validator))
        return QStringLiteral(" int %1..%2").arg(whole->bottom()).arg(whole->top());
    if (auto const* real = qobject_cast<QDoubleValidator const*>(validator))
        return QStringLiteral(" real %1..%2/%3").arg(real->bottom()).arg(real->top()).arg(real->decimals());
    return {};
}

// One line per control: kind, range or text, state and fixed size, so that a
// table row reads like the panel's description.
QString describe(QWidget const* widget)
{
    // Rows may hold null for a control their variant does not build. Turning that into text lets
    // absence be compared like any other description, and it must come before the first use of the
    // pointer.
    if (widget == nullptr)
        return QStringLiteral("null");
    QString text;
    if (auto const* dial = qobject_cast<vg_dial const*>(widget)) {
        // The slider counts in thousandths, so a dial shown as 0..10 runs from 0 to 10000. The
        // division is whole-numbered and drops fractions: a position of 999 would still read as 0.
        // The qualified call reads the base slider's position and bypasses a value() that vg_dial
        // may have of its own.
        text = QStringLiteral("dial %1..%2 at %3")
                   .arg(dial->minimum() / 1000)
                   .arg(dial->maximum() / 1000)
                   .arg(dial->QAbstractSlider::value() / 1000);
    } else if (auto const* fader = qobject_cast<vg::fader const*>(widget)) {
        text = QStringLiteral("fader %1..%2 at %3").arg(fader->minimum()).arg(fader->maximum()).arg(fader->value());
    } else if (auto const* field = qobject_cast<QLineEdit const*>(widget)) {
        // The text is quoted so that an empty field still shows, as field "".
        text = QStringLiteral("field \"%1\"").arg(field->text()) + validator_text(field->validator());
        if (field->isReadOnly())
            text += QStringLiteral(" read-only");
    } else if (auto const* button = qobject_cast<QAbstractButton const*>(widget)) {
        // Radio buttons and check boxes are told apart first, and "button" is what remains. A
        // class derived from one of them counts as its base kind, so the description does not
        // depend on the widget library's own class names.
        char const* kind = qobject_cast<QRadioButton const*>(widget) ? "radio"
                           : qobject_cast<QCheckBox const*>(widget) ? "check"
                                                                      : "button";
        text = QString::fromLatin1(kind);
        if (!button->text().isEmpty())
            text += QStringLiteral(" \"%1\"").arg(button->text());
        // Mentioned for push buttons alone: radio buttons and check boxes are checkable by nature,
        // and the word would say nothing there.
        if (qobject_cast<QPushButton const*>(widget) != nullptr)
            text += button->isCheckable() ? QStringLiteral(" checkable") : QString();
        if (button->isChecked())
            text += QStringLiteral(" checked");
    } else if (auto const* combo = qobject_cast<QComboBox const*>(widget)) {
        text = QStringLiteral("combo");
        // Each entry is listed with the number stored behind it, as in "Fit=0 Fill=1", because
        // both the order and the data are pinned. An entry without data would read as 0.
        for (int i = 0; i < combo->count(); ++i)
            text += QStringLiteral(" %1=%2").arg(combo->itemText(i)).arg(combo->itemData(i).toInt());
        text += QStringLiteral(" at %1").arg(combo->currentText());
    } else if (auto const* label = qobject_cast<QLabel const*>(widget)) {
        text = QStringLiteral("label \"%1\"").arg(label->text());
    } else {
        // Any other widget is named by its class. This is how the black and white point control
        // gets its description.
        text = QString::fromLatin1(widget->metaObject()->className());
    }
    // The descriptions are compared as whole strings, so the order is part of the expectation:
    // size after state, and " hidden" last.
    text += size_text(widget);
    // isHidden() is about the widget's own state. A control that merely sits in a parent that is
    // not on screen is not hidden by this measure, so the state of the surroundings stays out of
    // the description.
    if (widget->isHidden())
        text += QStringLiteral(" hidden");
    return text;
}

// One control with its expected text for each variant. The pointer is copied when the table is
// built, so the window must exist before the table and outlive it.
struct control_row {
    char const* name;
    QWidget const* widget;
    // Expected description in the photo-and-mask, AI and chroma-key windows;
    // "null" where the variant does not build the control.
    QString photo_and_mask;
    QString ai;
    QString chroma_key;
};

// Picks the column for the variant under test. The empty string at the end could match no control,
// since describe() returns at least a kind, a class name or "null".
QString expected(control_row const& row, product_variant variant)
{
    switch (variant) {
    case product_variant::photo_and_mask: return row.photo_and_mask;
    case product_variant::ai: return row.ai;
    case product_variant::chroma_key: return row.chroma_key;
    }
    return {};
}

// The grid row of a control in its panel's content grid.
int grid_row(QWidget* widget)
{
    // Looks at the layout of the direct parent. Where that is missing or is not a grid, the cast
    // gives null and the answer is -1, which no expected row equals.
    auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
    if (grid == nullptr)
        return -1;
    // indexOf() finds direct items only. A widget inside a nested layout gives -1, and row then
    // keeps its initial -1 because getItemPosition() is not called.
    int const index = grid->indexOf(widget);
    int row = -1, column = -1, rows = 0, columns = 0;
    if (index >= 0)
        grid->getItemPosition(index, &row, &column, &rows, &columns);
    return row;
}

// The group ids in the order of the given buttons. QButtonGroup gives -1 for a button it does not
// hold, so a missing member shows up as -1 in the compared list instead of being passed over.
std::vector<int> ids_of(QButtonGroup const* group, std::vector<QAbstractButton*> const& buttons)
{
    std::vector<int> ids;
    for (QAbstractButton* button : buttons)
        ids.push_back(group->id(button));
    return ids;
}

// Fixture for the tests that run once per variant, with the settings cleared around the
// parameterised base. The PanelEdges tests below are plain tests without a fixture and clear the
// store themselves.
class PanelControls : public test_support::settings_cleared<::testing::TestWithParam<product_variant>> {};

INSTANTIATE_TEST_SUITE_P(Variants, PanelControls,
                         ::testing::Values(product_variant::photo_and_mask, product_variant::ai,
                                           product_variant::chroma_key),
                         [](auto const& info) {
                             // GoogleTest accepts letters, digits and underscores in these
                             // suffixes, so the hyphens are replaced: "photo-and-mask" becomes
                             // "photo_and_mask".
                             std::string name = variant_name(info.param);
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// Compares one text per control with the column of the current variant, then checks what such a
// text cannot show: group membership and ids, the widget lists that are shown and hidden together,
// the tooltips' hotkeys and the grid rows.
TEST_P(PanelControls, EveryControlAsBuilt)
{
    auto window = build_window(GetParam());
    MainWindow& w = *window;
    w.show();

    QString const both_knob = "dial 0..10 at 0 39x41";
    // A tool stays down when clicked; an icon button has the same size but acts once per click,
    // which is why its text lacks the word checkable.
    QString const tool = "button checkable 23x22";
    QString const icon = "button 23x22";
    QString const null = "null";
    // The three texts stand in the order photo-and-mask, AI, chroma-key. As an example, a field
    // fixed at 30 pixels wide, with an integer validator from 0 to 999 and the text 0, reads:
    // field "0" int 0..999 width 30. The two key dials exist in each variant but are hidden in the
    // first two, so those columns hold a full description and not "null". Their text fields are
    // built for chroma key alone.
    std::vector<control_row> const rows = {
        // Mask panel, variant blocks.
        {"label_resolution_warning", w.label_resolution_warning,
         "label \"The photo and the mask have\ndifferent resolutions!\" hidden", null, null},
        {"le_file_mask", w.le_file_mask, "field \"\" read-only height 20", null, null},
        {"b_shift_mask_up", w.b_shift_mask_up, icon, null, null},
        {"b_shift_mask_down", w.b_shift_mask_down, icon, null, null},
        {"b_shift_mask_left", w.b_shift_mask_left, icon, null, null},
        {"b_shift_mask_right", w.b_shift_mask_right, icon, null, null},
        {"label_mask_shift_y", w.label_mask_shift_y, "label \"0\"", null, null},
        {"label_mask_shift_x", w.label_mask_shift_x, "label \"0\"", null, null},
        {"b_key_green", w.b_key_green, null, null, "button checkable checked 23x22"},
        {"b_key_blue", w.b_key_blue, null, null, tool},
        {"b_key_red", w.b_key_red, null, null, tool},
        {"label_recover_colors", w.label_recover_colors, null, null, "label \"Recover Colors\" width 120"},
        {"label_desaturate_key", w.label_desaturate_key, null, null, "label \"Desaturate Key\" width 122"},
        {"dial_chroma_factor", w.dial_chroma_factor, "dial 0..10 at 0 44x46 hidden", "dial 0..10 at 0 44x46 hidden", both_knob},
        {"dial_chroma_factor_text", w.dial_chroma_factor_text, null, null, "field \"0.00\" real 0..10/0 width 40"},
        {"dial_desaturate_key", w.dial_desaturate_key, "dial 0..100 at 0 44x46 hidden", "dial 0..100 at 0 44x46 hidden",
         "dial 0..100 at 0 39x41"},
        {"dial_desaturate_key_text", w.dial_desaturate_key_text, null, null, "field \"0.00\" real 0..100/0 width 40"},
        {"b_export_lut", w.b_export_lut, null, null, "button \"Export\nLUT\""},
        {"b_calculate_ai_mask", w.b_calculate_ai_mask, null, "button \"Calculate Mask\"", null},
        {"cb_auto_ai_mask", w.cb_auto_ai_mask, null, "check \"Auto Calculate\"", null},
        {"b_calculate_ai_folder", w.b_calculate_ai_folder, null, "button \"Calculate All in Folder\"", null},
        // Mask panel, common rows.
        {"cb_auto_optimize", w.cb_auto_optimize, "check \"Auto Optimize\"", "check \"Auto Optimize\"",
         "check \"Auto Optimize\""},
        {"cb_shrink_mask", w.cb_shrink_mask, "check \"Shrink Mask\"", "check \"Shrink Mask\"",
         "check \"Shrink Mask\""},
        {"cb_aspect_ratio", w.cb_aspect_ratio, "check \"Aspect Ratio:\"", "check \"Aspect Ratio:\"",
         "check \"Aspect Ratio:\""},
        {"le_aspect_ratio_numerator", w.le_aspect_ratio_numerator, "field \"4\" real 0.1..100/6 width 30",
         "field \"4\" real 0.1..100/6 width 30", "field \"4\" real 0.1..100/6 width 30"},
        {"le_aspect_ratio_denominator", w.le_aspect_ratio_denominator, "field \"3\" real 0.1..100/6 width 30",
         "field \"3\" real 0.1..100/6 width 30", "field \"3\" real 0.1..100/6 width 30"},
        {"black_white_point", w.black_white_point, "vg::black_white_point_optimizer 381x122",
         "vg::black_white_point_optimizer 381x122", "vg::black_white_point_optimizer 381x122"},
        {"b_brush_black", w.b_brush_black, tool, tool, tool},
        {"b_brush_white", w.b_brush_white, tool, tool, tool},
        {"b_eraser", w.b_eraser, tool, tool, tool},
        {"b_polygon_black", w.b_polygon_black, tool, tool, tool},
        {"b_polygon_white", w.b_polygon_white, tool, tool, tool},
        {"b_copy_markings", w.b_copy_markings, icon, icon, icon},
        {"b_paste_markings", w.b_paste_markings, icon, icon, icon},
        {"b_highlight_markings", w.b_highlight_markings, "button checkable checked 23x22",
         "button checkable checked 23x22", "button checkable checked 23x22"},
        {"b_mask_border", w.b_mask_border, tool, tool, tool},
        {"label_brush_smoothness", w.label_brush_smoothness, "label \"Brush smoothness:\"",
         "label \"Brush smoothness:\"", "label \"Brush smoothness:\""},
        {"fader_brush_smoothness", w.fader_brush_smoothness, "fader 100..2010 at 750 230x22",
         "fader 100..2010 at 750 230x22", "fader 100..2010 at 750 230x22"},
        // The constructor's restore sets this field, b_show_stain_remover and
        // cb_rotation_bilinear from an empty store: the text follows the fader's 750.
        {"le_brush_smoothness", w.le_brush_smoothness, "field \"4.3\" real 0..100/2 width 30",
         "field \"4.3\" real 0..100/2 width 30", "field \"4.3\" real 0..100/2 width 30"},
        {"fader_stain_remover", w.fader_stain_remover, "fader 0..3000 at 0 230x22", "fader 0..3000 at 0 230x22",
         "fader 0..3000 at 0 230x22"},
        {"le_stain_remover", w.le_stain_remover, "field \"0\" int 0..999 width 30", "field \"0\" int 0..999 width 30",
         "field \"0\" int 0..999 width 30"},
        {"b_show_stain_remover", w.b_show_stain_remover, "button checkable 23x22", "button checkable 23x22",
         "button checkable 23x22"},
        {"fader_hole_remover", w.fader_hole_remover, "fader 0..3000 at 0 230x22", "fader 0..3000 at 0 230x22",
         "fader 0..3000 at 0 230x22"},
        {"le_hole_remover", w.le_hole_remover, "field \"0\" int 0..999 width 30", "field \"0\" int 0..999 width 30",
         "field \"0\" int 0..999 width 30"},
        {"fader_mask_enlarge", w.fader_mask_enlarge, "fader 0..2000 at 0 230x22", "fader 0..2000 at 0 230x22",
         "fader 0..2000 at 0 230x22"},
        {"le_mask_enlarge", w.le_mask_enlarge, "field \"0\" int 0..100 width 30", "field \"0\" int 0..100 width 30",
         "field \"0\" int 0..100 width 30"},
        {"fader_mask_blur", w.fader_mask_blur, "fader 0..2000 at 0 185x22", "fader 0..2000 at 0 185x22", "fader 0..2000 at 0 185x22"},
        {"le_mask_blur", w.le_mask_blur, "field \"0\" int 0..100 width 30", "field \"0\" int 0..100 width 30",
         "field \"0\" int 0..100 width 30"},
        {"cb_mask_blur_alt", w.cb_mask_blur_alt, "check \"In\"", "check \"In\"", "check \"In\""},
        // Background panel.
        {"b_background_transparent", w.b_background_transparent, "button checkable checked 23x22",
         "button checkable checked 23x22", "button checkable checked 23x22"},
        {"b_background_white", w.b_background_white, tool, tool, tool},
        {"b_background_black", w.b_background_black, tool, tool, tool},
        {"b_background_image", w.b_background_image, "button checkable 23x22 hidden",
         "button checkable 23x22 hidden", "button checkable 23x22 hidden"},
        {"le_file_background", w.le_file_background, "field \"\" read-only height 22",
         "field \"\" read-only height 22", "field \"\" read-only height 22"},
        {"le_background_blur", w.le_background_blur, "field \"0\" int 0..100 30x20", "field \"0\" int 0..100 30x20",
         "field \"0\" int 0..100 30x20"},
        {"fader_background_blur", w.fader_background_blur, "fader 0..100 at 5 230x22", "fader 0..100 at 5 230x22",
         "fader 0..100 at 5 230x22"},
        // Image Manipulations panel.
        {"dial_rotation", w.dial_rotation, "dial -180..180 at 0 39x41", "dial -180..180 at 0 39x41",
         "dial -180..180 at 0 39x41 hidden"},
        {"dial_rotation_text", w.dial_rotation_text, "field \"0.00°\" real -180..180/0 width 55",
         "field \"0.00°\" real -180..180/0 width 55", "field \"0.00°\" real -180..180/0 width 55 hidden"},
        {"cb_rotation_bilinear", w.cb_rotation_bilinear, "check \"Interpolated pixels\" checked",
         "check \"Interpolated pixels\" checked", null},
        {"cb_rotation_correction", w.cb_rotation_correction, "check \"auto correct\"", "check \"auto correct\"",
         null},
        {"b_rotation_mode", w.b_rotation_mode, "button \"Rotation Mode\" checkable height 22",
         "button \"Rotation Mode\" checkable height 22", null},
        {"b_alignment_mode", w.b_alignment_mode, "button \"Alignment Mode\" checkable height 22",
         "button \"Alignment Mode\" checkable height 22", null},
        {"cb_artificial_shadow", w.cb_artificial_shadow, "check \"Artificial Shadow\"", "check \"Artificial Shadow\"",
         "check \"Artificial Shadow\""},
        {"fader_shadow_strength", w.fader_shadow_strength, "fader 0..300 at 100 230x22",
         "fader 0..300 at 100 230x22", "fader 0..300 at 100 230x22"},
        {"le_shadow_strength", w.le_shadow_strength, "field \"100\" int 0..300 width 30",
         "field \"100\" int 0..300 width 30", "field \"100\" int 0..300 width 30"},
        {"fader_shadow_blur", w.fader_shadow_blur, "fader 0..900 at 150 230x22", "fader 0..900 at 150 230x22",
         "fader 0..900 at 150 230x22"},
        {"le_shadow_blur", w.le_shadow_blur, "field \"150\" int 0..900 width 30", "field \"150\" int 0..900 width 30",
         "field \"150\" int 0..900 width 30"},
        {"fader_shadow_vertical_offset", w.fader_shadow_vertical_offset, "fader 0..200 at 50 230x22",
         "fader 0..200 at 50 230x22", "fader 0..200 at 50 230x22"},
        {"le_shadow_vertical_offset", w.le_shadow_vertical_offset, "field \"50\" int 10..200 width 30",
         "field \"50\" int 10..200 width 30", "field \"50\" int 10..200 width 30"},
        // Save panel.
        {"b_border_padding", w.b_border_padding, tool, tool, tool},
        {"cb_output_shrink_rect_as_subject_size", w.cb_output_shrink_rect_as_subject_size,
         "check \"Use Shrink Mask rectangle instead of automatic\nbounding box to determine subject size\"",
         "check \"Use Shrink Mask rectangle instead of automatic\nbounding box to determine subject size\"",
         "check \"Use Shrink Mask rectangle instead of automatic\nbounding box to determine subject size\""},
        {"rb_output_keep_size", w.rb_output_keep_size, "radio \"Keep original size\" checked",
         "radio \"Keep original size\" checked", "radio \"Keep original size\" checked"},
        {"rb_output_size", w.rb_output_size, "radio \"X:\"", "radio \"X:\"", "radio \"X:\""},
        {"le_output_size_x", w.le_output_size_x, "field \"\" 40x20", "field \"\" 40x20", "field \"\" 40x20"},
        {"le_output_size_y", w.le_output_size_y, "field \"\" 40x20", "field \"\" 40x20", "field \"\" 40x20"},
        {"combo_output_fit", w.combo_output_fit, "combo Fit=0 Fill=1 at Fill height 20",
         "combo Fit=0 Fill=1 at Fill height 20", "combo Fit=0 Fill=1 at Fill height 20"},
        {"le_output_size_border", w.le_output_size_border, "field \"\" 40x20", "field \"\" 40x20",
         "field \"\" 40x20"},
        {"rb_output_size_px", w.rb_output_size_px, "radio \"px\" checked", "radio \"px\" checked",
         "radio \"px\" checked"},
        {"rb_output_size_percent", w.rb_output_size_percent, "radio \"%\"", "radio \"%\"", "radio \"%\""},
        {"rb_output_keep_motive", w.rb_output_keep_motive, "radio \"Keep size of subject\"",
         "radio \"Keep size of subject\"", "radio \"Keep size of subject\""},
        {"le_output_keep_motive_border", w.le_output_keep_motive_border, "field \"\" 40x20", "field \"\" 40x20",
         "field \"\" 40x20"},
        {"rb_output_keep_motive_px", w.rb_output_keep_motive_px, "radio \"px\" checked", "radio \"px\" checked",
         "radio \"px\" checked"},
        {"rb_output_keep_motive_percent", w.rb_output_keep_motive_percent, "radio \"%\"", "radio \"%\"",
         "radio \"%\""},
        {"rb_output_only_center", w.rb_output_only_center, "radio \"Keep size, only center subject\"",
         "radio \"Keep size, only center subject\"", "radio \"Keep size, only center subject\""},
    };
    // Both sides become std::string so that a mismatch is printed as readable text. EXPECT lets
    // the loop go on, and one run reports each control that differs.
    for (control_row const& row : rows)
        EXPECT_EQ(describe(row.widget).toStdString(), expected(row, GetParam()).toStdString()) << row.name;

    // The output path starts as the export folder.
    EXPECT_EQ(w.le_output_file->text(), w.path_save);
    // The path is derived from the folder, the photo's name and the postfix, so the field shows it
    // and takes no typing.
    EXPECT_TRUE(w.le_output_file->isReadOnly());
    EXPECT_EQ(w.le_output_file->maximumHeight(), 22);

    // Groups and their ids.
    EXPECT_FALSE(w.tool_buttons->exclusive());
    std::vector<QAbstractButton*> tools = {w.b_brush_black, w.b_brush_white, w.b_eraser, w.b_polygon_black,
                                           w.b_polygon_white};
    // For the three tools whose tooltips are checked below, the hotkey is the id plus one: the
    // black brush has id 0 and key 1, the polygons ids 3 and 4 and keys 4 and 5.
    std::vector<int> tool_ids = {0, 1, 2, 3, 4};
    // The two mode buttons are null in the chroma-key window. They are added to the expectation
    // just where they exist, after the five tools, with ids 5 and 6.
    if (GetParam() != product_variant::chroma_key) {
        tools.insert(tools.end(), {w.b_rotation_mode, w.b_alignment_mode});
        tool_ids.insert(tool_ids.end(), {5, 6});
    }
    EXPECT_EQ(ids_of(w.tool_buttons, tools), tool_ids);
    // The id check covers the listed buttons alone; the count catches an extra button that someone
    // adds to the group.
    EXPECT_EQ(w.tool_buttons->buttons().size(), static_cast<int>(tools.size()));
    // The key colour buttons and their group belong to the chroma-key window; in the others the
    // group pointer itself is null and must not be used.
    if (GetParam() == product_variant::chroma_key) {
        EXPECT_TRUE(w.key_color_buttons->exclusive());
        EXPECT_EQ(ids_of(w.key_color_buttons, {w.b_key_green, w.b_key_blue, w.b_key_red}),
                  (std::vector<int>{0, 1, 2}));
    } else {
        EXPECT_EQ(w.key_color_buttons, nullptr);
    }
    EXPECT_TRUE(w.background_type_buttons->exclusive());
    // Black comes before white here, unlike in the table above. The ids are the numbers of the
    // background kinds used elsewhere: 0 is the kind the view starts with, and 3, the picture, is
    // the value later tests set as background_type.
    EXPECT_EQ(ids_of(w.background_type_buttons, {w.b_background_transparent, w.b_background_black,
                                                 w.b_background_white, w.b_background_image}),
              (std::vector<int>{0, 1, 2, 3}));
    // The pixel and percent choices form two separate pairs. In a group shared with each other or
    // with the output modes, choosing a unit would release a button of another choice.
    for (QButtonGroup* units : {w.output_size_unit_buttons, w.keep_motive_unit_buttons}) {
        EXPECT_TRUE(units->exclusive());
        EXPECT_EQ(units->buttons().size(), 2);
    }

    // Lists the background kinds show and hide.
    ASSERT_EQ(w.background_blur_widgets.size(), 3u);
    EXPECT_EQ(describe(w.background_blur_widgets[0]).toStdString(), "label \"Blur: \"");
    EXPECT_EQ(w.background_blur_widgets[1], w.le_background_blur);
    EXPECT_EQ(w.background_blur_widgets[2], w.fader_background_blur);
    // The three entries checked one by one plus the eight in rest make up the eleven.
    ASSERT_EQ(w.output_size_widgets.size(), 11u);
    EXPECT_EQ(w.output_size_widgets[0], w.combo_output_fit);
    EXPECT_EQ(describe(w.output_size_widgets[1]).toStdString(), "label \"plus margin:\"");
    EXPECT_EQ(describe(w.output_size_widgets[2]).toStdString(), "label \"incl. padding:\"");
    std::vector<QWidget*> const rest(w.output_size_widgets.begin() + 3, w.output_size_widgets.end());
    // The comparison includes the order. The last entry matters to
    // StartUpVisibilityWithoutReopenedFiles, which waits for the widget at the back of this list.
    EXPECT_EQ(rest, (std::vector<QWidget*>{w.le_output_size_border, w.le_output_keep_motive_border,
                                           w.rb_output_only_center, w.rb_output_size_px, w.rb_output_size_percent,
                                           w.rb_output_keep_motive_px, w.rb_output_keep_motive_percent,
                                           w.rb_output_keep_motive}));

    // The polygon tooltips name the keys that select them: 4 black, 5 white.
    EXPECT_TRUE(w.b_polygon_black->toolTip().endsWith("Hotkey: 4"));
    EXPECT_TRUE(w.b_polygon_white->toolTip().endsWith("Hotkey: 5"));
    EXPECT_TRUE(w.b_brush_black->toolTip().endsWith("Hotkey: 1"));

    // The shadow row follows the rotation row, which chroma key leaves out.
    int const shadow_row = GetParam() == product_variant::chroma_key ? 0 : 1;
    EXPECT_EQ(grid_row(w.cb_artificial_shadow), shadow_row);
    // The vertical offset sits three rows below the shadow check box: row 4 where the rotation row
    // exists, row 3 in the chroma-key window. A control that left the grid would give -1 and fail.
    EXPECT_EQ(grid_row(w.fader_shadow_vertical_offset), shadow_row + 3);
}

// The values have to be in the store before the window is built, as the switches and the aspect
// fields are filled during construction. Each stored switch is the opposite of the unchecked start
// state in EveryControlAsBuilt, so a switch that ignored the store would fail.
TEST_P(PanelControls, StoredSwitchesAndAspectAreReadByTheBuilder)
{
    QSettings settings;
    settings.setValue("auto_optimize", true);
    settings.setValue("shrink_mask", true);
    settings.setValue("cb_aspect_ratio", true);
    // Stored as real numbers, yet the field must show "16" without decimals, while 2.5 keeps its
    // fraction.
    settings.setValue("aspect_ratio_numerator", 16.0);
    settings.setValue("aspect_ratio_denominator", 2.5);
    settings.setValue("auto_ai_mask", true);
    settings.sync();
    auto window = build_window(GetParam());
    EXPECT_TRUE(window->cb_auto_optimize->isChecked());
    EXPECT_TRUE(window->cb_shrink_mask->isChecked());
    EXPECT_TRUE(window->cb_aspect_ratio->isChecked());
    EXPECT_EQ(window->le_aspect_ratio_numerator->text(), "16");
    EXPECT_EQ(window->le_aspect_ratio_denominator->text(), "2.5");
    // The check box exists in the AI window alone and is null elsewhere, although the key is
    // stored for each variant.
    if (GetParam() == product_variant::ai) {
        EXPECT_TRUE(window->cb_auto_ai_mask->isChecked());
    }
}

// Sets up everything Escape has to end, presses it once and checks each effect. The mode keys R
// and T come afterwards because they need the tools released first.
TEST_P(PanelControls, EscapeClearsToolsModesAndTheSelectedPolygon)
{
    auto window = build_window(GetParam());
    MainWindow& w = *window;
    w.show();
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    // The group is not exclusive, so its buttons can be down together, a state that clicking might
    // not reach. setChecked() changes the state without sending a click.
    for (QAbstractButton* button : w.tool_buttons->buttons())
        button->setChecked(true);
    w.polygons.push_back({{{0.1f, 0.1f}, {0.5f, 0.5f}}, true});
    w.selected_polygon = 0;
    // Points into the polygon just added, so it is taken after push_back(), which may move the
    // elements.
    w.selected_node = &w.polygons[0].points[1];
    // The flag is added to the current state so that the other window states are kept.
    w.setWindowState(w.windowState() | Qt::WindowFullScreen);

    QTest::keyClick(&w, Qt::Key_Escape);
    for (QAbstractButton* button : w.tool_buttons->buttons())
        EXPECT_FALSE(button->isChecked()) << w.tool_buttons->id(button);
    EXPECT_EQ(w.selected_polygon, -1);
    EXPECT_EQ(w.selected_node, nullptr);
    // Escape ends the selection but deletes nothing: the polygon is still there.
    EXPECT_EQ(w.polygons.size(), 1u);
    EXPECT_FALSE(w.windowState() & Qt::WindowFullScreen);

    // R and T click the two modes, each leaving the other unchecked; without
    // them (chroma key) the keys do nothing.
    QTest::keyClick(&w, Qt::Key_R);
    // Without the guard the chroma-key run would dereference a null button.
    if (GetParam() != product_variant::chroma_key) {
        EXPECT_TRUE(w.b_rotation_mode->isChecked());
    }
    QTest::keyClick(&w, Qt::Key_T);
    // For chroma key the group holds the five drawing tools alone. They were released by Escape
    // and must still be up after both keys, which shows that R and T reach nothing else.
    if (GetParam() == product_variant::chroma_key) {
        for (QAbstractButton* button : w.tool_buttons->buttons())
            EXPECT_FALSE(button->isChecked());
    } else {
        // The group does not enforce this, so releasing the rotation mode is part of what the T
        // key has to do.
        EXPECT_FALSE(w.b_rotation_mode->isChecked());
        EXPECT_TRUE(w.b_alignment_mode->isChecked());
        // A second Escape, this time for a mode entered by its key and not by setChecked().
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.b_rotation_mode->isChecked());
        EXPECT_FALSE(w.b_alignment_mode->isChecked());
    }
    w.hide();
}

TEST(PanelEdges, HeaderCaptionsOfTheMaskPanel)
{
    // No fixture clears the store for this test, so values saved by an earlier window would
    // otherwise shape this one.
    QSettings().clear();
    auto window = build_window(product_variant::photo_and_mask);
    MainWindow& w = *window;
    w.show();
    vg::label* shift = nullptr;
    // The caption is not a member of the window and is looked up by its text in the fold. If no
    // label matches, shift stays null and the ASSERT below ends the test.
    for (vg::label* label : w.fold_mask->findChildren<vg::label*>())
        if (label->text() == "Shift")
            shift = label;
    ASSERT_NE(shift, nullptr);
    EXPECT_EQ(shift->width(), 104);
    EXPECT_TRUE(shift->isVisible());

    // The caption follows the fold once its animation has ended.
    w.fold_mask->set_folded(true);
    // qWaitFor() keeps the event loop running, which the animation needs to advance, and returns
    // as soon as the condition holds. The 2000 milliseconds are an upper limit, not a fixed delay.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shift->isHidden(); }, 2000));
    w.fold_mask->set_folded(false);
    // Asks for isVisible() and not merely for not hidden: the caption must really be on screen
    // again, with its parents.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shift->isVisible(); }, 2000));
    w.hide();
}

// The field accepts 10 to 200 while its fader starts at 0, so the two ranges differ at the lower
// end. The test pins that difference and then shows that typing does not move the fader.
TEST(PanelEdges, ShadowOffsetFieldRefusesWhatItsFaderReaches)
{
    QSettings().clear();
    auto window = build_window(product_variant::photo_and_mask);
    QValidator const* validator = window->le_shadow_vertical_offset->validator();
    // validate() takes its text and position by non-const reference, so named variables are needed
    // in place of literals.
    QString five = "5";
    int position = 0;
    // 5 is below the minimum of 10 but could grow into a valid number, which a validator reports
    // as intermediate and not as invalid. The check therefore asks just for not acceptable.
    EXPECT_NE(validator->validate(five, position), QValidator::Acceptable);
    QString ten = "10";
    EXPECT_EQ(validator->validate(ten, position), QValidator::Acceptable);
    EXPECT_EQ(window->fader_shadow_vertical_offset->minimum(), 0);

    // Typed text stays with its field: the fader does not follow.
    window->fader_shadow_vertical_offset->set_value(20, false);
    // The field still holds the 50 it was built with, and the typed digit is appended to it. 500
    // is above 200 but has no more digits than the maximum, so the validator treats it as
    // unfinished input and lets the key through.
    QTest::keyClicks(window->le_shadow_vertical_offset, "0");
    EXPECT_EQ(window->le_shadow_vertical_offset->text(), "500");
    EXPECT_EQ(window->fader_shadow_vertical_offset->value(), 20);
}

// Three independent choices share this panel: the output mode, the unit of the size and the unit
// of the subject's margin. Each click is followed by checks that the other two have not moved.
TEST(PanelEdges, UnitChoicesKeepTheOutputMode)
{
    QSettings().clear();
    auto window = build_window(product_variant::photo_and_mask);
    MainWindow& w = *window;
    w.show();

    QTest::mouseClick(w.rb_output_size_percent, Qt::LeftButton);
    EXPECT_TRUE(w.rb_output_size_percent->isChecked());
    EXPECT_FALSE(w.rb_output_size_px->isChecked());
    // Choosing a unit does not switch to the mode it belongs to: the mode is still the original
    // size, and the second pair of units is still on pixels.
    EXPECT_TRUE(w.rb_output_keep_size->isChecked());
    EXPECT_TRUE(w.rb_output_keep_motive_px->isChecked());

    QTest::mouseClick(w.rb_output_keep_motive_percent, Qt::LeftButton);
    EXPECT_TRUE(w.rb_output_keep_motive_percent->isChecked());
    // The first pair keeps its percent from the click before.
    EXPECT_TRUE(w.rb_output_size_percent->isChecked());
    EXPECT_TRUE(w.rb_output_keep_size->isChecked());

    // The four modes exclude each other.
    QTest::mouseClick(w.rb_output_only_center, Qt::LeftButton);
    EXPECT_TRUE(w.rb_output_only_center->isChecked());
    EXPECT_FALSE(w.rb_output_keep_size->isChecked());
    // The unit also survives a change of mode, so the user's choice is still there on returning.
    EXPECT_TRUE(w.rb_output_size_percent->isChecked());
    QTest::mouseClick(w.rb_output_size, Qt::LeftButton);
    EXPECT_FALSE(w.rb_output_only_center->isChecked());
    w.hide();
}

// Without reopening, a step queued by the constructor shows the size widgets and hides the blur
// widgets. With reopening that step does not touch them. The test puts both lists into the
// opposite state first, so each pass shows whether the step ran.
TEST(PanelEdges, StartUpVisibilityWithoutReopenedFiles)
{
    for (bool reopen : {false, true}) {
        // The window of the first pass may have saved values of its own, so the second pass starts
        // from an empty store again.
        QSettings().clear();
        QSettings().setValue("settings_reopen", reopen);
        // The restored kind's queued click sets these widgets too; the image
        // kind without a background picture leaves them alone.
        QSettings().setValue("background_type", 3);
        auto window = build_window(product_variant::photo_and_mask);
        MainWindow& w = *window;
        // Something else had changed them before the queued step runs.
        for (QWidget* widget : w.output_size_widgets)
            widget->hide();
        // The queued step runs in the event loop, so it has not yet happened at this point; the
        // wait below gives it the chance. Without reopening, the wait ends when the last size
        // widget appears, at most after 2000 milliseconds. With reopening nothing is expected to
        // appear, so 50 milliseconds pass in vain. The result is dropped because the loops below
        // check each widget.
        w.show();
        // A loaded machine may run the queued step late.
        (void)QTest::qWaitFor([&] { return w.output_size_widgets.back()->isVisible(); }, reopen ? 50 : 2000);
        // Visible when the step ran, still hidden from the loop above when it did not. The blur
        // widgets behave the other way round.
        for (QWidget* widget : w.output_size_widgets)
            EXPECT_EQ(widget->isVisible(), !reopen) << reopen;
        for (QWidget* widget : w.background_blur_widgets)
            EXPECT_EQ(widget->isVisible(), reopen) << reopen;
        w.hide();
    }
    // Removes the reopen switch and the background kind, which would change how the windows of
    // later tests start.
    QSettings().clear();
}

// The caption is worked out from the window's pictures at the moment set_output_text() is called.
// Assigning a picture directly, as done here, does not refresh it, so each step calls the method
// again.
TEST(PanelEdges, KeepOriginalSizeCaption)
{
    QSettings().clear();
    auto window = build_window(product_variant::photo_and_mask);
    MainWindow& w = *window;
    // With no photo there is no size to name, and the bare caption remains.
    w.set_output_text();
    EXPECT_EQ(w.rb_output_keep_size->text(), "Keep original size");

    // 600 and 400 share the divisor 200, which gives the ratio 3:2.
    w.photo = vg::image_unified<vg::image_freeimage>(600, 400, true);
    w.set_output_text();
    EXPECT_EQ(w.rb_output_keep_size->text(), "Keep original size (600x400 - aspect ratio: 3:2)");

    // The background picture's size counts only while it is the shown kind.
    w.background = vg::image_unified<vg::image_freeimage>(1920, 1080, true);
    // A larger background picture is present by now, but the view still shows another kind, so the
    // photo's size stays in the caption.
    w.set_output_text();
    EXPECT_EQ(w.rb_output_keep_size->text(), "Keep original size (600x400 - aspect ratio: 3:2)");
    // 3 is the picture kind. From here the background's size counts: 1920 and 1080 divided by 120
    // give 16:9.
    w.view->background_type = 3;
    w.set_output_text();
    EXPECT_EQ(w.rb_output_keep_size->text(), "Keep original size (1920x1080 - aspect ratio: 16:9)");
    // The kind is still 3, but the background is emptied below, so the caption has to fall back to
    // the photo. 7 and 5 have no common divisor and appear unreduced.
    w.photo = vg::image_unified<vg::image_freeimage>(7, 5, true);
    w.background = {};
    w.set_output_text();
    EXPECT_EQ(w.rb_output_keep_size->text(), "Keep original size (7x5 - aspect ratio: 7:5)");
}

// Writes every panel of every variant as PNG into $HALVERN_PANEL_RENDERS,
// for looking at them; skipped without that folder.
TEST(PanelRenders, EveryPanelOfEveryVariant)
{
    // An unset variable and an empty one both give an empty string, so either way the test is
    // skipped before a window is built.
    QString const folder = qEnvironmentVariable("HALVERN_PANEL_RENDERS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set HALVERN_PANEL_RENDERS to a folder to write the pictures";
    // Creates missing parent folders too and is content with a folder that already exists.
    QDir().mkpath(folder);
    for (product_variant variant :
         {product_variant::photo_and_mask, product_variant::ai, product_variant::chroma_key}) {
        // Keeps values saved by the previous variant's window out of the next pictures.
        QSettings().clear();
        auto window = build_window(variant);
        window->show();
        // Lets the event loop run for a moment, so that layout and the steps queued by the
        // constructor are done before the panels are drawn.
        QTest::qWait(50);
        struct panel {
            char const* name;
            QWidget* fold;
        };
        // Four panels in three variants make twelve files, named by variant and panel, such as
        // chroma-key_mask.png. The pictures go by the names given here, so fold_shadow is saved as
        // "modifications". The three parts are filled in by one arg() call, which does not look
        // for placeholders inside inserted text, so a percent sign in the folder name does no
        // harm.
        for (panel const& each : {panel{"mask", window->fold_mask}, panel{"background", window->fold_background},
                                  panel{"modifications", window->fold_shadow}, panel{"save", window->fold_save}})
            EXPECT_TRUE(each.fold->grab().save(
                QStringLiteral("%1/%2_%3.png").arg(folder, variant_name(variant), each.name)));
        window->hide();
    }
}

}  // namespace
