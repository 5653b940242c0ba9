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

// A shot's name for pairing: the file name without its extension, case
// folded (S1.JPG and s1.jpg are one subject's).
QString pairing_name(QString const& path)
{
    return QFileInfo(path).completeBaseName().toCaseFolded();
}

// When the shot was taken, as its file says: the modification time in
// nanoseconds; none where the file cannot be asked.
std::optional<std::int64_t> shot_time(QString const& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::vector<std::optional<std::int64_t>> shot_times(std::vector<QString> const& shots)
{
    std::vector<std::optional<std::int64_t>> times;
    times.reserve(shots.size());
    for (QString const& shot : shots)
        times.push_back(shot_time(shot));
    return times;
}

// A pair's gap must be less than half of each neighbouring gap, so that
// shots taken or copied at an even pace (a folder copied file by file,
// milliseconds apart, with the jitter of the copy) never pair by chance.
bool clearly_closer(std::int64_t gap, std::int64_t neighbour_gap)
{
    return gap < neighbour_gap / 2;
}

std::int64_t gap_of(std::int64_t a, std::int64_t b)
{
    return a < b ? b - a : a - b;
}

// The shots of a listing in the order they were taken.
struct by_time {
    std::vector<std::pair<std::int64_t, std::size_t>> order;  // time, listing place
    std::vector<std::size_t> rank;                            // listing place -> place in `order`

    explicit by_time(std::vector<std::optional<std::int64_t>> const& times) : rank(times.size(), SIZE_MAX)
    {
        for (std::size_t i = 0; i < times.size(); ++i)
            if (times[i])
                order.emplace_back(*times[i], i);
        std::sort(order.begin(), order.end());
        for (std::size_t r = 0; r < order.size(); ++r)
            rank[order[r].second] = r;
    }
    // Whether the shot at listing place `i` lies clearly further from its
    // neighbours in time than `gap`.
    bool apart_from_neighbours(std::size_t i, std::int64_t gap) const
    {
        std::size_t const r = rank[i];
        std::int64_t const t = order[r].first;
        if (r > 0 && !clearly_closer(gap, t - order[r - 1].first))
            return false;
        if (r + 1 < order.size() && !clearly_closer(gap, order[r + 1].first - t))
            return false;
        return true;
    }
    // The listing place of the shot nearest to `t`; none on a tie or when
    // there is no shot.
    std::optional<std::size_t> nearest(std::int64_t t) const
    {
        if (order.empty())
            return std::nullopt;
        std::size_t const after = std::size_t(
            std::lower_bound(order.begin(), order.end(), std::make_pair(t, std::size_t(0))) - order.begin());
        std::size_t best = after < order.size() ? after : after - 1;
        bool tie = false;
        if (after > 0 && after < order.size()) {
            std::int64_t const later = order[after].first - t;
            std::int64_t const earlier = t - order[after - 1].first;
            if (earlier < later)
                best = after - 1;
            tie = earlier == later;
        }
        // A shot of the same time beside the nearest is as near.
        std::int64_t const at = order[best].first;
        if ((best > 0 && order[best - 1].first == at) || (best + 1 < order.size() && order[best + 1].first == at))
            tie = true;
        if (tie)
            return std::nullopt;
        return order[best].second;
    }
};

// Photos and mask shots that pair by the time they were taken (see the
// header): listing places, in photo listing order, none crossing.
std::vector<std::pair<std::size_t, std::size_t>> pairs_by_time(std::vector<QString> const& photos,
                                                               std::vector<QString> const& masks)
{
    by_time const photo_times(shot_times(photos));
    by_time const mask_times(shot_times(masks));
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (auto const& [t, p] : photo_times.order) {
        std::optional<std::size_t> const m = mask_times.nearest(t);
        if (!m)
            continue;
        std::int64_t const tm = mask_times.order[mask_times.rank[*m]].first;
        std::optional<std::size_t> const back = photo_times.nearest(tm);
        if (!back || *back != p)
            continue;
        std::int64_t const gap = gap_of(t, tm);
        if (photo_times.apart_from_neighbours(p, gap) && mask_times.apart_from_neighbours(*m, gap))
            found.emplace_back(p, *m);
    }
    std::sort(found.begin(), found.end());
    // A pair whose mask shot lies before an earlier photo's, or after a
    // later photo's, crosses it: neither order can be trusted, both go.
    std::vector<bool> crosses(found.size(), false);
    std::size_t highest = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (i > 0 && highest > found[i].second)
            crosses[i] = true;
        highest = std::max(highest, found[i].second);
    }
    std::size_t lowest = SIZE_MAX;
    for (std::size_t i = found.size(); i-- > 0;) {
        if (lowest < found[i].second)
            crosses[i] = true;
        lowest = std::min(lowest, found[i].second);
    }
    std::vector<std::pair<std::size_t, std::size_t>> kept;
    for (std::size_t i = 0; i < found.size(); ++i)
        if (!crosses[i])
            kept.push_back(found[i]);
    return kept;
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

}  // namespace

