#pragma once
// The export folder known by what it is, not by its path. Every save takes
// the folder as it finds it (or makes it) when it starts: its device and
// inode, with the generation and birth time where the drive gives them
// (file_identity). A folder export takes it once, when the run starts. The
// result's files are then written only into that very folder, opened once
// right before they are written (the files made and renamed through that
// opening): a folder made anew under the name while the real one was
// renamed away, or the bare mount point left when the export folder's
// drive was unmounted, never receives a result.
//
// A folder that is missing is made by a save that starts, and by a folder
// export when it starts; never in the middle of a run (it waits for the
// folder to come back), and never on a mount point with nothing mounted on
// it: that would put the results on the drive beneath, hidden once the
// drive is back.
//
// Cost: one open, two statx and one ioctl before a result's files, one
// statx after them; microseconds against the tens of milliseconds of
// encoding a result.

#include "files/file_identity.h"
#include "files/same_shot.h"

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace output {

// The export folder as a save or a run found it.
struct export_folder {
    QString path;  // absolute, ending in "/"
    file_identity::identity identity;
    bool known = false;
    // The files it held then, by name and stamp: a card put in again comes
    // back with other numbers, and is the same folder where it holds them.
    std::vector<std::pair<QByteArray, same_shot::stamp>> held;
};

// Takes what the folder at `path` is now; `known` stays false when there
// is no folder there.
export_folder folder_at(QString const& path);

// Whether the folder `now` (opened as `folder`) is the export folder
// `expected`: the very folder, or, where its drive cannot tell it from
// another (its numbers changed with the drive put in again), the folder
// back at its place holding every file it held (same_shot.h), one at least.
bool is_the_export_folder(export_folder const& expected, int folder, file_identity::identity const& now);

// Whether `path` lies on a mount point that has nothing mounted on it: the
// nearest folder of the path that exists (`path` itself when it does) is
// empty, is the root of no mount, and either is named as a mount point in
// /etc/fstab or lies on another drive than the folder under `path` was
// last seen on (`last_seen`, for the same path).
bool on_empty_mount_point(QString const& path, export_folder const& last_seen);

// The export folder opened for the files of one result, checked to be the
// folder `expected` is. The descriptor stays open while this lives.
class opened_export_folder {
public:
    explicit opened_export_folder(export_folder const& expected);
    ~opened_export_folder();
    opened_export_folder(opened_export_folder const&) = delete;
    opened_export_folder& operator=(opened_export_folder const&) = delete;

    // The folder under the path is the expected one, and open.
    bool ok() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    // Why not: gone, or another folder under the name now.
    QString const& why() const { return why_; }
    // The path still names the folder that was opened: it was not renamed
    // away (nor its drive unmounted) while the files were written.
    bool still_at_its_path() const;

private:
    QString path_;
    int descriptor_ = -1;
    QString why_;
};

}  // namespace output
