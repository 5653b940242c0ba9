#pragma once
// The toolkit's grid layout. Widgets sit in cells addressed by column and
// row; every column and row is either fixed (pixels) or automatic (shares
// what the fixed ones leave, equally). Widgets enter a grid only through
// add(), which takes property lists (vg/widgets/layout_properties.h):
//
//   auto grid = new vg::qt::layout(1, false);        // vertical stack
//   grid->add(label, vg::qt::property::row_height = 20);
//   grid->add(fader);
//   widget->setLayout(grid);
//
// Constructor arguments: wrap (cells per line before the automatic cursor
// wraps, 0 = never) and direction (false: along a row, true: down a column).
// Every placement fills the grid's holes with empty cells and puts covered
// placeholders under spans, so each position of the grid has a stored cell.
//
// GUI thread only. The widget registry and current_cell are process-wide.

#include <vg/widgets/layout_properties.h>

#include <QAbstractButton>
#include <QLayout>
#include <QLayoutItem>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace vg::qt {

class layout;

// Ordered row by row, then left to right.
struct cell_position {
    std::int32_t column = 0;
    std::int32_t row = 0;

    bool operator<(cell_position const& other) const;
    bool operator==(cell_position const& other) const
    {
        return column == other.column && row == other.row;
    }
};

class cell : public QLayoutItem {
public:
    cell();
    explicit cell(QWidget* content);
    cell(cell const&) = default;
    cell& operator=(cell const&) = default;
    // Releases neither the widget nor the background.
    ~cell() override;

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(QRect const&) override;  // the grid places the widgets itself
    QRect geometry() const override;
    bool isEmpty() const override;
    QWidget* widget() override;

    QWidget* background() const { return background_widget; }
    void margin(float all);
    void padding(float all);

    template <typename... Lists>
    void apply_properties(Lists&&... lists)
    {
        apply_property_list(vg::make_property_vector(std::forward<Lists>(lists)...));
    }
    void apply_property_list(vg::property_vector const& list);

    // Change the owning grid's column width and/or row height and make the
    // whole window lay out again. The float is accepted and not used.
    void resize_column(int width, float unused = 0);
    void resize_row(int height, float unused = 0);
    void resize_row_column(int width, int height, float unused = 0);

    bool covered = false;
    // Guarded pointers: a widget deleted while it sits in a grid turns null
    // here and is skipped by every pass.
    QPointer<QWidget> background_widget;
    QPointer<QWidget> content;
    float margin_left = -1, margin_right = -1, margin_top = -1, margin_bottom = -1;  // < 0: unset
    float padding_left = 0, padding_right = 0, padding_top = 0, padding_bottom = 0;
    float width = -1, height = -1;  // > 0: fixed widget size
    int row_span = 1, column_span = 1;
    int column_width_request = -1, row_height_request = -1;  // > 0: fixes the column / row
    int cell_column_width = 0;  // > 0: this cell's width of its first column
    int offset_x = 0, offset_y = 0;
    bool newline = false;
    int row = 0, column = 0;
    vg::qt::layout* owner = nullptr;
};

class layout : public QLayout {
    Q_OBJECT

public:
    layout(QWidget* parent, int wrap, bool direction);
    layout(int wrap, bool direction);
    ~layout() override;

    // Throws vg::exception: widgets enter only through add().
    void addItem(QLayoutItem*) override;
    Qt::Orientations expandingDirections() const override;
    QSize minimumSize() const override;
    void setGeometry(QRect const&) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;  // always null
    int count() const override;
    QSize sizeHint() const override;

    // Places a copy at the next free automatic position.
    void add_(cell c);
    // Places a copy at (column, row); recalc_spannings unless skip_recalc.
    void add_(cell c, unsigned int column, unsigned int row, bool skip_recalc);
    // Rebuilds the placeholders under spans and fills every hole.
    void recalc_spannings();

    // A widget in a cell of its own; returns the widget.
    template <typename T, typename... P,
              typename = std::enable_if_t<std::is_base_of_v<QWidget, T> &&
                                          vg::are_property_arguments<P...>>>
    T* add(T* widget, P&&... properties)
    {
        cell c(widget);
        c.apply_properties(std::forward<P>(properties)...);
        add_(c);
        return widget;
    }

    // A layout, carried by a new plain widget in a cell of its own.
    template <typename L, typename... P,
              typename = std::enable_if_t<std::is_base_of_v<QLayout, L> &&
                                          vg::are_property_arguments<P...>>,
              typename = void>
    L* add(L* content_layout, P&&... properties)
    {
        cell c(carrier_for(content_layout));
        c.apply_properties(std::forward<P>(properties)...);
        add_(c);
        return content_layout;
    }

    // A layout carried by a new plain widget, placed at (column, row).
    QLayout* add(QLayout* content_layout, int column, int row);

    // A button whose click first sets current_cell to its stored cell and
    // then calls `click` (nothing is connected when `click` is empty).
    template <typename T, typename... P,
              typename = std::enable_if_t<std::is_base_of_v<QAbstractButton, T> &&
                                          vg::are_property_arguments<P...>>>
    T* add(T* button, std::function<void()> const& click, vg::property_vector list,
           P&&... properties)
    {
        add(button, std::move(list), std::forward<P>(properties)...);
        connect_click(button, click, &cells[last_position]);
        return button;
    }

    // Every widget placed in any grid, with the stored cell that holds it.
    // Entries go when their widget or their grid is destroyed.
    static std::map<QWidget*, cell*> widgets_in_cells;
    // The stored cell whose button is being clicked; null before the first
    // click and after its grid is destroyed.
    static cell* current_cell;

    std::map<cell_position, cell> cells;
    std::vector<int> row_heights;    // 0 = automatic, > 0 = fixed pixels
    std::vector<int> column_widths;  // 0 = automatic, > 0 = fixed pixels
    cell_position last_position;
    cell_position cursor;
    QSize last_parent_size{-1, -1};
    int unchanged_passes = 0;
    bool direction;
    int wrap;

private:
    static QWidget* carrier_for(QLayout* content_layout);
    void connect_click(QAbstractButton* button, std::function<void()> const& click, cell* stored);
    void store(cell const& c, cell_position position);
    void advance_cursor();
    void skip_taken_positions();
    void grow_lists(int column, int row);
};

}  // namespace vg::qt
