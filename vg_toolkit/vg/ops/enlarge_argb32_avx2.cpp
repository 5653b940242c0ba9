// AVX2 row bodies of the four-byte enlargement (see enlarge_argb32.h).
//
// Columns: (c0 * (256 - wx) + c1 * wx) >> 8 equals c0 + ((c1 - c0) * wx >> 8)
// with an arithmetic shift, since c0 * 256 is a whole multiple of 256; the
// product is taken as the high half of ((c1 - c0) << 7) * (2 * wx), both
// factors inside 16 bits. No pixel is loaded on its own: eight pixels at a
// time take c0 and c1 of every byte from two 16-byte windows with one byte
// shuffle each (blocks), or four pixels from two windows (groups), and the
// last few pixels of a row go one by one.
#include <vg/ops/enlarge_argb32.h>

#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace vg {
namespace enlarge {
namespace {

// Per group code, the shuffles that widen c0 and c1 of the four pixels to
// 16-bit lanes (the first pair in the low half, the second in the high).
struct window_shuffles {
    alignas(32) std::array<std::array<std::int8_t, 32>, window_codes> first;
    alignas(32) std::array<std::array<std::int8_t, 32>, window_codes> second;

    window_shuffles()
    {
        for (int code = 0; code < window_codes; ++code) {
            for (int half = 0; half < 2; ++half) {
                int const pair = half == 0 ? code % 12 : code / 12;
                int const second_start = pair / 4;
                int const start[2] = {0, second_start};
                int const next[2] = {(pair >> 1) & 1, second_start + (pair & 1)};
                for (int pixel = 0; pixel < 2; ++pixel) {
                    for (int lane = 0; lane < 4; ++lane) {
                        int const at = 16 * half + 8 * pixel + 2 * lane;
                        first[code][at] = static_cast<std::int8_t>(4 * start[pixel] + lane);
                        first[code][at + 1] = -1;
                        second[code][at] = static_cast<std::int8_t>(4 * next[pixel] + lane);
                        second[code][at + 1] = -1;
                    }
                }
            }
        }
    }
};

window_shuffles const& shuffles()
{
    static window_shuffles const table;
    return table;
}

// Four pixels (group g) as 16-bit lanes.
inline __m256i group_of_four(unsigned char const* between, std::uint32_t const* offsets, std::uint8_t const* codes,
                             std::int16_t const* weights, window_shuffles const& table, std::size_t g)
{
    __m256i const window = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(between + offsets[2 * g]))),
        _mm_loadu_si128(reinterpret_cast<__m128i const*>(between + offsets[2 * g + 1])), 1);
    int const code = codes[g];
    __m256i const c0 =
        _mm256_shuffle_epi8(window, _mm256_load_si256(reinterpret_cast<__m256i const*>(table.first[code].data())));
    __m256i const c1 =
        _mm256_shuffle_epi8(window, _mm256_load_si256(reinterpret_cast<__m256i const*>(table.second[code].data())));
    __m256i const w = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(weights + 16 * g));
    __m256i const step = _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(c1, c0), 7), w);
    return _mm256_add_epi16(c0, step);
}

// One pixel the way of the baseline body.
inline void one_pixel(unsigned char const* between, column_plan const& plan, int x, unsigned char* out)
{
    __m128i const pairs = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    std::size_t const xi = static_cast<std::size_t>(x);
    __m128i const both =
        _mm_loadl_epi64(reinterpret_cast<__m128i const*>(between + 4 * plan.index[xi]));
    __m128i const w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(plan.pair_weights.data() + 4 * xi));
    __m128i const v = _mm_srli_epi32(_mm_madd_epi16(_mm_shuffle_epi8(both, pairs), w), 8);
    int const packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v));
    std::memcpy(out + 4 * x, &packed, 4);
}

}  // namespace

void blend_rows_avx2(unsigned char const* row0, unsigned char const* row1, int wy, int sw, unsigned char* between)
{
    int const bytes = sw * 4;
    __m256i const w0 = _mm256_set1_epi16(static_cast<short>(256 - wy));
    __m256i const w1 = _mm256_set1_epi16(static_cast<short>(wy));
    auto sixteen = [&](int c) {
        __m256i const a = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<__m128i const*>(row0 + c)));
        __m256i const b = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<__m128i const*>(row1 + c)));
        // At most 255 * 256: fits 16 bits without sign.
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)), 8);
    };
    int c = 0;
    for (; c + 32 <= bytes; c += 32) {
        __m256i const v = _mm256_permute4x64_epi64(_mm256_packus_epi16(sixteen(c), sixteen(c + 16)), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(between + c), v);
    }
    for (; c < bytes; ++c)
        between[c] = static_cast<unsigned char>((row0[c] * (256 - wy) + row1[c] * wy) >> 8);
    std::memcpy(between + bytes, between + bytes - 4, 4);
}

void blend_columns_avx2(unsigned char const* between, column_plan const& plan, int dw, unsigned char* out)
{
    int x = 0;
    if (plan.quads) {
        // Even and odd bytes of the block as 16-bit lanes, blended apart
        // and put back together.
        std::uint32_t const* const offsets = plan.quad_offset.data();
        std::uint32_t const* const picks = plan.quad_shuffle.data();
        std::int8_t const* const shuffles = plan.quad_shuffles.data();
        std::int16_t const* const weights = plan.quad_weights.data();
        __m256i const low = _mm256_set1_epi16(0xff);
        for (; x + 8 <= dw; x += 8) {
            std::size_t const b = static_cast<std::size_t>(x) / 8;
            __m256i const window = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(between + offsets[2 * b]))),
                _mm_loadu_si128(reinterpret_cast<__m128i const*>(between + offsets[2 * b + 1])), 1);
            std::int8_t const* const pick = shuffles + picks[b];
            __m256i const c0 = _mm256_shuffle_epi8(window, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(pick)));
            __m256i const c1 =
                _mm256_shuffle_epi8(window, _mm256_loadu_si256(reinterpret_cast<__m256i const*>(pick + 32)));
            __m256i const w = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(weights + 16 * b));
            __m256i const c0_even = _mm256_and_si256(c0, low);
            __m256i const c0_odd = _mm256_srli_epi16(c0, 8);
            __m256i const even = _mm256_add_epi16(
                c0_even, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(_mm256_and_si256(c1, low), c0_even), 7), w));
            __m256i const odd = _mm256_add_epi16(
                c0_odd, _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(_mm256_srli_epi16(c1, 8), c0_odd), 7), w));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                                _mm256_or_si256(even, _mm256_slli_epi16(odd, 8)));
        }
    } else if (plan.windows) {
        // Held here: stores through `out` could otherwise alias the plan.
        window_shuffles const& table = shuffles();
        std::uint32_t const* const offsets = plan.window_offset.data();
        std::uint8_t const* const codes = plan.window_code.data();
        std::int16_t const* const weights = plan.window_weights.data();
        for (; x + 8 <= dw; x += 8) {
            std::size_t const g = static_cast<std::size_t>(x) / 4;
            __m256i const first = group_of_four(between, offsets, codes, weights, table, g);
            __m256i const second = group_of_four(between, offsets, codes, weights, table, g + 1);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x),
                                _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xd8));
        }
        if (x + 4 <= dw) {
            __m256i const four = group_of_four(between, offsets, codes, weights, table, static_cast<std::size_t>(x) / 4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                             _mm_packus_epi16(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1)));
            x += 4;
        }
    }
    for (; x < dw; ++x)
        one_pixel(between, plan, x, out);
}

}  // namespace enlarge
}  // namespace vg
