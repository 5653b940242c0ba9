#pragma once
// The settings file: Qt's INI text, read and written by Qt's own INI format,
// through a QSettings format of the program's own that adds the checks Qt's
// lacks. It is the default format of the process (make_default), so that
// every QSettings of the program and of the toolkit goes through it: a store
// in Qt's plain INI format on the same file shares Qt's state of that file
// and would write it with Qt's unchecked writer.
//
// Writing: the text is made in memory as Qt's INI writer makes it and read
// back through Qt's INI reader from a file in memory (or one with no name,
// opened through the process's descriptor; a locked file of the process's
// own beside the settings file only where there is no /proc): nothing of it
// lies in a shared folder, and none of it is synced. A key that does not
// come back as it went (an empty key, a section Qt writes back under
// another name) is left out of the file and said once, the rest is written.
// The text then goes into Qt's temporary beside the file, is flushed and
// synced, takes the old file's place, and the folder is synced. Qt 5's
// QSaveFile reports success when the last flush of its buffer fails (a full
// drive), so Qt's plain writer can put a file cut short in place of the old
// one; here any failure keeps the old file whole, keeps every key in memory
// for the next write, and is logged with the file's name and the system's
// reason. Nothing of this waits on another process: the path is never
// opened in a way that waits (a FIFO's opening waits for a writer), what
// is no regular file is refused, and Qt's lock beside the file is taken
// over at once when its holder cannot be told (empty, cut short by a kill,
// or of a process that is gone) and not waited for while another program
// holds it (settings_locked_write.cpp). A settings file mounted in its place (a bind mount: it cannot be
// renamed over) is written in place once room for the whole text is
// reserved. A write killed on the way leaves its temporary, which the next
// start removes. A settings path that is no regular file (a FIFO, a device,
// a socket, also through a link) is neither read nor written, nor is a file
// whose lock path is none (Qt's lock would wait on it for good).
//
// Every store the program opens goes this way: the window's store is made
// once and written through sync() and write_when_free(); the program's
// other look-ups (the language) read that store, and another program's
// files (the controller's) are read with read_value(), which makes no
// store: a QSettings reads each file it falls back to as it is made, and
// waits on Qt's lock while its file holds changes not written yet. While Qt
// syncs a store, a FIFO put at one of its paths after they were looked at
// is held by a thread of its own, so that Qt's opening of it goes on.
//
// Reading: values Qt would stream out of the text (@Variant, @DateTime) are
// checked first; one that claims more than its bytes hold, that is of a
// kind whose reading is not bounded by its bytes, or a date in a time zone
// this machine does not know, reads as no value (logged once), and Qt reads
// the rest of the text as it stands.

#include <QSettings>
#include <QString>
#include <QVariant>

class QWidget;

namespace settings_file {

// The format, registered with QSettings on first use; files keep the
// ".conf" extension of Qt's native format on Linux.
QSettings::Format format();

// Makes the format the one QSettings' default constructor uses. Start-up
// calls it before the first QSettings exists: a settings file of the
// program or its organisation that is no regular file is said once here,
// and the program's stores then hold their defaults and are never written.
void make_default();

// The store's status; FormatError also when its file held lines that could
// not be read (the store keeps the others, as with Qt's INI format).
QSettings::Status status(QSettings const& store);

// Writes what `store` holds to its file now. False when the file could
// not be written (it then keeps what it held before); `reason` says why.
// Nothing here waits on another process: a path that is no regular file is
// not opened, and a lock another program holds is not waited for (a
// watched store is written once it is free).
bool sync(QSettings& store, QString* reason = nullptr);

// Removes the temporaries that writes of `file` killed on the way left
// beside it, and the scratch folders earlier versions left in shared
// places; only those whose writer no longer holds their lock. Start-up
// calls it.
void remove_stale_temporaries(QString const& file);

// Has the writes Qt makes of `store` from the event loop made only when
// nothing at the file can hold them (the lock beside it taken at once, the
// file a regular one); one that cannot be made now is made at the next
// chance. The window's store is watched from its start.
void write_when_free(QSettings& store);
// Tells code built against this header and earlier ones (the settings
// benchmark) that write_when_free() is there.
#define HALVERN_SETTINGS_WRITE_WHEN_FREE 1

// The value of `key` as a store of `organisation`'s `application` would
// read it (its file, then the organisation's; the person's before the
// system's), read without making a store: no file is opened in a way that
// waits, no lock is taken or waited for, and a file that is no regular
// file is said once and read as holding nothing. Invalid when no file
// holds the key. For the files of other programs (the controller's) and
// look-ups before the window's store exists.
QVariant read_value(QString const& organisation, QString const& application, QString const& key);

// The program's own settings, for look-ups outside the window (the
// language): the store given here while it lives, which holds the changes
// not written yet, else the program's files as read_value() reads them.
void read_program_values_from(QSettings* store);
QVariant program_value(QString const& key);

// Deletes a store made with new (Qt writes what it holds unwritten as it
// goes). A store whose file or lock is no regular file is kept to the end
// unwritten instead, said in the log: Qt would wait on it for good.
void release(QSettings* store);

// sync(), and when it fails a box over `parent` says so and why (no box
// without a parent: the log has it). Where another program holds the lock,
// a watched store's changes are held back and written once it is free: the
// box says so.
bool write_now(QSettings& store, QWidget* parent);

}  // namespace settings_file
