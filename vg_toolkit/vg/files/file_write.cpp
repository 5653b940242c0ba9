#include <vg/files/file_write.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vg {

namespace {

QByteArray native(QString const& path)
{
    return QFile::encodeName(path);
}

bool write_all(int fd, byte_span const* pieces, std::size_t count, int* error)
{
    for (std::size_t i = 0; i < count; ++i) {
        auto const* p = static_cast<char const*>(pieces[i].data);
        std::size_t left = pieces[i].size;
        while (left > 0) {
            ssize_t const n = ::write(fd, p, std::min<std::size_t>(left, std::size_t(1) << 30));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *error = n < 0 ? errno : EIO;
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

// Devices and pipes cannot be synced; that is no failure of the write.
bool sync_fd(int fd, int* error)
{
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS)
        return true;
    *error = errno;
    return false;
}

// A failed close can be the first report of a failed write (network drives);
// after EINTR the descriptor is gone and the data was handed over.
bool close_fd(int fd, int* error)
{
    if (::close(fd) == 0 || errno == EINTR)
        return true;
    *error = errno;
    return false;
}

bool write_fd(int fd, byte_span const* pieces, std::size_t count, bool sync, int* error)
{
    bool ok = write_all(fd, pieces, count, error);
    ok = ok && (!sync || sync_fd(fd, error));
    int close_error = 0;
    bool const closed = close_fd(fd, &close_error);
    if (ok && !closed) {
        *error = close_error;
        ok = false;
    }
    return ok;
}

}  // namespace

bool is_own_temporary_name(QString const& file_name)
{
    static QRegularExpression const pattern(
        QStringLiteral("^\\.(.+\\.)?[0-9a-f]{8}(\\.[^.]*)?(_exiftool_tmp|_original)?$"));
    return pattern.match(file_name).hasMatch();
}

int remove_stale_temporaries(QString const& folder, bool always, int age_seconds)
{
    QString const key = QDir(folder).absolutePath();
    if (!always) {
        // Listing a folder of thousands of shots at every write would cost
        // more than the leftovers: once a minute per folder is enough.
        static std::mutex mutex;
        static std::map<QString, std::chrono::steady_clock::time_point> swept;
        auto const now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> const lock(mutex);
        auto const found = swept.find(key);
        if (found != swept.end() && now - found->second < std::chrono::minutes(1))
            return 0;
        swept[key] = now;
    }
    QDir const dir(key);
    std::time_t const now = std::time(nullptr);
    int removed = 0;
    for (QString const& name :
         dir.entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
        if (!is_own_temporary_name(name))
            continue;
        QByteArray const path = native(dir.filePath(name));
        struct stat state {};
        if (::lstat(path.constData(), &state) != 0 || !S_ISREG(state.st_mode) ||
            now - state.st_mtime <= age_seconds)
            continue;
        if (::unlink(path.constData()) == 0)
            ++removed;
    }
    if (removed > 0)
        qInfo("Removed %d temporary file(s) left in %s by an earlier run that did not finish writing.", removed,
              qUtf8Printable(key));
    return removed;
}

QString system_reason(int error)
{
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

int longest_name(QString const& folder)
{
    long const limit = ::pathconf(native(folder.isEmpty() ? QStringLiteral(".") : folder).constData(), _PC_NAME_MAX);
    return limit > 0 && limit < (1 << 20) ? static_cast<int>(limit) : NAME_MAX;
}

QString temporary_name(QString const& folder, QString const& stem, QString const& tag, QString const& extension)
{
    bool const plain_extension = !extension.contains('\n') && !extension.contains('\r');
    QString const short_name = '.' + tag + (plain_extension ? extension : QString());
    if (!plain_extension || stem.isEmpty() || stem.contains('\n') || stem.contains('\r'))
        return short_name;
    QString const full_name = '.' + stem + '.' + tag + extension;
    // exiftool rewrites a file through a temporary of its own, named after
    // it with this appended, in the same folder.
    static int const exiftool_addition = int(std::strlen("_exiftool_tmp"));
    if (native(full_name).size() + exiftool_addition > longest_name(folder))
        return short_name;
    return full_name;
}

bool write_file_checked(QString const& path, std::initializer_list<byte_span> pieces, bool sync, QString* reason)
{
    return write_file_checked(path, pieces.begin(), pieces.size(), sync, reason);
}

bool write_file_checked(QString const& path, byte_span const* pieces, std::size_t count, bool sync, QString* reason)
{
    int const fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    int error = errno;
    if (fd >= 0 && write_fd(fd, pieces, count, sync, &error))
        return true;
    if (reason)
        *reason = system_reason(error);
    return false;
}

bool replace_file(QString const& path, std::initializer_list<byte_span> pieces, QString* reason)
{
    file_replacement replacement(path);
    if (replacement.write(pieces.begin(), pieces.size()) && replacement.commit())
        return true;
    if (reason)
        *reason = replacement.failure();
    return false;
}

// ---------------------------------------------------------------------------

namespace {

thread_local write_folder_scope const* innermost_scope = nullptr;

QString without_last_slash(QString folder)
{
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

}  // namespace

write_folder_scope::write_folder_scope(int folder_descriptor, QString const& folder)
    : descriptor_(folder_descriptor), folder_(without_last_slash(QDir::cleanPath(folder))), outer_(innermost_scope)
{
    innermost_scope = this;
}

write_folder_scope::~write_folder_scope()
{
    innermost_scope = outer_;
}

int write_folder_scope::descriptor_for(QString const& folder)
{
    write_folder_scope const* const scope = innermost_scope;
    if (scope == nullptr || scope->descriptor_ < 0)
        return -1;
    return without_last_slash(QDir::cleanPath(folder)) == scope->folder_ ? scope->descriptor_ : -1;
}

file_replacement::file_replacement(QString const& path)
{
    QFileInfo const info(path);
    target_ = info.absoluteFilePath();
    if (info.isSymLink()) {
        QString const resolved = info.canonicalFilePath();
        target_ = resolved.isEmpty() ? info.symLinkTarget() : resolved;
    }
    int const slash = target_.lastIndexOf('/');
    QString const folder = target_.left(slash + 1);
    QString const name = target_.mid(slash + 1);
    // In a folder the caller opened and checked, everything goes through
    // that opening: whatever lies under the folder's path by now is not
    // written into.
    if (int const scoped = write_folder_scope::descriptor_for(folder); scoped >= 0) {
        folder_ = ::fcntl(scoped, F_DUPFD_CLOEXEC, 0);
        if (folder_ < 0) {
            fail(system_reason(errno));
            return;
        }
        by_folder_ = true;
    }
    int const at = by_folder_ ? folder_ : AT_FDCWD;
    QByteArray const target_name = by_folder_ ? native(name) : native(target_);
    struct stat state {};
    if (::fstatat(at, target_name.constData(), &state, 0) == 0) {
        // rename(2) would put a file in the place of a folder or a device.
        if (!S_ISREG(state.st_mode)) {
            fail(QStringLiteral("Not a regular file"));
            return;
        }
        // A file the user protected against writing stays protected.
        if (::faccessat(at, target_name.constData(), W_OK, 0) != 0) {
            fail(system_reason(errno));
            return;
        }
        replaces_ = true;
        mode_ = state.st_mode & 07777;
    }

    remove_stale_temporaries(folder);
    // A name the folder's filesystem cannot hold fails now, with its reason,
    // not after the whole file was written beside it.
    long const scoped_limit = by_folder_ ? ::fpathconf(folder_, _PC_NAME_MAX) : 0;
    int const limit = scoped_limit > 0 && scoped_limit < (1 << 20) ? static_cast<int>(scoped_limit) : longest_name(folder);
    if (native(name).size() > limit) {
        fail(system_reason(ENAMETOOLONG));
        return;
    }
    int const dot = name.lastIndexOf('.');
    QString stem = dot > 0 ? name.left(dot) : name;
    QString const extension = dot > 0 ? name.mid(dot) : QString();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString const tag = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QString const temporary = temporary_name(folder, stem, tag, extension);
        QString const candidate = folder + temporary;
        int const fd = ::openat(at, native(by_folder_ ? temporary : candidate).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            temporary_ = candidate;
            if (!by_folder_)
                folder_ = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return;
        }
        if (errno == ENAMETOOLONG && !stem.isEmpty()) {
            stem.clear();  // a name near the limit leaves no room for a longer one
            continue;
        }
        if (errno != EEXIST) {
            fail(system_reason(errno));
            return;
        }
    }
    fail(system_reason(EEXIST));
}

file_replacement::~file_replacement()
{
    QByteArray const name = native(QFileInfo(temporary_).fileName());
    if (folder_ >= 0) {
        // By the folder itself: its path may name nothing, or another
        // folder, by now. exiftool's copy of the temporary is left where
        // the folder went when it moved while exiftool wrote; its name is
        // this temporary's, so it is this write's alone.
        if (!committed_)
            ::unlinkat(folder_, name.constData(), 0);
        ::unlinkat(folder_, (name + "_exiftool_tmp").constData(), 0);
        ::close(folder_);
    } else if (!committed_ && !temporary_.isEmpty()) {
        ::unlink(native(temporary_).constData());
    }
}

bool file_replacement::fail(QString const& reason)
{
    if (failure_.isEmpty())
        failure_ = reason;
    return false;
}

bool file_replacement::write(byte_span const* pieces, std::size_t count)
{
    if (!ok())
        return false;
    int const fd = by_folder_ ? ::openat(folder_, native(QFileInfo(temporary_).fileName()).constData(),
                                         O_WRONLY | O_TRUNC | O_CLOEXEC)
                              : ::open(native(temporary_).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    int error = errno;
    if (fd >= 0 && write_fd(fd, pieces, count, false, &error))
        return true;
    return fail(system_reason(error));
}

bool file_replacement::commit()
{
    if (!ok())
        return false;
    int const at = by_folder_ ? folder_ : AT_FDCWD;
    QByteArray const temporary_name = native(by_folder_ ? QFileInfo(temporary_).fileName() : temporary_);
    QByteArray const final_name = native(by_folder_ ? QFileInfo(target_).fileName() : target_);
    int const fd = ::openat(at, temporary_name.constData(), O_RDONLY | O_CLOEXEC);
    int error = errno;
    if (fd < 0)
        return fail(system_reason(error));
    bool synced = sync_fd(fd, &error);
    if (synced && replaces_)
        ::fchmod(fd, mode_);  // best effort: the owner may differ
    int close_error = 0;
    if (!close_fd(fd, &close_error) && synced) {
        synced = false;
        error = close_error;
    }
    if (!synced)
        return fail(system_reason(error));
    if (::renameat(at, temporary_name.constData(), at, final_name.constData()) != 0)
        return fail(system_reason(errno));
    committed_ = true;
    // The new name is on the drive only once its folder is synced; the file
    // is complete either way, so a failure here is not reported.
    if (by_folder_) {
        ::fsync(folder_);
        return true;
    }
    int const folder = ::open(native(QFileInfo(target_).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace vg
