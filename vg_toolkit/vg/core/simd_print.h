#pragma once
// Text of 128-bit vector values for diagnostics: the 32-bit groups in memory
// order as upper-case hex bytes ("0x01000000,0x02000000,..."), a blank, then
// the lanes as unsigned decimals ("1,2,3,4"). The 256-bit forms are in
// simd_print_avx2.h, for AVX2 units only.

#include <immintrin.h>

#include <string>

std::string stringify_m128i(__m128i value);
std::string stringify_m128i(char const* label, __m128i value);
void print_m128i(__m128i value);

namespace vg {
// The text of `count` bytes (a multiple of 4) of a vector held in memory;
// with a label: the label, ": ", the text and one blank. The AVX2 printers
// call these, so that no string code is compiled for AVX2.
std::string stringify_vector_bytes(unsigned char const* bytes, int count);
std::string stringify_vector_bytes(char const* label, unsigned char const* bytes, int count);
void print_vector_bytes(unsigned char const* bytes, int count);
}  // namespace vg
