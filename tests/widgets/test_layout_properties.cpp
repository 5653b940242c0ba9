/*
 * Checks the global layout property objects and how a grid cell takes over their values. Assigning
 * to a property, or calling it, stores the value in that one object and yields a list holding a
 * pointer to it; apply_properties then reads whatever the objects hold at that moment. Values thus
 * outlast the statement, and even the test, that set them, so the tests set what they compare.
 * Some properties only change numbers in the cell, others act on its widget or its background.
 */
#include <vg/core/exception.h>
#include <vg/widgets/grid_layout.h>
#include <vg/widgets/layout_properties.h>

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

namespace p = vg::qt::property;

namespace {

TEST(LayoutProperties, IdsFollowTheTableOrder)
{
    // Listed in the order in which the ids are expected to be handed out.
    std::vector<vg::property const*> const table = {
        &p::margin,        &p::margin_top,      &p::margin_bottom,
        &p::margin_left,   &p::margin_right,    &p::padding,
        &p::padding_top,   &p::padding_bottom,  &p::padding_left,
        &p::padding_right, &p::width,           &p::height,
        &p::size,          &p::style_sheet,     &p::background_style_sheet,
        &p::background_disable, &p::row_height, &p::row_span,
        &p::column_span,   &p::column_width,    &p::hide,
        &p::disable,       &p::cell_column_width, &p::newline,
        &p::offset_x,      &p::offset_y,        &p::offset,
        &p::widget_size,   &p::widget_size_as_cell_column_width,
    };
    // Starts at 1 because each entry is compared with the one before it. The ids must be
    // consecutive, but the first may be any number.
    for (std::size_t i = 1; i < table.size(); ++i)
        EXPECT_EQ(table[i]->id, table[i - 1]->id + 1) << "entry " << i;

    vg::property fresh;
    // A property made later gets a higher id than the whole table, so it cannot be mistaken for
    // one of these.
    EXPECT_GT(fresh.id, table.back()->id);
    // A copy keeps its id, and comparing a pointer with a property goes by id, not by address: two
    // objects at different places are equal here.
    vg::property copy = fresh;
    EXPECT_TRUE(&copy == fresh);
    EXPECT_FALSE(&copy == p::margin);
    // A null pointer equals no property and must not be followed.
    EXPECT_FALSE(static_cast<vg::property*>(nullptr) == fresh);
}

TEST(LayoutProperties, ManyValuedFillRule)
{
    // Missing values repeat the last one given: (15, 10) becomes 15, 10, 10, 10 and {1, 2, 3}
    // becomes 1, 2, 3, 3. This is not the CSS rule, under which 15 10 would give 15, 10, 15, 10.
    p::margin(15, 10);
    EXPECT_EQ(p::margin.values, (std::vector<int>{15, 10, 10, 10}));
    p::margin = 7;
    EXPECT_EQ(p::margin.values, (std::vector<int>{7, 7, 7, 7}));
    p::padding = {1, 2, 3};
    EXPECT_EQ(p::padding.values, (std::vector<int>{1, 2, 3, 3}));
    p::padding(4, 3, 2, 1);
    EXPECT_EQ(p::padding.values, (std::vector<int>{4, 3, 2, 1}));
    p::size(30);
    EXPECT_EQ(p::size.values, (std::vector<int>{30, 30}));
    p::offset(3, -4);
    EXPECT_EQ(p::offset.values, (std::vector<int>{3, -4}));

    // Too many values throw, and so do none at all. The extra parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_THROW((p::size = {1, 2, 3}), vg::exception);
    EXPECT_THROW(p::margin = std::initializer_list<int>{}, vg::exception);
    EXPECT_EQ(p::size.values, (std::vector<int>{30, 30})) << "a rejected assignment changes nothing";
}

TEST(LayoutProperties, AssignmentsYieldOneElementLists)
{
    // An assignment yields a list and not the property, so it can be written directly as an
    // argument of apply_properties.
    EXPECT_EQ(p::row_height = 20, vg::property_vector{&p::row_height});
    EXPECT_EQ(p::row_height.value, 20);
    EXPECT_EQ(p::margin(1, 2), vg::property_vector{&p::margin});
    EXPECT_EQ(p::style_sheet = "color:red;", vg::property_vector{&p::style_sheet});
    EXPECT_EQ(p::style_sheet.value, "color:red;");
    // A property named without a value turns into the same kind of list.
    EXPECT_EQ(vg::_convert_to_property_vector(p::newline), vg::property_vector{&p::newline});
}

TEST(LayoutProperties, ListsJoinInArgumentOrder)
{
    vg::property_vector ab = {&p::width, &p::height};
    vg::property_vector c = {&p::hide};
    EXPECT_EQ(vg::make_property_vector(ab, c), (vg::property_vector{&p::width, &p::height, &p::hide}));
    EXPECT_EQ(vg::make_property_vector(p::newline, ab, p::disable),
              (vg::property_vector{&p::newline, &p::width, &p::height, &p::disable}));
    EXPECT_TRUE(vg::make_property_vector().empty());
    // The overloaded comma appends the property on its left to the list on its right, so newline
    // ends up last although it is written first.
    EXPECT_EQ((p::newline, vg::property_vector{&p::width}), (vg::property_vector{&p::width, &p::newline}));
}

TEST(LayoutProperties, AppliedToACell)
{
    vg::qt::cell c;
    // Four values are read as top, right, bottom, left. margin(15, 10) therefore sets the top to
    // 15 and the other three sides to 10.
    c.apply_properties(p::margin(15, 10), p::padding(1, 2, 3, 4), p::width = 50, p::height = 60,
                       p::row_height = 30, p::row_span = 2, p::column_span = 3, p::column_width = 80,
                       p::cell_column_width = 40, p::offset(5, 6), p::newline);
    EXPECT_EQ(c.margin_top, 15.f);
    EXPECT_EQ(c.margin_right, 10.f);
    EXPECT_EQ(c.margin_bottom, 10.f);
    EXPECT_EQ(c.margin_left, 10.f);
    EXPECT_EQ(c.padding_top, 1.f);
    EXPECT_EQ(c.padding_right, 2.f);
    EXPECT_EQ(c.padding_bottom, 3.f);
    EXPECT_EQ(c.padding_left, 4.f);
    EXPECT_EQ(c.width, 50.f);
    EXPECT_EQ(c.height, 60.f);
    EXPECT_EQ(c.row_height_request, 30);
    EXPECT_EQ(c.row_span, 2);
    EXPECT_EQ(c.column_span, 3);
    EXPECT_EQ(c.column_width_request, 80);
    EXPECT_EQ(c.cell_column_width, 40);
    EXPECT_EQ(c.offset_x, 5);
    EXPECT_EQ(c.offset_y, 6);
    EXPECT_TRUE(c.newline);

    // Applied to the same cell, so each one-sided property has to overwrite the side that the
    // four-valued one set before.
    c.apply_properties(p::margin_top = 1, p::margin_bottom = 2, p::margin_left = 3, p::margin_right = 4,
                       p::padding_top = 5, p::padding_bottom = 6, p::padding_left = 7, p::padding_right = 8,
                       p::offset_x = -1, p::offset_y = -2, p::size(70, 80));
    EXPECT_EQ(std::vector<float>({c.margin_top, c.margin_bottom, c.margin_left, c.margin_right}),
              std::vector<float>({1, 2, 3, 4}));
    EXPECT_EQ(std::vector<float>({c.padding_top, c.padding_bottom, c.padding_left, c.padding_right}),
              std::vector<float>({5, 6, 7, 8}));
    EXPECT_EQ(c.offset_x, -1);
    EXPECT_EQ(c.offset_y, -2);
    EXPECT_EQ(c.width, 70.f);
    EXPECT_EQ(c.height, 80.f);
    // The test deletes the background widget itself, as its last use of the cell.
    delete c.background();
}

TEST(LayoutProperties, WidgetActions)
{
    QWidget host;
    auto widget = new QWidget(&host);
    widget->resize(33, 44);
    vg::qt::cell c(widget);
    // Copies the widget's present size of 33x44 into the cell and leaves the cell column width
    // alone; the second action below copies the width there.
    c.apply_properties(p::widget_size);
    EXPECT_EQ(c.width, 33.f);
    EXPECT_EQ(c.height, 44.f);
    EXPECT_EQ(c.cell_column_width, 0);
    c.apply_properties(p::widget_size_as_cell_column_width);
    EXPECT_EQ(c.cell_column_width, 33);

    // With a widget in the cell, size also fixes that widget's minimum and maximum to 21x21.
    // Hiding is named twice to show that a repeated action does no harm.
    c.apply_properties(p::size(21), p::hide, p::disable, p::hide);
    EXPECT_EQ(widget->minimumSize(), QSize(21, 21));
    EXPECT_EQ(widget->maximumSize(), QSize(21, 21));
    EXPECT_TRUE(widget->isHidden());
    EXPECT_FALSE(widget->isEnabled());

    // The order of the arguments matters: disabling appends its declarations to the sheet set just
    // before, and in a style sheet the later declaration wins.
    c.apply_properties(p::background_style_sheet = "color:red;", p::background_disable);
    EXPECT_EQ(c.background()->styleSheet(),
              "color:red;background-color:none;background-image:none;");
    delete c.background();
}

TEST(LayoutProperties, WithoutAWidgetTheWidgetActionsDoNothing)
{
    vg::qt::cell c;
    c.apply_properties(p::size(21), p::hide, p::disable, p::widget_size, p::style_sheet = "color:red;");
    // The numbers are still stored in the cell. widget_size comes after size(21) and has no widget
    // to read, so the 21 stays.
    EXPECT_EQ(c.width, 21.f);
    EXPECT_EQ(c.height, 21.f);
    EXPECT_EQ(c.cell_column_width, 0);
    // A style sheet meant for the missing widget must not land on the background instead.
    EXPECT_EQ(c.background()->styleSheet(), "");
    delete c.background();
}

TEST(LayoutProperties, LaterValuesWinAndUnknownOrEmptyListsChangeNothing)
{
    vg::qt::cell c;
    // Both entries point at the one object, which holds the last value.
    vg::property_vector first = (p::margin_top = 5);
    vg::property_vector second = (p::margin_top = 9);
    c.apply_properties(first, second);
    EXPECT_EQ(c.margin_top, 9.f);
    // Within one call the compiler picks the order of the assignments; the
    // cell still sees one value, the one held at the time of applying.
    c.apply_properties(p::margin_top = 5, p::margin_top = 9);
    EXPECT_EQ(c.margin_top, float(p::margin_top.value));

    // Naming a property without assigning carries its old value.
    p::margin_top = 9;
    // Cleared first, so that the 9 below can only come from applying the property again.
    c.margin_top = 0;
    c.apply_properties(vg::property_vector{&p::margin_top});
    EXPECT_EQ(c.margin_top, 9.f);

    // Has an id of its own that the cell does not know, so its 77 must not end up in any field.
    vg::property_type<int, 1> stranger;
    stranger = 77;
    vg::qt::cell untouched;
    untouched.apply_properties(vg::property_vector{&stranger}, vg::make_property_vector());
    // Gives the default values to compare with, so the test need not know them.
    vg::qt::cell fresh;
    EXPECT_EQ(untouched.margin_top, fresh.margin_top);
    EXPECT_EQ(untouched.width, fresh.width);
    EXPECT_EQ(untouched.row_span, fresh.row_span);
    EXPECT_EQ(untouched.offset_x, fresh.offset_x);
    for (auto* made : {&c, &untouched, &fresh})
        delete made->background();
}

}  // namespace
