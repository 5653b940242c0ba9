#pragma once
// The listing of a photo or mask folder that stepping, the thumbnail strip
// and the newcomer bookkeeping share: which files count and in which order.
//
// Files only (no links, folders or "." entries), matched case-insensitively
// against the ordinary image patterns, so RAW files never count; .brush side
// files are dropped. The order is QString's operator< over full paths
// (UTF-16 code units, case-sensitive): "B.png" before "a.png", "img10.png"
// before "img2.png".

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QSettings>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// Filters, sorting and name patterns of a folder listing. The settings store
// is not read: the stored file filter plays no part in the listing.
void setup_qdir_filters(QSettings& settings, QDir& dir);

// Whether a file name ends in the suffix of an image file a listing takes
// (case-insensitively).
bool names_an_image(QString const& name);

// The image file entries of `folder` in listing order, .brush side files
// dropped; the hidden-name rule is not applied.
QList<QFileInfo> folder_image_entries(QString const& folder);

// Whether that listing holds the entry `name` (as the filesystem holds the
// name) of `folder` now.
bool folder_image_entry_stands(QString const& folder, QByteArray const& name);

// Whether an entry of a listing counts while `current` is the file shown:
// a name beginning with "." counts only when the current name begins with
// one too. Both are full paths; the comparison starts at the last "/" of
// `current`.
bool listing_admits_entry(QString const& current, QString const& entry);

// The full paths of the image files of `folder` (a path ending in "/") with
// the hidden-name rule for `current` applied, in listing order.
std::set<QString> list_folder_images(QString const& folder, QString const& current);

// The path under which that listing holds the folder's entry `name`, when the
// hidden-name rule lets it hold one of that name.
std::optional<QString> listed_image_path(QString const& folder, QString const& current, QString const& name);

// The file after `current` (or before it when `backwards`), wrapping at both
// ends. A current path that is not in the listing (deleted, moved, or a
// folder) steps forwards to the first path greater than it, wrapping to the
// first, and backwards to the last. Empty listing: none.
std::optional<QString> listing_neighbour(std::set<QString> const& listing, QString const& current, bool backwards);

// The folder a path gives now (links followed): its device and inode; none
// when the path gives no folder.
std::optional<std::pair<std::uint64_t, std::uint64_t>> folder_device_and_inode(QString const& folder);
