#pragma once
// What a shot or a folder is, not where it lies: a drive gives a deleted
// file's or folder's inode number to the next one made (ext4 does at once),
// so a device and an inode alone do not tell a tethering program's new
// session folder, or its new shot under the old name, from the one before.
// Beside them:
//   - the inode's generation, where the drive gives one (ext4, xfs, btrfs
//     change it whenever an inode number is given again);
//   - the birth time, where the drive keeps one;
//   - for a shot, its size and modification time to the nanosecond (a new
//     shot that got all the rest is all but never of the same size and time).
// One open, one statx and one ioctl: taken when a shot is loaded or a
// folder is put under watch, and checked when a subject is left or a folder
// comes back, never per step.

#include <cstdint>

namespace file_identity {

struct identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool folder = false;
    bool has_generation = false;
    std::uint32_t generation = 0;
    std::int64_t born_ns = 0;  // 0: the drive keeps no birth time
    std::int64_t size = -1;
    std::int64_t modified_ns = 0;

    // The very same file or folder: the same device and inode, the same
    // generation and birth time where both give one; for a file (a shot)
    // also the same size and modification time. A folder changes its size
    // and times as shots land in it, and stays the folder it is.
    bool same(identity const& other) const;
    bool operator==(identity const& other) const { return same(other); }
    // Whether anything beside the inode number (a generation, a birth time)
    // is there on both sides to tell an inode number given again from the
    // one it was: where not, a folder cannot be told by itself.
    bool tells_apart(identity const& other) const;
};

// The file or folder at `path` (relative to `at`, statx flags `flags`:
// AT_SYMLINK_NOFOLLOW not to follow a link), false when there is none or it
// is neither a regular file nor a folder.
bool of(int at, char const* path, int flags, identity& into);
bool of(char const* path, identity& into);

}  // namespace file_identity
