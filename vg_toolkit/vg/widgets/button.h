#pragma once
// Small push buttons of the toolkit, all without keyboard focus:
//   button         borderless text button that flashes a light frame for
//                  200 ms after every release
//   button_html    a button whose face is rich text rendered into its icon
//   button_custom  draws nothing by itself; the owner paints and handles drops

#include <QPushButton>
#include <QRect>
#include <QString>

#include <functional>

class QDropEvent;
class QPainter;

namespace vg {

// Merges declarations ("key:value;...") into the widget's style sheet: a key
// already present (searched as plain text) has its declaration replaced in
// place, a new key is appended.
void merge_style_sheet(QWidget* widget, QString fragment);

class button : public QPushButton {
    Q_OBJECT

public:
    button(QString const& text, QWidget* parent);
    // The highlight is painted as a frame derived from rect instead of being
    // produced through the style sheet.
    button(QWidget* parent, QRect rect);

public slots:
    void deaktivate_highlight();

protected:
    // Every release counts as a click, wherever the mouse is, and leaves the
    // checked state alone.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    bool highlight_active = false;
    // Invalid (the default) = highlight through the style sheet.
    QRect highlight_rect;
};

class button_html : public button {
    Q_OBJECT

public:
    explicit button_html(QWidget* parent);
    button_html(QString const& html, QWidget* parent);
};

class button_custom : public QPushButton {
    Q_OBJECT

public:
    button_custom(QString const& text, QWidget* parent);

    std::function<void(QPainter&)> custom_paint;
    std::function<void(QDropEvent*)> on_drop;

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

}  // namespace vg
