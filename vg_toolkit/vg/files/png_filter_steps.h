#pragma once
// The scalar steps of the PNG row filters, one byte at a time: the whole of
// the reference bodies and the heads and tails of the vector ones. Included
// into each unit inside an anonymous namespace, so that the copy compiled
// for AVX2 never reaches a baseline caller through the linker.

#include <vg/files/png_filter.h>

#include <cstddef>
#include <cstdint>

namespace {

inline int paeth_predictor(int a, int b, int c)
{
    int const p = a + b - c;
    int const pa = p > a ? p - a : a - p;
    int const pb = p > b ? p - b : b - p;
    int const pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// The residual of byte i of `row` under filter t.
inline unsigned char filtered_byte(vg::png_filter::type t, unsigned char const* row, unsigned char const* previous,
                                   std::size_t i, unsigned bpp)
{
    int const x = row[i];
    int const a = i >= bpp ? row[i - bpp] : 0;
    int const b = previous[i];
    int const c = i >= bpp ? previous[i - bpp] : 0;
    switch (t) {
    case vg::png_filter::sub: return static_cast<unsigned char>(x - a);
    case vg::png_filter::up: return static_cast<unsigned char>(x - b);
    case vg::png_filter::average: return static_cast<unsigned char>(x - ((a + b) >> 1));
    case vg::png_filter::paeth: return static_cast<unsigned char>(x - paeth_predictor(a, b, c));
    default: return static_cast<unsigned char>(x);
    }
}

inline unsigned magnitude(unsigned char residual)
{
    int const v = static_cast<signed char>(residual);
    return static_cast<unsigned>(v < 0 ? -v : v);
}

// Bytes first..end-1 filtered with t into out.
inline void filter_bytes(vg::png_filter::type t, unsigned char const* row, unsigned char const* previous,
                         std::size_t first, std::size_t end, unsigned bpp, unsigned char* out)
{
    for (std::size_t i = first; i < end; ++i)
        out[i] = filtered_byte(t, row, previous, i, bpp);
}

// Adds the magnitudes of bytes first..end-1 under Sub, Up, Average and Paeth.
inline void add_costs(unsigned char const* row, unsigned char const* previous, std::size_t first, std::size_t end,
                      unsigned bpp, std::uint64_t cost[4])
{
    for (std::size_t i = first; i < end; ++i)
        for (int k = 0; k < 4; ++k)
            cost[k] += magnitude(filtered_byte(static_cast<vg::png_filter::type>(k + 1), row, previous, i, bpp));
}

// The first filter of the smallest cost, in the order Sub, Up, Average, Paeth.
inline vg::png_filter::type cheapest(std::uint64_t const cost[4])
{
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (cost[k] < cost[best])
            best = k;
    return static_cast<vg::png_filter::type>(best + 1);
}

inline void read_bytes(unsigned char const* in, std::size_t first, std::size_t end, unsigned channels,
                       bool swap_red_blue, unsigned char* out)
{
    if (!swap_red_blue) {
        for (std::size_t i = first; i < end; ++i)
            out[i] = in[i];
        return;
    }
    for (std::size_t i = first; i < end; i += channels) {
        out[i] = in[i + 2];
        out[i + 1] = in[i + 1];
        out[i + 2] = in[i];
        if (channels == 4)
            out[i + 3] = in[i + 3];
    }
}

}  // namespace
