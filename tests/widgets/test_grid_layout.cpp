/*
 * Checks a grid layout that places widgets by itself, sizes its columns and rows from properties,
 * and records which cell each widget is in. Adding a widget moves a cursor along the wrap
 * direction and enters the widget in a static registry, while the geometry is worked out later in
 * setGeometry(). The registry and the current cell are shared by all grids, so several tests check
 * that deleted or replaced widgets and destroyed grids leave nothing behind in them. Most hosts
 * are never shown, so these tests start the layout pass themselves after adding.
 */
#include <vg/core/exception.h>
#include <vg/widgets/grid_layout.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace p = vg::qt::property;
using vg::qt::cell;
using vg::qt::cell_position;
using vg::qt::layout;

namespace {

// Looks the widget up in the registry shared by all grids; (-1, -1) means that it has no entry,
// and no test places a widget there.
QPoint position_of(QWidget* widget)
{
    auto entry = layout::widgets_in_cells.find(widget);
    if (entry == layout::widgets_in_cells.end())
        return {-1, -1};
    return {entry->second->column, entry->second->row};
}

// A grid on a host widget of the given size, laid out on demand.
struct grid_fixture {
    // The host owns the grid as its layout and deletes it along with the added widgets. Being
    // hidden, it gets no layout pass from a show event.
    explicit grid_fixture(int wrap, bool direction, QSize size = {300, 200})
    {
        host.resize(size);
        grid = new layout(&host, wrap, direction);
    }
    QWidget* widget() { return new QWidget; }
    // The empty rectangle is enough because the pass takes its room from the host's size, as the
    // expected geometries show.
    void lay_out() { grid->setGeometry(QRect()); }

