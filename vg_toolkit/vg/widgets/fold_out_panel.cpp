/*
 * Builds two kinds of foldable section. The first animates height limits: open(), close(),
 * toggle(), set_folded() and a user's click all arrive at the button's clicked signal, whose
 * handler picks a direction and starts the animation group. set_content_layout has to run before
 * that, because it measures the heights and gives the animations their values. The second kind has
 * no animation: it looks itself up in the grid's widget registry, resizes the row that holds it
 * and remembers the old height for unfolding.
 */
#include <vg/widgets/fold_out_panel.h>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace vg {

namespace {

// Added to the check box's sheets, because a tool tip is styled by the sheet of the widget it
// belongs to.
char const* const tool_tip_rule =
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

}  // namespace

widget_fold::widget_fold(QString const& title, QAbstractButton* button, int duration_ms,
                         bool open_at_start_, QWidget* parent)
    : QWidget(parent), header_button(button), animation_duration(duration_ms), open_at_start(open_at_start_)
{
    setStyleSheet("*{color:rgb(150,150,150);}");
    if (header_button == nullptr) {
        header_button = new QCheckBox(title);
        header_button->setStyleSheet(
            QString("QCheckBox{font-size: 16px;}"
                    "QCheckBox::indicator:unchecked{image:url(:/gui/fold_closed.png);}"
                    "QCheckBox::indicator:checked{image:url(:/gui/fold_open.png);}") +
            tool_tip_rule);
    }
    // A given button may not be checkable; its isChecked() would then stay false and the panel
    // would count as closed.
    header_button->setCheckable(true);
    header_button->setChecked(open_at_start);

    body.setObjectName("vg--widget_fold.scroll");
    body.setStyleSheet("vg--widget_fold.scroll { border: none; }");
    body.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    body.setFrameShape(QFrame::NoFrame);
    body.setMinimumHeight(0);
    // Keeps the body shut until set_content_layout knows how tall the content is.
    body.setMaximumHeight(0);

    // The order matters: set_animation_heights takes the last animation as the body's and those
    // before it as the panel's. Minimum and maximum move together, so a surrounding layout cannot
    // choose another height.
    animation_group.addAnimation(new QPropertyAnimation(this, "minimumHeight"));
    animation_group.addAnimation(new QPropertyAnimation(this, "maximumHeight"));
    animation_group.addAnimation(new QPropertyAnimation(&body, "maximumHeight"));

    header_row = new QHBoxLayout;
    header_row->setContentsMargins(10, 5, 10, 5);
    header_row->setSpacing(10);
    header_row->addWidget(header_button);
    // Tests the parameter, since header_button is set by now in both cases.
    if (button != nullptr) {
        auto label = new QLabel(title);
        label->setStyleSheet("QLabel{font-size: 16px; }");
        header_row->addWidget(label);
    }
    header_row->addStretch(1);

    auto panel = new QVBoxLayout(this);
    panel->setSpacing(0);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->addLayout(header_row);
    // The layout makes body a child of the panel although it is a member. That works because
    // members are destroyed before QWidget deletes its children.
    panel->addWidget(&body, 1);

    // Forward leaves the state the panel started in; backward returns to it.
    connect(header_button, &QAbstractButton::clicked, this, [this](bool checked) {
        // With open_at_start true, closing gives checked false, so the group runs Forward from
        // full to collapsed; opening again runs the same values Backward.
        animation_group.setDirection(checked != open_at_start ? QAbstractAnimation::Forward
                                                              : QAbstractAnimation::Backward);
        // start() does nothing to a running group, so a click in mid-run just turns it round from
        // the heights reached so far.
        animation_group.start();
    });
}

void widget_fold::set_content_layout(QLayout* content)
{
    // Qt refuses a new layout on a widget that still has one, so the old one goes first.
    delete body.layout();
    body.setLayout(content);

    int content_height = content->sizeHint().height();
    // Taking off the body's present maximum leaves the height without the body. On a first call
    // that maximum is 0, so a hint of 34 stays 34, and content of 200 makes the full height 234.
    collapsed_height = sizeHint().height() - body.maximumHeight();
    int full_height = collapsed_height + content_height;

    if (open_at_start) {
        body.setMaximumHeight(content_height);
        setMinimumHeight(full_height);
        setMaximumHeight(full_height);
    }
    set_animation_heights(content_height);

    // The button is read when the run ends, so after clicks in mid-run the report gives the state
    // the panel came to rest in.
    connect(&animation_group, &QAbstractAnimation::finished, this, [this]() {
        bool checked = header_button->isChecked();
        if (checked)
            emit opened();
        else
            emit closed();
        emit state_changed(checked);
    });
}

