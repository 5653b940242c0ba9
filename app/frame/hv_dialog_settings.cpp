/*
 * Shows the program's settings in a dialog and writes them back to the main window's QSettings
 * when OK is pressed. The constructor builds the controls row by row, couples number fields with
 * their faders, and only then lets fill_controls read the stored values into them. From there on,
 * edits live in the controls and the two grid color members; on_ok_clicked checks them and stores
 * them together, so closing the dialog any other way leaves the store as it was. Beside this, a
 * label estimates memory use from the images the main window holds now and the buffer size typed,
 * and is worked out anew whenever that field changes.
 */
#include "frame/hv_dialog_settings.h"
#include "frame/settings_file.h"

#include "frame/settings_value.h"
#include "main_window/main_window.h"

#include <vg/frame/languages.h>
#include <vg/metadata/metadata_spec.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/hybrid_widget.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/radio.h>

#include <QColorDialog>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardPaths>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

using namespace settings_value;

// The default for the custom core count. The standard library may report 0 when it cannot tell the
// number of threads, and the lower bound of 1 keeps the field's default usable then.
int hardware_threads()
{
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Six significant digits without trailing zeros: 20.0 gives "20" and 12.5 gives "12.5". Whole
// fader values thus land in the fields as text that the integer parsing here reads back.
QString number_text(float value)
{
    return QString::number(value, 'g', 6);
}

// "Integer" in this dialog: base 10, 0 for text that does not parse.
int as_integer(QString const& text)
{
    return text.toInt(nullptr, 10);
}

// A negative weight, the default, leaves the weight the font comes with.
QFont font_of(char const* family, int points, int weight = -1)
{
    QFont font(QString::fromLatin1(family), points);
    if (weight >= 0)
        font.setWeight(weight);
    return font;
}

// A width of 0 or less leaves the field free to stretch with its row, as the images buffer field
// does. A line edit does not take ownership of its validator, so callers give the validator a
// parent of its own, here the dialog.
vg::lineedit* make_field(QWidget* parent, int width, QValidator* validator)
{
    auto* field = new vg::lineedit(parent);
    if (width > 0)
        field->setFixedWidth(width);
    field->setValidator(validator);
    return field;
}

// A row of several controls spanning the grid's three columns.
QHBoxLayout* make_row()
{
    // Made without a parent: the row belongs to the dialog's grid once the caller adds it there.
    // Without margins its controls line up with those placed directly in the grid.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    return row;
}

}  // namespace

