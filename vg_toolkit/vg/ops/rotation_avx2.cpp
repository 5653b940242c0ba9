// AVX2 rotation bodies: blocks of 8 pixels whose neighbour pairs are read
// with plain loads, then a tail of 1 to 8 pixels with the scalar steps. The
// three-byte kind has no blocks here.
#include <vg/ops/rotation.h>

#include <immintrin.h>

#include <math.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vg {
namespace rotation {
namespace {

#include <vg/ops/rotation_scalar.h>

struct block_geometry {
    __m256 sx;
    __m256 sy;
};

// See positions_of_block (rotation_sse2.cpp).
inline block_geometry positions_of_block8(frame const& f, int x, float s_dy, float c_dy)
{
    __m256i const columns = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 const dx = _mm256_sub_ps(_mm256_cvtepi32_ps(columns), _mm256_set1_ps(f.cx));
    __m256 const c_dx = _mm256_mul_ps(_mm256_set1_ps(f.c), dx);
    __m256 const ns_dx = _mm256_mul_ps(_mm256_set1_ps(-f.s), dx);
    __m256 const sx = _mm256_add_ps(_mm256_set1_ps(f.cx), _mm256_add_ps(c_dx, _mm256_set1_ps(s_dy)));
    __m256 const sy = _mm256_add_ps(_mm256_set1_ps(f.cy), _mm256_add_ps(_mm256_set1_ps(c_dy), ns_dx));
    return {sx, sy};
}

// See clamp_positions.
inline __m256 clamp_positions8(__m256 v, float max)
{
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(max));
}

// Pixel indices y * w + x of the nearest neighbours, rounded to even
// (see block_nearest).
inline __m256i nearest_indices8(frame const& f, block_geometry const& g, int w)
{
    __m256i const xi = _mm256_cvtps_epi32(clamp_positions8(g.sx, f.max_x));
    __m256i const yi = _mm256_cvtps_epi32(clamp_positions8(g.sy, f.max_y));
    return _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(w)), xi);
}

// Eight int lanes 0..255 to eight bytes, unsigned saturation.
inline void store_bytes8(unsigned char* out, __m256i v)
{
    __m128i const words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

// Bilinear block of 32-bit pixels. The two columns of a neighbour pair are
// adjacent, so each source row is fetched as 8-byte pairs (x0, x0 + 1),
// one load per pair. Where x0 + 1 lies past the last column
// (or x0 before the first) both neighbours are the edge pixel, as the
// clamped columns give; the pair is read inside the row and the other half
// copied over. Requires w >= 2.
struct pair_rows {
    __m256i left;   // the pixel at x0, clamped, per lane
    __m256i right;  // the pixel at x0 + 1, clamped
};

inline pair_rows fetch_pairs(long long const* pixels, __m256i row_start, __m256i pair_start, __m256 past_right,
                             __m256 before_left)
{
    // Eight 8-byte loads: the addresses lie close together along a row, and
    // plain loads beat gathers of the same eight pairs.
    alignas(32) int index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), _mm256_add_epi32(row_start, pair_start));
    auto pair = [pixels](int i) {
        return _mm_loadl_epi64(reinterpret_cast<__m128i const*>(reinterpret_cast<int const*>(pixels) + i));
    };
    auto two = [&](int i, int j) {
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(pair(i)),
                                             reinterpret_cast<double const*>(reinterpret_cast<int const*>(pixels) + j)));
    };
    // Lanes 0, 1, 4, 5 in one vector and 2, 3, 6, 7 in the other: the
    // shuffles below then give the lanes back in order.
    __m256i const a = _mm256_setr_m128i(two(index[0], index[1]), two(index[4], index[5]));
    __m256i const b = _mm256_setr_m128i(two(index[2], index[3]), two(index[6], index[7]));
    __m256 const fa = _mm256_castsi256_ps(a);
    __m256 const fb = _mm256_castsi256_ps(b);
    __m256 left = _mm256_shuffle_ps(fa, fb, 0x88);
    __m256 right = _mm256_shuffle_ps(fa, fb, 0xdd);
    left = _mm256_blendv_ps(left, right, past_right);
    right = _mm256_blendv_ps(right, left, before_left);
    return {_mm256_castps_si256(left), _mm256_castps_si256(right)};
}

