// AVX2 rotation bodies: blocks of 8 pixels whose neighbours are fetched with
// 32-bit gathers (one byte) or plain loads (four bytes), then a tail of 1 to
// 8 pixels with the scalar steps. The three-byte kind has no blocks here.
#include <vg/ops/rotation.h>

#include <immintrin.h>

#include <math.h>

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

// Indices of the four neighbours and the weights (see neighbours_of).
struct neighbours8 {
    __m256i i00, i01, i10, i11;
    __m256 fx, fy;
};

inline neighbours8 neighbours_of8(frame const& f, block_geometry const& g, int w)
{
    __m256 const x0 = _mm256_floor_ps(g.sx);
    __m256 const y0 = _mm256_floor_ps(g.sy);
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256i const xa = _mm256_cvttps_epi32(clamp_positions8(x0, f.max_x));
    __m256i const xb = _mm256_cvttps_epi32(clamp_positions8(_mm256_add_ps(x0, one), f.max_x));
    __m256i const width = _mm256_set1_epi32(w);
    __m256i const ya = _mm256_cvttps_epi32(clamp_positions8(y0, f.max_y));
    __m256i const yb = _mm256_cvttps_epi32(clamp_positions8(_mm256_add_ps(y0, one), f.max_y));
    __m256i const row_a = _mm256_mullo_epi32(ya, width);
    __m256i const row_b = _mm256_mullo_epi32(yb, width);
    return {_mm256_add_epi32(row_a, xa), _mm256_add_epi32(row_b, xa), _mm256_add_epi32(row_a, xb),
            _mm256_add_epi32(row_b, xb), _mm256_sub_ps(g.sx, x0), _mm256_sub_ps(g.sy, y0)};
}

// Float form over 8 lanes (see interpolated), rounded to even.
inline __m256i interpolated8(neighbours8 const& n, __m256 p00, __m256 p01, __m256 p10, __m256 p11)
{
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256 const gy = _mm256_sub_ps(one, n.fy);
    __m256 const gx = _mm256_sub_ps(one, n.fx);
    __m256 const a = _mm256_add_ps(_mm256_mul_ps(gy, p00), _mm256_mul_ps(n.fy, p01));
    __m256 const b = _mm256_add_ps(_mm256_mul_ps(gy, p10), _mm256_mul_ps(n.fy, p11));
    return _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(gx, a), _mm256_mul_ps(n.fx, b)));
}

inline __m256 channel8(__m256i words, int shift)
{
    __m256i const shifted = _mm256_srlv_epi32(words, _mm256_set1_epi32(shift));
    return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32(0xff)));
}

inline __m256i limit_bytes8(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Eight int lanes 0..255 to eight bytes, unsigned saturation.
inline void store_bytes8(unsigned char* out, __m256i v)
{
    __m128i const words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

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

inline __m256i bilinear_argb8(frame const& f, block_geometry const& g, int w, long long const* pixels)
{
    __m256 const x0 = _mm256_floor_ps(g.sx);
    __m256 const y0 = _mm256_floor_ps(g.sy);
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256i const width = _mm256_set1_epi32(w);
    __m256i const row_a = _mm256_mullo_epi32(_mm256_cvttps_epi32(clamp_positions8(y0, f.max_y)), width);
    __m256i const row_b =
        _mm256_mullo_epi32(_mm256_cvttps_epi32(clamp_positions8(_mm256_add_ps(y0, one), f.max_y)), width);
    __m256i const pair_start = _mm256_cvttps_epi32(clamp_positions8(x0, f.max_x - 1.0f));
    __m256 const past_right = _mm256_cmp_ps(x0, _mm256_set1_ps(f.max_x), _CMP_GE_OQ);
    // NaN counts as before the left edge: both neighbours at column 0.
    __m256 const before_left = _mm256_cmp_ps(x0, _mm256_setzero_ps(), _CMP_NGE_UQ);
    pair_rows const top = fetch_pairs(pixels, row_a, pair_start, past_right, before_left);
    pair_rows const bottom = fetch_pairs(pixels, row_b, pair_start, past_right, before_left);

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

// Nearest block of 32-bit pixels: eight plain loads (see fetch_pairs).
inline __m256i nearest_argb8(frame const& f, block_geometry const& g, int w, int const* pixels)
{
    alignas(32) int index[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(index), nearest_indices8(f, g, w));
    return _mm256_setr_epi32(pixels[index[0]], pixels[index[1]], pixels[index[2]], pixels[index[3]],
                             pixels[index[4]], pixels[index[5]], pixels[index[6]], pixels[index[7]]);
}

// See rotate_band_argb32_sse2.
void rotate_band_argb32_avx2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    int const block_end = (right / 8) * 8;
    auto const* pixels = reinterpret_cast<int const*>(b.src);
    auto const* pairs = reinterpret_cast<long long const*>(b.src);
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out_row) {
        auto* out = reinterpret_cast<std::uint32_t*>(out_row);
        int x = 0;
        for (; x < block_end; x += 8) {
            block_geometry const g = positions_of_block8(f, x, s_dy, c_dy);
            __m256i const result = b.bilinear ? bilinear_argb8(f, g, b.w, pairs) : nearest_argb8(f, g, b.w, pixels);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
        }
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (b.bilinear) {
                neighbours const n = neighbours_of(f, p.sx, p.sy);
                out[x] = interpolated_argb(n, argb_at(b, n.x0, n.y0), argb_at(b, n.x0, n.y1), argb_at(b, n.x1, n.y0),
                                           argb_at(b, n.x1, n.y1));
            } else {
                std::memcpy(out + x, nearest_tail(b, f, p, 4), 4);
            }
        }
    });
}

// See rotate_band_w8_sse2. Bilinear blocks gather a 32-bit word at each
// pixel's byte address and keep its low byte: a fetch at the last pixel
// reads up to 3 bytes into the spare bytes behind the pixel block.
void rotate_band_w8_avx2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    int const block_end = (right / 8) * 8;
    auto const* bytes = reinterpret_cast<int const*>(b.src);
    __m256i const low_byte = _mm256_set1_epi32(0xff);
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out) {
        int x = 0;
        for (; x < block_end; x += 8) {
            block_geometry const g = positions_of_block8(f, x, s_dy, c_dy);
            if (b.bilinear) {
                neighbours8 const n = neighbours_of8(f, g, b.w);
                auto const fetch = [&](__m256i index) {
                    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_i32gather_epi32(bytes, index, 1), low_byte));
                };
                store_bytes8(out + x, interpolated8(n, fetch(n.i00), fetch(n.i01), fetch(n.i10), fetch(n.i11)));
            } else {
                alignas(32) int index[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(index), nearest_indices8(f, g, b.w));
                for (int i = 0; i < 8; ++i)
                    out[x + i] = b.src[index[i]];
            }
        }
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (b.bilinear)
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
