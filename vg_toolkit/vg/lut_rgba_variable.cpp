/*
 * Builds the default table, a 17-point identity whose entries hold their own grid position scaled
 * to 0..1.
 */
#include "vg/lut_rgba_variable.h"

#include <cstddef>

namespace vg {

lut_rgba_variable::lut_rgba_variable() : edge(17)
{
    std::size_t const n = edge;
    entries.resize(n * n * n);
    // Dividing by 16, not 17, puts the last point at exactly 1.
    float const last = float(edge - 1);
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t b = 0; b < n; ++b)
                entries[b + n * (g + n * r)] = entry{float(b) / last, float(g) / last, float(r) / last, 1.f};
}

}  // namespace vg
