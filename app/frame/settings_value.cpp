/*
 * Reads typed settings with a default to fall back on, and stores new ones. The readers pass a
 * converter and a short text of what fits to a shared template, which looks the key up, returns
 * the default quietly when there is no value, and warns and returns the default when the converter
 * gives nothing. Out-of-range input is refused, not clamped, so a caller gets either what was
 * stored or its own default. Reading leaves the stored value as it is, and the writer passes over
 * values that are already there. The state shared between calls is the set of warnings already
 * given, behind a mutex.
 */
#include "frame/settings_value.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QtGlobal>

#include <cmath>
#include <limits>

namespace settings_value {

namespace {

// The char types are left out, so a value held as one of them is refused as a flag, a number or a
// text.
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

// The stored value as the warning shows it: a text quoted and cut short.
QString shown(QVariant const& value)
{
    int const type = value.userType();
    if (type == QMetaType::QString || is_integer_type(type) || is_float_type(type) || type == QMetaType::Bool) {
        QString text = value.toString();
        // The cut text is also what warn() remembers: two texts under one key that share their
        // first 80 characters, both longer than that, give a single warning.
        if (text.size() > 80)
            text = text.left(80) + QStringLiteral("...");
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    if (type == QMetaType::QStringList)
        return QStringLiteral("a list of %1 texts").arg(value.toStringList().size());
    if (type == QMetaType::QPointF || type == QMetaType::QPoint)
        return QStringLiteral("(%1, %2)").arg(value.toPointF().x()).arg(value.toPointF().y());
    return QStringLiteral("a value of type %1").arg(QString::fromLatin1(value.typeName()));
}

// read() picks among these overloads by its T, so a reader for a further type needs one here too.
// Int and uint32 defaults arrive as int64, because read_whole() reads everything at that width.
QString shown_default(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}
QString shown_default(std::int64_t i)
{
    return QString::number(i);
}
QString shown_default(float f)
{
    // QString::number gives six significant digits by default, which hides the widening noise:
    // 0.1f shows as 0.1, not 0.100000001.
    return QString::number(double(f));
}
QString shown_default(QString const& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}
QString shown_default(QPointF const& p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

// One warning per key and stored value and process: some keys are read at
// every wheel step or repaint.
void warn(QString const& key, QVariant const& value, QString const& expected, QString const& fallback)
{
    static QMutex mutex;
    static QSet<QString> warned;
    QString const text = shown(value);
    {
        // The lock covers only the lookup and the insert. It is released before qWarning, so a
        // message handler that itself reads a bad setting does not block on this non-recursive
        // mutex.
        QMutexLocker const lock(&mutex);
        if (warned.contains(key + QLatin1Char('\n') + text))
            return;
        warned.insert(key + QLatin1Char('\n') + text);
    }
    qWarning("The stored value of \"%s\", %s, is not usable (%s); its default %s is used.", qUtf8Printable(key),
             qUtf8Printable(text), qUtf8Printable(expected), qUtf8Printable(fallback));
}

// The stored value, or nothing when the key is absent or holds no value.
std::optional<QVariant> stored(QSettings const& settings, QString const& key)
{
    // Without a default, value() gives an invalid QVariant for an absent key as well as for one
    // stored as @Invalid(); neither leads to a warning.
    QVariant const value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value;
}

// `expected` says in a few words what would have fitted.
template <class T, class Convert>
T read(QSettings const& settings, QString const& key, T fallback, QString const& expected, Convert convert)
{
    std::optional<QVariant> const value = stored(settings, key);
    if (!value)
        return fallback;
    std::optional<T> const converted = convert(*value);
    if (!converted) {
        warn(key, *value, expected, shown_default(fallback));
        return fallback;
    }
    return *converted;
}

// A whole number that must fit `T`; the limits of int count as none.
template <class T>
QString whole_number_text()
{
    // For int and int64 the short wording is chosen. For uint32 the minimum 0 is above the
    // smallest int, so the text becomes "a whole number from 0 to 4294967295".
    if (std::int64_t(std::numeric_limits<T>::min()) <= std::numeric_limits<int>::min() &&
        std::int64_t(std::numeric_limits<T>::max()) >= std::numeric_limits<int>::max())
        return QStringLiteral("a whole number");
    return QStringLiteral("a whole number from %1 to %2")
        .arg(QString::number(std::numeric_limits<T>::min()), QString::number(std::numeric_limits<T>::max()));
}

// A whole number that fits `T`.
template <class T>
std::int64_t read_whole(QSettings const& settings, QString const& key, T fallback)
{
    // The range is checked at 64 bits, before any narrowing: 4294967296 read as uint32 is refused
    // instead of wrapping to 0. T's limits must themselves fit int64; with an unsigned 64-bit T
    // the maximum would turn into -1 and every number would be refused.
    return read<std::int64_t>(settings, key, fallback, whole_number_text<T>(),
                              [](QVariant const& value) -> std::optional<std::int64_t> {
        std::optional<std::int64_t> const number = to_integer(value);
        if (!number || *number < std::int64_t(std::numeric_limits<T>::min()) ||
            *number > std::int64_t(std::numeric_limits<T>::max()))
            return std::nullopt;
        return number;
    });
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
        // Other numbers fall through to nothing, so 2 is not taken as true.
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
        // toLongLong() would wrap such a value: 18446744073709551615 would come out as -1.
        if (type == QMetaType::ULongLong && value.toULongLong() > static_cast<qulonglong>(INT64_MAX))
            return std::nullopt;
        return value.toLongLong();
    }
    if (type == QMetaType::QString) {
        bool ok = false;
        // Base 10 is fixed, so "010" is ten and "0x10" is refused. A text "3.0" is refused as
        // well, though a stored double 3.0 gives 3.
        qlonglong const number = value.toString().trimmed().toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return number;
    }
    if (is_float_type(type)) {
        // The tests must come before the cast, since casting a double outside the range of int64
        // is undefined. 2.0 gives 2, 2.5 gives nothing.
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
    // Texts such as "(1, 2)" are not parsed; whole-number points are widened by toPointF().
    if (type != QMetaType::QPointF && type != QMetaType::QPoint)
        return std::nullopt;
    QPointF const point = value.toPointF();
    if (!std::isfinite(point.x()) || !std::isfinite(point.y()))
        return std::nullopt;
    return point;
}

bool read_bool(QSettings const& settings, QString const& key, bool fallback)
{
    return read<bool>(settings, key, fallback, QStringLiteral("true or false"), to_bool);
}

std::int64_t read_int64(QSettings const& settings, QString const& key, std::int64_t fallback)
{
    return read_whole<std::int64_t>(settings, key, fallback);
}

int read_int(QSettings const& settings, QString const& key, int fallback)
{
    // The cast loses nothing: read_whole() returns either a number checked against int's limits or
    // the int default.
    return static_cast<int>(read_whole<int>(settings, key, fallback));
}

std::uint32_t read_uint(QSettings const& settings, QString const& key, std::uint32_t fallback)
{
    return static_cast<std::uint32_t>(read_whole<std::uint32_t>(settings, key, fallback));
}

float read_float(QSettings const& settings, QString const& key, float fallback)
{
    return read<float>(settings, key, fallback, QStringLiteral("a number"),
                       [](QVariant const& value) -> std::optional<float> {
        // Finite, and finite as a float too.
        std::optional<double> const number = to_number(value);
        // Compared as doubles, before the cast: 1e39 is finite as a double but beyond float's
        // range.
        if (!number || std::fabs(*number) > std::numeric_limits<float>::max())
            return std::nullopt;
        return static_cast<float>(*number);
    });
}

QString read_string(QSettings const& settings, QString const& key, QString const& fallback)
{
    return read<QString>(settings, key, fallback, QStringLiteral("a text"),
                         [](QVariant const& value) -> std::optional<QString> {
        int const type = value.userType();
        if (type == QMetaType::QString || is_integer_type(type) || is_float_type(type) || type == QMetaType::Bool)
            return value.toString();
        // A list or a byte array written under a text key.
        if (type == QMetaType::QStringList && value.toStringList().size() <= 1)
            return value.toStringList().value(0);
        // Qt's INI reader splits an unquoted text at its commas, so such a text arrives as a list.
        // With two or more items it is refused, not joined, as the blanks around the commas are
        // already gone.
        return std::nullopt;
    });
}

QPointF read_point(QSettings const& settings, QString const& key, QPointF const& fallback)
{
    return read<QPointF>(settings, key, fallback, QStringLiteral("a point"), to_point);
}

QString read_folder(QSettings const& settings, QString const& key, QString const& fallback)
{
    return read<QString>(settings, key, fallback, QStringLiteral("an absolute folder path"),
                         [](QVariant const& value) -> std::optional<QString> {
                             int const type = value.userType();
                             // Exactly one item is asked for, unlike in read_string(), so front()
                             // below never meets an empty list.
                             if (type != QMetaType::QString &&
                                 !(type == QMetaType::QStringList && value.toStringList().size() == 1))
                                 return std::nullopt;
                             QString const path = type == QMetaType::QString ? value.toString()
                                                                              : value.toStringList().front();
                             // A folder that does not exist yet is made when
                             // something is saved there; a file is in the way.
                             QFileInfo const info(path);
                             // A relative path would depend on the current directory, and the
                             // system would end a path at an embedded null character. The path is
                             // not trimmed, as blanks may belong to a folder's name.
                             if (path.isEmpty() || path.contains(QChar(0)) || !QDir::isAbsolutePath(path) ||
                                 (info.exists() && !info.isDir()))
                                 return std::nullopt;
                             return path;
                         });
}

void write(QSettings& settings, QString const& key, QVariant const& value)
{
    // An absent key goes straight to setValue(). Without this test it would read as invalid, and
    // storing an invalid value would look like no change.
    if (settings.contains(key)) {
        QVariant const existing = settings.value(key);
        int const old_type = existing.userType();
        int const new_type = value.userType();
        if (!existing.isValid() && !value.isValid())
            return;
        // The types are compared too, because QVariant's == may convert one side before comparing.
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
