#pragma once
// Where a shot lies now, for the side file that belongs beside it.
//
// A path's text names whatever lies under it today: a tethering program's
// new session folder made under the old one's name, two session folders
// swapped by rename, a "current" link turned to another folder. A shot is
// therefore remembered by what its folder is when the shot is loaded: the
// folder's device, inode and birth time (where the drive keeps one: a
// folder made anew may be given the inode number of one deleted) and its
// real path (links resolved). Its side file goes where that folder is now:
//   - at the path's text while the text still gives that folder (one stat:
//     the everyday case);
//   - else at the folder's real path, while that still gives it (a link
//     turned away from it);
//   - else in the folder found beside its old place by its inode (renamed
//     within the same parent, two folders swapped), when the shot is still
//     in it.
// A shot found nowhere (its folder deleted, moved under another parent,
// covered by a mount) keeps its side file back, with a reason for the
// person; it is never written beside another shot.
//
// No descriptor is held: an open folder would keep its drive from being
// unmounted while the subject is shown.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace brush_file {

class shot_place {
public:
    shot_place() = default;
    // The shot at `path` (a file) as it lies now; not known when `path`
    // names no file.
    static shot_place of(QString const& path);

    bool known() const { return known_; }
    // The path the shot was loaded under.
    QString const& path() const { return path_; }

    // Whether `folder` (a path's text) gives the shot's folder now.
    bool is_its_folder(QString const& folder) const;
    // The shot's path where it lies now; empty when it is nowhere to be
    // found, and `problem` then says why.
    QString path_now(QString* problem) const;

private:
    // Whether `path` (relative to the folder `at`) is the shot's folder.
    bool its_folder(int at, char const* path, int flags) const;

    bool known_ = false;
    QString path_;
    QByteArray real_folder_;
    QByteArray name_;
    std::uint64_t folder_device_ = 0;
    std::uint64_t folder_inode_ = 0;
    std::int64_t folder_born_ns_ = 0;  // 0: the drive keeps no birth time
    std::uint64_t shot_device_ = 0;
    std::uint64_t shot_inode_ = 0;
};

}  // namespace brush_file