void widget_fold::set_animation_heights(int content_height)
{
    int const full_height = collapsed_height + content_height;
    int last = animation_group.animationCount() - 1;
    for (int i = 0; i < last; ++i) {
        auto animation = static_cast<QPropertyAnimation*>(animation_group.animationAt(i));
        animation->setDuration(animation_duration);
        // These are the values of a Forward run. With collapsed 34 and content 200, a panel that
        // starts open runs 234 to 34 and its body 200 to 0; one that starts closed runs 34 to 234
        // and 0 to 200.
        animation->setStartValue(open_at_start ? full_height : collapsed_height);
        animation->setEndValue(open_at_start ? collapsed_height : full_height);
    }
    auto body_animation = static_cast<QPropertyAnimation*>(animation_group.animationAt(last));
    body_animation->setDuration(animation_duration);
    body_animation->setStartValue(open_at_start ? content_height : 0);
    body_animation->setEndValue(open_at_start ? 0 : content_height);
}

void widget_fold::fit_to_content()
{
    QLayout* content = body.layout();
    if (content == nullptr)
        return;
    // A layout keeps the sizes of its inner layouts until each is told.
    std::function<void(QLayout*)> invalidate_all = [&invalidate_all](QLayout* layout) {
        // layout() is null for widget and spacer items, so the recursion follows nested layouts
        // and invalidates the innermost first.
        for (int i = 0; i < layout->count(); ++i)
            if (QLayout* inner = layout->itemAt(i)->layout())
                invalidate_all(inner);
        layout->invalidate();
    };
    invalidate_all(content);
    int const content_height = content->sizeHint().height();
    // Comes before the return below, so a closed or moving panel gets the new heights too.
    set_animation_heights(content_height);
    // A running animation ends on the new heights by itself.
    if (animation_group.state() == QAbstractAnimation::Running || !header_button->isChecked())
        return;
    body.setMaximumHeight(content_height);
    setMinimumHeight(collapsed_height + content_height);
    setMaximumHeight(collapsed_height + content_height);
}

QHBoxLayout* widget_fold::get_fold_row_layout()
{
    return header_row;
}

void widget_fold::insert_into_header_before_stretch(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    // The stretch must still be the row's last item for this index, so these inserts come before
    // any insert after the stretch.
    header_row->insertWidget(header_row->count() - 1, widget, stretch, alignment);
}

void widget_fold::insert_into_header_after_stretch(QWidget* widget, int stretch, Qt::Alignment alignment)
{
    header_row->addWidget(widget, stretch, alignment);
}

void widget_fold::open()
{
    // Another clicked signal in the same state would play the finished run again from its start.
    if (header_button->isChecked())
        return;
    header_button->setChecked(true);
    // setChecked does not emit clicked, and the animation hangs on that signal, so it is sent by
    // hand with the new state.
    emit header_button->clicked(true);
}

void widget_fold::close()
{
    if (!header_button->isChecked())
        return;
    header_button->setChecked(false);
    emit header_button->clicked(false);
}

void widget_fold::toggle()
{
    bool checked = !header_button->isChecked();
    header_button->setChecked(checked);
    emit header_button->clicked(checked);
}

bool widget_fold::is_folded() const
{
    return !header_button->isChecked();
}

void widget_fold::set_folded(bool folded)
{
    if (is_folded() == folded)
        return;
    header_button->setChecked(!folded);
    emit header_button->clicked(!folded);
}

void widget_fold::set_alternate_button_design()
{
    // A new sheet replaces the old one whole, so the tool tip rule has to be added again.
    header_button->setStyleSheet(
        QString("QCheckBox{font-size:16px;spacing:7px;}"
                "QCheckBox::indicator:unchecked{image:url(:/gui/checkbox/icon_arrow_down_2.png);"
                "width:14px;height:14px;}"
                "QCheckBox::indicator:checked  {image:url(:/gui/checkbox/icon_arrow_up_2.png);"
                "width:14px;height:14px;}") +
        tool_tip_rule);
}

