/*
 * Builds the background row and its blur controls, and switches the view between transparent,
 * white, black and a loaded picture. The three plain kinds go through show_plain_background and
 * the picture through on_background_image_clicked; both first set which controls show, then
 * convert the visible region in the composite view, and end in apply_background_type. That last
 * step stores the new type, so everything before it can still read the old one from
 * view->background_type. Loading or stepping to another picture ends by clicking the image button,
 * so it takes the same path as a user's click.
 */
#include "main_window/main_window.h"
#include "frame/settings_value.h"
#include "main_window/panels.h"

#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/core/scoped_timer.h>
#include <vg/files/freeimage_file_types.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/modal_loop.h>
#include <vg/widgets/radio.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Makes one of the checkable kind buttons. It has no parent yet; the grid layout it is added to
// hands it one once that layout sits on a widget.
vg::button_dark* make_kind_button(QString const& icon, bool multicolor, QString const& tooltip)
{
    auto* button = new vg::button_dark(nullptr);
    if (multicolor)
        button->set_multicolor_icon(icon, -1, -1, 0xFFF0F0F0, 0xFF818885);
    else
        button->set_icon(icon, -1, -1, 0xFFF0F0F0, 0xFF818885);
    button->set_style(true, true, false, true);
    button->setCheckable(true);
    button->setFixedSize(23, 22);
    button->setToolTip(tooltip);
    return button;
}

vg::button_dark* make_tool_button(QString const& icon, QString const& tooltip)
{
    vg::button_dark* button = make_button_with_icon(icon);
    button->setToolTip(tooltip);
    return button;
}

// Entries must not be null, unlike in show_placement_controls, which skips missing widgets.
void set_all_visible(std::vector<QWidget*> const& widgets, bool visible)
{
    for (QWidget* widget : widgets)
        widget->setVisible(visible);
}


// The last steps of every background button: the view takes the type, both
// views fit again and the output text (and the output view) follow.
void apply_background_type(MainWindow& window, std::uint8_t type)
{
    // The type goes in first so that the fits and the output text below work with the new kind.
    window.view->background_type = type;
    window.fit(false);
    window.external_view->update();
    window.external_view->fit();
    window.set_output_text();
    if (window.view_mode == 4)
        window.update_images();
    // Repeated because the output text, and in view mode 4 the images, were renewed after the
    // first update and fit.
    window.external_view->update();
    window.external_view->fit();
    window.update();
}

}  // namespace

// The blur row (this panel) and the output sizes (Save panel) come and go
// with the background kind: the blur row's holder, with its gap above the
// row, goes with them, and both panels take their content's new height.
void fit_background_and_save_panels(MainWindow& window)
{
    // The panel may not be built yet, in which case only the other fold, if present, is fitted.
    if (window.fold_background != nullptr)
        if (auto* blur_row = window.fold_background->findChild<QWidget*>(QStringLiteral("background_blur_row"))) {
            // isHidden() is asked instead of isVisible(), because a widget inside a hidden holder
            // is never visible. With isVisible() a holder hidden once would stay hidden, even
            // after set_all_visible had turned the blur widgets on again. Callers therefore set
            // the blur widgets first and call this afterwards.
            bool shown = false;
            for (QWidget* widget : window.background_blur_widgets)
                shown = shown || !widget->isHidden();
            blur_row->setVisible(shown);
        }
    // Runs after the holder is switched, so the measured height already includes or leaves out the
    // blur row.
    for (vg::widget_fold* fold : {window.fold_background, window.fold_save})
        if (fold != nullptr)
            fold->fit_to_content();
}

