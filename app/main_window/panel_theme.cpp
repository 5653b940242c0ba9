// The Theme panel: saved pairs of a background image and a LUT, shown side
// by side; the list lives in the settings key "themes" as a JSON array of
// {"background": path, "lut": path} objects, in panel order.

#include "main_window/main_window.h"

#include "main_window/widget_theme.h"
#include "frame/settings_value.h"

#include <vg/core/scoped_timer.h>
#include <vg/data/json.h>
#include <vg/files/image_file_headers.h>
#include <vg/widgets/button.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>
#include <vg/widgets/panel.h>
#include <vg/widgets/style_scrollbars.h>

#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Reads a field that may not exist yet as an empty text, so the theme actions need no null checks
// of their own when they take over the current paths.
QString text_of(vg::lineedit const* field)
{
    return field != nullptr ? field->text() : QString();
}

// Returns the value of the first member with this key. A missing key and a value that is not a
// string both give an empty result, so a damaged entry loses that path but does not stop the
// reading.
QString string_member(vg::json::value const& object, char const* key)
{
    for (vg::json::member const& each : object.members())
        if (each.key == key)
            return each.value.get_type() == vg::json::string_kind ? QString::fromStdString(each.value.as_string())
                                                                   : QString();
    return QString();
}

// The strip is as high as a theme entry and its scroll bar while there are
// themes; without any, only the hint shows, at the height its lines take in
// the panel's width.
void fit_theme_strip(MainWindow& window)
{
    // The widgets are found through the parent chain: the layout sits in the strip, the strip in
    // the scroll area's viewport, and the viewport in the area. Putting another widget between
    // them breaks the lookup, and the method then returns without fitting anything. The hint is
    // found by the object name given in add_theme_cell.
    QWidget* strip = window.theme_layout->parentWidget();
    auto* hint = strip->findChild<QLabel*>(QStringLiteral("theme_empty_hint"));
    auto* area = qobject_cast<QScrollArea*>(strip->parentWidget() != nullptr ? strip->parentWidget()->parentWidget()
                                                                             : nullptr);
    if (hint == nullptr || area == nullptr)
        return;
    // The hint lives in the same layout as the themes, so the item count alone would never say
    // "empty". The cast counts theme entries only.
    bool any = false;
    for (int i = 0; i < window.theme_layout->count(); ++i)
        any = any || qobject_cast<widget_theme*>(window.theme_layout->itemAt(i)->widget()) != nullptr;
    hint->setVisible(!any);
    // The panel is 400 wide: its frame takes 3 on each side, the body's
    // margins 10 and 15.
    int const strip_width = 400 - 2 * 3 - 10 - 15;
    QMargins const margins = window.theme_layout->contentsMargins();
    // The width above comes to 369. With the layout's margins of 5 at top and bottom, a hint that
    // needs 32 for its lines makes the area 42 high.
    area->setFixedHeight(any ? 100 : hint->heightForWidth(strip_width) + margins.top() + margins.bottom());
    window.fold_theme->fit_to_content();
}

}  // namespace

// Builds the panel with an empty strip; restore_themes and the "+" button fill it later. The theme
// layout has to exist before either of them runs.
void MainWindow::add_theme_cell(QVBoxLayout* column)
{
    fold_theme = new vg::widget_fold(tr("Theme"), nullptr, 300, true);
    auto* frame = new vg::panel(fold_theme, false);
    frame->setFixedWidth(400);

    theme_layout = new QHBoxLayout;
    theme_layout->setSpacing(12);
    theme_layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    theme_layout->setContentsMargins(0, 5, 0, 5);
    auto* strip = new QWidget;
    strip->setLayout(theme_layout);
    // Stands in the empty strip until the first theme is there.
    auto* hint = new vg::label(tr("No themes yet. \"+\" keeps the current lookup table and background image as a "
                                  "theme."));
    hint->setObjectName(QStringLiteral("theme_empty_hint"));
    hint->setWordWrap(true);
    theme_layout->addWidget(hint, 1);
    auto* area = new QScrollArea;
    // The scroll area takes ownership of the strip and moves it into its viewport, which is the
    // parent chain that fit_theme_strip walks. Being resizable, the area also stretches the strip
    // to its own width, so the hint can wrap there.
    area->setWidget(strip);
    area->setWidgetResizable(true);
    area->setAlignment(Qt::AlignTop);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A first height only; the fitting at the end of this method replaces it, as there are no
    // themes yet.
    area->setFixedHeight(100);
    area->setStyleSheet(styleSheet());
    vg::style_scrollbars(area);

    auto* add = new vg::button_dark(fold_theme);
    add->setFixedSize(20, 20);
    add->custom_paint = [](QPainter& painter) {
        QFont font = painter.font();
        font.setPixelSize(24);
        painter.setFont(font);
        // The y value is the text's baseline, not its top, so 16 puts the plus sign inside the
        // button's height of 20.
        painter.drawText(3, 16, QStringLiteral("+"));
    };
    add->setToolTip(tr("Create a new theme from current lookup table (Photo section) and background image"));
    fold_theme->insert_into_header_before_stretch(add);
    connect(add, &QPushButton::clicked, this, &MainWindow::on_new_theme_clicked);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(10, 0, 15, 0);
    body->setSpacing(0);
    body->addWidget(area);
    fold_theme->set_content_layout(body);
    column->addWidget(frame, 0);
    fit_theme_strip(*this);
}

