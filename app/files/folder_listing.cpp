#include "files/folder_listing.h"

#include "files/file_identity.h"
#include "files/shot_changes.h"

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
#include <map>
#include <tuple>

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

namespace {

// A shot's name for pairing: the file name without its extension, case
// folded (S1.JPG and s1.jpg are one subject's).
QString pairing_name(QString const& path)
{
    return QFileInfo(path).completeBaseName().toCaseFolded();
}

// What a shot is: its device and inode, with the size and modification time
// it has now. A shot written again, or another file given its inode number,
// is another shot.
struct shot_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t time_ns = 0;  // modification time: when the shot was taken or written

    bool operator!=(shot_identity const& o) const { return !(*this == o); }
    bool operator==(shot_identity const& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && time_ns == o.time_ns;
    }
    bool operator<(shot_identity const& o) const
    {
        return std::tie(device, inode, size, time_ns) < std::tie(o.device, o.inode, o.size, o.time_ns);
    }
};

shot_identity identity_from(struct stat const& info)
{
    return shot_identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                         static_cast<std::int64_t>(info.st_size),
                         static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::optional<shot_identity> identity_of(QString const& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return identity_from(info);
}

std::vector<std::optional<shot_identity>> identities_of(std::vector<QString> const& shots)
{
    std::vector<std::optional<shot_identity>> found;
    found.reserve(shots.size());
    for (QString const& shot : shots)
        found.push_back(identity_of(shot));
    return found;
}

// The folder a listing was taken of: its device and inode. Its times are
// not part of it: every step writes a side file beside the mask shot, which
// changes them without changing what is listed.
struct folder_stamp_now {
    std::uint64_t device = 0, inode = 0;
    bool operator==(folder_stamp_now const& o) const { return device == o.device && inode == o.inode; }
};

std::optional<folder_stamp_now> folder_stamp_of(std::set<QString> const& listing)
{
    if (listing.empty())
        return std::nullopt;
    struct stat info;
    QString const folder = QFileInfo(*listing.begin()).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return folder_stamp_now{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// ---- Pairs once told ----
//
// Pairs met in whole folders (as many photos as mask shots), or told by the
// one alignment of their times, are kept by what their shots are, per pair
// of folders (by device and inode). When a shot lands later (the newest
// photo waiting for its mask shot) the subjects told before keep their
// shots: an arrangement the times alone cannot tell (a shot missing at the
// end of evenly spaced subjects) is told by what was seen before it.
// A folder by what it is: device, inode, and the generation and birth time
// that tell a folder given an inode number again from the one before.
using folder_key = std::tuple<std::uint64_t, std::uint64_t, std::uint32_t, std::int64_t>;
using told_pair = std::pair<shot_identity, shot_identity>;

struct told_pairs_of_folders {
    folder_key photos, masks;
    std::vector<told_pair> pairs;
};

std::vector<told_pairs_of_folders>& told_pairs()
{
    static std::vector<told_pairs_of_folders> kept;
    return kept;
}

constexpr std::size_t folders_told_kept = 16;

std::optional<folder_key> folder_key_of(std::set<QString> const& listing)
{
    if (listing.empty())
        return std::nullopt;
    file_identity::identity id;
    if (!file_identity::of(QFile::encodeName(QFileInfo(*listing.begin()).absolutePath()).constData(), id) ||
        !id.folder)
        return std::nullopt;
    return folder_key{id.device, id.inode, id.has_generation ? id.generation : 0u, id.born_ns};
}

std::vector<told_pair> const* told_for(std::optional<folder_key> const& photos, std::optional<folder_key> const& masks)
{
    if (!photos || !masks)
        return nullptr;
    for (auto const& kept : told_pairs())
        if (kept.photos == *photos && kept.masks == *masks)
            return &kept.pairs;
    return nullptr;
}

void keep_told(std::optional<folder_key> const& photos, std::optional<folder_key> const& masks,
               std::vector<std::pair<std::size_t, std::size_t>> const& pairs,
               std::vector<std::optional<shot_identity>> const& photo_ids,
               std::vector<std::optional<shot_identity>> const& mask_ids)
{
    if (!photos || !masks)
        return;
    std::vector<told_pair> told;
    for (auto const& [p, m] : pairs)
        if (photo_ids[p] && mask_ids[m])
            told.emplace_back(*photo_ids[p], *mask_ids[m]);
    auto& kept = told_pairs();
    auto const same = std::find_if(kept.begin(), kept.end(),
                                   [&](auto const& k) { return k.photos == *photos && k.masks == *masks; });
    if (same != kept.end())
        kept.erase(same);
    if (kept.size() >= folders_told_kept)
        kept.erase(kept.begin());
    kept.push_back({*photos, *masks, std::move(told)});
}

// The told pairs that stand in these listings: both shots still listed, each
// the very shot it was. Listing places of photo and mask shot.
std::map<std::size_t, std::size_t> told_pairs_standing(std::vector<told_pair> const* told,
                                                       std::vector<std::optional<shot_identity>> const& photo_ids,
                                                       std::vector<std::optional<shot_identity>> const& mask_ids)
{
    std::map<std::size_t, std::size_t> standing;
    if (told == nullptr || told->empty())
        return standing;
    std::map<shot_identity, std::size_t> photo_at, mask_at;
    for (std::size_t i = 0; i < photo_ids.size(); ++i)
        if (photo_ids[i])
            photo_at.emplace(*photo_ids[i], i);
    for (std::size_t i = 0; i < mask_ids.size(); ++i)
        if (mask_ids[i])
            mask_at.emplace(*mask_ids[i], i);
    for (auto const& [photo, mask] : *told) {
        auto const p = photo_at.find(photo);
        auto const m = mask_at.find(mask);
        if (p != photo_at.end() && m != mask_at.end())
            standing.emplace(p->second, m->second);
    }
    return standing;
}

// Whether a reading keeps every told pair that stands: none of their shots
// goes to another partner or is left alone.
bool keeps_told(std::vector<std::pair<std::size_t, std::size_t>> const& reading,
                std::map<std::size_t, std::size_t> const& standing)
{
    std::size_t kept = 0;
    for (auto const& [p, m] : reading) {
        auto const told = standing.find(p);
        if (told != standing.end()) {
            if (told->second != m)
                return false;
            ++kept;
        } else {
            for (auto const& [tp, tm] : standing)
                if (tm == m)
                    return false;
        }
    }
    return kept == standing.size();
}

// The smallest gap between two shots of one camera (or one writer's shots of
// one kind), in the order they were taken; zero when two share a time, none
// when there are fewer than two.
std::optional<std::int64_t> smallest_gap(std::vector<std::int64_t> times)
{
    if (times.size() < 2)
        return std::nullopt;
    std::sort(times.begin(), times.end());
    std::int64_t smallest = times[1] - times[0];
    for (std::size_t i = 2; i < times.size(); ++i)
        smallest = std::min(smallest, times[i] - times[i - 1]);
    return smallest;
}

// The alignments of two kinds of shots by their times: readings in which
// every shot of the shorter listing has a partner in the other, in listing
// order, and every pair shows the same offset between the two clocks (mask
// shot's time minus photo's) within the given share of the smallest gap
// between one kind's own consecutive shots. The offset between two cameras' clocks is
// unknown, and a writer's pace is even, so nearness in time tells nothing;
// one offset shared by every pair does, where no other offset gives as
// whole a reading. Listing places (photo, mask) of each reading.
using reading = std::vector<std::pair<std::size_t, std::size_t>>;

std::vector<reading> aligned_readings(std::vector<std::optional<shot_identity>> const& photo_ids,
                                      std::vector<std::optional<shot_identity>> const& mask_ids, int share_of_gap)
{
    std::vector<reading> readings;
    std::vector<std::int64_t> photo_times, mask_times;
    for (auto const& id : photo_ids) {
        if (!id)
            return readings;
        photo_times.push_back(id->time_ns);
    }
    for (auto const& id : mask_ids) {
        if (!id)
            return readings;
        mask_times.push_back(id->time_ns);
    }
    if (photo_times.empty() || mask_times.empty())
        return readings;
    std::optional<std::int64_t> const photo_gap = smallest_gap(photo_times);
    std::optional<std::int64_t> const mask_gap = smallest_gap(mask_times);
    if (!photo_gap && !mask_gap)
        return readings;
    std::int64_t const gap = std::min(photo_gap.value_or(INT64_MAX), mask_gap.value_or(INT64_MAX));
    // Two shots of one kind at one time: no offset can tell them apart.
    if (gap <= 0)
        return readings;
    std::int64_t const tolerance = gap / share_of_gap;

    bool const fewer_masks = mask_times.size() <= photo_times.size();
    std::vector<std::int64_t> const& shorter = fewer_masks ? mask_times : photo_times;
    std::vector<std::int64_t> const& longer = fewer_masks ? photo_times : mask_times;
    // The longer listing's shots by time, for the look-up of a partner.
    std::vector<std::pair<std::int64_t, std::size_t>> longer_by_time;
    for (std::size_t i = 0; i < longer.size(); ++i)
        longer_by_time.emplace_back(longer[i], i);
    std::sort(longer_by_time.begin(), longer_by_time.end());

    // The first shot of the shorter listing pairs with one of the first
    // (longer - shorter + 1) of the other in any whole reading.
    std::size_t const choices = longer.size() - shorter.size() + 1;
    for (std::size_t first = 0; first < choices; ++first) {
        // Offset as the shorter shot's time minus its partner's.
        std::int64_t const offset = shorter[0] - longer[first];
        reading found;
        std::size_t last_partner = 0;
        bool whole = true;
        for (std::size_t j = 0; j < shorter.size() && whole; ++j) {
            std::int64_t const wanted = shorter[j] - offset;
            auto const at = std::lower_bound(longer_by_time.begin(), longer_by_time.end(),
                                             std::make_pair(wanted - tolerance, std::size_t(0)));
            if (at == longer_by_time.end() || at->first > wanted + tolerance) {
                whole = false;
                break;
            }
            std::size_t const partner = at->second;
            // In listing order, as the names run.
            if (j > 0 && partner <= last_partner) {
                whole = false;
                break;
            }
            last_partner = partner;
            found.emplace_back(fewer_masks ? partner : j, fewer_masks ? j : partner);
        }
        if (whole && std::find(readings.begin(), readings.end(), found) == readings.end())
            readings.push_back(std::move(found));
    }
    return readings;
}

// The names of a listing, each with the one place it stands at; a name
// that stands twice tells nothing and is left out.
std::map<QString, std::size_t> single_names(std::vector<QString> const& shots)
{
    std::map<QString, std::size_t> named;
    std::set<QString> twice;
    for (std::size_t i = 0; i < shots.size(); ++i) {
        QString name = pairing_name(shots[i]);
        if (!named.emplace(name, i).second)
            twice.insert(std::move(name));
    }
    for (QString const& name : twice)
        named.erase(name);
    return named;
}

// Photos and mask shots of one name: the pairs where most shots of the
// shorter listing have a partner of their own name. Names of two cameras
// whose counters meet (the photos' first names alone before the shared
// ones, the mask shots' last names alone after them, or the other way
// round) tell nothing.
std::optional<reading> pairs_by_name(std::vector<QString> const& photos, std::vector<QString> const& masks)
{
    std::map<QString, std::size_t> const photo_names = single_names(photos);
    std::map<QString, std::size_t> const mask_names = single_names(masks);
    reading found;
    for (auto const& [name, p] : photo_names) {
        auto const m = mask_names.find(name);
        if (m != mask_names.end())
            found.emplace_back(p, m->second);
    }
    std::sort(found.begin(), found.end());
    std::size_t const shorter = std::min(photos.size(), masks.size());
    if (found.empty() || 2 * found.size() <= shorter)
        return std::nullopt;
    if (found.size() < shorter) {
        std::size_t const first_photo = found.front().first, last_photo = found.back().first;
        std::size_t first_mask = SIZE_MAX, last_mask = 0;
        for (auto const& [p, m] : found) {
            first_mask = std::min(first_mask, m);
            last_mask = std::max(last_mask, m);
        }
        std::size_t const photos_alone = photos.size() - found.size();
        std::size_t const masks_alone = masks.size() - found.size();
        bool const photos_before = photos_alone > 0 && first_photo == photos_alone && last_photo == photos.size() - 1;
        bool const photos_after = photos_alone > 0 && first_photo == 0 && last_photo == found.size() - 1;
        bool const masks_before = masks_alone > 0 && first_mask == masks_alone && last_mask == masks.size() - 1;
        bool const masks_after = masks_alone > 0 && first_mask == 0 && last_mask == found.size() - 1;
        if ((photos_before && masks_after) || (photos_after && masks_before))
            return std::nullopt;
    }
    // Crossing pairs would make one subject of two.
    for (std::size_t i = 1; i < found.size(); ++i)
        if (found[i].second <= found[i - 1].second)
            return std::nullopt;
    return found;
}

// ---- The pairing kept for unchanged folders ----
//
// A step, the strip and the read-ahead ask for the pairing of the same
// folders again and again; where the folders are the same folders (device
// and inode) and their listings the same, the pairing worked out last
// stands. Where the pairing went by the shots' times or the pairs told
// before, what the shots are is part of it too: the pairing kept then also
// holds what each shot was, and is taken only while every shot is still
// that: known without a look at any shot where the kernel told nothing of
// either folder's shots since (shot_changes.h), else by one look at each.
std::size_t pairings_worked_out = 0;
// Whether the pairing last worked out went by the shots' times or by the
// pairs told before (what the shots are), not by places or names alone.
bool went_by_what_shots_are = false;
// What each shot was when that pairing looked at it (photos, then mask
// shots; one folder: its shots).
std::vector<std::optional<shot_identity>> shots_went_by;

QString folder_of(std::set<QString> const& listing)
{
    return listing.empty() ? QString() : QFileInfo(*listing.begin()).absolutePath();
}

// The counts of changes the kernel told of the photo and the mask folder's
// shots (shot_changes.h); none for a folder whose changes are not told.
struct changes_told {
    std::optional<std::uint64_t> photos, masks;
    // Both told, and the same as then: no shot of either folder changed.
    bool same_as(changes_told const& then) const
    {
        return photos && masks && photos == then.photos && masks == then.masks;
    }
};

struct kept_pairing {
    bool shared = false;
    std::set<QString> photos, masks;
    std::optional<folder_stamp_now> photo_stamp, mask_stamp;
    folder_pairs pairs;
    // Paired by the shots' times or the pairs told before: what each shot was,
    // and the changes told of both folders when it was looked at.
    bool by_what_shots_are = false;
    std::vector<std::optional<shot_identity>> shots;
    changes_told changes;
};

// What the shots of both listings are now, where a pairing that was not by
// place depends on it; `named_elsewhere` is set when a shot has another name
// too (a hard link): written through that name, in another folder, it
// changes without a word of it to this folder's watch.
std::vector<std::optional<shot_identity>> shots_now(std::set<QString> const& photos, std::set<QString> const& masks,
                                                    bool& named_elsewhere)
{
    std::vector<std::optional<shot_identity>> found;
    found.reserve(photos.size() + masks.size());
    named_elsewhere = false;
    for (auto const* listing : {&photos, &masks})
        for (QString const& shot : *listing) {
            struct stat info;
            if (::stat(QFile::encodeName(shot).constData(), &info) != 0) {
                found.emplace_back();
                continue;
            }
            found.push_back(identity_from(info));
            named_elsewhere = named_elsewhere || info.st_nlink > 1;
        }
    return found;
}

// The counts now, taken before the shots are looked at, so that a change
// made meanwhile shows at the next step.
changes_told changes_now(bool shared, std::set<QString> const& photos, std::set<QString> const& masks)
{
    changes_told now;
    now.photos = shot_changes::count(folder_of(photos));
    now.masks = shared ? now.photos : shot_changes::count(folder_of(masks));
    return now;
}

std::vector<kept_pairing>& kept_pairings()
{
    static std::vector<kept_pairing> kept;
    return kept;
}

constexpr std::size_t pairings_kept = 4;

folder_pairs const* kept_for(bool shared, std::set<QString> const& photos, std::set<QString> const& masks,
                             std::optional<folder_stamp_now> const& photo_stamp,
                             std::optional<folder_stamp_now> const& mask_stamp)
{
    if (!photo_stamp || !mask_stamp)
        return nullptr;
    auto& kept = kept_pairings();
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->shared != shared || !(it->photo_stamp == photo_stamp) || !(it->mask_stamp == mask_stamp) ||
            it->photos != photos || it->masks != masks)
            continue;
        if (it->by_what_shots_are) {
            // Nothing told of either folder's shots since they were looked
            // at: they are the very shots. Otherwise each is looked at.
            changes_told const now = changes_now(shared, photos, masks);
            if (!now.same_as(it->changes)) {
                bool named_elsewhere = false;
                if (it->shots != shots_now(photos, masks, named_elsewhere))
                    continue;
                it->changes = named_elsewhere ? changes_told() : now;
            }
        }
        // The one asked for last is kept longest.
        std::rotate(it, std::next(it), kept.end());
        return &kept.back().pairs;
    }
    return nullptr;
}

void keep_pairing(bool shared, std::set<QString> const& photos, std::set<QString> const& masks,
                  std::optional<folder_stamp_now> const& photo_stamp, std::optional<folder_stamp_now> const& mask_stamp,
                  folder_pairs const& pairs)
{
    if (!photo_stamp || !mask_stamp)
        return;
    kept_pairing entry{shared, photos, masks, photo_stamp, mask_stamp, pairs, went_by_what_shots_are, {}, {}};
    if (went_by_what_shots_are) {
        entry.changes = changes_now(shared, photos, masks);
        bool named_elsewhere = false;
        entry.shots = shots_now(photos, masks, named_elsewhere);
        // A shot changed while the pairing looked at the shots: it is of
        // shots no longer there, and worked out anew at the next step.
        if (entry.shots != shots_went_by)
            return;
        if (named_elsewhere)
            entry.changes = changes_told();
    }
    auto& kept = kept_pairings();
    if (kept.size() >= pairings_kept)
        kept.erase(kept.begin());
    kept.push_back(std::move(entry));
}


folder_pairs work_out_separate(std::set<QString> const& photo_set, std::set<QString> const& mask_set)
{
    folder_pairs result;
    result.photos_listed = photo_set.size();
    result.masks_listed = mask_set.size();
    std::vector<QString> const photos(photo_set.begin(), photo_set.end());
    std::vector<QString> const masks(mask_set.begin(), mask_set.end());
    std::vector<bool> photo_paired(photos.size(), false);
    std::vector<bool> mask_paired(masks.size(), false);
    auto take = [&](reading const& pairs) {
        for (auto const& [p, m] : pairs) {
            result.pairs.emplace_back(photos[p], masks[m]);
            photo_paired[p] = true;
            mask_paired[m] = true;
        }
    };

    if (photos.size() == masks.size()) {
        // Two cameras whose counters happen to meet share some names at
        // other places: equal counts never pair by name.
        reading by_place;
        for (std::size_t i = 0; i < photos.size(); ++i)
            by_place.emplace_back(i, i);
        take(by_place);
        result.by_place = !photos.empty();
        if (result.by_place)
            keep_told(folder_key_of(photo_set), folder_key_of(mask_set), by_place, identities_of(photos),
                      identities_of(masks));
    } else if (!photos.empty() && !masks.empty()) {
        if (std::optional<reading> const named = pairs_by_name(photos, masks)) {
            take(*named);
        } else {
            went_by_what_shots_are = true;
            std::vector<std::optional<shot_identity>> const photo_ids = identities_of(photos);
            std::vector<std::optional<shot_identity>> const mask_ids = identities_of(masks);
            shots_went_by = photo_ids;
            shots_went_by.insert(shots_went_by.end(), mask_ids.begin(), mask_ids.end());
            std::optional<folder_key> const photo_folder = folder_key_of(photo_set);
            std::optional<folder_key> const mask_folder = folder_key_of(mask_set);
            std::map<std::size_t, std::size_t> const standing =
                told_pairs_standing(told_for(photo_folder, mask_folder), photo_ids, mask_ids);
            auto readings_within = [&](int share_of_gap) {
                std::vector<reading> readings = aligned_readings(photo_ids, mask_ids, share_of_gap);
                readings.erase(std::remove_if(readings.begin(), readings.end(),
                                              [&](reading const& r) { return !keeps_told(r, standing); }),
                               readings.end());
                return readings;
            };
            // A reading is taken within an eighth of the gap; a rival within
            // a quarter (a writer that knows no pairs, whose pace jitters a
            // little) is a second reading.
            std::vector<reading> const readings = readings_within(8);
            if (readings.size() == 1 && readings_within(4).size() == 1) {
                take(readings.front());
                keep_told(photo_folder, mask_folder, readings.front(), photo_ids, mask_ids);
            } else {
                // Times tell nothing, or two readings: only the pairs told
                // before stand; every other shot is in question.
                take(reading(standing.begin(), standing.end()));
            }
        }
    }
    std::sort(result.pairs.begin(), result.pairs.end());
    for (std::size_t i = 0; i < photos.size(); ++i)
        if (!photo_paired[i])
            result.unpaired.push_back(photos[i]);
    result.unpaired_photos = result.unpaired.size();
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (!mask_paired[i])
            result.unpaired.push_back(masks[i]);
    return result;
}

}  // namespace

