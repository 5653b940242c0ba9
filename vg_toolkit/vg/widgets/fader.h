#pragma once
// The toolkit's sliders. A fader keeps integer slider positions for a real
// value on a linear scale (position = trunc(value)) or a logarithmic one
// (position = trunc(log10(value) * 100000), value = 10^(position / 100000)),
// paints itself from an image strip of 121 frames (position 0..120 of the
// range) and reports through stored callbacks, not signals:
//
//   press:    on_press(value) after the slider's own handling;
//   release:  on_release_left (left button), the right-button reset (or
//             on_release_right), on_value_changed, then on_release_deferred
//             from the event loop, then sliderReleased();
//   drag:     each repaint after a move queues one on_value_changed.
//
// set_value(v, false) moves the fader silently, also for the next paint.
// Out-of-range values are clamped on a linear fader and ignored on a
// logarithmic one. Wheel and keys do nothing.
//
// GUI thread only.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSlider>
#include <QString>
#include <QWidget>

#include <functional>

class QMouseEvent;
class QPainter;

namespace vg {

class fader : public QSlider {
    Q_OBJECT

public:
    fader(double minimum, double maximum, double value, bool logarithmic, QString const& image_path);
    fader(double minimum, double maximum, double value, bool logarithmic, QString const& image_path,
          QString const& image_disabled_path);

    void set_value(float value, bool notify);
    // The real value of the current position.
    float current_value() const;
    // Strip frame 0..120 of the current position.
    int frame_index() const;

    QImage image;
    QImage image_disabled;
    double value_default;
    int value_last;
    bool logarithmic;
    std::function<void(QPainter&, int& dx, int& dy)> on_paint_before;
    std::function<void(QPainter&, int& dx, int& dy)> on_paint_after;
    std::function<void(float)> on_value_changed;
    std::function<void(float)> on_release_left;
    std::function<void(float)> on_press;
    std::function<void(float)> on_release_deferred;
    std::function<void(QMouseEvent&)> on_release_right;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    // The kinds paint their own frame; a plain fader paints frame k whole,
    // its disabled strip when it has one, else at half opacity.
    void paintEvent(QPaintEvent* event) override;

    // Draws frame k's source rectangle (sx, sy + pitch k, w, h) at (dx, dy)
    // (or (sx + pitch k, sy) for a vertical strip), then reports a moved
    // position.
    void paint_strip(QImage const& strip, bool half_opacity_when_disabled, int sx, int sy,
                     int w, int h, int pitch, bool vertical);
    // Queues one value report when the position moved since the last paint.
    void report_painted_position();
};

// 81 x 12; a disabled strip of its own.
class fader_small : public fader {
public:
    fader_small(double minimum, double maximum, double value, bool logarithmic);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// 185 x 22, no centre mark.
class fader_medium : public fader {
public:
    fader_medium(double minimum, double maximum, double value, bool logarithmic);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// 22 x 230, minimum at the bottom.
class fader_normal_vertical : public fader {
public:
    fader_normal_vertical(double minimum, double maximum, double value, bool logarithmic,
                          bool center_mark);

    QRectF bounds{0, 0, 22, 230};

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A round knob picture over a rounded groove, with an optional caption
// above it ("Label: %1 unit"; the part after the colon in color_value).
class fader_long_round : public fader {
public:
    fader_long_round(double minimum, double maximum, double value, bool logarithmic,
                     QString const& knob_path, int width, int height);

    QString text;
    // Piecewise-linear display of the number, used when display_from != display_to.
    float display_from = 0, display_mid = 0, display_to = 0;
    int decimals = 0;
    std::function<float(float)> display_map;
    QColor color_groove{36, 36, 36};
    QColor color_line{99, 99, 99};
    QColor color_label{198, 213, 210};
    QColor color_value{240, 240, 240};

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A vertical fader between two optional captions: 22 x (230 + 20 per caption).
class fader_normal_vertical_texts : public QWidget {
public:
    fader_normal_vertical_texts(double minimum, double maximum, double value, bool logarithmic,
                                bool center_mark, QString const& text_top,
                                QString const& text_bottom);

    fader_normal_vertical* fader;
    QRectF bounds;
};

}  // namespace vg
