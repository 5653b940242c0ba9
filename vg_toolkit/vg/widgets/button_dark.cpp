/*
 * Builds a push button from two layers: a face and text drawn by Qt from a generated style sheet,
 * and an optional recoloured icon painted over them. The look settings are stored in members, and
 * changing one rebuilds the whole sheet. Setting an icon loads it into a slot, derives normal,
 * highlighted and disabled images, and installs a callable that picks one of them at each repaint.
 * Mouse handling adds momentary checking and unchecking inside exclusive groups. The flat and
 * round variants only swap the sheet texts and rebuild.
 */
#include <vg/widgets/button_dark.h>

#include <vg/core/assert_check.h>
#include <vg/ops/placeholder_fill.h>
#include <vg/widgets/picture_ratio.h>

#include <QButtonGroup>
#include <QDebug>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vg {

// A constructor reads the flag while composing style_base, so a later change leaves existing
// buttons as they are. The flat and round variants overwrite style_base and are not affected by
// it.
bool button_dark::enable_padding = true;

namespace {

// The recolouring walks 32-bit B, G, R, A pixels: icons of any other format
// (grey, indexed, 24-bit) are converted first instead of being overrun.
void to_argb32(QImage& image)
{
    // Premultiplied images are converted as well: the recolouring writes colours without scaling
    // them by alpha, which is only correct for plain ARGB32.
    if (!image.isNull() && image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(QImage::Format_ARGB32);
}

template <class F>
void for_each_pixel(QImage& image, F&& f)
{
    for (int y = 0; y < image.height(); ++y) {
        // The non-const scanLine detaches the image from its implicitly shared copies. This is
        // what lets update() assign one picture to three images and recolour each on its own.
        auto* row = reinterpret_cast<pixel_argb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            f(row[x]);
    }
}

// Keeps a shifted channel in a byte: 230 + 50 = 280 becomes 255 and 20 - 50 = -30 becomes 0, where
// a bare cast would wrap around.
unsigned char clamp_byte(int v)
{
    return static_cast<unsigned char>(std::clamp(v, 0, 255));
}

}  // namespace

// ---- icon slot -------------------------------------------------------------

void button_dark::img_highlighter::update()
{
    if (icon_path.isEmpty())
        return;
    // The "@2x" picture when any screen has a pixel ratio above 1; it paints
    // at the 1x size.
    image_normal = load_picture_for_ratio(icon_path, qApp->devicePixelRatio());
    // Saved before create_images, which may replace the images by converted ones, and set on all
    // three afterwards so that they share one logical size.
    qreal const ratio = image_normal.devicePixelRatio();
    image_highlight = image_normal;
    image_disabled = image_normal;
    create_images(image_normal, image_highlight, image_disabled);
    for (QImage* image : {&image_normal, &image_highlight, &image_disabled})
        image->setDevicePixelRatio(ratio);
    // Taken from the normal image, since the recolouring keeps the dimensions;
    // adjust_width_to_icon relies on it.
    icon_width = logical_size(image_normal).width();
}

void button_dark::img_highlighter::create_images(QImage& normal, QImage& highlight, QImage& disabled)
{
    to_argb32(normal);
    to_argb32(highlight);
    to_argb32(disabled);

    // A single-colour icon loses its own colours completely. A pixel with alpha 200 keeps 200 in
    // the normal and highlighted images and gets 100 in the disabled one.
    if (!multicolor) {
        // The icon's shape is its alpha; the colours' alpha is not used.
        pixel_argb const n = color_normal;
        pixel_argb const h = color_highlight;
        for_each_pixel(normal, [n](pixel_argb& p) { p.b = n.b, p.g = n.g, p.r = n.r; });
        for_each_pixel(highlight, [h](pixel_argb& p) { p.b = h.b, p.g = h.g, p.r = h.r; });
        for_each_pixel(disabled, [n](pixel_argb& p) {
            p.b = n.b, p.g = n.g, p.r = n.r;
            p.a = static_cast<unsigned char>(p.a >> 1);
        });
        return;
    }

    // The reference is the icon's colour nearest to color_normal (first in
    // memory order on ties, first exact match wins); black when none is
    // nearer than the largest possible distance.
    pixel_argb reference(0xff000000u);
    // 765 is 3 * 255, the sum of the largest differences in the three colour channels.
    int best = 765;
    bool exact = false;
    for (int y = 0; y < normal.height() && !exact; ++y) {
        auto const* row = reinterpret_cast<pixel_argb const*>(normal.constScanLine(y));
        for (int x = 0; x < normal.width(); ++x) {
            pixel_argb const p = row[x];
            // Sum of the channel differences: for a color_normal of r 198, g 213, b 210 and a
            // pixel of r 200, g 210, b 210 it is 2 + 3 + 0 = 5. Alpha plays no part.
            int const d = std::abs(p.b - color_normal.b) + std::abs(p.g - color_normal.g) +
                          std::abs(p.r - color_normal.r);
            if (d < best) {
                best = d;
                reference = p;
                if (d == 0) {
                    // The break leaves only the current row; the flag ends the outer loop.
                    exact = true;
                    break;
                }
            }
        }
    }
    // One shift per channel is added to all pixels, so the reference colour lands exactly on
    // color_highlight and the other colours keep their distance to it until clamped. With r 100 in
    // the reference and 150 in color_highlight, dr is 50 and a pixel of r 120 becomes 170.
    int const db = color_highlight.b - reference.b;
    int const dg = color_highlight.g - reference.g;
    int const dr = color_highlight.r - reference.r;
    for_each_pixel(highlight, [db, dg, dr](pixel_argb& p) {
        p.b = clamp_byte(p.b + db);
        p.g = clamp_byte(p.g + dg);
        p.r = clamp_byte(p.r + dr);
    });
    for_each_pixel(disabled, [](pixel_argb& p) { p.a = static_cast<unsigned char>(p.a >> 1); });
}

// The position is captured by value but the images are read through the record at paint time, so a
// slot that is reloaded shows its new images without a new painter.
std::function<void(QPainter&, QPushButton*)> button_dark::img_highlighter::get_custom_paint_ex(int x, int y)
{
    img_highlighter* record = this;
    return [record, x, y](QPainter& painter, QPushButton* button) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The fit, frame and highlight settings come from the button being painted, not from the
        // slot, hence the cast; it also succeeds for the derived variants.
        auto* bd = qobject_cast<button_dark*>(button);
        assert_check(bd != nullptr, "vg_toolkit/vg/button_dark", 351,
                     "auto vg::button_dark::img_highlighter::get_custom_paint_ex(int, int)::(anonymous "
                     "class)::operator()(QPainter &, QPushButton *) const",
                     "bd");

        int const w = bd->width();
        int const h = bd->height();
        QRect target;
        int px = x;
        int py = y;
        // With icon_fit on, x and y are ignored; a width below 1 stretches the icon over the whole
        // button.
        if (bd->icon_fit) {
            if (bd->icon_fit_width < 1) {
                target = QRect(0, 0, w, h);
            } else {
                // Single precision on purpose: the box has the button's
                // proportions, not the icon's.
                int const fit_h = static_cast<int>(std::lround(
                    static_cast<float>(h) * (static_cast<float>(bd->icon_fit_width) / static_cast<float>(w))));
                // Centred with integer halves: a 200 x 50 button with icon_fit_width 100 gives
                // fit_h 25 and a box at (100 - 50, 25 - 12) = (50, 13).
                target = QRect(w / 2 - bd->icon_fit_width / 2, h / 2 - fit_h / 2, bd->icon_fit_width, fit_h);
            }
        } else {
            // Computed at every paint, so a centred icon follows a resize: a 16-pixel icon in a
            // 30-pixel button starts at 7. As -1 is the marker for centring, it cannot serve as a
            // real offset.
            QSize const icon_size = logical_size(record->image_normal);
            if (px == -1)
                px = (w - icon_size.width()) / 2;
            if (py == -1)
                py = (h - icon_size.height()) / 2;
        }

        // The order sets the priority: disabled wins over hovering, and hovering over the checked
        // state.
        QImage const* image = &record->image_normal;
        if (!bd->isEnabled())
            image = &record->image_disabled;
        else if (bd->underMouse())
            image = &record->image_highlight;
        else if (bd->checked_icon_highlight && bd->isCheckable() && bd->isChecked())
            image = &record->image_highlight;

        // A null image, as left by a failed load, draws no icon, but the checked frame below is
        // still painted. Targets are in logical pixels while image->rect() is in the picture's own
        // pixels, so a high-resolution picture covers the same area as the plain one.
        if (!image->isNull()) {
            if (bd->icon_fit)
                painter.drawImage(QRectF(target), *image, QRectF(image->rect()));
            else
                painter.drawImage(QRectF(QPointF(px, py), QSizeF(logical_size(*image))), *image);
        }

        if (bd->checked_frame && bd->isCheckable() && bd->isChecked()) {
            painter.setPen(QPen(QColor(129, 136, 133), 2, Qt::SolidLine));
            painter.setBrush(Qt::NoBrush);
            // The 2-pixel pen is centred on the widget's edge, so its outer half is clipped and a
            // 1-pixel line stays visible.
            painter.drawRect(QRect(QPoint(0, 0), QPoint(w - 1, h - 1)));
        }
    };
}

