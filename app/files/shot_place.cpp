#include "files/shot_place.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brush_file {

namespace {

bool stat_of(QByteArray const& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0;
}

// A folder's device, inode and birth time (0 where the drive keeps none):
// a folder deleted and made anew may be given the same inode number.
struct folder_id {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t born_ns = 0;
};

bool folder_id_of(int at, char const* path, int flags, folder_id& id)
{
    struct statx info {};
    if (::statx(at, path, flags, STATX_TYPE | STATX_INO | STATX_BTIME, &info) != 0 || !S_ISDIR(info.stx_mode))
        return false;
    id.device = static_cast<std::uint64_t>(makedev(info.stx_dev_major, info.stx_dev_minor));
    id.inode = static_cast<std::uint64_t>(info.stx_ino);
    id.born_ns = (info.stx_mask & STATX_BTIME)
                     ? static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec
                     : 0;
    return true;
}

QByteArray parent_of(QByteArray const& folder)
{
    int const slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

QByteArray joined(QByteArray const& folder, QByteArray const& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

}  // namespace

shot_place shot_place::of(QString const& path)
{
    shot_place place;
    QByteArray const native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    struct stat shot {};
    folder_id folder;
    if (!stat_of(native, shot) || !S_ISREG(shot.st_mode))
        return place;
    QByteArray const folder_text = parent_of(native);
    std::unique_ptr<char, decltype(&std::free)> const real(::realpath(folder_text.constData(), nullptr), &std::free);
    if (!real || !folder_id_of(AT_FDCWD, real.get(), 0, folder))
        return place;
    place.known_ = true;
    place.path_ = path;
    place.real_folder_ = QByteArray(real.get());
    place.name_ = native.mid(native.lastIndexOf('/') + 1);
    place.folder_device_ = folder.device;
    place.folder_inode_ = folder.inode;
    place.folder_born_ns_ = folder.born_ns;
    place.shot_device_ = static_cast<std::uint64_t>(shot.st_dev);
    place.shot_inode_ = static_cast<std::uint64_t>(shot.st_ino);
    return place;
}

bool shot_place::its_folder(int at, char const* path, int flags) const
{
    folder_id id;
    return known_ && folder_id_of(at, path, flags, id) && id.device == folder_device_ && id.inode == folder_inode_ &&
           (id.born_ns == 0 || folder_born_ns_ == 0 || id.born_ns == folder_born_ns_);
}

bool shot_place::is_its_folder(QString const& folder) const
{
    QByteArray const native = QFile::encodeName(folder);
    return !native.isEmpty() && its_folder(AT_FDCWD, native.constData(), 0);
}

QString shot_place::path_now(QString* problem) const
{
    if (!known_ || is_its_folder(QFileInfo(path_).absolutePath()))
        return path_;
    // A link turned away: the folder itself has stayed where it was.
    if (its_folder(AT_FDCWD, real_folder_.constData(), 0))
        return QFile::decodeName(joined(real_folder_, name_));

    // Renamed beside its old place: looked for among the entries of the
    // folder above, by inode (only on this rare way, never per write).
    QByteArray const parent = parent_of(real_folder_);
    QByteArray found;
    int const descriptor = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        if (DIR* const entries = ::fdopendir(descriptor)) {
            while (dirent const* entry = ::readdir(entries)) {
                if (static_cast<std::uint64_t>(entry->d_ino) != folder_inode_ || std::strcmp(entry->d_name, ".") == 0 ||
                    std::strcmp(entry->d_name, "..") == 0)
                    continue;
                if (its_folder(::dirfd(entries), entry->d_name, AT_SYMLINK_NOFOLLOW)) {
                    found = joined(parent, QByteArray(entry->d_name));
                    break;
                }
            }
            ::closedir(entries);
        } else {
            ::close(descriptor);
        }
    }
    // The folder found must still hold the very shot.
    struct stat shot {};
    if (!found.isEmpty() && stat_of(joined(found, name_), shot) &&
        static_cast<std::uint64_t>(shot.st_dev) == shot_device_ && static_cast<std::uint64_t>(shot.st_ino) == shot_inode_)
        return QFile::decodeName(joined(found, name_));
    if (problem != nullptr)
        *problem = found.isEmpty()
                       ? QStringLiteral("the folder its picture was opened from has been moved, replaced or deleted "
                                        "since, and was not found; nothing was written beside another picture")
                       : QStringLiteral("its picture is no longer in the folder it was opened from (now \"%1\"); "
                                        "nothing was written beside another picture")
                             .arg(QFile::decodeName(found));
    return QString();
}

}  // namespace brush_file
