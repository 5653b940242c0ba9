#pragma once
// Fixtures of the mask filter tests: plain pixel grids, the same grid in
// every storage kind, the band split of the band loop, and the two output
// conversions, written independently of the kernels.

#include <vg/core/cpu_features.h>
#include <vg/image/image_unified.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace mask_test {

// Row-major pixels, `bpp` bytes each, no padding.
struct grid {
    int w = 0;
    int h = 0;
    int bpp = 1;
    std::vector<std::uint8_t> px;

    grid() = default;
    grid(int w_, int h_, int bpp_, std::uint8_t fill = 0)
        : w(w_), h(h_), bpp(bpp_), px(static_cast<std::size_t>(w_) * h_ * bpp_, fill)
    {
    }
    std::uint8_t& at(int x, int y, int c = 0) { return px[(static_cast<std::size_t>(y) * w + x) * bpp + c]; }
    std::uint8_t at(int x, int y, int c = 0) const { return px[(static_cast<std::size_t>(y) * w + x) * bpp + c]; }
    bool operator==(grid const& o) const { return w == o.w && h == o.h && bpp == o.bpp && px == o.px; }
};

// Values that exercise the rules: runs of 0 and 255 among random values.
inline grid random_grid(int w, int h, int bpp, unsigned seed, int zero_percent = 15)
{
    grid g(w, h, bpp);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    for (auto& v : g.px) {
        int const p = percent(rng);
        v = static_cast<std::uint8_t>(p < zero_percent ? 0 : (p < 2 * zero_percent + 10 ? 255 : any(rng)));
    }
    return g;
}

// A mask-like grid: an opaque disc with a ragged rim on a transparent
// ground, a few holes inside; long flat runs as well as edges.
inline grid disc_grid(int w, int h, int bpp, unsigned seed)
{
    grid g(w, h, bpp);
    std::mt19937 rng(seed);
    double const radius = 0.4 * std::min(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double const d = std::hypot(x - w / 2.0, y - h / 2.0);
            int v = d < radius ? 255 : (d < radius + 3 ? static_cast<int>(rng() & 255) : 0);
            if (v == 255 && rng() % 97 == 0)
                v = 0;
            for (int c = 0; c < bpp; ++c)
                g.at(x, y, c) = static_cast<std::uint8_t>(v);
        }
    return g;
}

template <class Impl>
vg::image_unified<Impl> make_image(grid const& g)
{
    if constexpr (vg::is_freeimage_v<Impl>) {
        vg::image_unified<Impl> image = g.bpp == 1 ? vg::image_unified<Impl>(std::in_place, g.w, g.h, vg::pixel_w(0))
                                                   : vg::image_unified<Impl>(std::in_place, g.w, g.h, false);
        for (int y = 0; y < g.h; ++y)
            std::memcpy(image.data_row(y), &g.px[static_cast<std::size_t>(y) * g.w * g.bpp],
                        static_cast<std::size_t>(g.w) * g.bpp);
        return image;
    } else if constexpr (vg::is_crossbreed_v<Impl>) {
        vg::image_unified<Impl> image(g.w, g.h, false);
        for (int y = 0; y < g.h; ++y)
            std::memcpy(image.impl.scanLine(y), &g.px[static_cast<std::size_t>(y) * g.w * 4],
                        static_cast<std::size_t>(g.w) * 4);
        return image;
    } else {
        vg::image_unified<Impl> image(g.w, g.h, false);
        if (!g.px.empty())
            std::memcpy(image.impl.data_, g.px.data(), g.px.size());
        return image;
    }
}

template <class Impl>
grid read_image(vg::image_unified<Impl> const& image, int bpp)
{
    grid g(image.width(), image.height(), bpp);
    for (int y = 0; y < g.h; ++y)
        std::memcpy(&g.px[static_cast<std::size_t>(y) * g.w * bpp], image.data_row(y),
                    static_cast<std::size_t>(g.w) * bpp);
    return g;
}

// Bands as the band loop cuts `extent` lines for `count` workers.
inline std::vector<std::pair<int, int>> bands(int extent, int count)
{
    std::vector<std::pair<int, int>> out;
    if (extent <= 0)
        return out;
    if (count == 1)
        return {{0, extent - 1}};
    int const size = extent / count;
    int start = 0;
    for (int i = 0; i < count - 1; ++i, start += size)
        if (size > 0)
            out.emplace_back(start, start + size - 1);
    out.emplace_back(start, extent - 1);
    return out;
}

inline int clamp_byte(long v) { return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)); }
inline int truncated(float v) { return clamp_byte(static_cast<long>(std::trunc(v))); }
inline int rounded(float v) { return clamp_byte(static_cast<long>(std::nearbyint(v))); }

// Window sum over positions i-r … i+r of a line, clamped into 0 … n-1.
template <class Sample>
long window_sum(Sample sample, int n, int i, int r)
{
    long s = 0;
    for (int k = i - r; k <= i + r; ++k)
        s += sample(k < 0 ? 0 : (k >= n ? n - 1 : k));
    return s;
}

// Whether the processor really runs AVX2 (HALVERN_SIMD does not matter here).
inline bool machine_has_avx2()
{
    return simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2;
}

inline std::vector<bool> paths()
{
    return machine_has_avx2() ? std::vector<bool>{false, true} : std::vector<bool>{false};
}

// Sizes around the vector widths, heights below 8 and above.
inline std::vector<std::pair<int, int>> awkward_sizes()
{
    std::vector<std::pair<int, int>> sizes;
    for (int w = 1; w <= 40; ++w)
        sizes.emplace_back(w, 1 + (w * 5) % 11);
    for (auto s : {std::pair{63, 17}, {64, 9}, {65, 33}, {65, 3}, {33, 40}, {16, 16}, {32, 24}, {7, 65}})
        sizes.push_back(s);
    return sizes;
}

inline std::string describe(int w, int h, int r, int count, bool avx2)
{
    return std::to_string(w) + "x" + std::to_string(h) + " r=" + std::to_string(r) +
           " workers=" + std::to_string(count) + (avx2 ? " avx2" : " sse2");
}

}  // namespace mask_test
