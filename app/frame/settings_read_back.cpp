// The settings text read back through Qt's INI reader, before it is written
// and when the file is read.
#include "frame/settings_file_parts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QMap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace settings_file::detail {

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

bool read_text(QByteArray const& text, QString const& folder, QSettings::SettingsMap& map, bool& whole)
{
    if (read_through_qt(text, folder, map, whole))
        return true;
    map.clear();
    return read_without_qt(text, map, whole);
}

// ---------------------------------------------------------------- without a file

// Where the text cannot be given to Qt's reader as a file (no /proc to open
// a file in memory through, and no room beside the settings file for one of
// the process's own), it is read by the rules of Qt 5's INI reader, which
// needs nothing but the text: reading the settings needs no room. The
// screen has turned every streamed value that does not check out into no
// value before.

// A key as Qt's reader unescapes it: "\" is a slash, %XX and %UXXXX are
// characters, every other byte is the Latin-1 character.
QString unescaped_key(QByteArray const& bytes, int from, int to)
{
    QString key;
    key.reserve(to - from);
    int i = from;
    while (i < to) {
        char const ch = bytes.at(i);
        if (ch == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            key += QLatin1Char(ch);
            ++i;
            continue;
        }
        int digits = 2;
        int first = i + 1;
        if (bytes.at(first) == 'U') {
            ++first;
            digits = 4;
        }
        bool ok = first + digits <= to;
        int const code = ok ? bytes.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            key += QLatin1Char('%');
            ++i;
            continue;
        }
        key += QChar(ushort(code));
        i = first + digits;
    }
    return key;
}

// The numbers of "@Rect(1 2 3 4)" and its kin, split at each blank.
QStringList arguments_of(QString const& text, int open)
{
    QStringList items;
    QString item;
    for (int i = open + 1; i < text.size(); ++i) {
        QChar const c = text.at(i);
        if (c == QLatin1Char(')')) {
            items.append(item);
        } else if (c == QLatin1Char(' ')) {
            items.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return items;
}

// A value text as Qt's reader takes it.
QVariant variant_of(QString const& text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return text.midRef(11, text.size() - 12).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return text.mid(8, text.size() - 9);
        bool const date_time = text.startsWith(QLatin1String("@DateTime("));
        if (date_time || text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = text.midRef(date_time ? 10 : 9).toLatin1();
            QDataStream in(&bytes, QIODevice::ReadOnly);
            in.setVersion(date_time ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant value;
            in >> value;
            return value;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            QStringList const n = arguments_of(text, 5);
            if (n.size() == 4)
                return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        } else if (text.startsWith(QLatin1String("@Size("))) {
            QStringList const n = arguments_of(text, 5);
            if (n.size() == 2)
                return QSize(n[0].toInt(), n[1].toInt());
        } else if (text.startsWith(QLatin1String("@Point("))) {
            QStringList const n = arguments_of(text, 6);
            if (n.size() == 2)
                return QPoint(n[0].toInt(), n[1].toInt());
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    return text;
}

// The items of a list: texts, unless one of them (not "@@") holds a value
// of another kind, which makes all of them values.
QVariant list_of(QStringList const& read)
{
    QStringList items = read;
    for (QString& item : items) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() >= 2 && item.at(1) == QLatin1Char('@')) {
            item.remove(0, 1);
            continue;
        }
        QVariantList values;
        values.reserve(items.size());
        // The items as they stood, "@@" included.
        for (QString const& each : read)
            values.append(variant_of(each));
        return values;
    }
    return items;
}

bool read_without_qt(QByteArray const& text, QSettings::SettingsMap& map, bool& whole)
{
    struct line {
        int start;
        int length;
        int equals;
    };
    whole = true;
    bool const utf8 = text.startsWith("\xef\xbb\xbf");
    int position = utf8 ? 3 : 0;
    int start = 0;
    int length = 0;
    int equals = -1;
    // Qt reads the lines of sections of one name together, the sections in
    // the order of their names: a key of a later one wins.
    QMap<QString, QVector<line>> sections;
    QString section;
    sections[section];
    while (next_line(text, position, start, length, equals)) {
        if (text.at(start) != '[') {
            sections[section].append(line{start, length, equals});
            continue;
        }
        int const close = text.indexOf(']', start);
        QByteArray name;
        if (close == -1 || close >= start + length) {
            whole = false;
            name = text.mid(start + 1, length - 1);
        } else {
            name = text.mid(start + 1, close - start - 1);
        }
        name = name.trimmed();
        if (qstricmp(name.constData(), "general") == 0) {
            section.clear();
        } else {
            section = qstricmp(name.constData(), "%general") == 0 ? QLatin1String(name.constData() + 1)
                                                                   : unescaped_key(name, 0, name.size());
            section += QLatin1Char('/');
        }
        sections[section];
    }
    for (auto each = sections.constBegin(); each != sections.constEnd(); ++each) {
        for (line const& l : each.value()) {
            if (l.equals == -1) {
                whole = false;
                continue;
            }
            int key_end = l.equals;
            while (key_end > l.start && (text.at(key_end - 1) == ' ' || text.at(key_end - 1) == '\t'))
                --key_end;
            QString const key = each.key() + unescaped_key(text, l.start, key_end);
            QStringList const items = value_texts(text, l.equals + 1, l.start + l.length, utf8);
            // A key Qt cannot look up (empty, or with doubled slashes) is
            // not one the program or the toolkit can read either.
            if (key.isEmpty() || normalized_key(key) != key)
                continue;
            map.insert(key, items.size() > 1 ? list_of(items) : variant_of(items.first()));
        }
    }
    return true;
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

}  // namespace settings_file::detail
