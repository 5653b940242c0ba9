/*
 * Draws the scene's picture for the window's current view_mode and reports the area it covers.
 * boundingRect and paint each switch on that mode and read the images from MainWindow::instance,
 * so a change to the extent or content of a mode usually has to be made in both. Selection frames
 * and arrows go on top in the main view alone, sized by its zoom. paint also remembers the main
 * view's last transform, to refresh the navigation view when it moves.
 */
#include "viewport/scene_image.h"

#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"

#include "viewport/vg_graphics_view_navigation.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace {

bool holds_pixels(int width, int height)
{
    return width >= 1 && height >= 1;
}

}  // namespace

QRectF scene_image::boundingRect() const
{
    MainWindow const* window = MainWindow::instance;
    if (window == nullptr)
        return QRectF(0, 0, 1, 1);
    QSizeF photo_size(1, 1);
    if (window->photo)
        photo_size = QSizeF(window->photo.width(), window->photo.height());
    bool const background_loaded = static_cast<bool>(window->background);

    switch (window->view_mode) {
    case 0:
        return QRectF(QPointF(0, 0), photo_size);
    case 1:
        if (window->chroma_key_variant)
            return QRectF(QPointF(0, 0), photo_size);
        if (holds_pixels(window->image_mask_rotated.width(), window->image_mask_rotated.height()))
            return QRectF(0, 0, window->image_mask_rotated.width(), window->image_mask_rotated.height());
        return QRectF(0, 0, 1, 1);
    case 2:
        if (background_loaded)
            return QRectF(0, 0, window->background.width(), window->background.height());
        // This is the rectangle draw_placeholder fills, centred on the origin; the two must stay
        // equal or the placeholder is cut off or leaves a gap.
        return QRectF(-80, -40, 160, 80);
    case 3:
        // With background type 3 the composite fills the background's area, so its size counts
        // here and not the photo's.
        if (background_loaded && window->view != nullptr && window->view->background_type == 3)
            return QRectF(0, 0, window->background.width(), window->background.height());
        return QRectF(QPointF(0, 0), photo_size);
    default:
        if (holds_pixels(window->image_view_output.width(), window->image_view_output.height()))
            return QRectF(0, 0, window->image_view_output.width(), window->image_view_output.height());
        return QRectF(0, 0, 1, 1);
    }
}

namespace {

QColor const subject_red(255, 0, 0, 128);
QColor const turquoise(0, 255, 255, 128);

// The last viewport transform of the main view: the navigation view's
// visible-area frame follows it.
QTransform last_viewport_transform;

// Overlays need the photo and the mask plane at the same size in the
// photo-and-mask variant.
bool sizes_match(MainWindow const& w)
{
    if (!w.mask_file_variant)
        return true;
    return w.photo.width() == w.image_mask_rotated.width() && w.photo.height() == w.image_mask_rotated.height();
}

void draw_frame(QPainter* painter, QColor const& colour, qreal width, QRectF const& rect)
{
    // Callers may pass a width of 0, which Qt draws as a line one device pixel wide at any zoom.
    painter->setPen(QPen(colour, width));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect);
}

// Arrows pointing at the extreme subject pixels from outside; all lengths
// are divided by the scale so they keep their size on screen.
void draw_extreme_arrows(QPainter* painter, MainWindow const& w, float s)
{
    QPen pen(turquoise, 2 / s);
    pen.setCapStyle(Qt::RoundCap);
    painter->setPen(pen);
    // direction is a unit vector towards the tip. The shaft runs 40 screen pixels back from it,
    // and the two barbs end 20 back and 15 to either side along the normal.
    auto arrow = [&](QPointF tip, QPointF direction) {
        QPointF const normal(-direction.y(), direction.x());
        painter->drawLine(tip, tip - direction * (40 / s));
        painter->drawLine(tip, tip - direction * (20 / s) + normal * (15 / s));
        painter->drawLine(tip, tip - direction * (20 / s) - normal * (15 / s));
    };
    QPoint const left = w.rect_border_view[0];
    QPoint const right = w.rect_border_view[1];
    QPoint const top = w.rect_border_view[2];
    QPoint const bottom = w.rect_border_view[3];
    // A pixel covers x to x + 1: adding 0.5 centres the arrow on it, and adding 1 on the right and
    // bottom reaches its outer edge. The extra 1 / s leaves a gap of one screen pixel.
    arrow(QPointF(left.x() - 1 / s, left.y() + 0.5), QPointF(1, 0));
    arrow(QPointF(right.x() + 1 + 1 / s, right.y() + 0.5), QPointF(-1, 0));
    arrow(QPointF(top.x() + 0.5, top.y() - 1 / s), QPointF(0, 1));
    arrow(QPointF(bottom.x() + 0.5, bottom.y() + 1 + 1 / s), QPointF(0, -1));
}

