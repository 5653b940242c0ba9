/*
 * Draws two kinds of label: one hands its painting to a callback when the owner has set it, the
 * other reacts to the mouse. The clickable one records the held keys before it emits its signal
 * and clears them on release, and swaps its whole style sheet as the mouse enters and leaves.
 */
#include <vg/widgets/label.h>

#include <vg/ops/placeholder_fill.h>

#include <QMouseEvent>
#include <QPainter>

namespace vg {

label::label(QString const& text, QWidget* parent) : QLabel(text, parent)
{
    setStyleSheet("QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
}

void label::paintEvent(QPaintEvent* event)
{
    // Checked at each paint, so the callback can be set or cleared at run time; an update() is
    // then needed to show the change.
    if (on_paint) {
        QPainter painter(this);
        if (!isEnabled())
            painter.setOpacity(0.5);  // the owner's picture, muted as the toolkit's are
        on_paint(painter);
        return;
    }
    QLabel::paintEvent(event);
}

clickable_label::clickable_label(QString const& text, bool underline_on_hover_, QWidget* parent)
    : QLabel(text, parent), underline_on_hover(underline_on_hover_)
{
    if (underline_on_hover) {
        setAttribute(Qt::WA_MouseTracking, true);
        setCursor(Qt::PointingHandCursor);
    }
    apply_style(false);
}

void clickable_label::apply_style(bool underline)
{
    // setStyleSheet replaces the previous sheet, so the tooltip rule has to be repeated with
    // either decoration.
    setStyleSheet(fill_placeholders("QLabel { text-decoration: %1; }QToolTip { border:1px solid "
                                    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47); }",
                                    {underline ? "underline" : "none"}));
}

void clickable_label::mousePressEvent(QMouseEvent* event)
{
    // Stored before the signal so that a directly connected slot can read it. Other buttons store
    // their keys too but emit nothing.
    modifiers = event->modifiers();
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void clickable_label::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    modifiers = Qt::NoModifier;
}

void clickable_label::enterEvent(QEvent*)
{
    if (underline_on_hover)
        apply_style(true);
}

void clickable_label::leaveEvent(QEvent*)
{
    if (underline_on_hover)
        apply_style(false);
}

}  // namespace vg
