#include "vg/button_toggle.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace vg {

button_toggle::button_toggle(QString const& text, QWidget* parent, std::shared_ptr<group_list> group)
    : QPushButton(text, parent), toggle_group(group ? std::move(group) : std::make_shared<group_list>())
{
    toggle_group->push_back(this);
    setCheckable(true);
    setStyleSheet(
        "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "dark_normal.png) 3 stretch;padding:0px 8px;}QPushButton::checked{border-image:url(:/gui/button/"
        "dark_pressed.png) 3 stretch;color:#f0f0f0;}QPushButton::hover{color:#f0f0f0;}QPushButton::disabled{"
        "color:rgba(129,136,133,50%);}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::toggled, this, &button_toggle::group_integrity_check);
}

button_toggle::~button_toggle()
{
    // The other members reach each other through the list: a destroyed member
    // must not stay in it.
    auto& members = *toggle_group;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
}

bool button_toggle::other_member_checked() const
{
    return std::any_of(toggle_group->begin(), toggle_group->end(),
                       [this](button_toggle const* b) { return b != this && b->isChecked(); });
}

void button_toggle::uncheck_others()
{
    group_list const members = *toggle_group;  // a copy: unchecking may run group code
    for (button_toggle* b : members)
        if (b != this)
            b->setChecked(false);
}

void button_toggle::setChecked(bool checked)
{
    if (keep_one_checked && isChecked() && (toggle_group->empty() || !other_member_checked()))
        return;
    QPushButton::setChecked(checked);
    if (isChecked())
        uncheck_others();
    if (highlight_follows_checked)
        highlight_active = isChecked();
}

void button_toggle::group_integrity_check(bool)
{
    if (keep_one_checked && !isChecked() && (toggle_group->empty() || !other_member_checked()))
        setChecked(true);
    if (isChecked())
        uncheck_others();
}

void button_toggle::paintEvent(QPaintEvent* event)
{
    if (highlight_rect.isNull())
        highlight_rect = QRect(QPoint(1, 1), QPoint(width(), height()));
    if (highlight_follows_checked)
        highlight_active = isChecked();
    QPushButton::paintEvent(event);
    if (highlight_active) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(222, 222, 222), 2));
        painter.setBrush(Qt::NoBrush);
        // Disabled as the rest of the toolkit shows it.
        if (!isEnabled())
            painter.setOpacity(0.5);
        // The outline runs through the rectangle's corner points: drawn as a
        // QRect it would lie one pixel further right and down, and the
        // default rectangle's right and bottom lines would vanish.
        painter.drawRect(QRectF(highlight_rect.topLeft(), highlight_rect.bottomRight()));
    }
}

void button_toggle::mousePressEvent(QMouseEvent* event)
{
    QPushButton::mousePressEvent(event);
    if (highlight_follows_checked)
        highlight_active = isChecked();
    repaint();
}

void button_toggle::mouseReleaseEvent(QMouseEvent* event)
{
    QPushButton::mouseReleaseEvent(event);
    if (highlight_follows_checked)
        highlight_active = isChecked();
    repaint();
}

void button_toggle::mouseDoubleClickEvent(QMouseEvent* event)
{
    mousePressEvent(event);
}

bool button_toggle::hitButton(QPoint const& pos) const
{
    return QPushButton::hitButton(pos);
}

// ---- switch ----------------------------------------------------------------

button_toggle_switch::button_toggle_switch(QWidget* parent, std::shared_ptr<group_list> group,
                                           QString const& image_unchecked_, QString const& image_checked_)
    : button_toggle(QString(), parent, std::move(group)),
      image_unchecked(image_unchecked_),
      image_checked(image_checked_)
{
    highlight_follows_checked = false;  // the switch image shows the state
    QImage const face(image_unchecked);
    if (!face.isNull())
        setFixedSize(face.size());
    // The sheet only sets the background image, so the platform's bevel is
    // still drawn around it: make its shades invisible.
    QPalette shades = palette();
    for (auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow,
                      QPalette::Button})
        shades.setColor(role, Qt::transparent);
    setPalette(shades);
    setFlat(true);
    setStyleSheet(switch_style());
}

QString button_toggle_switch::switch_style() const
{
    return "QPushButton{background-image:url(" + (isChecked() ? image_checked : image_unchecked) +
           ");}QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
}

void button_toggle_switch::paintEvent(QPaintEvent* event)
{
    button_toggle::paintEvent(event);
    // A state changed from code shows from the next paint on.
    QString const sheet = switch_style();
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void button_toggle_switch::mousePressEvent(QMouseEvent* event)
{
    button_toggle::mousePressEvent(event);
    update();
    setStyleSheet(switch_style());
    if (toggle_on_press && !(event->button() == Qt::LeftButton && isChecked()))
        setChecked(!isChecked());
}

void button_toggle_switch::mouseReleaseEvent(QMouseEvent* event)
{
    button_toggle::mouseReleaseEvent(event);
    update();
    setStyleSheet(switch_style());
}

}  // namespace vg
