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
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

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

// The system's folder of the format, when its files are refused.
bool& system_refused()
{
    static bool refused = false;
    return refused;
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
            else
                system_refused() = true;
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
    // Qt holds what the file holds again.
    if (read)
        r.cut.remove(name);
    return true;
}


// ---------------------------------------------------------------- the files of a store

QStringList files_of(QSettings::Scope scope, QString const& organisation, QString const& application)
{
    // The folders Qt looks in for the format; a scope refused at the start
    // is looked for nowhere.
    QString const user = user_refusal().folder.isEmpty()
                             ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             : QString();
    QString const system = system_refused() ? QString() : QLibraryInfo::location(QLibraryInfo::SettingsPath);
    QStringList files;
    for (QString const& folder : scope == QSettings::UserScope ? QStringList{user, system} : QStringList{system}) {
        if (folder.isEmpty() || organisation.isEmpty())
            continue;
        if (!application.isEmpty())
            files << folder + QLatin1Char('/') + organisation + QLatin1Char('/') + application + QStringLiteral(".conf");
        files << folder + QLatin1Char('/') + organisation + QStringLiteral(".conf");
    }
    return files;
}

QStringList files_of(QSettings const& store)
{
    QStringList files{QFileInfo(store.fileName()).absoluteFilePath()};
    // A store of a file's name reads that file alone.
    if (store.organizationName().isEmpty() || !store.fallbacksEnabled())
        return files;
    for (QString const& file : files_of(store.scope(), store.organizationName(), store.applicationName()))
        if (!files.contains(file))
            files << file;
    return files;
}

// ---------------------------------------------------------------- before Qt opens the file

// A FIFO found at a settings path is held open here while it stands there
// (open for reading and writing, which never waits): Qt's opening of it to
// read then finds a writer and does not wait for one, and the reader here
// refuses it before a byte is read. Known by what it is, not by its name:
// another FIFO put at the name is held in its place. One for each path.
struct held_fifo {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
};

struct held_fifos {
    std::mutex mutex;
    QHash<QString, held_fifo> paths;
};

held_fifos& fifos()
{
    static held_fifos f;
    return f;
}

// Holds the FIFO `at_path` says stands at `name`; lets go of the one held
// there when it is null.
void hold_fifo(QString const& name, struct stat const* at_path)
{
    held_fifos& f = fifos();
    std::lock_guard<std::mutex> const lock(f.mutex);
    auto held = f.paths.find(name);
    if (held != f.paths.end()) {
        if (at_path != nullptr && held->device == at_path->st_dev && held->inode == at_path->st_ino)
            return;
        ::close(held->fd);
        f.paths.erase(held);
    }
    if (at_path == nullptr)
        return;
    int const fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat state {};
    if (fd >= 0 && ::fstat(fd, &state) == 0 && S_ISFIFO(state.st_mode) && state.st_dev == at_path->st_dev &&
        state.st_ino == at_path->st_ino)
        f.paths.insert(name, held_fifo{fd, state.st_dev, state.st_ino});
    else if (fd >= 0)
        ::close(fd);
}

// Said once for each file and kind of thing found there.
void say_once(QString const& name, QString const& what, char const* outcome)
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
    qWarning("The settings file %s cannot be used now: %s %s", qUtf8Printable(name), qUtf8Printable(what), outcome);
}

char const kept_until_regular[] =
    "It is not opened; the settings are kept and written once it is a regular file again.";
char const left_out_until_regular[] = "It is not read; what it holds is left out until it is a regular file again.";

// Why Qt may not open a settings file now; empty when it may (a regular
// file, or nothing yet). A FIFO there is held, so that Qt's opening of it
// does not wait.
QString path_refusal(QString const& name, char const* outcome = kept_until_regular)
{
    struct stat now {};
    if (::stat(QFile::encodeName(name).constData(), &now) != 0 || S_ISREG(now.st_mode)) {
        hold_fifo(name, nullptr);
        return QString();
    }
    hold_fifo(name, S_ISFIFO(now.st_mode) ? &now : nullptr);
    QString const why = not_a_regular_file(now.st_mode);
    say_once(name, why, outcome);
    return why;
}

// Before Qt reads the files of a store: the ones it only reads may be
// anything, as long as nothing there can hold Qt's opening of them.
void look_at_fallbacks(QStringList const& files)
{
    for (int i = 1; i < files.size(); ++i)
        if (!refused(files.at(i)))
            path_refusal(files.at(i), left_out_until_regular);
}

enum class readiness { now, refused, later };

