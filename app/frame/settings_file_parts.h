#pragma once
// The parts of the settings file's format (settings_file.h), one file each:
//   settings_screen.cpp        the reader's screen of streamed values
//   settings_ini_text.cpp      Qt's INI text, made in memory
//   settings_read_back.cpp     the text read back through Qt's INI reader
//   settings_locked_write.cpp  the lock, every open of the settings path,
//                              the write and the rename
//   settings_left_over.cpp     what killed writes left
//   settings_file.cpp          the format as the program uses it

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

class QIODevice;

namespace settings_file::detail {

// Tests stop a write at a chosen point as a kill -9 would, to see what it
// leaves; nothing happens unless the variable names the point.
void stop_here_for_tests(char const* point);

// ---- the screen
// The next logical line of `data` as Qt's INI reader splits it.
bool next_line(QByteArray const& data, int& position, int& start, int& length, int& equals);
// The texts of one value, [from, to): one, or the items of a list.
QStringList value_texts(QByteArray const& bytes, int from, int to, bool utf8);
bool time_zone_known(QDateTime const& when);
void warn_once(QString const& file, QString const& key, QString const& what,
               QString const& outcome = QStringLiteral("it reads as no value"));
QByteArray screened(QByteArray const& bytes, QString const& file);
void drop_unwritable(QSettings::SettingsMap& map, QString const& where);

// ---- the text
QByteArray value_text(QVariant const& value);
QString normalized_key(QString const& key);
QByteArray ini_text(QSettings::SettingsMap const& map);

// ---- the read-back
bool read_through_qt(QByteArray const& text, QString const& folder, QSettings::SettingsMap& map, bool& whole);
// The keys and values of a file's text as Qt's INI reader reads them: Qt's
// own reader where the text can be given to it, else a reader of the same
// rules that needs no file, no room and no /proc.
bool read_without_qt(QByteArray const& text, QSettings::SettingsMap& map, bool& whole);
bool read_text(QByteArray const& text, QString const& folder, QSettings::SettingsMap& map, bool& whole);
bool checked_text(QSettings::SettingsMap map, QString const& file, QByteArray& text, QString& reason);

// ---- the settings path
QString not_a_regular_file(mode_t mode);
QString sentence(QString reason);
bool refused(QString const& name, QString* shown = nullptr, QString* why = nullptr);
void refuse_settings_paths_that_are_no_regular_files();

// Opens the settings path (or a file beside it) as nothing there can hold
// the program: without waiting (a FIFO's opening waits for a writer), and
// refuses what turns out to be no regular file. -1 with errno, or with
// `odd` saying what the path is; `follow` false refuses a link.
int open_settings_path(QString const& path, int flags, QString* odd = nullptr, bool follow = true);

// Whether a write of `file` can take Qt's lock beside it at once: a lock
// whose holder cannot be told (empty, cut short, of a process that is gone)
// is removed first, as Qt would remove a stale one; a lock a running
// process holds is busy. A lock path that is no regular file (a FIFO, a
// folder) is refused, `odd` saying what it is: Qt's lock would wait on it
// for good.
enum class lock_state { free, busy, refused };
lock_state lock_at_once(QString const& file, QString* odd = nullptr);

// The files a store reads, the one it writes first: for a store of the
// program's or another's name, that file, then the organisation's, the
// person's before the system's (as QSettings falls back).
QStringList files_of(QSettings const& store);
QStringList files_of(QSettings::Scope scope, QString const& organisation, QString const& application);

// Reads a settings file as the format reads it, without a store: opened
// without waiting, and only a regular file. False when it is not there or
// cannot be read (`why` then says why, empty when it is not there).
bool read_file(QString const& file, QSettings::SettingsMap& map, QString* why = nullptr);

// ---- the write
struct write_state {
    unsigned attempts = 0;
    bool ok = true;
    bool in_place = false;
    QString reason;
    QByteArray text;
    // The temporary written, which takes the file's place: 0 when unknown.
    dev_t device = 0;
    ino_t inode = 0;
};

struct write_records {
    std::mutex mutex;
    QHash<QString, write_state> files;
    // The files whose last read met lines that could not be read. QSettings
    // drops every key when a format's reader fails, where its INI reader
    // keeps the lines it could read: the reader here succeeds and keeps the
    // failure for status().
    QSet<QString> unreadable;
    // The files that could not be read at all: writing them would drop
    // every key they hold.
    QSet<QString> unread;
    // The files that were found no regular file while Qt's sync read them
    // (put in place after they were looked at): Qt read nothing then, and
    // would write the changes alone over every key the file holds.
    QSet<QString> cut;
};

write_records& records();
QString name_of(QIODevice const& device);
bool read_device(QIODevice& device, QSettings::SettingsMap& map);
bool write_device(QIODevice& device, QSettings::SettingsMap const& map);
void sync_pending_folders(bool here);

// ---- left over
int remove_scratch_folders_left();

}  // namespace settings_file::detail