// Byte `channel` of every 32-bit lane as a float.
inline __m256 channel_of(__m256i words, __m256i pick)
{
    return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(words, pick));
}

// Clamped neighbours of any block (see fetch_pairs).
inline void clamped_pairs_argb(frame const& f, __m256 x0, __m256 y0, int w, long long const* pairs, pair_rows& top,
                               pair_rows& bottom)
{
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256i const width = _mm256_set1_epi32(w);
    __m256i const row_a = _mm256_mullo_epi32(_mm256_cvttps_epi32(clamp_positions8(y0, f.max_y)), width);
    __m256i const row_b =
        _mm256_mullo_epi32(_mm256_cvttps_epi32(clamp_positions8(_mm256_add_ps(y0, one), f.max_y)), width);
    __m256i const pair_start = _mm256_cvttps_epi32(clamp_positions8(x0, f.max_x - 1.0f));
    __m256 const past_right = _mm256_cmp_ps(x0, _mm256_set1_ps(f.max_x), _CMP_GE_OQ);
    // NaN counts as before the left edge: both neighbours at column 0.
    __m256 const before_left = _mm256_cmp_ps(x0, _mm256_setzero_ps(), _CMP_NGE_UQ);
    top = fetch_pairs(pairs, row_a, pair_start, past_right, before_left);
    bottom = fetch_pairs(pairs, row_b, pair_start, past_right, before_left);
}

// The floor of a block's source positions and the columns and rows its
// first and last lanes (the block's corners along a row) fall in.
struct block_span {
    explicit block_span(block_geometry const& g)
        : x0(_mm256_floor_ps(g.sx)),
          y0(_mm256_floor_ps(g.sy)),
          xi(_mm256_cvttps_epi32(x0)),
          yi(_mm256_cvttps_epi32(y0)),
          column(std::min(_mm256_cvtsi256_si32(xi), _mm256_extract_epi32(xi, 7))),
          column_end(std::max(_mm256_cvtsi256_si32(xi), _mm256_extract_epi32(xi, 7))),
          row(std::min(_mm256_cvtsi256_si32(yi), _mm256_extract_epi32(yi, 7))),
          row_end(std::max(_mm256_cvtsi256_si32(yi), _mm256_extract_epi32(yi, 7)))
    {
    }
    __m256 x0;
    __m256 y0;
    __m256i xi;
    __m256i yi;
    int column;
    int column_end;
    int row;
    int row_end;
};

