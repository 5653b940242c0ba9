// Nearest-neighbour resize, nearest-neighbour window, and the bilinear
// enlargement / exact area-average reduction, for the one- and four-byte
// kinds. Every rounding step below is observable and deliberate.
#include <vg/image/image_ops_geometry.h>

#include <vg/core/assert_check.h>
#include <vg/core/cpu_features.h>
#include <vg/core/exception.h>
#include <vg/core/scoped_timer.h>
#include <vg/image/image_threaded_process.h>
#include <vg/image/image_unified.h>
#include <vg/ops/enlarge_argb32.h>

#include <QRect>

#include <tmmintrin.h>
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace vg {

namespace {

constexpr char const* get_function_text = "vg::pixel_argb &vg::image_freeimage::get(int, int) const";

template <class Impl>
struct scaling_texts;
template <>
struct scaling_texts<image_freeimage> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_freeimage>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_freeimage]";
};
template <>
struct scaling_texts<image_simple<1, unsigned char>> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_simple<1>>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_simple<1>]";
};
template <>
struct scaling_texts<image_simple<4, unsigned char>> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_simple<4>>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_simple<4>]";
};
template <>
struct scaling_texts<image_crossbreed> {
    static constexpr char const* bilinear =
        "image_unified<Impl> vg::image_unified<vg::image_crossbreed>::scaled_bilinear(int, int) const [Impl = "
        "vg::image_crossbreed]";
};

// Truncation toward zero; positions beyond the int range (or NaN) come out
// as INT_MIN, which every caller treats as outside the source.
inline int truncated(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

inline int clamped(int v, int last) { return v < 0 ? 0 : (v > last ? last : v); }

// Pixel size of the kind's samples (the QImage kind is sampled as ARGB32).
template <class Impl>
int sample_bytes(image_unified<Impl> const& image)
{
    if constexpr (is_freeimage_v<Impl>)
        return image.bytes_per_pixel();
    else if constexpr (is_crossbreed_v<Impl>)
        return 4;
    else
        return simple_bytes_v<Impl>;
}

// A QImage-kind source shared in another format is sampled as ARGB32, the
// format of every result of these operations.
template <class Impl>
image_unified<Impl> const& argb_source(image_unified<Impl> const& source, image_unified<Impl>& holder)
{
    if constexpr (is_crossbreed_v<Impl>) {
        if (!source.impl.isNull() && source.impl.depth() != 32) {
            holder.impl = source.impl.convertToFormat(QImage::Format_ARGB32);
            return holder;
        }
    }
    return source;
}

inline void copy_pixel(unsigned char* to, unsigned char const* from, int bytes)
{
    if (bytes == 4)
        std::memcpy(to, from, 4);
    else
        *to = *from;
}

// First and end row of a pixel range (rows may be padded: divide by the
// image's row pitch, not its width).
template <class Impl>
void rows_of_range(image_unified<Impl> const& image, unified_pixel_iterator<Impl> from,
                   unified_pixel_iterator<Impl> to, int& first, int& end)
{
    std::ptrdiff_t const pitch = image.bytes_per_line();
    first = pitch > 0 ? static_cast<int>((from.pixel - from.buffer_start) / pitch) : 0;
    end = pitch > 0 ? static_cast<int>((to.pixel - to.buffer_start) / pitch) : 0;
}

// ---------------------------------------------------------------------------
// Area average of a line of S samples into D outputs (D <= S), per byte lane.
// One source sample is D units, one output S units; walking the samples in
// order, output j takes
//   acc = the rest of the sample split with output j - 1 (its weight rest_j),
//         or 0 when none was split;
//   acc += every sample wholly inside it, one after another;
//   acc += the part of the sample split with output j + 1 (weight part_j);
//   out = acc * (D / S), rounded half away from zero.
// Every step is a single-precision operation in exactly this order. The walk
// is the same for every row (and for every column), so it is worked out once
// per call as a plan per output.
struct area_plan {
    int carry;      // split sample opening the output, -1: none
    float carry_weight;
    int first;      // first whole sample
    int count;      // whole samples
    int part;       // split sample closing the output, -1: none
    float part_weight;
};

std::vector<area_plan> plan_area(int S, int D)
{
    std::vector<area_plan> plan(static_cast<std::size_t>(D));
    int k = 0;
    int r = S;
    int carry = -1;
    float carry_weight = 0.0f;
    // The units add up to S * D exactly, so every index stays below S.
    for (int j = 0; j < D; ++j) {
        area_plan& p = plan[static_cast<std::size_t>(j)];
        p.carry = carry;
        p.carry_weight = carry_weight;
        p.first = k;
        p.count = 0;
        while (r >= D) {
            ++p.count;
            ++k;
            r -= D;
        }
        p.part = -1;
        p.part_weight = 0.0f;
        if (r > 0) {
            p.part = std::min(k, S - 1);
            p.part_weight = static_cast<float>(r) / static_cast<float>(D);
            r -= D;
        }
        if (r != 0) {
            carry = std::min(k, S - 1);
            carry_weight = static_cast<float>(-r) / static_cast<float>(D);
            ++k;
        } else {
            carry = -1;
            carry_weight = 0.0f;
        }
        r += S;
    }
    return plan;
}

// roundf of a non-negative value (halves away from zero), limited to 255.
inline int rounded_byte(float v)
{
    float const whole = static_cast<float>(static_cast<int>(v));
    int const rounded = static_cast<int>(whole) + (v - whole >= 0.5f ? 1 : 0);
    return rounded > 255 ? 255 : rounded;
}

// The same for four lanes.
inline __m128i rounded_bytes4(__m128 v)
{
    __m128 const whole = _mm_round_ps(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    __m128i const up = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(v, whole), _mm_set1_ps(0.5f)));
    return _mm_min_epi32(_mm_sub_epi32(_mm_cvttps_epi32(whole), up), _mm_set1_epi32(255));
}