// ---- button ----------------------------------------------------------------

button_dark::button_dark(QWidget* parent) : button_dark(QString(), parent) {}

button_dark::button_dark(QString const& text, QWidget* parent) : QPushButton(text, parent)
{
    // %1, %2 and %3 stay in the stored text and are filled on a copy at each rebuild, so type,
    // alignment and extras can change any number of times.
    style_base =
        "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/"
        "button/%1_normal.png) 3 stretch;text-align:%2;%3;background:transparent;";
    // Goes inside the QPushButton block, which is still open here and is closed by the next
    // append.
    if (enable_padding)
        style_base += "padding: 0.25em 1em;";
    style_base +=
        "}QPushButton::hover{color:#f0f0f0;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
    type_name = "dark";
    update_stylesheet();
    setFocusPolicy(Qt::NoFocus);
}

// Composes the sheet from the members alone and replaces the widget's previous one, so anything
// set directly through setStyleSheet is lost at the next call.
void button_dark::update_stylesheet()
{
    QString sheet = style_base;
    // Appended before the placeholders are filled, because the checked and pressed rules also name
    // their image through %1. The pressed rule follows the checked one and so wins when both apply
    // with equal weight.
    if (checked_image)
        sheet += style_checked;
    if (pressed_image)
        sheet += style_pressed;

    QString extras;
    if (extra_padding != 0)
        extras += fill_placeholders(style_padding, {QString::number(extra_padding)});
    // Stands after the base colour in the same block when inserted at %3, and the later
    // declaration wins.
    if (text_color_set)
        extras += fill_placeholders("color:rgba(%1,%2,%3,%4);",
                                    {QString::number(text_color.r), QString::number(text_color.g),
                                     QString::number(text_color.b), QString::number(text_color.a)});

    // Type, alignment and extras go in together in one pass, so that none of
    // them is searched for placeholders again.
    sheet = fill_placeholders(sheet, {type_name, text_align, extras});
    // Filled separately, because its %1 to %3 are colour channels and not type, alignment and
    // extras. Coming last, it overrides earlier rules of equal weight; the colour's own alpha
    // gives way to a fixed 50%.
    if (text_color_set)
        sheet += fill_placeholders(style_disabled_colored, {QString::number(text_color.r),
                                                            QString::number(text_color.g),
                                                            QString::number(text_color.b)});
    else
        sheet += style_disabled;
    setStyleSheet(sheet);
}

