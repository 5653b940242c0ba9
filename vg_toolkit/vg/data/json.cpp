#include <vg/data/json.h>

#include <vg/data/misc.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace vg::json {

namespace {

// Numbers are read and written with a "C" locale installed for the calling
// thread only: other threads keep formatting in the process locale.
class c_numeric_scope {
public:
    c_numeric_scope() : previous_(c_locale() ? uselocale(c_locale()) : nullptr) {}
    ~c_numeric_scope()
    {
        if (previous_)
            uselocale(previous_);
    }
    c_numeric_scope(c_numeric_scope const&) = delete;
    c_numeric_scope& operator=(c_numeric_scope const&) = delete;

private:
    static locale_t c_locale()
    {
        static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return locale;
    }
    locale_t previous_;
};

bool is_number_character(char c)
{
    return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// The reading steps over one text. Every index is checked: at() answers 0
// at or past the end, positions never move beyond the end.
//
// A container's members are read only up to its own end: a nested array or
// object that would run on past it ends there. Without that bound, text
// whose brackets and braces are crossed (such as {"a":[} ... ]) lets a member
// read far beyond its container, whose reader then resumes behind its own
// end and reads the same bytes again, once more at every level: time and
// memory grew exponentially with the length of the text. Scalars may still
// run on (a string holding a bracket: ["a]b", 1] reads as ["a]b"]), but they
// hold no containers, so every byte is read a bounded number of times.
class reader {
public:
    explicit reader(view<char> text) : text_(text), size_(text.size()), limit_(text.size()) {}

    std::size_t clamp(std::size_t position) const { return std::min(position, size_); }

    value read_value(std::size_t& p, int depth)
    {
        if (p >= size_) {
            p = size_;
            return {};
        }
        switch (get_type(text_.sub(p, 5).str())) {
        case integer_kind:
            return read_number(p);
        case boolean_kind:
            return read_boolean(p);
        case string_kind:
            return read_string(p);
        case object_kind: {
            std::size_t const end = closing(p + 1, '{', '}');
            if (depth >= max_depth) {
                p = clamp(end + 1);
                return {};
            }
            ++p;
            return read_object(p, end, depth + 1);
        }
        case array_kind: {
            std::size_t const end = closing(p + 1, '[', ']');
            if (depth >= max_depth) {
                p = clamp(end + 1);
                return {};
            }
            return read_array(p, end, depth + 1);
        }
        default:
            p = clamp(p + 4);  // null, and every text not recognised
            return {};
        }
    }

    value read_number(std::size_t& p)
    {
        std::size_t const start = std::min(p, size_);
        std::size_t end = start;
        bool has_point = false;
        while (end < size_ && is_number_character(text_[end])) {
            has_point = has_point || text_[end] == '.';
            ++end;
        }
        p = end;
        if (has_point) {
            // strtod may take an exponent behind the token ("1.5e3"); the copy
            // holds exactly what it could read, never more than the text.
            std::size_t tail = end;
            if (text_.at(tail) == 'e' || text_.at(tail) == 'E') {
                ++tail;
                if (text_.at(tail) == '+' || text_.at(tail) == '-')
                    ++tail;
                while (is_digit(text_.at(tail)))
                    ++tail;
            }
            std::string const copy = text_.sub(start, tail - start).str();
            return value(std::strtod(copy.c_str(), nullptr));
        }
        // atoi's result for every text, without its undefined overflow.
        std::string const copy = text_.sub(start, end - start).str();
        long const wide = std::strtol(copy.c_str(), nullptr, 10);
        return value(static_cast<std::int64_t>(static_cast<std::int32_t>(wide)));
    }

    value read_boolean(std::size_t& p)
    {
        if (text_.at(p) == 't' && text_.at(p + 1) == 'r' && text_.at(p + 2) == 'u' && text_.at(p + 3) == 'e') {
            p = clamp(p + 4);
            return value(true);
        }
        p = clamp(p + 5);
        return value(false);
    }

    value read_string(std::size_t& p)
    {
        std::size_t const start = clamp(p + 1);
        std::size_t const close = unescaped_quote(start, size_);
        if (close >= size_) {
            p = size_;  // no closing quote: empty, and the enclosing reading ends
            return value(std::string());
        }
        p = close + 1;
        return value(unescape(text_.sub(start, close - start)));
    }

    value read_array(std::size_t& p, std::size_t end, int depth)
    {
        value result = value::array();
        end = std::min(end, limit_);
        nested_limit const inside(*this, end);
        while (p + 1 < end) {
            ++p;  // the opening bracket or one separator, whatever it is
            result.append(read_value(p, depth));
        }
        p = clamp(end + 1);
        return result;
    }

    value read_object(std::size_t& p, std::size_t end, int depth)
    {
        value result = value::object();
        end = std::min(end, limit_);
        if (text_.at(p) == '{' || text_.at(end) == '}') {
            nested_limit const inside(*this, end);
            std::size_t c = p;
            while (c + 1 < end) {
                std::size_t key_start;
                if (text_.at(c + 1) == '"')
                    key_start = c + 2;  // a member after a separator
                else if (text_.at(c) == '"')
                    key_start = c + 1;  // the first member
                else
                    break;
                // A key is part of its object: it ends before the object does.
                std::size_t const key_end = unescaped_quote(key_start, end);
                if (key_end >= end || text_.at(key_end + 1) != ':')
                    break;
                std::size_t q = key_end + 2;
                value member_value = read_value(q, depth);
                result.append(text_.sub(key_start, key_end - key_start).str(), std::move(member_value));
                c = q;
            }
        }
        p = clamp(end + 1);
        return result;
    }

private:
    // The end of the container being read, for the time its members are read.
    class nested_limit {
    public:
        nested_limit(reader& r, std::size_t end) : reader_(r), outer_(r.limit_) { r.limit_ = std::min(end, outer_); }
        ~nested_limit() { reader_.limit_ = outer_; }
        nested_limit(nested_limit const&) = delete;
        nested_limit& operator=(nested_limit const&) = delete;

    private:
        reader& reader_;
        std::size_t outer_;
    };

    // The closing character that brings the count below zero, counted from
    // `from`, but no further than the end of the enclosing container: that
    // end when there is none before it. Brackets inside strings are not
    // counted, so that a path such as "/shoot ]1/bg.jpg" in a list does not
    // end the list. The common case, `from` just behind an opening character
    // outside any string, comes from a table built in one pass over the text.
    std::size_t closing(std::size_t from, char open, char close)
    {
        std::size_t found = limit_;
        if (from >= 1 && from <= size_ && text_[from - 1] == open && matches_available() &&
            matching_[from - 1] != not_matched) {
            found = matching_[from - 1];
        } else {
            long count = 0;
            for (std::size_t i = from; i < limit_; ++i) {
                char const c = text_[i];
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    i = unescaped_quote(i + 1, limit_);
                } else if (c == open) {
                    ++count;
                } else if (c == close && --count < 0) {
                    found = i;
                    break;
                }
            }
        }
        return std::min(found, limit_);
    }

    // For every '[' and '{' outside strings the index of its partner (the
    // text's size for one never closed); not_matched for the others, which
    // only a reading that went astray starts a container at.
    static constexpr std::uint32_t not_matched = std::numeric_limits<std::uint32_t>::max();

    bool matches_available()
    {
        if (size_ >= not_matched)
            return false;  // the counting scan serves texts of 4 GiB and more
        if (matching_.empty() && size_ > 0) {
            matching_.assign(size_, not_matched);
            std::vector<std::uint32_t> brackets;
            std::vector<std::uint32_t> braces;
            for (std::size_t i = 0; i < size_; ++i) {
                char const c = text_[i];
                if (c == '\\') {
                    ++i;
                    continue;
                }
                if (c == '"') {
                    i = unescaped_quote(i + 1, size_);
                    continue;
                }
                if (c == '[') {
                    brackets.push_back(static_cast<std::uint32_t>(i));
                } else if (c == '{') {
                    braces.push_back(static_cast<std::uint32_t>(i));
                } else if (c == ']' || c == '}') {
                    std::vector<std::uint32_t>& open = c == ']' ? brackets : braces;
                    if (!open.empty()) {
                        matching_[open.back()] = static_cast<std::uint32_t>(i);
                        open.pop_back();
                    }
                }
            }
            for (std::uint32_t never_closed : brackets)
                matching_[never_closed] = static_cast<std::uint32_t>(size_);
            for (std::uint32_t never_closed : braces)
                matching_[never_closed] = static_cast<std::uint32_t>(size_);
        }
        return true;
    }

    // The first double quote from `from` not escaped by a backslash; the
    // text's size when there is none.
    std::size_t unescaped_quote(std::size_t from, std::size_t end) const
    {
        std::size_t i = from;
        while (i < end) {
            if (text_[i] == '\\')
                i += 2;
            else if (text_[i] == '"')
                return i;
            else
                ++i;
        }
        return end;
    }

    static std::string unescape(view<char> raw)
    {
        std::string out;
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            char const c = raw[i];
            if (c != '\\' || i + 1 >= raw.size()) {
                out.push_back(c);
                continue;
            }
            char const next = raw[++i];
            auto const entry = std::find_if(std::begin(escape_characters), std::end(escape_characters),
                                            [&](escape const& e) { return e.text[1] == next; });
            if (entry != std::end(escape_characters)) {
                out.push_back(entry->character);
            } else {
                out.push_back('\\');
                out.push_back(next);
            }
        }
        return out;
    }