// A block inside the source whose columns span at most 8 pixels and whose
// rows differ by at most one (see bilinear_w8x8) reads each of the rows R to
// R + 2 as two 8-pixel loads, from its leftmost column and the one after,
// and picks every lane's pair out of them with one permutation each. The
// loads stay inside the pixel block: the last starts two rows before the
// end at the latest. Other blocks take the clamped pairs.
inline __m256i bilinear_argb8(frame const& f, block_geometry const& g, int w, int h, long long const* pairs)
{
    auto const [x0, y0, xi, yi, column, column_end, row, row_end] = block_span(g);
    pair_rows top;
    pair_rows bottom;
    // (NaN and huge positions convert to INT_MIN and fail the first test.)
    if (column >= 0 && row >= 0 && column_end <= w - 2 && row_end <= h - 3 && column_end - column <= 7 &&
        row_end - row <= 1) {
        int const* at = reinterpret_cast<int const*>(pairs) + static_cast<std::ptrdiff_t>(row) * w + column;
        // The source is read along a slant that the hardware does not
        // foresee: ask now for the row that the next result row reads
        // (prefetches never fault).
        _mm_prefetch(reinterpret_cast<char const*>(at + static_cast<std::ptrdiff_t>(3) * w + 16), _MM_HINT_T0);
        __m256i const offset = _mm256_sub_epi32(xi, _mm256_set1_epi32(column));
        auto const window = [&](int const* from) {
            __m256i const here = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(from));
            __m256i const next = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(from + 1));
            return pair_rows{_mm256_permutevar8x32_epi32(here, offset), _mm256_permutevar8x32_epi32(next, offset)};
        };
        pair_rows const r0 = window(at);
        pair_rows const r1 = window(at + w);
        // Row R + 2 only when the block spans two rows.
        pair_rows const r2 = window(at + static_cast<std::ptrdiff_t>(1 + row_end - row) * w);
        // All ones in the lanes whose rows are R + 1 and R + 2.
        __m256i const lower = _mm256_sub_epi32(_mm256_set1_epi32(row), yi);
        top = {_mm256_blendv_epi8(r0.left, r1.left, lower), _mm256_blendv_epi8(r0.right, r1.right, lower)};
        bottom = {_mm256_blendv_epi8(r1.left, r2.left, lower), _mm256_blendv_epi8(r1.right, r2.right, lower)};
    } else {
        clamped_pairs_argb(f, x0, y0, w, pairs, top, bottom);
    }

    __m256 const one = _mm256_set1_ps(1.0f);
    __m256 const fx = _mm256_sub_ps(g.sx, x0);
    __m256 const fy = _mm256_sub_ps(g.sy, y0);
    __m256 const gx = _mm256_sub_ps(one, fx);
    __m256 const gy = _mm256_sub_ps(one, fy);
    __m256i const first_bytes = _mm256_setr_epi32(
        static_cast<int>(0x80808000u), static_cast<int>(0x80808004u), static_cast<int>(0x80808008u),
        static_cast<int>(0x8080800cu), static_cast<int>(0x80808000u), static_cast<int>(0x80808004u),
        static_cast<int>(0x80808008u), static_cast<int>(0x8080800cu));
    __m256i channel[4];
    for (int c = 0; c < 4; ++c) {
        // pshufb indexes bytes within each 128-bit lane: byte c of dword k
        // is byte 4k + c.
        __m256i const pick = _mm256_add_epi32(first_bytes, _mm256_set1_epi32(c));
        // The float form: the pairs of a column first, then the columns.
        __m256 const a = _mm256_add_ps(_mm256_mul_ps(gy, channel_of(top.left, pick)),
                                       _mm256_mul_ps(fy, channel_of(bottom.left, pick)));
        __m256 const b = _mm256_add_ps(_mm256_mul_ps(gy, channel_of(top.right, pick)),
                                       _mm256_mul_ps(fy, channel_of(bottom.right, pick)));
        channel[c] = _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(gx, a), _mm256_mul_ps(fx, b)));
    }
    // The values lie in 0 … 255 (NaN positions give INT_MIN, which the
    // saturating packs turn to 0, as the limit would): bytes per channel,
    // then the 4 x 4 bytes of each 128-bit lane turned into pixels.
    __m256i const bytes = _mm256_packus_epi16(_mm256_packus_epi32(channel[0], channel[1]),
                                              _mm256_packus_epi32(channel[2], channel[3]));
    __m256i const to_pixels = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                               5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    return _mm256_shuffle_epi8(bytes, to_pixels);
}

// Bilinear block of one-byte pixels. As for 32-bit pixels the two columns
// of a neighbour pair are adjacent, so a pair is read in one go.
//
// Source positions are monotonic along a block (every step of their
// arithmetic is), so its first and last lanes hold the least and the
// greatest column and row. At the small angles of a straightening a block
// inside the source has all its pairs within 16 bytes of a row and spans at
// most two rows: three 16-byte loads (rows R to R + 2 from the leftmost
// pair) and byte shuffles then give all 32 neighbours, and no clamping
// applies. Other blocks clamp each neighbour and read each pair with a
// 16-bit load; where x0 + 1 lies past the last column (or x0 before the
// first) the pair is read inside the row and the edge byte copied over.
// Requires w >= 2.
struct byte_pairs {
    __m256i left;
    __m256i right;
};

inline __m256i pair_words(unsigned char const* pixels, __m256i index)
{
    alignas(32) int at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), index);
    auto word = [pixels](int i) {
        std::uint16_t v;
        std::memcpy(&v, pixels + i, 2);
        return static_cast<int>(v);
    };
    return _mm256_setr_epi32(word(at[0]), word(at[1]), word(at[2]), word(at[3]), word(at[4]), word(at[5]),
                             word(at[6]), word(at[7]));
}