inline __m128 lanes_of(unsigned char const* p)
{
    int v;
    std::memcpy(&v, p, 4);
    return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

// Whole samples an output may add as integers: their sum (at most
// 255 * whole_limit per lane) is exact in single precision, and in 16 bits
// for the column pass.
constexpr int whole_limit = 257;

// The sums per byte lane of `count` consecutive four-byte pixels.
inline __m128i whole_sums4(unsigned char const* s, int count)
{
    // Four pixels at a time: the bytes of each lane side by side, then
    // added in pairs and pairs of pairs.
    __m128i const by_lane = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    __m128i const ones8 = _mm_set1_epi8(1);
    __m128i const ones16 = _mm_set1_epi16(1);
    __m128i sum = _mm_setzero_si128();
    int t = 0;
    for (; t + 4 <= count; t += 4) {
        __m128i const four = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(s + 4 * t)), by_lane);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_maddubs_epi16(four, ones8), ones16));
    }
    for (; t < count; ++t) {
        int v;
        std::memcpy(&v, s + 4 * t, 4);
        sum = _mm_add_epi32(sum, _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
    }
    return sum;
}

// One line of four-byte pixels, the four bytes as the lanes of one vector.
void reduce_row_argb32(unsigned char const* in, unsigned char* out, std::vector<area_plan> const& plan, float scale)
{
    std::size_t const n = plan.size();
    __m128 const out_scale = _mm_set1_ps(scale);
    for (std::size_t j = 0; j < n; ++j) {
        area_plan const& p = plan[j];
        unsigned char const* s = in + 4 * p.first;
        __m128 acc;
        if (p.carry < 0 && p.count <= whole_limit) {
            // From 0, adding whole samples is exact in single precision
            // (the sum stays far below 2^24): add them as integers.
            acc = _mm_cvtepi32_ps(whole_sums4(s, p.count));
        } else {
            acc = p.carry >= 0 ? _mm_mul_ps(lanes_of(in + 4 * p.carry), _mm_set1_ps(p.carry_weight))
                               : _mm_setzero_ps();
            for (int t = 0; t < p.count; ++t)
                acc = _mm_add_ps(acc, lanes_of(s + 4 * t));
        }
        if (p.part >= 0)
            acc = _mm_add_ps(acc, _mm_mul_ps(lanes_of(in + 4 * p.part), _mm_set1_ps(p.part_weight)));
        __m128i const v = rounded_bytes4(_mm_mul_ps(acc, out_scale));
        int const packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v));
        std::memcpy(out + 4 * j, &packed, 4);
    }
}

// A line of one-byte samples reduced by a whole factor k (S = k * D): the
// walk then gives every output the sum of k whole samples and nothing else,
// out[j] = roundf(sum * scale). The sums are exact in any order, so they
// are taken straight from the bytes, several outputs at a time. Loads stay
// inside the line. Factors 2 to 8.
void reduce_row_w8_whole(unsigned char const* in, unsigned char* out, int d, int k, float scale)
{
    __m128 const out_scale = _mm_set1_ps(scale);
    __m128i const ones8 = _mm_set1_epi8(1);
    __m128i const ones16 = _mm_set1_epi16(1);
    auto const store4 = [&](__m128i sums, unsigned char* to) {
        __m128i const v = rounded_bytes4(_mm_mul_ps(_mm_cvtepi32_ps(sums), out_scale));
        int const packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v));
        std::memcpy(to, &packed, 4);
    };
    int j = 0;
    if (k == 2) {
        for (; j + 8 <= d; j += 8) {
            __m128i const sums = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<__m128i const*>(in + 2 * j)), ones8);
            store4(_mm_cvtepu16_epi32(sums), out + j);
            store4(_mm_cvtepu16_epi32(_mm_srli_si128(sums, 8)), out + j + 4);
        }
    } else if (k == 4) {
        for (; j + 4 <= d; j += 4) {
            __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(in + 4 * j));
            store4(_mm_madd_epi16(_mm_maddubs_epi16(v, ones8), ones16), out + j);
        }
    } else {
        // Two outputs per sum of absolute differences against zero: the k
        // bytes of each in one half, the rest of the half masked off.
        __m128i const mask = _mm_set1_epi64x(static_cast<long long>(~0ull >> (64 - 8 * k)));
        auto const two = [&](int at) {
            __m128i const v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(in + at * k)),
                                                 _mm_loadl_epi64(reinterpret_cast<__m128i const*>(in + (at + 1) * k)));
            return _mm_castsi128_ps(_mm_sad_epu8(_mm_and_si128(v, mask), _mm_setzero_si128()));
        };
        // The last load of a step reads 8 bytes from output j + 3.
        for (; j + 4 <= d && (j + 3) * k + 8 <= d * k; j += 4)
            store4(_mm_castps_si128(_mm_shuffle_ps(two(j), two(j + 2), _MM_SHUFFLE(2, 0, 2, 0))), out + j);
    }
    for (; j < d; ++j) {
        int sum = 0;
        for (int t = 0; t < k; ++t)
            sum += in[j * k + t];
        out[j] = static_cast<unsigned char>(rounded_byte(static_cast<float>(sum) * scale));
    }
}

