/*
 * Provides two combo boxes that change when and how a drop-down opens. The first keeps Qt's list
 * but runs an owner's hook before it and can swallow the wheel. The second leaves its face to
 * on_paint and toggles its own popup widget, with skip_popup as a one-time request to leave that
 * popup alone.
 */
#include <vg/widgets/combobox.h>

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace vg {

combobox::combobox(bool no_wheel_, QWidget* parent) : QComboBox(parent), no_wheel(no_wheel_)
{
    // A style sheet also applies to child widgets and tool tips, hence the rules for the item
    // view, its scroll bar and QToolTip.
    setStyleSheet(
        "QComboBox{padding-left:0.2em;margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:"
        "rgb(200,210,200);font-size:12px;background-color:rgb(36,36,36);border: 1px solid "
        "rgb(99,99,99);selection-color:#000;}QComboBox "
        "QAbstractItemView{margin-top:0px;margin-bottom:0px;outline:0px;selection-background-color:rgb(200,210,"
        "200);background-color:rgb(36,36,36);border: 1px solid "
        "rgb(99,99,99);selection-color:#000;color:rgb(198,213,210);}QComboBox "
        "QAbstractItemView::item{padding-left:0.5em;}QComboBox::drop-down{outline:0px;selection-background-"
        "color:rgb(200,210,200);border-width:0px;border-left:1px solid "
        "rgb(99,99,99);}QComboBox::down-arrow{image:url(:/gui/combobox/arrow.png);width:20;}QComboBox::down-arrow:"
        "disabled{image:url(:/gui/combobox/arrow_disabled.png);}QToolTip{border:1px "
        "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}QScrollBar:vertical{border: "
        "none; background-color:rgb(47,47,47); width:11px; margin: 0px 0px 0px 0px; "
        "}QScrollBar::handle:vertical{border: 1px solid rgb(47,47,47); border-radius: 5px; background: rgb(129,136,133); "
        "min-height: 20px;}QScrollBar::add-line:vertical{background: black; height: 0px; subcontrol-position: "
        "bottom; subcontrol-origin: margin;}QScrollBar::sub-line:vertical{background: black; height: 0px; "
        "subcontrol-position: top; subcontrol-origin: margin;}");
}

void combobox::mouseReleaseEvent(QMouseEvent* event)
{
    QComboBox::mouseReleaseEvent(event);
    emit clicked();
}

void combobox::showPopup()
{
    // Runs before the base call so that a current item set by the hook is the one the list opens
    // on.
    if (before_popup)
        before_popup();
    QComboBox::showPopup();
}

void combobox::wheelEvent(QWheelEvent* event)
{
    if (no_wheel)
        return;
    QComboBox::wheelEvent(event);
}

button_combobox::button_combobox(QString const& text_, QWidget* parent) : QComboBox(parent), text(text_)
{
    // Starts closed, the state that showPopup() tests for.
    popup.hide();
}

void button_combobox::mousePressEvent(QMouseEvent* event)
{
    // The base handler may call the virtual showPopup(), so a toggle caused by this press is
    // already done when clicked() goes out.
    QComboBox::mousePressEvent(event);
    emit clicked();
    update();
}

// The base painting is not called, so without on_paint the box stays blank.
void button_combobox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Disabled, the owner's face shows at half strength, as the toolkit's
    // own pictures do.
    if (!isEnabled())
        painter.setOpacity(0.5);
    if (on_paint)
        on_paint(painter);
}

void button_combobox::showPopup()
{
    QComboBox::showPopup();
    // Cleared on use: the following call toggles again.
    if (skip_popup) {
        skip_popup = false;
        update();
        return;
    }
    if (popup.isHidden()) {
        QWidget* const host = window();
        // As a child of the window, the popup can reach beyond the box's direct parent without
        // being clipped by it. A box that is itself a window cannot adopt its popup this way.
        if (popup.parentWidget() != host && host != this)
            popup.setParent(host);
        popup.move(mapTo(host, QPoint(0, height() - 1)));
        // The list order matters on destruction. A window deletes its children in order, and popup
        // is a member, not a heap object; with the box first, its destructor removes popup from
        // the list before the window gets to it.
        popup.raise();  // on top, and after the box in its window's child list
        popup.show();
    } else {
        popup.hide();
        QComboBox::hidePopup();
        update();
    }
    update();
}

}  // namespace vg