    QWidget host;
    layout* grid;
};

TEST(GridLayout, CellPositionsOrderRowByRow)
{
    // Rows are compared before columns, so walking the sorted cells goes row by row. A position
    // must not be less than itself, or it could not serve as a key of the cell map.
    EXPECT_TRUE((cell_position{5, 0} < cell_position{0, 1}));
    EXPECT_TRUE((cell_position{0, 1} < cell_position{1, 1}));
    EXPECT_FALSE((cell_position{1, 1} < cell_position{1, 1}));
    EXPECT_TRUE((cell_position{-1, 1} < cell_position{0, 1}));
}

TEST(GridLayout, AutomaticPlacementFollowsWrapAndDirection)
{
    // Wrap is the number of cells in a line, and 0 means no wrapping. Without the direction flag a
    // line is a row; with it a line is a column, so wrap 2 gives (0,0), (0,1), then (1,0).
    struct Case {
        int wrap;
        bool direction;
        std::vector<QPoint> positions;  // column, row
    };
    std::vector<Case> const cases = {
        {2, false, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {1, true, {{0, 0}, {1, 0}, {2, 0}}},
        {1, false, {{0, 0}, {0, 1}, {0, 2}}},
        {0, false, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {2, true, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
    };
    for (auto const& c : cases) {
        grid_fixture f(c.wrap, c.direction);
        for (QPoint expected : c.positions) {
            QWidget* added = f.grid->add(f.widget());
            EXPECT_EQ(position_of(added), expected) << "wrap " << c.wrap << " direction " << c.direction;
            EXPECT_EQ(added->parentWidget(), &f.host);
        }
        EXPECT_EQ(f.grid->count(), int(c.positions.size()));
    }
}

TEST(GridLayout, NewlineWrapsAtOnce)
{
    grid_fixture f(3, false);
    // The property acts after its own widget: that one still goes to (0, 0), and the next starts a
    // new row, or a new column when the direction flag is set.
    f.grid->add(f.widget(), p::newline);
    EXPECT_EQ(position_of(f.grid->add(f.widget())), QPoint(0, 1));

    grid_fixture down(3, true);
    down.grid->add(down.widget(), p::newline);
    EXPECT_EQ(position_of(down.grid->add(down.widget())), QPoint(1, 0));
}

TEST(GridLayout, SpansLeavePlaceholders)
{
    grid_fixture f(2, false);
    QWidget* wide = f.grid->add(f.widget(), p::column_span = 2);
    QWidget* next = f.grid->add(f.widget());
    EXPECT_EQ(position_of(wide), QPoint(0, 0));
    // The second column of the span gets a cell without a widget that is marked as covered. This
    // keeps automatic placement out of it, so the next widget goes to (0, 1).
    EXPECT_TRUE(f.grid->cells.at({1, 0}).covered);
    EXPECT_EQ(f.grid->cells.at({1, 0}).widget(), nullptr);
    EXPECT_EQ(position_of(next), QPoint(0, 1));
    EXPECT_EQ(f.grid->count(), 3) << "placeholders count";

    // A span beyond the grid grows it.
    grid_fixture tall(1, false);
    // The span reaches rows 0 to 2 of a grid that had no rows yet, so two covered cells follow and
    // the next free place is row 3.
    tall.grid->add(tall.widget(), p::row_span = 3);
    EXPECT_EQ(tall.grid->row_heights.size(), 3u);
    EXPECT_TRUE(tall.grid->cells.at({0, 2}).covered);
    EXPECT_EQ(position_of(tall.grid->add(tall.widget())), QPoint(0, 3));
}

TEST(GridLayout, ExplicitPlacementIsSkippedAndHolesAreReused)
{
    grid_fixture f(2, false);
    f.grid->add(f.widget());
    f.grid->add_(cell(f.widget()), 1, 0, false);
    // An explicit add updates last_position but not the cursor. The next automatic add therefore
    // tries (1, 0), finds it taken and moves on to (0, 1).
    EXPECT_EQ(f.grid->last_position, (cell_position{1, 0}));
    EXPECT_EQ(position_of(f.grid->add(f.widget())), QPoint(0, 1));

    // Explicit placement far out leaves holes, which later adds fill in turn.
    grid_fixture holes(2, false);
    QWidget* corner = holes.widget();
    holes.grid->add_(cell(corner), 1, 1, false);
    EXPECT_EQ(holes.grid->column_widths.size(), 2u);
    EXPECT_EQ(holes.grid->row_heights.size(), 2u);
    EXPECT_EQ(position_of(holes.grid->add(holes.widget())), QPoint(0, 0));
    // The cell is in the map although nothing was put there, so being in the map does not mean
    // being occupied; isEmpty() has to be asked.
    ASSERT_TRUE(holes.grid->cells.count({1, 0}));
    EXPECT_TRUE(holes.grid->cells.at({1, 0}).isEmpty()) << "a hole";
    EXPECT_EQ(holes.grid->count(), 2) << "holes are not counted";
    EXPECT_EQ(position_of(holes.grid->add(holes.widget())), QPoint(1, 0));
    EXPECT_EQ(position_of(holes.grid->add(holes.widget())), QPoint(0, 1));
    EXPECT_EQ(position_of(holes.grid->add(holes.widget())), QPoint(0, 2)) << "(1, 1) is taken";
    EXPECT_EQ(position_of(corner), QPoint(1, 1));
}

TEST(GridLayout, RequestsFixColumnsAndRows)
{
    grid_fixture f(2, false);
    f.grid->add(f.widget(), p::column_width = 80, p::row_height = 30);
    f.grid->add(f.widget());
    f.grid->add(f.widget(), p::row_height = 40);
    f.grid->add(f.widget(), p::column_width = 0);
    // Zero stands for an automatic size. The third widget fixes row 1 at 40, and the fourth, which
    // asks for no height, leaves that in place.
    EXPECT_EQ(f.grid->column_widths, (std::vector<int>{80, 0}));
    EXPECT_EQ(f.grid->row_heights, (std::vector<int>{30, 40}));
    // The minimum adds up the fixed sizes, 80 + 0 across and 30 + 40 down; the automatic column
    // adds nothing to it.
    EXPECT_EQ(f.grid->minimumSize(), QSize(80, 70));
    EXPECT_EQ(f.grid->sizeHint(), QSize(100, 70));
}

TEST(GridLayout, ItemInterface)
{
    grid_fixture f(3, false);
    QWidget* a = f.grid->add(f.widget());
    // This hole lies between the two widgets in cell order, so index 1 must skip it and give the
    // second widget.
    f.grid->add_(cell(), 1, 0, false);  // a hole
    QWidget* b = f.widget();
    f.grid->add_(cell(b), 0, 1, false);
    EXPECT_EQ(f.grid->count(), 2);
    EXPECT_EQ(f.grid->itemAt(0)->widget(), a);
    EXPECT_EQ(f.grid->itemAt(1)->widget(), b);
    EXPECT_EQ(f.grid->itemAt(-1), nullptr);
    EXPECT_EQ(f.grid->itemAt(f.grid->count()), nullptr);
    // takeAt() gives nothing back and removes nothing, so the usual loop that empties a layout by
    // calling takeAt(0) ends at once and leaves the cells as they are.
    EXPECT_EQ(f.grid->takeAt(0), nullptr);
    EXPECT_EQ(f.grid->count(), 2);

    auto cells_before = f.grid->cells.size();
    try {
        f.grid->addWidget(new QLabel("refused"));
        FAIL() << "no throw";
    } catch (vg::exception const& e) {
        EXPECT_STREQ(e.what(), "This layout works different. Use add() instead.");
    }
    EXPECT_EQ(f.grid->cells.size(), cells_before);
}

TEST(GridLayout, CellItemDefaults)
{
    cell c;
    EXPECT_EQ(c.sizeHint(), QSize(100, 100));
    EXPECT_EQ(c.minimumSize(), QSize(100, 100));
    EXPECT_EQ(c.maximumSize(), QSize(100, 100));
    EXPECT_EQ(c.geometry(), QRect(0, 0, 100, 100));
    EXPECT_EQ(c.expandingDirections(), Qt::Horizontal | Qt::Vertical);
    EXPECT_TRUE(c.isEmpty());
    // A covered cell has no widget and yet is not empty. This is why placeholders are counted and
    // holes are not.
    c.covered = true;
    EXPECT_FALSE(c.isEmpty());
    ASSERT_NE(c.background(), nullptr);
    EXPECT_EQ(c.background()->parentWidget(), nullptr);
    cell other;
    EXPECT_NE(other.background(), c.background()) << "each cell has its own";
    // These cells belong to no grid and their backgrounds have no parent that would delete them,
    // so the test does it.
    delete c.background();
    delete other.background();
}

TEST(GridLayout, AutomaticColumnsShareWhatIsLeft)
{
    grid_fixture f(3, false, {300, 200});
    QWidget* first = f.grid->add(f.widget(), p::column_width = 100);
    QWidget* second = f.grid->add(f.widget());
    QWidget* third = f.grid->add(f.widget());
    f.lay_out();
    // The fixed column takes 100 of the 300 pixels, and the two automatic ones share the other 200
    // equally.
    EXPECT_EQ(first->geometry(), QRect(0, 0, 100, 200));
    EXPECT_EQ(second->geometry(), QRect(100, 0, 100, 200));
    EXPECT_EQ(third->geometry(), QRect(200, 0, 100, 200));

    grid_fixture fixed(2, false, {300, 200});
    fixed.grid->add(fixed.widget(), p::column_width = 100);
    QWidget* right = fixed.grid->add(fixed.widget(), p::column_width = 100);
    fixed.lay_out();
    // With no automatic column, the 100 pixels left over stay unused and the fixed widths are not
    // stretched.
    EXPECT_EQ(right->geometry(), QRect(100, 0, 100, 200));
}

TEST(GridLayout, FixedWidthAlignsByMargins)
{
    // A widget of width 50 in a column of 100 is centred at (100 - 50) / 2 = 25. A right margin
    // alone pushes it to the end, 100 - 50 - 10 = 40; a left margin alone puts it at 10.
    struct Case {
        vg::property_vector margins;
        int x;
    };
    // Each list names a different shared object, so the values stay put.
    std::vector<Case> const cases = {
        {{}, 25},
        {p::margin_right = 10, 40},
        {p::margin_left = 10, 10},
    };
    for (auto const& c : cases) {
        grid_fixture f(1, false, {100, 100});
        QWidget* w = f.grid->add(f.widget(), p::width = 50, c.margins);
        f.lay_out();
        EXPECT_EQ(w->geometry(), QRect(c.x, 0, 50, 100)) << "case x " << c.x;
    }
    grid_fixture both(1, false, {100, 100});
    QWidget* w = both.grid->add(both.widget(), p::width = 50, p::margin_left = 10, p::margin_right = 10);
    both.lay_out();
    EXPECT_EQ(w->x(), 0) << "both margins set: at the column's start";

    grid_fixture vertical(1, false, {100, 100});
    QWidget* v = vertical.grid->add(vertical.widget(), p::height = 30, p::margin_bottom = 5);
    vertical.lay_out();
    // The same rule applies downwards: a bottom margin alone gives y = 100 - 30 - 5 = 65.
    EXPECT_EQ(v->geometry(), QRect(0, 65, 100, 30));
}

TEST(GridLayout, StretchingCellWithPaddingAndBackground)
{
    grid_fixture f(1, false, {100, 60});
    QWidget* w = f.grid->add(f.widget(), p::margin_left = 5, p::padding_left = 2, p::padding_right = 2,
                             p::padding_top = 3, p::padding_bottom = 0, p::offset(4, 6));
    f.lay_out();
    cell const& c = f.grid->cells.at({0, 0});
    // Across, 100 less the margin of 5 leaves 95, and less 2 + 2 of padding leaves 91, starting at
    // 5 + 2 = 7. Down, 60 - 3 = 57. The offset is then added to the position.
    EXPECT_EQ(w->geometry(), QRect(7 + 4, 3 + 6, 91, 57)) << "offsets move the widget only";
    // The background fills the cell inside its margin, so it lies under the padding too and
    // ignores the offset.
    EXPECT_EQ(c.background()->geometry(), QRect(5, 0, 95, 60));
    EXPECT_EQ(c.background()->parentWidget(), &f.host);
}

TEST(GridLayout, HolesTakeNoRoomAndSpansDo)
{
    grid_fixture f(3, false, {300, 100});
    QWidget* left = f.grid->add(f.widget());
    f.grid->add_(cell(), 1, 0, false);
    QWidget* right = f.widget();
    f.grid->add_(cell(right), 2, 0, false);
    f.lay_out();
    EXPECT_EQ(left->geometry(), QRect(0, 0, 100, 100));
    // All three columns are 100 wide, but the hole is skipped when the row is laid out, so the
    // third column's widget moves up to x = 100 and keeps its width.
    EXPECT_EQ(right->geometry(), QRect(100, 0, 100, 100));

    grid_fixture spans(3, false, {300, 100});
    QWidget* wide = spans.grid->add(spans.widget(), p::column_span = 2);
    QWidget* after = spans.grid->add(spans.widget());
    spans.lay_out();
    EXPECT_EQ(wide->geometry(), QRect(0, 0, 200, 100));
    EXPECT_EQ(after->geometry(), QRect(200, 0, 100, 100));

    grid_fixture own(2, false, {300, 100});
    // cell_column_width replaces the column's width for this one cell. The neighbour starts at 40,
    // yet its width is still 300 - 100 = 200, worked out from the column's own 100.
    QWidget* narrow = own.grid->add(own.widget(), p::column_width = 100, p::cell_column_width = 40);
    QWidget* next = own.grid->add(own.widget());
    own.lay_out();
    EXPECT_EQ(narrow->geometry(), QRect(0, 0, 40, 100));
    EXPECT_EQ(next->geometry(), QRect(40, 0, 200, 100)) << "the column keeps its share";
}

TEST(GridLayout, RowsShareAndNegativeSizesClampToZero)
{
    grid_fixture f(1, false, {100, 90});
    QWidget* top = f.grid->add(f.widget(), p::row_height = 30);
    QWidget* middle = f.grid->add(f.widget());
    // The first number is the vertical margin and the second the horizontal one. The widget starts
    // at x = 60 and y = 30 + 30 + 40 = 100; its width of 100 - 120 and height of 30 - 80 are
    // negative and become 0.
    QWidget* bottom = f.grid->add(f.widget(), p::margin(40, 60));
    f.lay_out();
    EXPECT_EQ(top->geometry(), QRect(0, 0, 100, 30));
    EXPECT_EQ(middle->geometry(), QRect(0, 30, 100, 30));
    EXPECT_EQ(bottom->pos(), QPoint(60, 100));
    EXPECT_EQ(bottom->size(), QSize(0, 0));
}

TEST(GridLayout, AtMostFivePassesPerParentSize)
{
    grid_fixture f(1, false, {100, 100});
    QWidget* w = f.grid->add(f.widget());
    for (int pass = 0; pass < 5; ++pass) {
        // Moving the widget away makes a pass visible: a pass that does its work brings it back to
        // (0, 0), and a skipped one leaves it at (50, 50).
        w->move(50, 50);
        f.lay_out();
        EXPECT_EQ(w->pos(), QPoint(0, 0)) << "pass " << pass;
    }
    w->move(50, 50);
    f.lay_out();
    EXPECT_EQ(w->pos(), QPoint(50, 50)) << "sixth pass does nothing";

    // A new host size starts a new count. Code that changes cells at an unchanged size cannot rely
    // on a further setGeometry() call to apply them.
    f.host.resize(120, 100);
    f.lay_out();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 120, 100));
}

TEST(GridLayout, LaysOutAShownWindow)
{
    QWidget window;
    // The grid has no host when the widgets are added, so they get the window as parent later,
    // once the layout is installed.
    auto grid = new layout(2, false);
    auto title = grid->add(new QLabel("Title"), p::column_span = 2, p::row_height = 20);
    auto left = grid->add(new QLabel("left"), p::column_width = 60);
    auto right = grid->add(new QLabel("right"));
    auto hidden = grid->add(new QLabel("hidden"), p::hide);
    window.setLayout(grid);
    window.resize(200, 120);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(title->geometry(), QRect(0, 0, 200, 20));
    // Below the title, 120 - 20 = 100 pixels are shared by two automatic rows. The row of the
    // hidden label keeps its share, so this one is 50 tall.
    EXPECT_EQ(left->geometry(), QRect(0, 20, 60, 50));
    EXPECT_EQ(right->geometry(), QRect(60, 20, 140, 50));
    for (QWidget* shown : {title, left, right}) {
        EXPECT_EQ(shown->parentWidget(), &window);
        EXPECT_TRUE(shown->isVisible());
    }
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_EQ(grid->minimumSize(), QSize(60, 20));
}

// Counts the resize events a widget receives.
struct resize_counter : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            ++count;
        // The event is passed on, so the window still handles its resize as usual.
        return false;
    }
    int count = 0;
};

