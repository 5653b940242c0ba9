/*
 * Lays out widgets in a grid whose cells are kept by value in a map keyed by position. add_ puts a
 * cell at the cursor or at a given position; store() copies it into the map and enters its widget
 * in widgets_in_cells, a registry the grids share. recalc_spannings then marks the positions under
 * a span and fills holes. setGeometry turns column_widths and row_heights, where 0 means
 * automatic, into pixels and moves the widgets. The resize methods of cell change those lists and
 * then bounce the outermost window, because setGeometry stops answering repeated calls for one
 * size.
 */
#include <vg/widgets/grid_layout.h>

#include <vg/core/exception.h>
#include <vg/widgets/style_sheet.h>

#include <algorithm>
#include <numeric>

// The predefined properties and the widget registry are defined together in
// layout_properties.cpp, which fixes the order in which they are made.

namespace vg::qt {

namespace {

// Gives `child` to `parent` as Qt's own layouts do: a widget that was not
// hidden on purpose shows again under a visible parent.
void adopt(QWidget* child, QWidget* parent)
{
    if (child == nullptr || child->parentWidget() == parent)
        return;
    // Has to be read before setParent, which itself hides the widget and would blur the
    // difference.
    bool hidden_on_purpose = child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide);
    child->setParent(parent);
    if (parent != nullptr && parent->isVisible() && !hidden_on_purpose)
        child->show();
}

// The outermost ancestor of the grid's widget is resized one pixel taller
// and back, so that every layout below it runs again.
QWidget* outermost_widget(layout* grid)
{
    // Null for a grid that is not installed on a widget yet; callers then change the lists and
    // nothing is laid out.
    QWidget* widget = grid ? grid->parentWidget() : nullptr;
    while (widget != nullptr && widget->parentWidget() != nullptr)
        widget = widget->parentWidget();
    return widget;
}

void bounce(QWidget* window)
{
    if (window == nullptr)
        return;
    // Resizing to the present size would do nothing. The extra pixel gives a grid that follows the
    // window a new parent size, which restarts its pass count in setGeometry.
    int width = window->width(), height = window->height();
    window->resize(width, height + 1);
    window->resize(width, height);
}

// The index must not be negative. New entries are 0, so they are automatic: {80} with index 2
// becomes {80, 0, 0}. Growing may move the list, so the reference holds only until the same list
// grows again.
int& grown_entry(std::vector<int>& list, int index)
{
    if (static_cast<int>(list.size()) <= index)
        list.resize(index + 1, 0);
    return list[index];
}

}  // namespace

// ---- cell_position

bool cell_position::operator<(cell_position const& other) const
{
    // The row fills the upper half of the key, so the map runs row by row: column 5 of row 0 has
    // key 5, column 0 of row 1 has 4294967296. itemAt and recalc_spannings walk in this order.
    auto key = [](cell_position const& p) {
        return (std::uint64_t(std::uint32_t(p.row)) << 32) + std::uint64_t(std::int64_t(p.column));
    };
    return key(*this) < key(other);
}

// ---- cell

cell::cell() : background_widget(new QWidget) {}

// The background has no parent until setGeometry adopts it.
cell::cell(QWidget* content_) : background_widget(new QWidget), content(content_) {}

cell::~cell() = default;

// These fixed answers only satisfy the QLayoutItem interface. The grid computes its size from its
// lists, and it moves the widgets itself, which is why the cell's setGeometry does nothing.
QSize cell::sizeHint() const { return {100, 100}; }
QSize cell::minimumSize() const { return {100, 100}; }
QSize cell::maximumSize() const { return {100, 100}; }
Qt::Orientations cell::expandingDirections() const { return Qt::Horizontal | Qt::Vertical; }
void cell::setGeometry(QRect const&) {}
QRect cell::geometry() const { return {0, 0, 100, 100}; }
// A placeholder under a span counts as taken although it has no widget, so the cursor passes over
// it. A filled hole counts as empty and can still receive a widget.
bool cell::isEmpty() const { return !covered && content.isNull(); }
QWidget* cell::widget() { return content; }

