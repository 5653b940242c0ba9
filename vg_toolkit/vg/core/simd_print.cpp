/*
 * Formats the bytes of a vector as text, hex groups first and decimal lanes after. The __m128i
 * functions copy the register into a byte array and use the same byte formatter, so every form
 * shares one layout.
 */
#include <vg/core/simd_print.h>

#include <cstring>
#include <iostream>

namespace vg {

std::string stringify_vector_bytes(unsigned char const* bytes, int count)
{
    static char const digits[] = "0123456789ABCDEF";
    std::string text;
    // Sixteen bytes need at most 87 characters (43 hex, a blank, 43 decimal), so they fit without
    // regrowth.
    text.reserve(100);
    for (int group = 0; group < count / 4; ++group) {
        text += group == 0 ? "0x" : ",0x";
        for (int i = 0; i < 4; ++i) {
            unsigned char const b = bytes[group * 4 + i];
            text += digits[b >> 4];
            text += digits[b & 0xf];
        }
    }
    text += ' ';
    for (int lane = 0; lane < count / 4; ++lane) {
        std::uint32_t v = 0;
        // Copying avoids any alignment demand and reads the lane little-endian: bytes 10 01 00 00
        // appear as 0x10010000 in hex but as 272 here.
        std::memcpy(&v, bytes + lane * 4, 4);
        if (lane)
            text += ',';
        text += std::to_string(v);
    }
    return text;
}

std::string stringify_vector_bytes(char const* label, unsigned char const* bytes, int count)
{
    return std::string(label) + ": " + stringify_vector_bytes(bytes, count) + " ";
}

void print_vector_bytes(unsigned char const* bytes, int count)
{
    std::cout << stringify_vector_bytes(bytes, count) << std::endl;
}

}  // namespace vg

std::string stringify_m128i(__m128i value)
{
    unsigned char bytes[16];
    std::memcpy(bytes, &value, 16);
    return vg::stringify_vector_bytes(bytes, 16);
}

std::string stringify_m128i(char const* label, __m128i value)
{
    return std::string(label) + ": " + stringify_m128i(value) + " ";
}

void print_m128i(__m128i value)
{
    std::cout << stringify_m128i(value) << std::endl;
}
