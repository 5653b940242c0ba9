#include "files/file_identity.h"
#include "files/file_times.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace file_identity {

namespace {

unsigned const wanted = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME;

bool take(struct statx const& info, identity& into)
{
    if (!S_ISDIR(info.stx_mode) && !S_ISREG(info.stx_mode))
        return false;
    into.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    into.inode = static_cast<std::uint64_t>(info.stx_ino);
    into.folder = S_ISDIR(info.stx_mode);
    into.born_ns = (info.stx_mask & STATX_BTIME)
                       ? file_times::nanoseconds(info.stx_btime)
                       : 0;
    into.size = static_cast<std::int64_t>(info.stx_size);
    into.modified_ns = file_times::nanoseconds(info.stx_mtime);
    return true;
}

}  // namespace

bool of(int at, char const* path, int flags, identity& into)
{
    into = identity();
    struct statx info {};
    if (path == nullptr || *path == '\0' || ::statx(at, path, flags, wanted, &info) != 0 || !take(info, into))
        return false;
    // The generation is read through a descriptor of the very inode looked
    // at: a name turned meanwhile is taken as it is now, both from one open.
    // A FIFO or a device put under the name meanwhile is not waited on.
    int const open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                           ((flags & AT_SYMLINK_NOFOLLOW) ? O_NOFOLLOW : 0) | (into.folder ? O_DIRECTORY : 0);
    int const descriptor = ::openat(at, path, open_flags);
    if (descriptor < 0)
        return true;  // unreadable: known by what statx gives
    struct statx opened {};
    identity now;
    // The drives write an int; a long leaves room for one that writes more.
    long generation = 0;
    if (::statx(descriptor, "", AT_EMPTY_PATH, wanted, &opened) == 0 && take(opened, now) &&
        now.device == into.device && now.inode == into.inode) {
        into = now;
        if (::ioctl(descriptor, FS_IOC_GETVERSION, &generation) == 0) {
            into.has_generation = true;
            into.generation = static_cast<std::uint32_t>(generation);
        }
    }
    ::close(descriptor);
    return true;
}

bool of(char const* path, identity& into)
{
    return of(AT_FDCWD, path, 0, into);
}

bool identity::same(identity const& other) const
{
    if (device != other.device || inode != other.inode || folder != other.folder)
        return false;
    if (has_generation && other.has_generation && generation != other.generation)
        return false;
    if (born_ns != 0 && other.born_ns != 0 && born_ns != other.born_ns)
        return false;
    return folder || (size == other.size && modified_ns == other.modified_ns);
}

bool identity::tells_apart(identity const& other) const
{
    return (has_generation && other.has_generation) || (born_ns != 0 && other.born_ns != 0);
}

}  // namespace file_identity