// A negative margin means not set, which differs from 0 when a cell of fixed size is aligned in
// setGeometry.
void cell::margin(float all)
{
    margin_left = margin_right = margin_top = margin_bottom = all;
}

void cell::padding(float all)
{
    padding_left = padding_right = padding_top = padding_bottom = all;
}

// Values are read from the predefined properties and not from the list entries, so a list must be
// applied while those still hold what was meant for this cell. Entries act in order: margin 10
// followed by margin_top 0 leaves the top at 0.
void cell::apply_property_list(vg::property_vector const& list)
{
    namespace p = vg::qt::property;
    auto append_to_background = [this](QString const& text) {
        if (background_widget)
            background_widget->setStyleSheet(background_widget->styleSheet() + text);
    };
    // Freezes the size the widget has now as the cell's fixed size. It uses content unchecked, so
    // callers test it first.
    auto take_widget_size = [this]() {
        width = static_cast<float>(content->width());
        height = static_cast<float>(content->height());
    };

    for (vg::property* entry : list) {
        if (entry == p::margin) {
            // Four values go round as in CSS: top, right, bottom, left.
            margin_top = float(p::margin.values[0]), margin_right = float(p::margin.values[1]);
            margin_bottom = float(p::margin.values[2]), margin_left = float(p::margin.values[3]);
        } else if (entry == p::margin_top) {
            margin_top = float(p::margin_top.value);
        } else if (entry == p::margin_bottom) {
            margin_bottom = float(p::margin_bottom.value);
        } else if (entry == p::margin_left) {
            margin_left = float(p::margin_left.value);
        } else if (entry == p::margin_right) {
            margin_right = float(p::margin_right.value);
        } else if (entry == p::padding) {
            padding_top = float(p::padding.values[0]), padding_right = float(p::padding.values[1]);
            padding_bottom = float(p::padding.values[2]), padding_left = float(p::padding.values[3]);
        } else if (entry == p::padding_top) {
            padding_top = float(p::padding_top.value);
        } else if (entry == p::padding_bottom) {
            padding_bottom = float(p::padding_bottom.value);
        } else if (entry == p::padding_left) {
            padding_left = float(p::padding_left.value);
        } else if (entry == p::padding_right) {
            padding_right = float(p::padding_right.value);
        } else if (entry == p::width) {
            width = float(p::width.value);
        } else if (entry == p::height) {
            height = float(p::height.value);
        } else if (entry == p::size) {
            width = float(p::size.values[0]), height = float(p::size.values[1]);
            if (content)
                content->setFixedSize(p::size.values[0], p::size.values[1]);
        } else if (entry == p::style_sheet) {
            if (content)
                stylesheet(content->styleSheet() + p::style_sheet.value).apply(content);
        } else if (entry == p::background_style_sheet) {
            append_to_background(p::background_style_sheet.value);
        } else if (entry == p::background_disable) {
            append_to_background(QStringLiteral("background-color:none;background-image:none;"));
        } else if (entry == p::row_height) {
            // A request only; the add_ that works at the cursor writes it into row_heights, and
            // the same goes for column_width and newline.
            row_height_request = p::row_height.value;
        } else if (entry == p::row_span) {
            row_span = p::row_span.value;
        } else if (entry == p::column_span) {
            column_span = p::column_span.value;
        } else if (entry == p::column_width) {
            column_width_request = p::column_width.value;
        } else if (entry == p::hide) {
            // setVisible(false) marks the widget as hidden on purpose, so adopt() will not show it
            // again.
            if (content)
                content->setVisible(false);
        } else if (entry == p::disable) {
            if (content)
                content->setEnabled(false);
        } else if (entry == p::cell_column_width) {
            cell_column_width = p::cell_column_width.value;
        } else if (entry == p::newline) {
            newline = true;
        } else if (entry == p::offset_x) {
            offset_x = p::offset_x.value;
        } else if (entry == p::offset_y) {
            offset_y = p::offset_y.value;
        } else if (entry == p::offset) {
            offset_x = p::offset.values[0], offset_y = p::offset.values[1];
        } else if (entry == p::widget_size) {
            if (content)
                take_widget_size();
        } else if (entry == p::widget_size_as_cell_column_width) {
            if (content) {
                take_widget_size();
                // Also replaces the first column's width for this cell, so the next widget follows
                // right after this one.
                cell_column_width = content->width();
            }
        }
        // An id that matches no predefined property is ignored.
    }
}

