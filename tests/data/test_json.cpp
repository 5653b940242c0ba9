#include <vg/data/json.h>

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

namespace json = vg::json;

namespace {

// The compact text of a value: a readable fingerprint of kind and payload.
std::string compact(json::value const& v)
{
    return v.to_json(false, 0, "%f");
}

// Sets the process's numeric locale for the life of the object.
class scoped_global_numeric_locale {
public:
    explicit scoped_global_numeric_locale(char const* name)
        : previous_(std::setlocale(LC_NUMERIC, nullptr)), active_(std::setlocale(LC_NUMERIC, name) != nullptr)
    {
    }
    ~scoped_global_numeric_locale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_;
};

std::string printf_half()
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", 0.5);
    return text;
}

}  // namespace

TEST(Json, ReadingRules)
{
    struct reading_case {
        char const* text;
        json::kind kind;
        char const* compact;
    };
    reading_case const cases[] = {
        // numbers: a full stop makes a double; e ends the token
        {"15", json::integer_kind, "15"},
        {"1.5", json::double_kind, "1.500000"},
        {"1e5", json::integer_kind, "1"},
        {"-", json::integer_kind, "0"},
        {"-.5", json::double_kind, "-0.500000"},
        {"+5", json::null_kind, "null"},
        {".5", json::null_kind, "null"},
        {"4294967297", json::integer_kind, "1"},  // a 32-bit integer, as atoi gives it
        {"[1.5e3,2]", json::array_kind, "[1500.000000,3,2]"},
        // booleans need the whole word
        {"true", json::boolean_kind, "true"},
        {"false", json::boolean_kind, "false"},
        {"truth", json::null_kind, "null"},
        {"falsy", json::null_kind, "null"},
        {"tru", json::null_kind, "null"},
        {"null", json::null_kind, "null"},
        // whitespace: dropped outside quotes, kept inside
        {" { \"a\" :\t1 ,\n\"b\" : [ 1 , 2 ] } ", json::object_kind, "{\"a\":1,\"b\":[1,2]}"},
        {"\"a b\tc\nd\"", json::string_kind, "\"a b\tc\\nd\""},
        // arrays: any one separator; a trailing one adds nothing
        {"[1;2]", json::array_kind, "[1,2]"},
        {"[1,2,]", json::array_kind, "[1,2]"},
        {"[]", json::array_kind, "[]"},
        // brackets and braces inside strings do not end a container
        {"[\"a]b\", 1]", json::array_kind, "[\"a]b\",1]"},
        {"{\"k}\":\"}{\",\"l\":[\"]\"]}", json::object_kind, "{\"k}\":\"}{\",\"l\":[\"]\"]}"},
        // objects: repeated keys stay, keys verbatim
        {"{\"k\":1,\"k\":2}", json::object_kind, "{\"k\":1,\"k\":2}"},
        {"{\"k\\n\":1}", json::object_kind, "{\"k\\n\":1}"},
        {"{}", json::object_kind, "{}"},
        {"{\"a\"1}", json::object_kind, "{}"},
        // escapes: the table's eight; any other pair stays as it is
        {"\"\\\\\\'\\\"\\n\\r\\v\\b\\f\"", json::string_kind, "\"\\\\\\'\\\"\\n\\r\\v\\b\\f\""},
        {"\"\\t\\u0041\"", json::string_kind, "\"\\\\t\\\\u0041\""},
        {"\"\xC3\xA9\"", json::string_kind, "\"\xC3\xA9\""},
        {"", json::null_kind, "null"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        json::value const v = json::interpret(c.text);
        EXPECT_EQ(v.get_type(), c.kind);
        EXPECT_EQ(compact(v), c.compact);
    }
}

TEST(Json, BadTextEndsAtTheEnd)
{
    // Each of these once read past the end of the text.
    struct bad_case {
        char const* text;
        char const* compact;
    };
    bad_case const cases[] = {
        {"[1,2", "[1,2]"},
        {"[nul", "[null]"},
        {"[tr", "[null]"},
        {"[fals", "[null]"},
        {"\"abc", "\"\""},
        {"\"ab\\", "\"\""},
        {"[\"a\\", "[\"\"]"},
        {"\\", "null"},
        {"{\"a\":", "{}"},
        {"{\"a\":1,\"b", "{}"},
        {"{\"a\":1,\"b\":}", "{\"a\":1,\"b\":null}"},
        {"[{", "[{}]"},
        {"[1.", "[1.000000]"},
        {"1.5e", "1.500000"},
        {"1.5e+", "1.500000"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compact(json::interpret(c.text)), c.compact);
    }

    // Numbers convert from a copy bounded by the view: the digits behind it
    // are not part of the text.
    std::string const buffer = "[1.5,2.2]";
    std::size_t position = 0;
    json::value const cut = json::interpret_value(vg::view<char>(buffer.data() + 1, 2), position);
    EXPECT_EQ(cut.as_double(), 1.0);
    EXPECT_EQ(position, 2u);
    position = 0;
    json::value const exponent = json::interpret_value(vg::view<char>("2.5e12", 4), position);
    EXPECT_EQ(exponent.as_double(), 2.5);

    // Positions given past the end mean the end.
    std::string const text = "[1,2]";
    position = 99;
    EXPECT_EQ(json::interpret_value(text, position).get_type(), json::null_kind);
    EXPECT_EQ(position, text.size());
    position = 0;
    EXPECT_EQ(compact(json::interpret_array(text, position, 1000)), "[1,2]");
    EXPECT_EQ(position, text.size());
}

TEST(Json, NestingBeyond512IsNull)
{
    auto const nested = [](int depth, char open, char close) {
        return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
    };
    json::value v = json::interpret(nested(512, '[', ']'));
    int depth = 0;
    for (json::value const* at = &v; at->get_type() == json::array_kind && !at->elements().empty();
         at = &at->elements().front())
        ++depth;
    EXPECT_EQ(depth, 511);  // the innermost of the 512 is an empty array

    json::value const deeper = json::interpret("[" + nested(512, '[', ']') + ",7]");
    json::value const* at = &deeper;
    for (int i = 0; i < 512; ++i)
        at = &at->elements().front();
    EXPECT_EQ(at->get_type(), json::null_kind);
    EXPECT_EQ(deeper.elements().size(), 2u);  // reading goes on behind the null
    EXPECT_EQ(deeper.elements().back().as_integer(), 7);

    // Deep text without an end neither overflows the stack nor loops.
    std::string objects;
    for (int i = 0; i < 20000; ++i)
        objects += "{\"a\":";
    EXPECT_EQ(json::interpret(objects).get_type(), json::object_kind);
    EXPECT_EQ(json::interpret(std::string(200000, '[')).get_type(), json::array_kind);
}

// Crossed brackets and braces once let a member read far past its
// container, whose reader then read the same bytes again at every level:
// the stored theme list below (1.2 KB) ended start-up with std::bad_alloc,
// and a third of it took seconds. Each value now costs at least one byte.
TEST(Json, CrossedBracketsCostNoMoreThanTheText)
{
    auto const repeated = [](std::string const& head, std::string const& open, std::string const& middle,
                             std::string const& close, int times) {
        std::string text = head;
        for (int i = 0; i < times; ++i)
            text += open;
        text += middle;
        for (int i = 0; i < times; ++i)
            text += close;
        return text;
    };
    std::function<std::size_t(json::value const&)> const values = [&](json::value const& v) {
        std::size_t n = 1;
        for (json::value const& e : v.elements())
            n += values(e);
        for (json::member const& m : v.members())
            n += values(m.value);
        return n;
    };
    for (std::string const& text : {
             repeated("[", "{\"lut\":[,\"}{[", "1", "{}]", 64),
             repeated("", "{:\":[,a}{[", "1", "{}]", 80),
             repeated("", "[{\"a\":", "1", "]}", 200),
         }) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_LE(values(json::interpret(text)), text.size() + 1);
    }
}

