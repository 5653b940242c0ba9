// Baseline rotation bodies: blocks of 4 pixels whose source positions are
// formed in one 128-bit step, then a tail of 1 to 4 pixels.
#include <vg/ops/rotation.h>

#include <smmintrin.h>

#include <math.h>

#include <cstdint>
#include <cstring>

namespace vg {
namespace rotation {
namespace {

#include <vg/ops/rotation_scalar.h>

struct block_positions {
    alignas(16) float sx[4];
    alignas(16) float sy[4];
};

// Lane i holds the source position of destination column x + i. The column and row terms are
// summed first and the centre is added last; regrouping these float additions can change the low
// bits, and with them a rounding or a weight.
inline block_positions positions_of_block(frame const& f, int x, float s_dy, float c_dy)
{
    __m128 const xs = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
    __m128 const dx = _mm_sub_ps(xs, _mm_set1_ps(f.cx));
    __m128 const sx = _mm_add_ps(_mm_set1_ps(f.cx), _mm_add_ps(_mm_mul_ps(_mm_set1_ps(f.c), dx), _mm_set1_ps(s_dy)));
    __m128 const sy = _mm_add_ps(_mm_set1_ps(f.cy), _mm_add_ps(_mm_set1_ps(c_dy), _mm_mul_ps(_mm_set1_ps(-f.s), dx)));
    block_positions p;
    _mm_store_ps(p.sx, sx);
    _mm_store_ps(p.sy, sy);
    return p;
}

// Nearest columns and rows of a block, rounded to even.
inline void block_nearest(frame const& f, block_positions const& p, int* xi, int* yi)
{
    // Limiting comes before the conversion, which follows the current SSE rounding mode; under the
    // default one 2.5 gives 2 and 3.5 gives 4. The stores are unaligned because callers pass plain
    // int arrays.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(xi),
                     _mm_cvtps_epi32(clamp_positions(_mm_load_ps(p.sx), _mm_set1_ps(f.max_x))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(yi),
                     _mm_cvtps_epi32(clamp_positions(_mm_load_ps(p.sy), _mm_set1_ps(f.max_y))));
}

// Neighbours and weights of the 4 lanes of a block (see neighbours_of).
struct block_neighbours {
    alignas(16) int x0[4];
    alignas(16) int x1[4];
    alignas(16) int y0[4];
    alignas(16) int y1[4];
    // Weights of the x1 column and the y1 row; x0 and y0 get the remainder to 1.
    alignas(16) float fx[4];
    alignas(16) float fy[4];
};

inline block_neighbours neighbours_of_block(frame const& f, block_positions const& p)
{
    __m128 const sx = _mm_load_ps(p.sx);
    __m128 const sy = _mm_load_ps(p.sy);
    __m128 const x0 = _mm_floor_ps(sx);
    __m128 const y0 = _mm_floor_ps(sy);
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const max_x = _mm_set1_ps(f.max_x);
    __m128 const max_y = _mm_set1_ps(f.max_y);
    block_neighbours n;
    _mm_store_si128(reinterpret_cast<__m128i*>(n.x0), _mm_cvttps_epi32(clamp_positions(x0, max_x)));
    // One is added to the unlimited floor and the sum is limited afterwards. With max_x 9, sx 9.25
    // gives x0 9 and x1 10, cut back to 9, so both columns name the same pixel.
    _mm_store_si128(reinterpret_cast<__m128i*>(n.x1), _mm_cvttps_epi32(clamp_positions(_mm_add_ps(x0, one), max_x)));
    _mm_store_si128(reinterpret_cast<__m128i*>(n.y0), _mm_cvttps_epi32(clamp_positions(y0, max_y)));
    _mm_store_si128(reinterpret_cast<__m128i*>(n.y1), _mm_cvttps_epi32(clamp_positions(_mm_add_ps(y0, one), max_y)));
    // Taken from the unlimited floor, so the limits on the indices don't alter the weights.
    _mm_store_ps(n.fx, _mm_sub_ps(sx, x0));
    _mm_store_ps(n.fy, _mm_sub_ps(sy, y0));
    return n;
}

// The braces fill neighbours by position, so this order must match its field order.
inline neighbours lane_of(block_neighbours const& n, int i)
{
    return {n.x0[i], n.x1[i], n.y0[i], n.y1[i], n.fx[i], n.fy[i]};
}

// The float form over the 4 lanes of a one-byte block, rounded half away
// from zero like rounded_half_away.
inline void interpolated_w8_block(block_neighbours const& n, __m128 p00, __m128 p01, __m128 p10, __m128 p11,
                                  unsigned char* out)
{
    __m128 const one = _mm_set1_ps(1.0f);
    __m128 const fx = _mm_load_ps(n.fx);
    __m128 const fy = _mm_load_ps(n.fy);
    __m128 const gy = _mm_sub_ps(one, fy);
    // Blends down the rows first, within column x0 (a) and then x1 (b), and across the columns
    // last. In p01 the second digit is the row: x0 with y1.
    __m128 const a = _mm_add_ps(_mm_mul_ps(gy, p00), _mm_mul_ps(fy, p01));
    __m128 const b = _mm_add_ps(_mm_mul_ps(gy, p10), _mm_mul_ps(fy, p11));
    __m128 const v = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(one, fx), a), _mm_mul_ps(fx, b));
    // Truncates, then corrects by the signed remainder: 7.5 gives 7 with rest 0.5 and becomes 8,
    // while 7.25 stays 7.
    __m128i const t = _mm_cvttps_epi32(v);
    __m128 const rest = _mm_sub_ps(v, _mm_cvtepi32_ps(t));
    // The comparisons give -1 for true: subtract the upper, add the lower.
    __m128i const up = _mm_castps_si128(_mm_cmpge_ps(rest, _mm_set1_ps(0.5f)));
    __m128i const down = _mm_castps_si128(_mm_cmple_ps(rest, _mm_set1_ps(-0.5f)));
    __m128i const rounded = _mm_add_epi32(_mm_sub_epi32(t, up), down);
    // Both packs saturate, so a lane of 256 ends as 255 instead of wrapping to 0. The four results
    // land in the low 32 bits, lane 0 lowest.
    __m128i const words = _mm_packus_epi32(rounded, rounded);
    int const bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out, &bytes, 4);
}

}  // namespace

