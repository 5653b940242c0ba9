#include "viewport/vg_dial.h"

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cfloat>
#include <cmath>

namespace {

char const* const tooltip_style =
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

// Digits after the point: the dial's own count, else by magnitude.
int text_decimals(int fixed, float v)
{
    if (fixed > 0)
        return fixed;
    float const magnitude = std::fabs(v);
    if (std::isnan(v) || magnitude < 10.0f)
        return 2;
    return magnitude / 10.0f < 10.0f ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- knob

vg_dial::vg_dial(double min, double max, double value)
    : vg_dial(min, max, value, float(min), float(max))
{
}

vg_dial::vg_dial(double min, double max, double value, float lo, float hi)
    : QDial(nullptr),
      knob_image(":/gui/poti/gui.png"),
      value_default(float(value)),
      accept_min(lo),
      accept_max(hi)
{
    setRange(int(1000.0 * min), int(1000.0 * max));
    setFixedSize(44, 46);
    setFocusPolicy(Qt::NoFocus);  // no keyboard input
    setValue_float(float(value), true);
    setStyleSheet(tooltip_style);
}

void vg_dial::setValue_float(float v, bool notify)
{
    int const d = text_decimals(decimals, v);
    QString const shown =
        line_edit ? line_edit->format.arg(double(v), 0, 'f', d, QChar(' ')) : QString();

    bool const accepted = v != value_last && accept_min <= v && v <= accept_max;
    if (!accepted) {
        if (line_edit && line_edit->text() != shown)
            line_edit->setText(shown);
        return;
    }

    setValue(int(1000.0f * v));  // the slider clamps the knob to its range
    value = v;
    if (line_edit)
        line_edit->setText(shown);
    // Remembered before the callback: a callback that sets this dial to the
    // same value is refused instead of recursing, and one that sets another
    // value leaves that one as the last accepted.
    value_last = v;
    if (notify && on_change)
        on_change(v);
}

void vg_dial::set_line_edit(vg_dial_text* t)
{
    line_edit = t;
    setValue_float(value_default, true);
}

float vg_dial::position_value() const
{
    return float(QDial::value() / 1000.0);
}

void vg_dial::mousePressEvent(QMouseEvent* event)
{
    setValue_float(position_value(), true);
    QDial::mousePressEvent(event);
}

void vg_dial::mouseReleaseEvent(QMouseEvent* event)
{
    // The standard dial tracks the left button only: a right click is a reset.
    if (event->button() == Qt::RightButton)
        setValue_float(value_default, true);
    else
        setValue_float(position_value(), true);
    QDial::mouseReleaseEvent(event);
}

void vg_dial::mouseMoveEvent(QMouseEvent* event)
{
    QDial::mouseMoveEvent(event);
    setValue_float(position_value(), true);
}

void vg_dial::wheelEvent(QWheelEvent*)
{
}

void vg_dial::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    int x = 0, y = 0;
    if (on_paint)
        on_paint(painter, x, y);

    float const s = float(QDial::value()) / 1000.0f;
    float const lo = float(minimum()) / 1000.0f;
    float const hi = float(maximum()) / 1000.0f;
    int const frame = hi > lo ? int((s - lo) / (hi - lo) * 60.0f) : 0;
    painter.drawImage(QRect(x, y, 56, 59), knob_image, QRect(13, 69 * frame + 12, 56, 59));
}

// ---------------------------------------------------------------- text field

vg_dial_text::vg_dial_text(double lo, double hi, QString format)
    : vg::lineedit(nullptr), format(std::move(format))
{
    setValidator(new QDoubleValidator(lo, hi, 0, this));
    connect(this, &QLineEdit::textEdited, this, &vg_dial_text::text_changed);
}

void vg_dial_text::text_changed(QString text)
{
    QString cleaned;
    cleaned.reserve(text.size());
    for (QChar const c : text) {
        if ((c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.')
            cleaned += c;
    }
    if (cleaned.size() != text.size()) {
        int const cursor = cursorPosition();
        setText(cleaned);
        setCursorPosition(cursor);
    }

    bool ok = false;
    double const number = cleaned.toDouble(&ok);  // C number format
    // Typing never moves the dial: only committed text does.
    if (!dial || hasFocus())
        return;
    float target = dial->value_default;
    if (ok)  // a number beyond float's range lies outside every window
        target = std::fabs(number) <= double(FLT_MAX) ? float(number) : (number < 0 ? -HUGE_VALF : HUGE_VALF);
    dial->setValue_float(target, true);
}

void vg_dial_text::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        clearFocus();  // commits through focusOutEvent
    vg::lineedit::keyReleaseEvent(event);
}

void vg_dial_text::focusOutEvent(QFocusEvent* event)
{
    vg::lineedit::focusOutEvent(event);
    text_changed(text());
}

// ---------------------------------------------------------------- raster hook

void dial_raster_paint_hook(QPainter& painter, int& x, int& y)
{
    static QImage const raster(":/gui/poti/raster.png");
    painter.drawImage(0, 0, raster);
    x = -2;
    y = 0;
}
