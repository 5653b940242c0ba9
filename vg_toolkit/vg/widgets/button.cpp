#include <vg/widgets/button.h>

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QTimer>

namespace vg {

namespace {

QString const highlight_on = "margin:0px 0px 0px 0px;border:2px solid rgb(222,222,222);";
QString const highlight_off = "border:none;margin:2px 2px 2px 2px;";

}  // namespace

void merge_style_sheet(QWidget* widget, QString fragment)
{
    if (fragment.isEmpty())
        return;
    if (!fragment.endsWith(QLatin1Char(';')))
        fragment += QLatin1Char(';');

    QString sheet = widget->styleSheet();
    int pos = 0;
    while (pos < fragment.size()) {
        int const end = fragment.indexOf(QLatin1Char(';'), pos);  // found: the fragment ends in ';'
        QString const declaration = fragment.mid(pos, end - pos + 1);
        // The key reaches up to and including the next ':' (the rest of the
        // fragment when there is none).
        int const colon = fragment.indexOf(QLatin1Char(':'), pos);
        QString const key = colon >= 0 ? fragment.mid(pos, colon - pos + 1) : fragment.mid(pos);

        int const found = sheet.indexOf(key);
        if (found < 0) {
            sheet += declaration;
        } else {
            int existing_end = sheet.indexOf(QLatin1Char(';'), found);
            if (existing_end < 0)
                existing_end = sheet.size() - 1;
            int const length = existing_end - found + 1;
            if (sheet.midRef(found, length) != declaration)
                sheet.replace(found, length, declaration);
        }
        pos = end + 1;
    }
    widget->setStyleSheet(sheet);
}

// ---- button ----------------------------------------------------------------

button::button(QString const& text, QWidget* parent) : QPushButton(text, parent)
{
    merge_style_sheet(this, highlight_off);
    setFocusPolicy(Qt::NoFocus);
}

button::button(QWidget* parent, QRect rect) : button(QString(), parent)
{
    highlight_rect = QRect(QPoint(rect.left() + 4, rect.top() + 4), QPoint(rect.right() + 1, rect.bottom() + 1));
}

void button::mouseReleaseEvent(QMouseEvent*)
{
    // The standard handling is skipped; only the down state it would have
    // cleared is reset, so that the button does not stay pressed.
    setDown(false);
    if (!highlight_rect.isValid())
        merge_style_sheet(this, highlight_on);  // the 2-pixel margin gives way to a 2-pixel frame
    QTimer::singleShot(200, this, &button::deaktivate_highlight);
    highlight_active = true;
    update();
    emit clicked(false);
    emit released();
    emit toggled(isChecked());
}

void button::deaktivate_highlight()
{
    if (!highlight_rect.isValid())
        merge_style_sheet(this, highlight_off);
    highlight_active = false;
    update();
}

void button::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (highlight_rect.isValid() && highlight_active) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(QColor(222, 222, 222), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(highlight_rect);
    }
}

// ---- button_html -----------------------------------------------------------

button_html::button_html(QWidget* parent) : button_html(QString(), parent) {}

button_html::button_html(QString const& html, QWidget* parent) : button(QString(), parent)
{
    highlight_rect = QRect(QPoint(4, 4), QPoint(0, 0));  // invalid: highlight through the sheet
    QTextDocument document;
    document.setHtml(html);
    QSize const size(static_cast<int>(document.size().width()), static_cast<int>(document.size().height()));
    // Rendered at the display's pixel ratio, so that the text is as sharp as
    // the button's own; the icon keeps the document's size.
    qreal const ratio = devicePixelRatioF();
    // The disabled face is drawn in the palette's disabled text colour, as
    // every disabled text of the toolkit is.
    auto draw_face = [&](QPalette::ColorGroup group) {
        QPixmap face(size * ratio);
        face.setDevicePixelRatio(ratio);
        face.fill(Qt::transparent);
        QPainter painter(&face);
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, context.palette.color(group, QPalette::Text));
        context.clip = QRectF(QPointF(0, 0), QSizeF(size));
        painter.setClipRect(context.clip);
        document.documentLayout()->draw(&painter, context);
        return face;
    };
    QIcon icon(draw_face(QPalette::Active));
    icon.addPixmap(draw_face(QPalette::Disabled), QIcon::Disabled);
    setIcon(icon);
    setIconSize(size);
}

// ---- button_custom ---------------------------------------------------------

button_custom::button_custom(QString const& text, QWidget* parent) : QPushButton(text, parent)
{
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    policy.setWidthForHeight(true);
    setSizePolicy(policy);
    setStyleSheet(
        "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "blank_normal.png) 3 stretch;}QPushButton::hover{color:#f0f0f0;}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");
}

void button_custom::paintEvent(QPaintEvent*)
{
    if (custom_paint) {
        QPainter painter(this);
        if (!isEnabled())
            painter.setOpacity(0.5);  // the owner's picture, muted as the toolkit's are
        custom_paint(painter);
    }
}

void button_custom::dragEnterEvent(QDragEnterEvent* event)
{
    event->acceptProposedAction();
}

void button_custom::dropEvent(QDropEvent* event)
{
    if (on_drop)
        on_drop(event);
    else
        QPushButton::dropEvent(event);
}

}  // namespace vg
