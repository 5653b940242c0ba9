#pragma once
// The chroma-key LUT export: every 24-bit colour laid out as one 4096 x 4096
// image (pixel p is the colour p), keyed as a photo would be, rendered by the
// compositing, and written as the complete table of a .vglut file. These
// steps need no window; MainWindow::export_chroma_key_lut runs them.

#include <vg/image/image_unified.h>
#include <vg/lut/lut_rgba_variable.h>

#include <cstdint>

namespace chroma_key_export {

// side * side = 16,777,216 colours.
inline constexpr int side = 4096;

// The black/white point optimiser's values (0..1) and the key colour
// (1 red, 2 green, any other value blue).
struct key_settings {
    float black = 0;
    float white = 1;
    float midrange = 0.5f;
    int key_colour = 2;
};

// The optimiser's points on the 0..255 scale; the spans below and above the
// midrange are never 0.
struct key_thresholds {
    int black = 0;
    int white = 255;
    int mid = 127;
    int low_span = 127;
    int high_span = 128;
};
key_thresholds thresholds_of(key_settings const& settings);

// The key mask value of one colour: 0 for the key colour itself, 255 far
// from it.
std::uint8_t key_alpha(key_thresholds const& thresholds, int key_colour, int r, int g, int b);

// Pixel p becomes 0xFF000000 | p (bytes b, g, r, 255). `cube` is side x side.
void fill_colour_cube(vg::image_unified_argb32& cube);

// key_alpha of every cube pixel into `mask` (same size as the cube).
void fill_key_mask(vg::image_unified_w8& mask, vg::image_unified_argb32 const& cube, key_settings const& settings);

// The complete table whose colour p is rendered pixel p; the float entries
// a complete table never reads are not allocated. `rendered` must be a
// side x side ARGB32 image.
vg::lut_rgba_variable lut_of_render(vg::image_unified_crossbreed const& rendered);

}  // namespace chroma_key_export
