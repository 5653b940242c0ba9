#pragma once
// Where a shot lies now, for the side file that belongs beside it.
//
// A path's text names whatever lies under it today: a tethering program's
// new session folder made under the old one's name, two session folders
// swapped by rename, a "current" link turned to another folder. A shot is
// therefore remembered by what it and its folder are when the shot is
// loaded (file_identity: device and inode, and the generation and birth
// time where the drive gives them, for the shot also its size and
// modification time; a drive may give a new folder or a new shot the inode
// number of one deleted) and by its folder's real path (links resolved).
// Its side file goes where that shot is now, the shot judged by the one
// rule of files/same_shot.h (a card mounted again, with other device or
// inode numbers, holds the same shot when its name, size and time are the
// same):
//   - at the path's text while the folder there holds that shot (the
//     everyday case, also once its card is back);
//   - else at the folder's real path, while that holds it (a link turned
//     away from it);
//   - else in the folder found beside its old place by its inode (renamed
//     within the same parent, two folders swapped), when the shot is still
//     in it.
// A shot found nowhere (its folder deleted, moved under another parent,
// covered by a mount; the shot itself replaced, changed or deleted) keeps
// its side file back, with a reason for the person; it is never written
// beside another shot. A file is not its picture: a shot rewritten in its
// folder (a rating or keyword written into it) is a file whose picture
// decides here, and the window, which holds the picture, tells whether it
// is another picture (then the strokes are kept aside) or the same one
// (then it is taken anew).
//
// No descriptor is held: an open folder would keep its drive from being
// unmounted while the subject is shown.

#include <QByteArray>
#include <QString>

#include "files/file_identity.h"
#include "files/same_shot.h"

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

    // Whether `folder` (a path's text) gives the shot's folder now, with
    // the same shot in it under its name.
    bool is_its_folder(QString const& folder) const;
    // What lies under the shot's name in `folder` now, against the shot.
    same_shot::verdict found_in(QString const& folder) const;
    // Whether `folder` gives the very folder the shot was loaded from (by
    // its device and inode), and the same shot is no longer in it (written
    // over, deleted, made anew).
    bool lost_from_its_folder(QString const& folder) const;
    // The shot's path where it lies now; empty when it is nowhere to be
    // found, and `problem` then says why.
    QString path_now(QString* problem) const;

private:
    // Whether `path` (relative to the folder `at`) is the shot's folder.
    bool its_folder(int at, char const* path, int flags) const;
    // Whether the folder `folder` holds the same shot under its name.
    bool holds_the_shot(QByteArray const& folder) const;

    bool known_ = false;
    QString path_;
    QByteArray real_folder_;
    QByteArray name_;
    file_identity::identity folder_;
    file_identity::identity shot_;
};

}  // namespace brush_file
