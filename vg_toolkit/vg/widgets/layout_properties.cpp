#include <vg/widgets/layout_properties.h>

#include <vg/core/exception.h>
#include <vg/widgets/grid_layout.h>

#include <string>

namespace vg {

namespace {
// Constant-initialised, so it is 0 before any property is made.
std::int32_t next_property_id = 0;
}  // namespace

property::property() : id(next_property_id++) {}

std::vector<property*> property::operator,(std::vector<property*> list)
{
    list.push_back(this);
    return list;
}

bool operator==(property* entry, property const& predefined)
{
    return entry != nullptr && entry->id == predefined.id;
}

void throw_property_value_count(int given, int capacity)
{
    throw vg::exception("A layout property takes 1 to " + std::to_string(capacity) +
                        " values, not " + std::to_string(given) + ".");
}

}  // namespace vg

// Made in this order at program start: their ids follow it.
namespace vg::qt::property {

vg::property_type<int, 4> margin;
vg::property_type<int, 1> margin_top;
vg::property_type<int, 1> margin_bottom;
vg::property_type<int, 1> margin_left;
vg::property_type<int, 1> margin_right;
vg::property_type<int, 4> padding;
vg::property_type<int, 1> padding_top;
vg::property_type<int, 1> padding_bottom;
vg::property_type<int, 1> padding_left;
vg::property_type<int, 1> padding_right;
vg::property_type<int, 1> width;
vg::property_type<int, 1> height;
vg::property_type<int, 2> size;
vg::property_type<QString, 1> style_sheet;
vg::property_type<QString, 1> background_style_sheet;
vg::property_type<void, 1> background_disable;
vg::property_type<int, 1> row_height;
vg::property_type<int, 1> row_span;
vg::property_type<int, 1> column_span;
vg::property_type<int, 1> column_width;
vg::property_type<void, 1> hide;
vg::property_type<void, 1> disable;
vg::property_type<int, 1> cell_column_width;
vg::property_type<void, 1> newline;
vg::property_type<int, 1> offset_x;
vg::property_type<int, 1> offset_y;
vg::property_type<int, 2> offset;
vg::property_type<void, 1> widget_size;
vg::property_type<void, 1> widget_size_as_cell_column_width;

}  // namespace vg::qt::property

// The grid's registry is made after the properties; both live in this
// translation unit so that the order holds.
namespace vg::qt {

std::map<QWidget*, cell*> layout::widgets_in_cells;
cell* layout::current_cell = nullptr;

}  // namespace vg::qt