// Red subject rectangle, then (mode 1 and 3) the bounding box and arrows.
void draw_mask_overlays(QPainter* painter, MainWindow const& w, float s, bool with_arrows)
{
    qreal const sx = w.mask_shift.x();
    qreal const sy = w.mask_shift.y();
    bool const match = sizes_match(w);
    // Truncation keeps the frame width whole in scene units: 2 / s is 4 at scale 0.5, but at scale
    // 4 it is 0.5 and becomes 0, the one-pixel pen.
    if (w.cb_shrink_mask != nullptr && w.cb_shrink_mask->isChecked() && match)
        draw_frame(painter, subject_red, std::trunc(2 / s),
                   QRectF(w.rect_output.x() - sx, w.rect_output.y() - sy, w.rect_output.width(),
                          w.rect_output.height()));
    bool const box = w.b_border_padding != nullptr && w.b_border_padding->isChecked() && match;
    // Without arrows the subject box is moved back by the mask shift; the arrow branch below draws
    // it unshifted, in line with the border points.
    if (!with_arrows) {
        if (box)
            draw_frame(painter, turquoise, std::trunc(2 / s), QRectF(w.rect_subject).translated(-sx, -sy));
        return;
    }
    bool const mask_source = !w.mask_file_variant || (w.mask_photo && w.mask_photo.width() > 0);
    // A y of -1 in the bottom point stands for no border points, and then neither box nor arrows
    // are drawn.
    if (box && w.rect_border_view[3].y() != -1 && w.photo && mask_source) {
        draw_frame(painter, turquoise, w.view_mode == 1 ? 2 / s : std::trunc(2 / s), QRectF(w.rect_subject));
        draw_extreme_arrows(painter, w, s);
    }
}

// The placeholder stays inside the item's bounding rectangle, pen included,
// so that views fitted to the item (the navigator) show it whole; its text
// takes the largest size up to 18 points that fits the box in any language.
void draw_placeholder(QPainter* painter)
{
    QRectF const bounds(-80, -40, 160, 80);
    // The frame's pen is 2 wide and reaches 1 unit to each side of its path, hence the inset of 1.
    QRectF const box = bounds.adjusted(1, 1, -1, -1);
    QRadialGradient gradient(QPointF(0, 0), 80);
    gradient.setColorAt(0, QColor(30, 30, 30));
    gradient.setColorAt(1, QColor(60, 60, 60));
    painter->setBrush(gradient);
    // The views paint their background kind under the item's rectangle: the
    // whole rectangle is covered, the rounded frame drawn inside it.
    painter->setPen(Qt::NoPen);
    painter->drawRect(bounds);
    painter->setPen(QPen(QColor(140, 140, 140), 2));
    painter->drawRoundedRect(box, 16, 16, Qt::AbsoluteSize);

    QString const text = QCoreApplication::translate("scene_image", "No background\nimage loaded.");
    QRectF const room = box.adjusted(10, 8, -10, -8);
    QFont font = painter->font();
    font.setPointSizeF(18);
    // Each round shrinks the font by a tenth until the text fits the room of 138 x 62 units. The
    // step limit ends the loop even if no size fits, at about 0.27 points.
    for (int step = 0; step < 40; ++step) {
        QRectF const needed = QFontMetricsF(font, painter->device()).boundingRect(room, Qt::AlignCenter, text);
        if (needed.width() <= room.width() && needed.height() <= room.height())
            break;
        font.setPointSizeF(font.pointSizeF() * 0.9);
    }
    painter->setFont(font);
    painter->setPen(QColor(240, 240, 240));
    painter->drawText(room, Qt::AlignCenter, text);
}

}  // namespace

