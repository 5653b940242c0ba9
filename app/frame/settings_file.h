#pragma once
// The settings file: Qt's INI text, read and written by Qt's own INI format,
// through a QSettings format of the program's own that adds the checks Qt's
// lacks. It is the default format of the process (make_default), so that
// every QSettings of the program and of the toolkit goes through it: a store
// in Qt's plain INI format on the same file shares Qt's state of that file
// and would write it with Qt's unchecked writer.
//
// Writing: Qt writes the text into a temporary file beside the settings
// file; the text is read back through Qt and must give the same text again
// (every key, every value), then it goes to the drive, is flushed and synced,
// and only then takes the old file's place. Qt 5's QSaveFile reports success
// when the last flush of its buffer fails (a full drive), so Qt's plain
// writer can put a file cut short in place of the old one; here any failure
// keeps the old file whole, keeps every key in memory for the next write,
// and is logged with the file's name and the system's reason. A settings
// file mounted in its place (a bind mount: it cannot be renamed over) is
// written in place once room for the whole text is reserved.
//
// Reading: values Qt would stream out of the text (@Variant, @DateTime) are
// checked first; one that claims more than its bytes hold, that is of a
// kind whose reading is not bounded by its bytes, or a date in a time zone
// this machine does not know, reads as no value (logged once), and Qt reads
// the rest of the text as it stands.

#include <QSettings>
#include <QString>

class QWidget;

namespace settings_file {

// The format, registered with QSettings on first use; files keep the
// ".conf" extension of Qt's native format on Linux.
QSettings::Format format();

// Makes the format the one QSettings' default constructor uses. Start-up
// calls it before the first QSettings exists.
void make_default();

// The store's status; FormatError also when its file held lines that could
// not be read (the store keeps the others, as with Qt's INI format).
QSettings::Status status(QSettings const& store);

// Writes what `store` holds to its file now. False when the file could
// not be written (it then keeps what it held before); `reason` says why.
bool sync(QSettings& store, QString* reason = nullptr);

// sync(), and when it fails a box over `parent` says so and why (no box
// without a parent: the log has it).
bool write_now(QSettings& store, QWidget* parent);

}  // namespace settings_file
