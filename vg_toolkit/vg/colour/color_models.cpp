/*
 * Converts single colours between RGB and HSV or HCL, and tints whole images. Both models split
 * the hue circle into six 60-degree sectors: in each, one channel is the largest, one the
 * smallest, and the third moves between them. The HSV functions build a pixel through by_sector
 * and make_rgb. The hcl_to_rgb functions go through hcl_prepare, which brings the input into
 * range, and then hcl_assign, which scales and orders the channels. No state is kept between
 * calls.
 */
#include <vg/colour/color_models.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace vg {

// Swaps the channels until r holds the largest, while k collects the hue offset in turns. Pure
// blue swaps twice: k becomes -1, then -1/3 + 1 = 2/3, and the hue is 240. Pure green swaps once
// and leaves k at -1/3, which is why the absolute value is taken.
void rgb_to_hsv_float(unsigned char r_, unsigned char g_, unsigned char b_, float& h, float& s, float& v)
{
    float r = static_cast<float>(r_ / 255.0);
    float g = static_cast<float>(g_ / 255.0);
    float b = static_cast<float>(b_ / 255.0);
    float k = 0.0f;
    if (g < b) {
        std::swap(g, b);
        k = -1.0f;
    }
    if (r < g) {
        std::swap(r, g);
        k = -1.0f / 3.0f - k;
    }
    // Keeps the divisions defined for greys and black, where chroma or r is 0; hue and saturation
    // then come out as 0.
    float const tiny = 1e-20f;
    float const chroma = r - std::min(g, b);
    h = std::fabs(k + (g - b) / (6.0f * chroma + tiny)) * 360.0f;
    s = chroma / (r + tiny);
    v = r;
}

void rgb_to_hsv(unsigned char r, unsigned char g, unsigned char b, int& h, int& s, int& v)
{
    float hf, sf, vf;
    rgb_to_hsv_float(r, g, b, hf, sf, vf);
    h = static_cast<int>(hf);
    s = static_cast<int>(sf * 100.0f);
    v = static_cast<int>(vf * 100.0f);
}

namespace {

// Tells the two layouts apart by size alone, so P must have 3 or 4 one-byte elements. The casts
// keep only the low 8 bits, so callers have to pass 0..255.
template <class P>
P make_rgb(int r, int g, int b)
{
    P p;
    if constexpr (sizeof(P) == 3) {
        p[0] = static_cast<unsigned char>(r);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(b);
    } else {
        p[0] = static_cast<unsigned char>(b);
        p[1] = static_cast<unsigned char>(g);
        p[2] = static_cast<unsigned char>(r);
        p[3] = 0;
    }
    return p;
}

template <class T>
void by_sector(int sector, T v, T x, T p, T& r, T& g, T& b)
{
    switch (sector) {
    case 0: r = v; g = x; b = p; break;
    case 1: r = x; g = v; b = p; break;
    case 2: r = p; g = v; b = x; break;
    case 3: r = p; g = x; b = v; break;
    case 4: r = x; g = p; b = v; break;
    default: r = v; g = p; b = x; break;
    }
}

int round_half_away(double v)
{
    return static_cast<int>(std::round(v));
}

}  // namespace

template <class P>
P pixel_hsv(int h, int s, int v)
{
    int const V = v * 255 / 100;
    int const S = s * 255 / 100;
    if (s < 1)
        return make_rgb<P>(V, V, V);
    if (h < 0)
        h = h + ((-h) / 360) * 360 + 360;
    h %= 360;
    int const sector = h / 60;
    int const f = h % 60;
    int const p = (255 - S) * V / 255;
    // In even sectors x rises from p to V and in odd ones it falls back, so k runs in opposite
    // directions. For h = 90 and s = v = 100, f and k are 30 and x = 255 - 127 = 128, giving (128,
    // 255, 0).
    int const k = (sector % 2) ? f : 60 - f;
    int const x = (255 - S * k / 60) * V / 255;
    int r, g, b;
    by_sector(sector, V, x, p, r, g, b);
    return make_rgb<P>(r, g, b);
}

