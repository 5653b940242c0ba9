#pragma once
// File names the program cannot reach. Qt turns the bytes of a file name
// into text with the locale's codec (UTF-8 here, under LANG=C too) and back
// again to open it; a name whose bytes are not UTF-8 (M\xFCller.jpg, as an
// old share or card reader writes Latin-1) comes back as other bytes, with
// U+FFFD in the text, and no longer names the file. Folder listings leave
// such files out and opening one by its text finds nothing. These helpers
// find them on the drive by their raw bytes, so that every place that meets
// one can say which file it cannot take, and why.
//
// Only Qt Core and POSIX calls: the byte functions run under the fuzzer.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace file_names {

// Whether the program reaches a file by these bytes of a name or path: the
// text Qt makes of them turns back into the same bytes.
bool reachable(QByteArray const& raw);

// The bytes as a person can read them: UTF-8 sequences as their characters,
// every other byte and the control characters as "\xHH" (upper-case hex):
// "M\xFCller.jpg".
QString shown(QByteArray const& raw);

// For a path (absolute, or relative to the working folder) that names
// nothing as its text says: the raw bytes of the existing file or folder it
// stands for when one of its parts is a name the program cannot reach, found
// by listing the folders on the way for a name whose text is that part.
// None when the path exists as it is, or when nothing on the drive matches.
std::optional<QByteArray> unreachable_original(QString const& path);

// The regular files (no links, folders or devices) directly in `folder`
// whose names the program cannot reach and whose text matches one of the
// `patterns` ("*.jpg", case-insensitive), as raw full paths ordered by their
// text, as a listing orders the names it holds.
std::vector<QByteArray> unreachable_files(QString const& folder, QStringList const& patterns);

// The text a listing would have for a raw path: what orders it among the
// listed ones.
QString listing_text(QByteArray const& raw);

}  // namespace file_names
