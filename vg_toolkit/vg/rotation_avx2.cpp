// AVX2 rotation bodies: blocks of 8 pixels whose neighbours are fetched with
// 32-bit gathers, then a tail of 1 to 8 pixels with the scalar steps. The
// three-byte kind has no blocks here.
#include "vg/rotation.h"

#include <immintrin.h>

#include <math.h>

#include <cstdint>
#include <cstring>

namespace vg {
namespace rotation {
namespace {

#include "vg/rotation_scalar.h"

// Unclamped source positions of eight destination pixels, lane i for column x + i. They stay
// unclamped because neighbours_of8 needs the true fraction; each consumer clamps before it makes
// an index.
struct block_geometry {
    __m256 sx;
    __m256 sy;
};

// See positions_of_block (rotation_sse2.cpp).
inline block_geometry positions_of_block8(frame const& f, int x, float s_dy, float c_dy)
{
    // setr puts column x in the lowest lane, so the later stores to out + x write the pixels in
    // order.
    __m256i const columns = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 const dx = _mm256_sub_ps(_mm256_cvtepi32_ps(columns), _mm256_set1_ps(f.cx));
    __m256 const c_dx = _mm256_mul_ps(_mm256_set1_ps(f.c), dx);
    __m256 const ns_dx = _mm256_mul_ps(_mm256_set1_ps(-f.s), dx);
    // The row term is added to the column term first and the centre last. Float addition is not
    // associative, so regrouping can change the last bit and with it the side to which a position
    // near a half rounds.
    __m256 const sx = _mm256_add_ps(_mm256_set1_ps(f.cx), _mm256_add_ps(c_dx, _mm256_set1_ps(s_dy)));
    __m256 const sy = _mm256_add_ps(_mm256_set1_ps(f.cy), _mm256_add_ps(_mm256_set1_ps(c_dy), ns_dx));
    return {sx, sy};
}

// See clamp_positions.
inline __m256 clamp_positions8(__m256 v, float max)
{
    // The operand order matters: max_ps returns its second operand when the first is NaN, so a NaN
    // position becomes 0 instead of a wild index.
    return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(max));
}

// Pixel indices y * w + x of the nearest neighbours, rounded to even
// (see block_nearest).
inline __m256i nearest_indices8(frame const& f, block_geometry const& g, int w)
{
    // Clamping comes before the conversion, so the conversion cannot overflow. In the default
    // rounding mode 2.5 gives 2 and 3.5 gives 4.
    __m256i const xi = _mm256_cvtps_epi32(clamp_positions8(g.sx, f.max_x));
    __m256i const yi = _mm256_cvtps_epi32(clamp_positions8(g.sy, f.max_y));
    // Source rows are taken to lie exactly w pixels apart, and the product is kept in 32 bits, so
    // the pixel count of the image must fit an int.
    return _mm256_add_epi32(_mm256_mullo_epi32(yi, _mm256_set1_epi32(w)), xi);
}

// Indices of the four neighbours and the weights (see neighbours_of).
struct neighbours8 {
    // The first digit selects the column and the second the row: i01 is the left column in the
    // next row, i10 the right column in the first. The brace initialiser in neighbours_of8 depends
    // on this order.
    __m256i i00, i01, i10, i11;
    __m256 fx, fy;
};

inline neighbours8 neighbours_of8(frame const& f, block_geometry const& g, int w)
{
    // Floor, not truncation, keeps the fraction in 0..1 left of the origin: -0.25 gives x0 = -1
    // and a weight of 0.75. Both neighbours then clamp to column 0, so the weight has no effect
    // and the edge pixel comes out.
    __m256 const x0 = _mm256_floor_ps(g.sx);
    __m256 const y0 = _mm256_floor_ps(g.sy);
    __m256 const one = _mm256_set1_ps(1.0f);
    __m256i const xa = _mm256_cvttps_epi32(clamp_positions8(x0, f.max_x));
    // The step to the next column is added before clamping. Adding it afterwards would turn x0 =
    // -1 into the pair 0 and 1 and could run past the last column.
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
    // Rows are mixed first, then the two columns. With fx = 0.5, fy = 0.25 and samples 0, 100,
    // 100, 200 for p00, p01, p10, p11, a is 25, b is 125 and the result 75.
    __m256 const a = _mm256_add_ps(_mm256_mul_ps(gy, p00), _mm256_mul_ps(n.fy, p01));
    __m256 const b = _mm256_add_ps(_mm256_mul_ps(gy, p10), _mm256_mul_ps(n.fy, p11));
    return _mm256_cvtps_epi32(_mm256_add_ps(_mm256_mul_ps(gx, a), _mm256_mul_ps(n.fx, b)));
}

inline __m256 channel8(__m256i words, int shift)
{
    // A logical shift brings in zeros, so the top byte of a pixel with its high bit set does not
    // turn negative before the mask.
    __m256i const shifted = _mm256_srlv_epi32(words, _mm256_set1_epi32(shift));
    return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32(0xff)));
}

