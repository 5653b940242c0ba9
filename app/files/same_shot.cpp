/*
 * Takes size, times, device and inode of a path from the file system and decides whether two such
 * readings mean the same shot or folder. Stamps come from stat and identities from statx; neither
 * reads a file's contents. A shot is judged by its identity first and by its stamp only when its
 * numbers changed, while folders are judged by identity and what the caller knows of the drive. No
 * state is kept between calls.
 */
#include "files/same_shot.h"
#include "files/file_times.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace same_shot {

namespace {

std::int64_t nanoseconds(struct statx_timestamp const& t)
{
    return file_times::nanoseconds(t);
}

// Both lookups by name end here, so a folder or a pipe gets no stamp even though stat succeeded.
std::optional<stamp> regular_file_stamp(struct stat const& info)
{
    if (!S_ISREG(info.st_mode))
        return std::nullopt;
    return stamp{static_cast<std::int64_t>(info.st_size),
                 file_times::nanoseconds(info.st_mtim)};
}

}  // namespace

std::optional<stamp> stamp_of(QString const& path)
{
    QByteArray const native = QFile::encodeName(path);
    struct stat info;
    if (native.isEmpty() || ::stat(native.constData(), &info) != 0)
        return std::nullopt;
    return regular_file_stamp(info);
}

std::optional<stamp> stamp_at(int folder, char const* name)
{
    struct stat info;
    // With flags 0 a link is followed, as stat does in stamp_of.
    if (::fstatat(folder, name, &info, 0) != 0)
        return std::nullopt;
    return regular_file_stamp(info);
}

stamp stamp_of(file_identity::identity const& shot)
{
    return stamp{shot.size, shot.modified_ns};
}

std::optional<file_identity::identity> look(QString const& path)
{
    QByteArray const native = QFile::encodeName(path);
    struct statx info {};
    if (native.isEmpty() ||
        ::statx(AT_FDCWD, native.constData(), 0, STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_BTIME,
                &info) != 0 ||
        (!S_ISREG(info.stx_mode) && !S_ISDIR(info.stx_mode)))
        return std::nullopt;
    file_identity::identity found;
    found.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    found.inode = static_cast<std::uint64_t>(info.stx_ino);
    found.folder = S_ISDIR(info.stx_mode);
    // Zero means the drive reported no birth time; judge_folder relies on that.
    found.born_ns = (info.stx_mask & STATX_BTIME) ? nanoseconds(info.stx_btime) : 0;
    found.size = static_cast<std::int64_t>(info.stx_size);
    found.modified_ns = nanoseconds(info.stx_mtime);
    return found;
}

verdict judge(file_identity::identity const& then, std::optional<file_identity::identity> const& now)
{
    // A folder now lying under the shot's name counts as no file.
    if (!now || now->folder)
        return verdict::none;
    if (then.same(*now))
        return verdict::same;
    // Mounted again: the numbers are the mount's, the stamp is the shot's.
    bool const numbered_anew = then.device != now->device || then.inode != now->inode;
    // Inode 12 come back as 40 with equal size and time is the same shot. With both numbers
    // unchanged, an equal stamp does not settle it, since an inode number can be reused.
    if (numbered_anew && stamp_of(then) == stamp_of(*now))
        return verdict::same;
    return verdict::picture_decides;
}

bool same_at(file_identity::identity const& then, QString const& path)
{
    return judge(then, look(path)) == verdict::same;
}

bool very_folder(file_identity::identity const& a, file_identity::identity const& b)
{
    return a.same(b) && a.tells_apart(b);
}

folder_verdict judge_folder(std::optional<file_identity::identity> const& before, file_identity::identity const& now,
                            bool went_with_its_drive, bool deleted)
{
    // Tested first because a new folder may get the deleted one's inode number.
    if (deleted)
        return folder_verdict::another_folder;
    if (!before)
        return folder_verdict::cannot_tell;
    if (before->device == now.device && before->inode == now.inode) {
        if (before->tells_apart(now))
            return before->same(now) ? folder_verdict::the_very_folder : folder_verdict::another_folder;
        return folder_verdict::cannot_tell;
    }
    if (before->born_ns != 0 && now.born_ns != 0 && before->born_ns != now.born_ns)
        return folder_verdict::another_folder;
    // The device is equal here only if the inode differs, and a drive that stayed mounted does not
    // renumber its folders.
    if (!went_with_its_drive && before->device == now.device)
        return folder_verdict::another_folder;
    return folder_verdict::cannot_tell;
}

bool same_folder(file_identity::identity const& before, file_identity::identity const& now,
                 bool holds_the_same_shots)
{
    if (before.same(now))
        return true;
    // Equal shots count only when the numbers changed.
    bool const numbered_anew = before.device != now.device || before.inode != now.inode;
    return numbered_anew && holds_the_same_shots;
}

}  // namespace same_shot
