#include "frame/settings_file.h"

#include "frame/settings_file_parts.h"

#include <vg/files/file_write.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QEvent>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace settings_file {

namespace detail {

// Tests stop a write at a chosen point as a kill -9 would, to see what it
// leaves; nothing happens unless the variable names the point.
void stop_here_for_tests(char const* point)
{
    char const* const wanted = std::getenv("HALVERN_SETTINGS_KILL_AT");
    if (wanted != nullptr && std::strcmp(wanted, point) == 0)
        ::raise(SIGKILL);
}

// ---------------------------------------------------------------- no regular file

// What a settings path holds when it is not a regular file (a FIFO would
// hold the start for good, a device would be read without end or replaced
// by the text); empty for a regular file.
QString not_a_regular_file(mode_t mode)
{
    if (S_ISREG(mode))
        return QString();
    char const* const what = S_ISFIFO(mode)                    ? "It is a FIFO (a named pipe), not a regular file."
                             : S_ISCHR(mode) || S_ISBLK(mode) ? "It is a device, not a regular file."
                             : S_ISSOCK(mode)                 ? "It is a socket, not a regular file."
                             : S_ISDIR(mode)                  ? "It is a folder, not a regular file."
                                                              : "It is not a regular file.";
    return QCoreApplication::translate("MainWindow", what);
}

// A reason as one sentence with one full stop.
QString sentence(QString reason)
{
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason + QLatin1Char('.');
}

// The settings files of a scope whose program or organisation file is not
// a regular file are never opened: Qt opens a file before a format's
// reader sees it, and a FIFO's opening waits for a writer that never
// comes. The scope's files are looked for under a path where nothing is
// and nothing can be made (a path inside /dev/null), so that the program
// goes on with its defaults and every write of them fails.
struct refusal {
    QString folder;  // the scope's folder, as the program names it
    QString why;
};

char const nowhere[] = "/dev/null";

refusal& user_refusal()
{
    static refusal r;
    return r;
}

// The name of the file a store of the refused scope stands for, and why it
// is not written; false for every other store.
bool refused(QString const& name, QString* shown, QString* why)
{
    refusal const& r = user_refusal();
    QString const prefix = QLatin1String(nowhere) + QLatin1Char('/');
    if (r.folder.isEmpty() || !name.startsWith(prefix))
        return false;
    if (shown != nullptr)
        *shown = r.folder + QLatin1Char('/') + name.mid(prefix.size());
    if (why != nullptr)
        *why = r.why;
    return true;
}

void refuse_settings_paths_that_are_no_regular_files()
{
    QString const organisation = QCoreApplication::organizationName();
    QString const application = QCoreApplication::applicationName();
    struct scope_folder {
        QSettings::Scope scope;
        QString folder;
    };
    for (scope_folder const& each :
         {scope_folder{QSettings::UserScope, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)},
          scope_folder{QSettings::SystemScope, QLibraryInfo::location(QLibraryInfo::SettingsPath)}}) {
        for (QString const& name : {organisation + QLatin1Char('/') + application, organisation}) {
            QString const file = each.folder + QLatin1Char('/') + name + QStringLiteral(".conf");
            struct stat state {};
            if (each.folder.isEmpty() || ::stat(QFile::encodeName(file).constData(), &state) != 0)
                continue;
            QString const why = not_a_regular_file(state.st_mode);
            if (why.isEmpty())
                continue;
            qWarning("The settings file %s cannot be used: %s It is neither read nor written; the program goes on "
                     "with its default settings.",
                     qUtf8Printable(file), qUtf8Printable(why));
            QSettings::setPath(format(), each.scope, QLatin1String(nowhere));
            if (each.scope == QSettings::UserScope)
                user_refusal() = refusal{each.folder, why};
            break;
        }
    }
}

bool read_device(QIODevice& device, QSettings::SettingsMap& map)
{
    QString const name = name_of(device);
    // A file turned into a device or a FIFO while the program runs is not
    // read (a device has no end) and not written.
    auto const* file = qobject_cast<QFileDevice const*>(&device);
    struct stat state {};
    QString const odd = file != nullptr && ::fstat(file->handle(), &state) == 0 ? not_a_regular_file(state.st_mode)
                                                                                : QString();
    bool whole = true;
    bool read = odd.isEmpty();
    if (read) {
        read = read_text(screened(device.readAll(), name), QFileInfo(name).absolutePath(), map, whole);
        drop_unwritable(map, name);
    }
    if (!read)
        qWarning("The settings file %s could not be read%s; it is not written while it cannot.", qUtf8Printable(name),
                 qUtf8Printable(odd.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(odd.chopped(1))));
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    if (whole)
        r.unreadable.remove(name);
    else
        r.unreadable.insert(name);
    if (read)
        r.unread.remove(name);
    else
        r.unread.insert(name);
    return true;
}


