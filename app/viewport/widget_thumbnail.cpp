/*
 * Draws a strip button whose name is a child label, while the thumbnail, the frame of the current
 * photo and the AI dot are painted by hand. Painting looks the picture up in the window's
 * brush_cache and on a miss only requests it, so it never asks exiftool itself. That query belongs
 * to construction and refresh(), which leave the answer in rgb_brush for later paints. Each of
 * these steps finds its window through the parent chain.
 */
#include "viewport/widget_thumbnail.h"

#include "files/brush_record.h"
#include "files/image_buffer.h"
#include "files/side_file_writer.h"
#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLayout>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Both kind and path must match, so a file buffered as a photo does not count as a mask. Paths are
// compared as plain strings.
bool buffered(MainWindow const& window, QString const& path, int kind)
{
    return std::any_of(window.image_buffer.begin(), window.image_buffer.end(),
                       [&](MainWindow::buffered_image const& entry) { return entry.kind == kind && entry.path == path; });
}

// A pair whose photo (and, but for the chroma-key variant, mask shot) the
// image buffer holds.
bool pair_buffered(MainWindow const& window, QString const& photo, QString const& mask)
{
    if (window.image_buffer.empty())
        return false;
    return buffered(window, photo, buffered_photo) && (window.chroma_key_variant || buffered(window, mask, buffered_mask));
}

// Size and modification time of a file, -1 for both when it is not one.
std::pair<qint64, qint64> file_stamp(QString const& path)
{
    QFileInfo const info(path);
    // A folder counts as missing too. No real file has size -1, so a side file that appears or
    // vanishes always changes the stamp.
    if (!info.isFile())
        return {-1, -1};
    return {info.size(), info.lastModified().toMSecsSinceEpoch()};
}

// What lies under the thumbnail: the main view's background kind. Unknown
// kinds leave it unfilled.
std::optional<QBrush> background_brush(MainWindow const& window)
{
    if (window.view == nullptr)
        return std::nullopt;
    switch (window.view->background_type) {
    case 1:
        return QBrush(Qt::white);
    case 2:
        return QBrush(Qt::black);
    case 0:
    case 3:
        // The background image itself is not shown under a thumbnail; its kind shares the
        // checkerboard, which the brush repeats as a tile.
        return QBrush(window.view->checker_tile);
    default:
        return std::nullopt;
    }
}

// The window whose strip holds the button. A window that is not the last
// one built (tests build several) must not be reached through
// MainWindow::instance, which names the last one even after it is gone.
MainWindow* owning_window(QWidget const& button)
{
    for (QObject* up = button.parent(); up != nullptr; up = up->parent())
        if (auto* window = qobject_cast<MainWindow*>(up))
            return window;
    return MainWindow::instance;
}

}  // namespace

bool side_file_holds_ai_mask(QString const& photo_path)
{
    QString const brush = brush_file::side_file_path(photo_path);
    // Comes before the existence check, so that a side file still waiting to be written is not
    // taken for a missing one.
    brush_file::side_files().wait_for(brush);
    if (!QFileInfo(brush).isFile())
        return false;
    vg::exif_tag_map const tags = vg::exiftool::read_specific_tags(brush, {QStringLiteral("ColorType")});
    auto const type = tags.find(QStringLiteral("ColorType"));
    // A substring test, so exiftool's "RGB with Alpha" counts as well as "RGB", while "Grayscale"
    // or a missing tag gives false.
    return type != tags.end() && type->second.contains(QStringLiteral("RGB"));
}

void repaint_thumbnails(QLayout* layout)
{
    if (layout == nullptr)
        return;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* thumbnail = layout->itemAt(i)->widget())
            thumbnail->update();
}

// A 1600 x 900 picture has ratio 1.78 and gives 75 x 42; 6000 x 4000 is exactly 1.5 and takes the
// second branch, giving 75 x 50; 4000 x 6000 gives 33 x 50. The height must not be zero, which
// paintEvent checks before it calls.
QSize thumbnail_fit(int width, int height)
{
    double const r = static_cast<double>(width) / height;
    if (r > 1.5)
        return QSize(75, static_cast<int>(std::trunc(75 / r)));
    return QSize(static_cast<int>(std::trunc(r * 50)), 50);
}

// cache_key is built from the member mask_path, because the parameters may be moved from. This
// relies on the header declaring mask_path before cache_key, since members are initialised in
// declaration order.
widget_thumbnail::widget_thumbnail(QString photo, QString mask, QWidget* parent)
    : QPushButton(parent),
      photo_path(std::move(photo)),
      mask_path(std::move(mask)),
      cache_key(brush_file::thumbnail_key(mask_path))
{
    MainWindow* const window = owning_window(*this);

    setFixedSize(85, 76);
    setToolTip(tr("Load this photo and mask combination."));

    auto* layout = new QVBoxLayout;
    layout->setMargin(0);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 2, 2, 2);
    setLayout(layout);

    QString const name = QFileInfo(photo_path).baseName();
    label = new vg::label(name, this);
    show_name(window != nullptr && pair_buffered(*window, photo_path, mask_path));
    if (window != nullptr && window->ai_integration_enabled)
        read_side_file_mark();
    label->setFixedSize(75, 20);
    label->setToolTip(name);
    layout->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter);

    if (window != nullptr)
        connect(this, &QPushButton::clicked, window, [this, window, photo = photo_path, mask = mask_path] {
            // Loading may destroy this button. The pointer then turns null and the flag is left
            // alone; the paths passed on are the lambda's own copies, not the button's members.
            QPointer<widget_thumbnail> const self(this);
            click_running = true;
            window->on_thumbnail_clicked(photo, mask);
            if (self)
                self->click_running = false;
        });
}

