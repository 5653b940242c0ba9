#pragma once
// Qt's lock beside a settings file held by another program, as a writer of
// another program (a stuck second instance, a home on a slow network drive)
// holds it: a child process takes it the way QLockFile does and keeps it
// until release() or its own end (at most `hold_s` seconds, and never past
// the test process). With `holder_text`, the lock names that holder instead
// of the child (one in another pid namespace, one that does not exist).

#include <QByteArray>
#include <QFile>
#include <QLockFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

class lock_holder {
public:
    explicit lock_holder(QString const& file, QByteArray const& holder_text = {}, int hold_s = 60)
    {
        int ready[2];
        int go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return;
        std::fflush(nullptr);
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::alarm(unsigned(hold_s));
            QLockFile lock(file + ".lock");
            char c = lock.tryLock(5000) ? 'y' : 'n';
            if (c == 'y' && !holder_text.isEmpty()) {
                int const fd = ::open(QFile::encodeName(file + ".lock").constData(), O_WRONLY | O_TRUNC);
                if (fd < 0 || ::write(fd, holder_text.constData(), size_t(holder_text.size())) != holder_text.size())
                    c = 'n';
                if (fd >= 0)
                    ::close(fd);
            }
            (void)!::write(ready[1], &c, 1);
            (void)!::read(go[0], &c, 1);
            lock.unlock();
            ::_exit(0);
        }
        char c = 0;
        held = pid > 0 && ::read(ready[0], &c, 1) == 1 && c == 'y';
        release_fd = go[1];
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(go[0]);
    }
    ~lock_holder() { release(); }
    lock_holder(lock_holder const&) = delete;
    lock_holder& operator=(lock_holder const&) = delete;

    void release()
    {
        if (pid <= 0)
            return;
        char const c = 'x';
        (void)!::write(release_fd, &c, 1);
        ::close(release_fd);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    bool held = false;

private:
    pid_t pid = -1;
    int release_fd = -1;
};

}  // namespace test_support
