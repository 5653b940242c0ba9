// Scalar steps of the mask layer bodies, included inside the anonymous
// namespace of mask_layers_sse2.cpp and mask_layers_avx2.cpp so that each
// unit keeps its own copy (no shared inline code between the two builds).
// The including unit provides <immintrin.h> or <smmintrin.h>, <cstdint>,
// <cstring> and mask_layers.h.

inline int clamp_byte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Round to nearest, ties to even, as the vector conversions do.
inline int rounded(float v) { return _mm_cvtss_si32(_mm_set_ss(v)); }

// The mask value of a source value v (255 - mask shot, or the key value).
inline int mapped(mask_thresholds const& t, bool chroma_key, int v)
{
    int r;
    if (!chroma_key) {
        if (v < t.middle)
            r = rounded(static_cast<float>(v - t.black > 0 ? v - t.black : 0) * t.below);
        else if (v > t.white)
            r = 255;
        else
            r = 128 + rounded(static_cast<float>(v - t.middle) * t.above);
    } else if (t.middle <= v && v < t.white) {
        r = 128 + rounded(static_cast<float>(v - t.middle) * t.above);
    } else if (t.black < v && v < t.middle) {
        r = rounded(static_cast<float>(v - t.black) * t.below);
    } else {
        r = v >= t.white ? 255 : 0;
    }
    return clamp_byte(r);
}

// The key value of a photo pixel: 255 less the key channel's excess over
// the other two, plus half their difference.
inline int key_value(std::uint32_t p, int key_channel)
{
    int const k = static_cast<int>((p >> (8 * key_channel)) & 255u);
    int const o1 = static_cast<int>((p >> (8 * (key_channel == 2 ? 1 : 2))) & 255u);
    int const o2 = static_cast<int>((p >> (8 * (key_channel == 0 ? 1 : 0))) & 255u);
    int const excess = clamp_byte((2 * k - o1 - o2) >> 1);
    int const spread = o1 > o2 ? o1 - o2 : o2 - o1;
    return clamp_byte(255 - excess + (spread >> 1));
}

inline unsigned char merged(unsigned char target, unsigned char layer)
{
    return layer == 127 ? target : static_cast<unsigned char>(clamp_byte(target + 2 * layer - 255));
}

// The columns of row y that lie in the output rectangle after the shift
// ([first, last], empty when first > last), or none when the row is out.
inline void row_span(mask_update_plan const& p, int y, int& first, int& last)
{
    double const sy = static_cast<double>(y) + p.shift_y;
    if (!(p.row_top <= sy && sy <= p.row_bottom)) {
        first = 0;
        last = -1;
        return;
    }
    long const a = static_cast<long>(p.column_first) - p.shift_x;
    long const b = static_cast<long>(p.column_last) - p.shift_x;
    first = static_cast<int>(a < 0 ? 0 : a);
    last = static_cast<int>(b > p.width - 1 ? p.width - 1 : b);
}

// Rows y1 .. y2 of a mask update. Runs supplies the unit's vector runs:
// Runs::rotated(mask bytes, out, n, plan) maps 255 - mask, Runs::key(photo
// pixels, out, n, plan) maps the key value.
template <class Runs>
void update_mask_rows_with(mask_update_plan const& p, int y1, int y2)
{
    int const off_plane = mapped(p.t, p.chroma_key, 0);  // mask 255 beside the rotated plane
    for (int y = y1; y <= y2; ++y) {
        unsigned char* out = p.target + static_cast<std::ptrdiff_t>(y) * p.target_pitch;
        int first = 0;
        int last = -1;
        row_span(p, y, first, last);
        if (first > last) {
            std::memset(out, 0, static_cast<std::size_t>(p.width));
            continue;
        }
        std::memset(out, 0, static_cast<std::size_t>(first));
        std::memset(out + last + 1, 0, static_cast<std::size_t>(p.width - 1 - last));
        if (p.chroma_key) {
            Runs::key(p.photo + static_cast<std::ptrdiff_t>(y) * p.photo_pitch + first, out + first, last - first + 1,
                      p);
            continue;
        }
        int const sy = y + p.shift_y;
        if (sy < 0 || sy >= p.rotated_height) {
            std::memset(out + first, off_plane, static_cast<std::size_t>(last - first + 1));
            continue;
        }
        // Columns whose shifted column lies on the rotated plane.
        long const a = -static_cast<long>(p.shift_x);
        long const b = static_cast<long>(p.rotated_width) - 1 - p.shift_x;
        int const on_first = static_cast<int>(a > first ? a : first);
        int const on_last = static_cast<int>(b < last ? b : last);
        if (on_first > on_last) {
            std::memset(out + first, off_plane, static_cast<std::size_t>(last - first + 1));
            continue;
        }
        std::memset(out + first, off_plane, static_cast<std::size_t>(on_first - first));
        unsigned char const* source = p.rotated + static_cast<std::ptrdiff_t>(sy) * p.rotated_pitch;
        Runs::rotated(source + on_first + p.shift_x, out + on_first, on_last - on_first + 1, p);
        std::memset(out + on_last + 1, off_plane, static_cast<std::size_t>(last - on_last));
    }
}