void button_dark::set_type(QString const& type)
{
    type_name = type;
    update_stylesheet();
}

void button_dark::set_text_align(QString const& align)
{
    text_align = align;
    update_stylesheet();
}

// Only the two image flags enter the sheet; the frame and icon highlight flags are read by the
// icon painter at each repaint.
void button_dark::set_style(bool checked_frame_, bool checked_image_, bool checked_icon_highlight_,
                            bool pressed_image_)
{
    checked_frame = checked_frame_;
    checked_image = checked_image_;
    checked_icon_highlight = checked_icon_highlight_;
    pressed_image = pressed_image_;
    update_stylesheet();
}

void button_dark::set_extra_padding(int pixels)
{
    extra_padding = pixels;
    update_stylesheet();
}

void button_dark::set_text_color(pixel_argb const& color)
{
    text_color = color;
    text_color_set = true;
    update_stylesheet();
}

// Clears only the flag; the stored colour stays but is ignored, and the text returns to the
// colours of the sheet.
void button_dark::reset_text_color()
{
    text_color_set = false;
    update_stylesheet();
}

// Uses the width of the main icon at this moment, so call it after set_icon and again after
// changing the icon. Margins of 6 and 6 around a 16-pixel icon give 28.
void button_dark::adjust_width_to_icon(int left, int right)
{
    setFixedWidth(left + right + icon.icon_width);
}