TEST(GridLayout, ResizingAColumnOrRowBouncesTheWindowOnlyOnChange)
{
    QWidget window;
    auto outer = new QVBoxLayout(&window);
    auto inner_host = new QWidget;
    outer->addWidget(inner_host);
    auto grid = new layout(inner_host, 2, false);
    grid->add(new QLabel("a"), p::column_width = 50, p::row_height = 20);
    grid->add(new QLabel("b"));
    window.resize(200, 100);
    window.show();
    QApplication::processEvents();

    resize_counter counter;
    window.installEventFilter(&counter);
    cell& first = grid->cells.at({0, 0});

    first.resize_column(50);
    EXPECT_EQ(counter.count, 0) << "unchanged width";
    first.resize_column(70);
    EXPECT_EQ(grid->column_widths[0], 70);
    // A change is applied by resizing the window away and back, which sends two resize events and
    // leaves it at its old size. An unchanged value must return early, or every call would cause
    // this extra layout work.
    EXPECT_EQ(counter.count, 2);
    EXPECT_EQ(window.size(), QSize(200, 100));

    first.resize_row(20);
    EXPECT_EQ(counter.count, 2);
    first.resize_row(35);
    EXPECT_EQ(grid->row_heights[0], 35);
    EXPECT_EQ(counter.count, 4);

    first.resize_row_column(70, 35);
    EXPECT_EQ(counter.count, 4);
    // The width is already 70 and just the row height differs, which costs a single bounce of two
    // events.
    first.resize_row_column(70, 25);
    EXPECT_EQ(grid->row_heights[0], 25) << "one changed value is applied";
    EXPECT_EQ(counter.count, 6);

    cell& second = grid->cells.at({1, 0});
    second.resize_column(30);
    EXPECT_EQ(grid->column_widths, (std::vector<int>{70, 30}));
    window.removeEventFilter(&counter);
}

