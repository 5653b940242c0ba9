#pragma once
// One zlib stream compressed by libdeflate in parallel pieces.
//
// libdeflate always ends its output with a final block, so pieces cannot be
// joined as they come. Each piece but the last is walked block by block to
// find its final block; that block's final bit is cleared and an empty
// stored block restores byte alignment, so the next piece continues the same
// stream (pieces share no dictionary, which costs a few bytes each).

#include <vg/files/kept_blocks.h>

#include <cstddef>
#include <functional>
#include <vector>

namespace vg::deflate_parallel {

// One part of a stream: a kept block of the encoder's working memory
// (kept_blocks.h), or a few bytes of its own.
struct byte_block {
    kept_blocks::block storage;
    unsigned char small[8] = {};
    std::size_t size = 0;

    unsigned char* data() { return storage ? storage.data() : small; }
    unsigned char const* data() const { return storage ? storage.data() : small; }
};

// A zlib stream kept as the blocks it was made in (the header, each piece,
// the checksum): joined in order they are the stream. Nothing is copied to
// join them; a writer takes them one after the other.
struct zlib_stream {
    std::vector<byte_block> parts;
    std::size_t size() const;
    void append_to(std::vector<unsigned char>& out) const;
};

// Compresses `size` bytes at `level` (libdeflate's 0..12) into a complete
// zlib stream, in up to `pieces` pieces (at least 1 MB each) on the band
// loop's workers; the pieces' checksums are computed there too and
// combined. The bytes depend only on the data, the level and the number of
// pieces. False when memory runs out.
bool zlib_compress(unsigned char const* data, std::size_t size, int level, int pieces, zlib_stream& out);
// The same, joined into one vector.
bool zlib_compress(unsigned char const* data, std::size_t size, int level, int pieces,
                   std::vector<unsigned char>& out);

// How zlib_compress splits `size` bytes for up to `pieces` pieces: `count`
// pieces of `piece_bytes` each, the last one shorter.
struct piece_layout {
    std::size_t count = 1;
    std::size_t piece_bytes = 0;
};
piece_layout layout(std::size_t size, int pieces);

// zlib_compress for data that is not one run in memory. `piece(index,
// first, bytes)` is called on a worker once for each piece of
// layout(size, pieces), several at the same time, and gives the piece's
// `bytes` bytes from `first` on as one run, which must stay unchanged until
// zlib_compress_pieces returns; null when it cannot. The same bytes as
// zlib_compress of the whole data; false when a piece or memory failed (no
// fallback to one piece).
using piece_source = std::function<unsigned char const*(std::size_t index, std::size_t first, std::size_t bytes)>;
bool zlib_compress_pieces(std::size_t size, int level, int pieces, piece_source const& piece, zlib_stream& out);

// The Adler-32 of two pieces joined, from their checksums and the second
// piece's length.
unsigned adler32_combine(unsigned first, unsigned second, std::size_t second_length);

// The bit position of the final block's header of a raw deflate stream and
// the bit position just past that block's end; false for a stream that is
// damaged or does not end inside `size` bytes.
bool find_final_block(unsigned char const* stream, std::size_t size, std::size_t& header_bit, std::size_t& end_bit);

}  // namespace vg::deflate_parallel
