#pragma once
// The controlling application's metadata variables: a code, a display
// name, a value type and a value, kept by that application as the JSON text
// of an array of variables. The settings dialog reads the list to offer
// its colour variables; the rest of the interface writes, compares and edits
// variables the way the controlling application does.

#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVector>

#include <stdexcept>
#include <variant>

namespace vg {

enum class metadata_type : int { not_set = 0, boolean = 1, integer = 2, decimal = 3, string = 4, color = 5, rectangle = 6 };

// The index of the held alternative is its metadata_type; index 0 is "not set".
using metadata_value = std::variant<std::monostate, bool, int, double, QString, QColor, QRect>;

metadata_type metadata_type_from_value(metadata_value const& value);
// false, 0, 0.0, empty text, an invalid colour, a null rectangle; nothing for other types.
metadata_value default_value_for_type(metadata_type type);
// The JSON type must fit the declared type, else nothing. Integers and
// rectangle corners are truncated toward zero; one outside int gives nothing.
metadata_value metadata_value_from_json(QJsonValue const& json, metadata_type const& type);
QJsonValue metadata_value_to_json(metadata_value const& value);
// "{metadata_type::integer, 5}"
QString to_debug_string(metadata_value const& value);
// bool "true"/"false", int in decimal, double with up to 16 decimals and no
// trailing zeros, text as is, colour "#rrggbb", rectangle "{l,t,r,b}", nothing "".
QString to_string(metadata_value const& value);

class metadata_spec {
public:
    metadata_spec() = default;
    explicit metadata_spec(QJsonObject const& json);
    metadata_spec(QString const& display_name, QString const& code, metadata_type type);

    // All nine keys; "value" is null without `with_value`.
    QJsonObject save(bool with_value) const;
    bool can_assign(QVariant const& v) const;
    // Converts v to the declared type's alternative; an invalid v or an
    // unusable type changes nothing.
    void assign(QVariant const& v);

    static QString type_str(metadata_type type);
    static QString type_name(metadata_type type);

    // display_name, code, required, read_only and type.
    bool valueless_compare(metadata_spec const& other) const;
    bool operator==(metadata_spec const& other) const;
    bool operator!=(metadata_spec const& other) const { return !(*this == other); }

    QString display_name;
    QString code;
    bool required = false;
    bool read_only = false;
    bool auto_reset = true;
    metadata_type type = metadata_type::not_set;
    metadata_value value;
    bool use_predefined_values = false;
    QStringList predefined_values;
};

class unknown_metadata : public std::runtime_error {
public:
    explicit unknown_metadata(QString const& code) : std::runtime_error(code.toStdString()) {}
};

class metadata_spec_list : public QVector<metadata_spec> {
    Q_GADGET
public:
    // Keeps the value of a position whose description is unchanged and
    // carries no value; afterwards the list has one entry per object.
    void load(QJsonArray const& array);
    void load(QVariantList const& list);
    QJsonArray save(bool with_values) const;
    void copy_data_from(metadata_spec_list const& other);

    bool hasCode(QString const& code) const;
    void reset_value(int index, bool force);
    void reset_values(bool force);

    // Overwrites the first variable with the same code, else appends.
    void add(metadata_spec variable);
    void add(QString const& code, metadata_value const& value);
    void add_read_only(metadata_spec variable);
    void add_read_only(QString const& code, metadata_value const& value);

    // The first variable with that code; throws unknown_metadata.
    metadata_spec& operator[](QString const& code);
    metadata_spec const& operator[](QString const& code) const;
    using QVector<metadata_spec>::operator[];

private:
    int index_of(QString const& code) const;
};

}  // namespace vg

namespace std {
QString to_string(vg::metadata_value const& value);
}

Q_DECLARE_METATYPE(vg::metadata_spec_list)