// Four one-byte rows side by side: byte k of row i becomes byte i of
// "pixel" k, so that the four rows are reduced at once as the lanes of one
// four-byte line (the lanes never mix).
void interleave_rows(unsigned char const* const rows[4], int n, unsigned char* out)
{
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        __m128i const a = _mm_loadu_si128(reinterpret_cast<__m128i const*>(rows[0] + k));
        __m128i const b = _mm_loadu_si128(reinterpret_cast<__m128i const*>(rows[1] + k));
        __m128i const c = _mm_loadu_si128(reinterpret_cast<__m128i const*>(rows[2] + k));
        __m128i const d = _mm_loadu_si128(reinterpret_cast<__m128i const*>(rows[3] + k));
        __m128i const ab_lo = _mm_unpacklo_epi8(a, b);
        __m128i const ab_hi = _mm_unpackhi_epi8(a, b);
        __m128i const cd_lo = _mm_unpacklo_epi8(c, d);
        __m128i const cd_hi = _mm_unpackhi_epi8(c, d);
        auto* o = reinterpret_cast<__m128i*>(out + 4 * k);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(ab_lo, cd_lo));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(ab_lo, cd_lo));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(ab_hi, cd_hi));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(ab_hi, cd_hi));
    }
    for (; k < n; ++k)
        for (int i = 0; i < 4; ++i)
            out[4 * k + i] = rows[i][k];
}

// Back: byte i of "pixel" x to byte x of row i (rows `pitch` apart).
void deinterleave_rows(unsigned char const* in, int n, unsigned char* out, std::size_t pitch)
{
    __m128i const by_row = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        __m128i const v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<__m128i const*>(in + 4 * x)), by_row);
        int const r0 = _mm_cvtsi128_si32(v);
        int const r1 = _mm_extract_epi32(v, 1);
        int const r2 = _mm_extract_epi32(v, 2);
        int const r3 = _mm_extract_epi32(v, 3);
        std::memcpy(out + x, &r0, 4);
        std::memcpy(out + pitch + x, &r1, 4);
        std::memcpy(out + 2 * pitch + x, &r2, 4);
        std::memcpy(out + 3 * pitch + x, &r3, 4);
    }
    for (; x < n; ++x)
        for (std::size_t i = 0; i < 4; ++i)
            out[i * pitch + static_cast<std::size_t>(x)] = in[4 * x + static_cast<int>(i)];
}

// acc = line * weight (weight 0 gives 0, as the walk's reset does), or
// acc += line, or acc += line * weight, over `lanes` lanes.
enum class lane_step { set, add, add_weighted };

void column_step(float* acc, unsigned char const* line, std::size_t lanes, lane_step step, float weight)
{
    __m128 const w = _mm_set1_ps(weight);
    std::size_t l = 0;
    for (; l + 4 <= lanes; l += 4) {
        __m128 const v = lanes_of(line + l);
        __m128 a = _mm_loadu_ps(acc + l);
        if (step == lane_step::set)
            a = _mm_mul_ps(v, w);
        else if (step == lane_step::add)
            a = _mm_add_ps(a, v);
        else
            a = _mm_add_ps(a, _mm_mul_ps(v, w));
        _mm_storeu_ps(acc + l, a);
    }
    for (; l < lanes; ++l) {
        float const v = static_cast<float>(line[l]);
        if (step == lane_step::set)
            acc[l] = v * weight;
        else if (step == lane_step::add)
            acc[l] += v;
        else
            acc[l] += v * weight;
    }
}

void column_output(float const* acc, unsigned char* out, std::size_t lanes, float scale)
{
    __m128 const out_scale = _mm_set1_ps(scale);
    std::size_t l = 0;
    for (; l + 4 <= lanes; l += 4) {
        __m128i const v = rounded_bytes4(_mm_mul_ps(_mm_loadu_ps(acc + l), out_scale));
        int const packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v));
        std::memcpy(out + l, &packed, 4);
    }
    for (; l < lanes; ++l)
        out[l] = static_cast<unsigned char>(rounded_byte(acc[l] * scale));
}

void add_line16(std::uint16_t* sums, unsigned char const* line, std::size_t lanes)
{
    std::size_t l = 0;
    for (; l + 8 <= lanes; l += 8) {
        __m128i const v = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(line + l)));
        auto* at = reinterpret_cast<__m128i*>(sums + l);
        _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), v));
    }
    for (; l < lanes; ++l)
        sums[l] = static_cast<std::uint16_t>(sums[l] + line[l]);
}

// The output of whole sums: acc = (float)sum, then the split row's part
// (when `part` is given), then the rounding.
void column_output16(std::uint16_t const* sums, unsigned char const* part, float part_weight, unsigned char* out,
                     std::size_t lanes, float scale)
{
    __m128 const out_scale = _mm_set1_ps(scale);
    __m128 const w = _mm_set1_ps(part_weight);
    std::size_t l = 0;
    for (; l + 4 <= lanes; l += 4) {
        __m128 acc = _mm_cvtepi32_ps(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(sums + l))));
        if (part)
            acc = _mm_add_ps(acc, _mm_mul_ps(lanes_of(part + l), w));
        __m128i const v = rounded_bytes4(_mm_mul_ps(acc, out_scale));
        int const packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v));
        std::memcpy(out + l, &packed, 4);
    }
    for (; l < lanes; ++l) {
        float acc = static_cast<float>(sums[l]);
        if (part)
            acc += static_cast<float>(part[l]) * part_weight;
        out[l] = static_cast<unsigned char>(rounded_byte(acc * scale));
    }
}

