#pragma once
// Fold-out panels.
//
// vg::widget_fold: a header line with a check box (or a given button) that
// opens and closes an animated body. Checked means open. Every change, the
// user's click or open()/close()/toggle()/set_folded(), goes through the
// button's clicked signal and animates; opened()/closed() and
// state_changed() follow when the animation has finished.
//
// vg::qt::widget_fold: the older fold section built on the grid layout. It
// must sit in a cell of an enclosing grid; it folds by changing the height
// of that cell's row.

#include <vg/widgets/grid_layout.h>

#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLayout;
class QPushButton;

namespace vg {

class widget_fold : public QWidget {
    Q_OBJECT

public:
    // A null button makes a check box that carries the title; a given button
    // gets the title as a separate label beside it.
    widget_fold(QString const& title, QAbstractButton* button = nullptr, int duration_ms = 300,
                bool open_at_start = true, QWidget* parent = nullptr);

    // Installs the body's content and fixes the animation's end values from
    // the sizes of this moment. Called once per panel: each call connects
    // the end-of-animation report once more.
    void set_content_layout(QLayout* content);
    // Takes the content's present height, after its owner has shown or
    // hidden part of it: an open panel changes its height at once (no blank
    // band, nothing cut), and the animations end on the new heights.
    void fit_to_content();

    QHBoxLayout* get_fold_row_layout();
    // Just before the header row's final stretch.
    void insert_into_header_before_stretch(QWidget* widget, int stretch = 0,
                                           Qt::Alignment alignment = Qt::Alignment());
    // At the right end, after the stretch.
    void insert_into_header_after_stretch(QWidget* widget, int stretch = 0,
                                          Qt::Alignment alignment = Qt::Alignment());

    bool is_folded() const;
    void set_folded(bool folded);
    void set_alternate_button_design();

    QAbstractButton* header_button;
    QParallelAnimationGroup animation_group;
    QScrollArea body;
    int animation_duration;
    bool open_at_start;
    QHBoxLayout* header_row;
    // The panel's height with the body closed; fixed by set_content_layout.
    int collapsed_height = 0;

signals:
    void opened();
    void closed();
    void state_changed(bool open);

public slots:
    void open();
    void close();
    void toggle();

private:
    void set_animation_heights(int content_height);
};

namespace qt {

class widget_fold : public QWidget {
    Q_OBJECT

public:
    // A null button makes a push button "fold". `resize_argument` is only
    // handed on to cell::resize_row.
    explicit widget_fold(QString title, QPushButton* button = nullptr, double resize_argument = 0,
                         int header_height = 25);

    vg::qt::layout* main_grid;
    bool own_button = false;
    bool folded_now = false;
    int header_height;
    int saved_row_height = 25;
    cell* enclosing_cell = nullptr;
    vg::qt::layout* header_grid;
    vg::qt::layout* content_grid;
    double resize_argument;
    QPushButton* fold_button;

signals:
    // True right after folding, false right after unfolding.
    void folded(bool closed);

private:
    // The cell that holds this panel in its enclosing grid, or null.
    cell* find_enclosing_cell();
    void fit_content_to_enclosing_row();
    void on_fold_clicked();
};

}  // namespace qt

}  // namespace vg