// ---------------------------------------------------------------- before Qt opens the file

// A FIFO found at the settings path is held open here while it stands
// there (open for reading and writing, which never waits): Qt's opening of
// it to read then finds a writer and does not wait for one, and the reader
// here refuses it before a byte is read. Known by what it is, not by its
// name: another FIFO put at the name is held in its place.
struct held_fifo {
    std::mutex mutex;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

held_fifo& fifo()
{
    static held_fifo f;
    return f;
}

void hold_fifo(QString const& name, struct stat const* at_path)
{
    held_fifo& f = fifo();
    std::lock_guard<std::mutex> const lock(f.mutex);
    if (at_path != nullptr && f.fd >= 0 && f.device == at_path->st_dev && f.inode == at_path->st_ino)
        return;
    if (f.fd >= 0)
        ::close(f.fd);
    f.fd = -1;
    if (at_path == nullptr)
        return;
    int const fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat state {};
    if (fd >= 0 && ::fstat(fd, &state) == 0 && S_ISFIFO(state.st_mode) && state.st_dev == at_path->st_dev &&
        state.st_ino == at_path->st_ino) {
        f.fd = fd;
        f.device = state.st_dev;
        f.inode = state.st_ino;
    } else if (fd >= 0) {
        ::close(fd);
    }
}

// Said once for each file and kind of thing found there.
void say_once(QString const& name, QString const& what)
{
    static std::mutex mutex;
    static QSet<QString> said;
    {
        std::lock_guard<std::mutex> const lock(mutex);
        QString const id = name + QLatin1Char('\n') + what;
        if (said.contains(id))
            return;
        said.insert(id);
    }
    qWarning("The settings file %s cannot be used now: %s It is not opened; the settings are kept and written once "
             "it is a regular file again.",
             qUtf8Printable(name), qUtf8Printable(what));
}

// Why Qt may not open the settings file now; empty when it may (a regular
// file, or nothing yet).
QString path_refusal(QString const& name)
{
    struct stat now {};
    if (::stat(QFile::encodeName(name).constData(), &now) != 0 || S_ISREG(now.st_mode)) {
        hold_fifo(name, nullptr);
        return QString();
    }
    hold_fifo(name, S_ISFIFO(now.st_mode) ? &now : nullptr);
    QString const why = not_a_regular_file(now.st_mode);
    say_once(name, why);
    return why;
}

enum class readiness { now, refused, later };

// Whether Qt can write the file now without waiting on anything: the path
// a regular file and the lock beside it free (a lock left by a write that
// did not end is taken over first).
readiness ready_for_qt(QString const& name, QString* why)
{
    QString const odd = path_refusal(name);
    if (!odd.isEmpty()) {
        if (why != nullptr)
            *why = odd;
        return readiness::refused;
    }
    if (lock_at_once(name) == lock_state::busy) {
        if (why != nullptr)
            *why = QCoreApplication::translate("MainWindow",
                                               "Another program is writing the file just now; the settings are "
                                               "written once it is done.");
        return readiness::later;
    }
    return readiness::now;
}

// Watches a store the program writes as it works. Qt writes a store from
// the event loop after each change, and its writing waits for the lock
// beside the file and for the file to open: here the write is made only
// when neither can wait, and retried off the event loop's way when it
// cannot be made now.
class write_watcher : public QObject {
public:
    static QString const& name()
    {
        static QString const n = QStringLiteral("settings write watcher");
        return n;
    }

    explicit write_watcher(QSettings& watched) : QObject(&watched), store(watched)
    {
        setObjectName(name());
        retry.setSingleShot(true);
        QObject::connect(&retry, &QTimer::timeout, this, [this] { attempt(); });
        store.installEventFilter(this);
    }

    void attempt_later()
    {
        if (retry.isActive())
            return;
        retry.start(wait_ms);
        wait_ms = std::min(wait_ms * 2, 4000);
    }

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object != &store || event->type() != QEvent::UpdateRequest)
            return false;
        attempt();
        return true;
    }

private:
    void attempt()
    {
        QString const file = QFileInfo(store.fileName()).absoluteFilePath();
        if (refused(file))
            return;
        QString why;
        if (ready_for_qt(file, &why) != readiness::now) {
            if (!waiting) {
                qInfo("The settings are not written to %s now: %s", qUtf8Printable(file), qUtf8Printable(why));
                waiting = true;
            }
            attempt_later();
            return;
        }
        if (waiting)
            qInfo("The settings held back are written to %s now.", qUtf8Printable(file));
        waiting = false;
        wait_ms = 250;
        store.sync();
    }

    QSettings& store;
    QTimer retry;
    int wait_ms = 250;
    bool waiting = false;
};