folder_pairs pair_separate_folders(std::set<QString> const& photos, std::set<QString> const& masks)
{
    std::optional<folder_stamp_now> const photo_stamp = folder_stamp_of(photos);
    std::optional<folder_stamp_now> const mask_stamp = folder_stamp_of(masks);
    if (folder_pairs const* kept = kept_for(false, photos, masks, photo_stamp, mask_stamp))
        return *kept;
    ++pairings_worked_out;
    went_by_what_shots_are = false;
    folder_pairs result = work_out_separate(photos, masks);
    keep_pairing(false, photos, masks, photo_stamp, mask_stamp, result);
    return result;
}

namespace {

// A shot's subject name in a folder holding both shots: its name up to a
// short last part after the last "_", "-" or " " (s3_a and s3_b are s3's).
QString subject_key(QString const& path)
{
    QString const name = pairing_name(path);
    int const cut = std::max({name.lastIndexOf(QLatin1Char('_')), name.lastIndexOf(QLatin1Char('-')),
                              name.lastIndexOf(QLatin1Char(' '))});
    int const tail = name.size() - cut - 1;
    if (cut > 0 && tail >= 1 && tail <= 3)
        return name.left(cut);
    return name;
}

// The readings of one folder holding photo 1, mask shot 1, photo 2, ... with
// one shot alone: the shot alone at an even place, the shots before it
// paired two by two from the first, those after it from the one after it.
// A reading whose pairs all show the same offset (second shot's time minus
// the first's), their spread within the given share of the smallest gap
// between one kind's own consecutive shots, is one the times allow. Places
// of the shot alone.
std::vector<std::size_t> shared_readings_by_time(std::vector<std::optional<shot_identity>> const& ids,
                                                 int share_of_gap)
{
    std::vector<std::size_t> allowed;
    std::size_t const n = ids.size();
    std::vector<std::int64_t> t;
    for (auto const& id : ids) {
        if (!id)
            return allowed;
        t.push_back(id->time_ns);
    }
    for (std::size_t alone = 0; alone < n; alone += 2) {
        reading pairs;
        for (std::size_t i = 0; i + 1 < alone; i += 2)
            pairs.emplace_back(i, i + 1);
        for (std::size_t i = alone + 1; i + 1 < n; i += 2)
            pairs.emplace_back(i, i + 1);
        if (pairs.empty())
            continue;
        std::vector<std::int64_t> firsts, seconds;
        std::int64_t low = INT64_MAX, high = INT64_MIN;
        for (auto const& [a, b] : pairs) {
            firsts.push_back(t[a]);
            seconds.push_back(t[b]);
            low = std::min(low, t[b] - t[a]);
            high = std::max(high, t[b] - t[a]);
        }
        std::optional<std::int64_t> const first_gap = smallest_gap(firsts);
        std::optional<std::int64_t> const second_gap = smallest_gap(seconds);
        if (!first_gap || !second_gap || *first_gap <= 0 || *second_gap <= 0)
            continue;
        if (high - low <= std::min(*first_gap, *second_gap) / share_of_gap)
            allowed.push_back(alone);
    }
    return allowed;
}

folder_pairs work_out_shared(std::set<QString> const& listing)
{
    folder_pairs result;
    result.shared_folder = true;
    std::vector<QString> const shots(listing.begin(), listing.end());
    std::size_t const n = shots.size();
    result.photos_listed = result.masks_listed = n;
    std::vector<QString> keys;
    std::map<QString, int> key_count;
    for (QString const& shot : shots) {
        keys.push_back(subject_key(shot));
        ++key_count[keys.back()];
    }
    // Two consecutive shots are one subject's by name.
    auto named_pair = [&](std::size_t i) { return i + 1 < n && keys[i] == keys[i + 1] && key_count[keys[i]] == 2; };
    bool whole_by_name = n % 2 == 0;
    bool names_tell = false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 2 == 0 && !named_pair(i))
            whole_by_name = false;
        if (named_pair(i))
            names_tell = true;
    }
    std::optional<folder_key> const folder = folder_key_of(listing);
    if (n > 0 && (whole_by_name || (!names_tell && n % 2 == 0))) {
        reading by_place;
        for (std::size_t i = 0; i + 1 < n; i += 2) {
            result.pairs.emplace_back(shots[i], shots[i + 1]);
            by_place.emplace_back(i, i + 1);
        }
        result.by_place = true;
        std::vector<std::optional<shot_identity>> const ids = identities_of(shots);
        keep_told(folder, folder, by_place, ids, ids);
        return result;
    }

    std::vector<bool> paired(n, false);
    auto take = [&](std::size_t a, std::size_t b) {
        result.pairs.emplace_back(shots[a], shots[b]);
        paired[a] = paired[b] = true;
    };
    if (names_tell) {
        for (std::size_t i = 0; i < n;) {
            if (named_pair(i)) {
                take(i, i + 1);
                i += 2;
            } else {
                ++i;
            }
        }
    } else {
        // An odd count whose names tell nothing: which shot is alone is
        // told by the one reading the times allow that keeps the pairs told
        // before; else only those pairs stand.
        went_by_what_shots_are = true;
        std::vector<std::optional<shot_identity>> const ids = identities_of(shots);
        shots_went_by = ids;
        std::map<std::size_t, std::size_t> const standing = told_pairs_standing(told_for(folder, folder), ids, ids);
        auto pairs_of = [n](std::size_t alone) {
            reading pairs;
            for (std::size_t i = 0; i + 1 < alone; i += 2)
                pairs.emplace_back(i, i + 1);
            for (std::size_t i = alone + 1; i + 1 < n; i += 2)
                pairs.emplace_back(i, i + 1);
            return pairs;
        };
        auto allowed_within = [&](int share_of_gap) {
            std::vector<std::size_t> allowed = shared_readings_by_time(ids, share_of_gap);
            if (!standing.empty()) {
                // Where the times tell nothing, the told pairs alone may
                // allow one reading (a shot landed after the folder was whole).
                if (allowed.empty())
                    for (std::size_t alone = 0; alone < n; alone += 2)
                        allowed.push_back(alone);
                allowed.erase(std::remove_if(allowed.begin(), allowed.end(),
                                             [&](std::size_t alone) { return !keeps_told(pairs_of(alone), standing); }),
                              allowed.end());
            }
            return allowed;
        };
        // Offsets within a quarter of the gap; a rival within half of it is
        // a second reading.
        std::vector<std::size_t> const allowed = allowed_within(4);
        if (allowed.size() == 1 && allowed_within(2).size() == 1) {
            reading const chosen = pairs_of(allowed.front());
            for (auto const& [a, b] : chosen)
                take(a, b);
            if (standing.empty())
                keep_told(folder, folder, chosen, ids, ids);
        } else {
            for (auto const& [a, b] : standing)
                take(a, b);
        }
        std::sort(result.pairs.begin(), result.pairs.end());
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!paired[i])
            result.unpaired.push_back(shots[i]);
    result.unpaired_photos = result.unpaired.size();
    return result;
}

}  // namespace

