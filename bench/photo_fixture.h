#pragma once
// A synthetic 24 MP "photo" for the benchmarks: smooth gradients and soft
// shapes with a little sensor-like noise, so that codecs see realistic
// compressibility rather than flat colour or pure noise.

#include <vg/image/image_unified.h>

#include <cmath>
#include <cstdint>

namespace bench_fixture {

constexpr int photo_width = 6000;
constexpr int photo_height = 4000;

// The picture without its noise, unclamped.
inline double clean_channel(int x, int y, int c)
{
    double const fx = x / static_cast<double>(photo_width);
    double const fy = y / static_cast<double>(photo_height);
    double const dx = fx - 0.5 - 0.05 * c;
    double const dy = fy - 0.45;
    double const subject = std::exp(-(dx * dx + dy * dy) * 18.0);
    return 40.0 + 120.0 * fy + 80.0 * subject + 25.0 * std::sin(fx * 9.0 + c) * std::cos(fy * 7.0);
}

inline unsigned char channel(int x, int y, int c, std::uint32_t& noise)
{
    noise = noise * 1664525u + 1013904223u;
    double const v = clean_channel(x, y, c) + static_cast<double>(noise >> 29) - 3.5;
    return static_cast<unsigned char>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// A mask value at (x, y) of the photo: an opaque disc of radius 1500 in the
// middle, a rim out to radius 1600 of random values (one draw from `rng` per
// rim pixel), 0 outside.
template <class Rng>
unsigned disc_mask_value(int x, int y, Rng& rng)
{
    long const dx = x - photo_width / 2;
    long const dy = y - photo_height / 2;
    long const d = dx * dx + dy * dy;
    return d < 1500L * 1500L ? 255u : (d < 1600L * 1600L ? static_cast<unsigned>(rng() & 255u) : 0u);
}

// 32-bit B,G,R,A, opaque.
inline vg::image_unified_freeimage photo_32()
{
    vg::image_unified_freeimage image(photo_width, photo_height, true);
    std::uint32_t noise = 1;
    for (int y = 0; y < photo_height; ++y) {
        unsigned char* row = image.data_row(y);
        for (int x = 0; x < photo_width; ++x)
            for (int c = 0; c < 3; ++c)
                row[4 * x + 2 - c] = channel(x, y, c, noise);
    }
    return image;
}

// 64-bit RGBA16 with the same picture in the high bytes.
inline vg::image_unified_freeimage photo_64()
{
    vg::image_unified_freeimage image;
    image.impl.bitmap = FreeImage_AllocateT(FIT_RGBA16, photo_width, photo_height, 64);
    std::uint32_t noise = 1;
    for (int y = 0; y < photo_height; ++y) {
        auto* row = reinterpret_cast<FIRGBA16*>(image.data_row(y));
        for (int x = 0; x < photo_width; ++x) {
            row[x].red = static_cast<WORD>(channel(x, y, 0, noise) * 257);
            row[x].green = static_cast<WORD>(channel(x, y, 1, noise) * 257);
            row[x].blue = static_cast<WORD>(channel(x, y, 2, noise) * 257);
            row[x].alpha = 65535;
        }
    }
    return image;
}

}  // namespace bench_fixture
