/*
 * Blends the eight grid corners around a colour, one byte channel at a time, rounding to whole
 * numbers after every step. Each input channel is first split into a cell and a weight; if all
 * three land on nodes, the grid entry is returned directly. The table fill calls the same lookup
 * for every colour, so a filled table and single lookups agree bit for bit.
 */
#include <vg/lut/lut_trilinear.h>

#include <vg/image/image_threaded_process.h>

#include <QRect>

#include <cmath>

namespace vg {

namespace {

// node is the lower corner of a cell, 0..15, so node + 1 always exists.
struct axis {
    int node;
    int weight;  // in 1/256
    bool on_node;
};

// 100 gives node 6 and weight 64; 255 is raised to 256 and gives node 15 with weight 256.
inline axis axis_of(int v)
{
    if (v > 246)
        ++v;
    v = v < 0 ? 0 : (v > 256 ? 256 : v);
    if (v == 256)
        return {15, 256, true};  // never step past node 16
    return {v >> 4, (v & 15) * 16, (v & 15) == 0};
}

// lo + rint((hi - lo) * w / 256) in single precision; rint rounds half to even.
inline int lerp(int lo, int hi, int weight)
{
    // lerp(0, 5, 128) is 2.5 and rounds to 2, while lerp(0, 255, 64) is 63.75 and rounds to 64.
    float const f = float(hi - lo) * float(weight * 0.00390625);
    return lo + int(std::nearbyint(f));
}

inline int byte_of(std::uint32_t c, int shift)
{
    return int((c >> shift) & 255u);
}

}  // namespace

std::uint32_t lut17_lookup_trilinear(std::uint32_t const* grid, int r, int g, int b)
{
    axis const ar = axis_of(r);
    axis const ag = axis_of(g);
    axis const ab = axis_of(b);
    // With weights of 0 or 256 the lerps would return the same corner exactly, so this only saves
    // work.
    if (ar.on_node && ag.on_node && ab.on_node) {
        int const nr = ar.node + (ar.weight == 256 ? 1 : 0);
        int const ng = ag.node + (ag.weight == 256 ? 1 : 0);
        int const nb = ab.node + (ab.weight == 256 ? 1 : 0);
        return grid[nr * 289 + ng * 17 + nb];
    }

    // The largest base is 15 * 289 + 15 * 17 + 15 = 4605, and 4605 + 307 = 4912 is the last entry
    // of the grid.
    int const base = ar.node * 289 + ag.node * 17 + ab.node;
    std::uint32_t const c000 = grid[base];              // (nr,     ng,     nb)
    std::uint32_t const c001 = grid[base + 1];
    std::uint32_t const c010 = grid[base + 17];         // (nr,     ng + 1, nb)
    std::uint32_t const c011 = grid[base + 18];
    std::uint32_t const c100 = grid[base + 289];        // (nr + 1, ng,     nb)
    std::uint32_t const c101 = grid[base + 290];
    std::uint32_t const c110 = grid[base + 306];        // (nr + 1, ng + 1, nb)
    std::uint32_t const c111 = grid[base + 307];

    std::uint32_t result = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // B first, then R, then G: the order decides the rounding.
        int const b00 = lerp(byte_of(c000, shift), byte_of(c001, shift), ab.weight);
        int const b01 = lerp(byte_of(c010, shift), byte_of(c011, shift), ab.weight);
        int const b10 = lerp(byte_of(c100, shift), byte_of(c101, shift), ab.weight);
        int const b11 = lerp(byte_of(c110, shift), byte_of(c111, shift), ab.weight);
        int const g0 = lerp(b00, b10, ar.weight);
        int const g1 = lerp(b01, b11, ar.weight);
        int const v = lerp(g0, g1, ag.weight);
        result |= std::uint32_t(v & 255) << shift;
    }
    return result;
}

void lut17_fill_table_trilinear(std::uint32_t const* grid, std::uint32_t* table)
{
    // One row of the rectangle is one value of R with its 65536 colours; bands write separate rows
    // and only read the grid, so they need no locking.
    image_threaded_process<0>(
        QRect(0, 0, 65536, 256),
        [grid, table](QRect band) {
            for (int r = band.top(); r <= band.bottom(); ++r) {
                std::uint32_t* row = table + (std::int64_t(r) << 16);
                for (int g = 0; g < 256; ++g)
                    for (int b = 0; b < 256; ++b)
                        row[g << 8 | b] = lut17_lookup_trilinear(grid, r, g, b);
            }
        },
        false);
}

}  // namespace vg