folder_pairs pair_shared_folder(std::set<QString> const& listing)
{
    std::optional<folder_stamp_now> const stamp = folder_stamp_of(listing);
    static std::set<QString> const none;
    if (folder_pairs const* kept = kept_for(true, listing, none, stamp, stamp))
        return *kept;
    ++pairings_worked_out;
    went_by_what_shots_are = false;
    folder_pairs result = work_out_shared(listing);
    keep_pairing(true, listing, none, stamp, stamp, result);
    return result;
}

std::size_t folder_pairings_worked_out()
{
    return pairings_worked_out;
}

void forget_told_pairs()
{
    told_pairs().clear();
    kept_pairings().clear();
}

namespace {

// Whether `shot` lies strictly between `from` and `to` as a step in that
// direction goes, wrapping at the ends of the listing.
bool between(QString const& shot, QString const& from, QString const& to, bool backwards)
{
    if (backwards)
        return to < from ? (to < shot && shot < from) : (shot < from || to < shot);
    return from < to ? (from < shot && shot < to) : (from < shot || shot < to);
}

// The shots of `among` that a step from `from` to `to` goes past, in the
// order met.
void passed_over(std::vector<QString>& into, std::vector<QString>::const_iterator first,
                 std::vector<QString>::const_iterator last, QString const& from, QString const& to, bool backwards)
{
    std::vector<QString> met;
    for (auto it = first; it != last; ++it)
        if (between(*it, from, to, backwards))
            met.push_back(*it);
    // In the order met: past the end of the listing the step wraps to its start.
    auto const wrap = std::partition_point(met.begin(), met.end(), [&](QString const& shot) {
        return backwards ? shot < from : !(shot > from);
    });
    if (backwards) {
        std::reverse(met.begin(), wrap);
        std::reverse(wrap, met.end());
    } else {
        std::rotate(met.begin(), wrap, met.end());
    }
    into.insert(into.end(), met.begin(), met.end());
}

}  // namespace

