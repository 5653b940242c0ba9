#pragma once
// Pixel value types of the image kinds.
//
//   pixel_argb            4 bytes b, g, r, a in memory (0xAARRGGBB read as a
//                         little-endian 32-bit word)
//   pixel_w               one grey byte 0..255
//   pixel<N, unsigned char>  N bytes, the element of image_simple<N>
//   point_2d              an int vertex of polygons and stroke paths
//   point_2d_f            a float vertex in fractions of the image size

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vg {

struct pixel_argb {
    unsigned char b = 0;
    unsigned char g = 0;
    unsigned char r = 0;
    unsigned char a = 0;

    constexpr pixel_argb() = default;
    constexpr pixel_argb(std::uint32_t argb)  // NOLINT: implicit on purpose, colours are written as 0xAARRGGBB
        : b(static_cast<unsigned char>(argb)),
          g(static_cast<unsigned char>(argb >> 8)),
          r(static_cast<unsigned char>(argb >> 16)),
          a(static_cast<unsigned char>(argb >> 24))
    {
    }
    constexpr pixel_argb(unsigned char r_, unsigned char g_, unsigned char b_, unsigned char a_)
        : b(b_), g(g_), r(r_), a(a_)
    {
    }

    constexpr std::uint32_t value() const
    {
        return static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(a) << 24);
    }
    constexpr operator std::uint32_t() const { return value(); }
};
static_assert(sizeof(pixel_argb) == 4 && std::is_trivially_copyable<pixel_argb>::value);

struct pixel_w {
    unsigned char w = 0;

    constexpr pixel_w() = default;
    constexpr pixel_w(unsigned char v) : w(v) {}  // NOLINT: implicit on purpose
    constexpr operator unsigned char() const { return w; }
};
static_assert(sizeof(pixel_w) == 1);

template <int N, class T = unsigned char>
struct pixel {
    T v[N] = {};

    constexpr pixel() = default;
    constexpr T& operator[](int i) { return v[i]; }
    constexpr T const& operator[](int i) const { return v[i]; }
    friend bool operator==(pixel const& x, pixel const& y) { return std::memcmp(x.v, y.v, sizeof(x.v)) == 0; }
    friend bool operator!=(pixel const& x, pixel const& y) { return !(x == y); }
};

template <>
struct pixel<1, unsigned char> {
    unsigned char v[1] = {};

    constexpr pixel() = default;
    constexpr pixel(unsigned char value) : v{value} {}  // NOLINT: implicit on purpose
    constexpr unsigned char& operator[](int i) { return v[i]; }
    constexpr unsigned char const& operator[](int i) const { return v[i]; }
    constexpr operator unsigned char() const { return v[0]; }
};

static_assert(sizeof(pixel<3, unsigned char>) == 3 && sizeof(pixel<4, unsigned char>) == 4);

struct point_2d {
    int x = 0;
    int y = 0;

    friend bool operator==(point_2d const& p, point_2d const& q) { return p.x == q.x && p.y == q.y; }
    friend bool operator!=(point_2d const& p, point_2d const& q) { return !(p == q); }
};

// A vertex in fractions of an image's width and height (polygon nodes of the
// mask tools, from -0.5 to 1.5).
struct point_2d_f {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(point_2d_f const& p, point_2d_f const& q) { return p.x == q.x && p.y == q.y; }
    friend bool operator!=(point_2d_f const& p, point_2d_f const& q) { return !(p == q); }
};

}  // namespace vg