// The row pass and the column pass, fused per band of destination rows: a
// destination row reduces the source rows it covers (each once; the row it
// shares with the row above is kept) and adds them up at once, so the
// intermediate image never exists beyond two of its rows. The values are
// those of the two passes one after the other.
template <class Impl>
void reduce_area(image_unified<Impl> const& source, image_unified<Impl>& result, int bytes, int w, int h)
{
    int const sw = source.width();
    int const sh = source.height();
    std::vector<area_plan> const columns = plan_area(sw, w);
    std::vector<area_plan> const rows = plan_area(sh, h);
    float const row_scale = static_cast<float>(w) / static_cast<float>(sw);
    float const column_scale = static_cast<float>(h) / static_cast<float>(sh);
    std::size_t const lanes = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes);
    bool const whole_factor = bytes == 1 && sw % w == 0 && sw / w >= 2 && sw / w <= 8;
    image_unified<Impl> const* src = &source;
    std::vector<area_plan> const* cols = &columns;
    std::vector<area_plan> const* rws = &rows;

    image_threaded_process<Impl>(
        result, QRect(0, 0, w, h),
        [=](image_unified<Impl>& target, QRect band) {
            std::vector<float> acc(lanes);
            std::vector<std::uint16_t> sums(lanes + 8);
            // Reduced source rows, two groups of `group` rows: the group
            // asked for and the one before (a destination row shares its
            // first source row with the row above). One-byte rows are
            // reduced four at a time (see interleave_rows), or one at a time
            // by a small whole factor.
            int const group = bytes == 1 && !whole_factor ? 4 : 1;
            std::size_t const group_bytes = lanes * static_cast<std::size_t>(group);
            std::vector<unsigned char> lines(2 * group_bytes + 16);
            std::vector<unsigned char> interleaved(bytes == 1 ? static_cast<std::size_t>(sw) * 4 + 16 : 0);
            std::vector<unsigned char> reduced_group(bytes == 1 ? group_bytes + 16 : 0);
            unsigned char* line[2] = {lines.data(), lines.data() + group_bytes};
            int held[2] = {-1, -1};
            int newest = 0;
            auto reduced = [&](int k) -> unsigned char const* {
                int const g = k / group;
                std::size_t const within = static_cast<std::size_t>(k % group) * lanes;
                for (int i = 0; i < 2; ++i)
                    if (held[i] == g)
                        return line[i] + within;
                newest ^= 1;
                held[newest] = g;
                if (bytes == 4) {
                    reduce_row_argb32(src->data_row(k), line[newest], *cols, row_scale);
                } else if (whole_factor) {
                    reduce_row_w8_whole(src->data_row(k), line[newest], w, sw / w, row_scale);
                } else {
                    unsigned char const* rows4[4];
                    for (int i = 0; i < 4; ++i)
                        rows4[i] = src->data_row(std::min(g * 4 + i, sh - 1));
                    interleave_rows(rows4, sw, interleaved.data());
                    reduce_row_argb32(interleaved.data(), reduced_group.data(), *cols, row_scale);
                    deinterleave_rows(reduced_group.data(), w, line[newest], lanes);
                }
                return line[newest] + within;
            };
            for (int j = band.top(); j <= band.bottom(); ++j) {
                area_plan const& p = (*rws)[static_cast<std::size_t>(j)];
                if (p.carry < 0 && p.count <= whole_limit) {
                    // Whole rows from 0 add up exactly: as 16-bit integers.
                    std::fill(sums.begin(), sums.end(), std::uint16_t{0});
                    for (int t = 0; t < p.count; ++t)
                        add_line16(sums.data(), reduced(p.first + t), lanes);
                    column_output16(sums.data(), p.part >= 0 ? reduced(p.part) : nullptr, p.part_weight,
                                    target.data_row(j), lanes, column_scale);
                    continue;
                }
                if (p.carry >= 0)
                    column_step(acc.data(), reduced(p.carry), lanes, lane_step::set, p.carry_weight);
                else
                    std::fill(acc.begin(), acc.end(), 0.0f);
                for (int t = 0; t < p.count; ++t)
                    column_step(acc.data(), reduced(p.first + t), lanes, lane_step::add, 0.0f);
                if (p.part >= 0)
                    column_step(acc.data(), reduced(p.part), lanes, lane_step::add_weighted, p.part_weight);
                column_output(acc.data(), target.data_row(j), lanes, column_scale);
            }
        },
        false);
}

// Source column or row, its neighbour and the 8-bit weight of the
// neighbour, for every destination column or row of an enlargement.
struct axis {
    std::vector<int> index;
    std::vector<int> next;
    std::vector<int> weight;

    explicit axis(int target_size)
        : index(static_cast<std::size_t>(target_size)),
          next(static_cast<std::size_t>(target_size)),
          weight(static_cast<std::size_t>(target_size))
    {
    }
    void set(int i, int c, int last, int w)
    {
        index[static_cast<std::size_t>(i)] = c;
        next[static_cast<std::size_t>(i)] = c < last ? c + 1 : c;
        weight[static_cast<std::size_t>(i)] = w;
    }
};

// One-byte pixels: positions in 1/1024 source pixels with a bias of
// (dst / src - 480) / 1024, weights the upper 8 of the 10 fraction bits.
// Integer parts are held in 32 bits and kept inside the source, also for
// sources of more than 32,767 pixels and enlargements of more than 480 times.
axis fixed_positions(int source_size, int target_size)
{
    axis a(target_size);
    float const step = static_cast<float>(source_size * 1024.0 / target_size);
    int const bias = target_size / source_size - 480;
    for (int i = 0; i < target_size; ++i) {
        int p = truncated(static_cast<float>(i) * step) + bias;
        if (p <= 0)
            p = 0;
        a.set(i, std::min(p >> 10, source_size - 1), source_size - 1, (p & 1023) >> 2);
    }
    return a;
}