// The window must not be null: its settings are taken by address here and its image buffer is read
// for the memory figures. It is also the dialog's parent, so the dialog goes with it at the
// latest. The order in the body matters: controls first, then their couplings, then the stored
// values, and the fixed size last.
hv_dialog_settings::hv_dialog_settings(MainWindow* window)
    : QDialog(window, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint),
      window(window),
      settings(&window->settings)
{
    setWindowTitle(tr("Settings"));
    setSizeGripEnabled(false);
    setStyleSheet(QStringLiteral("background-color:rgb(47,47,47);color:rgb(198,213,210);"));
    setFont(font_of("FreeSans", 12));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 10, 10, 10);
    // Counts the grid rows. A control that ends its row advances it with row++; where two controls
    // share a row, as with the core count and the language, the first uses plain row. A new row
    // can be put in anywhere without renumbering those below.
    int row = 0;

    auto* heading = new vg::label(tr("Output Format:"));
    heading->setFont(font_of("FreeSansBold", 14, 75));
    grid->addWidget(heading, row++, 0, 1, 3);

    // Formats: PNG and JPEG with their fields and faders, BMP and TIFF below.
    auto* formats = new QGridLayout;
    formats->setContentsMargins(0, 0, 0, 0);
    cb_format_png = new vg::checkbox(QStringLiteral("PNG"));
    cb_format_jpeg = new vg::checkbox(QStringLiteral("JPEG"));
    cb_format_bmp = new vg::checkbox(QStringLiteral("BMP"));
    cb_format_tiff = new vg::checkbox(QStringLiteral("TIFF"));
    auto* caption_compression = new vg::label(tr("Compression:"));
    auto* caption_quality = new vg::label(tr("Quality:"));
    caption_compression->setFont(font_of("FreeSans", 9));
    caption_quality->setFont(font_of("FreeSans", 9));
    le_png_compression = make_field(this, 20, new QIntValidator(1, 9, this));
    le_jpeg_quality = make_field(this, 30, new QIntValidator(1, 100, this));
    // This fader and the quality fader start from the stored values here, because fill_controls
    // sets only the text of their fields. The defaults, 1 and 100, have to match those used there,
    // or field and fader would disagree on a fresh store.
    fader_png_compression = new vg::fader_small(
        0, 9, read_int(*settings, QStringLiteral("settings_format_png_compression"), 1), false);
    fader_jpeg_quality = new vg::fader_small(
        1, 100, read_int(*settings, QStringLiteral("settings_format_jpeg_quality"), 100), false);
    formats->addWidget(cb_format_png, 0, 0);
    formats->addWidget(caption_compression, 0, 1, Qt::AlignBottom);
    formats->addWidget(le_png_compression, 0, 2, Qt::AlignLeft);
    formats->addWidget(cb_format_jpeg, 0, 3);
    formats->addWidget(caption_quality, 0, 4, Qt::AlignBottom);
    formats->addWidget(le_jpeg_quality, 0, 5, Qt::AlignLeft);
    formats->addWidget(fader_png_compression, 1, 1, 1, 2);
    formats->addWidget(fader_jpeg_quality, 1, 4, 1, 2);
    formats->addWidget(cb_format_bmp, 2, 0);
    formats->addWidget(cb_format_tiff, 2, 3);
    // The widgets made above without a parent become the dialog's children here, when their layout
    // joins the dialog's grid.
    grid->addLayout(formats, row++, 0, 1, 3, Qt::AlignLeft);

    grid->addWidget(new QWidget, row++, 0, 1, 3);

    {
        QHBoxLayout* line = make_row();
        le_file_postfix = new vg::lineedit(this);
        le_file_postfix->setMaximumWidth(100);
        line->addWidget(new vg::label(tr("Suffix for output files:")));
        line->addWidget(le_file_postfix, 1, Qt::AlignLeft);
        grid->addLayout(line, row++, 0, 1, 3);
    }

    cb_reopen = new vg::checkbox(tr("Reopen last files on program start"));
    grid->addWidget(cb_reopen, row++, 0, 1, 3);
    cb_append_background_name = new vg::checkbox(tr("Append background name to filename"));
    grid->addWidget(cb_append_background_name, row++, 0, 1, 3);
    cb_keep_brush = new vg::checkbox(tr("Keep brush when switching images"));
    grid->addWidget(cb_keep_brush, row++, 0, 1, 3);

    {
        QHBoxLayout* line = make_row();
        le_mouse_wheel_speed = make_field(this, 40, new QIntValidator(1, 1000, this));
        // The fader ends at 400 while the field takes up to 1000. The field is what gets saved, so
        // higher speeds can be set by typing them.
        fader_mouse_wheel_speed = new vg::fader_medium(
            1, 400, read_int(*settings, QStringLiteral("settings_mouse_wheel_speed"), 100), false);
        line->addWidget(new vg::label(tr("Mouse wheel speed:")));
        line->addWidget(le_mouse_wheel_speed);
        line->addWidget(fader_mouse_wheel_speed, 1, Qt::AlignLeft);
        grid->addLayout(line, row++, 0, 1, 3);
    }

    cb_custom_core_count = new vg::checkbox(tr("Use custom CPU core count:"));
    le_custom_core_count = make_field(this, 20, new QIntValidator(1, 100, this));
    // The first control of a shared row: row is advanced by the field next to it.
    grid->addWidget(cb_custom_core_count, row, 0, 1, 2);
    grid->addWidget(le_custom_core_count, row++, 2, Qt::AlignLeft);

    cb_drop_third = new vg::checkbox(tr("Use \"3 image mode\" with detect newcomer"));
    cb_drop_third->setToolTip(
        tr("Some cameras can't limit the continuous high mode to two images. In this case you can use the 3 image "
           "bracketing mode.\nIf you enable this option every 3rd image will be moved into a separate folder which "
           "is ignored by the application.\nYou can later delete this folder if you don't need those images."));
    grid->addWidget(cb_drop_third, row++, 0, 1, 3);

    grid->addWidget(new vg::label(tr("Some color profiles are not compatible with all output formats.\nIn this case "
                                     "another color profile must be used. Use:")),
                    row++, 0, 1, 3);
    {
        QHBoxLayout* line = make_row();
        line->setSpacing(10);
        rb_profile_srgb = new vg::radio(QStringLiteral("sRGB"));
        rb_profile_adobe = new vg::radio(QStringLiteral("AdobeRGB"));
        line->addWidget(rb_profile_srgb);
        line->addWidget(rb_profile_adobe);
        line->addStretch(1);
        grid->addLayout(line, row++, 0, 1, 3, Qt::AlignLeft);
    }

    cb_auto_save_only_when_loading = new vg::checkbox(tr("Auto save only immediately after loading an image"));
    cb_auto_save_only_when_loading->setToolTip(
        tr("When this option is active the \"Auto Save\" feature will only save the result directly after an image "
           "has been loaded.\nThis means that changes to the image are not saved. This mode is only for some special "
           "usage cases like photo booths.\nUnchecked (the default) means that the image is saved before loading "
           "another image or quitting the application."));
    grid->addWidget(cb_auto_save_only_when_loading, row++, 0, 1, 3, Qt::AlignLeft);

    {
        QHBoxLayout* line = make_row();
        le_fallback_brush = new vg::lineedit(this);
        b_open_fallback_brush = new vg::button_dark(this);
        b_open_fallback_brush->set_icon(QStringLiteral(":/images/icon_open.png"), -1, -1, 0xfff0f0f0, 0xff818885);
        b_open_fallback_brush->setFixedSize(23, 22);
        b_clear_fallback_brush = new vg::button_dark(this);
        b_clear_fallback_brush->set_icon(QStringLiteral(":/images/icon_undo.png"), -1, -1, 0xfff0f0f0, 0xff818885);
        b_clear_fallback_brush->setFixedSize(23, 22);
        b_clear_fallback_brush->setToolTip(tr("Clears the fallback brush."));
        line->addWidget(new vg::label(tr("Fallback brush:")));
        line->addWidget(le_fallback_brush, 1);
        line->addWidget(b_open_fallback_brush);
        line->addWidget(b_clear_fallback_brush, 0, Qt::AlignTop);
        grid->addLayout(line, row++, 0, 1, 3);
        connect(b_open_fallback_brush, &QPushButton::clicked, this,
                &hv_dialog_settings::on_open_fallback_brush_clicked);
        // Empties the field only; the stored brush path changes when OK is pressed.
        connect(b_clear_fallback_brush, &QPushButton::clicked, le_fallback_brush, &QLineEdit::clear);
    }

    // Each item carries its language code as data. The code is what OK stores and what
    // fill_controls searches for, so the names shown can change freely while the codes cannot.
    combo_language = new vg::combobox(false);
    combo_language->addItem(QStringLiteral("Deutsch"), QStringLiteral("de"));
    combo_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    combo_language->addItem(QStringLiteral("Français"), QStringLiteral("fr"));
    grid->addWidget(new vg::label(tr("Language:")), row, 0);
    grid->addWidget(combo_language, row++, 1, 1, 2, Qt::AlignLeft);

    {
        QHBoxLayout* line = make_row();
        le_grid_size = make_field(this, 40, new QIntValidator(5, 100, this));
        // The 20 is only a starting value: unlike the other faders, this one is given its stored
        // value in fill_controls.
        fader_grid_size = new vg::fader_medium(5, 100, 20, false);
        line->addWidget(new vg::label(tr("Transparency grid size:")));
        line->addWidget(le_grid_size);
        line->addWidget(fader_grid_size, 1, Qt::AlignLeft);
        grid->addLayout(line, row++, 0, 1, 3);
    }

    {
        QHBoxLayout* line = make_row();
        // The swatch gets the address of the color member, not its value, so it can be made before
        // fill_controls has read the colors.
        swatch_grid_color_1 = make_swatch(&grid_color_1);
        swatch_grid_color_2 = make_swatch(&grid_color_2);
        line->addWidget(new vg::label(tr("Transparency grid colors:")));
        line->addWidget(swatch_grid_color_1);
        line->addWidget(swatch_grid_color_2, 1, Qt::AlignLeft);
        grid->addLayout(line, row++, 0, 1, 3);
    }

    cb_fill_transparent_with_white = new vg::checkbox(tr("Remove color information of fully transparent pixels"));
    cb_fill_transparent_with_white->setToolTip(tr(
        "Fills all fully transparent pixels (A: 0) with white. Often improves file size and/or saving time."));
    grid->addWidget(cb_fill_transparent_with_white, row++, 0, 1, 3);
    cb_pick_bl_color_metadata = new vg::checkbox(tr("Pick Burstline color metadata"), this);
    grid->addWidget(cb_pick_bl_color_metadata, row++, 0, 1, 3);
    // Stays empty until fill_controls adds the color variables it finds in the controller's file.
    combo_bl_color_metadata = new vg::combobox(false, this);
    combo_bl_color_metadata->setEditable(false);
    grid->addWidget(combo_bl_color_metadata, row++, 0, 1, 3);

    QString const buffer_tooltip =
        tr("You can optionally reserve a certain amount of memory to keep the most recent images loaded for faster "
           "switching between them.\nThe memory is an upper limit and not immediately reserved. Also only up to 95% "
           "of physical memory will be used.");
    {
        auto* caption = new vg::label(tr("Last images buffer (in MB):"));
        caption->setToolTip(buffer_tooltip);
        // The upper limit is that of int because OK reads this text back as an int, where a larger
        // number would not parse and would count as 0.
        le_images_buffer = make_field(this, 0, new QIntValidator(0, std::numeric_limits<int>::max(), this));
        le_images_buffer->setToolTip(buffer_tooltip);
        QHBoxLayout* line = make_row();
        line->addWidget(caption);
        line->addWidget(le_images_buffer, 1);
        grid->addLayout(line, row++, 0, 1, 3);
    }

    // Where the system gives none of the three figures, no label is made and no row is used. The
    // test is the same as in memory_stats_text, which has no text to offer in that case.
    vg::system_memory const memory = test_seam_memory.value_or(vg::system_memory());
    if (memory.physical_memory != 0 || memory.available_memory != 0 || memory.resident_size != 0) {
        label_memory_stats = new vg::label;
        label_memory_stats->setToolTip(buffer_tooltip);
        grid->addWidget(label_memory_stats, row++, 0, 1, 3);
    }

    b_ok = new vg::button_dark(tr("Ok"), this);
    b_ok->setMinimumSize(200, 30);
    b_ok->setDefault(true);
    grid->addWidget(b_ok, row++, 0, 1, 3, Qt::AlignHCenter);
    connect(b_ok, &QPushButton::clicked, this, &hv_dialog_settings::on_ok_clicked);

    // Never shown, but filled and saved like the visible controls, so that a stored filter passes
    // through the dialog. The order of the items counts: fill_controls selects them by index, 0
    // for all, 1 for normal and 2 for raw.
    combo_file_filter = new vg::combobox(false, this);
    combo_file_filter->addItem(tr("All supported types"), QStringLiteral("all"));
    combo_file_filter->addItem(tr("No RAW images"), QStringLiteral("normal"));
    combo_file_filter->addItem(tr("RAW images only"), QStringLiteral("raw"));
    combo_file_filter->hide();
    // Hidden as well: it carries the stored value from fill_controls to OK.
    cb_color_managed_external_view = new vg::checkbox(QString(), this);
    cb_color_managed_external_view->hide();

    // Couplings. What the user types into the compression, quality and grid
    // fields moves their faders; each fader writes its value into its field.
    auto typed_moves = [](vg::lineedit* field, vg::fader* fader) {
        // textEdited is sent for the user's typing and not for setText, so a value the fader
        // writes into the field does not come back to the fader. Text that is no number, such as
        // an emptied field, leaves the fader where it was.
        connect(field, &QLineEdit::textEdited, fader, [fader](QString const& text) {
            bool ok = false;
            int const value = text.toInt(&ok, 10);
            if (ok)
                fader->set_value(static_cast<float>(value), false);
        });
    };
    auto fader_writes = [](vg::fader* fader, vg::lineedit* field) {
        // The fader holds a single callback, so a second assignment would replace this one. Both
        // pointers are kept bare: field and fader have to live equally long, which they do as
        // children of the same dialog.
        fader->on_value_changed = [field](float value) { field->setText(number_text(value)); };
    };
    // The wheel speed is missing from these three on purpose of its wider field range: typing
    // there leaves its fader alone, while moving the fader still writes the field.
    typed_moves(le_png_compression, fader_png_compression);
    typed_moves(le_jpeg_quality, fader_jpeg_quality);
    typed_moves(le_grid_size, fader_grid_size);
    fader_writes(fader_png_compression, le_png_compression);
    fader_writes(fader_jpeg_quality, le_jpeg_quality);
    fader_writes(fader_mouse_wheel_speed, le_mouse_wheel_speed);
    fader_writes(fader_grid_size, le_grid_size);
    // textChanged, unlike textEdited, is also sent for setText, so the figures follow the value
    // fill_controls puts in as well as typing.
    connect(le_images_buffer, &QLineEdit::textChanged, this, &hv_dialog_settings::update_memory_stats);

    // Needs every control above to exist. The memory text is set before the size is fixed, because
    // sizeHint has to measure the label with its text in it.
    fill_controls();
    update_memory_stats();
    setFixedSize(sizeHint());
}

