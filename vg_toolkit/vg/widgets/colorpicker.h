#pragma once
// The pipette. While a pick runs the host widget grabs mouse and keyboard;
// every mouse move samples the colour under the cursor (the average of an
// odd-sided square of pixels) and reports it through hovering(); a release
// or Return picks, Escape cancels. A magnifier (colorpicking_overlay) can
// follow the cursor showing the sampled pixels enlarged.
//
// Signals per pick: hovering() at the start and per sampled move, then
// picked() (after a last hovering()) or cancelled(); abort_picking() ends
// a pick silently. A position without a sample (no widget there, or an empty
// grab) emits nothing and keeps the previous colour.
//
// GUI thread only.

#include <QColor>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QKeyEvent;
class QMouseEvent;

namespace vg {

class colorpicker_details;
class colorpicking_event_filter;
class colorpicking_overlay;

class colorpicker : public QObject {
    Q_OBJECT

public:
    explicit colorpicker(QWidget* host);
    ~colorpicker() override;

    void pick();
    // Sizes below 2 sample a single pixel; even sizes grow by one.
    void pick(int size);
    // Takes effect at the next sample.
    void show_overlay(bool enabled);
    // Ends a running pick without any signal.
    void abort_picking();
    bool is_picking() const;

    colorpicker_details* details;

signals:
    void hovering(QColor color);
    void picked(QColor color);
    void cancelled();
};

class colorpicker_details : public QObject {
    Q_OBJECT

public:
    colorpicker_details(colorpicker& picker, QWidget* host_widget, bool sample_widgets);
    ~colorpicker_details() override;

    void start_pick(int size);
    void stop_pick();
    void update_pick(QPoint const& global_pos);
    void mouse_moved(QMouseEvent* event);
    void mouse_released(QMouseEvent* event);
    void key_pressed(QKeyEvent* event);

    // The sample square around a point; null when nothing could be grabbed.
    QPixmap get_widget_rect(QWidget* widget, QPoint const& local_pos);
    QPixmap get_screen_rect(QPoint const& global_pos);
    // Average of red, green and blue (alpha 255); invalid for an empty sample.
    QColor get_average_color(QPixmap const& pixmap);
    QColor get_widget_color(QWidget* widget, QPoint const& local_pos);
    QColor get_screen_color(QPoint const& global_pos);

    colorpicker& picker;
    QWidget* host_widget;
    bool sample_widgets;
    QColor sample_color;
    bool picking = false;
    colorpicking_event_filter* event_filter = nullptr;
    int sample_size = 1;
    bool overlay_enabled = false;
    colorpicking_overlay* overlay_widget = nullptr;
    QPoint last_cursor_pos;

private:
    void show_sample(QPixmap const& sample, QWidget* sampled_widget, QPoint const& pos);
    QColor color_of_sample(QPixmap const& sample);
};

class colorpicking_event_filter : public QObject {
public:
    explicit colorpicking_event_filter(colorpicker_details* details);
    bool eventFilter(QObject* watched, QEvent* event) override;

    colorpicker_details* details;
};

class colorpicking_overlay : public QWidget {
    Q_OBJECT

public:
    colorpicking_overlay();

    void set_position(QPoint position);
    void set_data(QPixmap const& pixmap, QColor color);

    QPixmap sample_pixmap;
    QColor ring_color;
    int overlay_side = 75;
    int cell_count = 5;
    int border_width = 10;
    int zoom_factor = 11;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vg