void cell::resize_column(int new_width, float)
{
    if (owner == nullptr)
        return;
    // A cell without a column of its own stands for the last one; with an empty list that gives -1
    // and nothing happens.
    int index = column >= 0 ? column : static_cast<int>(owner->column_widths.size()) - 1;
    if (index < 0)
        return;
    int& entry = grown_entry(owner->column_widths, index);
    if (entry == new_width)
        return;
    entry = new_width;
    bounce(outermost_widget(owner));
}

void cell::resize_row(int new_height, float)
{
    if (owner == nullptr)
        return;
    int index = row >= 0 ? row : static_cast<int>(owner->row_heights.size()) - 1;
    if (index < 0)
        return;
    int& entry = grown_entry(owner->row_heights, index);
    if (entry == new_height)
        return;
    // Written before the bounce, because the layout pass it sets off reads the list. With heights
    // {25, 300}, folding row 1 to 25 gives {25, 25}.
    entry = new_height;
    QWidget* window = outermost_widget(owner);
    bounce(window);
    if (window != nullptr)
        window->repaint();
}

void cell::resize_row_column(int new_width, int new_height, float)
{
    if (owner == nullptr)
        return;
    int column_index = column >= 0 ? column : static_cast<int>(owner->column_widths.size()) - 1;
    int row_index = row >= 0 ? row : static_cast<int>(owner->row_heights.size()) - 1;
    if (column_index < 0 || row_index < 0)
        return;
    // The two references belong to different lists, so growing the second cannot invalidate the
    // first.
    int& width_entry = grown_entry(owner->column_widths, column_index);
    int& height_entry = grown_entry(owner->row_heights, row_index);
    // One changed value is applied even when the other already matches.
    if (width_entry == new_width && height_entry == new_height)
        return;
    width_entry = new_width;
    height_entry = new_height;
    bounce(outermost_widget(owner));
}

// ---- layout

layout::layout(QWidget* parent, int wrap_, bool direction_)
    : QLayout(parent), direction(direction_), wrap(wrap_)
{
}

// direction false fills row by row and true column by column; wrap is the number of cells in such
// a line, and 0 or less never wraps.
layout::layout(int wrap_, bool direction_) : direction(direction_), wrap(wrap_) {}

layout::~layout()
{
    // The stored cells go with the grid: nothing may keep pointing at them.
    for (auto it = widgets_in_cells.begin(); it != widgets_in_cells.end();) {
        // erase returns the next entry, so the loop must not step forward as well. Entries of
        // other grids stay.
        if (it->second != nullptr && it->second->owner == this)
            it = widgets_in_cells.erase(it);
        else
            ++it;
    }
    // current_cell is shared by the grids too, and is cleared only if it points into this one.
    if (current_cell != nullptr && current_cell->owner == this)
        current_cell = nullptr;
}

void layout::addItem(QLayoutItem*)
{
    // QLayout::addWidget ends here as well, so a widget cannot enter the grid without a cell.
    throw vg::exception("This layout works different. Use add() instead.");
}

Qt::Orientations layout::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

QSize layout::minimumSize() const
{
    // Automatic entries add 0 here but 20 in sizeHint: {80, 0, 100} gives a minimum of 180 and a
    // hint of 200.
    return {std::accumulate(column_widths.begin(), column_widths.end(), 0),
            std::accumulate(row_heights.begin(), row_heights.end(), 0)};
}

