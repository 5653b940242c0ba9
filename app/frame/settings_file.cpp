#include "frame/settings_file.h"

#include <vg/files/file_write.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QLockFile>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

#include <QLibraryInfo>
#include <QStandardPaths>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace settings_file {

namespace {

// Tests stop a write at a chosen point as a kill -9 would, to see what it
// leaves; nothing happens unless the variable names the point.
void stop_here_for_tests(char const* point)
{
    char const* const wanted = std::getenv("HALVERN_SETTINGS_KILL_AT");
    if (wanted != nullptr && std::strcmp(wanted, point) == 0)
        ::raise(SIGKILL);
}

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
void warn_once(QString const& file, QString const& key, QString const& what,
               QString const& outcome = QStringLiteral("it reads as no value"))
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

// ---------------------------------------------------------------- Qt's text
//
// The text of a checked write is made in memory, as Qt 5's INI writer makes
// the text of a new file (sections and the keys of each in the order of
// their names, Qt's escapes, no text codec): no byte of it goes to a drive
// or into a shared folder before it is the file's, and nothing of it is
// left for anyone when a write is killed. Qt's own reader reads it back
// (read_through_qt) before it is written.

char const hex_digits[] = "0123456789ABCDEF";

void escaped_key(QString const& key, QByteArray& out)
{
    for (QChar const c : key) {
        ushort const ch = c.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += hex_digits[ch / 16];
            out += hex_digits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex_digits[(ch >> shift) & 0xF];
        }
    }
}

