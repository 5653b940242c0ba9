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

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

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
        read = read_through_qt(screened(device.readAll(), name), QFileInfo(name).absolutePath(), map, whole);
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
    // Turned into a FIFO or a device while the program runs: Qt would open
    // it to read it again before it writes.
    struct stat now {};
    if (::stat(QFile::encodeName(name).constData(), &now) == 0 && !S_ISREG(now.st_mode)) {
        QString const why = not_a_regular_file(now.st_mode);
        qWarning("The settings could not be written to %s: %s", qUtf8Printable(name), qUtf8Printable(why));
        if (reason != nullptr)
            *reason = why;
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
                QFile written(name);
                took_place = written.open(QIODevice::ReadOnly) && written.readAll() == state.text;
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
