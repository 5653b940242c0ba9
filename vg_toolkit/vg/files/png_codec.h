#pragma once
// A small PNG codec for 8-bit RGB and RGBA images: our own PNG framing
// around a libdeflate zlib stream for encoding, libpng for decoding any
// standard PNG.
//
// Encoding writes one IHDR (8 bits per channel, colour type 2 or 6, no
// interlace), an iCCP chunk when the rows come with an ICC profile, IDAT
// chunks and IEND. The default flags take a fast filter and
// compression level; `encode_slower` trades time for a smaller file.
// Accepted: 3 or 4 channels, width and height 1 .. 0x1000000 with
// width x height fitting 32 bits; anything else is refused (false, empty
// output). Filtering and compression run on the band loop's workers
// (rectangle-only form), so a band job of that form must not encode.

#include <vg/files/deflate_parallel.h>
#include <vg/files/file_write.h>

#include <cstddef>
#include <vector>

namespace vg::png_codec {

constexpr unsigned encode_slower = 1;

// Results of decode_memory; 0 is success.
enum decode_result : int {
    decode_ok = 0,
    decode_invalid_arguments = 1,
    decode_not_png = 2,
    decode_bad_header = 3,
    decode_bad_data = 4,
    decode_out_of_memory = 5,
};

// Rows of the image to encode: `stride` bytes apart (rows may have gaps),
// `channels` bytes per pixel. With `swap_red_blue` the first and third byte
// of each pixel are exchanged on the way (B,G,R,A storage to R,G,B,A).
struct source_rows {
    unsigned char const* first_row = nullptr;
    std::ptrdiff_t stride = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 0;
    bool swap_red_blue = false;
    // The encoder may use the rows' own memory for its working data (the
    // filtered rows) instead of a block as large as the picture; the rows
    // are undefined afterwards. Taken when the rows are packed (stride of
    // width x channels), the picture is at most as tall as a row is long and
    // the work is split over several workers; the bytes written are the same.
    bool may_overwrite_rows = false;
    // The colour profile of the pixels, embedded as iCCP; none when empty.
    void const* icc_profile = nullptr;
    std::size_t icc_profile_size = 0;
};

// An encoded PNG held as the pieces it was made in: the signature and
// header chunks, the IDAT chunks over the compressed pieces, IEND. Written
// piece after piece (spans()), it is never joined in memory.
class encoded_png {
public:
    // The file's bytes in order; valid while this object lives unchanged.
    std::vector<byte_span> const& spans() const { return spans_; }
    std::size_t size() const;
    void append_to(std::vector<unsigned char>& out) const;
    void clear();

private:
    friend bool encode(source_rows const& rows, encoded_png& out, unsigned flags);
    std::vector<unsigned char> head_;     // signature, IHDR, iCCP
    deflate_parallel::zlib_stream stream_;
    std::vector<unsigned char> framing_;  // IDAT lengths, types and CRCs; IEND
    std::vector<byte_span> spans_;
};

bool encode(source_rows const& rows, encoded_png& out, unsigned flags = 0);
bool encode(source_rows const& rows, std::vector<unsigned char>& out, unsigned flags = 0);
// Encodes, then writes the file with every write checked, synced and closed.
bool encode_to_file(char const* path, source_rows const& rows, unsigned flags = 0);

// Packed rows (width x channels bytes each), channel order R,G,B(,A).
bool encode_image_to_memory(void const* pixels, unsigned width, unsigned height, unsigned channels,
                            std::vector<unsigned char>& out, unsigned flags = 0);
bool encode_image_to_file(char const* path, void const* pixels, unsigned width, unsigned height,
                          unsigned channels, unsigned flags = 0);

// Decodes any standard PNG (palette, grey, 16-bit, interlaced ...) to 8-bit
// R,G,B(,A) with `desired_channels` 3 or 4, top row first. width and height
// are set as soon as the header was read (0 before), also when a later step
// fails; `channels_in_file` is 1 grey, 2 grey and alpha, 3 colour, 4 colour
// and alpha (palettes count as colour, with alpha when transparent).
int decode_memory(void const* data, std::size_t size, std::vector<unsigned char>& out, unsigned& width,
                  unsigned& height, unsigned& channels_in_file, unsigned desired_channels);

}  // namespace vg::png_codec
