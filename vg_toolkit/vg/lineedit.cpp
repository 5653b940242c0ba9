/*
 * Two line edits: one draws itself with a style sheet built from color_border, the other selects
 * its whole text whenever it gets the focus.
 */
#include "vg/lineedit.h"

#include "vg/placeholder_fill.h"

#include <QTimer>

namespace vg {

lineedit::lineedit(QWidget* parent) : lineedit(QString(), parent) {}

lineedit::lineedit(QString const& text, QWidget* parent) : QLineEdit(text, parent)
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    update_style();
}

// The sheet holds the colour as numbers, so a later change of color_border shows only after
// another call.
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

// The timer is bound to this widget, so the selection is dropped if the widget is destroyed before
// the event loop runs again.
void combobox_lineedit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    // After the event that gave the focus: a click would otherwise place the
    // cursor over the selection again.
    QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

}  // namespace vg