// The swatch keeps the pointer and reads the color at each paint, so a change to the member shows
// at the next repaint. The color must therefore stay valid for as long as the swatch can paint or
// be clicked.
vovez::qt_hybrid* hv_dialog_settings::make_swatch(QColor* color)
{
    auto* swatch = new vovez::qt_hybrid;
    swatch->setFixedSize(30, 19);
    swatch->handlers_paint[0].with_event = [color](QPainter& painter) {
        painter.setPen(QPen(QColor(99, 99, 99), 1.0));
        painter.setBrush(QBrush(*color, Qt::SolidPattern));
        // With a pen one pixel wide the outline adds one pixel to each extent: it covers x from 1
        // to 29 and y from 1 to 18, the last column and row of the 30 by 19 widget.
        painter.drawRect(1, 1, 28, 17);
    };
    swatch->handlers_mouse_release[0].plain = [color, swatch] {
        // Blocks until the color dialog is closed. A canceled dialog returns an invalid color, and
        // the old one stays. A chosen color goes into the member alone; the store gets it with OK.
        QColor const chosen = QColorDialog::getColor(*color, nullptr, QString());
        if (chosen.isValid()) {
            *color = chosen;
            swatch->update();
        }
    };
    return swatch;
}

// Reads the stored values into the controls, with a default for each key the store lacks. OK
// writes what the controls hold, so a default shown here becomes a stored value once the dialog is
// accepted. The keys have to match those in on_ok_clicked.
void hv_dialog_settings::fill_controls()
{
    QSettings const& store = *settings;
    // PNG is on by default, so a fresh store already meets the rule in on_ok_clicked that at least
    // one format is chosen.
    cb_format_png->setChecked(read_bool(store, QStringLiteral("settings_format_png"), true));
    cb_format_jpeg->setChecked(read_bool(store, QStringLiteral("settings_format_jpeg"), false));
    cb_format_bmp->setChecked(read_bool(store, QStringLiteral("settings_format_bmp"), false));
    cb_format_tiff->setChecked(read_bool(store, QStringLiteral("settings_format_tiff"), false));
    le_jpeg_quality->setText(
        QString::number(read_int(store, QStringLiteral("settings_format_jpeg_quality"), 100)));
    le_png_compression->setText(
        QString::number(read_int(store, QStringLiteral("settings_format_png_compression"), 1)));
    le_file_postfix->setText(read_string(store, QStringLiteral("settings_file_postfix"), QStringLiteral("_hv")));
    cb_reopen->setChecked(read_bool(store, QStringLiteral("settings_reopen"), true));
    cb_append_background_name->setChecked(read_bool(store, QStringLiteral("settings_append_background_name"), true));
    cb_keep_brush->setChecked(read_bool(store, QStringLiteral("settings_keep_brush"), false));

    le_mouse_wheel_speed->setText(
        QString::number(read_int(store, QStringLiteral("settings_mouse_wheel_speed"), 100)));
    cb_custom_core_count->setChecked(read_bool(store, QStringLiteral("settings_custom_core_count_enabled"), false));
    le_custom_core_count->setText(QString::number(
        read_int(store, QStringLiteral("settings_custom_core_count"), hardware_threads())));

    // Colors are stored as one unsigned number in the order alpha, red, green, blue. The defaults
    // are an opaque mid gray and opaque white.
    grid_color_1 = QColor::fromRgba(read_uint(store, QStringLiteral("settings_grid_color_1"), 0xff808080));
    grid_color_2 = QColor::fromRgba(read_uint(store, QStringLiteral("settings_grid_color_2"), 0xffffffff));

    // The fader is set first and the field takes the value the fader then reports, so the two
    // agree whatever the store held.
    fader_grid_size->set_value(read_float(store, QStringLiteral("settings_grid_size"), 20), false);
    le_grid_size->setText(number_text(fader_grid_size->current_value()));

    QString const filter = read_string(store, QStringLiteral("settings_file_filter"), QStringLiteral("normal"));
    // Any text other than "normal" and "raw" selects the first item and is saved as "all" with the
    // next OK. A missing key counts as "normal".
    combo_file_filter->setCurrentIndex(filter == QLatin1String("normal") ? 1 : filter == QLatin1String("raw") ? 2 : 0);
    cb_color_managed_external_view->setChecked(read_bool(store, QStringLiteral("color_managed_external_view"), false));
    cb_drop_third->setChecked(read_bool(store, QStringLiteral("settings_drop_third"), false));

    // A text that is neither of the two leaves both buttons off. OK then stores "invalid", which
    // reads back the same way, until one of the buttons is picked.
    QString const profile = read_string(store, QStringLiteral("d50_fallback_profile"), QStringLiteral("srgb"));
    rb_profile_srgb->setChecked(profile == QLatin1String("srgb"));
    rb_profile_adobe->setChecked(profile == QLatin1String("adobe"));
    cb_auto_save_only_when_loading->setChecked(read_bool(store, QStringLiteral("auto_save_only_when_loading"), false));
    le_fallback_brush->setText(read_string(store, QStringLiteral("settings_fallback_brush"), QString()));

    cb_pick_bl_color_metadata->setChecked(read_bool(store, QStringLiteral("pick_bl_color_metadata"), false));
    {
        // The controller's own file, read without a store: a store reads
        // every file it falls back to as it is made, whatever stands there.
        QVariant const stored =
            settings_file::read_value(QStringLiteral("Velgrain"), QStringLiteral("Burstline"), QStringLiteral("metadata"));
        // A missing value or one that is not a string counts as empty text. Text that is not a
        // JSON array yields an empty array, so neither case raises an error here; only entries
        // that load refuses reach the handler below.
        QString const text = stored.userType() == QMetaType::QString ? stored.toString() : QString();
        QJsonArray const array = QJsonDocument::fromJson(text.toUtf8()).array();
        vg::metadata_spec_list variables;
        try {
            variables.load(array);
        } catch (std::exception const& error) {
            qWarning("The controller's variable list could not be read: %s", error.what());
            // Drops whatever was loaded before the error, so the box offers the whole list or
            // nothing, not a part of it.
            variables.clear();
        }
        for (vg::metadata_spec const& variable : variables)
            if (variable.type == vg::metadata_type::color)
                combo_bl_color_metadata->addItem(variable.display_name, variable.code);
        // findData gives -1 when the stored code is not among the variables, and index -1 leaves
        // the box without a selection. OK checks for that same -1.
        combo_bl_color_metadata->setCurrentIndex(
            combo_bl_color_metadata->findData(read_string(store, QStringLiteral("bl_color_metadata"), QString())));
    }

    // A language the box does not offer falls back to the English entry, so there is a selection
    // whose code OK can store.
    int const language = combo_language->findData(vg::get_language_suffix(QStringLiteral("lang")));
    combo_language->setCurrentIndex(language >= 0 ? language : combo_language->findData(QStringLiteral("en")));

    le_images_buffer->setText(QString::number(read_int64(store, QStringLiteral("settings_images_buffer"), 0)));
}

