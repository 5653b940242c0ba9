// The locked write of the settings file and the rename that puts it in place.
#include "frame/settings_file_parts.h"

#include <vg/files/file_write.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings_file::detail {

// ---------------------------------------------------------------- the open and the lock
//
// Nothing at the settings path may hold the program: a FIFO's opening
// waits for a writer that may never come, and Qt's lock beside the file
// waits, at every write, until a lock nobody holds is old enough for Qt to
// call it stale. Every open of the path here is made without waiting and
// refuses what is no regular file; before Qt opens the file or takes its
// lock, the path and the lock are looked at here (settings_file.cpp).

int open_settings_path(QString const& path, int flags, QString* odd, bool follow)
{
    QByteArray const name = QFile::encodeName(path);
    // A device is not opened at all: opening some has effects of its own.
    struct stat before {};
    int const looked = follow ? ::stat(name.constData(), &before) : ::lstat(name.constData(), &before);
    if (looked != 0 && errno == ENOENT)
        return -1;
    if (looked == 0 && !S_ISREG(before.st_mode)) {
        if (odd != nullptr)
            *odd = S_ISLNK(before.st_mode) ? QCoreApplication::translate("MainWindow", "It is a link.")
                                           : not_a_regular_file(before.st_mode);
        errno = EINVAL;
        return -1;
    }
    int const fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW), 0600);
    if (fd < 0)
        return -1;
    // Put in place between the look and the open.
    struct stat state {};
    if (::fstat(fd, &state) != 0 || !S_ISREG(state.st_mode)) {
        if (odd != nullptr)
            *odd = not_a_regular_file(state.st_mode);
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Regular files are read and written as ever; only the opening was
    // not to wait.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

namespace {

// Qt's lock: its holder's process number, its program and its machine,
// one a line. True when they name a holder that can still be there.
bool holder_may_be_there(QByteArray const& text, qint64 age_ms)
{
    // Qt itself calls a lock of any holder stale at this age.
    if (age_ms > 30000)
        return false;
    QList<QByteArray> const lines = text.split('\n');
    bool number = false;
    qint64 const pid = lines.value(0).toLongLong(&number);
    if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    QString const host = QString::fromUtf8(lines.value(2));
    // Of another machine (a shared home): its number says nothing here.
    if (!host.isEmpty() && host != QSysInfo::machineHostName())
        return true;
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

lock_state lock_at_once(QString const& file, QString* odd)
{
    QString const lock = file + QStringLiteral(".lock");
    QByteArray const name = QFile::encodeName(lock);
    QString what;
    int const fd = open_settings_path(lock, O_RDONLY, &what, false);
    if (fd < 0 && !what.isEmpty()) {
        // Qt would read a FIFO there as a lock's text, and wait for a
        // writer for good; a folder it would try to remove for good.
        if (odd != nullptr)
            *odd = what;
        return lock_state::refused;
    }
    if (fd < 0)
        return errno == ENOENT ? lock_state::free : lock_state::busy;
    // Every holder of Qt's lock keeps it locked while it lives: one that
    // can be locked here has no holder left, unless its maker is in the
    // moment between making it and locking it, when it holds no line.
    lock_state state = lock_state::busy;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        QByteArray text(512, '\0');
        ssize_t const n = ::pread(fd, text.data(), std::size_t(text.size()), 0);
        text.truncate(n > 0 ? int(n) : 0);
        struct stat held {};
        struct stat now {};
        ::fstat(fd, &held);
        timespec clock {};
        ::clock_gettime(CLOCK_REALTIME, &clock);
        qint64 const age_ms = (qint64(clock.tv_sec) - qint64(held.st_mtim.tv_sec)) * 1000 +
                              (qint64(clock.tv_nsec) - qint64(held.st_mtim.tv_nsec)) / 1000000;
        // An empty lock younger than a tenth of a second may be one whose
        // maker is about to lock it: it is looked at again at the next try.
        if (holder_may_be_there(text, age_ms) || (text.isEmpty() && age_ms < 100)) {
            state = lock_state::busy;
        } else if (::lstat(name.constData(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino &&
                   ::unlink(name.constData()) == 0) {
            qInfo("The lock %s was left by a write that did not end (%s); it is taken over.", qUtf8Printable(lock),
                  text.isEmpty() ? "it is empty" : "its writer is gone or cannot be told");
            state = lock_state::free;
        } else {
            // Taken over by another meanwhile, or gone.
            state = ::lstat(name.constData(), &now) == 0 ? lock_state::busy : lock_state::free;
        }
    }
    ::close(fd);
    return state;
}

// ---------------------------------------------------------------- in place

// Whether `path` is a mount point of its own (a file bind-mounted in
// place): it cannot be renamed over then.
// `state` is what statx said of the path (all zero when it is not there).
bool mounted_in_place(QString const& path, struct statx const& state)
{
    // The system says so itself where it can (no /proc needed), else the
    // mount table does.
    if ((state.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
        return (state.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    QString const target = QFileInfo(path).canonicalFilePath();
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (target.isEmpty() || !mounts.open(QIODevice::ReadOnly))
        return false;
    QByteArray const wanted = QFile::encodeName(target);
    for (QByteArray const& line : mounts.readAll().split('\n')) {
        QList<QByteArray> const fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        // Blanks, tabs, line feeds and backslashes come as octal escapes.
        QByteArray point = fields.at(4);
        for (char const* code : {"\\040", "\\011", "\\012", "\\134"})
            point.replace(code, QByteArray(1, char(std::strtol(code + 1, nullptr, 8))));
        if (point == wanted)
            return true;
    }
    return false;
}

// Writes the text over the file itself: room for all of it is reserved
// first, so that a full drive stops the write before a byte has changed.
bool write_in_place(QString const& path, QByteArray const& text, QString& reason)
{
    QString odd;
    int const fd = open_settings_path(path, O_RDWR, &odd);
    if (fd < 0) {
        reason = odd.isEmpty() ? vg::system_reason(errno) : odd;
        return false;
    }
    auto fail = [&](int error) {
        reason = vg::system_reason(error);
        ::close(fd);
        return false;
    };
    // Already there (Qt writes a file again while it keeps the keys it
    // could not rename into place): nothing to do.
    {
        QFile current;
        if (current.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && current.readAll() == text) {
            ::close(fd);
            return true;
        }
    }
    if (!text.isEmpty() && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, text.size()) != 0)
        return fail(errno);
    qint64 done = 0;
    while (done < text.size()) {
        ssize_t const n = ::pwrite(fd, text.constData() + done, std::size_t(text.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n < 0 ? errno : EIO);
        done += n;
    }
    if (::ftruncate(fd, text.size()) != 0 || ::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        reason = vg::system_reason(errno);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- device

write_records& records()
{
    static write_records r;
    return r;
}

QString name_of(QIODevice const& device)
{
    auto const* file = qobject_cast<QFileDevice const*>(&device);
    return file != nullptr ? QFileInfo(file->fileName()).absoluteFilePath() : QString();
}

void note_write(QString const& name, bool ok, bool in_place, QString const& reason, QByteArray const& text,
                struct stat const& temporary)
{
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    write_state& state = r.files[name];
    ++state.attempts;
    state.ok = ok;
    state.in_place = in_place;
    state.reason = reason;
    state.text = text;
    state.device = temporary.st_dev;
    state.inode = temporary.st_ino;
}

// The folders whose files took their place since they were last synced:
// the new name is on the drive only once its folder is. A write made from
// the event loop has its folder synced off the event loop, after Qt's
// rename; sync() syncs it before it returns.
struct folder_syncs {
    std::mutex mutex;
    QSet<QString> pending;
    bool posted = false;
};

folder_syncs& folders_to_sync()
{
    static folder_syncs f;
    return f;
}

void sync_folder(QString const& folder)
{
    int const fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// One thread syncs the folders of the writes made from the event loop, one
// after the other; it lives as long as the process (never destroyed, so
// that it needs no ending at the exit).
struct folder_sync_worker {
    std::mutex mutex;
    std::condition_variable wake;
    QSet<QString> queue;
    pid_t running_in = 0;
};

void sync_later(QSet<QString> const& folders)
{
    static auto* const w = new folder_sync_worker;
    std::lock_guard<std::mutex> const lock(w->mutex);
    w->queue.unite(folders);
    if (w->running_in != ::getpid()) {
        // A child forked from the process has no thread of its parent's.
        w->running_in = ::getpid();
        std::thread([] {
            for (;;) {
                QSet<QString> now;
                {
                    std::unique_lock<std::mutex> waiting(w->mutex);
                    w->wake.wait(waiting, [] { return !w->queue.isEmpty(); });
                    now.swap(w->queue);
                }
                for (QString const& folder : now)
                    sync_folder(folder);
            }
        }).detach();
    }
    w->wake.notify_one();
}

void sync_pending_folders(bool here)
{
    folder_syncs& f = folders_to_sync();
    QSet<QString> folders;
    {
        std::lock_guard<std::mutex> const lock(f.mutex);
        folders.swap(f.pending);
        f.posted = false;
    }
    if (folders.isEmpty())
        return;
    if (!here) {
        sync_later(folders);
        return;
    }
    for (QString const& folder : folders)
        sync_folder(folder);
}

void folder_written(QString const& folder)
{
    folder_syncs& f = folders_to_sync();
    std::lock_guard<std::mutex> const lock(f.mutex);
    f.pending.insert(folder);
    QCoreApplication* const application = QCoreApplication::instance();
    if (f.posted || application == nullptr)
        return;
    f.posted = true;
    // Queued: it runs once Qt has renamed the file into place.
    QMetaObject::invokeMethod(application, [] { sync_pending_folders(false); }, Qt::QueuedConnection);
}

// Writes the text into Qt's temporary beside the file, synced; Qt renames
// it into place. The temporary is locked while it is written, so that a
// start removes only temporaries no running process is writing.
bool write_temporary(QIODevice& device, QByteArray const& text, QString& reason, struct stat& written)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    int const handle = file != nullptr ? file->handle() : -1;
    if (handle >= 0)
        ::flock(handle, LOCK_EX | LOCK_NB);
    stop_here_for_tests("temporary-opened");
    if (device.write(text) != text.size() || (file != nullptr && !file->flush())) {
        reason = file != nullptr && file->error() != QFileDevice::NoError ? file->errorString() : device.errorString();
        return false;
    }
    // Some file systems report a full drive only when the data goes out.
    if (handle >= 0 && ::fdatasync(handle) != 0 && errno != EINVAL && errno != EROFS) {
        reason = vg::system_reason(errno);
        return false;
    }
    stop_here_for_tests("temporary-written");
    if (handle >= 0)
        ::fstat(handle, &written);
    return true;
}

bool write_device(QIODevice& device, QSettings::SettingsMap const& map)
{
    QString const name = name_of(device);
    bool unread = false;
    bool cut = false;
    {
        write_records& r = records();
        std::lock_guard<std::mutex> const lock(r.mutex);
        unread = r.unread.contains(name);
        cut = r.cut.contains(name);
    }
    QString reason;
    QByteArray text;
    struct stat temporary {};
    bool in_place = false;
    bool ok = false;
    // The file as it is now, through a link: Qt's writer would put the
    // text in place of a device a link leads to.
    struct statx state {};
    if (::statx(AT_FDCWD, QFile::encodeName(name).constData(), 0, STATX_BASIC_STATS, &state) != 0)
        state = {};
    QString const odd = state.stx_mask != 0 ? not_a_regular_file(state.stx_mode) : QString();
    // Qt read nothing of the file when a FIFO stood in its place, and reads
    // it again only when its size changes: until it has, the changes alone
    // are not written over the keys it holds. An empty file, or none, holds
    // nothing to lose.
    if (cut && odd.isEmpty() && (state.stx_mask == 0 || state.stx_size == 0)) {
        cut = false;
        write_records& r = records();
        std::lock_guard<std::mutex> const lock(r.mutex);
        r.cut.remove(name);
    }
    if (!odd.isEmpty()) {
        reason = odd;
    } else if (unread) {
        reason = QCoreApplication::translate("MainWindow", "The file could not be read.");
    } else if (cut) {
        // Qt found no regular file when it read it: what it would write
        // holds the changes alone.
        reason = QCoreApplication::translate("MainWindow", "It was no regular file when it was read.");
    } else if (checked_text(map, name, text, reason)) {
        if (mounted_in_place(name, state)) {
            in_place = true;
            ok = write_in_place(name, text, reason);
        } else {
            ok = write_temporary(device, text, reason, temporary);
            if (ok)
                folder_written(QFileInfo(name).absolutePath());
        }
    }
    if (!ok) {
        if (reason.isEmpty())
            reason = QStringLiteral("Unknown error");
        qWarning("The settings could not be written to %s: %s The file keeps the settings it held before.",
                 qUtf8Printable(name), qUtf8Printable(sentence(reason)));
    } else if (in_place) {
        static std::once_flag told;
        std::call_once(told, [&] {
            qInfo("The settings file %s is mounted in its place and cannot be replaced; it is written in place.",
                  qUtf8Printable(name));
        });
    }
    note_write(name, ok, in_place, reason, text, temporary);
    // Written in place, Qt's own temporary must not replace the file: Qt
    // then keeps the keys and writes them again at its next sync, which
    // finds them in place.
    return ok && !in_place;
}

}  // namespace settings_file::detail
