#pragma once
// The built-in desaturation LUTs of the key colours: 17 x 17 x 17 packed
// colours (0xAARRGGBB), element b + 17 * (g + 17 * r).

#include <QString>

#include <array>
#include <cstdint>

using desaturation_grid = std::array<std::uint32_t, 17 * 17 * 17>;

// Reads a .3dl file (or resource) into `grid`, resampling other edge lengths
// to 17 points. A file that cannot be opened leaves an all-zero grid; a
// refused file throws vg::exception and leaves `grid` as it was.
void load_desaturation_lut(desaturation_grid& grid, QString const& path);
