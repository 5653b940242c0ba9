#pragma once
// Combo boxes in the toolkit's dark style.
//   combobox         styled QComboBox; emits clicked() on every release and
//                    can ignore the mouse wheel
//   button_combobox  painted by its owner; its drop-down is a custom widget
//                    that each showPopup() toggles under the box

#include <QComboBox>
#include <QString>
#include <QWidget>

#include <functional>

class QPainter;

namespace vg {

class combobox : public QComboBox {
    Q_OBJECT

public:
    explicit combobox(bool no_wheel = false, QWidget* parent = nullptr);

    // The wheel does not change the current item.
    bool no_wheel = false;
    // Called just before the list opens, so that the owner can make the item
    // that stands for the present value the current one; empty by default.
    std::function<void()> before_popup;

    void showPopup() override;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

class button_combobox : public QComboBox {
    Q_OBJECT

public:
    explicit button_combobox(QString const& text = QString(), QWidget* parent = nullptr);

    std::function<void(QPainter&)> on_paint;
    QString text;
    // The next showPopup() only repaints.
    bool skip_popup = false;
    // The custom drop-down; it is placed in the combo box's window when shown.
    QWidget popup;

    // Toggles the custom drop-down under the combo box.
    void showPopup() override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace vg
