#pragma once
// vg::json: the toolkit's small JSON reader and writer. Not a conforming JSON
// library: it reads what its own writer produces, the settings' "themes"
// entry, ".vglut" files and the polygon text of ".brush" files, and its rules
// bind because those files are read and written by both sides:
//   - whitespace outside quotes is dropped before reading; strings may be in
//     double quotes or apostrophes; a backslash always takes the next byte
//   - a number is the run of "+-.0123456789"; with a full stop it is a
//     double, else a 32-bit integer widened to 64 bits ("1e5" reads as 1)
//   - any unrecognised value reads as null and skips 4 characters; in an
//     array any single character separates elements
//   - escapes: \\ \' \" \n \r \v \b \f only; no \u; bytes above 127 pass
//   - numbers are read and written in the "C" locale of the calling thread
//     only; the process locale is never touched
//   - an array or object ends at its first unmatched closing character,
//     brackets and braces inside strings not counted; what it holds is read
//     only up to that end (a string may run on past it)
// Bad text never fails: an index at or past the end means the end, and
// objects and arrays nested deeper than max_depth read as null. Reading
// takes time and memory in proportion to the text, whatever it holds.

#include <vg/data/byte_string.h>
#include <vg/data/view.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vg::json {

// The kind numbers are part of the interface: callers test against them.
enum kind : std::uint8_t {
    null_kind = 0,
    integer_kind = 1,
    double_kind = 2,
    object_kind = 3,
    boolean_kind = 4,
    string_kind = 5,
    array_kind = 6,
};

inline constexpr int max_depth = 512;

// Both directions use this table, in this order.
struct escape {
    char character;
    char const* text;
};
inline constexpr escape escape_characters[8] = {
    {'\\', "\\\\"}, {'\'', "\\'"}, {'"', "\\\""}, {'\n', "\\n"},
    {'\r', "\\r"},  {'\v', "\\v"}, {'\b', "\\b"},  {'\f', "\\f"},
};

struct member;

class value {
public:
    value() = default;  // null
    value(bool b) : payload_(b) {}                                       // NOLINT: implicit on purpose
    value(int i) : payload_(std::int64_t{i}) {}                          // NOLINT
    value(long i) : payload_(std::int64_t{i}) {}                         // NOLINT
    value(long long i) : payload_(static_cast<std::int64_t>(i)) {}       // NOLINT
    value(unsigned i) : payload_(std::int64_t{i}) {}                     // NOLINT
    value(unsigned long i) : payload_(static_cast<std::int64_t>(i)) {}   // NOLINT: values above 2^63 wrap
    value(double d) : payload_(d) {}                                     // NOLINT
    value(std::string s) : payload_(std::move(s)) {}                     // NOLINT
    value(char const* s) : payload_(std::string(s ? s : "")) {}          // NOLINT

    static value object();
    // An object from key and value pairs, in the list's order.
    static value object(std::initializer_list<member> members);
    static value array();

    value(value const& other);
    value(value&& other) noexcept;
    value& operator=(value const& other);
    value& operator=(value&& other) noexcept;
    ~value();

    kind get_type() const { return static_cast<kind>(payload_.index()); }

    // The payload of the matching kind; 0, false or empty for any other kind.
    bool as_bool() const;
    std::int64_t as_integer() const;
    double as_double() const;
    std::string const& as_string() const;
    std::vector<member> const& members() const;
    std::vector<value> const& elements() const;

    // Appends an element to an array, or a member to an object; a value of
    // another kind becomes an empty array or object first.
    value& append(value element);
    value& append(std::string key, value member_value);

    // pretty: the indented form; format: printf format of doubles ("%f").
    std::string to_json(bool pretty, int indent, char const* format) const;

    // Releases the payload; the value becomes null.
    void clear();

private:
    // The alternatives are in kind-number order.
    using payload = std::variant<std::monostate, std::int64_t, double, std::vector<member>, bool, std::string,
                                 std::vector<value>>;
    payload payload_;
};

// Keys need not be unique; members keep the order they were read or added.
struct member {
    std::string key;
    json::value value;
};

value interpret(vg::string text);

// The kind of the value a text begins with (no doubles: numbers are told
// apart only when read).
kind get_type(std::string const& text);

value interpret_value(view<char> text, std::size_t& position);
value interpret_string(view<char> text, std::size_t& position);
value interpret_number(view<char> text, std::size_t& position);
value interpret_boolean(view<char> text, std::size_t& position);
value interpret_array(view<char> text, std::size_t& position, std::size_t end);
value interpret_array(view<char> text, std::size_t& position);
value interpret_object(view<char> text, std::size_t& position, std::size_t end);
value interpret_object(view<char> text, std::size_t& position);

}  // namespace vg::json