// Whether Qt can write the store's file now without waiting on anything:
// the path a regular file, the lock beside it free (a lock left by a write
// that did not end is taken over first) and a regular file or none, and
// no file the store reads one whose opening waits.
readiness ready_for_qt(QStringList const& files, QString* why)
{
    look_at_fallbacks(files);
    QString const& name = files.first();
    QString const odd = path_refusal(name);
    if (!odd.isEmpty()) {
        if (why != nullptr)
            *why = odd;
        return readiness::refused;
    }
    QString lock_odd;
    switch (lock_at_once(name, &lock_odd)) {
    case lock_state::free:
        return readiness::now;
    case lock_state::refused: {
        QString const lock = name + QStringLiteral(".lock");
        QString const said =
            QCoreApplication::translate("MainWindow", "Its lock file %1 cannot be used: %2").arg(lock, lock_odd);
        say_once(name, said, kept_until_regular);
        if (why != nullptr)
            *why = said;
        return readiness::refused;
    }
    case lock_state::busy:
        break;
    }
    if (why != nullptr)
        *why = QCoreApplication::translate("MainWindow",
                                           "Another program is writing the file just now; the settings are "
                                           "written once it is done.");
    return readiness::later;
}

// ---------------------------------------------------------------- while Qt syncs

// Qt's sync opens each file of the store by its path. One put in place
// between the look above and that opening (a file and a FIFO swapped to and
// fro) would hold the window for good: while a sync of the window's thread
// lasts, a thread of its own looks at the paths, and holds a FIFO it finds
// there, which lets Qt's opening go on. Qt read nothing of the file then:
// the write that follows is refused (Qt keeps the changes and writes them
// at the next chance, once it has read the file again).
struct sync_watch {
    std::mutex mutex;
    std::condition_variable wake;
    QStringList files;
    quint64 serial = 0;
    bool syncing = false;
};

void look_while_syncing(sync_watch* watched);

sync_watch& watch()
{
    // One for each process, with its thread: a child forked from the
    // process has none of its parent's threads, and the parent's lock and
    // waits mean nothing there. Never destroyed: its thread lives as long
    // as the process.
    static std::atomic<sync_watch*> current{nullptr};
    static std::atomic<pid_t> made_in{0};
    if (current.load() == nullptr || made_in.load() != ::getpid()) {
        auto* const w = new sync_watch;
        current = w;
        made_in = ::getpid();
        std::thread(look_while_syncing, w).detach();
    }
    return *current.load();
}

void look_while_syncing(sync_watch* watched)
{
    sync_watch& w = *watched;
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.syncing; });
        quint64 const serial = w.serial;
        // A sync that ends within this is not held by anything.
        if (w.wake.wait_for(lock, std::chrono::milliseconds(20), [&] { return !w.syncing || w.serial != serial; }))
            continue;
        while (w.syncing && w.serial == serial) {
            QStringList const files = w.files;
            lock.unlock();
            for (int i = 0; i < files.size(); ++i) {
                struct stat now {};
                if (::stat(QFile::encodeName(files.at(i)).constData(), &now) != 0 || !S_ISFIFO(now.st_mode))
                    continue;
                hold_fifo(files.at(i), &now);
                if (i == 0) {
                    write_records& r = records();
                    std::lock_guard<std::mutex> const cut(r.mutex);
                    r.cut.insert(files.at(i));
                }
            }
            lock.lock();
            w.wake.wait_for(lock, std::chrono::milliseconds(2), [&] { return !w.syncing || w.serial != serial; });
        }
    }
}

