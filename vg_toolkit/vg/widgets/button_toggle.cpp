#include <vg/widgets/button_toggle.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>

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

namespace {

// The switch's sheet sets only a background image, so under the application
// style the button keeps a bevel of its own, starts the picture inside the
// bevel's frame and one pixel further when checked, and cuts off its right
// and bottom edges. The switch's own base style has no bevel, no frame and no
// shift: the picture stays in place in every state.
class switch_style_base : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, QStyleOption const* option, QWidget const* widget) const override
    {
        switch (metric) {
        case PM_DefaultFrameWidth:
        case PM_ButtonShiftHorizontal:
        case PM_ButtonShiftVertical:
        case PM_ButtonDefaultIndicator:
            return 0;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }

    void drawControl(ControlElement element, QStyleOption const* option, QPainter* painter,
                     QWidget const* widget) const override
    {
        if (element == CE_PushButtonBevel)
            return;
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawPrimitive(PrimitiveElement element, QStyleOption const* option, QPainter* painter,
                       QWidget const* widget) const override
    {
        if (element == PE_PanelButtonCommand || element == PE_FrameDefaultButton || element == PE_FrameFocusRect)
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

}  // namespace

// One for all switches, owned by the application so that it outlives them.
QStyle* button_toggle_switch::switch_base_style()
{
    static QPointer<QStyle> style;
    if (style.isNull()) {
        style = new switch_style_base;
        style->setParent(qApp);
    }
    return style;
}

button_toggle_switch::button_toggle_switch(QWidget* parent, std::shared_ptr<group_list> group,
                                           QString const& image_unchecked_, QString const& image_checked_)
    : button_toggle(QString(), parent, std::move(group)),
      image_unchecked(image_unchecked_),
      image_checked(image_checked_),
      image_unchecked_disabled(image_unchecked_ == ":/gui/switch/off.png" ? QString(":/gui/switch/off_disabled.png")
                                                                        : image_unchecked_),
      image_checked_disabled(image_checked_ == ":/gui/switch/on.png" ? QString(":/gui/switch/on_disabled.png")
                                                                   : image_checked_)
{
    highlight_follows_checked = false;  // the switch image shows the state
    // Before the sheet, so that the sheet's style builds on it.
    setStyle(switch_base_style());
    // A button whose sheet sets only a background keeps a one-pixel frame,
    // drawn by the sheet's style in the palette's bevel shades and in the
    // picture repeated from the button's corner, and starts the picture
    // inside it: the shades are made invisible, the button is one pixel
    // larger than its picture on every side, and the switch pictures keep a
    // transparent margin for what the frame shows of them.
    QPalette shades = palette();
    for (auto role : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark, QPalette::Shadow,
                      QPalette::Button})
        shades.setColor(role, Qt::transparent);
    setPalette(shades);
    QImage const face(image_unchecked);
    if (!face.isNull())
        setFixedSize(face.size() + QSize(2, 2));
    setStyleSheet(switch_style());
}

QString button_toggle_switch::switch_style() const
{
    QString const image = isChecked() ? image_checked : image_unchecked;
    QString const muted = isChecked() ? image_checked_disabled : image_unchecked_disabled;
    QString sheet = "QPushButton{background-image:url(" + image + ");}";
    if (muted != image)
        sheet += "QPushButton:disabled{background-image:url(" + muted + ");}";
    return sheet + "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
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
