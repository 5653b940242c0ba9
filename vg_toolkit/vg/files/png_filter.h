#pragma once
// The PNG encoder's row filters: Sub, Up, Average and Paeth, and the
// adaptive choice among them, as a scalar reference and SSE4.1 / AVX2
// bodies that give the same bytes (png_filter_sse2.cpp, png_filter_avx2.cpp).
//
// A row is `bytes` long with `bpp` bytes per pixel (3 or 4); `previous` is
// the row above, all zeros for the first row. Bytes left of the row read as
// 0. The adaptive choice takes the filter whose residuals, read as signed
// bytes, have the smallest sum of magnitudes, the first of equals in the
// order Sub, Up, Average, Paeth.
//
// The dispatchers pick the body as every kernel does (simd_availability;
// HALVERN_SIMD=baseline forces the SSE4.1 one).

#include <cstddef>

namespace vg::png_filter {

enum type : unsigned char { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Writes `row` filtered with `t` to `out`.
void apply(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
           unsigned char* out);
// Writes `row` filtered with the adaptive choice to `out` and returns it.
type apply_best(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out);
// One source row in R,G,B(,A) order: copied, or with `swap_red_blue` the
// first and third byte of every pixel exchanged on the way.
void read_row(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue,
              unsigned char* out);

// The bodies; callers use the dispatchers above.
namespace reference {
void apply(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
           unsigned char* out);
type apply_best(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out);
void read_row(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue,
              unsigned char* out);
}  // namespace reference

void apply_sse2(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out);
type apply_best_sse2(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                     unsigned char* out);
void read_row_sse2(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue,
                   unsigned char* out);

void apply_avx2(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out);
type apply_best_avx2(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                     unsigned char* out);
void read_row_avx2(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue,
                   unsigned char* out);

}  // namespace vg::png_filter