// ---- icons -----------------------------------------------------------------

void button_dark::set_icon_path(img_highlighter& slot, QString const& path, pixel_argb const& color_highlight,
                                pixel_argb const& color_normal)
{
    // The colours must be in place before slot.update(), which bakes them into the images.
    slot.color_highlight = color_highlight;
    slot.color_normal = color_normal;
    // A missing file is only logged; the path is stored and loading is attempted all the same.
    if (!QFile::exists(path))
        qDebug() << "Can't open icon" << path;
    slot.icon_path = path;
    slot.update();
}

void button_dark::set_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                           pixel_argb const& color_normal)
{
    set_icon_path(icon, path, color_highlight, color_normal);
    // Replaces whatever painter was installed, including one for a checked or pressed icon, so
    // set_icon has to come before set_checked_icon or set_pressed_icon.
    custom_paint_ex = icon.get_custom_paint_ex(x, y);
    update();
}

void button_dark::set_multicolor_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                                      pixel_argb const& color_normal)
{
    // Must be set before the images are created, and stays set for later set_icon calls on this
    // button.
    icon.multicolor = true;
    set_icon(path, x, y, color_highlight, color_normal);
}

void button_dark::set_checked_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                                   pixel_argb const& color_normal)
{
    set_icon_path(checked_icon, path, color_highlight, color_normal);
    checked_image = false;  // shows at the next sheet rebuild
    auto checked_painter = checked_icon.get_custom_paint_ex(x, y);
    // The main icon is painted at this x and y from now on, not at the position given to set_icon.
    auto normal_painter = icon.get_custom_paint_ex(x, y);
    custom_paint_ex = [checked_painter, normal_painter](QPainter& painter, QPushButton* button) {
        if (button->isChecked())
            checked_painter(painter, button);
        else
            normal_painter(painter, button);
    };
    update();
}

void button_dark::set_multicolor_checked_icon(QString const& path, int x, int y,
                                              pixel_argb const& color_highlight, pixel_argb const& color_normal)
{
    checked_icon.multicolor = true;
    set_checked_icon(path, x, y, color_highlight, color_normal);
}

void button_dark::set_pressed_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                                   pixel_argb const& color_normal)
{
    set_icon_path(pressed_icon, path, color_highlight, color_normal);
    auto pressed_painter = pressed_icon.get_custom_paint_ex(x, y);
    auto normal_painter = icon.get_custom_paint_ex(x, y);
    // Takes the place of a checked-icon painter, so the two kinds do not combine: the last one set
    // decides. Unlike set_checked_icon, it leaves the pressed face image enabled.
    custom_paint_ex = [pressed_painter, normal_painter](QPainter& painter, QPushButton* button) {
        if (button->isDown())
            pressed_painter(painter, button);
        else
            normal_painter(painter, button);
    };
    update();
}

void button_dark::set_multicolor_pressed_icon(QString const& path, int x, int y,
                                              pixel_argb const& color_highlight, pixel_argb const& color_normal)
{
    pressed_icon.multicolor = true;
    set_pressed_icon(path, x, y, color_highlight, color_normal);
}

// ---- events ----------------------------------------------------------------

void button_dark::mousePressEvent(QMouseEvent* event)
{
    // Recorded before the early returns, so that handlers reacting to setChecked can already query
    // modifiers().
    last_modifiers = event->modifiers();
    if (isCheckable() && momentary_check) {
        if (event->button() == Qt::RightButton) {
            setChecked(!isChecked());
            return;
        }
        if (event->button() == Qt::LeftButton) {
            // The base press is skipped, so the button never goes down and the base release emits
            // no clicked(); listeners follow a momentary button through toggled().
            setChecked(true);
            return;
        }
    }
    QPushButton::mousePressEvent(event);
}

