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

// Where a step from the subject shown (`photo`, `mask`) goes, worked out
// from one listing of each folder taken at one moment.
//
// Separate folders pair a photo with the mask shot at its place in the other
// listing while the two listings hold as many shots: both move by one place
// (two cameras whose counters happen to meet share some names at other
// places, so equal counts are never paired by name). Where the counts
// differ and every shot of the shorter listing has a partner of its name in
// the other, a photo pairs with the mask shot of its name and the shots
// without a partner that the step goes past are named; where the names tell
// nothing, no step is made, so that no photo is ever cut with another
// subject's mask shot.
//
// One folder holding photo k, mask k, photo k+1, ... moves each by two.
struct paired_step {
    QString photo;  // empty: no step
    QString mask;
    // Shots the step goes past that have no partner of their name, in the
    // order met (photos first).
    std::vector<QString> unpaired;
    // No step: the counts differ and the names do not tell which shot lost
    // its partner.
    bool places_differ = false;
    std::size_t photos_listed = 0;
    std::size_t masks_listed = 0;
};
paired_step step_in_pairs(std::set<QString> const& photos, std::set<QString> const& masks, QString const& photo,
                          QString const& mask, bool backwards);
// The pairs of two separate folders by the same rule as a step: by place
// while the counts agree, by name where the names tell which shots lost
// their partner (those get no pair); where nothing tells, by place as far
// as both listings go.
std::vector<std::pair<QString, QString>> pairs_of_folders(std::set<QString> const& photos,
                                                          std::set<QString> const& masks);
paired_step step_in_shared_folder(std::set<QString> const& listing, QString const& photo, QString const& mask,
                                  bool backwards);