    view<char> text_;
    std::size_t size_;
    std::size_t limit_;
    std::vector<std::uint32_t> matching_;
};

// Whitespace outside quotes is dropped in one pass; a backslash takes the
// next byte with it unexamined.
std::string without_whitespace(vg::string const& text)
{
    std::string out;
    out.reserve(text.size());
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char const c = text[i];
        if (c == '\\') {
            out.push_back(c);
            if (i + 1 < text.size())
                out.push_back(text[++i]);
            continue;
        }
        if (quote == 0) {
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
                continue;
            if (c == '\'' || c == '"')
                quote = c;
        } else if (c == quote) {
            quote = 0;
        }
        out.push_back(c);
    }
    return out;
}

void append_spaces(std::string& out, int indent)
{
    if (indent > 0)
        out.append(static_cast<std::size_t>(indent) * 4, ' ');
}

void append_escaped(std::string& out, std::string const& text)
{
    out.push_back('"');
    for (char c : text) {
        auto const entry = std::find_if(std::begin(escape_characters), std::end(escape_characters),
                                        [&](escape const& e) { return e.character == c; });
        if (entry != std::end(escape_characters))
            out += entry->text;
        else
            out.push_back(c);
    }
    out.push_back('"');
}

void write(std::string& out, value const& v, bool pretty, int indent, char const* format);

