#pragma once
// Helpers of the operation tests: images of every kind with distinct pixels,
// read and written byte-wise through their rows.

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace image_kinds {

using simple1 = vg::image_simple<1, unsigned char>;
using simple3 = vg::image_simple<3, unsigned char>;
using simple4 = vg::image_simple<4, unsigned char>;

using all_kinds = testing::Types<simple1, simple3, simple4, vg::image_freeimage, vg::image_crossbreed>;
using four_byte_kinds = testing::Types<simple4, vg::image_freeimage, vg::image_crossbreed>;

// The pixel at (x, y) as an integer of its stored bytes (up to 8).
template <class Impl>
std::uint64_t read(vg::image_unified<Impl> const& image, int x, int y)
{
    int const n = image.bytes_per_pixel();
    std::uint64_t v = 0;
    std::memcpy(&v, image.data_row(y) + static_cast<std::ptrdiff_t>(x) * n, static_cast<std::size_t>(n));
    return v;
}

template <class Impl>
void write(vg::image_unified<Impl>& image, int x, int y, std::uint64_t v)
{
    int const n = image.bytes_per_pixel();
    std::memcpy(image.data_row(y) + static_cast<std::ptrdiff_t>(x) * n, &v, static_cast<std::size_t>(n));
}

// A distinct value per position that uses every byte of the pixel.
inline std::uint64_t pattern(int x, int y, int salt = 0)
{
    std::uint64_t const v = static_cast<std::uint64_t>(x * 7 + y * 131 + salt + 1) * 0x9E3779B97F4A7C15ull;
    return v ^ (v >> 29);
}

template <class Impl>
vg::image_unified<Impl> make(int w, int h, int salt = 0)
{
    vg::image_unified<Impl> image(w, h, false);
    int const n = image.bytes_per_pixel();
    std::uint64_t const mask = n >= 8 ? ~0ull : ((1ull << (8 * n)) - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            write(image, x, y, pattern(x, y, salt) & mask);
    return image;
}

}  // namespace image_kinds