QSize layout::sizeHint() const
{
    auto hinted = [](std::vector<int> const& list) {
        int sum = 0;
        for (int entry : list)
            sum += entry == 0 ? 20 : entry;
        return sum;
    };
    return {hinted(column_widths), hinted(row_heights)};
}

int layout::count() const
{
    // Must leave out the same cells as itemAt, so that the indexes 0 to count() - 1 each find an
    // item. Placeholders are included, and their widget() is null.
    return static_cast<int>(std::count_if(cells.begin(), cells.end(), [](auto const& stored) {
        return !stored.second.isEmpty();
    }));
}

QLayoutItem* layout::itemAt(int index) const
{
    if (index < 0)
        return nullptr;
    for (auto const& [position, stored] : cells) {
        if (stored.isEmpty())
            continue;
        if (index-- == 0)
            return const_cast<cell*>(&stored);
    }
    return nullptr;
}

QLayoutItem* layout::takeAt(int)
{
    // The cells live inside the map, so none can be handed over for the caller to delete. The
    // usual loop that takes items until null ends at once.
    return nullptr;
}

void layout::store(cell const& c, cell_position position)
{
    auto existing = cells.find(position);
    if (existing != cells.end()) {
        // The widget that sat here is no longer in this cell.
        QWidget* previous = existing->second.content;
        if (previous != nullptr && previous != c.content.data()) {
            // The entry goes only if it still points to this cell, since the widget may have been
            // put into another cell meanwhile.
            auto entry = widgets_in_cells.find(previous);
            if (entry != widgets_in_cells.end() && entry->second == &existing->second)
                widgets_in_cells.erase(entry);
        }
        // Assigning in place keeps the cell's address, which the registry and the click handlers
        // hold.
        existing->second = c;
    } else {
        existing = cells.emplace(position, c).first;
    }
    cell& stored = existing->second;
    // The stored cell takes its position from the key, whatever the copied one carried.
    stored.column = position.column;
    stored.row = position.row;

    if (QWidget* widget = stored.content) {
        // A widget that moves to another cell just gets its entry redirected. The destroyed
        // handler is connected for new entries and uses the pointer only as a key, because the
        // widget is already being torn down by then.
        auto [entry, inserted] = widgets_in_cells.insert_or_assign(widget, &stored);
        if (inserted)
            QObject::connect(widget, &QObject::destroyed, [widget]() { widgets_in_cells.erase(widget); });
    }
}

void layout::grow_lists(int column, int row)
{
    grown_entry(column_widths, column);
    grown_entry(row_heights, row);
}

void layout::advance_cursor()
{
    // With wrap 2 and direction false, (column, row) goes (0,0), (1,0), (0,1); with direction true
    // it goes (0,0), (0,1), (1,0).
    int& along = direction ? cursor.row : cursor.column;
    int& across = direction ? cursor.column : cursor.row;
    ++along;
    if (wrap > 0 && along >= wrap) {
        along = 0;
        ++across;
    }
}

void layout::skip_taken_positions()
{
    for (;;) {
        // A missing or empty cell ends the search, so holes are filled before the grid grows.
        auto found = cells.find(cursor);
        if (found == cells.end() || found->second.isEmpty())
            return;
        advance_cursor();
    }
}

void layout::add_(cell c)
{
    adopt(c.content, parentWidget());
    c.owner = this;
    // Needed here although add_ ends with the same call: an add at a given position may have taken
    // the cursor's place since.
    skip_taken_positions();
    cell_position position = cursor;
    store(c, position);
    recalc_spannings();
    // Set after recalc_spannings, whose own calls of add_ for placeholders and holes overwrite
    // last_position.
    last_position = position;
    // Makes the entries that the requests below index. A request of 0 or less leaves the present
    // size alone.
    grow_lists(position.column, position.row);
    if (c.column_width_request > 0)
        column_widths[position.column] = c.column_width_request;
    if (c.row_height_request > 0)
        row_heights[position.row] = c.row_height_request;
    // Leaves the rest of the line open: from (2,0) the cursor goes to (0,1) row by row, or to
    // (3,0) column by column.
    if (c.newline) {
        if (direction)
            cursor = {cursor.column + 1, 0};
        else
            cursor = {0, cursor.row + 1};
    } else {
        advance_cursor();
    }
    skip_taken_positions();
}

