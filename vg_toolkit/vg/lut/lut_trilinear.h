#pragma once
// Trilinear lookup in a colour grid of 17 x 17 x 17 nodes (the desaturation
// grids of the key colours).
//
// A grid is 4913 packed 32-bit colours (bytes B, G, R, A); node (nr, ng, nb)
// lies at nr * 289 + ng * 17 + nb and stands for the channel value 16 * n,
// node 16 for 255. Channel values above 246 are raised by one so that 255
// lands on node 16 exactly; hence 247 comes back as 248 from an identity
// grid. The four bytes are interpolated independently, alpha included.

#include <cstdint>

namespace vg {

inline constexpr int lut17_nodes = 17;
inline constexpr int lut17_entries = 17 * 17 * 17;
inline constexpr std::int64_t colour_table_entries = 16777216;

// The colour of (r, g, b), each 0..255, in the grid's byte layout.
std::uint32_t lut17_lookup_trilinear(std::uint32_t const* grid, int r, int g, int b);

// Fills a table of 16,777,216 colours indexed by R << 16 | G << 8 | B with
// lut17_lookup_trilinear of every colour, in row bands of R over the band
// loop's workers (results do not depend on the split).
void lut17_fill_table_trilinear(std::uint32_t const* grid, std::uint32_t* table);

}  // namespace vg

using vg::lut17_lookup_trilinear;