inline __m256i limit_bytes8(__m256i v)
{
    // The channels are shifted and ORed into one word afterwards, so a value above 255 or below 0
    // would spill into the neighbouring channels.
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Eight int lanes 0..255 to eight bytes, unsigned saturation.
inline void store_bytes8(unsigned char* out, __m256i v)
{
    // The two 128-bit halves are packed explicitly because the 256-bit pack works within each half
    // and would interleave the pixels. Only the low eight bytes of the final pack are stored.
    __m128i const words = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}

}  // namespace

// See rotate_band_argb32_sse2.
void rotate_band_argb32_avx2(band const& b)
{
    frame const f = make_frame(b);
    int const right = b.w - 1;
    // The block count is taken from w - 1, so at least one pixel is left for the tail: w = 17
    // gives 16 block pixels and 1 tail pixel, w = 16 gives 8 and 8, and w = 8 has no block.
    int const block_end = (right / 8) * 8;
    auto const* pixels = reinterpret_cast<int const*>(b.src);
    for_each_row(b, f, [&](int, float s_dy, float c_dy, unsigned char* out_row) {
        auto* out = reinterpret_cast<std::uint32_t*>(out_row);
        int x = 0;
        for (; x < block_end; x += 8) {
            block_geometry const g = positions_of_block8(f, x, s_dy, c_dy);
            __m256i result;
            if (b.bilinear) {
                neighbours8 const n = neighbours_of8(f, g, b.w);
                // Scale 4 makes the indices count pixels, not bytes.
                __m256i const q00 = _mm256_i32gather_epi32(pixels, n.i00, 4);
                __m256i const q01 = _mm256_i32gather_epi32(pixels, n.i01, 4);
                __m256i const q10 = _mm256_i32gather_epi32(pixels, n.i10, 4);
                __m256i const q11 = _mm256_i32gather_epi32(pixels, n.i11, 4);
                result = _mm256_setzero_si256();
                for (int shift = 0; shift < 32; shift += 8) {
                    __m256i const v = limit_bytes8(interpolated8(n, channel8(q00, shift), channel8(q01, shift),
                                                                 channel8(q10, shift), channel8(q11, shift)));
                    result = _mm256_or_si256(result, _mm256_sllv_epi32(v, _mm256_set1_epi32(shift)));
                }
            } else {
                result = _mm256_i32gather_epi32(pixels, nearest_indices8(f, g, b.w), 4);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
        }
        for (; x <= right; ++x) {
            position const p = position_of(f, static_cast<float>(x), s_dy, c_dy);
            if (b.bilinear) {
                neighbours const n = neighbours_of(f, p.sx, p.sy);
                // Samples go in with the column changing slowest: (x0, y0), (x0, y1), (x1, y0),
                // (x1, y1), the same order as i00, i01, i10, i11 in the blocks.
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
                    // Scale 1 makes the index a byte offset. On this little-endian platform the
                    // addressed pixel is the low byte of the fetched word, and the mask drops the
                    // three that follow it.
                    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_i32gather_epi32(bytes, index, 1), low_byte));
                };
                store_bytes8(out + x, interpolated8(n, fetch(n.i00), fetch(n.i01), fetch(n.i10), fetch(n.i11)));
            } else {
                // Reading single bytes through a stored index array touches nothing behind the
                // addressed pixel, unlike the gathers above. The aligned store requires the
                // 32-byte alignment.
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
                // The three channels share one set of neighbours and weights, so the position work
                // is done once per pixel.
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
