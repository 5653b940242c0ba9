#include "files/folder_listing.h"

#include "main_window/main_window.h"

#include <vg/files/freeimage_file_types.h>

#include <QFileInfo>
#include <QLatin1String>
#include <QSet>

#include <algorithm>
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

QList<QFileInfo> folder_image_entries(QString const& folder)
{
    // The image patterns are all "*.suffix": one look-up of the lower-case
    // suffix takes the place of matching every name against each of them,
    // which made a listing of a hot folder of thousands of shots four
    // times as long (and a listing is made for every pair that lands).
    static QSet<QString> const suffixes = [] {
        QSet<QString> set;
        for (QString const& pattern : vg::freeimage_file_extensions::filter_normal())
            set.insert(pattern.mid(2).toLower());
        return set;
    }();
    QDir dir(folder);
    apply_listing_filters(dir);
    dir.setNameFilters({});
    QList<QFileInfo> entries = dir.entryInfoList();
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](QFileInfo const& entry) { return !suffixes.contains(entry.suffix().toLower()); }),
                  entries.end());
    return entries;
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
