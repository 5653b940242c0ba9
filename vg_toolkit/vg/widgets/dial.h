#pragma once
// The toolkit's rotary knob and its number field.
//
// vg::dial holds a float with three decimals of resolution (position =
// trunc(value * 1000)) inside an accepted window; values outside it are
// ignored, not clamped. It paints itself from the knob strip
// ":/gui/poti/gui.png" (61 frames, 69 rows apart; at (0, 0) unless
// on_paint_before moves it, half transparent when disabled) and reports through
// on_value_changed. A drag reports while painting: each repaint after a
// move applies the new position through setValue_float.
//
// vg::dial_text shows the value through its format ("%1" is the number)
// and applies a typed number when it loses the focus (Return gives it up).
// The two bind by plain pointers; neither owns the other.
//
// GUI thread only.

#include <QDial>
#include <QImage>
#include <QLineEdit>
#include <QString>

#include <functional>

namespace vg {

class dial_text;

class dial : public QDial {
    Q_OBJECT

public:
    dial(double minimum, double maximum, double value, float accept_lo, float accept_hi,
         QWidget* parent);
    dial(double minimum, double maximum, double value, QWidget* parent);

    // Applies a value inside the accepted window, once: the bound field shows
    // it and the callback runs.
    void setValue_float(float value);
    // Binds the field both ways, then returns the dial to its default; an
    // empty field shows the dial's value.
    void set_line_edit(dial_text* text);

    QImage image;
    dial_text* line_edit = nullptr;
    float value_default;
    float value_last;
    float value_current;
    float value_lo;
    float value_hi;
    std::function<void(float)> on_value_changed;
    // May draw first and move the knob picture by (dx, dy).
    std::function<void(QPainter&, int& dx, int& dy)> on_paint_before;

protected:
    // The bound field's format filled with the value: 2 decimals below 10,
    // 1 below 100, none above.
    QString field_text(float value) const;

    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

class dial_text : public QLineEdit {
    Q_OBJECT

public:
    dial_text(double minimum, double maximum, QString format);

    vg::dial* dial = nullptr;
    QString format;

public slots:
    // Applies the text to the bound dial, but only while the field has no
    // focus: typing changes nothing until the field is left.
    void text_changed(QString text);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace vg
