#pragma once
// The buffer of recently loaded pictures: photos and mask shots as decoded,
// and brush layers, so that stepping back and forth through a folder does
// not decode an unchanged file again. A plain list in the main window
// (MainWindow::image_buffer), oldest first, bounded by
// MainWindow::image_buffer_limit (0 switches it off) and by the machine's
// free memory. An entry answers only while its file is the one the picture
// was read from, unchanged (image_file_loading::file_state: identity, size
// and times), and only to a load that decodes as the picture was decoded
// (image_file_loading::decode_rule: the kind of shot, the orientation and
// profile rules); a hit does not move the entry. A photo or mask shot
// enters under the rule the window's picture of its kind was decoded under
// (MainWindow::photo_decoded_under, mask_decoded_under), which a load's find
// sets: a picture shown since before "Ignore orientation" was switched is
// never found for a load after it.
//
// GUI thread only.

#include "main_window/main_window.h"

#include <vg/core/system_memory.h>

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

// Kinds of entries.
inline constexpr int buffered_photo = 0;
inline constexpr int buffered_mask = 1;
inline constexpr int buffered_brush = 2;

// Adds a copy of the picture (with its tags and file-kind flags) under
// path, the file as the picture was read, and kind, replacing an entry of the same path and kind, after
// making room for it. Nothing happens for an empty path or with the buffer off.
void image_buffer_add(MainWindow& window, vg::image_unified<vg::image_freeimage> const& image, QString const& path,
                      image_file_loading::file_state const& file, int kind);
void image_buffer_add_brush_layer(MainWindow& window, vg::image_unified_w8 const& brush_layer, QString const& path,
                                  image_file_loading::file_state const& file, int kind);

// Moves the picture (with its tags and file-kind flags) into the buffer as
// image_buffer_add would copy it: a loader hands over the picture it is about
// to replace without paying for a second block of its size. True when the
// buffer took it (`image` is then empty); with the buffer off or an empty
// path nothing happens and `image` keeps its picture.
bool image_buffer_take(MainWindow& window, vg::image_unified<vg::image_freeimage>& image, QString const& path,
                       image_file_loading::file_state const& file, int kind);
// Undoes a take whose load was given up: a copy of the entry of path and
// kind, whatever its file is now, goes back into `image`. False when the
// buffer has let go of the entry meanwhile (a question the load asked let
// other loads in, or memory ran short): the caller reads the file again.
bool image_buffer_copy_back(MainWindow& window, vg::image_unified<vg::image_freeimage>& image, QString const& path,
                            int kind);

// A copy of the picture buffered for path and kind when the file is still
// the one it was read from, unchanged, and it was decoded as a load of the
// kind decodes now (`file` is then set to it); else empty. Asked by the
// loads of photos and mask shots before they decode: the window's picture
// of the kind is from then on of the rule of now.
vg::image_unified<vg::image_freeimage> image_buffer_find(MainWindow& window, QString const& path,
                                                         image_file_loading::file_state& file, int kind);
vg::image_unified_w8 image_buffer_find_brush_layer(MainWindow& window, QString const& path,
                                                   image_file_loading::file_state& file, int kind);

// Drops the entry of path and kind, if any.
void image_buffer_forget(MainWindow& window, QString const& path, int kind);

// Bytes an entry counts: its full-colour picture's pixels (brush entries 0).
std::int64_t image_buffer_entry_size(MainWindow::buffered_image const& entry);

// Removes the oldest entries until `incoming` more bytes fit under `limit`
// and the machine has at least a twentieth of its memory available (it is
// measured once: while memory is short the whole list goes).
void image_buffer_make_room(std::vector<MainWindow::buffered_image>& entries, std::int64_t limit,
                            std::int64_t incoming, vg::system_memory const& memory);
