/*
 * Implements a knob for float values on top of QDial, whose integer position holds thousandths,
 * together with the text field that can be tied to it. setValue_float() is the common way in: it
 * checks the value, then updates position, field and callback. A drag changes only the position,
 * and paintEvent() passes that on to setValue_float(). The field sends its number back once it has
 * lost the focus.
 */
#include <vg/widgets/dial.h>

#include <QDoubleValidator>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace vg {

namespace {
char const* const tooltip_style =
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
}

dial::dial(double minimum, double maximum, double value, float accept_lo, float accept_hi,
           QWidget* parent)
    : QDial(parent),
      image(":/gui/poti/gui.png"),
      value_default(float(value)),
      value_last(std::numeric_limits<float>::quiet_NaN()),
      value_current(std::numeric_limits<float>::quiet_NaN()),
      value_lo(accept_lo),
      value_hi(accept_hi)
{
    // A range of 0.5 to 10 becomes 500 to 10000. It is set before the value because QDial clamps
    // positions to its range.
    setRange(int(minimum * 1000.0), int(maximum * 1000.0));
    setFocusPolicy(Qt::NoFocus);
    // value_last is still NaN, which equals nothing, so this first call is not dropped as a
    // repeat.
    setValue_float(value_default);
    setStyleSheet(tooltip_style);
}

dial::dial(double minimum, double maximum, double value, QWidget* parent)
    : dial(minimum, maximum, value, float(minimum), float(maximum), parent)
{
    setStyleSheet(tooltip_style);
}

void dial::setValue_float(float value)
{
    if (value == value_last)
        return;
    // A refused value leaves position, field and callback untouched.
    if (!(value >= value_lo && value <= value_hi))  // also refuses NaN
        return;

    setValue(int(value * 1000.0f));
    value_current = value;

    // setText() does not emit textEdited, so the field does not call back into the dial.
    if (line_edit)
        line_edit->setText(field_text(value));
    if (on_value_changed)
        on_value_changed(value);
    // Stored last: during the callback value_last still holds the previous value.
    value_last = value;
}

// Needs line_edit to be set, since the format comes from it. Fewer decimals are shown as values
// grow: 3.14159 gives 3.14, 42.5 stays 42.5 and 250 has none.
QString dial::field_text(float value) const
{
    int const decimals = value < 10 ? 2 : (value / 10 < 10 ? 1 : 0);
    return line_edit->format.arg(double(value), 0, 'f', decimals, QChar(' '));
}

void dial::set_line_edit(dial_text* text)
{
    line_edit = text;
    text->dial = this;
    // Attaching a field puts the dial back to its default.
    setValue_float(value_default);
    // A dial still at its default changes nothing above: a new, empty field
    // would stay empty under a knob that holds a value.
    if (text->text().isEmpty() && !std::isnan(value_current))
        text->setText(field_text(value_current));
}

void dial::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    setValue_float(value_default);
    QDial::mouseReleaseEvent(event);
}

void dial::mouseMoveEvent(QMouseEvent* event)
{
    QDial::mouseMoveEvent(event);
}

void dial::wheelEvent(QWheelEvent* event)
{
    // Ignoring the event passes it to the parent, so a scroll area keeps scrolling when the cursor
    // is over a knob.
    event->ignore();
}

void dial::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    int dx = 0, dy = 0;
    if (on_paint_before)
        on_paint_before(painter, dx, dy);

    // Disabled as the faders show it.
    if (!isEnabled())
        painter.setOpacity(0.5);

    float const lo = float(minimum() / 1000.0);
    float const hi = float(maximum() / 1000.0);
    float const t = (float(value() / 1000.0) - lo) / (hi - lo);
    // The strip holds frames 69 pixels apart, numbered 0 to 60. In a range of 0 to 10, the value 5
    // gives t = 0.5, frame 30 and a source y of 69 * 30 + 17 = 2087.
    int const frame = hi > lo ? int(t * 60.0f) : 0;  // an empty range shows the first frame
    painter.drawImage(QRect(dx, dy, 33, 40), image, QRect(18, 69 * frame + 17, 33, 40));

    // A drag moves the position only; the value follows here.
    if (value_current >= lo && value_current <= hi)
        setValue_float(float(value() / 1000.0));
}

dial_text::dial_text(double minimum, double maximum, QString format)
    : QLineEdit(nullptr), format(std::move(format))
{
    connect(this, SIGNAL(textEdited(QString)), this, SLOT(text_changed(QString)));
    setValidator(new QDoubleValidator(minimum, maximum, 0, this));
}

void dial_text::text_changed(QString text)
{
    if (validator())
        validator()->fixup(text);
    bool readable = false;
    double const number = text.toDouble(&readable);
    // While the user types, the field has the focus and nothing is sent. Text that is not a number
    // restores the dial's default.
    if (dial && !hasFocus())
        dial->setValue_float(readable ? float(number) : dial->value_default);
}

void dial_text::keyReleaseEvent(QKeyEvent* event)
{
    // Dropping the focus is what commits the number, through focusOutEvent().
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        clearFocus();
    QLineEdit::keyReleaseEvent(event);
}

void dial_text::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    text_changed(text());
}

}  // namespace vg
