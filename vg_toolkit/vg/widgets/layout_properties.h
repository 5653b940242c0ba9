#pragma once
// The declarative vocabulary of the grid layout (vg/widgets/grid_layout.h).
//
// A predefined property object (namespace vg::qt::property) holds one value.
// Assigning to it stores the value in the object and yields a one-element
// property list; lists are joined with vg::make_property_vector and applied
// to a cell first to last. A list points at the objects and copies nothing:
// the cell reads the value the object holds when the list is applied, so a
// property keeps the value last given to it for the rest of the process.
//
//   layout->add(label, vg::qt::property::row_height = 20);
//   layout->add(button, vg::qt::property::margin(15, 10),   // 15, 10, 10, 10
//               vg::qt::property::newline);
//
// GUI thread only; the values are process-wide and unlocked. Nothing may
// assign a property between its assignment and the add that applies it:
// make widgets whose constructors use properties (fold sections, captioned
// faders) before the add call, not inside its argument list.

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace vg {

class property {
public:
    // Takes the next id of a process-wide counter that starts at 0.
    property();
    property(property const&) = default;
    property& operator=(property const&) = default;
    virtual ~property() = default;

    // Appends this property at the end of `list` and returns the list.
    std::vector<property*> operator,(std::vector<property*> list);

    std::int32_t id;
};

using property_vector = std::vector<property*>;

// Same property: same id. A null entry matches nothing.
bool operator==(property* entry, property const& predefined);

template <typename T, int N>
class property_type;

// One int.
template <>
class property_type<int, 1> : public property {
public:
    property_vector operator=(int given)
    {
        value = given;
        return {this};
    }
    property_vector operator()(int given) { return *this = given; }

    int value = 0;
};

// N ints. Given 1 to N values, the list is refilled with them and the last
// one is repeated up to N: margin(15, 10) holds 15, 10, 10, 10.
template <int N>
class property_type<int, N> : public property {
    static_assert(N > 1, "a property holds at least one value");

public:
    template <typename... Ints>
    property_vector operator()(Ints... given)
    {
        static_assert(sizeof...(Ints) >= 1 && sizeof...(Ints) <= N,
                      "a property takes between one and its number of values");
        return assign({static_cast<int>(given)...});
    }
    property_vector operator=(int given) { return assign({given}); }
    // Throws vg::exception when given no value or more than N.
    property_vector operator=(std::initializer_list<int> given) { return assign(given); }

    std::vector<int> values = std::vector<int>(N, 0);

private:
    property_vector assign(std::initializer_list<int> given);
};

// One text.
template <>
class property_type<QString, 1> : public property {
public:
    property_vector operator=(QString const& given)
    {
        value = given;
        return {this};
    }
    property_vector operator()(QString const& given) { return *this = given; }

    QString value;
};

// A flag: its presence in a list is the whole setting.
template <>
class property_type<void, 1> : public property {};

[[noreturn]] void throw_property_value_count(int given, int capacity);

template <int N>
property_vector property_type<int, N>::assign(std::initializer_list<int> given)
{
    if (given.size() < 1 || given.size() > static_cast<std::size_t>(N))
        throw_property_value_count(static_cast<int>(given.size()), N);
    values.assign(given.begin(), given.end());
    values.resize(N, values.back());
    return {this};
}

inline property_vector _convert_to_property_vector(property_type<void, 1>& flag)
{
    return {&flag};
}

inline property_vector _convert_to_property_vector(property_vector list)
{
    return list;
}

inline property_vector make_property_vector()
{
    return {};
}

// The concatenation of all arguments (lists or flags) in argument order.
template <typename First, typename... Rest>
property_vector make_property_vector(First&& first, Rest&&... rest)
{
    property_vector joined = _convert_to_property_vector(std::forward<First>(first));
    property_vector tail = make_property_vector(std::forward<Rest>(rest)...);
    joined.insert(joined.end(), tail.begin(), tail.end());
    return joined;
}

// True for what make_property_vector accepts: a list or a flag.
template <typename P>
struct is_property_argument
    : std::bool_constant<std::is_convertible_v<P, property_vector> ||
                         std::is_same_v<std::decay_t<P>, property_type<void, 1>>> {};

template <typename... P>
inline constexpr bool are_property_arguments = (is_property_argument<P>::value && ...);

}  // namespace vg

// The predefined properties, made at program start in this order (which is
// also the order of their ids). The grid's widget registry is made right
// after them in the same translation unit.
namespace vg::qt::property {

extern vg::property_type<int, 4> margin;  // top, right, bottom, left
extern vg::property_type<int, 1> margin_top;
extern vg::property_type<int, 1> margin_bottom;
extern vg::property_type<int, 1> margin_left;
extern vg::property_type<int, 1> margin_right;
extern vg::property_type<int, 4> padding;  // top, right, bottom, left
extern vg::property_type<int, 1> padding_top;
extern vg::property_type<int, 1> padding_bottom;
extern vg::property_type<int, 1> padding_left;
extern vg::property_type<int, 1> padding_right;
extern vg::property_type<int, 1> width;
extern vg::property_type<int, 1> height;
extern vg::property_type<int, 2> size;  // width, height
extern vg::property_type<QString, 1> style_sheet;
extern vg::property_type<QString, 1> background_style_sheet;
extern vg::property_type<void, 1> background_disable;
extern vg::property_type<int, 1> row_height;
extern vg::property_type<int, 1> row_span;
extern vg::property_type<int, 1> column_span;
extern vg::property_type<int, 1> column_width;
extern vg::property_type<void, 1> hide;
extern vg::property_type<void, 1> disable;
extern vg::property_type<int, 1> cell_column_width;
extern vg::property_type<void, 1> newline;
extern vg::property_type<int, 1> offset_x;
extern vg::property_type<int, 1> offset_y;
extern vg::property_type<int, 2> offset;  // x, y
extern vg::property_type<void, 1> widget_size;
extern vg::property_type<void, 1> widget_size_as_cell_column_width;

}  // namespace vg::qt::property
