#pragma once
// Pixel bytes in tests: the pixels of any kind as packed rows, for comparing
// images whose rows are padded differently, and reproducible random bytes.

#include <vg/image/image_unified.h>

#include <cstddef>
#include <random>
#include <vector>

namespace test_support {

template <class Impl>
std::vector<unsigned char> packed_pixels(vg::image_unified<Impl> const& image, int n)
{
    std::vector<unsigned char> bytes;
    for (int y = 0; y < image.height(); ++y) {
        unsigned char const* row = image.data_row(y);
        bytes.insert(bytes.end(), row, row + static_cast<std::ptrdiff_t>(image.width()) * n);
    }
    return bytes;
}

inline std::vector<unsigned char> random_bytes(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(generator() & 0xff);
    return bytes;
}

}  // namespace test_support
