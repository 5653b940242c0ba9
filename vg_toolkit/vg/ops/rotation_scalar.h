// Scalar steps shared by the rotation bodies. Included inside the anonymous
// namespace of each body unit (after <smmintrin.h>, <math.h>, <cstdint> and
// <cstring>), so that every instruction set compiles its own copy and the
// linker can never mix them. Every helper here is the tail arithmetic that
// the blocks of each body must reproduce.

struct frame {
    float s;
    float c;
    float cx;
    float cy;
    float max_x;
    float max_y;
};

frame make_frame(band const& b)
{
    return {sinf(b.rad), cosf(b.rad), b.w * 0.5f, b.h * 0.5f, static_cast<float>(b.w - 1),
            static_cast<float>(b.h - 1)};
}

// Clamping in float before the conversion gives the same index as clamping
// the converted int, and keeps huge or NaN positions inside the image.
inline float clamp_position(float v, float max)
{
    return _mm_cvtss_f32(_mm_min_ss(_mm_max_ss(_mm_set_ss(v), _mm_setzero_ps()), _mm_set_ss(max)));
}

inline __m128 clamp_positions(__m128 v, __m128 max)
{
    return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), max);
}

inline int truncated(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }
inline float floored(float v) { return _mm_cvtss_f32(_mm_floor_ss(_mm_setzero_ps(), _mm_set_ss(v))); }

// lroundf: halves away from zero (branch-free: the halves are data).
inline int rounded_half_away(float v)
{
    int const t = truncated(v);
    float const rest = v - static_cast<float>(t);
    return t + static_cast<int>(rest >= 0.5f) - static_cast<int>(rest <= -0.5f);
}

inline int limit_byte(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// floor(p + 0.5) with the sum formed in double.
inline int rounded_product(float p)
{
    __m128d const sum = _mm_set_sd(static_cast<double>(p) + 0.5);
    return static_cast<int>(_mm_cvtsd_f64(_mm_floor_sd(sum, sum)));
}

struct position {
    float sx;
    float sy;
};

inline position position_of(frame const& f, float x, float s_dy, float c_dy)
{
    float const dx = x - f.cx;
    return {f.cx + (f.c * dx + s_dy), f.cy + (c_dy + (-f.s) * dx)};
}

// The four neighbours and the weights of one bilinear sample.
struct neighbours {
    int x0, x1, y0, y1;
    float fx, fy;
};

inline neighbours neighbours_of(frame const& f, float sx, float sy)
{
    float const x0 = floored(sx);
    float const y0 = floored(sy);
    return {truncated(clamp_position(x0, f.max_x)), truncated(clamp_position(x0 + 1.0f, f.max_x)),
            truncated(clamp_position(y0, f.max_y)), truncated(clamp_position(y0 + 1.0f, f.max_y)), sx - x0,
            sy - y0};
}

// Float form of the interpolation, before rounding.
inline float interpolated(neighbours const& n, float p00, float p01, float p10, float p11)
{
    float const a = (1.0f - n.fy) * p00 + n.fy * p01;
    float const b = (1.0f - n.fy) * p10 + n.fy * p11;
    return (1.0f - n.fx) * a + n.fx * b;
}

// Four channels of 32-bit pixels at once, rounded to even and saturated.
inline std::uint32_t interpolated_argb(neighbours const& n, std::uint32_t p00, std::uint32_t p01, std::uint32_t p10,
                                       std::uint32_t p11)
{
    auto const channels = [](std::uint32_t p) {
        return _mm_cvtepi32_ps(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int>(p))));
    };
    __m128 const fy = _mm_set1_ps(n.fy);
    __m128 const gy = _mm_set1_ps(1.0f - n.fy);
    __m128 const fx = _mm_set1_ps(n.fx);
    __m128 const gx = _mm_set1_ps(1.0f - n.fx);
    __m128 const a = _mm_add_ps(_mm_mul_ps(gy, channels(p00)), _mm_mul_ps(fy, channels(p01)));
    __m128 const b = _mm_add_ps(_mm_mul_ps(gy, channels(p10)), _mm_mul_ps(fy, channels(p11)));
    __m128 const v = _mm_add_ps(_mm_mul_ps(gx, a), _mm_mul_ps(fx, b));
    __m128i const words = _mm_cvtps_epi32(v);
    __m128i const bytes = _mm_packus_epi16(_mm_packus_epi32(words, words), _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes));
}

// Integer form of the three-byte kind, one channel.
inline unsigned char interpolated_integer(neighbours const& n, int p00, int p01, int p10, int p11)
{
    auto const limit = [](int v) { return v > 255 ? 255 : v; };
    int const left = limit(rounded_product(n.fy * static_cast<float>(p01)) +
                           rounded_product((1.0f - n.fy) * static_cast<float>(p00)));
    int const right = limit(rounded_product(n.fy * static_cast<float>(p11)) +
                            rounded_product((1.0f - n.fy) * static_cast<float>(p10)));
    return static_cast<unsigned char>(limit(rounded_product(n.fx * static_cast<float>(right)) +
                                            rounded_product((1.0f - n.fx) * static_cast<float>(left))));
}

template <class Row>
void for_each_row(band const& b, frame const& f, Row row)
{
    for (int y = b.first_row; y <= b.last_row; ++y) {
        float const dy = static_cast<float>(y) - f.cy;
        row(y, f.s * dy, f.c * dy, b.dst + static_cast<std::ptrdiff_t>(y) * b.dst_stride);
    }
}

inline std::uint32_t argb_at(band const& b, int x, int y)
{
    std::uint32_t v;
    std::memcpy(&v, b.src + static_cast<std::ptrdiff_t>(y) * b.src_stride + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return v;
}

inline unsigned char const* rgb_at(band const& b, int x, int y)
{
    return b.src + static_cast<std::ptrdiff_t>(y) * b.src_stride + static_cast<std::ptrdiff_t>(x) * 3;
}

inline int w8_at(band const& b, int x, int y)
{
    return b.src[static_cast<std::ptrdiff_t>(y) * b.src_stride + x];
}

inline float w8_value(band const& b, int x, int y) { return static_cast<float>(w8_at(b, x, y)); }

// One-byte tail sample: float form, halves away from zero.
inline unsigned char interpolated_w8(band const& b, neighbours const& n)
{
    float const v = interpolated(n, w8_value(b, n.x0, n.y0), w8_value(b, n.x0, n.y1), w8_value(b, n.x1, n.y0),
                                 w8_value(b, n.x1, n.y1));
    return static_cast<unsigned char>(limit_byte(rounded_half_away(v)));
}

// Nearest source pixel of a tail position: truncated, then clamped.
inline unsigned char const* nearest_tail(band const& b, frame const& f, position const& p, int bytes)
{
    int const x = truncated(clamp_position(p.sx, f.max_x));
    int const y = truncated(clamp_position(p.sy, f.max_y));
    return b.src + static_cast<std::ptrdiff_t>(y) * b.src_stride + static_cast<std::ptrdiff_t>(x) * bytes;
}