inline void clamped_pairs_w8(frame const& f, __m256 x0, __m256 y0, int w, unsigned char const* pixels,
                             byte_pairs& top, byte_pairs& bottom)
{
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256i const width = _mm256_set1_epi32(w);
    __m256i const row_a = _mm256_mullo_epi32(_mm256_cvttps_epi32(clamp_positions8(y0, f.max_y)), width);
    __m256i const row_b =
        _mm256_mullo_epi32(_mm256_cvttps_epi32(clamp_positions8(_mm256_add_ps(y0, one), f.max_y)), width);
    __m256i const pair_start = _mm256_cvttps_epi32(clamp_positions8(x0, f.max_x - 1.0f));
    __m256i const past_right = _mm256_castps_si256(_mm256_cmp_ps(x0, _mm256_set1_ps(f.max_x), _CMP_GE_OQ));
    // NaN counts as before the left edge: both neighbours at column 0.
    __m256i const before_left = _mm256_castps_si256(_mm256_cmp_ps(x0, _mm256_setzero_ps(), _CMP_NGE_UQ));
    __m256i const low = _mm256_set1_epi32(0xff);
    auto const pairs_of = [&](__m256i rows) {
        __m256i const words = pair_words(pixels, _mm256_add_epi32(rows, pair_start));
        __m256i const left = _mm256_and_si256(words, low);
        __m256i const right = _mm256_srli_epi32(words, 8);
        __m256i const edge_left = _mm256_blendv_epi8(left, right, past_right);
        return byte_pairs{edge_left, _mm256_blendv_epi8(right, edge_left, before_left)};
    };
    top = pairs_of(row_a);
    bottom = pairs_of(row_b);
}

inline __m256i bilinear_w8x8(frame const& f, block_geometry const& g, int w, int h, unsigned char const* pixels)
{
    auto const [x0, y0, xi, yi, column, column_end, row, row_end] = block_span(g);
    byte_pairs top;
    byte_pairs bottom;
    // (NaN and huge positions convert to INT_MIN and fail the first test.)
    if (column >= 0 && row >= 0 && column_end <= w - 2 && row_end <= h - 2 && column_end - column <= 14 &&
        row_end - row <= 1) {
        unsigned char const* at = pixels + static_cast<std::ptrdiff_t>(row) * w + column;
        // The row that the next result row reads (see bilinear_argb8).
        _mm_prefetch(reinterpret_cast<char const*>(at + static_cast<std::ptrdiff_t>(3) * w + 16), _MM_HINT_T0);
        // Each row's 16 bytes in both halves: a byte shuffle then picks a
        // neighbour into the low byte of every 32-bit lane (0x80 clears the
        // other three).
        __m256i const r0 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(at)));
        __m256i const r1 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(at + w)));
        // Row R + 2 only when the block spans two rows (it is then inside).
        __m256i const r2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(
            reinterpret_cast<__m128i const*>(at + static_cast<std::ptrdiff_t>(1 + row_end - row) * w)));
        __m256i const left = _mm256_or_si256(_mm256_sub_epi32(xi, _mm256_set1_epi32(column)),
                                             _mm256_set1_epi32(static_cast<int>(0x80808000u)));
        __m256i const right = _mm256_add_epi32(left, _mm256_set1_epi32(1));
        // All ones in the lanes whose rows are R + 1 and R + 2.
        __m256i const lower = _mm256_sub_epi32(_mm256_set1_epi32(row), yi);
        auto const pick = [&](__m256i index, __m256i& upper, __m256i& under) {
            __m256i const v1 = _mm256_shuffle_epi8(r1, index);
            upper = _mm256_blendv_epi8(_mm256_shuffle_epi8(r0, index), v1, lower);
            under = _mm256_blendv_epi8(v1, _mm256_shuffle_epi8(r2, index), lower);
        };
        pick(left, top.left, bottom.left);
        pick(right, top.right, bottom.right);
    } else {
        clamped_pairs_w8(f, x0, y0, w, pixels, top, bottom);
    }

    __m256 const one = _mm256_set1_ps(1.0f);
    __m256 const fx = _mm256_sub_ps(g.sx, x0);
    __m256 const fy = _mm256_sub_ps(g.sy, y0);
    __m256 const gy = _mm256_sub_ps(one, fy);
    __m256 const gx = _mm256_sub_ps(one, fx);
    // The float form: the pairs of a column first, then the columns.
    __m256 const a = _mm256_add_ps(_mm256_mul_ps(gy, _mm256_cvtepi32_ps(top.left)),
                                   _mm256_mul_ps(fy, _mm256_cvtepi32_ps(bottom.left)));
    __m256 const b = _mm256_add_ps(_mm256_mul_ps(gy, _mm256_cvtepi32_ps(top.right)),
                                   _mm256_mul_ps(fy, _mm256_cvtepi32_ps(bottom.right)));
    return _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(gx, a), _mm256_mul_ps(fx, b)));
}

