#include "frame/settings_value.h"

#include <QtGlobal>

#include <cmath>

namespace settings_value {

namespace {

bool is_integer_type(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
           type == QMetaType::ULongLong || type == QMetaType::Short || type == QMetaType::UShort ||
           type == QMetaType::Long || type == QMetaType::ULong;
}

bool is_float_type(int type)
{
    return type == QMetaType::Double || type == QMetaType::Float;
}

void warn(QString const& key)
{
    qWarning("The stored value of \"%s\" is not usable; its default is used.", qUtf8Printable(key));
}

// The stored value, or nothing when the key is absent or holds no value.
std::optional<QVariant> stored(QSettings const& settings, QString const& key)
{
    QVariant const value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

template <class T, class Convert>
T read(QSettings const& settings, QString const& key, T fallback, Convert convert)
{
    std::optional<QVariant> const value = stored(settings, key);
    if (!value)
        return fallback;
    std::optional<T> const converted = convert(*value);
    if (!converted) {
        warn(key);
        return fallback;
    }
    return *converted;
}

}  // namespace

std::optional<bool> to_bool(QVariant const& value)
{
    int const type = value.userType();
    if (type == QMetaType::Bool)
        return value.toBool();
    if (type == QMetaType::QString) {
        QString const text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    if (is_integer_type(type)) {
        qlonglong const number = value.toLongLong();
        if (number == 0 || number == 1)
            return number == 1;
    }
    return std::nullopt;
}

std::optional<double> to_number(QVariant const& value)
{
    int const type = value.userType();
    double number = 0;
    if (is_integer_type(type) || is_float_type(type)) {
        number = value.toDouble();
    } else if (type == QMetaType::QString) {
        bool ok = false;
        number = value.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

std::optional<std::int64_t> to_integer(QVariant const& value)
{
    int const type = value.userType();
    if (is_integer_type(type)) {
        if (type == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(INT64_MAX))
            return std::nullopt;
        return value.toLongLong();
    }
    if (type == QMetaType::QString) {
        bool ok = false;
        qlonglong const number = value.toString().trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return number;
    }
    if (is_float_type(type)) {
        double const number = value.toDouble();
        // Integral values only; 2^63 itself does not fit.
        if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<QPointF> to_point(QVariant const& value)
{
    int const type = value.userType();
    if (type != QMetaType::QPointF && type != QMetaType::QPoint)
        return std::nullopt;
    QPointF const point = value.toPointF();
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    return point;
}

bool read_bool(QSettings const& settings, QString const& key, bool fallback)
{
    return read<bool>(settings, key, fallback, to_bool);
}

std::int64_t read_int64(QSettings const& settings, QString const& key, std::int64_t fallback, std::int64_t minimum,
                        std::int64_t maximum)
{
    return read<std::int64_t>(settings, key, fallback, [&](QVariant const& value) -> std::optional<std::int64_t> {
        std::optional<std::int64_t> const number = to_integer(value);
        if (!number || *number < minimum || *number > maximum)
            return std::nullopt;
        return number;
    });
}

int read_int(QSettings const& settings, QString const& key, int fallback, int minimum, int maximum)
{
    return static_cast<int>(read_int64(settings, key, fallback, minimum, maximum));
}

std::uint32_t read_uint(QSettings const& settings, QString const& key, std::uint32_t fallback)
{
    return static_cast<std::uint32_t>(read_int64(settings, key, fallback, 0, UINT32_MAX));
}

float read_float(QSettings const& settings, QString const& key, float fallback, float minimum, float maximum)
{
    return read<float>(settings, key, fallback, [&](QVariant const& value) -> std::optional<float> {
        std::optional<double> const number = to_number(value);
        if (!number || *number < minimum || *number > maximum)
            return std::nullopt;
        return static_cast<float>(*number);
    });
}

QString read_string(QSettings const& settings, QString const& key, QString const& fallback)
{
    return read<QString>(settings, key, fallback, [](QVariant const& value) -> std::optional<QString> {
        int const type = value.userType();
        if (type == QMetaType::QString || is_integer_type(type) || is_float_type(type) || type == QMetaType::Bool)
            return value.toString();
        // A list or a byte array written under a text key.
        if (type == QMetaType::QStringList && value.toStringList().size() <= 1)
            return value.toStringList().value(0);
        return std::nullopt;
    });
}

QPointF read_point(QSettings const& settings, QString const& key, QPointF const& fallback)
{
    return read<QPointF>(settings, key, fallback, to_point);
}

void write(QSettings& settings, QString const& key, QVariant const& value)
{
    if (settings.contains(key)) {
        QVariant const existing = settings.value(key);
        int const old_type = existing.userType();
        int const new_type = value.userType();
        if (!existing.isValid() && !value.isValid())
            return;
        if (old_type == new_type && existing == value)
            return;
        // Read back from the file, flags and integers are text, written the same.
        if (old_type == QMetaType::QString && (new_type == QMetaType::Bool || is_integer_type(new_type)) &&
            existing.toString() == value.toString())
            return;
    }
    settings.setValue(key, value);
}

}  // namespace settings_value
