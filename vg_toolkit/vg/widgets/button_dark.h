#pragma once
// The dark push button of the toolkit and its two variants.
//
// The face is a 9 x 9 border image used as a 9-slice with a 3-pixel border:
// ":/gui/button/" + type + "_normal.png" / "_pressed.png". The style sheet is
// generated from a few settings (update_stylesheet); an optional icon is
// recoloured for the normal, highlighted and disabled states and painted by a
// callable installed in custom_paint_ex.

#include <vg/core/pixel.h>

#include <QImage>
#include <QPushButton>
#include <QString>

#include <functional>

class QDropEvent;
class QMouseEvent;
class QPainter;

namespace vg {

class button_dark : public QPushButton {
    Q_OBJECT

public:
    // One icon slot: the file, its two colours and the three prepared images.
    struct img_highlighter {
        pixel_argb color_normal;
        pixel_argb color_highlight;
        QString icon_path;
        QImage image_normal;
        QImage image_highlight;
        QImage image_disabled;
        int icon_width = 0;
        bool multicolor = false;

        // Loads icon_path into the three images and recolours them; an empty
        // path changes nothing.
        void update();
        void create_images(QImage& normal, QImage& highlight, QImage& disabled);
        // The painter of this slot for custom_paint_ex; x or y of -1 centres the
        // icon on that axis. It refers to this record, so it is valid as long
        // as the owning button lives.
        std::function<void(QPainter&, QPushButton*)> get_custom_paint_ex(int x, int y);
    };

    // Read once by every constructor: adds "padding: 0.25em 1em;" to the base
    // sheet. The application clears it before building its windows.
    static bool enable_padding;

    explicit button_dark(QWidget* parent = nullptr);
    button_dark(QString const& text, QWidget* parent);

    void set_type(QString const& type);
    void set_text_align(QString const& align);
    void set_style(bool checked_frame, bool checked_image, bool checked_icon_highlight, bool pressed_image);
    void set_extra_padding(int pixels);
    void set_text_color(pixel_argb const& color);
    void reset_text_color();
    void adjust_width_to_icon(int left, int right);
    Qt::KeyboardModifiers modifiers() const { return last_modifiers; }
    void update_stylesheet();

    void set_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                  pixel_argb const& color_normal);
    void set_multicolor_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                             pixel_argb const& color_normal);
    void set_checked_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                          pixel_argb const& color_normal);
    void set_multicolor_checked_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                                     pixel_argb const& color_normal);
    void set_pressed_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                          pixel_argb const& color_normal);
    void set_multicolor_pressed_icon(QString const& path, int x, int y, pixel_argb const& color_highlight,
                                     pixel_argb const& color_normal);

protected:
    QString style_base;
    QString style_disabled = "QPushButton::disabled{color:rgba(129,136,133,50%);}";
    QString style_disabled_colored = "QPushButton::disabled{color:rgba(%1,%2,%3,50%);}";
    QString style_checked =
        "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "%1_pressed.png) 3 stretch;}";
    QString style_pressed =
        "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "%1_pressed.png) 3 stretch;}";
    QString style_padding = "padding-left: %1px; padding-right: %1px;";
    QString type_name = "dark";
    QString text_align = "center";
    img_highlighter icon;
    img_highlighter checked_icon;
    img_highlighter pressed_icon;
    bool checked_frame = false;
    bool checked_icon_highlight = true;
    bool checked_image = true;
    bool pressed_image = true;

public:
    // A click on the checked button of an exclusive group unchecks it.
    bool allow_uncheck = false;

protected:
    int extra_padding = 0;
    pixel_argb text_color = pixel_argb(0xff000000u);
    bool text_color_set = false;

public:
    // A checkable button is checked while the left button is held and
    // toggled by the right button.
    bool momentary_check = false;

protected:
    Qt::KeyboardModifiers last_modifiers = Qt::NoModifier;

public:
    std::function<void(QPainter&)> custom_paint;
    std::function<void(QPainter&, QPushButton*)> custom_paint_ex;
    std::function<void(QDropEvent*)> on_drop;
    std::function<void(QMouseEvent*)> on_release;
    // Scale the icon into the button (or into a box icon_fit_width wide with
    // the button's proportions) instead of drawing it unscaled.
    bool icon_fit = false;
    int icon_fit_width = 0;
    bool draw_base = true;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void set_icon_path(img_highlighter& slot, QString const& path, pixel_argb const& color_highlight,
                       pixel_argb const& color_normal);
};

// Transparent face, grey text; checked shows as lighter text.
class button_dark_flat : public button_dark {
    Q_OBJECT

public:
    button_dark_flat(QString const& text, QWidget* parent);
};

// A rounded grey box.
class button_dark_round : public button_dark_flat {
    Q_OBJECT

public:
    button_dark_round(QString const& text, QWidget* parent);
};

}  // namespace vg