// Lays out one grid: row 0 holds the four kind buttons, the open button, the path and the two step
// buttons, and row 1 holds the blur controls across all eight columns. Column 5 has the stretch,
// so the path field takes the spare width.
void MainWindow::add_background_cell(QVBoxLayout* column)
{
    fold_background = make_panel_fold(tr("Background"));
    auto* content = new QGridLayout;
    content->setHorizontalSpacing(4);
    content->setVerticalSpacing(4);
    content->setColumnStretch(5, 1);
    content->setRowStretch(1, 1);

    b_background_transparent = make_kind_button(QStringLiteral(":/images/button_bg_transparent.png"), true,
                                                tr("Set background to transparent"));
    b_background_white =
        make_kind_button(QStringLiteral(":/images/button_bg_white.png"), true, tr("Set background to white"));
    b_background_black =
        make_kind_button(QStringLiteral(":/images/button_bg_black.png"), true, tr("Set background to black"));
    b_background_image = make_kind_button(QStringLiteral(":/images/button_bg_image.png"), true,
                                          tr("Set background to loaded image"));
    // setChecked() does not emit clicked, so this marks the starting kind without running a
    // handler.
    b_background_transparent->setChecked(true);
    // Hiding does not stop click(), so the handlers that click this button in code work whether or
    // not it is on screen.
    b_background_image->hide();
    auto* open = make_tool_button(QStringLiteral(":/images/icon_open.png"), tr("Load background image"));
    le_file_background = new vg::lineedit(nullptr);
    le_file_background->setReadOnly(true);
    le_file_background->setFixedHeight(22);
    keep_path_clear_of_frame(le_file_background);
    auto* previous = make_tool_button(QStringLiteral(":/images/icon_arrow_left.png"),
                                      tr("Load previous background (alphabetically)"));
    auto* next = make_tool_button(QStringLiteral(":/images/icon_arrow_right.png"),
                                  tr("Load next background (alphabetically)"));
    content->addWidget(b_background_transparent, 0, 0);
    content->addWidget(b_background_white, 0, 1);
    content->addWidget(b_background_black, 0, 2);
    content->addWidget(b_background_image, 0, 3);
    content->addWidget(open, 0, 4);
    content->addWidget(le_file_background, 0, 5);
    content->addWidget(previous, 0, 6);
    content->addWidget(next, 0, 7);

    auto* blur_holder = new QWidget;
    // fit_background_and_save_panels finds the holder by this name; the two strings must stay
    // equal.
    blur_holder->setObjectName(QStringLiteral("background_blur_row"));
    auto* blur_row = new QHBoxLayout(blur_holder);
    blur_row->setContentsMargins(0, 10, 0, 0);
    auto* blur_caption = new vg::label(tr("Blur: "));
    le_background_blur = new vg::lineedit(QStringLiteral("0"), nullptr);
    // The line edit is the validator's parent and deletes it.
    le_background_blur->setValidator(new QIntValidator(0, 100, le_background_blur));
    le_background_blur->setToolTip(tr("Blur the background image"));
    le_background_blur->setFixedSize(30, 20);
    fader_background_blur = new vg::fader_normal(false, false, 0, 100, 5);
    fader_background_blur->setToolTip(tr("Blur the background image"));
    blur_row->addWidget(blur_caption);
    blur_row->addWidget(le_background_blur);
    blur_row->addWidget(fader_background_blur, 1);
    content->addWidget(blur_holder, 1, 0, 1, 8);

    // The ids differ from the view's background types for white and black;
    // nothing reads them.
    background_type_buttons = new QButtonGroup(this);
    // A button group is exclusive by default, so checking one kind unchecks the one before.
    background_type_buttons->addButton(b_background_transparent, 0);
    background_type_buttons->addButton(b_background_black, 1);
    background_type_buttons->addButton(b_background_white, 2);
    background_type_buttons->addButton(b_background_image, 3);
    // The holder stays shown as long as at least one of these is not hidden.
    background_blur_widgets = {blur_caption, le_background_blur, fader_background_blur};

    connect(b_background_transparent, &QAbstractButton::clicked, this, &MainWindow::on_background_transparent_clicked);
    connect(b_background_white, &QAbstractButton::clicked, this, &MainWindow::on_background_white_clicked);
    connect(b_background_black, &QAbstractButton::clicked, this, &MainWindow::on_background_black_clicked);
    connect(b_background_image, &QAbstractButton::clicked, this, &MainWindow::on_background_image_clicked);
    connect(open, &QAbstractButton::clicked, this, &MainWindow::on_open_background_clicked);
    connect(previous, &QAbstractButton::clicked, this, &MainWindow::on_previous_background_clicked);
    connect(next, &QAbstractButton::clicked, this, &MainWindow::on_next_background_clicked);
    // Dragging only updates the number and marks the settings; the images wait for sliderReleased
    // below.
    fader_background_blur->on_value_changed = [this](float value) { on_background_blur_changed(value); };
    connect(fader_background_blur, &QSlider::sliderReleased, this, &MainWindow::on_background_blur_released);
    connect(le_background_blur, &QLineEdit::textEdited, this, &MainWindow::on_background_blur_text_edited);

    add_panel(column, fold_background, content);
}