void write_double(std::string& out, double d, char const* format)
{
    // The toolkit's snprintf returns the whole text even beyond the buffer
    // length, so nothing is cut or written past it.
    std::string text = vg::snprintf(100, format ? format : "%f", d);
    std::replace(text.begin(), text.end(), ',', '.');
    out += text;
}

void write(std::string& out, value const& v, bool pretty, int indent, char const* format)
{
    switch (v.get_type()) {
    case null_kind:
        out += "null";
        break;
    case boolean_kind:
        out += v.as_bool() ? "true" : "false";
        break;
    case integer_kind:
        out += std::to_string(v.as_integer());
        break;
    case double_kind:
        write_double(out, v.as_double(), format);
        break;
    case string_kind:
        append_escaped(out, v.as_string());
        break;
    case array_kind: {
        out.push_back('[');
        bool first = true;
        for (value const& element : v.elements()) {
            if (!first)
                out += pretty ? ", " : ",";
            first = false;
            write(out, element, pretty, indent, "%f");
        }
        out.push_back(']');
        break;
    }
    case object_kind: {
        std::vector<member> const& members = v.members();
        if (pretty) {
            if (indent > 0) {
                out.push_back('\n');
                append_spaces(out, indent);
            }
            out += "{\n";
            for (std::size_t i = 0; i < members.size(); ++i) {
                append_spaces(out, indent + 1);
                out.push_back('"');
                out += members[i].key;
                out += "\": ";
                write(out, members[i].value, true, indent + 1, "%f");
                if (i + 1 < members.size())
                    out.push_back(',');
                out.push_back('\n');
            }
        } else {
            out.push_back('{');
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0)
                    out.push_back(',');
                out.push_back('"');
                out += members[i].key;
                out += "\":";
                write(out, members[i].value, false, indent + 1, "%f");
            }
        }
        append_spaces(out, indent);
        out.push_back('}');
        break;
    }
    }
}

std::string const& empty_string()
{
    static std::string const empty;
    return empty;
}

}  // namespace

value value::object()
{
    value v;
    v.payload_.emplace<std::vector<member>>();
    return v;
}

value value::object(std::initializer_list<member> members)
{
    value v;
    v.payload_.emplace<std::vector<member>>(members);
    return v;
}

value value::array()
{
    value v;
    v.payload_.emplace<std::vector<value>>();
    return v;
}

