#include "files/folder_listing.h"

#include "main_window/main_window.h"

#include <vg/files/freeimage_file_types.h>

#include <QFile>
#include <QFileInfo>
#include <QLatin1String>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <map>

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

QList<QFileInfo> folder_image_entries(QString const& folder)
{
    QDir dir(folder);
    apply_listing_filters(dir);
    dir.setNameFilters({});
    QList<QFileInfo> entries = dir.entryInfoList();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](QFileInfo const& entry) { return !image_suffixes().contains(entry.suffix().toLower()); }),
                  entries.end());
    return entries;
}

bool folder_image_entry_stands(QString const& folder, QByteArray const& name)
{
    // The rules of the listing above: no hidden name, an image suffix, a
    // regular file that is not a link.
    if (name.isEmpty() || name.startsWith('.') || name.contains('/'))
        return false;
    QString const text = QFile::decodeName(name);
    int const dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || !image_suffixes().contains(text.mid(dot + 1).toLower()))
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
    std::set<QString> paths;
    for (QFileInfo const& entry : folder_image_entries(folder)) {
        QString path = entry.absoluteFilePath();
        if (listing_admits_entry(current, path))
            paths.insert(std::move(path));
    }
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

namespace {

QString shot_name(QString const& path)
{
    return QFileInfo(path).completeBaseName();
}

QString moved_by(std::set<QString> const& listing, QString current, int places, bool backwards)
{
    for (int i = 0; i < places && !current.isEmpty(); ++i)
        current = listing_neighbour(listing, current, backwards).value_or(QString());
    return current;
}

}  // namespace

namespace {

// How two listings of separate folders pair. Equal counts pair by place, as
// they always have: two cameras whose counters happen to meet share some
// names at other places, and pairing those by name would mix every subject.
// Where the counts differ, the names tell which shots lost their partner
// when every shot of the shorter listing has one of its own name in the
// other (a tethering program naming a subject's two shots alike); otherwise
// nothing tells which shot went, and the folders do not pair.
enum class pairing { by_place, by_name, none };

struct folder_names {
    std::set<QString> photos;
    std::map<QString, QString> masks;  // name -> path
};

folder_names names_of(std::set<QString> const& photos, std::set<QString> const& masks)
{
    folder_names names;
    for (QString const& path : photos)
        names.photos.insert(shot_name(path));
    for (QString const& path : masks)
        names.masks.emplace(shot_name(path), path);
    return names;
}

pairing pairing_of(std::set<QString> const& photos, std::set<QString> const& masks, folder_names const& names)
{
    if (photos.size() == masks.size())
        return pairing::by_place;
    bool const names_tell =
        photos.size() < masks.size()
            ? std::all_of(names.photos.begin(), names.photos.end(),
                          [&](QString const& name) { return names.masks.count(name) > 0; })
            : std::all_of(names.masks.begin(), names.masks.end(),
                          [&](auto const& named) { return names.photos.count(named.first) > 0; });
    return names_tell ? pairing::by_name : pairing::none;
}

}  // namespace

paired_step step_in_pairs(std::set<QString> const& photos, std::set<QString> const& masks, QString const& photo,
                          QString const& mask, bool backwards)
{
    paired_step step;
    step.photos_listed = photos.size();
    step.masks_listed = masks.size();
    if (photos.empty() || masks.empty())
        return step;
    folder_names const names = names_of(photos, masks);
    std::set<QString> const& photo_names = names.photos;
    std::map<QString, QString> const& mask_named = names.masks;
    switch (pairing_of(photos, masks, names)) {
    case pairing::by_place:
        step.photo = *listing_neighbour(photos, photo, backwards);
        step.mask = *listing_neighbour(masks, mask, backwards);
        return step;
    case pairing::none:
        step.places_differ = true;
        return step;
    case pairing::by_name:
        break;
    }

    // The next photo that has a mask shot of its name; one lap at most.
    QString at = photo;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        at = *listing_neighbour(photos, at, backwards);
        if (at == photo)
            break;
        auto const partner = mask_named.find(shot_name(at));
        if (partner == mask_named.end()) {
            step.unpaired.push_back(at);
            continue;
        }
        step.photo = at;
        step.mask = partner->second;
        break;
    }
    if (step.mask.isEmpty())
        return step;
    // Mask shots without a photo between the one shown and the one stepped to.
    at = mask;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        at = *listing_neighbour(masks, at, backwards);
        if (at == step.mask || at == mask)
            break;
        if (photo_names.count(shot_name(at)) == 0)
            step.unpaired.push_back(at);
    }
    return step;
}

paired_step step_in_shared_folder(std::set<QString> const& listing, QString const& photo, QString const& mask,
                                  bool backwards)
{
    paired_step step;
    if (listing.empty())
        return step;
    // Photo k, mask k, photo k+1, mask k+1: each moves two files.
    step.photo = moved_by(listing, photo, 2, backwards);
    step.mask = moved_by(listing, mask, 2, backwards);
    return step;
}

std::vector<std::pair<QString, QString>> pairs_of_folders(std::set<QString> const& photos,
                                                          std::set<QString> const& masks)
{
    std::vector<std::pair<QString, QString>> pairs;
    if (photos.empty() || masks.empty())
        return pairs;
    folder_names const names = names_of(photos, masks);
    switch (pairing_of(photos, masks, names)) {
    case pairing::by_place:
    case pairing::none:
        // Where nothing tells which shot went, by place as far as both go:
        // the longer listing's extra shots get no pair, and a step from a
        // pair there says the folders do not pair.
        for (auto p = photos.begin(), m = masks.begin(); p != photos.end() && m != masks.end(); ++p, ++m)
            pairs.emplace_back(*p, *m);
        break;
    case pairing::by_name:
        for (QString const& path : photos) {
            auto const partner = names.masks.find(shot_name(path));
            if (partner != names.masks.end())
                pairs.emplace_back(path, partner->second);
        }
        break;
    }
    return pairs;
}