write_watcher* watcher_of(QSettings& store)
{
    return static_cast<write_watcher*>(store.findChild<QObject*>(write_watcher::name(), Qt::FindDirectChildrenOnly));
}

}  // namespace detail

using namespace detail;

QSettings::Format format()
{
    static QSettings::Format const registered =
        QSettings::registerFormat(QStringLiteral("conf"), read_device, write_device, Qt::CaseSensitive);
    return registered;
}

void make_default()
{
    QSettings::setDefaultFormat(format());
    refuse_settings_paths_that_are_no_regular_files();
}

QSettings::Status status(QSettings const& store)
{
    if (store.status() != QSettings::NoError)
        return store.status();
    write_records& r = records();
    std::lock_guard<std::mutex> const lock(r.mutex);
    return r.unreadable.contains(QFileInfo(store.fileName()).absoluteFilePath()) ? QSettings::FormatError
                                                                                 : QSettings::NoError;
}

bool sync(QSettings& store, QString* reason)
{
    QString const name = QFileInfo(store.fileName()).absoluteFilePath();
    // Said once at the start; nothing to write to.
    if (refused(name, nullptr, reason))
        return false;
    // Turned into a FIFO or a device while the program runs, or the lock
    // held by another: Qt would wait to open it or to lock it.
    QString held_back;
    if (ready_for_qt(name, &held_back) != readiness::now) {
        if (write_watcher* const watcher = watcher_of(store))
            watcher->attempt_later();
        if (reason != nullptr)
            *reason = held_back;
        return false;
    }
    write_records& r = records();
    unsigned before = 0;
    {
        std::lock_guard<std::mutex> const lock(r.mutex);
        before = r.files.value(name).attempts;
    }
    store.sync();
    write_state state;
    {
        std::lock_guard<std::mutex> const lock(r.mutex);
        state = r.files.value(name);
    }
    bool ok = true;
    QString why;
    if (state.attempts != before) {
        ok = state.ok;
        why = state.reason;
        if (ok && !state.in_place) {
            // Written and synced: the new file must also have taken the old
            // one's place (the temporary is the file now; without its
            // identity, the file holds the text).
            struct stat now {};
            bool took_place = false;
            if (state.inode != 0) {
                took_place = ::stat(QFile::encodeName(name).constData(), &now) == 0 && now.st_dev == state.device &&
                             now.st_ino == state.inode;
            } else {
                int const fd = open_settings_path(name, O_RDONLY);
                QFile written;
                took_place = fd >= 0 && written.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) &&
                             written.readAll() == state.text;
                if (fd >= 0 && !written.isOpen())
                    ::close(fd);
            }
            if (!took_place) {
                ok = false;
                why = QCoreApplication::translate("MainWindow", "The new file could not take the old one's place.");
                qWarning("The settings could not be written to %s: %s", qUtf8Printable(name),
                         qUtf8Printable(sentence(why)));
            }
            sync_pending_folders(true);
        }
    } else if (store.status() == QSettings::AccessError) {
        // Refused before the file was written: its folder, or the lock
        // file beside it, which a full drive has no room for either.
        ok = false;
        QString const folder = QFileInfo(name).absolutePath();
        struct statvfs state {};
        if (::statvfs(QFile::encodeName(folder).constData(), &state) == 0 && state.f_bavail == 0)
            why = vg::system_reason(ENOSPC);
        else
            why = QCoreApplication::translate("MainWindow", "The file or its folder cannot be written.");
        qWarning("The settings could not be written to %s: %s", qUtf8Printable(name), qUtf8Printable(sentence(why)));
    }
    if (reason != nullptr)
        *reason = why;
    return ok;
}

void write_when_free(QSettings& store)
{
    if (watcher_of(store) == nullptr)
        new write_watcher(store);
}

void look_before_opening(QSettings const& store)
{
    QString const name = QFileInfo(store.fileName()).absoluteFilePath();
    if (!refused(name))
        path_refusal(name);
}

bool write_now(QSettings& store, QWidget* parent)
{
    QString reason;
    if (sync(store, &reason))
        return true;
    QString file = store.fileName();
    refused(file, &file);
    if (parent != nullptr)
        vg::message_box::critical(
            parent, QCoreApplication::translate("MainWindow", "Settings not saved"),
            QCoreApplication::translate("MainWindow", "The settings could not be saved to\n\"%1\":\n%2\nThe file "
                                                      "keeps the settings saved before.")
                .arg(QDir::toNativeSeparators(file), reason));
    return false;
}

}  // namespace settings_file
