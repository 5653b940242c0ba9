#pragma once
// 256-bit forms of the vector printers (see simd_print.h); AVX2 units only.

#include <immintrin.h>

#include <string>

std::string stringify_m256i(__m256i value);
std::string stringify_m256i(char const* label, __m256i value);
void print_m256i(__m256i value);
