#pragma once
// The loaders' words for a picture refused for its size: a file whose header
// claims more pixels than this computer can hold now is not decoded (see
// vg/files/image_file_headers.h), and retrying it cannot help. The same words
// say when the memory ran out while a picture within that size was decoded
// or worked on.

#include <vg/files/image_file_headers.h>

#include <QString>

namespace image_size_refusal {

// The text naming the file and its size, when its size or the memory is why
// it could not be opened (as the last load on this thread found, else as its
// header reads against the limit now); empty otherwise.
QString text(QString const& path);

// Shows that text in a critical box with Ok alone (during unattended work
// the box logs it instead). False, and no box, when the file was not
// refused for its size or the memory.
bool show(QString const& path);

// The picture at `path`, of `size`, could be decoded, but the memory ran out
// in the steps after: noted as its refusal, then shown as above.
void show_out_of_memory(QString const& path, vg::image_size size);

}  // namespace image_size_refusal
