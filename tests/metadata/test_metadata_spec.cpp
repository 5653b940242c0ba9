// The controlling application's metadata variables.
#include "ipc/remote_support.h"

#include <vg/metadata/metadata_spec.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

using vg::metadata_spec;
using vg::metadata_spec_list;
using vg::metadata_type;
using vg::metadata_value;

namespace {

// The brackets let a bare value such as 2.9 or "x" be parsed, since a document may be limited to
// an array or object at its top. Malformed text gives an empty array and so an undefined value,
// not an error.
QJsonValue json(char const* text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

QJsonArray json_array(char const* text)
{
    return QJsonDocument::fromJson(text).array();
}

// Collects Qt's messages while an object of it lives. Qt's handler is a plain function without an
// object to write to, so the lines are static: they outlast the object and add up until a test
// clears them.
class debug_lines {
public:
    // Keeps the handler it replaces for the destructor to put back. Nested objects must therefore
    // end in reverse order.
    debug_lines() { previous = qInstallMessageHandler(&debug_lines::handler); }
    ~debug_lines() { qInstallMessageHandler(previous); }
    static QStringList& all()
    {
        static QStringList lines;
        return lines;
    }

private:
    // Messages are stored whatever their type and are not passed on, so nothing reaches the
    // previous handler meanwhile.
    static void handler(QtMsgType, QMessageLogContext const&, QString const& text) { all().append(text); }
    QtMessageHandler previous;
};

}  // namespace

TEST(MetadataSpec, ValuesFromJson)
{
    struct {
        metadata_type type;
        char const* json;
        // {} is the empty value, the variant's alternative 0. It stands for "nothing usable" and
        // differs from 0, false or an empty text.
        metadata_value expected;
    } const cases[] = {
        {metadata_type::boolean, "true", true},
        {metadata_type::boolean, "1", {}},
        {metadata_type::integer, "2.9", 2},
        {metadata_type::integer, "-2.9", -2},
        {metadata_type::integer, "2147483647", 2147483647},
        {metadata_type::integer, "-2147483648.7", int(-2147483647 - 1)},
        {metadata_type::integer, "2147483648", {}},  // outside int: nothing, never a wrapped cast
        {metadata_type::integer, "-1e300", {}},
        {metadata_type::integer, "\"5\"", {}},
        {metadata_type::decimal, "0.25", 0.25},
        {metadata_type::decimal, "true", {}},
        {metadata_type::string, "\"Kunde\"", QString("Kunde")},
        {metadata_type::string, "7", {}},
        {metadata_type::color, "[1, 0.5, 0, 1]", QColor::fromRgbF(1, 0.5, 0, 1)},
        {metadata_type::color, "[1, 0.5, 0]", {}},
        {metadata_type::color, "[1, \"0.5\", 0, 1]", {}},
        {metadata_type::color, "[1, 0.5, 0, 1, 1]", {}},
        {metadata_type::color, "[0, 0, 0, 2]", QColor::fromRgbF(0, 0, 0, 2)},  // as fromRgbF has it: invalid
        {metadata_type::rectangle, "[0, 0, 9, 9]", QRect(0, 0, 10, 10)},
        {metadata_type::rectangle, "[1.9, -1.9, 3, 4]", QRect(QPoint(1, -1), QPoint(3, 4))},
        {metadata_type::rectangle, "[0, 0, 9, 3e9]", {}},
        {metadata_type::rectangle, "[0, 0, 9]", {}},
        {metadata_type::not_set, "1", {}},
        {metadata_type(7), "1", {}},
    };
    // The table's rule is that the JSON type must fit: 1 is no flag and "5" no number. Fractions
    // are cut towards zero before the range counts, so -2147483648.7 still gives the smallest int,
    // while 2147483648 gives nothing.
    for (auto const& c : cases) {
        metadata_value v = vg::metadata_value_from_json(json(c.json), c.type);
        // Comparing variants compares the held type as well, so an integer 2 would not pass for a
        // decimal 2.0.
        EXPECT_EQ(v, c.expected) << int(c.type) << " " << c.json << " gave " << vg::to_debug_string(v).toStdString();
    }
    // The four numbers are left, top, right and bottom, and QRect counts both edges: 9 - 0 + 1 =
    // 10.
    EXPECT_EQ(std::get<QRect>(vg::metadata_value_from_json(json("[0, 0, 9, 9]"), metadata_type::rectangle)).width(), 10);
    // An alpha of 2 is outside 0 to 1. The result still holds a QColor, an invalid one, and is not
    // the empty value; std::get would throw otherwise.
    EXPECT_FALSE(std::get<QColor>(vg::metadata_value_from_json(json("[0, 0, 0, 2]"), metadata_type::color)).isValid());
}

TEST(MetadataSpec, VariableFromJson)
{
    // The type arrives as a number, here 5 for a colour, and decides how "value" is read.
    metadata_spec full(json(R"({"display_name": "Farbe", "code": "col", "required": true, "read_only": true,
        "auto_reset": false, "type": 5, "value": [1, 0.5, 0, 1], "use_predefined_values": true,
        "predefined_values": ["a", 3, "b"]})").toObject());
    EXPECT_EQ(full.display_name, "Farbe");
    EXPECT_EQ(full.code, "col");
    EXPECT_TRUE(full.required);
    EXPECT_TRUE(full.read_only);
    EXPECT_FALSE(full.auto_reset);
    EXPECT_EQ(full.type, metadata_type::color);
    EXPECT_EQ(full.value, metadata_value(QColor::fromRgbF(1, 0.5, 0, 1)));
    EXPECT_TRUE(full.use_predefined_values);
    // The 3 is no text and becomes an empty entry; it is not left out, so "b" keeps its place.
    EXPECT_EQ(full.predefined_values, (QStringList{"a", "", "b"}));

    metadata_spec empty(QJsonObject{});
    // auto_reset is the one flag that is on when the key is missing.
    EXPECT_TRUE(empty.auto_reset);
    EXPECT_FALSE(empty.required || empty.read_only || empty.use_predefined_values);
    EXPECT_EQ(empty.type, metadata_type::not_set);
    EXPECT_EQ(empty.value.index(), 0u);

    // A type that is no number, no whole number or outside int counts as not set. The first two
    // rows carry a valid colour to show that the value is then ignored. 9 is a whole number
    // without a name and is kept as it is.
    struct {
        char const* json;
        metadata_type type;
    } const types[] = {
        {R"({"type": "color", "value": [1, 0, 0, 1]})", metadata_type::not_set},
        {R"({"type": 5.5, "value": [1, 0, 0, 1]})", metadata_type::not_set},
        {R"({"type": 1e20})", metadata_type::not_set},
        {R"({"type": -1e20})", metadata_type::not_set},
        {R"({"type": 2, "value": 4})", metadata_type::integer},
        {R"({"type": 9})", metadata_type(9)},
    };
    for (auto const& c : types) {
        metadata_spec s(json(c.json).toObject());
        EXPECT_EQ(s.type, c.type) << c.json;
        // Only these rows promise an empty value; the integer row carries a 4.
        if (c.type == metadata_type::not_set) {
            EXPECT_EQ(s.value.index(), 0u) << c.json;
        }
    }
}

TEST(MetadataSpec, SavedForm)
{
    metadata_spec flag("Flag", "f", metadata_type::boolean);
    metadata_spec number("Count", "n", metadata_type::integer);
    metadata_spec text("Name", "t", metadata_type::string);
    EXPECT_EQ(flag.save(true).value("value"), QJsonValue(false));
    EXPECT_EQ(text.save(true).value("value"), QJsonValue(""));
    // An unset flag is saved as false and an unset text as "", but an unset number as null, which
    // keeps it apart from a real 0.
    EXPECT_TRUE(number.save(true).value("value").isNull());
    number.value = 12;
    EXPECT_EQ(number.save(true).value("value"), QJsonValue(12));
    // With false the value is left out even though 12 is set; the key stays and holds null.
    EXPECT_TRUE(number.save(false).value("value").isNull());
    // Nine is the number of keys that the full variable in VariableFromJson spells out. A new
    // field changes this count.
    EXPECT_EQ(number.save(true).keys().size(), 9);

    metadata_spec colour("Farbe", "c", metadata_type::color);
    colour.value = QColor::fromRgbF(1, 0.5, 0, 1);
    colour.predefined_values = QStringList{"x"};
    metadata_spec rect("Box", "r", metadata_type::rectangle);
    rect.value = QRect(QPoint(1, 2), QPoint(3, 4));
    // Corners are saved, not a size: this box is 3 wide and 3 high, yet its last two numbers are 3
    // and 4.
    EXPECT_EQ(rect.save(true).value("value"), json("[1, 2, 3, 4]"));
    // Saving and loading must give the same variable. The flag and the text are not in this list
    // because, while unset, they come back with a value.
    for (metadata_spec const& s : {number, colour, rect}) {
        metadata_spec back(s.save(true));
        EXPECT_EQ(back, s) << s.code.toStdString();
        // Checked separately, so that the test does not depend on whether == looks at this field.
        EXPECT_EQ(back.predefined_values, s.predefined_values);
    }
    // Without a value a flag and a text come back with their defaults.
    EXPECT_EQ(metadata_spec(flag.save(true)).value, metadata_value(false));
    EXPECT_EQ(metadata_spec(text.save(true)).value, metadata_value(QString()));
}

TEST(MetadataSpec, TextForms)
{
    // Decimals are written without padding, so 100.0 reads like the integer 100 and only the debug
    // form tells them apart. A colour's text has no alpha: the 10 in the fourth place is lost. A
    // box shows its two corners.
    struct {
        metadata_value value;
        char const* text;
        char const* debug;
    } const cases[] = {
        {true, "true", "{metadata_type::boolean, true}"},
        {5, "5", "{metadata_type::integer, 5}"},
        {1.5, "1.5", "{metadata_type::decimal, 1.5}"},
        {100.0, "100", "{metadata_type::decimal, 100}"},
        {0.1, "0.1", "{metadata_type::decimal, 0.1}"},
        {-2.0, "-2", "{metadata_type::decimal, -2}"},
        {QString("a b"), "a b", "{metadata_type::string, a b}"},
        {QColor(255, 128, 0, 10), "#ff8000", "{metadata_type::color, #ff8000}"},
        {QRect(QPoint(0, -1), QPoint(9, 9)), "{0,-1,9,9}", "{metadata_type::rectangle, {0,-1,9,9}}"},
        {metadata_value{}, "", "{metadata_type::invalid, }"},
    };
    for (auto const& c : cases) {
        // This to_string takes a metadata_value and is compared as a QString, unlike the standard
        // ones for numbers.
        EXPECT_EQ(std::to_string(c.value), QString(c.text));
        EXPECT_EQ(vg::to_debug_string(c.value), QString(c.debug));
    }
    EXPECT_EQ(metadata_spec::type_str(metadata_type(0)), "invalid");
    EXPECT_EQ(metadata_spec::type_name(metadata_type::decimal), "Number");
    // A number without a named type gets a fallback text, so the call is defined for types that
    // came in through JSON, such as the 9 above.
    EXPECT_EQ(metadata_spec::type_name(metadata_type(8)), "Not Set");
}

TEST(MetadataSpec, AssignConverts)
{
    struct {
        metadata_type type;
        QVariant in;
        // What can_assign() must answer before anything is assigned.
        bool can;
        metadata_value expected;
    } const cases[] = {
        {metadata_type::boolean, QVariant("true"), true, true},
        {metadata_type::integer, QVariant("42"), true, 42},
        {metadata_type::decimal, QVariant(3), true, 3.0},
        {metadata_type::string, QVariant(7), true, QString("7")},
        {metadata_type::color, QVariant(QColor(1, 2, 3)), true, QColor(1, 2, 3)},
        {metadata_type::color, QVariant("#102030"), true, QColor(0x10, 0x20, 0x30)},
        {metadata_type::color, QVariant(QRect(1, 1, 1, 1)), false, QColor()},
        {metadata_type::rectangle, QVariant(QRect(1, 2, 3, 4)), true, QRect(1, 2, 3, 4)},
        {metadata_type::not_set, QVariant(1), false, {}},
        {metadata_type::integer, QVariant(), false, {}},
    };
    for (auto const& c : cases) {
        metadata_spec s("", "x", c.type);
        EXPECT_EQ(s.can_assign(c.in), c.can) << int(c.type);
        // Called even where can_assign() said no. The colour row then holds an invalid QColor,
        // while the integer and the not_set rows hold the empty value.
        s.assign(c.in);
        EXPECT_EQ(s.value, c.expected) << int(c.type) << " " << vg::to_debug_string(s.value).toStdString();
    }
}

TEST(MetadataSpecList, LoadKeepsValuesOfUnchangedDescriptions)
{
    // The null values matter: they describe the variables without giving a value, so a second load
    // has nothing to put in place of what was assigned.
    char const* const described = R"([
        {"display_name": "Farbe", "code": "col", "type": 5, "value": null},
        {"display_name": "Kunde", "code": "cust", "type": 4, "value": null}])";
    metadata_spec_list list;
    list.load(json_array(described));
    ASSERT_EQ(list.size(), 2);
    list["col"].assign(QColor(255, 0, 0));
    list["cust"].assign("Meier");
    // Same descriptions, no values: both assigned values must survive, although the list is loaded
    // anew.
    list.load(json_array(described));
    EXPECT_EQ(list["col"].value, metadata_value(QColor(255, 0, 0)));
    EXPECT_EQ(list["cust"].value, metadata_value(QString("Meier")));

    // A value in the array replaces; a changed description replaces.
    list.load(json_array(R"([
        {"display_name": "Farbe", "code": "col", "type": 5, "value": [0, 0, 1, 1]},
        {"display_name": "Kunde", "code": "cust", "type": 4, "required": true}])"));
    EXPECT_EQ(list["col"].value, metadata_value(QColor::fromRgbF(0, 0, 1, 1)));
    // "required" was false before, so this is a changed description. It brings no value of its
    // own, and "Meier" is dropped instead of being carried over.
    EXPECT_EQ(list["cust"].value.index(), 0u);
    EXPECT_TRUE(list["cust"].required);

    // Elements that are no objects are skipped with a debug line.
    debug_lines::all().clear();
    {
        // Lives only for the load, so the usual handler is back before the checks below can print
        // anything.
        debug_lines log;
        list.load(json_array(R"([{"code": "a", "type": 1}, "text", {"code": "b", "type": 2}, [1]])"));
    }
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].code, "a");
    // The skipped text leaves no gap: "b" was entry 2 of the array and is entry 1 of the list.
    EXPECT_EQ(list[1].code, "b");
    // The message counts entries of the array from 0, skipped ones included. 3 and 4 are Qt's
    // numbers for a JSON string and a JSON array.
    EXPECT_TRUE(debug_lines::all().contains("Warning metadata JSON Array entry 1 isn't an object but has type id 3"));
    EXPECT_TRUE(debug_lines::all().contains("Warning metadata JSON Array entry 3 isn't an object but has type id 4"));

    list.load(QVariantList{QVariantMap{{"code", "v"}, {"type", 2}, {"value", 3}}});
    // Loading replaces the list: "a" and "b" are gone because the new array does not name them. An
    // empty array therefore clears it.
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list["v"].value, metadata_value(3));

    list.load(QJsonArray{});
    EXPECT_TRUE(list.isEmpty());
}