TEST(Json, GetType)
{
    EXPECT_EQ(json::get_type(" \r\n\"x\" "), json::string_kind);
    EXPECT_EQ(json::get_type("-1"), json::integer_kind);
    EXPECT_EQ(json::get_type("[x"), json::array_kind);
    EXPECT_EQ(json::get_type("{x"), json::object_kind);
    EXPECT_EQ(json::get_type("\ttrue"), json::null_kind);  // tabs are not trimmed
    EXPECT_EQ(json::get_type("  "), json::null_kind);
}

TEST(Json, Writing)
{
    EXPECT_EQ(json::value(0.5).to_json(true, 0, "%f"), "0.500000");
    EXPECT_EQ(json::value(-42).to_json(true, 0, "%f"), "-42");
    EXPECT_EQ(json::value(std::int64_t{-9000000000}).to_json(true, 0, "%f"), "-9000000000");
    EXPECT_EQ(json::value(std::uint32_t{4000000000u}).to_json(true, 0, "%f"), "4000000000");
    EXPECT_EQ(json::value(0.25).to_json(true, 0, "%.1f"), "0.2");
    EXPECT_EQ(json::value(1e300).to_json(true, 0, "%f").size(), 308u);  // whole, not cut at 100
    EXPECT_EQ(json::value::object().to_json(true, 0, "%f"), "{\n}");
    EXPECT_EQ(json::value().to_json(true, 0, "%f"), "null");
    EXPECT_EQ(json::value("tab\there/").to_json(true, 0, "%f"), "\"tab\there/\"");

    json::value const nested = json::value::object({{"a", json::value::object({{"b", 1}})}, {"c", false}});
    EXPECT_EQ(nested.to_json(false, 0, "%f"), "{\"a\":{\"b\":1    },\"c\":false}");
    EXPECT_EQ(nested.to_json(true, 0, "%f"),
              "{\n    \"a\": \n    {\n        \"b\": 1\n    },\n    \"c\": false\n}");

    // Two polygons: objects inside an array of indent 0 start on the same line.
    auto const polygon = [](bool white, double x, double y) {
        json::value point = json::value::array();
        point.append(x).append(y);
        json::value points = json::value::array();
        points.append(point).append(point);
        return json::value::object({{"white", white}, {"points", points}});
    };
    json::value list = json::value::array();
    list.append(polygon(true, 0.1, 0.2)).append(polygon(false, -0.5, 1.5));
    std::string const text = list.to_json(true, 0, "%f");
    EXPECT_EQ(text,
              "[{\n    \"white\": true,\n    \"points\": [[0.100000, 0.200000], [0.100000, 0.200000]]\n}, "
              "{\n    \"white\": false,\n    \"points\": [[-0.500000, 1.500000], [-0.500000, 1.500000]]\n}]");
    EXPECT_EQ(json::interpret(text).to_json(true, 0, "%f"), text);
}

