/*
 * Recognises a folder by its identity and contents, so that another folder under the same name is
 * not taken for it. folder_at records what lies at a path; opened_export_folder later opens that
 * path, has is_the_export_folder compare the open descriptor with the record, and keeps the
 * descriptor only on a match. After writing, still_at_its_path compares that descriptor with what
 * the path names by then. on_empty_mount_point works from the path alone, with the last record as
 * a second source beside /etc/fstab.
 */
#include "output/export_folder.h"

#include <vg/files/file_write.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace output {

namespace {

QByteArray native(QString const& path)
{
    return QFile::encodeName(path);
}

// Gives paths one spelling, without a trailing slash, so they can be compared as text:
// "/a//b/../c/" becomes "/a/c". Symbolic links are not resolved.
QString clean(QString const& path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

// The root of a mount: the kernel says so where it can (statx), else the
// folder lies on another device than the one it is in.
bool mount_root(QString const& folder)
{
    struct statx info {};
    if (::statx(AT_FDCWD, native(folder).constData(), 0, STATX_BASIC_STATS, &info) != 0)
        return false;
    // The attribute bit means something only where the mask says it is reported; otherwise the
    // device comparison below decides.
    if (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat here {}, above {};
    // A failed stat counts as a mount root, which makes on_empty_mount_point answer false. The
    // inode test catches "/", whose ".." is itself.
    return ::stat(native(folder).constData(), &here) != 0 ||
           ::stat(native(folder + QStringLiteral("/..")).constData(), &above) != 0 || here.st_dev != above.st_dev ||
           here.st_ino == above.st_ino;
}

// A folder that cannot be opened counts as not empty; hidden files count as content.
bool empty_folder(QString const& folder)
{
    DIR* const dir = ::opendir(native(folder).constData());
    if (dir == nullptr)
        return false;
    bool empty = true;
    while (dirent const* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// The mount points /etc/fstab names (its second field; spaces and the like
// written as octal escapes).
bool named_in_fstab(QString const& folder)
{
    QFile fstab(QStringLiteral("/etc/fstab"));
    if (!fstab.open(QIODevice::ReadOnly))
        return false;
    while (!fstab.atEnd()) {
        QByteArray const line = fstab.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QList<QByteArray> const fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        QByteArray const& escaped = fields[1];
        QByteArray point;
        for (int i = 0; i < escaped.size(); ++i) {
            // For example "/mnt/my\040card" becomes "/mnt/my card": octal 040 is 32, a space. The
            // i += 3 and the loop's own step pass over all four characters; a backslash without
            // three octal digits is kept as it stands.
            if (escaped[i] == '\\' && i + 3 < escaped.size()) {
                bool ok = false;
                int const c = escaped.mid(i + 1, 3).toInt(&ok, 8);
                if (ok) {
                    point += char(c);
                    i += 3;
                    continue;
                }
            }
            point += escaped[i];
        }
        // The folder must come in already cleaned, since this compares text. Entries without a
        // path here, such as swap's "none", drop out at the slash test.
        if (point.startsWith('/') && clean(QFile::decodeName(point)) == folder)
            return true;
    }
    return false;
}

std::uint64_t device_of(QString const& folder)
{
    struct stat info {};
    return ::stat(native(folder).constData(), &info) == 0 ? static_cast<std::uint64_t>(info.st_dev) : 0;
}

QString with_slash(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

}  // namespace

export_folder folder_at(QString const& path)
{
    export_folder found;
    found.path = with_slash(clean(path));
    found.known = file_identity::of(native(found.path).constData(), found.identity) && found.identity.folder;
    if (!found.known)
        return found;
    // What it holds, up to a few hundred files: enough to know it again,
    // and taken at every step of a run without a stat of every result.
    int const descriptor = ::open(native(found.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return found;
    // A successful fdopendir takes over the descriptor and closedir closes it; only after a
    // failure is it closed by hand.
    if (DIR* const entries = ::fdopendir(descriptor)) {
        while (dirent const* entry = ::readdir(entries)) {
            // Hidden names are left out, and past 256 files the rest go unrecorded, so a later
            // comparison asks only for the recorded ones.
            if (entry->d_name[0] == '.' || found.held.size() >= 256)
                continue;
            if (std::optional<same_shot::stamp> const stamp = same_shot::stamp_at(::dirfd(entries), entry->d_name))
                found.held.emplace_back(QByteArray(entry->d_name), *stamp);
        }
        ::closedir(entries);
    } else {
        ::close(descriptor);
    }
    return found;
}

bool is_the_export_folder(export_folder const& expected, int folder, file_identity::identity const& now)
{
    if (now.same(expected.identity))
        return true;
    // Reached when the identities differ. Only a verdict of cannot_tell lets the contents decide;
    // any other ends in false.
    bool const other_drive = now.device != expected.identity.device;
    if (same_shot::judge_folder(expected.identity, now, other_drive, false) != same_shot::folder_verdict::cannot_tell)
        return false;
    // A folder that held nothing is known again by nothing: the bare mount
    // point of its drive, or an empty folder made in its place, would pass.
    if (expected.held.empty())
        return false;
    // Added files do no harm, a missing or changed one does: with a.png and b.png recorded, a
    // folder that also has c.png passes, one with only a.png fails.
    return std::all_of(expected.held.begin(), expected.held.end(), [&](auto const& file) {
        std::optional<same_shot::stamp> const stamp = same_shot::stamp_at(folder, file.first.constData());
        return stamp && *stamp == file.second;
    });
}

bool on_empty_mount_point(QString const& path, export_folder const& last_seen)
{
    QString const target = clean(path);
    QString at = target;
    // Climbs to the nearest existing folder: for /mnt/card/out/new with only /mnt/card present, at
    // ends as /mnt/card. A parent equal to the path itself means there is nowhere left to climb.
    while (!QFileInfo(at).isDir()) {
        QString const up = QFileInfo(at).path();
        if (up == at)
            return false;
        at = up;
    }
    if (at == QLatin1String("/") || mount_root(at) || !empty_folder(at))
        return false;
    if (named_in_fstab(at))
        return true;
    // Without an fstab entry only the earlier record can tell, and only if it was taken for this
    // same path.
    return last_seen.known && clean(last_seen.path) == target && device_of(at) != last_seen.identity.device;
}

opened_export_folder::opened_export_folder(export_folder const& expected) : path_(expected.path)
{
    // Opened first and judged through the descriptor, so the folder checked is the folder written
    // to, even if the path changes hands in between.
    int const descriptor = ::open(native(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        why_ = QCoreApplication::translate("MainWindow", "The export folder %1 cannot be reached: %2.")
                   .arg(QDir::toNativeSeparators(path_), vg::system_reason(errno));
        return;
    }
    file_identity::identity now;
    if (!file_identity::of(descriptor, ".", 0, now) || !is_the_export_folder(expected, descriptor, now)) {
        ::close(descriptor);
        why_ = QCoreApplication::translate("MainWindow",
                                           "The export folder %1 is not the folder it was when the saving began: it "
                                           "was renamed away or deleted, or its drive unmounted, and another folder "
                                           "has its name now.")
                   .arg(QDir::toNativeSeparators(path_));
        return;
    }
    // Set only once the check has passed: on the failure paths it stays -1, so ok() is false and
    // the destructor closes nothing.
    descriptor_ = descriptor;
}

opened_export_folder::~opened_export_folder()
{
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

bool opened_export_folder::still_at_its_path() const
{
    // Device and inode must both match, as inode numbers repeat across drives. A path that no
    // longer resolves counts as moved.
    struct stat opened {}, named {};
    return descriptor_ >= 0 && ::fstat(descriptor_, &opened) == 0 &&
           ::stat(native(path_).constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace output