// Works from its arguments alone, without touching the dialog's controls. Returns none when all
// three memory figures are 0, that is, when the system told nothing.
std::optional<QString> hv_dialog_settings::memory_stats_text(vg::system_memory const& memory,
                                                             std::int64_t buffered_bytes, QString const& buffer_field)
{
    auto const physical = static_cast<std::int64_t>(memory.physical_memory);
    auto const available = static_cast<std::int64_t>(memory.available_memory);
    auto const own = static_cast<std::int64_t>(memory.resident_size);
    if (physical == 0 && available == 0 && own == 0)
        return std::nullopt;
    // The field's validator keeps it within int; the bound also keeps the
    // products below from overflowing for any text.
    std::int64_t const field = std::clamp<std::int64_t>(buffer_field.toLongLong(nullptr, 10),
                                                        std::numeric_limits<int>::min(),
                                                        std::numeric_limits<int>::max());
    // The buffered images are already part of the program's own memory, so they are taken out
    // before the full buffer is added. With 500 MB in use, 200 MB of it buffered, and a field of
    // 1000, the result is 500 + 1000 - 200 = 1300 MB. Against 4000 MB available the share is 1300
    // * 100 / 4000, cut to 32; multiplying first keeps the whole percents. An empty field counts
    // as 0.
    std::int64_t const projected = own + field * 1048576 - buffered_bytes;
    // No available-memory figure: the share is unknown.
    QString const share = available == 0 ? QStringLiteral("?") : QString::number(projected * 100 / available);
    // Each arg call fills the lowest marker left, so the calls have to follow the numbering of the
    // text. In "%6%" the second sign is a plain percent sign. Sizes are cut to whole units of
    // 1048576 bytes.
    return tr("Currently a total of %1 MB of %2 MB physical memory are available.\n%3 currently uses %4 MB. With a "
              "full buffer and the currently\nloaded images it would use %5 MB which is %6% of the available "
              "memory.")
        .arg(available / 1048576)
        .arg(physical / 1048576)
        .arg(QCoreApplication::applicationName())
        .arg(own / 1048576)
        .arg(projected / 1048576)
        .arg(share);
}

