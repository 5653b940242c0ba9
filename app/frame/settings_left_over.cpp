// What writes killed on the way left: their temporaries beside the settings
// file, and the scratch folders earlier versions made in shared places.
#include "frame/settings_file_parts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings_file::detail {

// ---------------------------------------------------------------- left by earlier versions

// The names of what `folder` (held open) holds.
QList<QByteArray> names_in(int folder)
{
    QList<QByteArray> names;
    int const listed = ::dup(folder);
    DIR* const listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (listing == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (dirent const* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    ::closedir(listing);
    return names;
}

// Earlier versions made their texts in scratch folders named
// "halvern-settings-<process id>-XXXXXX" in the runtime folder, /dev/shm or
// the temporary folder, and held a lock on each while they lived. What a
// killed one left is removed by that lock alone (a process of the same
// number, in another pid namespace or later, is not its writer), and only
// the person's own. Each folder is opened once without following a link;
// it is emptied and removed through that opening and through the opening
// of the folder it lies in, never by its path again, and left where its
// name has come to stand for another folder meanwhile.
int remove_scratch_folders_left()
{
    QStringList bases{QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")), QStringLiteral("/dev/shm"), QDir::tempPath()};
    bases.removeAll(QString());
    bases.removeDuplicates();
    int removed = 0;
    for (QString const& base : bases) {
        int const base_fd = ::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (base_fd < 0)
            continue;
        for (QByteArray const& name : names_in(base_fd)) {
            if (!name.startsWith("halvern-settings-"))
                continue;
            int const fd = ::openat(base_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat held {};
            if (::fstat(fd, &held) == 0 && held.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                for (QByteArray const& inside : names_in(fd))
                    ::unlinkat(fd, inside.constData(), 0);
                struct stat now {};
                if (::fstatat(base_fd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
                    now.st_ino == held.st_ino && ::unlinkat(base_fd, name.constData(), AT_REMOVEDIR) == 0)
                    ++removed;
            }
            ::close(fd);
        }
        ::close(base_fd);
    }
    return removed;
}

}  // namespace settings_file::detail

namespace settings_file {

using namespace detail;

void remove_stale_temporaries(QString const& file)
{
    if (int const removed = remove_scratch_folders_left())
        qInfo("Removed %d scratch folders of settings writes that did not end.", removed);
    QFileInfo const info(file);
    QDir const folder = info.absoluteDir();
    if (!folder.exists())
        return;
    // Every writer of the file holds Qt's lock beside it from before it
    // makes its temporary until the temporary has taken the file's place:
    // with the lock held here no temporary of the file is being written.
    // A lock left by a write that did not end is taken over at once; one a
    // running writer holds is not waited for: its temporaries are its own,
    // and the next start looks again.
    if (lock_at_once(info.absoluteFilePath()) != lock_state::free)
        return;
    QLockFile lock(info.absoluteFilePath() + QStringLiteral(".lock"));
    if (!lock.tryLock(0))
        return;
    // Qt's temporaries of the file, and those of the checked writer of
    // earlier versions.
    QRegularExpression const own(QStringLiteral("^(%1\\.[A-Za-z0-9]{6}|\\.settings-text-[A-Za-z0-9]{6}(\\.[A-Za-z0-9]{6})?)$")
                                     .arg(QRegularExpression::escape(info.fileName())));
    QRegularExpression const own_lock(QStringLiteral("^\\.settings-text-[A-Za-z0-9]{6}\\.lock$"));
    int removed = 0;
    for (QString const& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QString const path = folder.filePath(name);
        QRegularExpressionMatch const lock_name = own_lock.match(name);
        if (lock_name.hasMatch()) {
            // A lock of its own: taken only when its holder is gone.
            QLockFile stale(path);
            if (lock_at_once(path.chopped(5)) == lock_state::free && stale.tryLock(0)) {
                stale.unlock();
                ++removed;
            }
            continue;
        }
        if (!own.match(name).hasMatch())
            continue;
        int const fd = open_settings_path(path, O_RDONLY, nullptr, false);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(QFile::encodeName(path).constData()) == 0)
            ++removed;
        ::close(fd);
    }
    if (removed > 0)
        qInfo("Removed %d temporaries of %s left by writes that did not end.", removed, qUtf8Printable(file));
}

}  // namespace settings_file