// Held around each sync Qt makes of a store on the window's thread.
class sync_guard {
public:
    explicit sync_guard(QStringList const& files)
    {
        sync_watch& w = watch();
        std::lock_guard<std::mutex> const lock(w.mutex);
        w.files = files;
        w.syncing = true;
        ++w.serial;
        w.wake.notify_all();
    }
    ~sync_guard()
    {
        sync_watch& w = watch();
        std::lock_guard<std::mutex> const lock(w.mutex);
        w.syncing = false;
        w.wake.notify_all();
    }
    sync_guard(sync_guard const&) = delete;
    sync_guard& operator=(sync_guard const&) = delete;
};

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
        QStringList const files = files_of(store);
        QString const& file = files.first();
        if (refused(file))
            return;
        QString why;
        if (ready_for_qt(files, &why) != readiness::now) {
            if (!waiting) {
                qInfo("The settings are not written to %s now: %s", qUtf8Printable(file), qUtf8Printable(why));
                waiting = true;
            }
            attempt_later();
            return;
        }
        {
            sync_guard const guard(files);
            store.sync();
        }
        if (cut_short(file)) {
            attempt_later();
            return;
        }
        if (waiting)
            qInfo("The settings held back are written to %s now.", qUtf8Printable(file));
        waiting = false;
        wait_ms = 250;
    }

    static bool cut_short(QString const& file)
    {
        write_records& r = records();
        std::lock_guard<std::mutex> const lock(r.mutex);
        return r.cut.contains(file);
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

// ---------------------------------------------------------------- read without a store

bool read_file(QString const& file, QSettings::SettingsMap& map, QString* why)
{
    if (refused(file))
        return false;
    QString odd;
    int const fd = open_settings_path(file, O_RDONLY, &odd);
    if (fd < 0) {
        if (!odd.isEmpty()) {
            hold_fifo(file, nullptr);
            say_once(file, odd, left_out_until_regular);
        }
        if (why != nullptr)
            *why = !odd.isEmpty() ? odd : errno == ENOENT ? QString() : vg::system_reason(errno);
        return false;
    }
    QFile opened;
    if (!opened.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    bool whole = true;
    return read_text(screened(opened.readAll(), file), QFileInfo(file).absolutePath(), map, whole);
}

struct program_store {
    std::mutex mutex;
    QPointer<QSettings> store;
};

program_store& program()
{
    static program_store p;
    return p;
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

namespace {

enum class sync_result { written, held_back, failed };

sync_result sync_store(QSettings& store, QString* reason)
{
    QStringList const files = files_of(store);
    QString const& name = files.first();
    // Said once at the start; nothing to write to.
    if (refused(name, nullptr, reason))
        return sync_result::failed;
    // Turned into a FIFO or a device while the program runs, or the lock
    // held by another: Qt would wait to open it or to lock it.
    QString held_back;
    readiness const ready = ready_for_qt(files, &held_back);
    if (ready != readiness::now) {
        write_watcher* const watcher = watcher_of(store);
        if (watcher != nullptr)
            watcher->attempt_later();
        if (reason != nullptr)
            *reason = held_back;
        // Written by the watcher once the lock is free.
        return ready == readiness::later && watcher != nullptr ? sync_result::held_back : sync_result::failed;
    }
    write_records& r = records();
    unsigned before = 0;
    {
        std::lock_guard<std::mutex> const lock(r.mutex);
        before = r.files.value(name).attempts;
    }
    {
        sync_guard const guard(files);
        store.sync();
    }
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
    return ok ? sync_result::written : sync_result::failed;
}

}  // namespace

bool sync(QSettings& store, QString* reason)
{
    return sync_store(store, reason) == sync_result::written;
}

void write_when_free(QSettings& store)
{
    if (watcher_of(store) == nullptr)
        new write_watcher(store);
}

QVariant read_value(QString const& organisation, QString const& application, QString const& key)
{
    for (QString const& file : files_of(QSettings::UserScope, organisation, application)) {
        QSettings::SettingsMap map;
        if (!read_file(file, map))
            continue;
        auto const found = map.constFind(key);
        if (found != map.constEnd())
            return found.value();
    }
    return QVariant();
}

void read_program_values_from(QSettings* store)
{
    program_store& p = program();
    std::lock_guard<std::mutex> const lock(p.mutex);
    p.store = store;
}

QVariant program_value(QString const& key)
{
    {
        program_store& p = program();
        std::lock_guard<std::mutex> const lock(p.mutex);
        if (!p.store.isNull())
            return p.store->value(key);
    }
    return read_value(QCoreApplication::organizationName(), QCoreApplication::applicationName(), key);
}

void release(QSettings* store)
{
    if (store == nullptr)
        return;
    {
        program_store& p = program();
        std::lock_guard<std::mutex> const lock(p.mutex);
        if (p.store == store)
            p.store = nullptr;
    }
    // Qt writes what the store holds unwritten as it goes, and its lock
    // waits for good on a lock path that is no regular file; where the file
    // or its lock is not one, the store is kept as it is to the end (the
    // changes were said not to be saved).
    QStringList const files = files_of(*store);
    QString why;
    if (!refused(files.first()) && ready_for_qt(files, &why) == readiness::refused) {
        static auto* const kept = new QList<QSettings*>;
        kept->append(store);
        qWarning("The settings not written yet are not written to %s: %s", qUtf8Printable(files.first()),
                 qUtf8Printable(sentence(why)));
        return;
    }
    sync_guard const guard(files);
    delete store;
}

bool write_now(QSettings& store, QWidget* parent)
{
    QString reason;
    sync_result const result = sync_store(store, &reason);
    if (result == sync_result::written)
        return true;
    QString file = store.fileName();
    refused(file, &file);
    if (parent != nullptr && result == sync_result::held_back) {
        vg::message_box::information(
            parent, QCoreApplication::translate("MainWindow", "Settings not saved yet"),
            QCoreApplication::translate("MainWindow", "Another program is writing the settings file\n\"%1\"\njust now. "
                                                      "The settings hold for this run and are written to it once "
                                                      "that program is done.")
                .arg(QDir::toNativeSeparators(file)));
        return false;
    }
    if (parent != nullptr)
        vg::message_box::critical(
            parent, QCoreApplication::translate("MainWindow", "Settings not saved"),
            QCoreApplication::translate("MainWindow", "The settings could not be saved to\n\"%1\":\n%2\nThe file "
                                                      "keeps the settings saved before.")
                .arg(QDir::toNativeSeparators(file), reason));
    return false;
}

}  // namespace settings_file
