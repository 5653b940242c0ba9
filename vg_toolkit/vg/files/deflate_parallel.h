#pragma once
// One zlib stream compressed by libdeflate in parallel pieces.
//
// libdeflate always ends its output with a final block, so pieces cannot be
// joined as they come. Each piece but the last is walked block by block to
// find its final block; that block's final bit is cleared and an empty
// stored block restores byte alignment, so the next piece continues the same
// stream (pieces share no dictionary, which costs a few bytes each).

#include <cstddef>
#include <vector>

namespace vg::deflate_parallel {

// Compresses `size` bytes at `level` (libdeflate's 0..12) into a complete
// zlib stream, in up to `pieces` pieces on the band loop's workers. False
// when memory runs out.
bool zlib_compress(unsigned char const* data, std::size_t size, int level, int pieces,
                   std::vector<unsigned char>& out);

// The bit position of the final block's header of a raw deflate stream and
// the bit position just past that block's end; false for a stream that is
// damaged or does not end inside `size` bytes.
bool find_final_block(unsigned char const* stream, std::size_t size, std::size_t& header_bit, std::size_t& end_bit);

}  // namespace vg::deflate_parallel
