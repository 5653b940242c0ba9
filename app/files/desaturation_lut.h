#pragma once
// The built-in desaturation tables of the chroma-key variant: one 17 x 17 x 17
// grid of packed colours (element b + 17 x (g + 17 x r)) per keying colour.

#include <QString>

#include <array>
#include <cstdint>

using desaturation_grid = std::array<std::uint32_t, 17 * 17 * 17>;

// Reads the ".3dl" table at `path` into `grid`; a table that cannot be
// opened leaves zeros.
void load_desaturation_lut(desaturation_grid& grid, QString const& path);
