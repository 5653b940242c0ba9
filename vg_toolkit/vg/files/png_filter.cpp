// The PNG row filters: the scalar reference and the dispatch to the vector
// bodies.
#include <vg/files/png_filter.h>

#include <vg/core/cpu_features.h>
#include <vg/files/png_filter_steps.h>

#include <cstring>

namespace vg::png_filter {

namespace reference {

void apply(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
           unsigned char* out)
{
    // An unfiltered row needs neither `previous` nor `bpp`. As this is a memcpy, `row` and `out`
    // must not overlap.
    if (t == none) {
        std::memcpy(out, row, bytes);
        return;
    }
    filter_bytes(t, row, previous, 0, bytes, bpp, out);
}

// Makes two passes: the first only adds up costs, the second writes the winning filter's bytes, so
// `out` never holds a losing candidate.
type apply_best(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out)
{
    // Must start at zero because add_costs adds to it. Entry k belongs to filter type k + 1, as
    // `none` has no entry: cost[0] is Sub, cost[3] is Paeth.
    std::uint64_t cost[4] = {};
    add_costs(row, previous, 0, bytes, bpp, cost);
    type const chosen = cheapest(cost);
    filter_bytes(chosen, row, previous, 0, bytes, bpp, out);
    return chosen;
}

void read_row(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue, unsigned char* out)
{
    read_bytes(in, 0, bytes, channels, swap_red_blue, out);
}

}  // namespace reference

void apply(type t, unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
           unsigned char* out)
{
    // The test is made once per row, not per pixel.
    if (simd_availability::instance().avx2)
        apply_avx2(t, row, previous, bytes, bpp, out);
    else
        apply_sse2(t, row, previous, bytes, bpp, out);
}

type apply_best(unsigned char const* row, unsigned char const* previous, std::size_t bytes, unsigned bpp,
                unsigned char* out)
{
    if (simd_availability::instance().avx2)
        return apply_best_avx2(row, previous, bytes, bpp, out);
    // The caller has to keep the returned type, since a PNG decoder needs it in front of the row
    // to undo the filter.
    return apply_best_sse2(row, previous, bytes, bpp, out);
}

void read_row(unsigned char const* in, std::size_t bytes, unsigned channels, bool swap_red_blue, unsigned char* out)
{
    if (simd_availability::instance().avx2)
        read_row_avx2(in, bytes, channels, swap_red_blue, out);
    else
        read_row_sse2(in, bytes, channels, swap_red_blue, out);
}

}  // namespace vg::png_filter