TEST(GridLayout, ButtonClickSetsTheCurrentCell)
{
    grid_fixture f(2, false);
    f.grid->add(f.widget());
    int clicks = 0;
    cell* seen = nullptr;
    auto button = f.grid->add(new QPushButton("go"), [&]() {
        ++clicks;
        // Reading the current cell inside the callback shows that it is set before the callback
        // runs, so a handler can tell which cell it was called from.
        seen = layout::current_cell;
    }, p::row_height = 25);
    // An empty function is accepted, and such a button leaves the current cell alone when clicked.
    auto silent = f.grid->add(new QPushButton("silent"), std::function<void()>(), vg::make_property_vector());
    EXPECT_EQ(f.grid->row_heights[0], 25);
    button->click();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(seen, &f.grid->cells.at({1, 0}));
    EXPECT_EQ(layout::current_cell, seen);
    silent->click();
    EXPECT_EQ(layout::current_cell, seen);
}

TEST(GridLayout, AddingLayoutsWrapsThemInPlainWidgets)
{
    grid_fixture f(2, false);
    auto inner = new QVBoxLayout;
    // The layout comes back to the caller as it was given, while the cell holds a plain widget
    // that carries it. Properties such as the span apply to that widget's cell.
    EXPECT_EQ(f.grid->add(inner, p::column_span = 2), inner);
    QWidget* carrier = f.grid->cells.at({0, 0}).widget();
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->layout(), inner);
    EXPECT_TRUE(f.grid->cells.at({1, 0}).covered);

    auto placed = new QVBoxLayout;
    // The numbers are column and row, in this order, as in the cell positions.
    f.grid->add(placed, 1, 2);
    ASSERT_NE(f.grid->cells.at({1, 2}).widget(), nullptr);
    EXPECT_EQ(f.grid->cells.at({1, 2}).widget()->layout(), placed);
    // The span filled both columns of row 0, so the cursor had already wrapped to (0, 1) and has
    // to stay there.
    EXPECT_EQ(f.grid->cursor, (cell_position{0, 1})) << "explicit placement leaves the cursor";
}

