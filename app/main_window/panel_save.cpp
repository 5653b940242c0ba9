/*
 * Builds the Save panel, where the user picks an output folder and an output size mode, and works
 * out the path that a photo's result is saved under. Clicks and edits go to a few shared handlers,
 * which are connected after the controls have their start values. The path combines the save
 * folder, the photo's base name and a postfix from the settings, and the panel shows it in a
 * read-only field. Refreshing that field also works while the photo field or the save field does
 * not exist yet. The controls collected in output_size_widgets are made visible later by the
 * start-up method, so the panel has to be built before that method can have an effect on them.
 */
#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/panels.h"

#include "viewport/vg_graphics_view.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <QDir>
#include <QGridLayout>
#include <QVBoxLayout>

#include <numeric>

namespace {

// Makes the small number fields for sizes and margins. They start empty, and filling them later
// with setText counts as a change for the textChanged connections below.
vg::lineedit* make_value_field()
{
    auto* field = new vg::lineedit(nullptr);
    field->setFixedSize(40, 20);
    return field;
}

}  // namespace

// Lays the controls out on a grid of nine columns. Rows 1 and 4 hold nothing and serve as gaps of
// 5 and 7, and row 10 takes the spare height so that the rest stays at the top. Column 4, where
// the Fit/Fill box sits, takes the spare width.
void MainWindow::add_save_cell(QVBoxLayout* column)
{
    fold_save = make_panel_fold(tr("Save"));
    auto* content = new QGridLayout;
    content->setHorizontalSpacing(4);
    content->setColumnStretch(4, 1);
    content->setRowMinimumHeight(1, 5);
    content->setRowMinimumHeight(4, 7);
    content->setRowStretch(10, 1);

    auto* export_folder = new vg::button_dark(nullptr);
    export_folder->set_icon(QStringLiteral(":/images/icon_open.png"), -1, -1, 0xFFF0F0F0, 0xFF818885);
    export_folder->set_style(true, true, true, true);
    export_folder->setFixedSize(23, 22);
    export_folder->setToolTip(
        tr("Select image output directory. All processed images will be saved into this folder."));
    content->addWidget(export_folder, 0, 0);

    // The folder is only a first text; set_output_filename replaces it at the end of this method
    // with the full path.
    le_output_file = new vg::lineedit(path_save, nullptr);
    le_output_file->setReadOnly(true);
    le_output_file->setFixedHeight(22);
    keep_path_clear_of_frame(le_output_file);
    content->addWidget(le_output_file, 0, 1, 1, 8);

    auto* size_caption = new vg::label(tr("Output Size"));
    size_caption->setStyleSheet(QStringLiteral("font-size:16px;"));
    content->addWidget(size_caption, 2, 0, 1, 8);

    rb_output_keep_size = new vg::radio(tr("Keep original size"));
    rb_output_keep_size->setToolTip(
        tr("Save the result in the size of the loaded foreground photo (background mode black, white or "
           "transparent) or in the size of the background photo"));
    content->addWidget(rb_output_keep_size, 3, 0, 1, 9);

    auto* relative_caption = new vg::label(tr("Subject size relative options:"));
    relative_caption->setStyleSheet(QStringLiteral("font-weight:bold;"));
    content->addWidget(relative_caption, 5, 0, 1, 8);

    b_border_padding = new vg::button_dark(nullptr);
    b_border_padding->set_icon(QStringLiteral(":/images/auswahl.png"), -1, -1, 0xFF64D2D2, 0xFF818885);
    b_border_padding->setCheckable(true);
    b_border_padding->setFixedSize(23, 22);
    b_border_padding->setToolTip(
        tr("Show the subjects bounding box as a turquoise rectangle which snaps to the first pixel which is not "
           "fully transparent.\nWhen the background mode is set to black, white or transparent, this area is "
           "significant for all Output Size modes but the first."));
    content->addWidget(b_border_padding, 5, 8, Qt::AlignRight);

    cb_output_shrink_rect_as_subject_size = new vg::checkbox(
        tr("Use Shrink Mask rectangle instead of automatic\nbounding box to determine subject size"));
    content->addWidget(cb_output_shrink_rect_as_subject_size, 6, 1, 1, 8);

    rb_output_size = new vg::radio(tr("X:"));
    rb_output_size->setToolTip(
        tr("Save the image in a specific size.\nWhen the background mode is black, white or transparent, you can "
           "add some space around the cropped subject.\nThe bounding box of the subject can be displayed by the "
           "turquoise rectangle button."));
    content->addWidget(rb_output_size, 7, 0);
    le_output_size_x = make_value_field();
    content->addWidget(le_output_size_x, 7, 1);
    content->addWidget(new vg::label(tr("Y:")), 7, 2);
    le_output_size_y = make_value_field();
    content->addWidget(le_output_size_y, 7, 3);

    // The wheel may change the mode.
    combo_output_fit = new vg::combobox(false, nullptr);
    combo_output_fit->setToolTip(
        tr("Select scaling mode.\nFit: Keep aspect ratio of the subjects bounding box and fit it into the "
           "specified size as large as possible.\nFill: Same as Fit and fill the canvas with the background color "
           "to the specified size."));
    // Each item carries a number next to its text, 0 for Fit and 1 for Fill, equal to its
    // position. Keep the two in step when adding a mode. The second argument of tr tells
    // translators where the word is used.
    combo_output_fit->addItem(tr("Fit", "Mode in Save panel"), 0);
    combo_output_fit->addItem(tr("Fill", "Mode in Save panel"), 1);
    // Selects Fill. This is done before currentTextChanged is connected, so the start value does
    // not call on_output_fit_mode_changed.
    combo_output_fit->setCurrentIndex(1);
    combo_output_fit->setMaxVisibleItems(5);
    combo_output_fit->setFixedHeight(20);
    content->addWidget(combo_output_fit, 7, 4);

    auto* padding_caption = new vg::label(tr("incl. padding:"));
    content->addWidget(padding_caption, 7, 5, Qt::AlignRight);
    le_output_size_border = make_value_field();
    content->addWidget(le_output_size_border, 7, 6);
    rb_output_size_px = new vg::radio(tr("px"));
    content->addWidget(rb_output_size_px, 7, 7);
    rb_output_size_percent = new vg::radio(tr("%"));
    content->addWidget(rb_output_size_percent, 7, 8);

    rb_output_keep_motive = new vg::radio(tr("Keep size of subject"));
    rb_output_keep_motive->setToolTip(
        tr("Crop the resulting image to the first pixel which is not fully transparent and add a margin around "
           "the subject if needed.\nThe bounding box of the subject can be displayed by the turquoise rectangle "
           "button."));
    content->addWidget(rb_output_keep_motive, 8, 0, 1, 5, Qt::AlignLeft);
    auto* margin_caption = new vg::label(tr("plus margin:"));
    content->addWidget(margin_caption, 8, 5, Qt::AlignRight);
    le_output_keep_motive_border = make_value_field();
    content->addWidget(le_output_keep_motive_border, 8, 6);
    rb_output_keep_motive_px = new vg::radio(tr("px"));
    content->addWidget(rb_output_keep_motive_px, 8, 7);
    rb_output_keep_motive_percent = new vg::radio(tr("%"));
    content->addWidget(rb_output_keep_motive_percent, 8, 8);

    rb_output_only_center = new vg::radio(tr("Keep size, only center subject"));
    rb_output_only_center->setToolTip(
        tr("Crop the subject and center it in a canvas which has the size of the original image.\nThe bounding box "
           "of the subject can be displayed by the turquoise rectangle button."));
    content->addWidget(rb_output_only_center, 9, 0, 1, 9, Qt::AlignLeft);

    // The four modes exclude each other as sibling radios; each unit pair
    // has a group of its own, so a unit choice never clears a mode.
    output_size_unit_buttons = new QButtonGroup(this);
    // A radio in a button group is exclusive within that group and no longer with its siblings.
    // The groups belong to the window and are deleted with it, but they do not own their buttons.
    output_size_unit_buttons->addButton(rb_output_size_px);
    output_size_unit_buttons->addButton(rb_output_size_percent);
    keep_motive_unit_buttons = new QButtonGroup(this);
    keep_motive_unit_buttons->addButton(rb_output_keep_motive_px);
    keep_motive_unit_buttons->addButton(rb_output_keep_motive_percent);

    // The panel starts with the original size kept and both units in pixels. The two unit calls do
    // not disturb each other, as each falls into its own group.
    rb_output_keep_size->setChecked(true);
    rb_output_size_px->setChecked(true);
    rb_output_keep_motive_px->setChecked(true);

    // Collects the controls that are shown together: the subject modes with their units, margins
    // and captions, and the Fit/Fill box. The first two modes and the X and Y fields are not in
    // the list, so a loop over it leaves them as they are. The explicit QWidget element type is
    // needed because the entries are of different classes.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             rb_output_keep_motive, rb_output_keep_motive_percent, rb_output_keep_motive_px, rb_output_size_percent,
             rb_output_size_px, rb_output_only_center, le_output_keep_motive_border, le_output_size_border,
             padding_caption, margin_caption, combo_output_fit})
        output_size_widgets.insert(output_size_widgets.begin(), widget);

    connect(export_folder, &QAbstractButton::clicked, this, [this] { on_choose_export_folder(); });
    // The clicked signal comes from a click, not from setChecked. Code that selects a mode or unit
    // with setChecked therefore has to call on_output_option_changed itself if it wants the
    // effect.
    for (QAbstractButton* option : std::initializer_list<QAbstractButton*>{
             rb_output_keep_size, rb_output_size, rb_output_keep_motive, rb_output_only_center, rb_output_size_px,
             rb_output_size_percent, rb_output_keep_motive_px, rb_output_keep_motive_percent})
        connect(option, &QAbstractButton::clicked, this, [this] { on_output_option_changed(); });
    // Unlike the radios above, these fields report changes made by code as well as typing, and
    // they do so for each single edit. The handler thus also runs on half-typed and empty values.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{le_output_size_x, le_output_size_y,
                                                              le_output_size_border, le_output_keep_motive_border})
        connect(field, &QLineEdit::textChanged, this, [this] { on_output_option_changed(); });
    connect(combo_output_fit, &QComboBox::currentTextChanged, this, [this] { on_output_fit_mode_changed(); });
    connect(b_border_padding, &QAbstractButton::clicked, this, [this] { on_reset_output_rect(); });
    connect(cb_output_shrink_rect_as_subject_size, &QAbstractButton::clicked, this,
            [this] { on_shrink_rect_as_subject_size_toggled(); });

    // Needs le_output_file, so it cannot move above the field's creation. If no photo field exists
    // yet, it shows the folder alone.
    set_output_filename();
    add_panel(column, fold_save, content);
}