// Nearest block of 32-bit pixels: eight plain loads (see fetch_pairs).
inline __m256i nearest_argb8(frame const& f, block_geometry const& g, int w, int const* pixels)
{
    alignas(32) int index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), nearest_indices8(f, g, w));
    return _mm256_setr_epi32(pixels[index[0]], pixels[index[1]], pixels[index[2]], pixels[index[3]],
                             pixels[index[4]], pixels[index[5]], pixels[index[6]], pixels[index[7]]);
}

}  // namespace

// See rotate_band_argb32_sse2.
void rotate_band_argb32_avx2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    int const block_end = (right / 8) * 8;
    auto const* pixels = reinterpret_cast<int const*>(b.src);
    auto const* pairs = reinterpret_cast<long long const*>(b.src);
    // Copies the compiler may keep in registers across the stores.
    int const w = b.w;
    int const h = b.h;
    bool const bilinear = b.bilinear;
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out_row) {
        auto* out = reinterpret_cast<std::uint32_t*>(out_row);
        int x = 0;
        if (bilinear) {
            for (; x < block_end; x += 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                    bilinear_argb8(f, positions_of_block8(f, x, s_dy, c_dy), w, h, pairs));
        } else {
            for (; x < block_end; x += 8)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                                    nearest_argb8(f, positions_of_block8(f, x, s_dy, c_dy), w, pixels));
        }
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (bilinear) {
                neighbours const n = neighbours_of(f, p.sx, p.sy);
                out[x] = interpolated_argb(n, argb_at(b, n.x0, n.y0), argb_at(b, n.x0, n.y1), argb_at(b, n.x1, n.y0),
                                           argb_at(b, n.x1, n.y1));
            } else {
                std::memcpy(out + x, nearest_tail(b, f, p, 4), 4);
            }
        }
    });
}

// See rotate_band_w8_sse2 and bilinear_w8x8.
void rotate_band_w8_avx2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    int const block_end = (right / 8) * 8;
    // Copies the compiler may keep in registers across the stores.
    unsigned char const* const src = b.src;
    int const w = b.w;
    int const h = b.h;
    bool const bilinear = b.bilinear;
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out) {
        int x = 0;
        if (bilinear) {
            for (; x < block_end; x += 8)
                store_bytes8(out + x, bilinear_w8x8(f, positions_of_block8(f, x, s_dy, c_dy), w, h, src));
        } else {
            for (; x < block_end; x += 8) {
                alignas(32) int index[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                                   nearest_indices8(f, positions_of_block8(f, x, s_dy, c_dy), w));
                for (int i = 0; i < 8; ++i)
                    out[x + i] = src[index[i]];
            }
        }
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (bilinear)
                out[x] = interpolated_w8(b, neighbours_of(f, p.sx, p.sy));
            else
                out[x] = *nearest_tail(b, f, p, 1);
        }
    });
}

// See rotate_band_rgb24_sse2: every pixel takes the tail's steps.
void rotate_band_rgb24_avx2(band const& b)
{
    frame const f = make_frame(b);
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out) {
        for (int x = 0; x < b.w; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (b.bilinear) {
                neighbours const n = neighbours_of(f, p.sx, p.sy);
                unsigned char const* p00 = rgb_at(b, n.x0, n.y0);
                unsigned char const* p01 = rgb_at(b, n.x0, n.y1);
                unsigned char const* p10 = rgb_at(b, n.x1, n.y0);
                unsigned char const* p11 = rgb_at(b, n.x1, n.y1);
                for (int k = 0; k < 3; ++k)
                    out[3 * x + k] = interpolated_integer(n, p00[k], p01[k], p10[k], p11[k]);
            } else {
                std::memcpy(out + 3 * x, nearest_tail(b, f, p, 3), 3);
            }
        }
    });
}

}  // namespace rotation
}  // namespace vg