// Runs at each change of the buffer field and once at the end of the constructor. Without a label,
// on a system that gave no memory figures, there is nothing to do.
void hv_dialog_settings::update_memory_stats()
{
    if (label_memory_stats == nullptr)
        return;
    std::int64_t buffered = 0;
    // The cast comes first so that the whole product is worked out in 64 bits: an image of 30000
    // by 20000 pixels with 4 bytes each takes 2,400,000,000 bytes, more than a 32-bit int holds.
    for (MainWindow::buffered_image const& entry : window->image_buffer)
        buffered += static_cast<std::int64_t>(entry.image.width()) * entry.image.height() *
                    entry.image.bytes_per_pixel();
    // The memory figures are read anew each time, since they change while the dialog is open. If
    // they are gone by now, the label keeps its last text.
    std::optional<QString> const text =
        memory_stats_text(test_seam_memory.value_or(vg::system_memory()), buffered, le_images_buffer->text());
    if (text)
        label_memory_stats->setText(*text);
}

// Picks where the file dialog opens: at the stored brush if that file still exists, else in the
// stored photo folder if it exists, else in the user's pictures folder. The choice goes into the
// field and is stored with OK.
void hv_dialog_settings::on_open_fallback_brush_clicked()
{
    QString start = read_string(*settings, QStringLiteral("settings_fallback_brush"), QString());
    if (start.isEmpty() || !QFileInfo(start).isFile()) {
        QString const folder = read_string(*settings, QStringLiteral("path_photo"), QString());
        if (!folder.isEmpty() && QDir(folder).exists())
            start = folder + QLatin1Char('/');
        else
            start = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');
    }
    QString const chosen =
        QFileDialog::getOpenFileName(this, tr("Open Fallback Brush"), start, tr("Brush (*.brush)"));
    QCoreApplication::processEvents();
    // A canceled file dialog returns an empty string, which must not wipe the path already in the
    // field.
    if (!chosen.isEmpty())
        le_fallback_brush->setText(chosen);
}

