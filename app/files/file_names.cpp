/*
 * Finds and describes files whose name bytes change when Qt decodes and encodes them again. The
 * test for such a name is that round trip; the searches read folders with readdir and check
 * entries with lstat, because only the raw bytes still name the file. unreachable_original follows
 * one path down from the root, part by part, while unreachable_files looks through a single
 * folder. Both build raw paths as a folder without a trailing slash, then '/' and a name, so the
 * root is the empty string. shown works apart from Qt's codec, with its own check of UTF-8.
 */
#include "files/file_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace file_names {

namespace {

// The length of the well-formed UTF-8 sequence at `at` (Unicode's table:
// no overlong forms, no surrogates, nothing above U+10FFFF), 0 when the
// bytes there are not one.
int sequence_length(QByteArray const& bytes, int at)
{
    auto byte = [&](int i) { return static_cast<std::uint8_t>(bytes[i]); };
    int const left = bytes.size() - at;
    // `at` has to lie inside the bytes; the checks of `left` below cover the bytes after it.
    std::uint8_t const lead = byte(at);
    if (lead < 0x80)
        return 1;
    auto in = [](std::uint8_t b, std::uint8_t low, std::uint8_t high) { return b >= low && b <= high; };
    if (in(lead, 0xC2, 0xDF))
        return left >= 2 && in(byte(at + 1), 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        if (left < 3)
            return 0;
        // After E0 a second byte below A0 would be an overlong form, after ED one above 9F a
        // surrogate: E0 80 80 and ED A0 80 both give 0.
        std::uint8_t const low = lead == 0xE0 ? 0xA0 : 0x80;
        std::uint8_t const high = lead == 0xED ? 0x9F : 0xBF;
        return in(byte(at + 1), low, high) && in(byte(at + 2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        if (left < 4)
            return 0;
        std::uint8_t const low = lead == 0xF0 ? 0x90 : 0x80;
        std::uint8_t const high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(byte(at + 1), low, high) && in(byte(at + 2), 0x80, 0xBF) && in(byte(at + 3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

QString escaped(std::uint8_t b)
{
    return QStringLiteral("\\x") + QString::number(b, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

bool exists_as_it_is(QByteArray const& raw)
{
    // lstat does not follow links, so a link whose target is gone still counts as existing.
    struct stat status {};
    return ::lstat(raw.constData(), &status) == 0;
}

// The raw names in the folder at `raw_folder`, "." and ".." left out.
template <typename Visit>
void each_raw_name(QByteArray const& raw_folder, Visit&& visit)
{
    // The pointer closes the folder on each way out, also when the visitor stops early. A folder
    // that cannot be opened is treated as one without entries.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(raw_folder.isEmpty() ? "/" : raw_folder.constData()),
                                            &::closedir);
    if (!dir)
        return;
    while (dirent const* entry = ::readdir(dir.get())) {
        QByteArray const name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // The visitor returns false to end the search.
        if (!visit(name))
            return;
    }
}

}  // namespace

bool reachable(QByteArray const& raw)
{
    // Most names are ASCII, which every codec keeps; stepping asks about
    // every name of a folder.
    if (std::all_of(raw.begin(), raw.end(), [](char b) { return static_cast<std::uint8_t>(b) < 0x80; }))
        return true;
    // FC alone decodes to U+FFFD, which encodes as EF BF BD: other bytes, so not reachable.
    return QFile::encodeName(QFile::decodeName(raw)) == raw;
}

QString shown(QByteArray const& raw)
{
    QString text;
    for (int at = 0; at < raw.size();) {
        std::uint8_t const b = static_cast<std::uint8_t>(raw[at]);
        int const length = sequence_length(raw, at);
        // A bad byte moves on by one only, so good text right after it is still read. Control
        // characters are well-formed but escaped too, which keeps a line break in a name from
        // splitting the message.
        if (length == 0 || b < 0x20 || b == 0x7F) {
            text += escaped(b);
            ++at;
            continue;
        }
        text += QString::fromUtf8(raw.constData() + at, length);
        at += length;
    }
    return text;
}

QString listing_text(QByteArray const& raw)
{
    return QFile::decodeName(raw);
}

std::optional<QByteArray> unreachable_original(QString const& path)
{
    if (path.isEmpty())
        return std::nullopt;
    // Made clean first, so that no "." or ".." is left among the parts looked up below.
    QString const absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (exists_as_it_is(QFile::encodeName(absolute)))
        return std::nullopt;
    QByteArray raw;
    bool met_unreachable = false;
    for (QString const& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QByteArray const direct = raw + '/' + QFile::encodeName(part);
        if (exists_as_it_is(direct)) {
            raw = direct;
            continue;
        }
        // A name that cannot be reached has the part as its text; that text
        // turns into other bytes, which name nothing.
        std::optional<QByteArray> found;
        // Different raw names can share one text, as FC and F6 both become U+FFFD; the first one
        // the folder gives is taken.
        each_raw_name(raw, [&](QByteArray const& name) {
            if (!reachable(name) && QFile::decodeName(name) == part)
                found = name;
            return !found;
        });
        if (!found)
            return std::nullopt;
        raw += '/' + *found;
        met_unreachable = true;
    }
    // Each part was found as written although the whole path was not just before, as when the file
    // appeared in between: nothing unreachable to report.
    if (!met_unreachable)
        return std::nullopt;
    return raw;
}

std::vector<QByteArray> unreachable_files(QString const& folder, QStringList const& patterns)
{
    std::vector<QByteArray> files;
    if (folder.isEmpty())
        return files;
    QByteArray raw_folder = QFile::encodeName(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    // Otherwise the join below would give "//name" for files in the root.
    if (raw_folder == "/")
        raw_folder.clear();
    each_raw_name(raw_folder, [&](QByteArray const& name) {
        if (reachable(name) || !QDir::match(patterns, QFile::decodeName(name)))
            return true;
        QByteArray const full = raw_folder + '/' + name;
        struct stat status {};
        if (::lstat(full.constData(), &status) == 0 && S_ISREG(status.st_mode))
            files.push_back(full);
        return true;
    });
    // Names with equal text are ordered by their bytes, so the result does not depend on the order
    // readdir gives.
    std::sort(files.begin(), files.end(), [](QByteArray const& a, QByteArray const& b) {
        QString const ta = listing_text(a);
        QString const tb = listing_text(b);
        return ta != tb ? ta < tb : a < b;
    });
    return files;
}

}  // namespace file_names