void MainWindow::show_placement_controls(bool show)
{
    for (QWidget* widget : std::initializer_list<QWidget*>{dial_scale, dial_scale_text, label_offset_y, label_offset_x,
                                                           b_fit_photo, b_shift_photo_up, b_shift_photo_down,
                                                           b_shift_photo_left, b_shift_photo_right})
        if (widget != nullptr)
            widget->setVisible(show);
    // The header captions also follow the Photo panel's fold.
    bool const captions = show && fold_photo != nullptr && !fold_photo->is_folded();
    for (QWidget* widget : std::initializer_list<QWidget*>{label_shift, label_scale})
        if (widget != nullptr)
            widget->setVisible(captions);
}

// Switches to one of the types 0 to 2. The conversion below applies only when the old type is 3,
// so going from white to black leaves the zoom and position to apply_background_type.
void MainWindow::show_plain_background(std::uint8_t type, bool repaint_first)
{
    if (view->background_type != type)
        settings_changed = true;
    if (repaint_first)
        view->viewport()->update();

    show_placement_controls(false);
    set_all_visible(output_size_widgets, true);
    set_all_visible(background_blur_widgets, false);
    fit_background_and_save_panels(*this);

    if (view_mode == 3 && view->background_type == 3) {
        // Leaving the image background in the composite view: from
        // background to photo coordinates, same point in the middle, same
        // apparent size.
        float const k = static_cast<float>(background_display.width()) /
                        (static_cast<float>(photo.width()) / scene_photo->scale);
        // The middle point and m11 must be read before set_main_scene_rect, which changes the
        // visible region.
        QPointF const scene_point = view->mapToScene(QPoint((view->width() - 10) / 2, (view->height() - 10) / 2));
        // k is the number of background units per photo pixel. With a background 2000 wide, a
        // photo 4000 wide and scale 1, k is 0.5; at offset (100, 50) the scene point (600, 300)
        // becomes photo point (1000, 500).
        QPointF const centre =
            (scene_point - QPointF(scene_photo->applied_offset_x, scene_photo->applied_offset_y)) / k;
        float const m11 = static_cast<float>(view->transform().m11());
        // The new scene rectangle rescales the visible region by itself; the
        // zoom set after it is the one that counts.
        set_main_scene_rect(QRectF(0, 0, photo.width(), photo.height()));
        // zoom takes percent. With k = 0.5 and m11 = 0.4 this gives 20: the photo covered 4000 *
        // 0.5 * 0.4 = 800 screen pixels before and covers 4000 * 0.2 = 800 after.
        zoom(m11 * k * 100);
        // centerOn works with the current transform, so it comes after the zoom.
        view->centerOn(centre);
    }

    // Must stay last: the change test and the conversion above compare against the old type.
    apply_background_type(*this, type);
}

void MainWindow::on_background_transparent_clicked()
{
    show_plain_background(0, true);
}

void MainWindow::on_background_white_clicked()
{
    show_plain_background(1, true);
}

// Black is type 2 for the view, although its button has id 1 in the group.
void MainWindow::on_background_black_clicked()
{
    show_plain_background(2, false);
}