void rotate_band_argb32_sse2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    // Dividing w - 1 rather than w leaves the last pixel to the tail: w = 8 gives block_end 4 and
    // a tail of 4, w = 9 gives 8 and a tail of 1. Blocks and tail use different helpers, so moving
    // this boundary changes which code computes a pixel.
    int const block_end = (right / 4) * 4;
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out_row) {
        auto* out = reinterpret_cast<std::uint32_t*>(out_row);
        int x = 0;
        for (; x < block_end; x += 4) {
            block_positions const p = positions_of_block(f, x, s_dy, c_dy);
            if (b.bilinear) {
                block_neighbours const lanes = neighbours_of_block(f, p);
                for (int i = 0; i < 4; ++i) {
                    neighbours const n = lane_of(lanes, i);
                    // The pixels go in as (x0,y0), (x0,y1), (x1,y0), (x1,y1), the row varying
                    // fastest.
                    out[x + i] = interpolated_argb(n, argb_at(b, n.x0, n.y0), argb_at(b, n.x0, n.y1),
                                                   argb_at(b, n.x1, n.y0), argb_at(b, n.x1, n.y1));
                }
            } else {
                int xi[4], yi[4];
                block_nearest(f, p, xi, yi);
                for (int i = 0; i < 4; ++i)
                    out[x + i] = argb_at(b, xi[i], yi[i]);
            }
        }
        // Also covers whole rows of up to 4 pixels, where block_end is 0.
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (b.bilinear) {
                neighbours const n = neighbours_of(f, p.sx, p.sy);
                out[x] = interpolated_argb(n, argb_at(b, n.x0, n.y0), argb_at(b, n.x0, n.y1), argb_at(b, n.x1, n.y0),
                                           argb_at(b, n.x1, n.y1));
            } else {
                // nearest_tail yields a pointer to the source pixel's bytes; the last argument is
                // the pixel size, matching the 4 bytes copied.
                std::memcpy(out + x, nearest_tail(b, f, p, 4), 4);
            }
        }
    });
}

// Unlike the other two formats, a bilinear block is blended here in one vector step, as there is
// just one channel per pixel.
void rotate_band_w8_sse2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    int const block_end = (right / 4) * 4;
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out) {
        int x = 0;
        for (; x < block_end; x += 4) {
            block_positions const p = positions_of_block(f, x, s_dy, c_dy);
            if (b.bilinear) {
                block_neighbours const n = neighbours_of_block(f, p);
                // Gathers one corner for all four lanes, lane 0 first, so that the results come
                // out in pixel order.
                auto const fetch = [&](int const* xs, int const* ys) {
                    return _mm_setr_ps(w8_value(b, xs[0], ys[0]), w8_value(b, xs[1], ys[1]), w8_value(b, xs[2], ys[2]),
                                       w8_value(b, xs[3], ys[3]));
                };
                // Writes 4 bytes at once; x + 3 stays below block_end, hence inside the row.
                interpolated_w8_block(n, fetch(n.x0, n.y0), fetch(n.x0, n.y1), fetch(n.x1, n.y0), fetch(n.x1, n.y1),
                                      out + x);
            } else {
                int xi[4], yi[4];
                block_nearest(f, p, xi, yi);
                for (int i = 0; i < 4; ++i)
                    out[x + i] = static_cast<unsigned char>(w8_at(b, xi[i], yi[i]));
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

void rotate_band_rgb24_sse2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    int const block_end = (right / 4) * 4;
    // Shared by blocks and tail, so both blend with the same integer form, one channel at a time.
    auto const bilinear_pixel = [&](neighbours const& n, unsigned char* out) {
        unsigned char const* p00 = rgb_at(b, n.x0, n.y0);
        unsigned char const* p01 = rgb_at(b, n.x0, n.y1);
        unsigned char const* p10 = rgb_at(b, n.x1, n.y0);
        unsigned char const* p11 = rgb_at(b, n.x1, n.y1);
        for (int k = 0; k < 3; ++k)
            out[k] = interpolated_integer(n, p00[k], p01[k], p10[k], p11[k]);
    };
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out) {
        int x = 0;
        for (; x < block_end; x += 4) {
            block_positions const p = positions_of_block(f, x, s_dy, c_dy);
            if (b.bilinear) {
                block_neighbours const lanes = neighbours_of_block(f, p);
                // Pixels are 3 bytes apart: with x = 4, lane 2 starts at byte 18.
                for (int i = 0; i < 4; ++i)
                    bilinear_pixel(lane_of(lanes, i), out + 3 * (x + i));
            } else {
                int xi[4], yi[4];
                block_nearest(f, p, xi, yi);
                for (int i = 0; i < 4; ++i)
                    std::memcpy(out + 3 * (x + i), rgb_at(b, xi[i], yi[i]), 3);
            }
        }
        // Copies exactly 3 bytes per pixel; a 4-byte copy would run past the row's last pixel.
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (b.bilinear)
                bilinear_pixel(neighbours_of(f, p.sx, p.sy), out + 3 * x);
            else
                std::memcpy(out + 3 * x, nearest_tail(b, f, p, 3), 3);
        }
    });
}

}  // namespace rotation
}  // namespace vg