folder_pairs pair_separate_folders(std::set<QString> const& photo_set, std::set<QString> const& mask_set)
{
    folder_pairs result;
    result.photos_listed = photo_set.size();
    result.masks_listed = mask_set.size();
    std::vector<QString> const photos(photo_set.begin(), photo_set.end());
    std::vector<QString> const masks(mask_set.begin(), mask_set.end());
    std::vector<bool> photo_paired(photos.size(), false);
    std::vector<bool> mask_paired(masks.size(), false);
    auto pair = [&](std::size_t p, std::size_t m) {
        result.pairs.emplace_back(photos[p], masks[m]);
        photo_paired[p] = true;
        mask_paired[m] = true;
    };

    if (photos.size() == masks.size()) {
        // Two cameras whose counters happen to meet share some names at
        // other places: equal counts never pair by name.
        for (std::size_t i = 0; i < photos.size(); ++i)
            pair(i, i);
        result.by_place = !photos.empty();
    } else if (!photos.empty() && !masks.empty()) {
        bool const fewer_photos = photos.size() < masks.size();
        std::vector<QString> const& shorter = fewer_photos ? photos : masks;
        std::map<QString, std::size_t> const shorter_names = single_names(shorter);
        std::map<QString, std::size_t> const longer_names = single_names(fewer_photos ? masks : photos);
        bool const names_tell = shorter_names.size() == shorter.size() &&
                                std::all_of(shorter_names.begin(), shorter_names.end(),
                                            [&](auto const& named) { return longer_names.count(named.first) > 0; });
        if (names_tell) {
            std::map<QString, std::size_t> const mask_names = fewer_photos ? longer_names : shorter_names;
            for (std::size_t p = 0; p < photos.size(); ++p) {
                auto const partner = mask_names.find(pairing_name(photos[p]));
                if (partner != mask_names.end())
                    pair(p, partner->second);
            }
        } else {
            for (auto const& [p, m] : pairs_by_time(photos, masks))
                pair(p, m);
        }
    }
    for (std::size_t i = 0; i < photos.size(); ++i)
        if (!photo_paired[i])
            result.unpaired.push_back(photos[i]);
    result.unpaired_photos = result.unpaired.size();
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (!mask_paired[i])
            result.unpaired.push_back(masks[i]);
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

}  // namespace

folder_pairs pair_shared_folder(std::set<QString> const& listing)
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
    if (n > 0 && (whole_by_name || (!names_tell && n % 2 == 0))) {
        for (std::size_t i = 0; i + 1 < n; i += 2)
            result.pairs.emplace_back(shots[i], shots[i + 1]);
        result.by_place = true;
        return result;
    }

    std::vector<std::optional<std::int64_t>> times;
    if (!names_tell)
        times = shot_times(shots);
    // By time: the two shots lie clearly closer to each other than to the
    // shots beside them.
    auto timed_pair = [&](std::size_t i) {
        if (i + 1 >= n || !times[i] || !times[i + 1])
            return false;
        std::int64_t const gap = gap_of(*times[i], *times[i + 1]);
        if (i > 0 && (!times[i - 1] || !clearly_closer(gap, gap_of(*times[i - 1], *times[i]))))
            return false;
        if (i + 2 < n && (!times[i + 2] || !clearly_closer(gap, gap_of(*times[i + 1], *times[i + 2]))))
            return false;
        return true;
    };
    for (std::size_t i = 0; i < n;) {
        if (names_tell ? named_pair(i) : timed_pair(i)) {
            result.pairs.emplace_back(shots[i], shots[i + 1]);
            i += 2;
        } else {
            result.unpaired.push_back(shots[i]);
            ++i;
        }
    }
    result.unpaired_photos = result.unpaired.size();
    return result;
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
