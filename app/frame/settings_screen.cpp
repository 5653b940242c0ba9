// The reader's screen: the lines and values of the settings text as Qt's
// INI reader splits and unescapes them, walked before Qt sees them, so that a
// value Qt would stream out of it and that claims more than its bytes hold
// (or is of a kind whose reading its bytes do not bound) reads as no value.
#include "frame/settings_file_parts.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QSet>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <limits>
#include <mutex>

namespace settings_file::detail {

// ---------------------------------------------------------------- lines
//
// The lines and values of the text as Qt's INI reader splits and unescapes
// them, only to find the values Qt would stream out of it before Qt sees
// them.

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next logical line from `position`: [start, start + length), and the
// position of its first '=' outside quotes (-1 without). Empty lines and
// lines starting with ';' are passed over; a backslash takes the character
// after it along (a line continued), and quotes may span lines.
bool next_line(QByteArray const& data, int& position, int& start, int& length, int& equals)
{
    int const size = data.size();
    bool in_quotes = false;
    equals = -1;
    start = position;
    while (start < size && is_space(data.at(start)))
        ++start;
    int i = start;
    while (i < size) {
        char ch = data.at(i);
        ++i;
        if (ch == '=') {
            if (!in_quotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == start + 1) {
                ++start;
            } else if (!in_quotes) {
                --i;
                break;
            }
        } else if (ch == '\\') {
            if (i < size) {
                char const next = data.at(i++);
                if (i < size) {
                    char const after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            in_quotes = !in_quotes;
        } else if (ch == ';') {
            if (i == start + 1) {
                while (i < size && (ch = data.at(i)) != '\n' && ch != '\r')
                    ++i;
                while (i < size && is_space(data.at(i)))
                    ++i;
                start = i;
            } else if (!in_quotes) {
                --i;
                break;
            }
        }
    }
    position = i;
    length = i - start;
    return length > 0;
}

void chop_trailing_spaces(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

int digit_of(char d, bool hex)
{
    if (!hex)
        return d >= '0' && d <= '7' ? d - '0' : -1;
    if (d >= 'a')
        d = char(d - ('a' - 'A'));
    if (d >= '0' && d <= '9')
        return d - '0';
    if (d >= 'A' && d <= 'F')
        return d - 'A' + 10;
    return -1;
}

// The texts of one value, [from, to): one, or the items of a list when it
// holds a comma outside quotes. Raw bytes are Latin-1 unless the file began
// with a UTF-8 byte order mark. An escape that ends the value ends it
// without the trailing blanks being chopped, as Qt's reader does.
QStringList value_texts(QByteArray const& bytes, int from, int to, bool utf8)
{
    static char const escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},   {'r', '\r'},  {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
    QStringList items;
    QString text;
    bool in_quotes = false;
    bool quoted = false;
    bool chop_at_end = true;
    int i = from;
    auto skip_spaces = [&] {
        while (i < to && (bytes.at(i) == ' ' || bytes.at(i) == '\t'))
            ++i;
    };
    skip_spaces();
    int chop_limit = 0;
    while (i < to) {
        char const c = bytes.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to) {
                chop_at_end = false;
                break;
            }
            char const e = bytes.at(i++);
            bool simple = false;
            for (auto const& pair : escapes) {
                if (e == pair[0]) {
                    text += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple && (e == 'x' || (e >= '0' && e <= '7'))) {
                bool const hex = e == 'x';
                if (hex && (i >= to || digit_of(bytes.at(i), true) < 0)) {
                    if (i >= to) {
                        chop_at_end = false;
                        break;
                    }
                } else {
                    // Only the low 16 bits of a long code count.
                    unsigned code = hex ? 0u : unsigned(e - '0');
                    while (i < to && digit_of(bytes.at(i), hex) >= 0)
                        code = (code << (hex ? 4 : 3)) + unsigned(digit_of(bytes.at(i++), hex));
                    text += QChar(ushort(code));
                    if (i >= to) {
                        chop_at_end = false;
                        break;
                    }
                }
            } else if (!simple && (e == '\n' || e == '\r')) {
                // A line continued with a backslash.
                if (i < to && (bytes.at(i) == '\n' || bytes.at(i) == '\r') && bytes.at(i) != e)
                    ++i;
            }
            // any other escaped character is dropped
            chop_limit = text.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            in_quotes = !in_quotes;
            if (!in_quotes) {
                skip_spaces();
                chop_limit = text.size();
            }
        } else if (c == ',' && !in_quotes) {
            if (!quoted)
                chop_trailing_spaces(text, chop_limit);
            items.append(text);
            text.clear();
            quoted = false;
            ++i;
            skip_spaces();
            chop_limit = 0;
        } else {
            int j = i + 1;
            while (j < to && bytes.at(j) != '\\' && bytes.at(j) != '"' && bytes.at(j) != ',')
                ++j;
            if (utf8)
                text += QString::fromUtf8(bytes.constData() + i, j - i);
            else
                text += QLatin1String(bytes.constData() + i, j - i);
            i = j;
        }
    }
    if (chop_at_end && !quoted)
        chop_trailing_spaces(text, chop_limit);
    items.append(text);
    return items;
}

// ---------------------------------------------------------------- streamed values

// The type id of a streamed QVariant, as Qt's reader takes it (the Qt 4
// stream format numbers some kinds otherwise and names others); 0 when it
// cannot be read.
int streamed_type(QDataStream& in)
{
    quint32 id = 0;
    in >> id;
    if (in.version() < QDataStream::Qt_5_0) {
        if (id == 127)
            id = QMetaType::User;
        else if (id == 75)
            id = QMetaType::QSizePolicy;
        else if (id >= 128)
            id -= 97;
        else if (id > 75 && id <= 86)
            id -= 1;
    }
    if (in.version() >= QDataStream::Qt_4_2) {
        qint8 is_null = 0;
        in >> is_null;
    }
    if (id == QMetaType::User) {
        QByteArray name;
        in >> name;
        id = in.status() == QDataStream::Ok ? quint32(QMetaType::type(name.constData())) : 0u;
    }
    if (in.status() != QDataStream::Ok || id > quint32(std::numeric_limits<int>::max()))
        return 0;
    return int(id);
}

bool time_zone_known(QDateTime const& when)
{
    // Qt's writer of a date in a zone it could not make ends the program.
    return when.timeSpec() != Qt::TimeZone || when.timeZone().isValid();
}

// Reads one value of `type` as Qt does; only for kinds whose reading is
// bounded by the bytes given.
bool load_bounded(QDataStream& in, int type)
{
    void* value = QMetaType::create(type);
    bool read = value != nullptr && QMetaType::load(in, type, value) && in.status() == QDataStream::Ok;
    if (read && type == QMetaType::QDateTime)
        read = time_zone_known(*static_cast<QDateTime const*>(value));
    QMetaType::destroy(type, value);
    return read;
}

// A list's count, checked against the bytes left for items of at least
// `smallest_item` bytes each.
bool count_fits(QDataStream& in, quint32& n, int smallest_item)
{
    in >> n;
    return in.status() == QDataStream::Ok && qint64(n) * smallest_item <= in.device()->bytesAvailable();
}

// A kind read as a count and items of `item_size` bytes: the count is
// checked, then Qt reads it.
bool load_counted(QDataStream& in, int type, int item_size)
{
    qint64 const at = in.device()->pos();
    quint32 n = 0;
    if (!count_fits(in, n, item_size) || !in.device()->seek(at))
        return false;
    return load_bounded(in, type);
}

bool streamed_contents_fit(QDataStream& in, int type, int depth);

bool streamed_variant_fits(QDataStream& in, int depth)
{
    int const type = streamed_type(in);
    return type != 0 && streamed_contents_fit(in, type, depth);
}

// Walks a streamed value: lists are checked against the bytes left before
// anything is read into them; other values are read as Qt reads them, and
// only kinds whose reading is bounded by the bytes given are accepted
// (pictures, brushes, regions, text formats and CBOR are not).
bool streamed_contents_fit(QDataStream& in, int type, int depth)
{
    if (depth > 16)
        return false;
    switch (type) {
    case QMetaType::QVariantList: {
        quint32 n = 0;
        if (!count_fits(in, n, 4))
            return false;
        for (quint32 i = 0; i < n; ++i)
            if (!streamed_variant_fits(in, depth + 1))
                return false;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        quint32 n = 0;
        if (!count_fits(in, n, 8))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            QString key;
            in >> key;
            if (in.status() != QDataStream::Ok || !streamed_variant_fits(in, depth + 1))
                return false;
        }
        return true;
    }
    case QMetaType::QStringList:
    case QMetaType::QByteArrayList:
        return load_counted(in, type, 4);
    case QMetaType::QPolygon:
        return load_counted(in, type, 8);
    case QMetaType::QPolygonF:
        return load_counted(in, type, 16);
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::QChar: case QMetaType::QString:
    case QMetaType::QByteArray: case QMetaType::QBitArray: case QMetaType::QDate: case QMetaType::QTime:
    case QMetaType::QDateTime: case QMetaType::QUrl: case QMetaType::QLocale: case QMetaType::QRect:
    case QMetaType::QRectF: case QMetaType::QSize: case QMetaType::QSizeF: case QMetaType::QLine:
    case QMetaType::QLineF: case QMetaType::QPoint: case QMetaType::QPointF: case QMetaType::QRegExp:
    case QMetaType::QEasingCurve: case QMetaType::QUuid: case QMetaType::Long: case QMetaType::Short:
    case QMetaType::Char: case QMetaType::ULong: case QMetaType::UShort: case QMetaType::UChar:
    case QMetaType::Float: case QMetaType::SChar: case QMetaType::QRegularExpression:
    case QMetaType::QJsonValue: case QMetaType::QJsonObject: case QMetaType::QJsonArray:
    case QMetaType::QJsonDocument: case QMetaType::Nullptr: case QMetaType::QFont: case QMetaType::QColor:
    case QMetaType::QKeySequence: case QMetaType::QTextLength: case QMetaType::QMatrix:
    case QMetaType::QTransform: case QMetaType::QMatrix4x4: case QMetaType::QVector2D:
    case QMetaType::QVector3D: case QMetaType::QVector4D: case QMetaType::QQuaternion:
        return load_bounded(in, type);
    default:
        return false;
    }
}

// The value text of one key or list item: true unless Qt would stream a
// value out of it that does not check out.
bool streamed_text_fits(QString const& text)
{
    if (!text.endsWith(QLatin1Char(')')))
        return true;
    bool const date_time = text.startsWith(QLatin1String("@DateTime("));
    if (!date_time && !text.startsWith(QLatin1String("@Variant(")))
        return true;
    QByteArray const bytes = text.midRef(date_time ? 10 : 9).toLatin1();
    QDataStream in(bytes);
    in.setVersion(date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
    return streamed_variant_fits(in, 0);
}

// One warning per file, key and value text while the program runs: the
// toolkit and the program read the file more than once.
void warn_once(QString const& file, QString const& key, QString const& what, QString const& outcome)
{
    static std::mutex mutex;
    static QSet<QString> warned;
    {
        std::lock_guard<std::mutex> const lock(mutex);
        QString const id = file + QLatin1Char('\n') + key + QLatin1Char('\n') + what;
        if (warned.contains(id))
            return;
        warned.insert(id);
    }
    qWarning("The stored value of \"%s\" in %s %s; %s.", qUtf8Printable(key), qUtf8Printable(file),
             qUtf8Printable(what), qUtf8Printable(outcome));
}

// The text with every value that Qt would stream and that does not check
// out replaced by "@Invalid()".
QByteArray screened(QByteArray const& bytes, QString const& file)
{
    bool const utf8 = bytes.startsWith("\xef\xbb\xbf");
    // Qt finds the sections after the byte order mark.
    int position = utf8 ? 3 : 0;
    int start = 0;
    int length = 0;
    int equals = -1;
    QByteArray out;
    int copied = 0;
    while (next_line(bytes, position, start, length, equals)) {
        if (equals == -1 || bytes.at(start) == '[')
            continue;
        int const end = start + length;
        bool fits = true;
        for (QString const& text : value_texts(bytes, equals + 1, end, utf8))
            fits = fits && streamed_text_fits(text);
        if (fits)
            continue;
        QString const key = QString::fromLatin1(bytes.mid(start, equals - start).trimmed());
        warn_once(file, key, QStringLiteral("holds a streamed value that does not check out"));
        out += bytes.mid(copied, equals + 1 - copied);
        out += "@Invalid()";
        copied = end;
    }
    if (copied == 0)
        return bytes;
    out += bytes.mid(copied);
    return out;
}

// Values Qt's writer cannot write back: dates in a time zone this machine
// does not know, also inside lists and maps.
bool writable(QVariant const& value, int depth = 0)
{
    if (depth > 16)
        return false;
    switch (value.userType()) {
    case QMetaType::QDateTime:
        return time_zone_known(value.toDateTime());
    case QMetaType::QVariantList:
        for (QVariant const& item : value.toList())
            if (!writable(item, depth + 1))
                return false;
        return true;
    case QMetaType::QVariantMap:
        for (QVariant const& item : value.toMap())
            if (!writable(item, depth + 1))
                return false;
        return true;
    case QMetaType::QVariantHash:
        for (QVariant const& item : value.toHash())
            if (!writable(item, depth + 1))
                return false;
        return true;
    default:
        return true;
    }
}

// Values Qt read that its writer cannot write back become no value.
void drop_unwritable(QSettings::SettingsMap& map, QString const& where)
{
    for (auto i = map.begin(); i != map.end(); ++i) {
        if (!writable(i.value())) {
            warn_once(where, i.key(), QStringLiteral("is a date in a time zone this machine does not know"));
            i.value() = QVariant();
        }
    }
}

}  // namespace settings_file::detail
