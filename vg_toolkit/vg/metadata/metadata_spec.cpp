/*
 * Converts typed metadata values to and from JSON, QVariant and display text, and keeps an ordered
 * list of variables on top of these conversions. The switches rely on one pairing: the index of
 * the alternative a metadata_value holds equals the number of its metadata_type, with 0 for
 * nothing. Loading parses each JSON object into a metadata_spec, type first because the type
 * decides how the value is read, and then merges it into the list by position. Access by code goes
 * through index_of, a linear scan, so with duplicate codes the first entry is the one found,
 * changed or returned.
 */
#include <vg/metadata/metadata_spec.h>

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>

#include <cmath>
#include <optional>

namespace vg {

namespace {

// A metadata_type can hold a number outside the enumerators, because the JSON constructor casts
// whole numbers to it unchecked. This test separates the six usable types from 0 and from such
// numbers.
bool in_type_range(metadata_type type)
{
    int t = int(type);
    return t >= 1 && t <= 6;
}

// A JSON number truncated toward zero, when the result fits an int: a
// cast of anything else would be undefined.
std::optional<int> truncated_int(QJsonValue const& json)
{
    if (!json.isDouble())
        return std::nullopt;
    // Truncating before the range check lets 2147483647.9 pass as 2147483647, while 2147483648.0
    // is refused. The check is written as a negated "inside the range" so that a NaN, which fails
    // both comparisons, is refused too.
    double t = std::trunc(json.toDouble());
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        return std::nullopt;
    return int(t);
}

}  // namespace

metadata_type metadata_type_from_value(metadata_value const& value)
{
    // A variant left without a value by an exception reports an index that becomes -1 here, so the
    // lower bound also maps that state to not_set.
    auto index = int(value.index());
    return index >= 1 && index <= 6 ? metadata_type(index) : metadata_type::not_set;
}

metadata_value default_value_for_type(metadata_type type)
{
    // The C++ type of each returned expression selects the variant alternative: 0 gives int and
    // 0.0 gives double. Changing a literal's type would change the stored type as well.
    switch (type) {
    case metadata_type::boolean:
        return false;
    case metadata_type::integer:
        return 0;
    case metadata_type::decimal:
        return 0.0;
    case metadata_type::string:
        return QString();
    case metadata_type::color:
        return QColor();
    case metadata_type::rectangle:
        return QRect();
    default:
        return {};
    }
}

metadata_value metadata_value_from_json(QJsonValue const& json, metadata_type const& type)
{
    switch (type) {
    case metadata_type::boolean:
        if (json.isBool())
            return json.toBool();
        return {};
    case metadata_type::integer:
        if (auto v = truncated_int(json))
            return *v;
        return {};
    case metadata_type::decimal:
        if (json.isDouble())
            return json.toDouble();
        return {};
    case metadata_type::string:
        if (json.isString())
            return json.toString();
        return {};
    case metadata_type::color: {
        QJsonArray a = json.toArray();
        // toArray() gives an empty array for anything that is not one, so the conversion above is
        // harmless and the size test would fail as well. A single component that is not a number
        // rejects the whole colour.
        if (!json.isArray() || a.size() != 4)
            return {};
        for (auto const& c : a)
            if (!c.isDouble())
                return {};
        return QColor::fromRgbF(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
    }
    case metadata_type::rectangle: {
        QJsonArray a = json.toArray();
        if (!json.isArray() || a.size() != 4)
            return {};
        // The order is left, top, right, bottom, the same as metadata_value_to_json writes. With
        // the inclusive corners, [0,0,9,4] becomes a rectangle 10 wide and 5 high. One unusable
        // corner rejects the rectangle.
        int corner[4];
        for (int i = 0; i < 4; ++i) {
            auto v = truncated_int(a[i]);
            if (!v)
                return {};
            corner[i] = *v;
        }
        // right and bottom are inclusive
        return QRect(QPoint(corner[0], corner[1]), QPoint(corner[2], corner[3]));
    }
    default:
        return {};
    }
}

QJsonValue metadata_value_to_json(metadata_value const& value)
{
    switch (value.index()) {
    case 1:
        return std::get<bool>(value);
    case 2:
        return std::get<int>(value);
    case 3:
        return std::get<double>(value);
    case 4:
        return std::get<QString>(value);
    case 5: {
        QColor const& c = std::get<QColor>(value);
        return QJsonArray{c.redF(), c.greenF(), c.blueF(), c.alphaF()};
    }
    case 6: {
        QRect const& r = std::get<QRect>(value);
        return QJsonArray{r.left(), r.top(), r.right(), r.bottom()};
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

QString to_string(metadata_value const& value)
{
    switch (value.index()) {
    case 1:
        return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
    case 2:
        return QString::number(std::get<int>(value));
    case 3: {
        // Sixteen fixed decimals are written first and the padding is then cut: 0.5 arrives as
        // "0.5000000000000000" and leaves as "0.5", while 2.0 loses its zeros and then the bare
        // point, giving "2". The test for a point keeps the loop away from text without decimals,
        // such as "inf".
        QString text = QString::number(std::get<double>(value), 'f', 16);
        if (text.contains(QLatin1Char('.'))) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(QLatin1Char('.')))
                text.chop(1);
        }
        return text;
    }
    case 4:
        return std::get<QString>(value);
    case 5:
        // name() without a format leaves out alpha, so two colours differing only in opacity give
        // the same text. The JSON form keeps all four components.
        return std::get<QColor>(value).name();
    case 6: {
        QRect const& r = std::get<QRect>(value);
        return QStringLiteral("{%1,%2,%3,%4}").arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom());
    }
    default:
        return {};
    }
}

QString to_debug_string(metadata_value const& value)
{
    // Both texts go into one arg() call so that a value containing "%1" or "%2" is not itself
    // taken for a placeholder. The vg:: qualifier is needed: the argument is a std::variant, so an
    // unqualified call would also find the std::to_string overload from the header and be
    // ambiguous.
    return QStringLiteral("{metadata_type::%1, %2}")
        .arg(metadata_spec::type_str(metadata_type_from_value(value)), vg::to_string(value));
}

// ---- one variable ----

metadata_spec::metadata_spec(QJsonObject const& json)
{
    display_name = json.value(QLatin1String("display_name")).toString();
    code = json.value(QLatin1String("code")).toString();
    required = json.value(QLatin1String("required")).toBool(false);
    read_only = json.value(QLatin1String("read_only")).toBool(false);
    // The one flag that defaults to true: a variable whose JSON lacks the key is cleared by
    // reset_values().
    auto_reset = json.value(QLatin1String("auto_reset")).toBool(true);
    // Only a whole number within int names a type; anything else is "not set".
    QJsonValue t = json.value(QLatin1String("type"));
    // 2.5 leaves the type at not_set, and so does 3000000000, which is whole but too large for
    // int. A whole number without an enumerator, such as 9, is kept as it is and written back by
    // save(), but no value can be read for it.
    if (t.isDouble() && std::trunc(t.toDouble()) == t.toDouble())
        type = metadata_type(truncated_int(t).value_or(0));
    // Must follow the type. If the JSON value does not fit that type, the variable simply holds
    // nothing.
    value = metadata_value_from_json(json.value(QLatin1String("value")), type);
    use_predefined_values = json.value(QLatin1String("use_predefined_values")).toBool(false);
    QJsonValue predefined = json.value(QLatin1String("predefined_values"));
    if (predefined.isArray())
        for (auto const& v : predefined.toArray())
            predefined_values.append(v.toString());
}

metadata_spec::metadata_spec(QString const& display_name_, QString const& code_, metadata_type type_)
    : display_name(display_name_), code(code_), type(type_)
{
}

QJsonObject metadata_spec::save(bool with_value) const
{
    QJsonValue written(QJsonValue::Null);
    if (with_value) {
        written = metadata_value_to_json(value);
        // An unset boolean is written as false and an unset string as "", while the other types
        // write null. After a reload, such a boolean or string therefore counts as having a value.
        if (value.index() == 0 && (type == metadata_type::boolean || type == metadata_type::string))
            written = metadata_value_to_json(default_value_for_type(type));
    }
    QJsonObject json;
    json.insert(QLatin1String("display_name"), display_name);
    json.insert(QLatin1String("code"), code);
    json.insert(QLatin1String("required"), required);
    json.insert(QLatin1String("read_only"), read_only);
    json.insert(QLatin1String("auto_reset"), auto_reset);
    json.insert(QLatin1String("type"), int(type));
    json.insert(QLatin1String("value"), written);
    json.insert(QLatin1String("use_predefined_values"), use_predefined_values);
    json.insert(QLatin1String("predefined_values"), QJsonArray::fromStringList(predefined_values));
    return json;
}

// Judges by the variant's type, not its content: the text "abc" counts as convertible to an
// integer, and assign() would then store 0.
bool metadata_spec::can_assign(QVariant const& v) const
{
    if (!v.isValid())
        return false;
    switch (type) {
    case metadata_type::boolean:
        return v.canConvert<bool>();
    case metadata_type::integer:
        return v.canConvert<int>();
    case metadata_type::decimal:
        return v.canConvert<double>();
    case metadata_type::string:
        return v.canConvert<QString>();
    case metadata_type::color:
        return v.canConvert<QColor>();
    case metadata_type::rectangle:
        return v.canConvert<QRect>();
    default:
        return false;
    }
}

void metadata_spec::assign(QVariant const& v)
{
    // An out-of-range type has no alternative to convert to, so the old value stays. Past this
    // point the value is replaced even when the conversion fails, usually by a zero, empty or
    // invalid one. read_only is not consulted.
    if (!v.isValid() || !in_type_range(type))
        return;
    switch (type) {
    case metadata_type::boolean:
        value = v.toBool();
        break;
    case metadata_type::integer:
        value = v.toInt();
        break;
    case metadata_type::decimal:
        value = v.toDouble();
        break;
    case metadata_type::string:
        value = v.toString();
        break;
    case metadata_type::color:
        value = v.canConvert<QColor>() ? v.value<QColor>() : QColor();
        break;
    case metadata_type::rectangle:
        value = v.toRect();
        break;
    default:
        break;
    }
}

// Fixed identifiers that stay the same in every language, used by to_debug_string(); type_name()
// gives the translated label.
QString metadata_spec::type_str(metadata_type type)
{
    switch (type) {
    case metadata_type::boolean:
        return QStringLiteral("boolean");
    case metadata_type::integer:
        return QStringLiteral("integer");
    case metadata_type::decimal:
        return QStringLiteral("decimal");
    case metadata_type::string:
        return QStringLiteral("string");
    case metadata_type::color:
        return QStringLiteral("color");
    case metadata_type::rectangle:
        return QStringLiteral("rectangle");
    default:
        return QStringLiteral("invalid");
    }
}

QString metadata_spec::type_name(metadata_type type)
{
    switch (type) {
    case metadata_type::boolean:
        return QCoreApplication::translate("metadata_spec", "Boolean");
    // Both numeric types share one label, so the label cannot be turned back into a type.
    case metadata_type::integer:
    case metadata_type::decimal:
        return QCoreApplication::translate("metadata_spec", "Number");
    case metadata_type::string:
        return QCoreApplication::translate("metadata_spec", "String");
    case metadata_type::color:
        return QCoreApplication::translate("metadata_spec", "Color");
    case metadata_type::rectangle:
        return QCoreApplication::translate("metadata_spec", "Rectangle");
    default:
        return QCoreApplication::translate("metadata_spec", "Not Set");
    }
}

// auto_reset and the predefined values take no part, so variables differing only in those also
// count as equal in operator==.
bool metadata_spec::valueless_compare(metadata_spec const& other) const
{
    return display_name == other.display_name && code == other.code && required == other.required
        && read_only == other.read_only && type == other.type;
}

bool metadata_spec::operator==(metadata_spec const& other) const
{
    return valueless_compare(other) && value == other.value;
}

// ---- list ----

void metadata_spec_list::load(QJsonArray const& array)
{
    // Counts accepted objects, not array positions. For [A, 5, B] the number is skipped and B is
    // merged into position 1, so skipped elements leave no gaps.
    int kept = 0;
    for (int k = 0; k < array.size(); ++k) {
        QJsonValue element = array.at(k);
        if (!element.isObject()) {
            qDebug("Warning metadata JSON Array entry %d isn't an object but has type id %d", k, int(element.type()));
            continue;
        }
        metadata_spec s(element.toObject());
        if (kept < size()) {
            metadata_spec& here = QVector::operator[](kept);
            // An incoming entry without a value and with the same description leaves the old entry
            // untouched, so loading the output of save(false) does not wipe current values. Any
            // other entry replaces the old one entirely.
            if (!(s.value.index() == 0 && here.valueless_compare(s)))
                here = s;
        } else {
            append(s);
        }
        ++kept;
    }
    // Entries beyond the last accepted object are left over from a longer earlier list.
    if (kept < size())
        erase(begin() + kept, end());
}

void metadata_spec_list::load(QVariantList const& list)
{
    load(QJsonArray::fromVariantList(list));
}

QJsonArray metadata_spec_list::save(bool with_values) const
{
    QJsonArray array;
    for (auto const& variable : *this)
        array.append(variable.save(with_values));
    return array;
}

void metadata_spec_list::copy_data_from(metadata_spec_list const& other)
{
    QVector<metadata_spec>::operator=(other);
}

int metadata_spec_list::index_of(QString const& code) const
{
    for (int i = 0; i < size(); ++i)
        if (at(i).code == code)
            return i;
    return -1;
}

bool metadata_spec_list::hasCode(QString const& code) const
{
    return index_of(code) >= 0;
}

void metadata_spec_list::reset_value(int index, bool force)
{
    if (index < 0 || index >= size()) {
        qWarning("metadata_spec_list::reset_value: index %d outside the list of %d", index, int(size()));
        return;
    }
    metadata_spec& variable = QVector::operator[](index);
    // force also resets variables that opted out through auto_reset. The type decides the new
    // value; a variable without a usable type ends up holding nothing.
    if (variable.auto_reset || force)
        variable.value = default_value_for_type(variable.type);
}

void metadata_spec_list::reset_values(bool force)
{
    for (int i = 0; i < size(); ++i)
        reset_value(i, force);
}

void metadata_spec_list::add(metadata_spec variable)
{
    // The lookup must come before the move, which may empty variable.code. A replaced variable
    // keeps its position in the list.
    int i = index_of(variable.code);
    if (i >= 0)
        QVector::operator[](i) = std::move(variable);
    else
        append(std::move(variable));
}

void metadata_spec_list::add(QString const& code, metadata_value const& value)
{
    int i = index_of(code);
    if (i >= 0) {
        metadata_spec& variable = QVector::operator[](i);
        // The variable takes over the type of the new value, so an empty value turns it into
        // not_set. Its display name, flags and predefined values stay.
        variable.type = metadata_type_from_value(value);
        variable.value = value;
        return;
    }
    metadata_spec variable(QString(), code, metadata_type_from_value(value));
    variable.value = value;
    append(variable);
}

void metadata_spec_list::add_read_only(metadata_spec variable)
{
    variable.read_only = true;
    add(std::move(variable));
}

void metadata_spec_list::add_read_only(QString const& code, metadata_value const& value)
{
    add(code, value);
    // add() has just found or appended the code, so index_of() cannot give -1 here.
    QVector::operator[](index_of(code)).read_only = true;
}

metadata_spec& metadata_spec_list::operator[](QString const& code)
{
    int i = index_of(code);
    if (i < 0)
        throw unknown_metadata(code);
    return QVector::operator[](i);
}

metadata_spec const& metadata_spec_list::operator[](QString const& code) const
{
    int i = index_of(code);
    if (i < 0)
        throw unknown_metadata(code);
    return at(i);
}

}  // namespace vg

QString std::to_string(vg::metadata_value const& value)
{
    return vg::to_string(value);
}
