#include "files/pairing_kept.h"
#include "files/file_times.h"

#include "files/shot_changes.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

namespace pairing_kept {

namespace {

// The folder a listing was taken of: its device and inode. Its times are
// not part of it: every step writes a side file beside the mask shot, which
// changes them without changing what is listed.
struct folder_stamp {
    std::uint64_t device = 0, inode = 0;
    bool operator==(folder_stamp const& o) const { return device == o.device && inode == o.inode; }
};

QString folder_of(std::set<QString> const& listing)
{
    return listing.empty() ? QString() : QFileInfo(*listing.begin()).absolutePath();
}

std::optional<folder_stamp> folder_stamp_of(std::set<QString> const& listing)
{
    if (listing.empty())
        return std::nullopt;
    struct stat info;
    if (::stat(QFile::encodeName(folder_of(listing)).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return folder_stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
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

// The counts now, taken before the shots are looked at, so that a change
// made meanwhile shows at the next step.
changes_told changes_now(bool shared, std::set<QString> const& photos, std::set<QString> const& masks)
{
    changes_told now;
    now.photos = shot_changes::count(folder_of(photos));
    now.masks = shared ? now.photos : shot_changes::count(folder_of(masks));
    return now;
}

std::vector<std::optional<shot_now>> shots_of(std::set<QString> const& photos, std::set<QString> const& masks)
{
    std::vector<QString> all(photos.begin(), photos.end());
    all.insert(all.end(), masks.begin(), masks.end());
    return look_at(all);
}

// A shot with another name too (a hard link) changes, when written through
// that name in another folder, without a word of it to this folder's watch.
bool any_named_elsewhere(std::vector<std::optional<shot_now>> const& shots)
{
    return std::any_of(shots.begin(), shots.end(), [](auto const& s) { return s && s->named_elsewhere; });
}

struct kept_pairing {
    bool shared = false;
    std::set<QString> photos, masks;
    std::optional<folder_stamp> photo_stamp, mask_stamp;
    folder_pairs pairs;
    bool by_what_shots_are = false;
    std::vector<std::optional<shot_now>> shots;
    changes_told changes;
};

std::vector<kept_pairing>& kept()
{
    static std::vector<kept_pairing> pairings;
    return pairings;
}

constexpr std::size_t pairings_kept = 4;

}  // namespace

std::vector<std::optional<shot_now>> look_at(std::vector<QString> const& shots)
{
    std::vector<std::optional<shot_now>> found;
    found.reserve(shots.size());
    // The shots of a listing lie in one folder: looked up from it opened,
    // each costs its own name's look-up, not its whole path's.
    QString folder;
    int folder_fd = -1;
    for (QString const& shot : shots) {
        int const slash = shot.lastIndexOf(QLatin1Char('/'));
        QString const shot_folder = slash < 0 ? QString() : shot.left(slash + 1);
        if (folder_fd < 0 || shot_folder != folder) {
            if (folder_fd >= 0)
                ::close(folder_fd);
            folder = shot_folder;
            folder_fd = ::open(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
                               O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        struct stat info;
        bool const seen = folder_fd >= 0
                              ? ::fstatat(folder_fd, QFile::encodeName(shot.mid(slash + 1)).constData(), &info, 0) == 0
                              : ::stat(QFile::encodeName(shot).constData(), &info) == 0;
        if (!seen) {
            found.emplace_back();
            continue;
        }
        found.push_back(shot_now{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                 static_cast<std::int64_t>(info.st_size),
                                 file_times::nanoseconds(info.st_mtim),
                                 info.st_nlink > 1});
    }
    if (folder_fd >= 0)
        ::close(folder_fd);
    return found;
}

folder_pairs const* find(bool shared, std::set<QString> const& photos, std::set<QString> const& masks)
{
    std::optional<folder_stamp> const photo_stamp = folder_stamp_of(photos);
    std::optional<folder_stamp> const mask_stamp = shared ? photo_stamp : folder_stamp_of(masks);
    if (!photo_stamp || !mask_stamp)
        return nullptr;
    auto& all = kept();
    for (auto it = all.begin(); it != all.end(); ++it) {
        if (it->shared != shared || !(it->photo_stamp == photo_stamp) || !(it->mask_stamp == mask_stamp) ||
            it->photos != photos || it->masks != masks)
            continue;
        if (it->by_what_shots_are) {
            // Nothing told of either folder's shots since they were looked
            // at: they are the very shots. Otherwise each is looked at.
            changes_told const now = changes_now(shared, photos, masks);
            if (!now.same_as(it->changes)) {
                std::vector<std::optional<shot_now>> const shots = shots_of(photos, masks);
                if (it->shots != shots)
                    continue;
                it->changes = any_named_elsewhere(shots) ? changes_told() : now;
            }
        }
        // The one asked for last is kept longest.
        std::rotate(it, std::next(it), all.end());
        return &all.back().pairs;
    }
    return nullptr;
}

void keep(bool shared, std::set<QString> const& photos, std::set<QString> const& masks, folder_pairs const& pairs,
          bool by_what_shots_are, std::vector<std::optional<shot_now>> const& shots_then)
{
    std::optional<folder_stamp> const photo_stamp = folder_stamp_of(photos);
    std::optional<folder_stamp> const mask_stamp = shared ? photo_stamp : folder_stamp_of(masks);
    if (!photo_stamp || !mask_stamp)
        return;
    kept_pairing entry{shared, photos, masks, photo_stamp, mask_stamp, pairs, by_what_shots_are, {}, {}};
    if (by_what_shots_are) {
        entry.changes = changes_now(shared, photos, masks);
        entry.shots = shots_of(photos, masks);
        // A shot changed while the pairing looked at the shots: it is of
        // shots no longer there, and worked out anew at the next step.
        if (entry.shots != shots_then)
            return;
        if (any_named_elsewhere(entry.shots))
            entry.changes = changes_told();
    }
    auto& all = kept();
    if (all.size() >= pairings_kept)
        all.erase(all.begin());
    all.push_back(std::move(entry));
}

void forget_all()
{
    kept().clear();
}

}  // namespace pairing_kept
