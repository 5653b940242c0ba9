#pragma once
// Labels in the toolkit's dark style.
//   label            a QLabel whose painting the owner may take over (on_paint)
//   clickable_label  emits clicked() on a left press; optionally underlined
//                    while the mouse is over it

#include <QLabel>
#include <QString>

#include <functional>

class QPainter;

namespace vg {

class label : public QLabel {
public:
    explicit label(QString const& text = QString(), QWidget* parent = nullptr);

    // When set, draws the whole label instead of its text and picture.
    std::function<void(QPainter&)> on_paint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class clickable_label : public QLabel {
    Q_OBJECT

public:
    explicit clickable_label(QString const& text = QString(), bool underline_on_hover = false,
                             QWidget* parent = nullptr);

    void apply_style(bool underline);

    bool underline_on_hover = false;
    // Keys held at the last press; valid inside a clicked() handler, none
    // once the press is released.
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

}  // namespace vg
