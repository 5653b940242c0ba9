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

// How the shots of the photo and mask folders pair into subjects, worked out
// from one listing of each folder taken at one moment. Every way a subject
// is chosen (a step, a thumbnail, the delete's next subject, the read-ahead,
// the folder export) goes by these pairs, so none ever cuts one subject's
// photo with another's mask shot. A pair is made only from evidence the
// arrangement cannot fool; where two readings are possible, the shots in
// question have no partner and are named.
//
// Two folders:
// - As many photos as mask shots: by place, the k-th photo with the k-th
//   mask shot, whatever the names.
// - Counts differ and most shots of the shorter listing have a partner of
//   their own name (file name without its extension, case-insensitively) in
//   the other: those pair by name, the rest have no partner. Names of two
//   counters that meet (the one folder's first names alone, the other's
//   last ones) tell nothing.
// - Otherwise by the times the shots were taken (their modification
//   times), as a whole: the offset between two cameras' clocks is unknown
//   and a writer's pace is even, so how near a photo and a mask shot lie
//   tells nothing. A reading in which every shot of the shorter listing has
//   a partner, in listing order, all pairs showing one offset (within an
//   eighth of the smallest gap between one kind's own shots) is taken only
//   when no other reading comes within a quarter of it. A shot missing at either end of evenly
//   spaced subjects, or folders copied in name order, allow two: no pairs.
// - Pairs once told (met in whole folders, or by the one reading of the
//   times) are kept by what their shots are (device, inode, size, time) and
//   stand when a shot lands: a reading that would part them is not taken,
//   and the newest photo waiting for its mask shot has no partner.
// One folder holding photo 1, mask 1, photo 2, ...:
// - Whole (each 1st and 2nd, 3rd and 4th, ... share a name, or the names
//   tell nothing and the count is even): by place, two by two.
// - Otherwise consecutive shots pair by name where names tell (the same
//   name up to a short last part after the last "_", "-" or " ", as s3_a
//   and s3_b; a name shared by more than two shots tells nothing). With an
//   odd count and names telling nothing, which shot is alone is told by the
//   one reading whose pairs show one offset in time and keep the pairs told
//   before. The first of a pair is the photo. A shot left alone has no
//   partner: it is never taken as a photo of a mask shot or the other way
//   round.
// The pairing of folders unchanged since (the same folders by device and
// inode, the same listings, and where the counts differ every shot still the
// very shot it was) is not worked out again.
struct folder_pairs {
    std::vector<std::pair<QString, QString>> pairs;  // photo, mask shot; in photo listing order
    // The shots no partner could be told for, in listing order: the photos
    // first, then the mask shots (one folder: its shots).
    std::vector<QString> unpaired;
    std::size_t unpaired_photos = 0;  // how many of `unpaired` are photos
    // Paired by place: a step moves photo and mask shot each by their places
    // (one folder: by two), as whole folders always have.
    bool by_place = false;
    bool shared_folder = false;
    std::size_t photos_listed = 0;
    std::size_t masks_listed = 0;
};
folder_pairs pair_separate_folders(std::set<QString> const& photos, std::set<QString> const& masks);
folder_pairs pair_shared_folder(std::set<QString> const& listing);

// Where a step from the subject shown (`photo`, `mask`) goes among `pairs`:
// to the neighbouring pair, wrapping at both ends. From a window without a
// subject (its fields hold folders) or a subject that is not one of the
// pairs (a shot gone), to the first pair after the photo's place in the
// listing (backwards: the last before it), wrapping. No pairs: no step.
struct paired_step {
    QString photo;  // empty: no step
    QString mask;
    // Shots without a partner that the step goes past, in the order met
    // (photos first).
    std::vector<QString> unpaired;
};
paired_step step_among_pairs(folder_pairs const& pairs, QString const& photo, QString const& mask, bool backwards);

// How often a pairing was worked out rather than taken from folders
// unchanged since; forgets the pairs told and the pairings kept.
std::size_t folder_pairings_worked_out();
void forget_told_pairs();
