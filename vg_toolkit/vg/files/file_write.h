#pragma once
// Writing files so that a failure never passes for success and never leaves
// a half-written file under the final name.
//
//   write_file_checked  bytes into a file: every write checked (short writes
//                       continue, errors end it), then fsync and close.
//   file_replacement    a hidden temporary file next to the final name, with
//                       the same extension, filled and finished (metadata)
//                       by the caller, then synced and renamed over the final
//                       name with rename(2). Until then an older file of that
//                       name stays as it was; on every way out without
//                       commit() the temporary is removed. Making one
//                       first clears the folder of this program's stale
//                       temporaries (remove_stale_temporaries).
//
//   write_folder_scope  a folder opened once by the caller: while one lives
//                       on a thread, the file_replacements made there for a
//                       name in that folder make, write and rename their
//                       temporary through the opening, not through the
//                       folder's path.
//
// Failures carry the system's reason as text (strerror, e.g. "No space left
// on device"), for the message the user sees.

#include <QString>

#include <cstddef>
#include <initializer_list>

namespace vg {

// One piece of the bytes to write.
struct byte_span {
    void const* data = nullptr;
    std::size_t size = 0;
};

// Creates or truncates `path` and writes the pieces in order. With `sync` the
// data is flushed to the drive before the file is closed (files that cannot
// be synced, such as devices, are accepted). False with `reason` set when any
// step fails.
bool write_file_checked(QString const& path, std::initializer_list<byte_span> pieces, bool sync,
                        QString* reason = nullptr);
bool write_file_checked(QString const& path, byte_span const* pieces, std::size_t count, bool sync,
                        QString* reason = nullptr);

// The writes of one caller into a folder it opened and checked: a
// file_replacement made on this thread while the scope lives, whose final
// name lies in `folder` (its absolute path, as the final name gives it),
// creates its temporary, writes it and renames it over the final name by
// the descriptor `folder_descriptor`. Another folder put under the path
// meanwhile (the folder renamed away and one made anew, its drive
// unmounted) gets nothing: the file goes into the folder that was opened,
// wherever that lies by then. Outside a scope the folder is found by its
// path, as before. The caller keeps the descriptor open while the scope
// lives; scopes nest, the innermost counts.
class write_folder_scope {
public:
    write_folder_scope(int folder_descriptor, QString const& folder);
    ~write_folder_scope();
    write_folder_scope(write_folder_scope const&) = delete;
    write_folder_scope& operator=(write_folder_scope const&) = delete;

    // The descriptor for the folder `folder` (an absolute path, with or
    // without its last slash) when the innermost scope of this thread holds
    // it; -1 otherwise.
    static int descriptor_for(QString const& folder);

private:
    int descriptor_;
    QString folder_;
    write_folder_scope const* outer_;
};

class file_replacement {
public:
    // Creates the temporary in the final name's folder. A final name that is
    // a symbolic link is resolved: the link stays and its target is
    // replaced. An existing final file that is not a regular file, or that
    // this process may not write, is refused.
    explicit file_replacement(QString const& path);
    ~file_replacement();
    file_replacement(file_replacement const&) = delete;
    file_replacement& operator=(file_replacement const&) = delete;

    // The temporary exists and nothing has failed so far.
    bool ok() const { return failure_.isEmpty() && !temporary_.isEmpty(); }
    QString const& temporary() const { return temporary_; }
    // The file that commit() replaces (the link's target for a link).
    QString const& target() const { return target_; }
    // The reason of the first failure, empty while everything succeeded.
    QString const& failure() const { return failure_; }

    // Writes the whole temporary anew (it may be written more than once).
    bool write(byte_span const* pieces, std::size_t count);
    // Syncs the temporary, gives it an older file's permissions, renames it
    // over the target and syncs the folder. Nothing is replaced after a
    // failure.
    bool commit();

private:
    bool fail(QString const& reason);

    QString target_;
    QString temporary_;
    // The temporary's folder, held while the temporary lives: one left
    // behind is removed there (with exiftool's copy of it), also when the
    // folder was renamed or moved meanwhile.
    int folder_ = -1;
    // Made inside a write_folder_scope: the temporary is written and
    // renamed through folder_ too, never by a path.
    bool by_folder_ = false;
    QString failure_;
    bool committed_ = false;
    bool replaces_ = false;
    unsigned mode_ = 0;
};

// The whole of a file replaced by the pieces through a file_replacement:
// the old file stays as it was unless every byte reached the drive. False
// with `reason` set otherwise.
bool replace_file(QString const& path, std::initializer_list<byte_span> pieces, QString* reason = nullptr);

// The system's text for an errno value.
QString system_reason(int error);

// The longest file name (in bytes) the filesystem of `folder` takes.
int longest_name(QString const& folder);

// The name of a hidden temporary in `folder` for a file whose name without
// its extension is `stem`: "." + stem + "." + tag + extension, or the short
// "." + tag + extension when that name, or exiftool's own temporary of it
// (the name + "_exiftool_tmp"), would not fit the folder's longest name, or
// when the stem holds a line break (such a name cannot travel on one line
// of exiftool's argument stream). `tag` is 8 lower-case hex digits.
QString temporary_name(QString const& folder, QString const& stem, QString const& tag, QString const& extension);

// Temporaries left behind by a run that was killed while writing (by
// file_replacement, the side-file writer, or exiftool rewriting one of
// them): hidden files named "." + name + "." + 8 lower-case hex digits +
// extension, possibly followed by exiftool's "_exiftool_tmp" or
// "_original". Nothing else matches.
bool is_own_temporary_name(QString const& file_name);

// Removes the regular files of `folder` with such names that were last
// written more than `age` ago. Runs at most once a minute per folder unless
// `always`; writers call it for the folder they write into. Returns how
// many were removed.
int remove_stale_temporaries(QString const& folder, bool always = false, int age_seconds = 60);

}  // namespace vg