namespace qt {

widget_fold::widget_fold(QString title, QPushButton* button, double resize_argument_, int header_height_)
    : main_grid(new vg::qt::layout(2, false)),
      header_height(header_height_),
      header_grid(new vg::qt::layout(1, false)),
      content_grid(new vg::qt::layout(1, false)),
      resize_argument(resize_argument_),
      fold_button(button)
{
    namespace p = vg::qt::property;
    if (fold_button == nullptr) {
        fold_button = new QPushButton("fold");
        // Lets on_fold_clicked change the text; a button that was passed in keeps its own.
        own_button = true;
    }

    main_grid->add(fold_button, [this]() { on_fold_clicked(); }, p::row_height = header_height);
    // A hint of 75 gives a column of 55; a hint of 18 would give -2, and header_height is used
    // instead.
    int button_width = fold_button->sizeHint().width() - 20;
    // A button narrower than that would give the column no usable width.
    main_grid->column_widths[main_grid->last_position.column] =
        button_width > 0 ? button_width : header_height;

    main_grid->add(header_grid, 1, 0);
    if (!title.isEmpty())
        header_grid->add(new QLabel(title));

    // The cursor skips column 1 of row 0, taken above, and wraps to column 0, row 1, where
    // fit_content_to_enclosing_row looks for this cell.
    main_grid->add(content_grid, p::column_span = 2, p::height = 400, p::margin_top = 0);

    // The panel can be put into a cell only after it is constructed, so the fitting waits for the
    // event loop.
    QTimer::singleShot(0, this, [this]() { fit_content_to_enclosing_row(); });
    QTimer::singleShot(0, this, [this]() { fit_content_to_enclosing_row(); });

    setLayout(main_grid);
    QWidget* window = this;
    while (window->parentWidget() != nullptr)
        window = window->parentWidget();
    int width = window->width(), height = window->height();
    // resize() to an unchanged size does nothing, hence the detour of one pixel.
    window->resize(width, height + 1);
    window->resize(width, height);
    window->repaint();
}

cell* widget_fold::find_enclosing_cell()
{
    // Looked up afresh on each use, because the panel may have been given another cell or its grid
    // may be gone.
    auto entry = vg::qt::layout::widgets_in_cells.find(this);
    enclosing_cell = entry != vg::qt::layout::widgets_in_cells.end() ? entry->second : nullptr;
    return enclosing_cell;
}

void widget_fold::fit_content_to_enclosing_row()
{
    cell* enclosing = find_enclosing_cell();
    if (enclosing == nullptr || enclosing->owner == nullptr)
        return;
    auto const& rows = enclosing->owner->row_heights;
    if (enclosing->row < 0 || enclosing->row >= static_cast<int>(rows.size()))
        return;
    auto content_cell = main_grid->cells.find({0, 1});
    // A row of 300 fixes the content at 300. An automatic row holds 0, which the grid reads as no
    // fixed height, so the content stretches.
    if (content_cell != main_grid->cells.end())
        content_cell->second.height = float(rows[enclosing->row]);
}

void widget_fold::on_fold_clicked()
{
    cell* enclosing = find_enclosing_cell();
    // Outside a grid there is no row to change, so the state stays as it is and no signal is sent.
    if (enclosing == nullptr || enclosing->owner == nullptr)
        return;
    folded_now = !folded_now;
    if (folded_now) {
        // The height is saved before resize_row overwrites it: a row of 300 folds to 25 and
        // returns to 300. A saved 0 makes the row automatic again.
        auto const& rows = enclosing->owner->row_heights;
        if (enclosing->row >= 0 && enclosing->row < static_cast<int>(rows.size()))
            saved_row_height = rows[enclosing->row];
        enclosing->resize_row(header_height, float(resize_argument));
        if (own_button)
            fold_button->setText("unfold");
    } else {
        enclosing->resize_row(saved_row_height, float(resize_argument));
        if (own_button)
            fold_button->setText("fold");
    }
    emit folded(folded_now);
}

}  // namespace qt

}  // namespace vg