TEST(MetadataSpecList, Edits)
{
    metadata_spec_list list;
    list.add(metadata_spec("Farbe", "col", metadata_type::color));
    // No type is given here; it is taken from what the value holds, so an int makes an integer
    // variable.
    list.add("count", metadata_value(4));
    EXPECT_TRUE(list.hasCode("count"));
    EXPECT_FALSE(list.hasCode("Count"));
    EXPECT_EQ(list["count"].type, metadata_type::integer);
    EXPECT_TRUE(list["count"].auto_reset);

    list.add("count", metadata_value(QString("four")));  // the value's type replaces the declared one
    EXPECT_EQ(list["count"].type, metadata_type::string);
    list.add_read_only("count", metadata_value(5));
    EXPECT_TRUE(list["count"].read_only);
    // Adding a code that exists replaces its entry. "count" was added three times and still stands
    // once.
    EXPECT_EQ(list.size(), 2);

    metadata_spec replacement("Colour", "col", metadata_type::color);
    // The variable passed in is not read-only itself; this call sets the flag on the entry in the
    // list.
    list.add_read_only(replacement);
    EXPECT_EQ(list["col"].display_name, "Colour");
    EXPECT_TRUE(list["col"].read_only);

    list["col"].value = QColor(1, 2, 3);
    list["col"].auto_reset = false;
    // False respects auto_reset: "col" has it off and keeps its colour, while "count" falls from 5
    // to the integer default 0.
    list.reset_values(false);
    EXPECT_EQ(list["col"].value, metadata_value(QColor(1, 2, 3)));
    EXPECT_EQ(list["count"].value, metadata_value(0));
    // True resets even with auto_reset off. Index 0 is "col", which kept its place when it was
    // replaced.
    list.reset_value(0, true);
    EXPECT_EQ(list["col"].value, metadata_value(QColor()));
    list.reset_value(5, true);  // outside the list: nothing

    metadata_spec_list copy;
    copy.copy_data_from(list);
    // The saved forms are compared, which covers values as well as descriptions.
    EXPECT_EQ(copy.save(true), list.save(true));
    // Saving without values still lists both variables.
    EXPECT_EQ(list.save(false).size(), 2);

    try {
        // The const reference picks the const operator[], which throws for an unknown code.
        metadata_spec_list const& constant = list;
        (void)constant[QString::fromUtf8("Gr\xC3\xB6\xC3\x9F" "e")];
        FAIL() << "no exception";
    } catch (vg::unknown_metadata const& e) {
        // The message is the code itself in UTF-8. The literal is split before "e" because "e" is
        // a hex digit and would otherwise be read as part of \x9F.
        EXPECT_STREQ(e.what(), "Gr\xC3\xB6\xC3\x9F" "e");
    }
}