// Four-byte pixels: float positions without a half-pixel offset, weights
// trunc(fraction * 256).
axis float_positions(int source_size, int target_size)
{
    axis a(target_size);
    float const ratio = static_cast<float>(source_size) / static_cast<float>(target_size);
    for (int i = 0; i < target_size; ++i) {
        float const f = static_cast<float>(i) * ratio;
        int const whole = truncated(f);
        a.set(i, std::min(whole, source_size - 1), source_size - 1,
              truncated((f - static_cast<float>(whole)) * 256.0f));
    }
    return a;
}

// One destination row: every source column is first interpolated between
// the two source rows (the "col" values), then pairs of columns per pixel.
// The same integer steps as per pixel, with each column done once per row.
template <int Bytes>
void enlarge_row(unsigned char const* row0, unsigned char const* row1, int wy, int sw, axis const& columns, int dw,
                 int* between, unsigned char* out)
{
    for (int c = 0; c < sw * Bytes; ++c)
        between[c] = (row0[c] * (256 - wy) + row1[c] * wy) >> 8;
    for (int x = 0; x < dw; ++x) {
        std::size_t const xi = static_cast<std::size_t>(x);
        int const* col0 = between + columns.index[xi] * Bytes;
        int const* col1 = between + columns.next[xi] * Bytes;
        int const wx = columns.weight[xi];
        for (int b = 0; b < Bytes; ++b)
            out[x * Bytes + b] = static_cast<unsigned char>((col0[b] * (256 - wx) + col1[b] * wx) >> 8);
    }
}

template <class Impl>
void enlarge_w8(image_unified<Impl> const& source, image_unified<Impl>& result)
{
    int const sw = source.width();
    int const dw = result.width();
    int const dh = result.height();
    scoped_timer timer("upscaling", true, static_cast<std::uint64_t>(dw) * static_cast<std::uint64_t>(dh));
    axis const columns = fixed_positions(sw, dw);
    axis const rows = fixed_positions(source.height(), dh);
    axis const* cols = &columns;
    axis const* rws = &rows;
    image_unified<Impl> const* src = &source;
    image_threaded_process<Impl>(
        result, [src, cols, rws, sw, dw](image_unified<Impl>& target, unified_pixel_iterator<Impl> from,
                                         unified_pixel_iterator<Impl> to, unsigned) {
            int first = 0;
            int end = 0;
            rows_of_range(target, from, to, first, end);
            std::vector<int> between(static_cast<std::size_t>(sw));
            for (int y = first; y < end; ++y) {
                std::size_t const yi = static_cast<std::size_t>(y);
                enlarge_row<1>(src->data_row(rws->index[yi]), src->data_row(rws->next[yi]), rws->weight[yi], sw, *cols,
                               dw, between.data(), target.data_row(y));
            }
        });
}

// Four-byte destination row: first every source byte between the two
// source rows, (p0 * (256 - wy) + p1 * wy) >> 8, then every destination
// pixel between its two columns, (c0 * (256 - wx) + c1 * wx) >> 8. Exact
// integer steps, eight (rows) or four (columns) lanes at a time; the column
// values are kept as bytes, with the last pixel repeated once behind the row
// so that a pixel's neighbour is always the next one.
void blend_rows_argb32(unsigned char const* row0, unsigned char const* row1, int wy, int sw, unsigned char* between)
{
    int const bytes = sw * 4;
    __m128i const w0 = _mm_set1_epi16(static_cast<short>(256 - wy));
    __m128i const w1 = _mm_set1_epi16(static_cast<short>(wy));
    int c = 0;
    for (; c + 8 <= bytes; c += 8) {
        __m128i const a = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(row0 + c)));
        __m128i const b = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(row1 + c)));
        // At most 255 * 256: fits 16 bits without sign.
        __m128i const sum = _mm_add_epi16(_mm_mullo_epi16(a, w0), _mm_mullo_epi16(b, w1));
        __m128i const v = _mm_srli_epi16(sum, 8);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(between + c), _mm_packus_epi16(v, v));
    }
    for (; c < bytes; ++c)
        between[c] = static_cast<unsigned char>((row0[c] * (256 - wy) + row1[c] * wy) >> 8);
    std::memcpy(between + bytes, between + bytes - 4, 4);
}

// Per destination pixel its source column (plan.index) and four copies of
// the weights (256 - wx) | wx << 16.
void blend_columns_argb32(unsigned char const* between, enlarge::column_plan const& plan, int dw, unsigned char* out)
{
    // c0 and c1 of each channel side by side, as 16-bit pairs.
    __m128i const pairs = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    int const* column = plan.index.data();
    std::int32_t const* weights = plan.pair_weights.data();
    auto pixel = [&](int x) {
        __m128i const both = _mm_loadl_epi64(reinterpret_cast<__m128i const*>(between + 4 * column[x]));
        __m128i const w = _mm_loadu_si128(reinterpret_cast<__m128i const*>(weights + 4 * x));
        return _mm_srli_epi32(_mm_madd_epi16(_mm_shuffle_epi8(both, pairs), w), 8);
    };
    int x = 0;
    for (; x + 4 <= dw; x += 4) {
        __m128i const a = _mm_packus_epi32(pixel(x), pixel(x + 1));
        __m128i const b = _mm_packus_epi32(pixel(x + 2), pixel(x + 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_packus_epi16(a, b));
    }
    for (; x < dw; ++x) {
        __m128i const v = pixel(x);
        int const packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v, v), v));
        std::memcpy(out + 4 * x, &packed, 4);
    }
}

