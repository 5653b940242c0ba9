#include "frame/settings_file.h"

#include <vg/files/file_write.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QDir>

#include <QDataStream>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace settings_file {

namespace {

char const hex_digits[] = "0123456789ABCDEF";

// ---------------------------------------------------------------- keys

// Letters, digits and "_-." stand as they are, '/' becomes '\', any other
// character a percent code ("%3D", or "%U20AC" beyond Latin-1).
void escape_key(QString const& key, QByteArray& out)
{
    for (QChar const c : key) {
        uint ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xff) {
            out += '%';
            out += hex_digits[ch / 16];
            out += hex_digits[ch % 16];
        } else {
            out += "%U";
            char code[4];
            for (int i = 3; i >= 0; --i) {
                code[i] = hex_digits[ch % 16];
                ch >>= 4;
            }
            out.append(code, 4);
        }
    }
}

void unescape_key(QByteArray const& bytes, int from, int to, QString& out)
{
    int i = from;
    while (i < to) {
        char16_t const ch = uchar(bytes.at(i));
        if (ch == '\\') {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            out += QChar(ch);  // bytes beyond ASCII stand for Latin-1 characters
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (bytes.at(i + 1) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = false;
        ushort const code = first + digits > to ? 0 : bytes.mid(first, digits).toUShort(&ok, 16);
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
}

// ---------------------------------------------------------------- values

// A 64-bit result in an int as two's complement wraps it.
int wrapped(qint64 value)
{
    return static_cast<int>(static_cast<quint32>(static_cast<quint64>(value)));
}

QString text_of(QVariant const& v)
{
    switch (v.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        QByteArray const a = v.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = v.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        // Width and height as QRect gives them, without its overflow for
        // corners far apart (a damaged file's).
        QRect const r = v.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)")
            .arg(r.x())
            .arg(r.y())
            .arg(wrapped(qint64(r.right()) - r.left() + 1))
            .arg(wrapped(qint64(r.bottom()) - r.top() + 1));
    }
    case QMetaType::QSize: {
        QSize const s = v.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        QPoint const p = v.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    default: {
        // Everything else (floats, QPointF, ...) as Qt streams a QVariant.
        bool const date_time = v.userType() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1String(date_time ? "@DateTime(" : "@Variant(") + QLatin1String(a.constData(), a.size()) +
               QLatin1Char(')');
    }
    }
}

QStringList split_arguments(QString const& s, int start)
{
    int const end = s.size() - 1;  // the closing parenthesis
    QStringList arguments;
    QString item;
    for (int i = start; i < end; ++i) {
        QChar const c = s.at(i);
        if (c == QLatin1Char(')'))
            return QStringList();
        if (c == QLatin1Char(' ')) {
            if (!item.isEmpty()) {
                arguments.append(item);
                item.clear();
            }
        } else {
            item += c;
        }
    }
    if (!item.isEmpty())
        arguments.append(item);
    return arguments;
}

// ---------------------------------------------------------------- streamed values

// The type id of a streamed QVariant; ids of the Qt 4 stream format as
// Qt's reader maps them. 0 for what is not checked here.
int streamed_type(QDataStream& in)
{
    quint32 id = 0;
    in >> id;
    if (in.version() >= QDataStream::Qt_4_2) {
        qint8 is_null = 0;
        in >> is_null;
    }
    if (in.status() != QDataStream::Ok)
        return 0;
    if (in.version() < QDataStream::Qt_5_0) {
        if (id == 127 || id == 75)
            return 0;  // user types, QSizePolicy
        if (id >= 128)
            id -= 97;
        else if (id > 75 && id <= 86)
            id -= 1;
    }
    return id < 1024 ? int(id) : 0;
}

bool list_count_fits(QDataStream& in, quint32& n, int smallest_item)
{
    in >> n;
    return in.status() == QDataStream::Ok && qint64(n) * smallest_item <= in.device()->bytesAvailable();
}

bool streamed_contents_fit(QDataStream& in, int type, int depth);

bool streamed_variant_fits(QDataStream& in, int depth)
{
    int const type = streamed_type(in);
    return type != 0 && streamed_contents_fit(in, type, depth);
}

// Walks a streamed value: lists are checked against the bytes left before
// anything is read into them; other values are read as Qt reads them, and
// only kinds whose reading is bounded by the bytes given are accepted.
bool streamed_contents_fit(QDataStream& in, int type, int depth)
{
    if (depth > 16)
        return false;
    switch (type) {
    case QMetaType::QVariantList: {
        quint32 n = 0;
        if (!list_count_fits(in, n, 4))
            return false;
        for (quint32 i = 0; i < n; ++i)
            if (!streamed_variant_fits(in, depth + 1))
                return false;
        return true;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        quint32 n = 0;
        if (!list_count_fits(in, n, 8))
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
    case QMetaType::QByteArrayList: {
        quint32 n = 0;
        if (!list_count_fits(in, n, 4))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            QByteArray item;  // a string's bytes, read as such
            in >> item;
            if (in.status() != QDataStream::Ok)
                return false;
        }
        return true;
    }
    case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Double: case QMetaType::QChar: case QMetaType::QString:
    case QMetaType::QByteArray: case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime:
    case QMetaType::QUrl: case QMetaType::QRect: case QMetaType::QRectF: case QMetaType::QSize:
    case QMetaType::QSizeF: case QMetaType::QLine: case QMetaType::QLineF: case QMetaType::QPoint:
    case QMetaType::QPointF: case QMetaType::QUuid: case QMetaType::Long: case QMetaType::Short:
    case QMetaType::Char: case QMetaType::ULong: case QMetaType::UShort: case QMetaType::UChar:
    case QMetaType::Float: case QMetaType::SChar: case QMetaType::QColor: {
        void* value = QMetaType::create(type);
        bool const read = value != nullptr && QMetaType::load(in, type, value) && in.status() == QDataStream::Ok;
        QMetaType::destroy(type, value);
        return read;
    }
    default:
        return false;
    }
}

bool streamed_value_fits(QByteArray const& bytes, QDataStream::Version version)
{
    QDataStream in(bytes);
    in.setVersion(version);
    return streamed_variant_fits(in, 0);
}

QVariant value_of(QString const& s)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return s.midRef(11, s.size() - 12).toLatin1();
        if (s.startsWith(QLatin1String("@String(")))
            return s.mid(8, s.size() - 9);
        bool const date_time = s.startsWith(QLatin1String("@DateTime("));
        if (date_time || s.startsWith(QLatin1String("@Variant("))) {
            QByteArray const a = s.midRef(date_time ? 10 : 9).toLatin1();
            QDataStream::Version const version = date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0;
            // Qt would reserve a list of any length the bytes claim and end
            // the program; a value that does not check out reads as none.
            if (!streamed_value_fits(a, version))
                return QVariant();
            QDataStream stream(a);
            stream.setVersion(version);
            QVariant result;
            stream >> result;
            return result;
        }
        if (s.startsWith(QLatin1String("@Rect("))) {
            QStringList const a = split_arguments(s, 6);
            if (a.size() == 4) {
                int const x = a[0].toInt();
                int const y = a[1].toInt();
                return QRect(QPoint(x, y), QPoint(wrapped(qint64(x) + a[2].toInt() - 1),
                                                  wrapped(qint64(y) + a[3].toInt() - 1)));
            }
        } else if (s.startsWith(QLatin1String("@Size("))) {
            QStringList const a = split_arguments(s, 6);
            if (a.size() == 2)
                return QSize(a[0].toInt(), a[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            QStringList const a = split_arguments(s, 7);
            if (a.size() == 2)
                return QPoint(a[0].toInt(), a[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    return s;
}

QVariant value_of_list(QStringList list)
{
    for (int i = 0; i < list.size(); ++i) {
        QString const& item = list.at(i);
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() >= 2 && item.at(1) == QLatin1Char('@')) {
            list[i].remove(0, 1);
            continue;
        }
        QVariantList values;
        values.reserve(list.size());
        for (QString const& text : list)
            values.append(value_of(text));
        return values;
    }
    return list;
}

// Control characters, quotes and backslashes as C escapes; everything
// beyond ASCII as "\x" and its hex code, so that the file is ASCII. A hex
// digit after a hex escape is escaped too, or it would join the code.
// Quoted when it holds ",;=" or starts or ends with a space.
void escape_text(QString const& text, QByteArray& out)
{
    bool quotes = false;
    bool escape_next_digit = false;
    int const start = out.size();
    for (QChar const c : text) {
        uint const ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            quotes = true;
        if (escape_next_digit &&
            ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escape_next_digit = false;
        switch (ch) {
        case '\0':
            out += "\\0";
            escape_next_digit = true;
            break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1f || ch >= 0x7f) {
                out += "\\x" + QByteArray::number(ch, 16);
                escape_next_digit = true;
            } else {
                out += char(ch);
            }
        }
    }
    if (quotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void chop_trailing_spaces(QString& text, int limit)
{
    int n = text.size();
    while (n > limit && (text.at(n - 1) == QLatin1Char(' ') || text.at(n - 1) == QLatin1Char('\t')))
        --n;
    text.truncate(n);
}

// The value text of one line, [from, to): a single text, or a list when it
// holds a comma outside quotes. Raw bytes are Latin-1 unless the file
// began with a UTF-8 byte order mark.
bool unescape_value(QByteArray const& bytes, int from, int to, bool utf8, QString& text, QStringList& list)
{
    static char const escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},   {'r', '\r'},  {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
    bool is_list = false;
    bool in_quotes = false;
    bool quoted = false;
    int i = from;
    auto skip_spaces = [&] {
        while (i < to && (bytes.at(i) == ' ' || bytes.at(i) == '\t'))
            ++i;
    };
    skip_spaces();
    int chop_limit = text.size();
    while (i < to) {
        char const c = bytes.at(i);
        if (c == '\\') {
            ++i;
            if (i >= to)
                break;
            char const e = bytes.at(i++);
            bool simple = false;
            for (auto const& pair : escapes) {
                if (e == pair[0]) {
                    text += QLatin1Char(pair[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                if (e == 'x' || (e >= '0' && e <= '7')) {
                    bool const hex = e == 'x';
                    char16_t code = hex ? 0 : char16_t(e - '0');
                    bool any = !hex;
                    while (i < to) {
                        char d = bytes.at(i);
                        int digit = -1;
                        if (hex) {
                            if (d >= 'a')
                                d = char(d - ('a' - 'A'));
                            if (d >= '0' && d <= '9')
                                digit = d - '0';
                            else if (d >= 'A' && d <= 'F')
                                digit = d - 'A' + 10;
                        } else if (d >= '0' && d <= '7') {
                            digit = d - '0';
                        }
                        if (digit < 0)
                            break;
                        code = char16_t((code << (hex ? 4 : 3)) + digit);
                        any = true;
                        ++i;
                    }
                    if (any)
                        text += QChar(code);
                } else if (e == '\n' || e == '\r') {
                    // A line continued with a backslash.
                    if (i < to && (bytes.at(i) == '\n' || bytes.at(i) == '\r') && bytes.at(i) != e)
                        ++i;
                }
                // any other escaped character is dropped
            }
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
            is_list = true;
            list.append(text);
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
    if (!quoted)
        chop_trailing_spaces(text, chop_limit);
    if (is_list)
        list.append(text);
    return is_list;
}

// ---------------------------------------------------------------- lines

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The next logical line from `position`: [start, start + length), and the
// position of its first '=' outside quotes (-1 without). Empty lines and
// lines starting with ';' are passed over; a backslash at a line's end
// continues it, and quotes may span lines.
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

// ---------------------------------------------------------------- device

struct write_record {
    std::mutex mutex;
    unsigned attempts = 0;
    bool last_ok = true;
    QString last_reason;
};

write_record& record()
{
    static write_record r;
    return r;
}

void note_write(bool ok, QString const& reason)
{
    write_record& r = record();
    std::lock_guard<std::mutex> const lock(r.mutex);
    ++r.attempts;
    r.last_ok = ok;
    r.last_reason = reason;
}

// The files whose last read met lines that could not be read. QSettings
// drops every key when a format's reader fails, where its INI reader keeps
// the lines it could read: the reader here always succeeds and keeps the
// failure for status().
struct unreadable_lines {
    std::mutex mutex;
    QSet<QString> files;
};

unreadable_lines& unreadable()
{
    static unreadable_lines u;
    return u;
}

bool read_device(QIODevice& device, QSettings::SettingsMap& map)
{
    bool const whole = parse(device.readAll(), map);
    auto const* file = qobject_cast<QFileDevice const*>(&device);
    if (file != nullptr) {
        unreadable_lines& u = unreadable();
        std::lock_guard<std::mutex> const lock(u.mutex);
        if (whole)
            u.files.remove(file->fileName());
        else
            u.files.insert(file->fileName());
    }
    return true;
}

bool write_device(QIODevice& device, QSettings::SettingsMap const& map)
{
    QByteArray const bytes = serialise(map);
    auto* file = qobject_cast<QFileDevice*>(&device);
    QString const name = file != nullptr ? file->fileName() : QString();
    QString reason;
    if (device.write(bytes) != bytes.size() || (file != nullptr && !file->flush())) {
        reason = file != nullptr && file->error() != QFileDevice::NoError ? file->errorString() : device.errorString();
    } else if (file != nullptr && file->handle() >= 0 && ::fsync(file->handle()) != 0 && errno != EINVAL &&
               errno != EROFS) {
        // Some file systems report a full drive only when the data goes out.
        reason = vg::system_reason(errno);
    }
    bool const ok = reason.isNull();
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("Unknown error");
        qWarning("The settings could not be written to %s: %s. The file keeps the settings it held before.",
                 qUtf8Printable(name), qUtf8Printable(reason));
    }
    note_write(ok, reason);
    return ok;
}

}  // namespace

QSettings::Format format()
{
    static QSettings::Format const registered =
        QSettings::registerFormat(QStringLiteral("conf"), read_device, write_device, Qt::CaseSensitive);
    return registered;
}

bool parse(QByteArray const& bytes, QSettings::SettingsMap& map)
{
    // A UTF-8 byte order mark makes the values UTF-8; Qt reads the mark
    // itself into the first key, and so does this.
    bool const utf8 = bytes.startsWith("\xef\xbb\xbf");
    int position = 0;
    bool ok = true;
    QString section;
    int start = 0;
    int length = 0;
    int equals = -1;
    while (next_line(bytes, position, start, length, equals)) {
        char const first = bytes.at(start);
        if (first == '[') {
            int const close = bytes.indexOf(']', start);
            QByteArray name;
            if (close == -1 || close >= start + length) {
                ok = false;
                name = bytes.mid(start + 1, length - 1);
            } else {
                name = bytes.mid(start + 1, close - start - 1);
            }
            name = name.trimmed();
            section.clear();
            if (qstricmp(name.constData(), "general") == 0)
                continue;
            if (qstricmp(name.constData(), "%general") == 0)
                section = QLatin1String(name.constData() + 1);
            else
                unescape_key(name, 0, name.size(), section);
            section += QLatin1Char('/');
            continue;
        }
        if (equals == -1) {
            if (first != ';')
                ok = false;
            continue;
        }
        int key_end = equals;
        while (key_end > start && (bytes.at(key_end - 1) == ' ' || bytes.at(key_end - 1) == '\t'))
            --key_end;
        QString key = section;
        unescape_key(bytes, start, key_end, key);
        // Empty, not null, as Qt gives it; the items after the first of a
        // list start null.
        QString text = QLatin1String("");
        QStringList list;
        if (unescape_value(bytes, equals + 1, start + length, utf8, text, list))
            map.insert(key, value_of_list(list));
        else
            map.insert(key, value_of(text));
    }
    return ok;
}

QByteArray serialise(QSettings::SettingsMap const& map)
{
    // Keys by section: the keys without a group first, as [General].
    QMap<QString, QSettings::SettingsMap> sections;
    for (auto i = map.constBegin(); i != map.constEnd(); ++i) {
        QString const& key = i.key();
        int const slash = key.indexOf(QLatin1Char('/'));
        if (slash == -1)
            sections[QString()].insert(key, i.value());
        else
            sections[key.left(slash)].insert(key.mid(slash + 1), i.value());
    }
    QByteArray out;
    bool first = true;
    for (auto s = sections.constBegin(); s != sections.constEnd(); ++s) {
        QByteArray name;
        escape_key(s.key(), name);
        if (name.isEmpty())
            name = "[General]";
        else if (qstricmp(name.constData(), "general") == 0)
            name = "[%General]";
        else
            name = '[' + name + ']';
        if (!first)
            out += '\n';
        first = false;
        out += name;
        out += '\n';
        for (auto k = s.value().constBegin(); k != s.value().constEnd(); ++k) {
            escape_key(k.key(), out);
            out += '=';
            QVariant const& value = k.value();
            // A list of one is written as its only item, as Qt does.
            if (value.userType() == QMetaType::QStringList ||
                (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
                QVariantList const items = value.toList();
                if (items.isEmpty())
                    out += "@Invalid()";
                for (int n = 0; n < items.size(); ++n) {
                    if (n != 0)
                        out += ", ";
                    escape_text(text_of(items.at(n)), out);
                }
            } else {
                escape_text(text_of(value), out);
            }
            out += '\n';
        }
    }
    return out;
}

QSettings::Status status(QSettings const& store)
{
    if (store.status() != QSettings::NoError)
        return store.status();
    unreadable_lines& u = unreadable();
    std::lock_guard<std::mutex> const lock(u.mutex);
    return u.files.contains(store.fileName()) ? QSettings::FormatError : QSettings::NoError;
}

bool sync(QSettings& store, QString* reason)
{
    write_record& r = record();
    unsigned before = 0;
    {
        std::lock_guard<std::mutex> const lock(r.mutex);
        before = r.attempts;
    }
    store.sync();
    std::lock_guard<std::mutex> const lock(r.mutex);
    bool ok = true;
    QString why;
    if (r.attempts != before) {
        ok = r.last_ok;
        why = r.last_reason;
    } else if (store.status() == QSettings::AccessError) {
        // Refused before the file was written: its folder, or the lock
        // file beside it, which a full drive has no room for either.
        ok = false;
        QString const folder = QFileInfo(store.fileName()).absolutePath();
        struct statvfs state {};
        if (::statvfs(QFile::encodeName(folder).constData(), &state) == 0 && state.f_bavail == 0)
            why = vg::system_reason(ENOSPC);
        else
            why = QCoreApplication::translate("MainWindow", "The file or its folder cannot be written.");
        qWarning("The settings could not be written to %s: %s", qUtf8Printable(store.fileName()), qUtf8Printable(why));
    }
    if (reason != nullptr)
        *reason = why;
    return ok;
}

bool write_now(QSettings& store, QWidget* parent)
{
    QString reason;
    if (sync(store, &reason))
        return true;
    if (parent != nullptr)
        vg::message_box::critical(
            parent, QCoreApplication::translate("MainWindow", "Settings not saved"),
            QCoreApplication::translate("MainWindow", "The settings could not be saved to\n\"%1\":\n%2\nThe file "
                                                      "keeps the settings saved before.")
                .arg(QDir::toNativeSeparators(store.fileName()), reason));
    return false;
}

}  // namespace settings_file