TEST(GridLayout, DeletedWidgetsLeaveNoDanglingEntries)
{
    grid_fixture f(2, false, {200, 100});
    QWidget* doomed = f.grid->add(f.widget());
    QWidget* kept = f.grid->add(f.widget());
    ASSERT_EQ(layout::widgets_in_cells.count(doomed), 1u);
    delete doomed;
    EXPECT_EQ(layout::widgets_in_cells.count(doomed), 0u);
    // The cell stays in the map but is empty after the deletion, so it is no longer counted.
    EXPECT_EQ(f.grid->count(), 1);
    f.lay_out();
    EXPECT_EQ(kept->geometry(), QRect(0, 0, 100, 100)) << "the emptied cell takes no room";
    QWidget* refill = f.grid->add(f.widget());
    // The cursor is already past (0, 0), so the emptied cell is not filled again; holes are reused
    // just when they lie ahead of the cursor.
    EXPECT_EQ(position_of(refill), QPoint(0, 1));

    // A destroyed grid takes its registry entries and the current cell along.
    QWidget* survivor = nullptr;
    {
        QWidget host;
        auto grid = new layout(&host, 1, false);
        survivor = grid->add(new QPushButton("b"), [] {}, vg::make_property_vector());
        static_cast<QPushButton*>(survivor)->click();
        ASSERT_NE(layout::current_cell, nullptr);
        // Freed from the host, the button outlives the grid. Its entry can then disappear only
        // through the grid's destruction and not through its own.
        survivor->setParent(nullptr);
        delete grid;
        EXPECT_EQ(layout::widgets_in_cells.count(survivor), 0u);
        // The current cell was a cell of this grid, so keeping the pointer would leave it aimed at
        // freed memory for the next reader.
        EXPECT_EQ(layout::current_cell, nullptr);
    }
    delete survivor;
}

TEST(GridLayout, ReplacedWidgetLosesItsEntry)
{
    grid_fixture f(2, false);
    QWidget* first = f.grid->add(f.widget());
    QWidget* second = f.widget();
    // Putting a cell on a taken position replaces the old one. The old widget loses its entry but
    // is not destroyed, so the test deletes it at the end.
    f.grid->add_(cell(second), 0, 0, false);
    EXPECT_EQ(layout::widgets_in_cells.count(first), 0u);
    EXPECT_EQ(position_of(second), QPoint(0, 0));
    delete first;
}

}  // namespace
