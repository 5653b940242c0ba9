#include <vg/widgets/lineedit.h>

#include <vg/ops/placeholder_fill.h>

#include <QEvent>
#include <QTimer>

namespace vg {

namespace {

// The style sheet gives the placeholder the colour of entered text, so that
// an empty field reads as filled. Each time the field gets a new palette (its
// own sheet, a parent's sheet, the application palette) the placeholder gets
// the toolkit's grey back; the filter sees the change after it was made.
class placeholder_grey : public QObject {
public:
    explicit placeholder_grey(QWidget* field) : QObject(field) { field->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            apply(static_cast<QWidget*>(watched));
        return false;
    }

    static void apply(QWidget* field)
    {
        QColor const grey(129, 136, 133);
        QColor const disabled_grey(129, 136, 133, 64);
        QPalette p = field->palette();
        if (p.color(QPalette::Active, QPalette::PlaceholderText) == grey &&
            p.color(QPalette::Disabled, QPalette::PlaceholderText) == disabled_grey)
            return;
        p.setColor(QPalette::Active, QPalette::PlaceholderText, grey);
        p.setColor(QPalette::Inactive, QPalette::PlaceholderText, grey);
        p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabled_grey);
        field->setPalette(p);
    }
};

}  // namespace

lineedit::lineedit(QWidget* parent) : lineedit(QString(), parent) {}

lineedit::lineedit(QString const& text, QWidget* parent) : QLineEdit(text, parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    new placeholder_grey(this);
    placeholder_grey::apply(this);
    update_style();
}

void lineedit::update_style()
{
    QString const border = fill_placeholders("%1,%2,%3", {QString::number(color_border.red()),
                                                         QString::number(color_border.green()),
                                                         QString::number(color_border.blue())});
    setStyleSheet(fill_placeholders(
        "vg--lineedit{    background:rgb(38,38,38);    color:rgb(198,213,210);    border: 1px solid "
        "rgb(%1);    selection-background-color:rgb(198,213,210);    selection-color: "
        "#000;}vg--lineedit:disabled{    border: 1px solid rgb(75,75,75);    background: rgb(47,47,47);    "
        "color: rgb(100,100,100);}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}",
        {border}));
}

combobox_lineedit::combobox_lineedit(QWidget* parent) : QLineEdit(parent) {}

void combobox_lineedit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the event that gave the focus: a click would otherwise place the
    // cursor over the selection again.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

}  // namespace vg
