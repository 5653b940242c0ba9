#pragma once
// A small tmpfs mounted on a folder in a mount namespace of the calling
// thread's own, for tests of a full or read-only drive. The calling thread
// and the processes and threads it starts afterwards see it; the rest of
// the machine does not (the namespace's mounts are made private first, so
// nothing propagates back). Needs the right to mount (root); without it
// error() says why, for GTEST_SKIP.
//
//   test_support::private_tmpfs drive(folder, 256 * 1024);
//   if (!drive.ok()) GTEST_SKIP() << drive.error();
//   drive.fill(4096);          // one page left free
//   drive.make_read_only();

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace test_support {

class private_tmpfs {
public:
    private_tmpfs(QString const& folder, long long bytes) : path(QDir(folder).absolutePath())
    {
        static bool unshared = false;
        if (!unshared) {
            if (::unshare(CLONE_NEWNS) != 0) {
                failure = "no mount namespace of its own (unshare: " + reason() + ")";
                return;
            }
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                failure = "the mounts cannot be made private (" + reason() + ")";
                return;
            }
            unshared = true;
        }
        if (!QDir().mkpath(path)) {
            failure = "the folder cannot be made";
            return;
        }
        std::string const options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", native().constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            failure = "tmpfs cannot be mounted (" + reason() + ")";
            return;
        }
        mounted = true;
    }
    ~private_tmpfs()
    {
        if (mounted)
            ::umount2(native().constData(), MNT_DETACH);
    }
    private_tmpfs(private_tmpfs const&) = delete;
    private_tmpfs& operator=(private_tmpfs const&) = delete;

    bool ok() const { return mounted; }
    std::string const& error() const { return failure; }
    QString const& folder() const { return path; }

    long long free_bytes() const
    {
        struct statvfs state {};
        if (::statvfs(native().constData(), &state) != 0)
            return -1;
        return static_cast<long long>(state.f_bavail) * static_cast<long long>(state.f_frsize);
    }

    // Takes all the free space but `leave` bytes (whole pages) with a file
    // of its own (".filler", or `name`). True when exactly that much is
    // left.
    bool fill(long long leave, QString const& name = QStringLiteral(".filler"))
    {
        long long const take = free_bytes() - leave;
        if (take < 0)
            return false;
        int const fd = ::open(QFile::encodeName(path + '/' + name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        bool const taken = take == 0 || ::fallocate(fd, 0, 0, take) == 0;
        ::close(fd);
        return taken && free_bytes() == leave;
    }

    bool make_read_only()
    {
        return ::mount(nullptr, native().constData(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                       nullptr) == 0;
    }

private:
    QByteArray native() const { return QFile::encodeName(path); }
    static std::string reason() { return std::strerror(errno); }

    QString path;
    std::string failure;
    bool mounted = false;
};

}  // namespace test_support
