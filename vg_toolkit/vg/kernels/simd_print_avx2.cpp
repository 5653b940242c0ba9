// Only plain byte copies here: the text itself is made by the baseline
// helpers, so that no inline string code is compiled for AVX2.
#include <vg/core/simd_print.h>
#include <vg/kernels/simd_print_avx2.h>

#include <cstring>

std::string stringify_m256i(__m256i value)
{
    unsigned char bytes[32];
    std::memcpy(bytes, &value, 32);
    return vg::stringify_vector_bytes(bytes, 32);
}

std::string stringify_m256i(char const* label, __m256i value)
{
    unsigned char bytes[32];
    std::memcpy(bytes, &value, 32);
    return vg::stringify_vector_bytes(label, bytes, 32);
}

void print_m256i(__m256i value)
{
    unsigned char bytes[32];
    std::memcpy(bytes, &value, 32);
    vg::print_vector_bytes(bytes, 32);
}