void escaped_string(QString const& text, QByteArray& out)
{
    static char const controls[] = "\a\b\f\n\r\t\v";
    int const start = out.size();
    out.reserve(start + text.size() * 3 / 2);
    bool quoted = false;
    bool escape_next_if_digit = false;
    for (QChar const c : text) {
        uint const ch = c.unicode();
        quoted = quoted || ch == ';' || ch == ',' || ch == '=';
        // A digit after a numeric escape would be read as part of it.
        bool const hex_digit = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (escape_next_if_digit && hex_digit) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        char const* const control = ch != 0 && ch < 0x20 ? std::strchr(controls, int(ch)) : nullptr;
        escape_next_if_digit = ch == 0 || (control == nullptr && (ch <= 0x1F || ch >= 0x7F));
        if (control != nullptr)
            (out += '\\') += "abfnrtv"[control - controls];
        else if (ch == 0)
            out += "\\0";
        else if (ch == '"' || ch == '\\')
            (out += '\\') += char(ch);
        else if (escape_next_if_digit)
            out += "\\x" + QByteArray::number(ch, 16);
        else
            out += char(ch);
    }
    if (quoted || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString value_string(QVariant const& value)
{
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        QByteArray const bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::QKeySequence: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    case QMetaType::QRect: {
        QRect const r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        QSize const s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        QPoint const p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        bool const date_time = value.userType() == QMetaType::QDateTime;
        QByteArray streamed;
        {
            QDataStream out(&streamed, QIODevice::WriteOnly);
            out.setVersion(date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            out << value;
        }
        return QLatin1String(date_time ? "@DateTime(" : "@Variant(") +
               QLatin1String(streamed.constData(), streamed.size()) + QLatin1Char(')');
    }
    }
}

// A value as it stands in the text: two values that give the same text
// are written alike.
QByteArray value_text(QVariant const& value)
{
    QByteArray text;
    // A list of one item is written as a value of its own kind.
    if (value.userType() == QMetaType::QStringList ||
        (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
        QVariantList const items = value.toList();
        if (items.isEmpty())
            text += "@Invalid()";
        for (int n = 0; n < items.size(); ++n) {
            if (n != 0)
                text += ", ";
            escaped_string(value_string(items.at(n)), text);
        }
    } else {
        escaped_string(value_string(value), text);
    }
    return text;
}

// A key as a store of Qt's takes it: without slashes at its ends or
// doubled ones.
QString normalized_key(QString const& key)
{
    QString out;
    out.reserve(key.size());
    bool after_slash = true;
    for (QChar const c : key) {
        if (c == QLatin1Char('/')) {
            if (!after_slash)
                out += c;
            after_slash = true;
        } else {
            out += c;
            after_slash = false;
        }
    }
    if (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// Qt's INI text of the keys and values, as a new store of Qt's given them
// one after the other writes it (an empty key it does not take).
QByteArray ini_text(QSettings::SettingsMap const& map)
{
    QMap<QString, QSettings::SettingsMap> sections;
    QSettings::SettingsMap keys;
    for (auto i = map.constBegin(); i != map.constEnd(); ++i)
        if (!i.key().isEmpty())
            keys.insert(normalized_key(i.key()), i.value());
    for (auto i = keys.constBegin(); i != keys.constEnd(); ++i) {
        int const slash = i.key().indexOf(QLatin1Char('/'));
        if (slash == -1)
            sections[QString()].insert(i.key(), i.value());
        else
            sections[i.key().left(slash)].insert(i.key().mid(slash + 1), i.value());
    }
    QByteArray text;
    for (auto section = sections.constBegin(); section != sections.constEnd(); ++section) {
        QByteArray header;
        escaped_key(section.key(), header);
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (section != sections.constBegin())
            text += '\n';
        text += header + '\n';
        for (auto i = section.value().constBegin(); i != section.value().constEnd(); ++i) {
            escaped_key(i.key(), text);
            text += '=' + value_text(i.value()) + '\n';
        }
    }
    return text;
}

// ---------------------------------------------------------------- through Qt

// A text Qt's INI reader reads as a file: a file in memory, else one with
// no name on the settings file's drive, both opened by Qt through the
// process's own descriptor; where the system has no /proc to open them
// through, a file of the process's own beside the settings file (in the
// person's own folder), locked while it lives so that a start removes it
// when a kill left it. No other user can put a link where Qt opens it, and
// none of these is ever synced: it is thrown away.
class scratch_text {
public:
    explicit scratch_text(QString const& folder)
    {
        fd = ::memfd_create("halvern-settings", MFD_CLOEXEC);
        if (fd < 0)
            fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            path = QStringLiteral("/proc/self/fd/%1").arg(fd);
            if (::access(QFile::encodeName(path).constData(), R_OK) == 0)
                return;
            ::close(fd);
        }
        QByteArray name = QFile::encodeName(folder + QStringLiteral("/.settings-text-XXXXXX"));
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        path = fd >= 0 ? QFile::decodeName(name) : QString();
        named = fd >= 0;
        if (named)
            ::flock(fd, LOCK_EX | LOCK_NB);
    }
    ~scratch_text()
    {
        if (named)
            ::unlink(QFile::encodeName(path).constData());
        if (fd >= 0)
            ::close(fd);
    }
    scratch_text(scratch_text const&) = delete;
    scratch_text& operator=(scratch_text const&) = delete;

    bool fill(QByteArray const& bytes) const
    {
        char const* data = bytes.constData();
        qint64 left = bytes.size();
        while (fd >= 0 && left > 0) {
            ssize_t const n = ::write(fd, data, std::size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            left -= n;
        }
        return fd >= 0;
    }
    bool empty() const { return ::ftruncate(fd, 0) == 0; }
    QString const& name() const { return path; }

private:
    int fd = -1;
    bool named = false;
    QString path;
};

// The keys and values of a store Qt reads.
void take_keys(QSettings& store, QSettings::SettingsMap& map)
{
    for (QString const& key : store.allKeys()) {
        // A key Qt cannot look up (empty, or with doubled slashes) is not
        // one the program or the toolkit can read either.
        if (store.contains(key))
            map.insert(key, store.value(key));
    }
}

// The keys and values of the text as Qt's INI format reads them; `folder`
// is the settings file's. False when the text could not be read at all;
// `whole` false when lines could not.
bool read_through_qt(QByteArray const& text, QString const& folder, QSettings::SettingsMap& map, bool& whole)
{
    scratch_text scratch(folder);
    if (!scratch.fill(text))
        return false;
    QSettings store(scratch.name(), QSettings::IniFormat);
    take_keys(store, map);
    stop_here_for_tests("text-read");
    whole = store.status() == QSettings::NoError;
    // Emptied, Qt forgets what it read under this name, which comes again.
    bool const emptied = scratch.empty();
    store.sync();
    return emptied;
}

// Whether a value is written as one checked before was: of the same kind,
// and the same value, or any value of a kind whose text Qt makes and reads
// alike whatever it holds (numbers and truth values: digits, signs, a dot,
// an exponent, "inf", "nan", "true", "false"; points, sizes and rectangles:
// their whole numbers; a float: its four bytes, streamed). Any other kind
// counts as changed.
bool written_alike(QVariant const& was, QVariant const& now)
{
    if (was.userType() != now.userType())
        return false;
    switch (now.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QPoint:
    case QMetaType::QSize:
    case QMetaType::QRect:
        return true;
    case QMetaType::QString:
        return was.toString() == now.toString();
    case QMetaType::QByteArray:
        return was.toByteArray() == now.toByteArray();
    case QMetaType::QStringList:
        return was.toStringList() == now.toStringList();
    default:
        return false;
    }
}

// The keys and values of each file that came back through Qt as they went
// at an earlier write: Qt writes them alike again. Only the others are
// read back, so that a write per step reads back the key it changed and
// not a large value that stayed.
struct checked_values {
    std::mutex mutex;
    QHash<QString, QSettings::SettingsMap> files;
};

checked_values& checked()
{
    static checked_values c;
    return c;
}

// The text to store in `file`: Qt's, made once, and the keys not checked
// before read back through Qt (from the text itself, or from the text of
// those keys alone when the others were checked before). A key
// that does not come back as it went (an empty key, a section Qt writes
// under another name than it read, or a key that would be written over
// another's line) is left out, said once, and the text made again without
// it; the rest is written.
bool checked_text(QSettings::SettingsMap map, QString const& file, QByteArray& text, QString& reason)
{
    drop_unwritable(map, file);
    QSettings::SettingsMap before;
    {
        checked_values& c = checked();
        std::lock_guard<std::mutex> const lock(c.mutex);
        before = c.files.value(file);
    }
    QString const folder = QFileInfo(file).absolutePath();
    for (;;) {
        text = ini_text(map);
        stop_here_for_tests("text-made");
        QSettings::SettingsMap unchecked;
        for (auto i = map.constBegin(); i != map.constEnd(); ++i) {
            auto const was = before.constFind(i.key());
            if (was == before.constEnd() || !written_alike(was.value(), i.value()))
                unchecked.insert(i.key(), i.value());
        }
        bool const all = unchecked.size() == map.size();
        QSettings::SettingsMap read;
        bool whole = true;
        if (!unchecked.isEmpty() && !read_through_qt(all ? text : ini_text(unchecked), folder, read, whole)) {
            reason = QCoreApplication::translate("MainWindow", "The text written could not be read back.");
            return false;
        }
        QStringList left_out;
        for (auto i = unchecked.constBegin(); i != unchecked.constEnd(); ++i) {
            auto const back = read.constFind(i.key());
            if (back == read.constEnd() || value_text(back.value()) != value_text(i.value()))
                left_out << i.key();
        }
        if (left_out.isEmpty())
            break;
        // Not one of several keys came back: the reading failed, not the
        // lines; the file keeps what it holds.
        if (all && left_out.size() == map.size() && map.size() > 1) {
            reason = QCoreApplication::translate("MainWindow", "The text written does not read back as it was meant.");
            return false;
        }
        for (QString const& key : left_out) {
            warn_once(file, key, QStringLiteral("cannot be written back as it was read"),
                      QStringLiteral("it is left out of the file"));
            map.remove(key);
        }
    }
    checked_values& c = checked();
    std::lock_guard<std::mutex> const lock(c.mutex);
    c.files.insert(file, map);
    return true;
}

// ---------------------------------------------------------------- in place

// Whether `path` is a mount point of its own (a file bind-mounted in
// place): it cannot be renamed over then.
// `state` is what statx said of the path (all zero when it is not there).
bool mounted_in_place(QString const& path, struct statx const& state)
{
    // The system says so itself where it can (no /proc needed), else the
    // mount table does.
    if ((state.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (state.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    QString const target = QFileInfo(path).canonicalFilePath();
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (target.isEmpty() || !mounts.open(QIODevice::ReadOnly))
        return false;
    QByteArray const wanted = QFile::encodeName(target);
    for (QByteArray const& line : mounts.readAll().split('\n')) {
        QList<QByteArray> const fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        // Blanks, tabs, line feeds and backslashes come as octal escapes.
        QByteArray point = fields.at(4);
        for (char const* code : {"\\040", "\\011", "\\012", "\\134"})
            point.replace(code, QByteArray(1, char(std::strtol(code + 1, nullptr, 8))));
        if (point == wanted)
            return true;
    }
    return false;
}

// Writes the text over the file itself: room for all of it is reserved
// first, so that a full drive stops the write before a byte has changed.
bool write_in_place(QString const& path, QByteArray const& text, QString& reason)
{
    int const fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        reason = vg::system_reason(errno);
        return false;
    }
    auto fail = [&](int error) {
        reason = vg::system_reason(error);
        ::close(fd);
        return false;
    };
    // Already there (Qt writes a file again while it keeps the keys it
    // could not rename into place): nothing to do.
    {
        QFile current;
        if (current.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && current.readAll() == text) {
            ::close(fd);
            return true;
        }
    }
    if (!text.isEmpty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, text.size()) != 0)
        return fail(errno);
    qint64 done = 0;
    while (done < text.size()) {
        ssize_t const n = ::pwrite(fd, text.constData() + done, std::size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    if (::ftruncate(fd, text.size()) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        reason = vg::system_reason(errno);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- no regular file

// What a settings path holds when it is not a regular file (a FIFO would
// hold the start for good, a device would be read without end or replaced
// by the text); empty for a regular file.
QString not_a_regular_file(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    char const* const what = S_ISFIFO(mode)                    ? "It is a FIFO (a named pipe), not a regular file."
                             : S_ISCHR(mode) || S_ISBLK(mode) ? "It is a device, not a regular file."
                             : S_ISSOCK(mode)                 ? "It is a socket, not a regular file."
                             : S_ISDIR(mode)                  ? "It is a folder, not a regular file."
                                                              : "It is not a regular file.";
    return QCoreApplication::translate("MainWindow", what);
}

// A reason as one sentence with one full stop.
QString sentence(QString reason)
{
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason + QLatin1Char('.');
}

// The settings files of a scope whose program or organisation file is not
// a regular file are never opened: Qt opens a file before a format's
// reader sees it, and a FIFO's opening waits for a writer that never
// comes. The scope's files are looked for under a path where nothing is
// and nothing can be made (a path inside /dev/null), so that the program
// goes on with its defaults and every write of them fails.
struct refusal {
    QString folder;  // the scope's folder, as the program names it
    QString why;
};

char const nowhere[] = "/dev/null";

refusal& user_refusal()
{
    static refusal r;
    return r;
}

// The name of the file a store of the refused scope stands for, and why it
// is not written; false for every other store.
bool refused(QString const& name, QString* shown = nullptr, QString* why = nullptr)
{
    refusal const& r = user_refusal();
    QString const prefix = QLatin1String(nowhere) + QLatin1Char('/');
    if (r.folder.isEmpty() || !name.startsWith(prefix))
        return false;
    if (shown != nullptr)
        *shown = r.folder + QLatin1Char('/') + name.mid(prefix.size());
    if (why != nullptr)
        *why = r.why;
    return true;
}

void refuse_settings_paths_that_are_no_regular_files()
{
    QString const organisation = QCoreApplication::organizationName();
    QString const application = QCoreApplication::applicationName();
    struct scope_folder {
        QSettings::Scope scope;
        QString folder;
    };
    for (scope_folder const& each :
         {scope_folder{QSettings::UserScope, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)},
          scope_folder{QSettings::SystemScope, QLibraryInfo::location(QLibraryInfo::SettingsPath)}}) {
        for (QString const& name : {organisation + QLatin1Char('/') + application, organisation}) {
            QString const file = each.folder + QLatin1Char('/') + name + QStringLiteral(".conf");
            struct stat state {};
            if (each.folder.isEmpty() || ::stat(QFile::encodeName(file).constData(), &state) != 0)
                continue;
            QString const why = not_a_regular_file(state.st_mode);
            if (why.isEmpty())
                continue;
            qWarning("The settings file %s cannot be used: %s It is neither read nor written; the program goes on "
                     "with its default settings.",
                     qUtf8Printable(file), qUtf8Printable(why));
            QSettings::setPath(format(), each.scope, QLatin1String(nowhere));
            if (each.scope == QSettings::UserScope)
                user_refusal() = refusal{each.folder, why};
            break;
        }
    }
}

// ---------------------------------------------------------------- device

// What the last write of each file did, for sync() to report.
struct write_state {
    unsigned attempts = 0;
    bool ok = true;
    bool in_place = false;
    QString reason;
    QByteArray text;
    // The temporary written, which takes the file's place: 0 when unknown.
    dev_t device = 0;
    ino_t inode = 0;
};

struct write_records {
    std::mutex mutex;
    QHash<QString, write_state> files;
    // The files whose last read met lines that could not be read. QSettings
    // drops every key when a format's reader fails, where its INI reader
    // keeps the lines it could read: the reader here succeeds and keeps the
    // failure for status().
    QSet<QString> unreadable;
    // The files that could not be read at all: writing them would drop
    // every key they hold.
    QSet<QString> unread;
};

write_records& records()
{
    static write_records r;
    return r;
}

QString name_of(QIODevice const& device)
{
    auto const* file = qobject_cast<QFileDevice const*>(&device);
    return file != nullptr ? QFileInfo(file->fileName()).absoluteFilePath() : QString();
}

bool read_device(QIODevice& device, QSettings::SettingsMap& map)
{
    QString const name = name_of(device);
    // A file turned into a device or a FIFO while the program runs is not
    // read (a device has no end) and not written.
    auto const* file = qobject_cast<QFileDevice const*>(&device);
    struct stat state {};
    QString const odd = file != nullptr && ::fstat(file->handle(), &state) == 0 ? not_a_regular_file(state.st_mode)
                                                                                : QString();
    bool whole = true;
    bool read = odd.isEmpty();
    if (read) {
        read = read_through_qt(screened(device.readAll(), name), QFileInfo(name).absolutePath(), map, whole);
        drop_unwritable(map, name);
    }
    if (!read)
        qWarning("The settings file %s could not be read%s; it is not written while it cannot.", qUtf8Printable(name),
                 qUtf8Printable(odd.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(odd.chopped(1))));
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    if (whole)
        r.unreadable.remove(name);
    else
        r.unreadable.insert(name);
    if (read)
        r.unread.remove(name);
    else
        r.unread.insert(name);
    return true;
}

void note_write(QString const& name, bool ok, bool in_place, QString const& reason, QByteArray const& text,
                struct stat const& temporary)
{
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    write_state& state = r.files[name];
    ++state.attempts;
    state.ok = ok;
    state.in_place = in_place;
    state.reason = reason;
    state.text = text;
    state.device = temporary.st_dev;
    state.inode = temporary.st_ino;
}

// The folders whose files took their place since they were last synced:
// the new name is on the drive only once its folder is. A write made from
// the event loop has its folder synced off the event loop, after Qt's
// rename; sync() syncs it before it returns.
struct folder_syncs {
    std::mutex mutex;
    QSet<QString> pending;
    bool posted = false;
};

folder_syncs& folders_to_sync()
{
    static folder_syncs f;
    return f;
}

void sync_folder(QString const& folder)
{
    int const fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// One thread syncs the folders of the writes made from the event loop, one
// after the other; it lives as long as the process (never destroyed, so
// that it needs no ending at the exit).
struct folder_sync_worker {
    std::mutex mutex;
    std::condition_variable wake;
    QSet<QString> queue;
    pid_t running_in = 0;
};

void sync_later(QSet<QString> const& folders)
{
    static auto* const w = new folder_sync_worker;
    std::lock_guard<std::mutex> const lock(w->mutex);
    w->queue.unite(folders);
    if (w->running_in != ::getpid()) {
        // A child forked from the process has no thread of its parent's.
        w->running_in = ::getpid();
        std::thread([] {
            for (;;) {
                QSet<QString> now;
                {
                    std::unique_lock<std::mutex> waiting(w->mutex);
                    w->wake.wait(waiting, [] { return !w->queue.isEmpty(); });
                    now.swap(w->queue);
                }
                for (QString const& folder : now)
                    sync_folder(folder);
            }
        }).detach();
    }
    w->wake.notify_one();
}

void sync_pending_folders(bool here)
{
    folder_syncs& f = folders_to_sync();
    QSet<QString> folders;
    {
        std::lock_guard<std::mutex> const lock(f.mutex);
        folders.swap(f.pending);
        f.posted = false;
    }
    if (folders.isEmpty())
        return;
    if (!here) {
        sync_later(folders);
        return;
    }
    for (QString const& folder : folders)
        sync_folder(folder);
}

void folder_written(QString const& folder)
{
    folder_syncs& f = folders_to_sync();
    std::lock_guard<std::mutex> const lock(f.mutex);
    f.pending.insert(folder);
    QCoreApplication* const application = QCoreApplication::instance();
    if (f.posted || application == nullptr)
        return;
    f.posted = true;
    // Queued: it runs once Qt has renamed the file into place.
    QMetaObject::invokeMethod(application, [] { sync_pending_folders(false); }, Qt::QueuedConnection);
}

// Writes the text into Qt's temporary beside the file, synced; Qt renames
// it into place. The temporary is locked while it is written, so that a
// start removes only temporaries no running process is writing.
bool write_temporary(QIODevice& device, QByteArray const& text, QString& reason, struct stat& written)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    int const handle = file != nullptr ? file->handle() : -1;
    if (handle >= 0)
        ::flock(handle, LOCK_EX | LOCK_NB);
    stop_here_for_tests("temporary-opened");
    if (device.write(text) != text.size() || (file != nullptr && !file->flush())) {
        reason = file != nullptr && file->error() != QFileDevice::NoError ? file->errorString() : device.errorString();
        return false;
    }
    // Some file systems report a full drive only when the data goes out.
    if (handle >= 0 && ::fdatasync(handle) != 0 && errno != EINVAL && errno != EROFS) {
        reason = vg::system_reason(errno);
        return false;
    }
    stop_here_for_tests("temporary-written");
    if (handle >= 0)
        ::fstat(handle, &written);
    return true;
}

bool write_device(QIODevice& device, QSettings::SettingsMap const& map)
{
    QString const name = name_of(device);
    bool unread = false;
    {
        write_records& r = records();
        std::lock_guard<std::mutex> const lock(r.mutex);
        unread = r.unread.contains(name);
    }
    QString reason;
    QByteArray text;
    struct stat temporary {};
    bool in_place = false;
    bool ok = false;
    // The file as it is now, through a link: Qt's writer would put the
    // text in place of a device a link leads to.
    struct statx state {};
    if (::statx(AT_FDCWD, QFile::encodeName(name).constData(), 0, STATX_BASIC_STATS, &state) != 0)
        state = {};
    QString const odd = state.stx_mask != 0 ? not_a_regular_file(state.stx_mode) : QString();
    if (!odd.isEmpty()) {
        reason = odd;
    } else if (unread) {
        reason = QCoreApplication::translate("MainWindow", "The file could not be read.");
    } else if (checked_text(map, name, text, reason)) {
        if (mounted_in_place(name, state)) {
            in_place = true;
            ok = write_in_place(name, text, reason);
        } else {
            ok = write_temporary(device, text, reason, temporary);
            if (ok)
                folder_written(QFileInfo(name).absolutePath());
        }
    }
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("Unknown error");
        qWarning("The settings could not be written to %s: %s The file keeps the settings it held before.",
                 qUtf8Printable(name), qUtf8Printable(sentence(reason)));
    } else if (in_place) {
        static std::once_flag told;
        std::call_once(told, [&] {
            qInfo("The settings file %s is mounted in its place and cannot be replaced; it is written in place.",
                  qUtf8Printable(name));
        });
    }
    note_write(name, ok, in_place, reason, text, temporary);
    // Written in place, Qt's own temporary must not replace the file: Qt
    // then keeps the keys and writes them again at its next sync, which
    // finds them in place.
    return ok && !in_place;
}

// ---------------------------------------------------------------- left by earlier versions

// The names of what `folder` (held open) holds.
QList<QByteArray> names_in(int folder)
{
    QList<QByteArray> names;
    int const listed = ::dup(folder);
    DIR* const listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (dirent const* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    ::closedir(listing);
    return names;
}

// Earlier versions made their texts in scratch folders named
// "halvern-settings-<process id>-XXXXXX" in the runtime folder, /dev/shm or
// the temporary folder, and held a lock on each while they lived. What a
// killed one left is removed by that lock alone (a process of the same
// number, in another pid namespace or later, is not its writer), and only
// the person's own. Each folder is opened once without following a link;
// it is emptied and removed through that opening and through the opening
// of the folder it lies in, never by its path again, and left where its
// name has come to stand for another folder meanwhile.
int remove_scratch_folders_left()
{
    QStringList bases{QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")), QStringLiteral("/dev/shm"), QDir::tempPath()};
    bases.removeAll(QString());
    bases.removeDuplicates();
    int removed = 0;
    for (QString const& base : bases) {
        int const base_fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base_fd < 0)
            continue;
        for (QByteArray const& name : names_in(base_fd)) {
            if (!name.startsWith("halvern-settings-"))
                continue;
            int const fd = ::openat(base_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat held {};
            if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                for (QByteArray const& inside : names_in(fd))
                    ::unlinkat(fd, inside.constData(), 0);
                struct stat now {};
                if (::fstatat(base_fd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
                    now.st_ino == held.st_ino && ::unlinkat(base_fd, name.constData(), AT_REMOVEDIR) == 0)
                    ++removed;
            }
            ::close(fd);
        }
        ::close(base_fd);
    }
    return removed;
}

}  // namespace

QSettings::Format format()
{
    static QSettings::Format const registered =
        QSettings::registerFormat(QStringLiteral("conf"), read_device, write_device, Qt::CaseSensitive);
    return registered;
}

void make_default()
{
    QSettings::setDefaultFormat(format());
    refuse_settings_paths_that_are_no_regular_files();
}

QSettings::Status status(QSettings const& store)
{
    if (store.status() != QSettings::NoError)
        return store.status();
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    return r.unreadable.contains(QFileInfo(store.fileName()).absoluteFilePath()) ? QSettings::FormatError
                                                                                 : QSettings::NoError;
}

bool sync(QSettings& store, QString* reason)
{
    QString const name = QFileInfo(store.fileName()).absoluteFilePath();
    // Said once at the start; nothing to write to.
    if (refused(name, nullptr, reason))
        return false;
    // Turned into a FIFO or a device while the program runs: Qt would open
    // it to read it again before it writes.
    struct stat now {};
    if (::stat(QFile::encodeName(name).constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        QString const why = not_a_regular_file(now.st_mode);
        qWarning("The settings could not be written to %s: %s", qUtf8Printable(name), qUtf8Printable(why));
        if (reason != nullptr)
            *reason = why;
        return false;
    }
    write_records& r = records();
    unsigned before = 0;
    {
        std::lock_guard<std::mutex> const lock(r.mutex);
        before = r.files.value(name).attempts;
    }
    store.sync();
    write_state state;
    {
        std::lock_guard<std::mutex> const lock(r.mutex);
        state = r.files.value(name);
    }
    bool ok = true;
    QString why;
    if (state.attempts != before) {
        ok = state.ok;
        why = state.reason;
        if (ok && !state.in_place) {
            // Written and synced: the new file must also have taken the old
            // one's place (the temporary is the file now; without its
            // identity, the file holds the text).
            struct stat now {};
            bool took_place = false;
            if (state.inode != 0) {
                took_place = ::stat(QFile::encodeName(name).constData(), &now) == 0 && now.st_dev == state.device &&
                             now.st_ino == state.inode;
            } else {
                QFile written(name);
                took_place = written.open(QIODevice::ReadOnly) && written.readAll() == state.text;
            }
            if (!took_place) {
                ok = false;
                why = QCoreApplication::translate("MainWindow", "The new file could not take the old one's place.");
                qWarning("The settings could not be written to %s: %s", qUtf8Printable(name),
                         qUtf8Printable(sentence(why)));
            }
            sync_pending_folders(true);
        }
    } else if (store.status() == QSettings::AccessError) {
        // Refused before the file was written: its folder, or the lock
        // file beside it, which a full drive has no room for either.
        ok = false;
        QString const folder = QFileInfo(name).absolutePath();
        struct statvfs state {};
        if (::statvfs(QFile::encodeName(folder).constData(), &state) == 0 && state.f_bavail == 0)
            why = vg::system_reason(ENOSPC);
        else
            why = QCoreApplication::translate("MainWindow", "The file or its folder cannot be written.");
        qWarning("The settings could not be written to %s: %s", qUtf8Printable(name), qUtf8Printable(sentence(why)));
    }
    if (reason != nullptr)
        *reason = why;
    return ok;
}

void remove_stale_temporaries(QString const& file)
{
    if (int const removed = remove_scratch_folders_left())
        qInfo("Removed %d scratch folders of settings writes that did not end.", removed);
    QFileInfo const info(file);
    QDir const folder = info.absoluteDir();
    if (!folder.exists())
        return;
    // Every writer of the file holds Qt's lock beside it from before it
    // makes its temporary until the temporary has taken the file's place:
    // with the lock held here no temporary of the file is being written.
    QLockFile lock(info.absoluteFilePath() + QStringLiteral(".lock"));
    if (!lock.tryLock(2000))
        return;
    // Qt's temporaries of the file, and those of the checked writer of
    // earlier versions.
    QRegularExpression const own(QStringLiteral("^(%1\\.[A-Za-z0-9]{6}|\\.settings-text-[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{6})?)$")
                                     .arg(QRegularExpression::escape(info.fileName())));
    QRegularExpression const own_lock(QStringLiteral("^\\.settings-text-[A-Za-z0-9]{6}\\.lock$"));
    int removed = 0;
    for (QString const& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QString const path = folder.filePath(name);
        QRegularExpressionMatch const lock_name = own_lock.match(name);
        if (lock_name.hasMatch()) {
            // A lock of its own: taken only when its holder is gone.
            QLockFile stale(path);
            if (stale.tryLock(0)) {
                stale.unlock();
                ++removed;
            }
            continue;
        }
        if (!own.match(name).hasMatch())
            continue;
        int const fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
        ::close(fd);
    }
    if (removed > 0)
        qInfo("Removed %d temporaries of %s left by writes that did not end.", removed, qUtf8Printable(file));
}

bool write_now(QSettings& store, QWidget* parent)
{
    QString reason;
    if (sync(store, &reason))
        return true;
    QString file = store.fileName();
    refused(file, &file);
    if (parent != nullptr)
        vg::message_box::critical(
            parent, QCoreApplication::translate("MainWindow", "Settings not saved"),
            QCoreApplication::translate("MainWindow", "The settings could not be saved to\n\"%1\":\n%2\nThe file "
                                                      "keeps the settings saved before.")
                .arg(QDir::toNativeSeparators(file), reason));
    return false;
}

}  // namespace settings_file