// Checks first, stores after: each refusal returns before the first setValue, so the store never
// gets half of the entries, and the dialog stays open with what was typed.
void hv_dialog_settings::on_ok_clicked()
{
    auto refuse = [this](QString const& title, QString const& text) {
        vg::message_box::critical(this, title, text, QMessageBox::Ok, QMessageBox::NoButton);
    };
    if (!cb_format_png->isChecked() && !cb_format_jpeg->isChecked() && !cb_format_tiff->isChecked() &&
        !cb_format_bmp->isChecked()) {
        refuse(tr("Invalid Selection"), tr("You need to select at least one output format."));
        return;
    }
    // The validators do not stop the OK button, so a field can be empty here. Only the parsing is
    // judged, not the number, because the fader can write 0 and as_integer could not tell that 0
    // from an empty field.
    bool compression_ok = false;
    le_png_compression->text().toInt(&compression_ok, 10);
    if (!compression_ok) {
        refuse(tr("Invalid PNG Compression Setting"),
               tr("PNG Compression Strength Setting not recognized.\nEnter a number between 0 and 9."));
        return;
    }
    // Quality starts at 1, so one test for 0 catches both a typed 0 and text that does not parse.
    if (as_integer(le_jpeg_quality->text()) == 0) {
        refuse(tr("Invalid JPEG Quality Setting"),
               tr("JPEG Quality Setting not recognized.\nEnter a number between 1 and 100."));
        return;
    }

    QSettings& store = *settings;
    store.setValue(QStringLiteral("settings_format_png"), cb_format_png->isChecked());
    store.setValue(QStringLiteral("settings_format_tiff"), cb_format_tiff->isChecked());
    store.setValue(QStringLiteral("settings_format_jpeg"), cb_format_jpeg->isChecked());
    store.setValue(QStringLiteral("settings_format_bmp"), cb_format_bmp->isChecked());
    store.setValue(QStringLiteral("settings_format_jpeg_quality"), as_integer(le_jpeg_quality->text()));
    store.setValue(QStringLiteral("settings_format_png_compression"), as_integer(le_png_compression->text()));
    store.setValue(QStringLiteral("settings_file_postfix"), le_file_postfix->text());
    store.setValue(QStringLiteral("settings_reopen"), cb_reopen->isChecked());
    store.setValue(QStringLiteral("settings_append_background_name"), cb_append_background_name->isChecked());
    store.setValue(QStringLiteral("settings_keep_brush"), cb_keep_brush->isChecked());
    store.setValue(QStringLiteral("settings_mouse_wheel_speed"), as_integer(le_mouse_wheel_speed->text()));
    store.setValue(QStringLiteral("settings_custom_core_count_enabled"), cb_custom_core_count->isChecked());
    store.setValue(QStringLiteral("settings_custom_core_count"), as_integer(le_custom_core_count->text()));
    store.setValue(QStringLiteral("settings_file_filter"), combo_file_filter->currentData().toString());
    store.setValue(QStringLiteral("settings_drop_third"), cb_drop_third->isChecked());
    // With neither button on, "invalid" is written, and fill_controls turns neither on when it
    // reads that back.
    store.setValue(QStringLiteral("d50_fallback_profile"), rb_profile_srgb->isChecked()    ? QStringLiteral("srgb")
                                                           : rb_profile_adobe->isChecked() ? QStringLiteral("adobe")
                                                                                           : QStringLiteral("invalid"));
    store.setValue(QStringLiteral("color_managed_external_view"), cb_color_managed_external_view->isChecked());
    store.setValue(QStringLiteral("auto_save_only_when_loading"), cb_auto_save_only_when_loading->isChecked());
    store.setValue(QStringLiteral("lang"), combo_language->currentData().toString());
    store.setValue(QStringLiteral("settings_fallback_brush"), le_fallback_brush->text());
    store.setValue(QStringLiteral("settings_grid_color_1"), static_cast<unsigned int>(grid_color_1.rgba()));
    store.setValue(QStringLiteral("settings_grid_color_2"), static_cast<unsigned int>(grid_color_2.rgba()));
    // Taken from the fader, not from the field: if the field was left empty, the last number that
    // parsed is stored.
    store.setValue(QStringLiteral("settings_grid_size"), fader_grid_size->current_value());
    store.setValue(QStringLiteral("fill_transparent_with_white"), cb_fill_transparent_with_white->isChecked());
    store.setValue(QStringLiteral("pick_bl_color_metadata"), cb_pick_bl_color_metadata->isChecked());
    // Without a selection an empty variant replaces the stored code, rather than the data of an
    // item that does not exist.
    store.setValue(QStringLiteral("bl_color_metadata"), combo_bl_color_metadata->currentIndex() >= 0
                                                            ? combo_bl_color_metadata->currentData()
                                                            : QVariant());
    // Text that does not parse becomes 0, and a negative number is raised to 0, so the stored size
    // is never below 0.
    store.setValue(QStringLiteral("settings_images_buffer"), std::max(0, as_integer(le_images_buffer->text())));
    // They hold for this run either way; the person hears when the file
    // could not take them.
    settings_file::write_now(store, this);
    accept();
}