template <class P>
P pixel_hsv_float(float h, float s, float v)
{
    float const V = v * 255.0f;
    if (s <= 0.0f) {
        int const c = static_cast<int>(V);
        return make_rgb<P>(c, c, c);
    }
    // fmod keeps the sign, so -30 becomes 330. A tiny negative hue can round up to exactly 360
    // here, which the second fmod takes to 0.
    if (h < 0.0f)
        h = std::fmod(h, 360.0f) + 360.0f;
    h = std::fmod(h, 360.0f);
    float const f = std::fmod(h, 60.0f);
    int sector = static_cast<int>(h / 60.0f);
    if (sector > 5)
        sector = 5;
    float const S = s * 255.0f;
    float const p = (255.0f - S) * V / 255.0f;
    float const k = (sector % 2) ? f : 60.0f - f;
    float const x = (255.0f - S * k / 60.0f) * V / 255.0f;
    float r, g, b;
    by_sector(sector, V, x, p, r, g, b);
    return make_rgb<P>(round_half_away(r), round_half_away(g), round_half_away(b));
}

// The templates are defined only in this source file, so a pixel type that is not listed here
// compiles elsewhere but fails to link.
template pixel<3, unsigned char> pixel_hsv<pixel<3, unsigned char>>(int, int, int);
template pixel<4, unsigned char> pixel_hsv<pixel<4, unsigned char>>(int, int, int);
template pixel<3, unsigned char> pixel_hsv_float<pixel<3, unsigned char>>(float, float, float);
template pixel<4, unsigned char> pixel_hsv_float<pixel<4, unsigned char>>(float, float, float);

namespace {

// Hue in thousandths of a degree; 64-bit products.
std::int64_t hcl_hue(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t chroma)
{
    if (chroma == 0)
        return 0;
    if (r >= g && r >= b) {
        if (b < g)
            return (g - b) * 60000 / chroma;
        return (g - b) * 60000 / chroma + 360000;
    }
    if (b >= g)
        return (r - g) * 60000 / chroma + 240000;
    return (b - r) * 60000 / chroma + 120000;
}

}  // namespace

void rgb_to_hcl(unsigned char r, unsigned char g, unsigned char b, int& h, int& c, int& l)
{
    int const mx = std::max({r, g, b});
    int const mn = std::min({r, g, b});
    int const chroma = mx - mn;
    h = static_cast<int>(hcl_hue(r, g, b, chroma));
    c = chroma * 100000 / 255;
    l = (mx + mn) * 100000 / 510;
}

void rgb_to_hcl(unsigned short r, unsigned short g, unsigned short b, int& h, int& c, int& l)
{
    std::int64_t const mx = std::max({r, g, b});
    std::int64_t const mn = std::min({r, g, b});
    std::int64_t const chroma = mx - mn;
    h = static_cast<int>(hcl_hue(r, g, b, chroma));
    c = static_cast<int>(chroma * 100000 / 65535);
    l = static_cast<int>((mx + mn) * 100000 / 131070);
    // When red is the largest and green equals blue, hcl_hue gives 360000, which is the same hue
    // as 0.
    if (h > 359999)
        h = 0;
}