void widget_thumbnail::show_name(bool in_buffer)
{
    // name_shown lets the first call through: name_bold starts as false, so an unbuffered pair
    // would otherwise never get its alignment.
    if (label == nullptr || (name_shown && in_buffer == name_bold))
        return;
    name_shown = true;
    name_bold = in_buffer;
    QString const name = label->text();
    // Unset, the label's font is its parent's.
    if (label->testAttribute(Qt::WA_SetFont))
        label->setFont(QFont());
    QFont font = label->font();
    if (in_buffer) {
        font.setWeight(75);
        label->setFont(font);
    }
    // Measured in the font just chosen, so a name can change sides when it turns bold. A width of
    // 75 is centred, 76 is right-aligned.
    if (QFontMetrics(font).horizontalAdvance(name) < centred_name_width) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        layout()->setAlignment(Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter);
    } else {
        // The end of a long name tells files of one series apart.
        label->setAlignment(Qt::AlignRight);
        layout()->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
}

void widget_thumbnail::read_side_file_mark()
{
    QString const brush = brush_file::side_file_path(photo_path);
    brush_file::side_files().wait_for(brush);
    auto const [size, time] = file_stamp(brush);
    if (side_file_read && size == side_file_size && time == side_file_time)
        return;
    // The stamp is taken before exiftool is asked. If the file changes in between, the stored
    // stamp no longer matches and the next call reads it again.
    side_file_read = true;
    side_file_size = size;
    side_file_time = time;
    rgb_brush = side_file_holds_ai_mask(photo_path);
}

void widget_thumbnail::refresh()
{
    MainWindow const* const window = owning_window(*this);
    if (window == nullptr)
        return;
    // Both calls return early when nothing has changed, so refreshing a whole strip costs little
    // more than a buffer search and a file stamp for each button.
    show_name(pair_buffered(*window, photo_path, mask_path));
    if (window->ai_integration_enabled)
        read_side_file_mark();
}

void widget_thumbnail::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    MainWindow* const window = owning_window(*this);
    if (window == nullptr)
        return;

    QPainter painter(this);
    bool ai_mask = rgb_brush;
    bool const current = window->le_file_photo != nullptr && photo_path == window->le_file_photo->text();
    if (current) {
        painter.setPen(QPen(QColor(198, 213, 210), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect());
        // For the current photo the window's live state replaces the mark read from the side file.
        // Only the photo path is compared, so every pair with this photo counts as current.
        ai_mask = window->ai_mask_ready;
    }

    auto const entry = window->brush_cache.find(cache_key);
    // Shown for the first time: the side file's thumbnail is read from the
    // event loop, and the button painted again once it is in.
    if (entry == window->brush_cache.end())
        window->want_side_file_thumbnail(cache_key);
    // After a miss entry is still the end iterator, so this paint goes on without a picture and
    // still reaches the AI dot.
    if (entry != window->brush_cache.end()) {
        QImage const& thumbnail = entry->second;
        // An empty image in the cache counts as found and is not requested again; the paint ends
        // here, before the AI dot.
        if (thumbnail.width() <= 0 || thumbnail.height() <= 0)
            return;
        QSize const fit = thumbnail_fit(thumbnail.width(), thumbnail.height());
        // Centred, then moved down by 10 to leave room for the name. A 75 x 50 thumbnail in the 85
        // x 76 button starts at (5, 23).
        QRect const target((width() - fit.width()) / 2, (height() - fit.height()) / 2 + 10, fit.width(),
                           fit.height());
        // Filled before the image is drawn, so that it shows through the thumbnail's transparent
        // parts.
        if (std::optional<QBrush> const background = background_brush(*window))
            painter.fillRect(target, *background);
        painter.drawImage(target, thumbnail);
    }

    if (window->ai_integration_enabled) {
        // Red stands for no AI mask and green for one. Yellow is tested first and so wins over
        // green, but only on the current photo.
        QColor fill(192, 0, 0);
        if (current && window->ai_folder_running == 2)
            fill = QColor(192, 192, 0);
        else if (ai_mask)
            fill = QColor(0, 192, 0);
        painter.setPen(QPen(QColor(32, 32, 32), 2));
        painter.setBrush(fill);
        painter.drawEllipse(5, 25, 10, 10);
    }
}
