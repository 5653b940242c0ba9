#pragma once
// Row bodies of the four-byte bilinear enlargement (scaling.cpp), one per
// instruction set: the baseline ones live in scaling.cpp, the AVX2 ones in
// enlarge_argb32_avx2.cpp. They work on plain pointers so that no image code
// is compiled for AVX2.
//
// A destination row is made in two exact integer steps: every source byte
// between the two source rows, (p0 * (256 - wy) + p1 * wy) >> 8, into
// `between` (4 * sw bytes, then the last pixel once more, then at least 12
// spare bytes); then every destination pixel between its two columns of
// `between`, (c0 * (256 - wx) + c1 * wx) >> 8. Every body gives the same
// bytes.

#include <cstdint>
#include <vector>

namespace vg {
namespace enlarge {

// Where each destination pixel of a row takes its two columns from, worked
// out once per call and shared by every band.
struct column_plan {
    // Per destination pixel: its first source column and four copies of the
    // weights (256 - wx) | wx << 16.
    std::vector<int> index;
    std::vector<std::int32_t> pair_weights;

    // The AVX2 body's tables; the baseline body has none.
    //
    // Blocks of eight destination pixels (`quads`, strong enlargements):
    // each half block reads its columns from the four source pixels
    // starting `quad_offset` bytes into `between`; `quad_shuffle` is the
    // byte offset in `quad_shuffles` of the block's two byte selections (32
    // for c0, then 32 for c1, one per destination byte); `quad_weights`
    // holds 2 * wx per pair of destination bytes.
    bool quads = false;
    std::vector<std::uint32_t> quad_offset;
    std::vector<std::uint32_t> quad_shuffle;
    std::vector<std::int8_t> quad_shuffles;
    std::vector<std::int16_t> quad_weights;

    // Otherwise groups of four destination pixels (`windows`, weaker
    // enlargements): each pair of pixels (0-1, 2-3) reads its columns from
    // the four source pixels starting `window_offset` bytes into `between`;
    // `window_code` picks the group's byte selections (pair_code of the
    // first pair + 12 * that of the second); `window_weights` holds 2 * wx
    // per 16-bit lane. With neither, the body goes pixel by pixel.
    bool windows = false;
    std::vector<std::uint32_t> window_offset;
    std::vector<std::uint8_t> window_code;
    std::vector<std::int16_t> window_weights;
};

// Pairs of pixels have 12 layouts in a window, groups 12 * 12.
constexpr int window_codes = 144;

// The layout of a pair whose second pixel starts `second` source pixels
// after the first (0 to 2), with each pixel's next column one further
// (`step_first`, `step_second` 1) or the same (0).
inline int pair_code(int second, int step_first, int step_second)
{
    return second * 4 + step_first * 2 + step_second;
}

void blend_rows_avx2(unsigned char const* row0, unsigned char const* row1, int wy, int sw, unsigned char* between);

void blend_columns_avx2(unsigned char const* between, column_plan const& plan, int dw, unsigned char* out);

}  // namespace enlarge
}  // namespace vg