// Pairs of destination pixels in windows of four source pixels; false where
// a pair spans more.
bool plan_windows(axis const& columns, int dw, enlarge::column_plan& plan)
{
    std::size_t const groups = static_cast<std::size_t>(dw / 4);
    plan.window_offset.resize(2 * groups);
    plan.window_code.resize(groups);
    plan.window_weights.resize(16 * groups);
    for (std::size_t g = 0; g < groups; ++g) {
        int code = 0;
        for (std::size_t half = 0; half < 2; ++half) {
            std::size_t const a = 4 * g + 2 * half;
            int const base = columns.index[a];
            int const second = columns.index[a + 1] - base;
            int const step_first = columns.next[a] - base;
            int const step_second = columns.next[a + 1] - columns.index[a + 1];
            if (second < 0 || second > 2 || step_first < 0 || step_first > 1 || step_second < 0 || step_second > 1)
                return false;
            plan.window_offset[2 * g + half] = 4 * static_cast<std::uint32_t>(base);
            code += enlarge::pair_code(second, step_first, step_second) * (half == 0 ? 1 : 12);
        }
        plan.window_code[g] = static_cast<std::uint8_t>(code);
        for (std::size_t k = 0; k < 16; ++k)
            plan.window_weights[16 * g + k] = static_cast<std::int16_t>(2 * columns.weight[4 * g + k / 4]);
    }
    return true;
}

// Blocks of eight destination pixels, each half in a window of four source
// pixels; false where a half spans more. The selections repeat along the
// row (a few layouts come back again and again): each is kept once.
bool plan_quads(axis const& columns, int dw, enlarge::column_plan& plan)
{
    std::size_t const blocks = static_cast<std::size_t>(dw / 8);
    plan.quad_offset.resize(2 * blocks);
    plan.quad_shuffle.resize(blocks);
    plan.quad_weights.resize(16 * blocks);
    std::map<std::array<std::int8_t, 64>, std::uint32_t> kept;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::array<std::int8_t, 64> pick{};
        for (std::size_t half = 0; half < 2; ++half) {
            std::size_t const a = 8 * b + 4 * half;
            int const base = columns.index[a];
            plan.quad_offset[2 * b + half] = 4 * static_cast<std::uint32_t>(base);
            for (std::size_t i = 0; i < 4; ++i) {
                int const first = columns.index[a + i] - base;
                int const second = columns.next[a + i] - base;
                if (first < 0 || second < first || second > 3)
                    return false;
                for (int lane = 0; lane < 4; ++lane) {
                    std::size_t const at = 16 * half + 4 * i + static_cast<std::size_t>(lane);
                    pick[at] = static_cast<std::int8_t>(4 * first + lane);
                    pick[32 + at] = static_cast<std::int8_t>(4 * second + lane);
                }
            }
        }
        auto found = kept.find(pick);
        if (found == kept.end()) {
            found = kept.emplace(pick, static_cast<std::uint32_t>(plan.quad_shuffles.size())).first;
            plan.quad_shuffles.insert(plan.quad_shuffles.end(), pick.begin(), pick.end());
        }
        plan.quad_shuffle[b] = found->second;
        for (std::size_t k = 0; k < 16; ++k)
            plan.quad_weights[16 * b + k] = static_cast<std::int16_t>(2 * columns.weight[8 * b + k / 2]);
    }
    return true;
}

// The columns of a four-byte enlargement: per pixel, and for the AVX2 body
// in blocks or windows where the columns allow.
enlarge::column_plan plan_columns(axis const& columns, int dw, bool avx2)
{
    enlarge::column_plan plan;
    plan.index = columns.index;
    plan.pair_weights.resize(static_cast<std::size_t>(dw) * 4);
    for (int x = 0; x < dw; ++x) {
        int const wx = columns.weight[static_cast<std::size_t>(x)];
        for (std::size_t k = 0; k < 4; ++k)
            plan.pair_weights[4 * static_cast<std::size_t>(x) + k] = (256 - wx) | wx << 16;
    }
    if (avx2) {
        plan.quads = plan_quads(columns, dw, plan);
        plan.windows = !plan.quads && plan_windows(columns, dw, plan);
    }
    return plan;
}

template <class Impl>
void enlarge_argb32(image_unified<Impl> const& source, image_unified<Impl>& result)
{
    int const sw = source.width();
    int const dw = result.width();
    int const dh = result.height();
    scoped_timer timer("upscaling", true, static_cast<std::uint64_t>(dw) * static_cast<std::uint64_t>(dh) * 4u);
    axis const rows = float_positions(source.height(), dh);
    bool const avx2 = simd_availability::instance().avx2;
    enlarge::column_plan const columns = plan_columns(float_positions(sw, dw), dw, avx2);
    enlarge::column_plan const* cols = &columns;
    axis const* rws = &rows;
    image_unified<Impl> const* src = &source;
    image_threaded_process<Impl>(
        result, QRect(0, 0, dw, dh),
        [src, cols, rws, sw, dw, avx2](image_unified<Impl>& target, QRect band) {
            std::vector<unsigned char> between(static_cast<std::size_t>(sw) * 4 + 16);
            int held_row = -1;
            int held_weight = -1;
            for (int y = band.top(); y <= band.bottom(); ++y) {
                std::size_t const yi = static_cast<std::size_t>(y);
                int const r = rws->index[yi];
                int const wy = rws->weight[yi];
                // Rows of a strong enlargement repeat the same blend.
                if (r != held_row || wy != held_weight) {
                    if (avx2)
                        enlarge::blend_rows_avx2(src->data_row(r), src->data_row(rws->next[yi]), wy, sw,
                                                 between.data());
                    else
                        blend_rows_argb32(src->data_row(r), src->data_row(rws->next[yi]), wy, sw, between.data());
                    held_row = r;
                    held_weight = wy;
                }
                if (avx2)
                    enlarge::blend_columns_avx2(between.data(), *cols, dw, target.data_row(y));
                else
                    blend_columns_argb32(between.data(), *cols, dw, target.data_row(y));
            }
        },
        false);
}

}  // namespace