TEST(Json, StringsRoundTrip)
{
    // (Brackets and braces inside strings are counted when reading: they do not round-trip.)
    for (std::string const& s : {std::string("back\\nslash"), std::string("tab\tand\nline"), std::string("'\"\\"),
                                 std::string("\v\b\f\r"), std::string("\xFF\x01", 2)}) {
        SCOPED_TRACE(s);
        json::value list = json::value::array();
        list.append(s).append(json::value::object({{"k", s}}));
        json::value const back = json::interpret(list.to_json(true, 0, "%f"));
        ASSERT_EQ(back.elements().size(), 2u);
        EXPECT_EQ(back.elements()[0].as_string(), s);
        EXPECT_EQ(back.elements()[1].members().at(0).value.as_string(), s);
    }
}

TEST(Json, ValuesOwnTheirPayload)
{
    json::value a = json::value::array();
    a.append(json::value::object({{"x", "text"}}));
    json::value b = a;
    a.clear();
    EXPECT_EQ(a.get_type(), json::null_kind);
    EXPECT_EQ(compact(b), "[{\"x\":\"text\"}]");

    json::value c = std::move(b);
    EXPECT_EQ(b.get_type(), json::null_kind);  // NOLINT: moved-from is null by design
    c = c.elements().front();                  // from inside itself
    EXPECT_EQ(compact(c), "{\"x\":\"text\"}");

    // Payloads of another kind read as empty.
    EXPECT_EQ(c.as_integer(), 0);
    EXPECT_EQ(c.as_string(), "");
    EXPECT_TRUE(c.elements().empty());
}

TEST(Json, NumbersIgnoreTheProcessLocale)
{
    scoped_global_numeric_locale const german("de_DE.UTF-8");
    ASSERT_TRUE(german.active()) << "de_DE.UTF-8 missing: scripts/install_deps.sh generates it";
    ASSERT_EQ(printf_half(), "0,500000");

    EXPECT_EQ(json::value(0.5).to_json(true, 0, "%f"), "0.500000");
    EXPECT_EQ(json::interpret("[0.5]").elements().at(0).as_double(), 0.5);
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");  // left as the caller set it
    EXPECT_EQ(printf_half(), "0,500000");

    // Other threads keep formatting in the process locale meanwhile.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread other([&] {
        while (!done)
            if (printf_half() != "0,500000")
                ++wrong;
    });
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(json::interpret("0.5").to_json(true, 0, "%f"), "0.500000");
    }
    done = true;
    other.join();
    EXPECT_EQ(wrong, 0);
}