paired_step step_among_pairs(folder_pairs const& pairs, QString const& photo, QString const& mask, bool backwards)
{
    paired_step step;
    auto const& list = pairs.pairs;
    if (list.empty())
        return step;
    std::size_t const n = list.size();
    std::optional<std::size_t> to;

    if (pairs.by_place) {
        // Whole folders: each shot moves by its places, as it always has,
        // also where the person holds a photo with another place's mask shot.
        std::vector<QString> photos, masks;
        for (auto const& [p, m] : list) {
            photos.push_back(p);
            masks.push_back(m);
        }
        if (pairs.shared_folder) {
            std::vector<QString> shots;
            for (auto const& [p, m] : list) {
                shots.push_back(p);
                shots.push_back(m);
            }
            auto const p = std::find(shots.begin(), shots.end(), photo);
            auto const m = std::find(shots.begin(), shots.end(), mask);
            if (p != shots.end() && m != shots.end()) {
                std::size_t const size = shots.size();
                std::size_t const by = backwards ? size - 2 % size : 2 % size;
                step.photo = shots[(std::size_t(p - shots.begin()) + by) % size];
                step.mask = shots[(std::size_t(m - shots.begin()) + by) % size];
                return step;
            }
        } else {
            auto const p = std::find(photos.begin(), photos.end(), photo);
            auto const m = std::find(masks.begin(), masks.end(), mask);
            if (p != photos.end() && m != masks.end()) {
                std::size_t const by = backwards ? n - 1 : 1;
                step.photo = photos[(std::size_t(p - photos.begin()) + by) % n];
                step.mask = masks[(std::size_t(m - masks.begin()) + by) % n];
                return step;
            }
        }
    }

    auto const here = std::find(list.begin(), list.end(), std::make_pair(photo, mask));
    if (here != list.end()) {
        std::size_t const i = std::size_t(here - list.begin());
        to = backwards ? (i + n - 1) % n : (i + 1) % n;
    } else {
        // The first pair whose photo lies after the photo's place (the
        // last before it), wrapping.
        if (backwards) {
            auto const before = std::lower_bound(list.begin(), list.end(), photo,
                                                 [](auto const& pair, QString const& p) { return pair.first < p; });
            to = before == list.begin() ? n - 1 : std::size_t(before - list.begin()) - 1;
        } else {
            auto const after = std::upper_bound(list.begin(), list.end(), photo,
                                                [](QString const& p, auto const& pair) { return p < pair.first; });
            to = after == list.end() ? 0 : std::size_t(after - list.begin());
        }
    }
    step.photo = list[*to].first;
    step.mask = list[*to].second;
    // The only pair is the subject shown: there is nowhere to go.
    bool const stays = step.photo == photo && step.mask == mask;
    auto const photos_end = pairs.unpaired.begin() + std::ptrdiff_t(pairs.unpaired_photos);
    passed_over(step.unpaired, pairs.unpaired.begin(), photos_end, photo, step.photo, backwards);
    if (!pairs.shared_folder)
        passed_over(step.unpaired, photos_end, pairs.unpaired.end(), mask, step.mask, backwards);
    if (stays) {
        step.photo.clear();
        step.mask.clear();
    }
    return step;
}
