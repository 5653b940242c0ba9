#pragma once
// Line edits in the toolkit's dark style.
//   lineedit           styled field whose border colour the owner can change
//                      (set color_border, then update_style()); its
//                      placeholder is drawn in the toolkit's grey
//   combobox_lineedit  selects its whole text whenever it takes the focus

#include <QColor>
#include <QLineEdit>
#include <QString>

namespace vg {

class lineedit : public QLineEdit {
    Q_OBJECT

public:
    explicit lineedit(QWidget* parent = nullptr);
    lineedit(QString const& text, QWidget* parent);

    void update_style();

    QColor color_border_normal = QColor(99, 99, 99, 255);
    QColor color_border = color_border_normal;
};

class combobox_lineedit : public QLineEdit {
    Q_OBJECT

public:
    explicit combobox_lineedit(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};

}  // namespace vg