namespace {

struct hcl_channels {
    std::int64_t max, min, mid;
    int h;
};

hcl_channels hcl_prepare(int h, int c, int l, bool adapt_luminance)
{
    if (h < 0)
        h = h + ((-h) / 360000) * 360000 + 360000;
    h %= 360000;
    c = std::clamp(c, 0, 100000);
    l = std::clamp(l, 0, 100000);
    // Moves the lightness to where the chroma just fits: c = 80000 with l = 20000 gives l = 40000
    // and keeps c. Without this the limit below would cut c to 40000.
    if (adapt_luminance && 2 * std::abs(l - 50000) + c > 100000)
        l = l <= 50000 ? (c >> 1) : 100000 - (c >> 1);
    // Chroma within this limit keeps l - half at 0 or above and l + half at 100000 or below.
    int const limit = 100000 - 2 * std::abs(l - 50000);
    int const limited = std::min(c, limit);
    int const half = limited / 2;
    hcl_channels out;
    out.max = l + half;
    out.min = l - half;
    std::int64_t const in_sector = h % 60000;
    bool const even = (h / 60000) % 2 == 0;
    std::int64_t const a = even ? out.min : out.max;
    std::int64_t const b = even ? out.max : out.min;
    out.mid = (a * (60000 - in_sector) + in_sector * b) / 60000;
    out.h = h;
    return out;
}

template <class T>
void hcl_assign(hcl_channels const& ch, std::int64_t factor, std::int64_t cap, T& r, T& g, T& b)
{
    auto scale = [&](std::int64_t v) { return std::min(v * factor / 100000, cap); };
    std::int64_t const mx = scale(ch.max);
    std::int64_t const mn = scale(ch.min);
    std::int64_t const md = scale(ch.mid);
    std::int64_t R, G, B;
    // At a sector boundary both neighbours give the same colour: at 60000 the middle channel
    // equals the largest. So <= works here although hcl_prepare already counts 60000 as the next
    // sector.
    if (ch.h <= 60000) {
        R = mx; G = md; B = mn;
    } else if (ch.h <= 120000) {
        R = md; G = mx; B = mn;
    } else if (ch.h <= 180000) {
        R = mn; G = mx; B = md;
    } else if (ch.h <= 240000) {
        R = mn; G = md; B = mx;
    } else if (ch.h <= 300000) {
        R = md; G = mn; B = mx;
    } else {
        R = mx; G = mn; B = md;
    }
    r = static_cast<T>(R);
    g = static_cast<T>(G);
    b = static_cast<T>(B);
}

}  // namespace

template <class T>
void hcl_to_rgb_8(int h, int c, int l, T& r, T& g, T& b)
{
    // The factor 256 gives each 8-bit level an equal share of the scale: 50000 gives 128. Only
    // 100000 reaches 256, and the cap brings it to 255.
    hcl_assign(hcl_prepare(h, c, l, false), 256, 255, r, g, b);
}

template <class T>
void hcl_to_rgb_16(int h, int c, int l, T& r, T& g, T& b)
{
    hcl_assign(hcl_prepare(h, c, l, false), 65536, 65535, r, g, b);
}

template <class T>
void hcl_to_rgb_16_adapt_luminance(int h, int c, int l, T& r, T& g, T& b)
{
    hcl_assign(hcl_prepare(h, c, l, true), 65536, 65535, r, g, b);
}

template void hcl_to_rgb_8<int>(int, int, int, int&, int&, int&);
template void hcl_to_rgb_8<unsigned char>(int, int, int, unsigned char&, unsigned char&, unsigned char&);
template void hcl_to_rgb_16<unsigned short>(int, int, int, unsigned short&, unsigned short&, unsigned short&);
template void hcl_to_rgb_16<int>(int, int, int, int&, int&, int&);
template void hcl_to_rgb_16<float>(int, int, int, float&, float&, float&);
template void hcl_to_rgb_16_adapt_luminance<unsigned short>(int, int, int, unsigned short&, unsigned short&,
                                                            unsigned short&);

}  // namespace vg

QImage operator*(QImage image, QColor colour)
{
    // This format has four separate bytes per pixel, in the order b, g, r, a on little-endian
    // machines. Its colours are not premultiplied by alpha, so each byte can be scaled alone.
    image = image.convertToFormat(QImage::Format_ARGB32);
    float const fb = static_cast<float>(colour.blue()) / 255.0f;
    float const fg = static_cast<float>(colour.green()) / 255.0f;
    float const fr = static_cast<float>(colour.red()) / 255.0f;
    float const fa = static_cast<float>(colour.alpha()) / 255.0f;
    auto scale = [](unsigned char v, float f) {
        float const product = std::round(static_cast<float>(v) * f);
        return static_cast<unsigned char>(product > 255.0f ? 255.0f : product);
    };
    for (int y = 0; y < image.height(); ++y) {
        // The non-const scanLine detaches the image data, so the caller's picture stays as it was.
        unsigned char* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x, p += 4) {
            p[0] = scale(p[0], fb);
            p[1] = scale(p[1], fg);
            p[2] = scale(p[2], fr);
            p[3] = scale(p[3], fa);
        }
    }
    return image;
}
