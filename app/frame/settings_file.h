#pragma once
// The settings file: the same INI text Qt's own format reads and writes
// (existing files load unchanged, and an older build reads what this one
// writes), through a QSettings format of the program's own so that a write
// the drive refuses never replaces the file.
//
// Qt 5's QSaveFile reports success when the final flush of its buffer fails
// (a full drive): QSettings would then rename a file cut short over the old
// one. The writer here serialises the whole file, writes it, flushes and
// syncs the device itself and returns false on any failure, which makes
// QSettings drop the temporary and keep the old file. Every failure is
// logged with the file's name and the system's reason.

#include <QByteArray>
#include <QSettings>
#include <QString>

class QWidget;

namespace settings_file {

// The format, registered with QSettings on first use; files keep the
// ".conf" extension of Qt's native format on Linux.
QSettings::Format format();

// The two halves of the format, apart from any device. `parse` reads what
// Qt's INI format reads (bad lines are skipped and make it return false);
// `serialise` gives the bytes Qt's INI format writes for the same keys.
bool parse(QByteArray const& bytes, QSettings::SettingsMap& map);
QByteArray serialise(QSettings::SettingsMap const& map);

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
