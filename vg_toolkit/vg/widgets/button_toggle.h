#pragma once
// Checkable push buttons that keep their group consistent by themselves.
//
// Every button_toggle belongs to a toggle group: a list shared by all its
// members (a new button starts in a group of its own; pass another member's
// toggle_group to join it). Checking a member unchecks the others; with
// keep_one_checked a checked member stays checked until another member is
// checked. A member leaves its group when it is destroyed.

#include <QPushButton>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

namespace vg {

class button_toggle : public QPushButton {
    Q_OBJECT

public:
    using group_list = std::vector<button_toggle*>;

    explicit button_toggle(QString const& text = QString(), QWidget* parent = nullptr,
                           std::shared_ptr<group_list> group = nullptr);
    ~button_toggle() override;

    // Hides QAbstractButton::setChecked: applies the group rules.
    void setChecked(bool checked);

    std::shared_ptr<group_list> toggle_group;
    bool keep_one_checked = false;
    // Null = the rectangle (1, 1) - (width, height), set at the next paint.
    QRect highlight_rect;
    bool highlight_active = false;
    bool highlight_follows_checked = true;

public slots:
    // Connected to toggled(): restores the group rules after a click.
    void group_integrity_check(bool);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(QPoint const& pos) const override;

    bool other_member_checked() const;
    void uncheck_others();
};

// A toggle drawn as an on/off switch image that follows its checked state.
class button_toggle_switch : public button_toggle {
    Q_OBJECT

public:
    explicit button_toggle_switch(QWidget* parent = nullptr, std::shared_ptr<group_list> group = nullptr,
                                  QString const& image_unchecked = ":/gui/switch/off.png",
                                  QString const& image_checked = ":/gui/switch/on.png");

    QString image_unchecked;
    QString image_checked;
    // Shown while the switch is disabled: the toolkit's muted pictures when
    // the switch shows the toolkit's own, else the same pictures.
    QString image_unchecked_disabled;
    QString image_checked_disabled;
    bool toggle_on_press = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    QString switch_style() const;
    static QStyle* switch_base_style();
};

}  // namespace vg