void scene_image::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget* widget)
{
    MainWindow* window = MainWindow::instance;
    if (window == nullptr || window->view == nullptr)
        return;
    painter->setRenderHint(QPainter::Antialiasing, true);
    vg_graphics_view* main_view = window->view;
    // The comparison stops a repaint cycle: the navigation view's own paint of this item also
    // comes through here, and with the transform unchanged it requests no further update.
    if (main_view->viewportTransform() != last_viewport_transform) {
        if (window->navigation_view != nullptr)
            window->navigation_view->viewport()->update();
        last_viewport_transform = main_view->viewportTransform();
    }
    float const s = float(main_view->transform().m11());
    // Qt passes the viewport being painted on, whose parent is the view itself. Other views, or a
    // null widget, get the picture without overlays.
    bool const in_main_view = widget != nullptr && widget->parent() == main_view;
    QImage const& cut_out = window->image_view.impl;

    switch (window->view_mode) {
    case 0:
        if (cut_out.isNull())
            return;
        painter->drawImage(QPointF(0, 0), cut_out);
        if (in_main_view)
            draw_mask_overlays(painter, *window, s, false);
        return;
    case 1:
        if (!cut_out.isNull())
            painter->drawImage(QPointF(0, 0), cut_out);
        if (in_main_view)
            draw_mask_overlays(painter, *window, s, true);
        return;
    case 2: {
        QImage const& background = window->background_view_image.impl;
        if (!background.isNull()) {
            painter->drawImage(QPointF(0, 0), background);
            return;
        }
        QTransform const t = main_view->transform();
        // Only the two scale factors are reset to 1, so the placeholder appears at its natural
        // size; the other entries are kept.
        main_view->setTransform(QTransform(1, t.m12(), t.m13(), t.m21(), 1, t.m23(), t.m31(), t.m32(), t.m33()));
        if (window->zoom_changed)
            window->zoom_changed();
        draw_placeholder(painter);
        return;
    }
    case 3: {
        QImage const& background = window->background_view_image.impl;
        if (main_view->background_type == 3 && !background.isNull()) {
            painter->drawImage(QPointF(0, 0), background);
            // No photo: no cut-out (its size would divide by zero below).
            if (cut_out.isNull() || cut_out.width() < 1 || cut_out.height() < 1)
                return;
            float const bw = float(background.width());
            float const bh = float(background.height());
            float const ow = float(cut_out.width());
            float const oh = float(cut_out.height());
            float const k = scale;
            // The cut-out is drawn by choosing which part of it covers the whole background. At k
            // = 1 its width spans the background's; at 0.5 the source is twice as wide as the
            // cut-out, which thus fills half. Offsets are in background pixels: 100 with ratio 2
            // and k = 1 starts the source at -50, moving the cut-out right by 100.
            float const ratio = bw / ow;
            int const x1 = int((-float(applied_offset_x) / ratio) / k);
            int const y1 = int((-float(applied_offset_y) / ratio) / k);
            int const x2 = x1 - 1 + int(ow / k);
            // The height follows the background's aspect ratio, which avoids distortion: a 1000 x
            // 800 cut-out at k = 0.5 on a 2000 x 1000 background takes a source of 2000 x 1000.
            int const y2 = y1 - 1 + int((oh / k) * ((ow / oh) / (bw / bh)));
            painter->drawImage(QRectF(0, 0, bw, bh), cut_out, QRectF(QPointF(x1, y1), QPointF(x2 + 1, y2 + 1)));
            return;
        }
        if (!cut_out.isNull())
            painter->drawImage(QPointF(0, 0), cut_out);
        // Overlays belong to the plain cut-out only; the composite above has returned already.
        if (in_main_view)
            draw_mask_overlays(painter, *window, s, true);
        return;
    }
    case 4: {
        QImage const& output = window->image_view_output.impl;
        if (!output.isNull())
            painter->drawImage(QPointF(0, 0), output);
        return;
    }
    default:
        return;
    }
}