value::value(value const& other) = default;

value::value(value&& other) noexcept : payload_(std::move(other.payload_))
{
    other.payload_.emplace<std::monostate>();
}

value& value::operator=(value const& other)
{
    if (this != &other) {
        payload copy(other.payload_);  // other may live inside this value's payload
        payload_ = std::move(copy);
    }
    return *this;
}

value& value::operator=(value&& other) noexcept
{
    if (this != &other) {
        payload taken(std::move(other.payload_));
        other.payload_.emplace<std::monostate>();
        payload_ = std::move(taken);
    }
    return *this;
}

value::~value() = default;

bool value::as_bool() const
{
    auto const* b = std::get_if<bool>(&payload_);
    return b && *b;
}

std::int64_t value::as_integer() const
{
    auto const* i = std::get_if<std::int64_t>(&payload_);
    return i ? *i : 0;
}

double value::as_double() const
{
    auto const* d = std::get_if<double>(&payload_);
    return d ? *d : 0.0;
}

std::string const& value::as_string() const
{
    auto const* s = std::get_if<std::string>(&payload_);
    return s ? *s : empty_string();
}

std::vector<member> const& value::members() const
{
    static std::vector<member> const none;
    auto const* m = std::get_if<std::vector<member>>(&payload_);
    return m ? *m : none;
}

std::vector<value> const& value::elements() const
{
    static std::vector<value> const none;
    auto const* e = std::get_if<std::vector<value>>(&payload_);
    return e ? *e : none;
}

value& value::append(value element)
{
    if (!std::holds_alternative<std::vector<value>>(payload_))
        payload_.emplace<std::vector<value>>();
    std::get<std::vector<value>>(payload_).push_back(std::move(element));
    return *this;
}

value& value::append(std::string key, value member_value)
{
    if (!std::holds_alternative<std::vector<member>>(payload_))
        payload_.emplace<std::vector<member>>();
    std::get<std::vector<member>>(payload_).push_back(member{std::move(key), std::move(member_value)});
    return *this;
}

std::string value::to_json(bool pretty, int indent, char const* format) const
{
    c_numeric_scope const c_numbers;
    std::string out;
    write(out, *this, pretty, indent, format);
    return out;
}

void value::clear()
{
    payload_.emplace<std::monostate>();
}

value interpret(vg::string text)
{
    c_numeric_scope const c_numbers;
    std::string const compact = without_whitespace(text);
    std::size_t position = 0;
    return reader(compact).read_value(position, 0);
}

kind get_type(std::string const& text)
{
    auto const blank = [](char c) { return c == ' ' || c == '\n' || c == '\r'; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && blank(text[first]))
        ++first;
    while (last > first && blank(text[last - 1]))
        --last;
    if (first == last)
        return null_kind;
    char const c = text[first];
    if (c == '"')
        return string_kind;
    if (c == '-' || is_digit(c))
        return integer_kind;
    if (c == '[')
        return array_kind;
    if (c == '{')
        return object_kind;
    std::size_t const length = last - first;
    if (length < 4)
        return null_kind;
    if (text.compare(first, 4, "true") == 0 || (length >= 5 && text.compare(first, 5, "false") == 0))
        return boolean_kind;
    return null_kind;
}

value interpret_value(view<char> text, std::size_t& position)
{
    c_numeric_scope const c_numbers;
    return reader(text).read_value(position, 0);
}

value interpret_string(view<char> text, std::size_t& position)
{
    return reader(text).read_string(position);
}

value interpret_number(view<char> text, std::size_t& position)
{
    c_numeric_scope const c_numbers;
    return reader(text).read_number(position);
}

value interpret_boolean(view<char> text, std::size_t& position)
{
    return reader(text).read_boolean(position);
}

value interpret_array(view<char> text, std::size_t& position, std::size_t end)
{
    c_numeric_scope const c_numbers;
    return reader(text).read_array(position, end, 1);
}

value interpret_array(view<char> text, std::size_t& position)
{
    return interpret_array(text, position, text.empty() ? 0 : text.size() - 1);
}

value interpret_object(view<char> text, std::size_t& position, std::size_t end)
{
    c_numeric_scope const c_numbers;
    return reader(text).read_object(position, end, 1);
}

value interpret_object(view<char> text, std::size_t& position)
{
    return interpret_object(text, position, text.empty() ? 0 : text.size() - 1);
}

}  // namespace vg::json
