#pragma once
// What a raster file's header says before its pixels are decoded. Takes any
// bytes (files from anywhere) and never reads outside them.
//
//   bmp_with_short_header   the longer BMP info headers (52, 56, 108 and 124
//                           bytes; the 124-byte one can embed a colour
//                           profile), which the image library on this system
//                           does not read: it takes only the 40-byte header,
//                           so the file is shortened to that form in memory
//                           before it is decoded.
//   image_size_from_header  the picture's width and height, so that a file
//                           whose header claims more pixels than the
//                           pipeline can hold (a 68-byte PNG can claim
//                           65535 x 65535) is refused before the decoder
//                           allocates for it.

#include <FreeImage.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QImageReader;

namespace vg {

// The same BMP with the 40-byte info header (BI_RGB, or BI_BITFIELDS with
// its three colour masks after the header); `profile` receives an embedded
// colour profile. An empty array when the bytes are no BMP with a longer
// header that can be shortened.
QByteArray bmp_with_short_header(QByteArray const& bytes, std::vector<unsigned char>* profile);

struct image_size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The size the header of `bytes` gives for the picture the decoder of
// `format` would make: FreeImage's own header-only read where its reader
// has one (camera RAW included), else the header fields of the format (GIF,
// IFF, MNG, SGI, JPEG 2000, DDS, PICT, WBMP, XBM, and JPEG's frame header
// where it has one; Koala pictures are always 320 x 200). Nothing when the
// header does not tell.
std::optional<image_size> image_size_from_header(QByteArray const& bytes, FREE_IMAGE_FORMAT format);
// The size in a JPEG file's frame header (the first SOFn marker before the
// scans); nothing when the bytes have none or leave the height to a later
// marker.
std::optional<image_size> jpeg_frame_size(QByteArray const& bytes);

// The most pixels a picture may have to be loaded by a process that may
// still take `room` bytes: what the pipeline's copies of one pixel cost at
// once must fit that room, and no picture may exceed max_image_pixels nor
// max_image_side on a side.
std::int64_t image_pixel_limit_for(std::uint64_t room);
// The limit of this process now: its room (vg::memory_room, under the
// smallest of physical memory, its address-space limit and its cgroup's
// limit) changes with what it holds, so it is measured at each call.
std::int64_t image_pixel_limit();

// What one pixel costs across the copies the pipeline keeps at once: the
// photo as loaded and as shown, the mask shot and its 8-bit layers, the
// view images, and a save's output with its encoding, with room for the
// decoder's own buffer.
inline constexpr std::int64_t pipeline_bytes_per_pixel = 48;
// Well above a 150 MP medium-format shot; four bytes per pixel of it still
// fit the int byte counts of image code.
inline constexpr std::int64_t max_image_pixels = 500'000'000;
// Rows of 16-byte pixels then stay far below 4 GiB.
inline constexpr std::int64_t max_image_side = 16'777'216;

bool image_size_fits(image_size const& size);

// The size Qt's reader finds in the header of the file it was given, when
// that is more than image_size_fits allows (the reader's device is left
// where the reader left it: read() may follow).
std::optional<image_size> oversized_for_qt(QImageReader& reader);

// Why the loaders could not open a file, when it is its size: the size its
// header gives, read by content as the FreeImage loader does, when that is
// more than image_size_fits allows.
std::optional<image_size> oversized_image(QString const& path);
// The size the header of the file gives, read by content as above.
std::optional<image_size> header_size(QString const& path);

// Why the last load on this thread gave no picture, when memory was the
// reason: the size rule refused the size the header gives (`limit` being
// the rule's limit at that moment), or the rule let it pass and a block the
// decode or its conversion needed could not be had (`out_of_memory`; the
// header's size, 0 x 0 when it gives none). The loaders' words take their
// figures from here, as they were when it happened: the limit moves with
// every block taken or freed. A load of the file forgets its refusal
// before it starts.
struct memory_refusal {
    QString path;
    image_size size;
    std::int64_t limit = 0;
    bool out_of_memory = false;
};
void note_memory_refusal(memory_refusal const& refusal);
void forget_memory_refusal(QString const& path);
std::optional<memory_refusal> memory_refusal_of(QString const& path);

}  // namespace vg
