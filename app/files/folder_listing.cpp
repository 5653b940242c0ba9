#include "files/folder_listing.h"


#include "main_window/main_window.h"

#include <vg/files/freeimage_file_types.h>

#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

void apply_listing_filters(QDir& dir)
{
    dir.setFilter(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name);
    dir.setNameFilters(vg::freeimage_file_extensions::filter_normal());
}

}  // namespace

void setup_qdir_filters(QSettings& /*settings*/, QDir& dir)
{
    apply_listing_filters(dir);
}

void MainWindow::filter_out_brush(QList<QFileInfo>& list)
{
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](QFileInfo const& entry) {
                                  return entry.suffix().toLower() == QLatin1String("brush");
                              }),
               list.end());
}

namespace {

// The suffixes of the image patterns, all "*.suffix", in lower case: one
// look-up of a name's suffix takes the place of matching it against each
// pattern, which made a listing of a hot folder of thousands of shots four
// times as long.
QSet<QString> const& image_suffixes()
{
    static QSet<QString> const suffixes = [] {
        QSet<QString> set;
        for (QString const& pattern : vg::freeimage_file_extensions::filter_normal())
            set.insert(pattern.mid(2).toLower());
        return set;
    }();
    return suffixes;
}

}  // namespace

bool names_an_image(QString const& name)
{
    int const dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && image_suffixes().contains(name.mid(dot + 1).toLower());
}

namespace {

QList<QFileInfo> image_entries(QString const& folder, QDir::SortFlags sorting)
{
    QDir dir(folder);
    apply_listing_filters(dir);
    dir.setNameFilters({});
    dir.setSorting(sorting);
    QList<QFileInfo> entries = dir.entryInfoList();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](QFileInfo const& entry) { return !image_suffixes().contains(entry.suffix().toLower()); }),
                  entries.end());
    return entries;
}

}  // namespace

QList<QFileInfo> folder_image_entries(QString const& folder)
{
    return image_entries(folder, QDir::Name);
}

bool folder_image_entry_stands(QString const& folder, QByteArray const& name)
{
    // The rules of the listing above: no hidden name, an image suffix, a
    // regular file that is not a link.
    if (name.isEmpty() || name.startsWith('.') || name.contains('/'))
        return false;
    if (!names_an_image(QFile::decodeName(name)))
        return false;
    struct stat info;
    QByteArray const path = QFile::encodeName(folder) + '/' + name;
    return ::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

bool listing_admits_entry(QString const& current, QString const& entry)
{
    int const p = current.lastIndexOf(QLatin1Char('/'));
    QLatin1String const hidden("/.");
    return !entry.mid(p).contains(hidden) || current.mid(p).contains(hidden);
}

std::set<QString> list_folder_images(QString const& folder, QString const& current)
{
    // Every step lists the photo and the mask folder, of thousands of shots
    // each: the folder is read here directly, one path made per shot, where
    // the folder filters above make and drop half a dozen strings an entry.
    // What is taken is what they take: regular files that are no links,
    // no hidden name, an image suffix, a name that reads as UTF-8.
    std::set<QString> paths;
    QByteArray const native = QFile::encodeName(folder);
    int const descriptor = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return paths;
    DIR* const entries = ::fdopendir(descriptor);
    if (entries == nullptr) {
        ::close(descriptor);
        return paths;
    }
    QString prefix = QDir::cleanPath(QDir(folder).absolutePath());
    if (!prefix.endsWith(QLatin1Char('/')))
        prefix += QLatin1Char('/');
    while (dirent const* entry = ::readdir(entries)) {
        char const* const name = entry->d_name;
        if (name[0] == '.')
            continue;
        bool regular = entry->d_type == DT_REG;
        if (entry->d_type == DT_UNKNOWN) {
            // Drives that do not tell an entry's type in the listing.
            struct stat info;
            regular = ::fstatat(descriptor, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
        }
        if (!regular)
            continue;
        QByteArray const bytes = QByteArray::fromRawData(name, int(std::strlen(name)));
        QString const decoded = QFile::decodeName(bytes);
        if (!names_an_image(decoded) || QFile::encodeName(decoded) != bytes)
            continue;
        QString path = prefix + decoded;
        if (listing_admits_entry(current, path))
            paths.insert(std::move(path));
    }
    ::closedir(entries);
    return paths;
}

std::optional<QString> listed_image_path(QString const& folder, QString const& current, QString const& name)
{
    // As the listing names its entries: the folder's path and the name,
    // made absolute and clean.
    QString path = QFileInfo(QDir(folder), name).absoluteFilePath();
    if (!listing_admits_entry(current, path))
        return std::nullopt;
    return path;
}

std::optional<QString> listing_neighbour(std::set<QString> const& listing, QString const& current, bool backwards)
{
    if (listing.empty())
        return std::nullopt;
    if (backwards) {
        auto const found = listing.find(current);
        if (found == listing.end() || found == listing.begin())
            return *std::prev(listing.end());
        return *std::prev(found);
    }
    // The first path greater than the current one: the next element when the
    // current path is listed, the one that took its place when it is not.
    auto const after = listing.upper_bound(current);
    return after == listing.end() ? *listing.begin() : *after;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_device_and_inode(QString const& folder)
{
    struct stat info;
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino));
}