// ---------------------------------------------------------------------------

template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::scaled_fast(int w, int h) const
{
    image_unified<Impl> const& original = self();
    int const sw = original.width();
    int const sh = original.height();

    if constexpr (is_freeimage_v<Impl>) {
        if (sw <= 2 || sh <= 2)
            return original;
        int const dw = w < 1 ? 10 : w;
        int const dh = h < 1 ? 10 : h;
        int const bpp = original.bytes_per_pixel();
        // Anything but grey is read as 32-bit pixels; refuse other depths
        // here rather than inside a worker.
        if (bpp != 1)
            assert_check(bpp == 4, image_simple_header_path, 1022, get_function_text, "bpp_==4");
        image_unified<Impl> result(dw, dh, false);
        if (bpp != 4)
            result.set_bytes_per_pixel(bpp);

        std::vector<int> columns(static_cast<std::size_t>(dw));
        std::vector<int> rows(static_cast<std::size_t>(dh));
        if (bpp == 1) {
            float const rx = static_cast<float>(sw) / static_cast<float>(dw);
            float const ry = static_cast<float>(sh) / static_cast<float>(dh);
            // The float product is widened to double before 0.5 is added.
            for (int x = 0; x < dw; ++x)
                columns[static_cast<std::size_t>(x)] =
                    clamped(static_cast<int>(static_cast<double>(static_cast<float>(x) * rx) + 0.5), sw - 1);
            for (int y = 0; y < dh; ++y)
                rows[static_cast<std::size_t>(y)] =
                    clamped(static_cast<int>(static_cast<double>(static_cast<float>(y) * ry) + 0.5), sh - 1);
        } else {
            // 1536 is 1.5 source pixels: at equal sizes column x shows x + 1.
            std::int64_t const xr = static_cast<std::int64_t>(sw) * 1024 / dw;
            std::int64_t const yr = static_cast<std::int64_t>(sh) * 1024 / dh;
            for (int x = 0; x < dw; ++x)
                columns[static_cast<std::size_t>(x)] = clamped(static_cast<int>((x * xr + 1536) / 1024), sw - 1);
            for (int y = 0; y < dh; ++y)
                rows[static_cast<std::size_t>(y)] = clamped(static_cast<int>((y * yr + 1536) / 1024), sh - 1);
        }
        std::vector<int> const* cols = &columns;
        std::vector<int> const* rws = &rows;
        image_unified<Impl> const* src = &original;
        image_threaded_process<Impl>(
            result, [src, cols, rws, bpp, dw](image_unified<Impl>& target, unified_pixel_iterator<Impl> from,
                                              unified_pixel_iterator<Impl> to, unsigned) {
                int first = 0;
                int end = 0;
                rows_of_range(target, from, to, first, end);
                for (int y = first; y < end; ++y) {
                    unsigned char const* row = src->data_row((*rws)[static_cast<std::size_t>(y)]);
                    unsigned char* out = target.data_row(y);
                    if (bpp == 1) {
                        for (int x = 0; x < dw; ++x)
                            out[x] = row[(*cols)[static_cast<std::size_t>(x)]];
                    } else {
                        for (int x = 0; x < dw; ++x)
                            std::memcpy(out + 4 * x, row + 4 * (*cols)[static_cast<std::size_t>(x)], 4);
                    }
                }
            });
        return result;
    } else {
        if (sw <= 0 || sh <= 0)
            return original;
        int const dw = w < 1 ? 1 : w;
        int const dh = h < 1 ? 1 : h;
        image_unified<Impl> holder;
        image_unified<Impl> const& source = argb_source(original, holder);
        int const bytes = sample_bytes(source);
        image_unified<Impl> result(dw, dh, false);

        float const rx = static_cast<float>(sw) / static_cast<float>(dw);
        float const ry = static_cast<float>(sh) / static_cast<float>(dh);
        std::vector<int> columns(static_cast<std::size_t>(dw));
        for (int x = 0; x < dw; ++x)
            columns[static_cast<std::size_t>(x)] = clamped(truncated(static_cast<float>(x) * rx), sw - 1);
        std::vector<int> const* cols = &columns;
        image_unified<Impl> const* src = &source;
        image_threaded_process<Impl>(
            result, QRect(0, 0, dw, dh),
            [src, cols, ry, sh, dw, bytes](image_unified<Impl>& target, QRect band) {
                for (int y = band.top(); y <= band.bottom(); ++y) {
                    int const sy = clamped(truncated(static_cast<float>(y) * ry), sh - 1);
                    unsigned char const* row = src->data_row(sy);
                    unsigned char* out = target.data_row(y);
                    for (int x = 0; x < dw; ++x)
                        copy_pixel(out + x * bytes, row + (*cols)[static_cast<std::size_t>(x)] * bytes, bytes);
                }
            },
            false);
        return result;
    }
}

