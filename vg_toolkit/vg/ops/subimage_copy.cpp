/*
 * Cuts a w by h window with its corner at (x, y) out of a one- or four-byte raster, writing `fill`
 * wherever the window leaves the source. The column overlap is computed once and serves every row.
 */
#include <vg/image/image_unified.h>

#include <cstring>

namespace vg {

template <class Impl>
image_unified<Impl> image_ops_shadow<Impl>::cropped(int x, int y, int w, int h, unsigned char fill) const
{
    constexpr int n = simple_bytes_v<Impl>;
    static_assert(n == 1 || n == 4, "the sub-image copy exists for the one- and four-byte raster kinds");

    Impl const& source = self().impl;
    int const sw = source.width_;
    int const sh = source.height_;
    // A non-positive size means the full source size, not what remains beyond x or y.
    if (w <= 0)
        w = sw;
    if (h <= 0)
        h = sh;

    image_unified<Impl> result(std::in_place, w, h);
    if (w <= 0 || h <= 0)
        return result;

    // The part of each result row that lies over source columns.
    std::int64_t const first = std::min<std::int64_t>(std::max<std::int64_t>(-std::int64_t(x), 0), w);
    // With sw = 100 and w = 50, x = -10 gives 10..50 and x = 90 gives 0..10. At x = 120 the lower
    // bound `first` lifts -20 to 0, so the unsigned copy length cannot wrap.
    std::int64_t const end = std::max<std::int64_t>(std::min<std::int64_t>(std::int64_t(sw) - x, w), first);
    std::size_t const row_bytes = std::size_t(w) * n;

    for (int i = 0; i < h; ++i) {
        auto* out = reinterpret_cast<unsigned char*>(result.impl.data_row(i));
        // 64-bit, so that y + i cannot overflow int.
        std::int64_t const sy = std::int64_t(y) + i;
        if (sy < 0 || sy >= sh || first == end) {
            std::memset(out, fill, row_bytes);
            continue;
        }
        // Four-byte pixels get `fill` in all four bytes, alpha included.
        std::memset(out, fill, std::size_t(first) * n);
        std::memcpy(out + first * n,
                    reinterpret_cast<unsigned char const*>(source.data_row(int(sy))) + (std::int64_t(x) + first) * n,
                    std::size_t(end - first) * n);
        std::memset(out + end * n, fill, std::size_t(w - end) * n);
    }
    return result;
}

template image_unified<image_simple<1, unsigned char>>
image_ops_shadow<image_simple<1, unsigned char>>::cropped(int, int, int, int, unsigned char) const;
template image_unified<image_simple<4, unsigned char>>
image_ops_shadow<image_simple<4, unsigned char>>::cropped(int, int, int, int, unsigned char) const;

}  // namespace vg