// Leaves the cursor where it is. skip_recalc is for recalc_spannings, which would otherwise call
// itself again for each placeholder.
void layout::add_(cell c, unsigned int column, unsigned int row, bool skip_recalc)
{
    adopt(c.content, parentWidget());
    c.owner = this;
    cell_position position{static_cast<int>(column), static_cast<int>(row)};
    store(c, position);
    if (!skip_recalc)
        recalc_spannings();
    grow_lists(position.column, position.row);
    // Comes last for the same reason as in the other add_.
    last_position = position;
}

void layout::recalc_spannings()
{
    cell placeholder;
    placeholder.covered = true;

    for (auto it = cells.begin(); it != cells.end(); ++it) {
        cell_position origin = it->first;
        int column_span = it->second.column_span, row_span = it->second.row_span;
        if (column_span <= 0 || row_span <= 0)
            continue;
        // A cell at (0,1) with column_span 2 puts a placeholder at (1,1). It replaces whatever was
        // stored there, and store() drops that widget's registry entry. The lists grow to cover
        // the span.
        for (int i = 0; i < column_span; ++i)
            for (int j = 0; j < row_span; ++j)
                if (i != 0 || j != 0)
                    add_(placeholder, origin.column + i, origin.row + j, true);
    }

    // Filling a hole reruns this whole procedure; the grids are small.
    for (int c = 0; c < static_cast<int>(column_widths.size()); ++c)
        for (int r = 0; r < static_cast<int>(row_heights.size()); ++r)
            if (cells.find({c, r}) == cells.end())
                add_(cell(), c, r, false);
}

QLayout* layout::add(QLayout* content_layout, int column, int row)
{
    // A cell holds a widget, so the layout travels in a carrier. The layout itself is returned for
    // the caller to fill.
    add_(cell(carrier_for(content_layout)), column, row, false);
    return content_layout;
}

QWidget* layout::carrier_for(QLayout* content_layout)
{
    auto carrier = new QWidget;
    carrier->setLayout(content_layout);
    return carrier;
}

void layout::connect_click(QAbstractButton* button, std::function<void()> const& click, cell* stored)
{
    if (!click)
        return;
    // stored must be the cell in the map and not a passed copy, because its address is kept.
    // current_cell is set first so that the callback can tell which cell was clicked, and with the
    // grid as context the connection ends with it.
    QObject::connect(button, &QAbstractButton::clicked, this, [click, stored]() {
        current_cell = stored;
        click();
    });
}

