#pragma once
// Window-free steps of loading a photo or a mask shot: waiting until a file
// has stopped growing, decoding it with the file-kind flags, and bringing
// the result into the working form of a photo (32 bits per pixel) or of a
// mask shot (8-bit grey).

#include <vg/image/image_unified.h>

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace image_file_loading {

using photo_image = vg::image_unified<vg::image_freeimage>;

struct size_wait {
    std::chrono::milliseconds step{100};
    // A camera or a copy that keeps writing must not freeze the window:
    // after this long the load goes on with what is there.
    std::chrono::milliseconds limit{60000};
    // Masks: a file that exists with 0 bytes is given this long once more.
    std::chrono::milliseconds empty_file_pause{10000};
};

// Whether a process on this machine holds the file open for writing (a
// camera's tethering program, a copy still running). False where the system
// cannot tell: a share written from another machine, a file of another user.
bool open_for_writing(QString const& path);
// The same, none where the system cannot tell (the file cannot be opened,
// or is another user's).
std::optional<bool> held_open_for_writing(QString const& path);

// Waits, in steps, until the file is settled or the size shrinks, at most
// `timing.limit`: settled means two reads one step apart agree on size and
// modification time and no process here holds the file open for writing
// (a writer held up on a busy machine leaves the size unchanged for far
// longer than one step). A file decoded ahead (handed over, or decoding)
// at least one step ago and unchanged since has had its first read then.
// A folder returns at once. With `pause_on_empty_file` (masks) an existing
// empty file waits one pause longer before its size is read again. True
// when the file settled.
bool wait_for_stable_size(QString const& path, bool pause_on_empty_file, size_wait const& timing = size_wait());

// A new image of the file: its JPEG and TIFF flags from the lower-cased
// suffix, then the toolkit's load with the given options (which may set the
// flags again and sets the RAW flag). Empty when the file cannot be decoded.
photo_image load_image_with_file_kind(QString const& path, bool direct, bool reserved, bool correct_orientation);

// The question asked while a file cannot be opened ("Couldn't open"):
// Retry (true) or Cancel (false). During unattended work (a hot folder, a
// remote command, a folder run) nobody can answer: the box's text and the
// reason are logged and the answer is Cancel.
bool retry_couldnt_open(QString const& path);

// A picture decoded ahead of its load: the newcomer detector decodes a shot
// before it leaves the current subject, so that a file that cannot be
// decoded yet changes nothing. The next decode_from_drive of the same file,
// still of the size and time it had then, takes the picture instead of
// reading the file again. Handing over a second picture of the same path
// replaces the first; forget_handed_over drops them all.
void hand_over(QString const& path, photo_image picture, bool correct_orientation);

// A file as a picture was read from it, and when that was seen. Size and
// modification time alone miss a replacement that keeps them (a copy that
// preserves times, `touch -r`, a rename over the file after setting its
// times): the file's device and inode, and its status-change time, which
// every such replacement changes and nobody can set, tell one file from
// another. Times to the nanosecond.
struct file_state {
    qint64 size = -1;  // -1: there is no file
    QDateTime time;    // modification time, as the loaders keep it
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
    std::chrono::steady_clock::time_point seen;

    static file_state of(QString const& path);
    // The same file, unchanged: both describe a file, the same one, of the
    // same size and times.
    bool same_file(file_state const& other) const;
    // Whether the file at `path` is this one, unchanged.
    bool holds_for(QString const& path) const;
};
// The same for a picture decoded from the file as `before` found it, read
// before its bytes were. `correct_orientation`: the orientation rule it was
// decoded under; a load under the other rule does not take it.
void hand_over(QString const& path, photo_image picture, file_state const& before, bool correct_orientation);
void forget_handed_over();

// The photo as it is shown and saved: `original` turned by `angle` (tags,
// file-kind flags and colour profile carried over) or, unturned, the
// original itself (see share_original); then its transform to the display
// profile, when it holds pixels.
void make_working_photo(photo_image const& original, photo_image& photo, float angle, bool bilinear,
                        void* display_profile);

// The unturned working photo: `original`'s tags, flags and profile as a copy
// would have them, its pixels shared instead of copied (nothing writes an
// unturned working photo's pixels; turning it makes a new image).
void share_original(photo_image const& original, photo_image& photo);

// How often a load found a file it looked for not there while the folder
// it lies in could not be reached either: a shot that could not be
// decoded, a side file not read. A drive or share that drops out for a
// moment, a folder renamed away and back: the file is there again a moment
// later, unchanged. Whoever loads with nobody to answer (the folder export)
// compares the count before and after a load, to tell such a load from one
// of a shot that cannot be decoded, and loads it again once the folder is
// back.
std::uint64_t folder_misses();
// Counts one when the folder of `path` cannot be reached now.
void note_if_folder_missing(QString const& path);

// Decodes the file into `into` with the file as it was read (`file`: its
// time and identity, for the buffer of recently loaded pictures), asking
// while it cannot be opened, and adds " from drive" to the timer name. A file that changed
// while it was being decoded, or that a writer holds open again, is waited
// for once more and decoded again before anyone is asked. A folder gives
// the empty image at once: decoding it would only run exiftool over every
// file in it. False (`into` untouched) when the user cancelled.
// `before_waiting`, when set, runs once, after the first decode failed and
// before the load waits or asks: a caller that let go of the picture this
// one replaces gets it back there, so that no question is ever shown over a
// window without its picture.
bool decode_from_drive(QString const& path, bool is_folder, bool correct_orientation, photo_image& into,
                       file_state& file, std::string& timer_name, size_wait const& timing = size_wait(),
                       std::function<void()> const& before_waiting = {});

// The picture at `path` decoded once more, for a load that let go of it
// before decoding the one that replaces it and did not come through: in
// the form of a photo, or with `mask` of a mask shot. A 24 MP photo takes
// 92 MB, so a load holds the outgoing picture only where something else
// keeps its pixels anyway (the buffer of recently loaded pictures). Asks
// nothing; empty, after a warning, when the file cannot be decoded now.
photo_image decode_again(QString const& path, bool correct_orientation, bool mask);

// Converts a photo to 32 bits per pixel. A photo that does not reach 4 bytes
// per pixel (a signed 16-bit TIFF, say) becomes empty. False then. Throws
// std::bad_alloc when the converted copy's block cannot be had.
bool to_photo_form(photo_image& photo);

// Converts a mask shot to 8-bit grey where the conversion knows its depth
// (below 16 bits per pixel, 4 or 8 bytes per pixel); any other depth makes
// the mask empty with a warning naming `path`. False then. Throws
// std::bad_alloc when the grey copy's block cannot be had.
bool to_mask_form(photo_image& mask, QString const& path);

}  // namespace image_file_loading
