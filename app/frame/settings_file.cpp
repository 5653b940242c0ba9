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
#include <QSet>
#include <QStringList>
#include <QTemporaryFile>
#include <QTimeZone>
#include <QVariant>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace settings_file {

namespace {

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
void warn_once(QString const& file, QString const& key, QString const& what)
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
    qWarning("The stored value of \"%s\" in %s %s; it reads as no value.", qUtf8Printable(key), qUtf8Printable(file),
             qUtf8Printable(what));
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

// ---------------------------------------------------------------- through Qt

// A file in memory with a name Qt can open: Qt's INI reader reads from it
// without a byte on any drive, so a full drive never stops a read.
class memory_file {
public:
    memory_file() : fd(::memfd_create("halvern-settings", MFD_CLOEXEC)) {}
    ~memory_file()
    {
        if (fd >= 0)
            ::close(fd);
    }
    memory_file(memory_file const&) = delete;
    memory_file& operator=(memory_file const&) = delete;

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
    bool empty() const { return fd >= 0 && ::ftruncate(fd, 0) == 0; }
    QString name() const { return QStringLiteral("/proc/self/fd/%1").arg(fd); }

private:
    int fd;
};

// Qt keeps what it knows of a file by its name after the last store of it
// is gone, and the names above come again: a store is let go only once its
// file reads as empty, which Qt forgets.
void forget(QSettings& store)
{
    store.sync();
}

// The keys and values of the text as Qt's INI format reads them. False when
// the text could not be read at all; `whole` false when lines could not.
bool read_through_qt(QByteArray const& text, QSettings::SettingsMap& map, bool& whole)
{
    memory_file file;
    if (!file.fill(text))
        return false;
    QSettings store(file.name(), QSettings::IniFormat);
    for (QString const& key : store.allKeys()) {
        // A key Qt cannot look up (empty, or with doubled slashes) is not
        // one the program or the toolkit can read either.
        if (store.contains(key))
            map.insert(key, store.value(key));
    }
    whole = store.status() == QSettings::NoError;
    bool const emptied = file.empty();
    forget(store);
    return emptied;
}

// Qt's INI text of the keys and values, written by Qt into a temporary file
// in `folder` (next to the settings file, on the same drive). False with
// `reason` when that file could not be written.
bool write_through_qt(QSettings::SettingsMap const& map, QString const& folder, QByteArray& text, QString& reason)
{
    QTemporaryFile temporary(folder + QStringLiteral("/.settings-text-XXXXXX"));
    if (!temporary.open()) {
        reason = temporary.errorString();
        return false;
    }
    QString const name = temporary.fileName();
    temporary.close();
    bool written = false;
    {
        QSettings store(name, QSettings::IniFormat);
        for (auto i = map.constBegin(); i != map.constEnd(); ++i)
            store.setValue(i.key(), i.value());
        store.sync();
        written = store.status() == QSettings::NoError;
        QFile file(name);
        if (written && file.open(QIODevice::ReadOnly)) {
            text = file.readAll();
            written = file.error() == QFileDevice::NoError;
        } else {
            written = false;
        }
        QFile::remove(name);
        // A store whose write failed has never read a byte of the file and
        // is let go as it stands.
        if (written)
            forget(store);
    }
    if (!written) {
        struct statvfs state {};
        bool const full = ::statvfs(QFile::encodeName(folder).constData(), &state) == 0 && state.f_bavail == 0;
        reason = full ? vg::system_reason(ENOSPC)
                      : QCoreApplication::translate("MainWindow", "The file or its folder cannot be written.");
    }
    return written;
}

// The text to store in `file`: Qt's, written beside it and read back
// through Qt, which must give the same text again. A text cut short by a
// full drive, or a value that would not come back as it went, fails here
// and the old file stays.
bool checked_text(QSettings::SettingsMap map, QString const& file, QByteArray& text, QString& reason)
{
    drop_unwritable(map, file);
    QString const folder = QFileInfo(file).absolutePath();
    if (!write_through_qt(map, folder, text, reason))
        return false;
    QSettings::SettingsMap read;
    bool whole = true;
    QByteArray again;
    if (!read_through_qt(text, read, whole) || !write_through_qt(read, folder, again, reason) || again != text ||
        read.size() != map.size()) {
        if (reason.isEmpty())
            reason = QCoreApplication::translate("MainWindow", "The text written does not read back as it was meant.");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- in place

// Whether `path` is a mount point of its own (a file bind-mounted in
// place): it cannot be renamed over then.
bool mounted_in_place(QString const& path)
{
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

// ---------------------------------------------------------------- device

// What the last write of each file did, for sync() to report.
struct write_state {
    unsigned attempts = 0;
    bool ok = true;
    bool in_place = false;
    QString reason;
    QByteArray text;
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
    QByteArray const bytes = device.readAll();
    bool whole = true;
    bool const read = read_through_qt(screened(bytes, name), map, whole);
    drop_unwritable(map, name);
    if (!read)
        qWarning("The settings file %s could not be read; it is not written while it cannot.", qUtf8Printable(name));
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

void note_write(QString const& name, bool ok, bool in_place, QString const& reason, QByteArray const& text)
{
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    write_state& state = r.files[name];
    ++state.attempts;
    state.ok = ok;
    state.in_place = in_place;
    state.reason = reason;
    state.text = text;
}

bool write_device(QIODevice& device, QSettings::SettingsMap const& map)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    QString const name = name_of(device);
    bool unread = false;
    {
        write_records& r = records();
        std::lock_guard<std::mutex> const lock(r.mutex);
        unread = r.unread.contains(name);
    }
    QString reason;
    QByteArray text;
    bool in_place = false;
    bool ok = false;
    if (unread) {
        reason = QCoreApplication::translate("MainWindow", "The file could not be read.");
    } else if (checked_text(map, name, text, reason)) {
        if (mounted_in_place(name)) {
            in_place = true;
            ok = write_in_place(name, text, reason);
        } else if (device.write(text) != text.size() || (file != nullptr && !file->flush())) {
            reason = file != nullptr && file->error() != QFileDevice::NoError ? file->errorString()
                                                                              : device.errorString();
        } else if (file != nullptr && file->handle() >= 0 && ::fsync(file->handle()) != 0 && errno != EINVAL &&
                   errno != EROFS) {
            // Some file systems report a full drive only when the data goes out.
            reason = vg::system_reason(errno);
        } else {
            ok = true;
        }
    }
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("Unknown error");
        qWarning("The settings could not be written to %s: %s. The file keeps the settings it held before.",
                 qUtf8Printable(name), qUtf8Printable(reason));
    } else if (in_place) {
        static std::once_flag told;
        std::call_once(told, [&] {
            qInfo("The settings file %s is mounted in its place and cannot be replaced; it is written in place.",
                  qUtf8Printable(name));
        });
    }
    note_write(name, ok, in_place, reason, text);
    // Written in place, Qt's own temporary must not replace the file: Qt
    // then keeps the keys and writes them again at its next sync, which
    // finds them in place.
    return ok && !in_place;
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
            // one's place.
            QFile written(name);
            if (!written.open(QIODevice::ReadOnly) || written.readAll() != state.text) {
                ok = false;
                why = QCoreApplication::translate("MainWindow", "The new file could not take the old one's place.");
                qWarning("The settings could not be written to %s: %s", qUtf8Printable(name), qUtf8Printable(why));
            }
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
        qWarning("The settings could not be written to %s: %s", qUtf8Printable(name), qUtf8Printable(why));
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