void layout::setGeometry(QRect const&)
{
    // The given rectangle is not used; the whole parent widget is divided up.
    QWidget* parent = parentWidget();
    if (parent == nullptr)
        return;
    QSize parent_size = parent->size();
    if (parent_size == last_parent_size) {
        // Qt asks again and again for one size: at most five passes.
        if (unchanged_passes > 3)
            return;
        ++unchanged_passes;
    } else {
        // A new size starts the count again, so changed lists take effect after a bounce.
        unchanged_passes = 0;
    }
    last_parent_size = parent_size;

    if (column_widths.empty() || row_heights.empty())
        return;

    auto shares = [](std::vector<int> const& list, int room) {
        // Entries of 0 share what the fixed ones leave: {80, 0, 0} in 300 gives 80, 110, 110. The
        // division happens only for an entry of 0, so automatic is at least 1. Too little room
        // gives negative shares, and the widget sizes are cut off at 0 further down.
        float free_room = float(room) - float(std::accumulate(list.begin(), list.end(), 0));
        int automatic = static_cast<int>(std::count(list.begin(), list.end(), 0));
        std::vector<float> sizes(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            sizes[i] = list[i] != 0 ? float(list[i]) : free_room / float(automatic);
        return sizes;
    };
    std::vector<float> column_sizes = shares(column_widths, parent_size.width());
    std::vector<float> row_sizes = shares(row_heights, parent_size.height());

    // The override replaces the first column only: {60, 100} with span 2 and override 30 gives
    // 130. A span past the end of the list is cut short.
    auto span_of = [](std::vector<float> const& sizes, int first, int span, float first_override) {
        float sum = 0;
        for (int i = first; i < first + span && i < static_cast<int>(sizes.size()); ++i)
            sum += (i == first && first_override > 0) ? first_override : sizes[i];
        return sum;
    };
    // Along one axis: fixed size aligned by the margins, or stretched.
    auto place = [](float start, float span, float fixed, float margin_before, float margin_after,
                    float padding_before, float padding_after, float& position, float& extent) {
        // Start 100, span 200 and fixed size 50 give 175 with no margin set, 240 with an after
        // margin of 10, and 110 with a before margin of 10. With both set the position is the
        // start.
        bool before_set = margin_before >= 0, after_set = margin_after >= 0;
        if (fixed > 0) {
            extent = fixed;
            if (!before_set && !after_set)
                position = start + span / 2 - fixed / 2;
            else if (after_set && !before_set)
                position = start + span - fixed - margin_after;
            else if (before_set && !after_set)
                position = start + margin_before;
            else
                position = start;
        } else {
            // Unset margins count as 0 here: start 0, span 100, margins 5 and paddings 3 give
            // position 8 and extent 84.
            position = start + std::max(margin_before, 0.f) + padding_before;
            extent = span - std::max(margin_before, 0.f) - std::max(margin_after, 0.f) -
                     padding_before - padding_after;
        }
    };

    float y = 0;
    for (int r = 0; r < static_cast<int>(row_sizes.size()); ++r) {
        float x = 0;
        for (int c = 0; c < static_cast<int>(column_sizes.size()); ++c) {
            auto found = cells.find({c, r});
            if (found == cells.end())
                continue;
            cell& laid = found->second;
            // cell_column_width acts on this cell alone, but x moves on by the resulting span, so
            // the widgets to its right shift with it.
            float span_width = laid.column_span > 0
                                   ? span_of(column_sizes, c, laid.column_span, float(laid.cell_column_width))
                                   : 0;
            float span_height = laid.row_span > 0 ? span_of(row_sizes, r, laid.row_span, 0) : 0;

            float x_at, w, y_at, h;
            place(x, span_width, laid.width, laid.margin_left, laid.margin_right, laid.padding_left,
                  laid.padding_right, x_at, w);
            place(y, span_height, laid.height, laid.margin_top, laid.margin_bottom, laid.padding_top,
                  laid.padding_bottom, y_at, h);

            QWidget* widget = laid.content;
            if (widget != nullptr) {
                // The offset moves the widget only; its background and its neighbours stay put.
                widget->move(int(float(laid.offset_x) + x_at), int(float(laid.offset_y) + y_at));
                widget->setFixedSize(int(std::max(0.f, w)), int(std::max(0.f, h)));
            }
            if (QWidget* background = laid.background_widget) {
                // The padding is added back, so the background reaches round the widget up to the
                // margins.
                background->move(int(x_at - laid.padding_left), int(y_at - laid.padding_top));
                background->setFixedSize(
                    int(std::max(0.f, w + laid.padding_left + laid.padding_right)),
                    int(std::max(0.f, h + laid.padding_top + laid.padding_bottom)));
                adopt(background, parent);
            }
            if (widget != nullptr) {
                adopt(widget, parent);
                // The background is a sibling in the same parent and would otherwise be able to
                // cover the widget.
                widget->raise();
                // Holes and placeholders take no room: a span already holds them.
                x += span_width;
            }
        }
        // Uses the plain row size, so a cell with a row span does not push the next row down.
        y += row_sizes[r];
    }
}

}  // namespace vg::qt
