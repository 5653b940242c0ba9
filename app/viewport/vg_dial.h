#pragma once
// The panels' knob and its number field.
//
// vg_dial keeps a float value; the slider position is trunc(1000 * value),
// clamped by the slider to its range, while the value itself may go beyond
// min..max inside the accepted window (the knob then stands at its end and
// the text and the callback carry the value). Every change, by mouse, by
// the text field or from code, goes through setValue_float, which accepts a
// value once and only inside the window. The knob paints itself from the
// film strip ":/gui/poti/gui.png" (61 frames, 69 rows apart); on_paint may
// draw a background first and move the knob.
//
// The float member `value` hides the slider's value() on a vg_dial: the raw
// position (1000 times the value) reads as dial->QAbstractSlider::value().
//
// vg_dial_text shows the value through its format ("%1", "%1%", "%1°") and
// applies a typed number only when the user commits it (Return, Enter or
// leaving the field). The two bind by plain pointers; neither owns the other.
//
// GUI thread only. The callback runs inside setValue_float, so a callback may
// set the same dial again: a value equal to the one just accepted is refused,
// which ends such a chain.

#include <vg/widgets/lineedit.h>

#include <QDial>
#include <QImage>
#include <QString>

#include <functional>

class QPainter;
class vg_dial_text;

class vg_dial : public QDial {
    Q_OBJECT

public:
    // Accepts min..max.
    vg_dial(double min, double max, double value);
    // Accepts lo..hi, which may reach beyond the knob's range.
    vg_dial(double min, double max, double value, float lo, float hi);

    // The one way to set the value. An accepted value moves the knob, is
    // written into the linked field and, with `notify`, reaches on_change.
    // A refused one (equal to the last accepted, or outside the window) only
    // rewrites the field, so it always shows the value last asked for.
    void setValue_float(float v, bool notify);
    // Links the field (whose `dial` the caller has set) and shows the start value.
    void set_line_edit(vg_dial_text* t);

    QImage knob_image;
    int decimals = 0;  // digits of the text; 0 chooses by magnitude
    vg_dial_text* line_edit = nullptr;
    float value_default;
    float value_last = -999.0f;
    float value = 0.0f;
    float accept_min;
    float accept_max;
    std::function<void(float)> on_change;
    // Runs before the knob is drawn; may draw and move the knob by (x, y).
    std::function<void(QPainter&, int& x, int& y)> on_paint;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The value of the current slider position.
    float position_value() const;
};

class vg_dial_text : public vg::lineedit {
    Q_OBJECT

public:
    // Empty field; the validator (lo..hi, no decimals) belongs to the field.
    vg_dial_text(double lo, double hi, QString format);

    vg_dial* dial = nullptr;
    QString format;

public slots:
    // Strips everything but digits, ',', '-' and '.', then, once the field
    // has lost the focus, sets the dial (unreadable text: its start value).
    void text_changed(QString text);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// The paint hook of the 39 x 41 panel knobs: the scale picture
// ":/gui/poti/raster.png" behind the knob, which moves by (-2, 0).
void dial_raster_paint_hook(QPainter& painter, int& x, int& y);
