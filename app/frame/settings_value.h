#pragma once
// Typed reads of the settings store. A store edited by hand or cut short may
// hold anything under a key; QVariant would read "nan" as a float, any text
// but "false" as true and "abc" as 0. Every read here gives the caller's
// default when the key is absent or its value does not convert to the type
// (a number that is not finite or does not fit it included), and a bad value
// is named in one warning with the key and the default used instead (once per
// key and value in a process: some keys are read at every wheel step).
// A number beyond what a control offers is read as it stands: the place that
// uses it keeps it safe (the wheel bounds its factor, the zoom its
// percentage, a slider its position).

#include <QPointF>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace settings_value {

// The conversions alone: empty when `value` is not of the type.
std::optional<bool> to_bool(QVariant const& value);
std::optional<double> to_number(QVariant const& value);  // finite only
std::optional<std::int64_t> to_integer(QVariant const& value);
std::optional<QPointF> to_point(QVariant const& value);

bool read_bool(QSettings const& settings, QString const& key, bool fallback);
int read_int(QSettings const& settings, QString const& key, int fallback);
std::int64_t read_int64(QSettings const& settings, QString const& key, std::int64_t fallback);
std::uint32_t read_uint(QSettings const& settings, QString const& key, std::uint32_t fallback);
float read_float(QSettings const& settings, QString const& key, float fallback);
QString read_string(QSettings const& settings, QString const& key, QString const& fallback);
QPointF read_point(QSettings const& settings, QString const& key, QPointF const& fallback);
// A folder path: an absolute path that names no file (a missing folder is
// made when something is saved there).
QString read_folder(QSettings const& settings, QString const& key, QString const& fallback);

// Writes `value` unless the store already holds an equal value of the same
// type, so that an unchanged state does not make QSettings rewrite the file.
void write(QSettings& settings, QString const& key, QVariant const& value);

}  // namespace settings_value
