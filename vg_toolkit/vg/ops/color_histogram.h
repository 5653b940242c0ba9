#pragma once
// 256-bin histogram of a mask shot with its black and white points.
//
// Bins are kept in reversed order: display bin q holds the samples of value
// 255 - q, so the dark subject of a back-lit shot sits at the right-hand end
// and the lit background at the left. Points are bin positions / 255 in that
// order; after a finished search value_white >= value_black. A point that a
// search does not find keeps its previous value.
//
// Counting is exact in integers (a 50 MP shot with a clipped background
// passes the 2^24 samples per bin that a float counter can hold); the
// fractions are taken in single precision from the exact counts.

#include <vg/core/image_access.h>

#include <array>
#include <cstdint>

namespace vg {

class image_freeimage;
class scoped_timer;
template <class Impl>
class image_unified;

class color_histogram {
public:
    color_histogram();

    // One sample per byte of a grey view.
    void calculate_w8(image_access<pixel_w> view);
    // One grey sample per 32-bit pixel (the blue byte; a grey mask converted
    // to 32 bits has equal channels).
    void calculate_argb32(image_access<pixel_argb> view);
    // Key-colour strength (2k - a - b) / 2 per 32-bit pixel, 0 when negative;
    // key 1 red, 2 green, anything else blue. Throws vg::exception on an
    // image without 4 bytes per pixel.
    void calculate_chroma(image_unified<image_freeimage> const& image, int key);

    // Display copy: fraction of samples per reversed bin, scaled so that the
    // tallest bin is 1 once the search finishes.
    std::array<float, 256> bins{};
    float value_white = 1.0f;
    float value_black = 0.0f;

    // The search on given counts (counts[v] = samples of value v); the
    // calculate_* entries end here. Display values from 0.001 up to
    // display_floor are raised to it so that sparse bins stay visible. A
    // given timer is restarted before the final scaling.
    void evaluate(std::array<std::uint64_t, 256> const& counts, double display_floor,
                  scoped_timer* timer = nullptr);
};

}  // namespace vg