void button_dark::mouseReleaseEvent(QMouseEvent* event)
{
    QButtonGroup* const buttons = group();
    if (buttons && buttons->exclusive() && allow_uncheck && buttons->checkedButton() == this && isChecked()) {
        // An exclusive group refuses to uncheck its checked button, so the
        // group is opened for the click.
        buttons->setExclusive(false);
        QPushButton::mouseReleaseEvent(event);
        // Ensures the unchecked state even when the base release did not toggle, for example with
        // the mouse released outside the button. It has to happen before the group is exclusive
        // again, which would refuse it.
        setChecked(false);
        buttons->setExclusive(true);
        if (on_release)
            on_release(event);
        return;
    }
    if (isCheckable() && isChecked() && momentary_check && event->button() == Qt::LeftButton)
        setChecked(false);
    // Runs before the base handling, so the callback sees the checked state from before the click,
    // except that a momentary button is already unchecked. In the exclusive-group branch above it
    // runs after the change.
    if (on_release)
        on_release(event);
    QPushButton::mouseReleaseEvent(event);
    // Cleared only after the base release, which emits clicked(), so that its handlers can still
    // read the modifiers of the press.
    last_modifiers = Qt::NoModifier;
}

void button_dark::paintEvent(QPaintEvent* event)
{
    if (draw_base)
        QPushButton::paintEvent(event);
    // Created after the base has painted, because a widget allows only one active painter at a
    // time.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (custom_paint_ex)
        custom_paint_ex(painter, this);
    // Drawn last, on top of the icon, and with the pen, brush and hints that custom_paint_ex left
    // in the painter.
    if (custom_paint)
        custom_paint(painter);
}

void button_dark::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts whatever is dragged in, leaving the choice to on_drop. Qt delivers drags only after
    // setAcceptDrops(true), which is up to the owner.
    event->acceptProposedAction();
}

void button_dark::dropEvent(QDropEvent* event)
{
    if (on_drop)
        on_drop(event);
    else
        QPushButton::dropEvent(event);
}

// ---- variants --------------------------------------------------------------

button_dark_flat::button_dark_flat(QString const& text, QWidget* parent) : button_dark(text, parent)
{
    // The base constructor has already applied the dark sheet; these texts take effect with the
    // rebuild at the end. This base has no placeholders, so the face does not depend on type or
    // alignment.
    style_base =
        "QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "blank_normal.png) 3 "
        "stretch;font-size:12px;background:transparent;}QPushButton::hover{color:#d0d0d0;}QToolTip{border:1px "
        "solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,228);font-size:"
        "10px;}";
    // Only the text tells a checked flat button: disabled, it stays the
    // lighter of the two.
    style_checked = "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb(255,255,255);}"
                    "QPushButton::checked:disabled{color:rgba(228,228,228,50%);}";
    style_pressed = "QPushButton::checked      {color:rgb(228,228,228);}";
    setContentsMargins(0, 0, 0, 0);
    update_stylesheet();
}

button_dark_round::button_dark_round(QString const& text, QWidget* parent) : button_dark_flat(text, parent)
{
    // The checked box is part of this base, and style_checked adds only text colours. The hover
    // rule follows the checked one, so a hovered checked button shows the hover background.
    style_base =
        "QPushButton{color:rgb(146,152,148);border:1px solid "
        "rgb(75,75,75);background-color:rgb(68,68,68);border-radius:5px;font-size:12px;}QPushButton::checked{"
        "color:#d0d0d0;border:1px solid rgb(120,120,120);background-color:rgb(113,113,113);}QPushButton::hover{"
        "color:#d0d0d0;border:1px solid "
        "rgb(120,120,120);background-color:rgb(133,133,133);}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,228);font-size:"
        "10px;}";
    // Its checked face tells it apart when disabled; the text stays muted.
    style_checked = "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb(255,255,255);}";
    update_stylesheet();
}

}  // namespace vg