// Brings the panels into their start-up look: the output size controls visible, the background
// blur controls hidden. The fitting comes last because showing and hiding widgets changes the
// height that the panels need.
void MainWindow::show_start_up_output_controls()
{
    for (QWidget* widget : output_size_widgets)
        widget->show();
    for (QWidget* widget : background_blur_widgets)
        widget->hide();
    fit_background_and_save_panels(*this);
}

// Returns the output path without a file extension, so the caller has to add one. With the save
// folder /out and the photo /in/cat.v2.jpg the result is /out/cat.v2_tw, or /out/cat.v2_hv in the
// mask file variant, when no postfix is stored. An empty photo path gives just the folder with its
// closing slash.
QString MainWindow::output_base_path(QString const& photo_file)
{
    QString target = QDir(path_save).absolutePath();
    // The check avoids a double slash when the folder is a root directory, whose absolute path
    // already ends in one.
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    if (!photo_file.isEmpty()) {
        // Without a slash, lastIndexOf gives -1 and the cut starts at 0, which keeps the whole
        // name. The folder is cut off before the dot is looked for, so a dot in a folder name
        // cannot shorten the result.
        QString name = photo_file.mid(photo_file.lastIndexOf(QLatin1Char('/')) + 1);
        int const dot = name.lastIndexOf(QLatin1Char('.'));
        // Only the last extension goes: cat.v2.jpg becomes cat.v2. A name without a dot stays
        // whole.
        if (dot >= 0)
            name.truncate(dot);
        QString const default_postfix = mask_file_variant ? QStringLiteral("_hv") : QStringLiteral("_tw");
        // The variant's postfix is only the fallback; a value stored in the settings replaces it
        // in both variants.
        target += name + settings_value::read_string(settings, QStringLiteral("settings_file_postfix"), default_postfix);
    }
    return target;
}

// Refreshes the shown path from the current photo. It does nothing until the Save panel has its
// field, so it may be called early. Call it again after path_save, the photo or the postfix
// setting changes, since nothing here watches them.
void MainWindow::set_output_filename()
{
    if (le_output_file == nullptr)
        return;
    le_output_file->setText(output_base_path(le_file_photo != nullptr ? le_file_photo->text() : QString()));
}