// Appends an entry to the strip and connects its three buttons. It does not save: restore_themes
// would otherwise write the list back once for each entry it reads. Callers that change the list
// call save_themes afterwards.
widget_theme* MainWindow::add_theme(QString const& background, QString const& lut)
{
    auto* theme = new widget_theme(background, lut);
    theme->init();
    theme_layout->addWidget(theme);
    connect(theme->button_apply, &QPushButton::clicked, this, [this, theme] { on_theme_apply_clicked(theme); });
    connect(theme->button_update, &QPushButton::clicked, this, [this, theme] { on_theme_update_clicked(theme); });
    connect(theme->button_delete, &QPushButton::clicked, this, [this, theme] { on_theme_delete_clicked(theme); });
    fit_theme_strip(*this);
    return theme;
}

// Writes the whole list anew from the layout, which makes the order on screen the stored order.
// The cast skips the hint. An entry that should disappear has to leave the layout before this
// call.
void MainWindow::save_themes()
{
    QJsonArray array;
    for (int i = 0; i < theme_layout->count(); ++i)
        if (auto* theme = qobject_cast<widget_theme*>(theme_layout->itemAt(i)->widget()))
            array.append(QJsonObject{{QStringLiteral("background"), theme->background_path},
                                     {QStringLiteral("lut"), theme->lut_path}});
    settings.setValue(QStringLiteral("themes"), QString::fromUtf8(QJsonDocument(array).toJson()));
}

// Reads what save_themes wrote, and tolerates other text. Anything but an array gives no themes,
// and elements that are not objects are skipped: [{"background": "a.png"}, 7] yields one pair,
// "a.png" and an empty LUT path.
std::vector<std::pair<QString, QString>> MainWindow::themes_from_text(QString const& text)
{
    std::vector<std::pair<QString, QString>> themes;
    vg::json::value const list = vg::json::interpret(vg::string(text.toUtf8().toStdString()));
    if (list.get_type() != vg::json::array_kind)
        return themes;
    for (vg::json::value const& element : list.elements())
        if (element.get_type() == vg::json::object_kind)
            themes.emplace_back(string_member(element, "background"), string_member(element, "lut"));
    return themes;
}

// Adds to whatever the strip already holds, so a second call would show each theme twice. A
// missing setting reads as an empty array and adds nothing.
void MainWindow::restore_themes()
{
    for (auto const& [background, lut] :
         themes_from_text(settings_value::read_string(settings, QStringLiteral("themes"), QStringLiteral("[]"))))
        add_theme(background, lut);
}

void MainWindow::on_new_theme_clicked()
{
    add_theme(text_of(le_file_background), text_of(le_file_lut));
    save_themes();
}

void MainWindow::on_theme_apply_clicked(widget_theme* theme)
{
    vg::scoped_timer timer("select theme");
    // A missing LUT, or the one already shown, starts from the identity; the
    // one shown is then read again from its file.
    if (!QFile::exists(theme->lut_path) || theme->lut_path == text_of(le_file_lut)) {
        // The field and the table are reset together, so that the field does not name a table that
        // is no longer in use.
        if (le_file_lut != nullptr)
            le_file_lut->setText(QString());
        lut.reset();
    }
    load_lut(theme->lut_path);
    timer.lap("1");
    load_background(theme->background_path, true, true);
    timer.lap("2");
    // If the LUT button is on, or does not exist, the images are updated directly. Otherwise the
    // click switches the button on and runs its connected handlers, so applying a theme also turns
    // the LUT back on.
    if (b_lut_enabled == nullptr || b_lut_enabled->isChecked())
        update_images();
    else
        b_lut_enabled->click();
}

void MainWindow::on_theme_update_clicked(widget_theme* theme)
{
    QString const background = text_of(le_file_background);
    // Stays a null image when no background is set, the header is oversized or the file cannot be
    // read. The entry still takes over both current paths in these cases; only the thumbnail is
    // made from the null image.
    QImage picture;
    if (!background.isEmpty()) {
        QImageReader reader(background);
        if (!vg::oversized_for_qt(reader))  // a header claiming gigapixels is not decoded
            picture = reader.read();
    }
    theme->background_path = background;
    theme->lut_path = text_of(le_file_lut);
    theme->thumbnail = widget_theme::make_thumbnail(picture);
    // Asks for a repaint with the new thumbnail. The paths were set before, as save_themes reads
    // them from the entry.
    theme->button_apply->update();
    save_themes();
}

void MainWindow::on_theme_delete_clicked(widget_theme* theme)
{
    // Yes is the preselected button. Any other answer leaves the theme as it is.
    if (vg::message_box::question(this, tr("Delete theme?"), tr("Are you sure you want to delete this theme?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // Taking the entry out of the layout first keeps it out of the saved list and out of the count
    // in fit_theme_strip, which brings the hint back after the last theme. The deletion is
    // deferred because this runs inside the click of the entry's own button, which must outlive
    // its signal.
    theme_layout->removeWidget(theme);
    theme->deleteLater();
    save_themes();
    fit_theme_strip(*this);
}
