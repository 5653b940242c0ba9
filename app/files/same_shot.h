#pragma once
// When a shot met again is the shot met before, and a folder the folder: the
// one rule of the side files (written beside their own shot only), the
// folder export (a subject exported only while its shots are the ones
// listed), the hot folder (a shot seen stays seen) and the pairs told
// before (kept for as long as their shots are the same).
//
// A shot is what it holds, not the numbers a mount gives it: a card put in
// again may come back on another device number, and a FUSE card reader
// numbers its files anew at every mount (in the order they are looked up).
// A shot met again under its name in its place (the folder where it was,
// or where that folder went) is
//   1. the same shot when it is the very file: device and inode, the
//      generation and birth time where both sides have them, size and
//      modification time (file_identity::identity::same);
//   2. the same shot when its device or inode changed and its size and
//      modification time (to the nanosecond, as far as the drive keeps
//      it) did not: the same card mounted again;
//   3. else only its picture can tell: a rating or keyword written into it,
//      a re-encode, a re-shoot under its name, or a new file given the old
//      one's inode number. Where the caller holds the picture it was loaded
//      with (the window, for the side file), it decodes the shot and
//      compares; every other caller takes it for another shot.
// What it costs: 1 and 2 are one statx of the shot (where the identity is
// taken whole, an open and an ioctl more for the generation); 3 is one
// decode of the shot, made only where 1 and 2 do not decide, never on a
// plain step.
//
// A folder is the same folder when it is the very folder (its device and
// inode, and the generation or birth time where both sides have one), or,
// where its drive cannot tell (neither a generation nor a birth time, or
// the drive went and came back with other numbers), one back at its place
// that holds the same shots, each judged as above.
//
// Keying a remembered shot so that a remount keeps it: by its name within
// its folder and its stamp (size and modification time), never by device
// and inode alone:
//     std::map<std::pair<QString, same_shot::stamp>, T> remembered;
//     remembered[{QFileInfo(path).fileName(), *same_shot::stamp_of(path)}] = ...;

#include "files/file_identity.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace same_shot {

// What a shot holds as far as its file tells without being read: its size
// and modification time. With the shot's name in its folder, the key of a
// remembered shot.
struct stamp {
    std::int64_t size = -1;
    std::int64_t modified_ns = 0;

    bool operator==(stamp const& other) const { return size == other.size && modified_ns == other.modified_ns; }
    bool operator!=(stamp const& other) const { return !(*this == other); }
    bool operator<(stamp const& other) const
    {
        return std::tie(size, modified_ns) < std::tie(other.size, other.modified_ns);
    }
};

// The stamp of the regular file at `path` (links followed), or of `name`
// in the open folder `folder`; none when there is no regular file.
std::optional<stamp> stamp_of(QString const& path);
std::optional<stamp> stamp_at(int folder, char const* name);
stamp stamp_of(file_identity::identity const& shot);

// The shot or folder at `path` by one statx, links followed: device,
// inode, birth time, size and modification time, no generation (that takes
// an open and an ioctl: file_identity::of). None when there is no regular
// file or folder.
std::optional<file_identity::identity> look(QString const& path);

enum class verdict {
    same,             // the same shot: the very file, or the same stamp after a remount
    picture_decides,  // a file under its name that only its picture can tell
    none,             // no file under its name
};

// The shot `then`, met again as `now` under its name in its place (none:
// nothing there).
verdict judge(file_identity::identity const& then, std::optional<file_identity::identity> const& now);
// Whether the file at `path` is the same shot as `then`; a shot whose
// picture would have to decide is not.
bool same_at(file_identity::identity const& then, QString const& path);

// The very folder: the same device and inode, backed by a generation or a
// birth time on both sides.
bool very_folder(file_identity::identity const& a, file_identity::identity const& b);

// What a folder under a name is now, against the folder that gave the name
// before (none: not known): the very folder; one its drive cannot tell from
// it (its shots are then judged one by one, by their stamps); another.
//   - a folder deleted is gone for good: whatever comes is another;
//   - the same device and inode with a generation or birth time on both
//     sides: the very folder when they agree, another when not;
//   - the same device and inode and nothing beside (a FUSE card): the
//     drive cannot tell;
//   - other birth times: another;
//   - another inode on the same drive, still mounted: another;
//   - else (the drive gone and back, a mount over the name: its folders may
//     get other inode numbers, a mount another device number) the drive
//     cannot tell.
enum class folder_verdict { the_very_folder, cannot_tell, another_folder };
folder_verdict judge_folder(std::optional<file_identity::identity> const& before, file_identity::identity const& now,
                            bool went_with_its_drive, bool deleted);

// Whether the folder `now`, at the place where `before` was, is that
// folder: the very one, or (its numbers changed) one that holds the same
// shots as far as the caller has judged them (`holds_the_same_shots`).
bool same_folder(file_identity::identity const& before, file_identity::identity const& now,
                 bool holds_the_same_shots);

}  // namespace same_shot