// The counterpart of show_plain_background for type 3. With no background loaded it returns before
// touching the view, the controls or the settings flag.
void MainWindow::on_background_image_clicked()
{
    if (!background_display)
        return;
    if (view->background_type != 3)
        settings_changed = true;

    show_placement_controls(true);
    set_all_visible(output_size_widgets, false);
    set_all_visible(background_blur_widgets, true);
    fit_background_and_save_panels(*this);

    // Output sizes of the subject make no sense on a background picture.
    for (vg::radio* option : {rb_output_keep_motive, rb_output_keep_motive_percent, rb_output_keep_motive_px,
                              rb_output_size_percent, rb_output_size_px, rb_output_only_center})
        if (option->isChecked()) {
            // Falls back to keeping the size only if one of the listed options was chosen; another
            // choice stays as it is.
            rb_output_keep_size->setChecked(true);
            break;
        }

    // The old type decides here as well, so a click while the picture is already shown does not
    // convert a second time.
    if (view_mode == 3 && view->background_type <= 2) {
        // Entering the image background in the composite view: from photo
        // to background coordinates.
        float const k = static_cast<float>(background_display.width()) /
                        (static_cast<float>(photo.width()) / scene_photo->scale);
        QPointF const scene_point = view->mapToScene(QPoint((view->width() - 10) / 2, (view->height() - 10) / 2));
        // Inverse of the step in show_plain_background: with k = 0.5 and offset (100, 50), photo
        // point (1000, 500) returns to (600, 300).
        QPointF const centre =
            scene_point * k + QPointF(scene_photo->applied_offset_x, scene_photo->applied_offset_y);
        float const m11 = static_cast<float>(view->transform().m11());
        set_main_scene_rect(QRectF(0, 0, background_display.width(), background_display.height()));
        // Dividing by k undoes the other direction: m11 = 0.2 with k = 0.5 gives 40 percent.
        zoom(m11 / k * 100);
        view->centerOn(centre);
        // Runs the handler once more from the event loop. By then the type is 3, so the second
        // pass skips this block, posts no further click and only repeats the control and refresh
        // steps.
        QTimer::singleShot(0, b_background_image, &QAbstractButton::click);
    }

    apply_background_type(*this, 3);
}

void MainWindow::on_open_background_clicked()
{
    vg::scoped_timer timer("open background");
    QString const pictures =
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/');
    // The last background folder is preferred, then the photo folder, then the user's pictures
    // folder.
    QString start = settings_value::read_folder(
        settings, QStringLiteral("path_background"),
        settings_value::read_folder(settings, QStringLiteral("photo_path"), pictures));
    // The slash is needed because a file name is appended to start below.
    if (!start.endsWith(QLatin1Char('/')))
        start += QLatin1Char('/');
    // A remembered folder may have been removed or renamed since.
    if (!QDir(start).exists())
        start = pictures;

    // Qt expects a description followed by the patterns in parentheses, separated by spaces.
    QString const filter = tr("All Supported Image Files") + QStringLiteral(" (") +
                           vg::freeimage_file_extensions::filter_normal().join(QLatin1Char(' ')) +
                           QStringLiteral(")");
    // The dialog opens in the folder part of this path; the file itself need not exist.
    QString const preset = start + QStringLiteral("dummy.file");
    QString const path = vg::in_modal_loop([&] {
        // When the test hook is set it stands in for the dialog and receives the same preset and
        // filter.
        return test_seam_background_dialog
                   ? test_seam_background_dialog(preset, filter)
                   : QFileDialog::getOpenFileName(this, tr("Open Background"), preset, filter);
    });
    // Lets pending events, such as repaints after the dialog closes, run before the load starts.
    QCoreApplication::processEvents();
    // A cancelled dialog returns an empty path, which is passed on too.
    load_background(path, true, true);
    QCoreApplication::processEvents();
    // Also after a cancelled dialog: a background loaded before becomes the
    // shown kind.
    QTimer::singleShot(5, b_background_image, &QAbstractButton::click);
}

void MainWindow::on_previous_background_clicked()
{
    background_previous();
    // The click runs on_background_image_clicked at once, so stepping also switches from a plain
    // kind to the picture.
    b_background_image->click();
}

void MainWindow::on_next_background_clicked()
{
    background_next();
    b_background_image->click();
}

void MainWindow::on_background_blur_changed(float value)
{
    settings_changed = true;
    // setText() does not emit textEdited, so this cannot call on_background_blur_text_edited in
    // turn. Whole values print without decimals: 40 gives "40", 37.5 gives "37.5".
    le_background_blur->setText(QString::number(value, 'g', 6));
}

// The images are renewed once at the end of a drag instead of at each step.
void MainWindow::on_background_blur_released()
{
    settings_changed = true;
    update_images();
}

void MainWindow::on_background_blur_text_edited(QString const& text)
{
    bool ok = false;
    int const value = text.toInt(&ok);
    // An emptied field is not a number; the fader and the images keep the previous blur until a
    // digit is typed.
    if (!ok)
        return;
    fader_background_blur->set_value(static_cast<float>(value), false);
    settings_changed = true;
    update_images();
}