template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::scaled_and_translated_fast(int x, int y, int w, int h, float factor,
                                                                         bool centre) const
{
    image_unified<Impl> const& original = self();
    int const sw = original.width();
    int const sh = original.height();

    auto sample_window = [factor](image_unified<Impl> const& source, image_unified<Impl>& result, int bytes, int x0,
                                  int y0) {
        int const width = source.width();
        int const height = source.height();
        int const dw = result.width();
        image_unified<Impl> const* src = &source;
        image_threaded_process<Impl>(
            result, QRect(0, 0, dw, result.height()),
            [src, factor, x0, y0, width, height, dw, bytes](image_unified<Impl>& target, QRect band) {
                for (int dy = band.top(); dy <= band.bottom(); ++dy) {
                    int const sy = truncated(static_cast<float>(dy) * factor + static_cast<float>(y0));
                    if (sy < 0 || sy >= height)
                        continue;
                    unsigned char const* row = src->data_row(sy);
                    unsigned char* out = target.data_row(dy);
                    for (int dx = 0; dx < dw; ++dx) {
                        int const sx = truncated(static_cast<float>(dx) * factor + static_cast<float>(x0));
                        if (sx >= 0 && sx < width)
                            copy_pixel(out + dx * bytes, row + sx * bytes, bytes);
                    }
                }
            },
            false);
    };

    if constexpr (is_freeimage_v<Impl>) {
        int const bpp = original.bytes_per_pixel();
        std::uint64_t const bytes = static_cast<std::uint64_t>(std::max(w, sw)) *
                                    static_cast<std::uint64_t>(std::max(h, sh)) * static_cast<std::uint64_t>(bpp);
        scoped_timer timer(std::string("vg::image_unified<vg::image_freeimage> "
                                       "vg::image_unified<vg::image_freeimage>::scaled_and_translated_fast(int, int, "
                                       "int, int, float, bool) const [Impl = vg::image_freeimage] ") +
                               std::to_string(w) + "x" + std::to_string(h),
                           true, bytes);
        int const dw = w <= 0 ? 10 : w;
        int const dh = h <= 0 ? 10 : h;
        if (sw < 3 || sh < 3)
            return image_unified<Impl>(dw, dh, true);
        if (centre) {
            // The source's half-size is scaled, the destination's is not.
            x = truncated(static_cast<float>(-(sw / 2)) * factor + static_cast<float>(dw / 2));
            y = truncated(static_cast<float>(-(sh / 2)) * factor + static_cast<float>(dh / 2));
        }
        image_unified<Impl> result(dw, dh, false);
        if (bpp != 4)
            result.set_bytes_per_pixel(bpp);
        if (bpp != 1 && bpp != 4)
            throw exception("ERROR: only 1 and 4 BPP supported");
        sample_window(original, result, bpp, x, y);
        return result;
    } else {
        int const dw = w <= 0 ? 2 : w;
        int const dh = h <= 0 ? 2 : h;
        image_unified<Impl> holder;
        image_unified<Impl> const& source = argb_source(original, holder);
        image_unified<Impl> result(dw, dh, false);
        result.fill(typename image_ops_geometry<Impl>::paint_type());
        if (sw > 0 && sh > 0)
            sample_window(source, result, sample_bytes(source), x, y);
        return result;
    }
}

template <class Impl>
image_unified<Impl> image_ops_geometry<Impl>::scaled_bilinear(int w, int h) const
{
    image_unified<Impl> const& original = self();
    int const sw = original.width();
    int const sh = original.height();
    bool const empty = sw <= 0 || sh <= 0;

    // The pixel size says nothing about an empty image: it is not checked,
    // so that the untouched destination comes back.
    int bpp = 4;
    if constexpr (is_freeimage_v<Impl>) {
        bpp = original.bytes_per_pixel();
        if (!empty)
            assert_check(bpp == 1 || bpp == 4, image_simple_header_path, 4682, scaling_texts<Impl>::bilinear,
                         "bpp==1||bpp==4");
    } else if constexpr (is_crossbreed_v<Impl>) {
        int const depth = original.impl.depth();
        if (!empty)
            assert_check((depth >= 8 && depth <= 15) || (depth >= 32 && depth <= 39), image_simple_header_path, 4682,
                         scaling_texts<Impl>::bilinear, "bpp==1||bpp==4");
    } else {
        bpp = simple_bytes_v<Impl>;
        assert_check(bpp == 1 || bpp == 4, image_simple_header_path, 4682, scaling_texts<Impl>::bilinear,
                     "bpp==1||bpp==4");
    }

    int const dw = w <= 0 ? 10 : w;
    int const dh = h <= 0 ? 10 : h;
    image_unified<Impl> result = [&] {
        if constexpr (is_freeimage_v<Impl>) {
            if (bpp == 1)
                return image_unified<Impl>(std::in_place, dw, dh, pixel_w(0));
            return image_unified<Impl>(dw, dh, false);
        } else if constexpr (is_crossbreed_v<Impl>) {
            return image_unified<Impl>(std::in_place, dw, dh, pixel_argb(0xffffffff));
        } else {
            return image_unified<Impl>(dw, dh, false);
        }
    }();
    if (empty)
        return result;

    image_unified<Impl> holder;
    image_unified<Impl> const& source = argb_source(original, holder);

    if (sw < w || sh < h) {
        if (bpp == 1)
            enlarge_w8(source, result);
        else
            enlarge_argb32(source, result);
    } else if (w > 0 && h > 0) {
        reduce_area(source, result, bpp, w, h);
    }
    return result;
}

#define VG_SCALING_INSTANCES(KIND)                                                                            \
    template image_unified<KIND> image_ops_geometry<KIND>::scaled_fast(int, int) const;                      \
    template image_unified<KIND> image_ops_geometry<KIND>::scaled_and_translated_fast(int, int, int, int, float, \
                                                                                      bool) const;           \
    template image_unified<KIND> image_ops_geometry<KIND>::scaled_bilinear(int, int) const;

VG_SCALING_INSTANCES(image_freeimage)
VG_SCALING_INSTANCES(image_simple<1>)
VG_SCALING_INSTANCES(image_simple<4>)
VG_SCALING_INSTANCES(image_crossbreed)

#undef VG_SCALING_INSTANCES

}  // namespace vg
