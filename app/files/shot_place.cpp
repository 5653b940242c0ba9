#include "files/shot_place.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace brush_file {

namespace {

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
    file_identity::identity shot;
    file_identity::identity folder;
    if (native.isEmpty() || !file_identity::of(native.constData(), shot) || shot.folder)
        return place;
    QByteArray const folder_text = parent_of(native);
    std::unique_ptr<char, decltype(&std::free)> const real(::realpath(folder_text.constData(), nullptr), &std::free);
    if (!real || !file_identity::of(real.get(), folder) || !folder.folder)
        return place;
    place.known_ = true;
    place.path_ = path;
    place.real_folder_ = QByteArray(real.get());
    place.name_ = native.mid(native.lastIndexOf('/') + 1);
    place.folder_ = folder;
    place.shot_ = shot;
    return place;
}

bool shot_place::its_folder(int at, char const* path, int flags) const
{
    file_identity::identity now;
    return known_ && file_identity::of(at, path, flags, now) && now.same(folder_);
}

bool shot_place::holds_the_shot(QByteArray const& folder) const
{
    return same_shot::same_at(shot_, QFile::decodeName(joined(folder, name_)));
}

same_shot::verdict shot_place::found_in(QString const& folder) const
{
    QByteArray const native = QFile::encodeName(folder);
    if (!known_ || native.isEmpty())
        return same_shot::verdict::none;
    return same_shot::judge(shot_, same_shot::look(QFile::decodeName(joined(native, name_))));
}

bool shot_place::is_its_folder(QString const& folder) const
{
    QByteArray const native = QFile::encodeName(folder);
    if (!known_ || native.isEmpty())
        return false;
    // A folder is judged by the shot it holds where its numbers changed
    // (its card mounted again), and the shot by the one rule.
    std::optional<file_identity::identity> const now = same_shot::look(folder);
    return now && now->folder && holds_the_shot(native) && same_shot::same_folder(folder_, *now, true);
}

bool shot_place::lost_from_its_folder(QString const& folder) const
{
    QByteArray const native = QFile::encodeName(folder);
    return !native.isEmpty() && its_folder(AT_FDCWD, native.constData(), 0) && !holds_the_shot(native);
}

QString shot_place::path_now(QString* problem) const
{
    if (!known_)
        return path_;
    QByteArray const folder_text = QFile::encodeName(QFileInfo(path_).absolutePath());
    // The folder found where it was, or where a link turned away from it
    // left it; empty while it is nowhere to be seen yet.
    QByteArray found;
    if (is_its_folder(QFile::decodeName(folder_text)))
        found = folder_text;
    else if (is_its_folder(QFile::decodeName(real_folder_)))
        found = real_folder_;
    else if (its_folder(AT_FDCWD, folder_text.constData(), 0))
        found = folder_text;
    else if (its_folder(AT_FDCWD, real_folder_.constData(), 0))
        found = real_folder_;

    if (found.isEmpty()) {
        // Renamed beside its old place: looked for among the folders of the
        // folder above, each by what stat says it is (only on this rare
        // way, never per write). The inode a listing reports is not the
        // folder's on every drive: FUSE drives give 4294967295 for all,
        // overlay drives the inode of a layer.
        QByteArray const parent = parent_of(real_folder_);
        int const descriptor = ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0) {
            if (DIR* const entries = ::fdopendir(descriptor)) {
                while (dirent const* entry = ::readdir(entries)) {
                    if ((entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) ||
                        std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                        continue;
                    // The device and inode first; the whole identity (an
                    // open and an ioctl) of the one folder that has them.
                    struct stat info;
                    if (::fstatat(::dirfd(entries), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                        !S_ISDIR(info.st_mode) || static_cast<std::uint64_t>(info.st_ino) != folder_.inode ||
                        static_cast<std::uint64_t>(info.st_dev) != folder_.device)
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
    }
    // The folder found must still hold the same shot: a shot of the same
    // name made anew, or written over, is another file here.
    if (!found.isEmpty() && holds_the_shot(found))
        return found == folder_text ? path_ : QFile::decodeName(joined(found, name_));
    if (problem != nullptr)
        *problem = found.isEmpty()
                       ? QStringLiteral("the folder its picture was opened from has been moved, replaced or deleted "
                                        "since, and was not found; nothing was written beside another picture")
                       : QStringLiteral("its picture in \"%1\" has been replaced, changed or deleted since it was "
                                        "opened; nothing was written beside another picture")
                             .arg(QFile::decodeName(found));
    return QString();
}

}  // namespace brush_file
