// One-pixel lines, soft thick segments of brush strokes, paths and filled
// polygons, drawn on the calling thread straight into the image's pixels.
#include <vg/image/image_ops_geometry.h>

#include <vg/core/assert_check.h>
#include <vg/image/image_unified.h>

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vg {

namespace {

// Truncates toward zero. A value outside the int range, or a NaN, gives the smallest int, where a
// plain cast would be undefined.
inline int truncated(float v) { return _mm_cvttss_si32(_mm_set_ss(v)); }

// Direct pixel addressing of an image being drawn into. The QImage kind is
// detached first: a buffer shared with another QImage must not change under
// it.
template <class Impl>
struct canvas {
    unsigned char* base = nullptr;
    std::ptrdiff_t pitch = 0;
    int width = 0;
    int height = 0;
    // Kinds whose simple_bytes_v is 0 are addressed at four bytes per pixel; for the FreeImage
    // kind, require_drawable checks that this holds.
    static constexpr int bytes = simple_bytes_v<Impl> != 0 ? simple_bytes_v<Impl> : 4;

    explicit canvas(image_unified<Impl>& image)
    {
        if constexpr (is_crossbreed_v<Impl>) {
            if (!image.impl.isNull())
                image.impl.detach();
        }
        width = image.width();
        height = image.height();
        if (width > 0 && height > 0) {
            base = image.data_row(0);
            pitch = image.bytes_per_line();
        } else {
            // With both sizes at 0, base stays null. Clipping then runs against a last row of -1,
            // every end point counts as outside, and clip returns false before base is used.
            width = height = 0;
        }
    }

    // There is no bounds check here: callers clip x and y first. The row offset is computed in
    // ptrdiff_t, so it does not overflow an int.
    unsigned char* at(int x, int y) const { return base + y * pitch + static_cast<std::ptrdiff_t>(x) * bytes; }
};

// The FreeImage members draw 32-bit pixels only; checked with the text of
// the pixel accessor, before anything is written.
template <class Impl>
void require_drawable(image_unified<Impl> const& image)
{
    if constexpr (is_freeimage_v<Impl>) {
        if (image.width() > 0 && image.height() > 0)
            assert_check(image.bytes_per_pixel() == 4, image_simple_header_path, 1022,
                         "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4");
    }
}

// Raw bytes of a paint value, so that the drawing loops need not know its type. P may be at most
// four bytes long; bytes beyond its size stay 0.
template <class P>
struct paint_bytes {
    unsigned char v[4] = {};
    explicit paint_bytes(P const& p) { std::memcpy(v, &p, sizeof(P)); }
};

template <int Bytes>
inline void put(unsigned char* pixel, unsigned char const* paint)
{
    std::memcpy(pixel, paint, Bytes);
}

// Cohen-Sutherland against columns 0..xmax and rows 0..ymax; false when the
// segment lies entirely outside.
int outcode(int x, int y, int xmax, int ymax)
{
    // Bits: 1 left, 2 right, 4 above row 0, 8 below ymax; 0 means inside. Two codes that share a
    // bit lie beyond the same edge.
    int code = 0;
    if (x < 0)
        code |= 1;
    else if (x > xmax)
        code |= 2;
    if (y < 0)
        code |= 4;
    else if (y > ymax)
        code |= 8;
    return code;
}

// float(a) * float(b) / float(c) + float(base), truncated.
inline int clip_coordinate(int a, int b, int c, int base)
{
    return truncated(static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c) + static_cast<float>(base));
}

// Moves one outside end per pass onto an edge, rows before columns, until both are inside. With
// xmax = ymax = 19, (-10,0)-(30,20) first becomes (0,5)-(30,20). The far end then goes to (28,19)
// and, still too far right, to (19,14).
bool clip(int& x0, int& y0, int& x1, int& y1, int xmax, int ymax)
{
    int c0 = outcode(x0, y0, xmax, ymax);
    int c1 = outcode(x1, y1, xmax, ymax);
    while (c0 | c1) {
        // Besides rejecting, this test protects the divisions below: an end is moved to an edge
        // only when the other end is not beyond it, so the two differ in that coordinate.
        if (c0 & c1)
            return false;
        int const c = c0 ? c0 : c1;
        int x = 0;
        int y = 0;
        if (c & 8) {
            y = ymax;
            x = clip_coordinate(x1 - x0, ymax - y0, y1 - y0, x0);
        } else if (c & 4) {
            y = 0;
            x = clip_coordinate(x1 - x0, 0 - y0, y1 - y0, x0);
        } else if (c & 2) {
            x = xmax;
            y = clip_coordinate(y1 - y0, xmax - x0, x1 - x0, y0);
        } else {
            x = 0;
            y = clip_coordinate(y1 - y0, 0 - x0, x1 - x0, y0);
        }
        // c equals c0 only when the first end was picked: if c0 is 0, c holds the nonzero c1.
        if (c == c0) {
            x0 = x;
            y0 = y;
            c0 = outcode(x0, y0, xmax, ymax);
        } else {
            x1 = x;
            y1 = y;
            c1 = outcode(x1, y1, xmax, ymax);
        }
    }
    return true;
}

// Bresenham between clipped end points, both included.
template <class Impl>
void bresenham(canvas<Impl> const& c, int x0, int y0, int x1, int y1, unsigned char const* paint)
{
    // Both end points must already lie inside the image, since each pixel is written unchecked.
    // From (0,0) to (3,1) the pixels are (0,0), (1,0), (2,1), (3,1).
    int const dx = std::abs(x1 - x0);
    int const dy = std::abs(y1 - y0);
    int const sx = x1 > x0 ? 1 : -1;
    int const sy = y1 > y0 ? 1 : -1;
    int err = dx - dy;
    put<canvas<Impl>::bytes>(c.at(x0, y0), paint);
    while (x0 != x1 || y0 != y1) {
        // Taken once per step, so that both tests see the same error even after the first has
        // changed err; when both pass, the step is diagonal.
        int const e2 = 2 * err;
        if (e2 >= -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
        put<canvas<Impl>::bytes>(c.at(x0, y0), paint);
    }
}

// Transparency 0 (full paint) .. 1024 (untouched) of pixel (x, y) with
// respect to the segment a-b of the given radius and hardness.
int transparency(int x, int y, int ax, int ay, int bx, int by, float radius, float hardness)
{
    // The nearest point starts as b, which also serves a segment of zero length and positions past
    // the far end (t above 1).
    float nx = static_cast<float>(bx);
    float ny = static_cast<float>(by);
    if (ax != bx || ay != by) {
        // 64-bit differences keep the products in the projection from overflowing on large images.
        std::int64_t const dx = bx - ax;
        std::int64_t const dy = by - ay;
        float const t = static_cast<float>(dx * (x - ax) + dy * (y - ay)) / static_cast<float>(dx * dx + dy * dy);
        if (t < 0.0f) {
            nx = static_cast<float>(ax);
            ny = static_cast<float>(ay);
        } else if (t <= 1.0f) {
            nx = static_cast<float>(ax) + t * static_cast<float>(dx);
            ny = static_cast<float>(ay) + t * static_cast<float>(dy);
        }
    }
    float const ex = static_cast<float>(x) - nx;
    float const ey = static_cast<float>(y) - ny;
    float const d = std::sqrt(ex * ex + ey * ey);
    // Callers pass only radii above 1, so this never divides by zero.
    float u = d / radius;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    // Hardness is the share of the radius that gets full paint. The cap keeps 1 - h above zero.
    // With radius 10 and hardness 0.5, distance 4 gives 0, distance 7.5 gives 0.25 / 0.5, so 512,
    // and distance 10 or more gives 1024.
    float const h = std::min(hardness, 0.9999f);
    float v = u - h;
    if (v > 0.0f)
        v = v / (1.0f - h);
    v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
    int const t = static_cast<int>(v * 1024.0f);
    return t < 0 ? 0 : t;
}

// new = ((1024 - w) * old + w * paint) / 1024, per byte.
template <int Bytes>
inline void blend_bytes(unsigned char* pixel, unsigned char const* paint, int weight)
{
    for (int k = 0; k < Bytes; ++k)
        pixel[k] = static_cast<unsigned char>(((1024 - weight) * pixel[k] + weight * paint[k]) >> 10);
}

// Alpha compositing of the paint at weight w over a B, G, R, A pixel.
inline void blend_alpha(unsigned char* pixel, unsigned char const* paint, int weight)
{
    // Paint with alpha 0 works as an eraser: it lowers the pixel's alpha by the weight and leaves
    // its colour. Weight 512 takes alpha 200 to 100.
    int const paint_alpha = paint[3];
    if (paint_alpha == 0) {
        pixel[3] = static_cast<unsigned char>(((1024 - weight) * pixel[3]) / 1024);
        return;
    }
    float const strength = static_cast<float>(weight) * (1.0f / 1024.0f) * static_cast<float>(paint_alpha);
    int const sa = static_cast<int>(strength) & 0xff;
    float const as = static_cast<float>(sa) / 255.0f;
    // Reached only when sa is 255, which takes opaque paint at weight 1024; weight 1023 already
    // truncates to 254.
    if (as > 0.999f) {
        pixel[0] = paint[0];
        pixel[1] = paint[1];
        pixel[2] = paint[2];
        pixel[3] = static_cast<unsigned char>(sa);
        return;
    }
    // True only for sa 0. Leaving here also keeps ao above zero for the division below.
    if (as < 0.001f)
        return;
    float const ad = static_cast<float>(pixel[3]) / 255.0f;
    // Share of the old pixel that still shows through. Over a fully transparent pixel k is 0 and
    // the colour comes from the paint alone.
    float const k = (1.0f - as) * ad;
    float const ao = as + k;
    float const inverse = 1.0f / ao;
    for (int c = 0; c < 3; ++c)
        pixel[c] = static_cast<unsigned char>(
            static_cast<int>((as * static_cast<float>(paint[c]) + k * static_cast<float>(pixel[c])) * inverse) & 0xff);
    pixel[3] = static_cast<unsigned char>(static_cast<int>(ao * 255.0f));
}

// Four-byte kinds are composited by alpha; one- and three-byte kinds are mixed byte by byte.
template <class Impl>
inline void blend(unsigned char* pixel, unsigned char const* paint, int weight)
{
    if constexpr (canvas<Impl>::bytes == 4)
        blend_alpha(pixel, paint, weight);
    else
        blend_bytes<canvas<Impl>::bytes>(pixel, paint, weight);
}

// Sorted crossings of row y with the closed outline through `corners`
// (each edge counts its end with the larger y, not the one with the
// smaller), rounded half away from zero or truncated.
void crossings_of_row(std::vector<point_2d> const& corners, int y, bool rounded, std::vector<int>& crossings)
{
    crossings.clear();
    std::size_t const n = corners.size();
    for (std::size_t i = 0; i < n; ++i) {
        point_2d const& a = corners[i];
        // The first corner is paired with the last, which closes the outline.
        point_2d const& b = corners[i == 0 ? n - 1 : i - 1];
        // The half-open test skips horizontal edges, so the division below never meets equal rows.
        // A corner where the outline passes on downwards counts once and a peak or dip twice or
        // not at all, which keeps the number of crossings even for pairing.
        if ((a.y < y && y <= b.y) || (b.y < y && y <= a.y)) {
            double const x = static_cast<double>(static_cast<std::int64_t>(b.x) - a.x) *
                                 (static_cast<double>(static_cast<std::int64_t>(y) - a.y) /
                                  static_cast<double>(static_cast<std::int64_t>(b.y) - a.y)) +
                             static_cast<double>(a.x);
            crossings.push_back(rounded ? static_cast<int>(std::lround(x)) : static_cast<int>(x));
        }
    }
    std::sort(crossings.begin(), crossings.end());
}

// Rows that can cross an outline: above its lowest y, down to its highest.
void row_range(std::vector<point_2d> const& corners, int height, int& first, int& last)
{
    // Needs at least one corner; for_each_span returns early on an empty outline.
    int low = corners.front().y;
    int high = low;
    for (point_2d const& p : corners) {
        low = std::min(low, p.y);
        high = std::max(high, p.y);
    }
    // The lowest row itself never has a crossing. Testing against height first avoids overflow in
    // low + 1, and returning height leaves the range empty because last is at most height - 1.
    first = low >= height ? height : std::max(0, low + 1);
    last = std::min(height - 1, high);
}

// Calls span(y, xa, xb) for every span [xa, xb) of the even-odd rule,
// clipped to the row.
template <class Span>
void for_each_span(std::vector<point_2d> const& corners, int width, int height, bool rounded, Span span)
{
    if (corners.empty() || width <= 0 || height <= 0)
        return;
    int first = 0;
    int last = -1;
    row_range(corners, height, first, last);
    std::vector<int> crossings;
    for (int y = first; y <= last; ++y) {
        crossings_of_row(corners, y, rounded, crossings);
        // Crossings pair up as entry and exit. On a row 100 wide, -5, 20, 90, 130 give [0, 20) and
        // [90, 100).
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            int xa = crossings[i];
            int xb = crossings[i + 1];
            // The crossings are sorted, so every later span starts beyond the right edge too.
            if (xa >= width)
                break;
            if (xb <= 0)
                continue;
            xa = std::max(xa, 0);
            xb = std::min(xb, width);
            span(y, xa, xb);
        }
    }
}

// Fills a rectangle around the segment, weighting each pixel by its distance from the line, then
// adds a solid core if the stroke is thin. Clipping applies to the centre line, so a segment whose
// centre line misses the image draws nothing, whatever its radius.
template <class Impl>
void thick_segment(image_unified<Impl>& image, int x0, int y0, int x1, int y1, unsigned char const* paint, float radius,
                   float hardness, int previous_x, int previous_y, float previous_radius, float previous_hardness)
{
    canvas<Impl> const c(image);
    if (!clip(x0, y0, x1, y1, c.width - 1, c.height - 1))
        return;

    int const dx = x1 - x0;
    int const dy = y1 - y0;
    double const ddx = dx;
    double const ddy = dy;
    float const len = static_cast<float>(std::sqrt(ddx * ddx + ddy * ddy));
    float ux = 1.0f;
    float uy = 0.0f;
    // A single dot has no direction and keeps (1, 0), which makes its rectangle an upright square.
    if (len != 0.0f) {
        ux = static_cast<float>(dx) / len;
        uy = static_cast<float>(dy) / len;
    }
    // One pixel of margin beyond the radius, so that rounding the corners does not cut into the
    // soft edge.
    float const m = 1.0f + radius;
    float const U = m * ux;
    float const V = m * uy;
    auto const round = [](float v) { return static_cast<int>(std::lround(v)); };
    float const fx0 = static_cast<float>(x0);
    float const fy0 = static_cast<float>(y0);
    float const fx1 = static_cast<float>(x1);
    float const fy1 = static_cast<float>(y1);
    // (V, -U) is (U, V) turned by a right angle, so the rectangle extends m past both ends and to
    // both sides. For (10,20)-(30,20) with radius 4 the corners are (5,15), (35,15), (35,25),
    // (5,25).
    std::vector<point_2d> const corners = {
        {round(fx0 + V - U), round(fy0 - U - V)},
        {round(fx1 + V + U), round(fy1 - U + V)},
        {round(fx1 - V + U), round(fy1 + U + V)},
        {round(fx0 - V - U), round(fy0 + U - V)},
    };

    if (radius > 1.0f) {
        // A negative previous radius or hardness means that the earlier segment used the current
        // one.
        float const earlier_radius = previous_radius < 0.0f ? radius : previous_radius;
        float const earlier_hardness = previous_hardness < 0.0f ? hardness : previous_hardness;
        // (0, 0) stands for "no previous segment", even where a stroke
        // really passed through the corner.
        bool const plain = (previous_x == 0 && previous_y == 0) || earlier_radius <= 1.0f;
        for_each_span(corners, c.width, c.height, true, [&](int y, int xa, int xb) {
            for (int x = xa; x < xb; ++x) {
                int const t = transparency(x, y, x0, y0, x1, y1, radius, hardness);
                int weight = 0;
                if (plain) {
                    if (t > 1023)
                        continue;
                    weight = 1024 - t;
                } else if (t <= 0) {
                    weight = 1024;
                } else {
                    // Bring a pixel that the previous segment left at T2 to T
                    // instead of painting it a second time.
                    int const t2 = transparency(x, y, x0, y0, previous_x, previous_y, earlier_radius, earlier_hardness);
                    // The previous segment already left full paint here.
                    if (t2 == 0)
                        continue;
                    // Blending leaves t2 * (1 - w) of the old pixel, which has to equal t. For t2
                    // = 800 and t = 200 the weight is 768, and a quarter of 800 remains. A result
                    // of 0 or less means the earlier segment already covered the pixel at least as
                    // well.
                    int const y_weight =
                        static_cast<int>(static_cast<float>(t2 - t) / static_cast<float>(t2) * 1024.0f);
                    if (y_weight <= 0)
                        continue;
                    weight = y_weight;
                }
                blend<Impl>(c.at(x, y), paint, weight);
            }
        });
    }
    // At radius 1 or less this line is all that is drawn; from there up to 4 it puts a solid core
    // over the soft stroke. It overwrites pixels, alpha included, without blending.
    if (radius < 4.0f)
        bresenham(c, x0, y0, x1, y1, paint);
}

}  // namespace

template <class Impl>
void image_ops_geometry<Impl>::draw_line(int x0, int y0, int x1, int y1, paint_type paint)
{
    image_unified<Impl>& image = self();
    canvas<Impl> const c(image);
    // Comes before the format check, so a line wholly outside the image returns without it; the
    // thick overload checks first.
    if (!clip(x0, y0, x1, y1, c.width - 1, c.height - 1))
        return;
    require_drawable(image);
    paint_bytes<paint_type> const p(paint);
    bresenham(c, x0, y0, x1, y1, p.v);
}

template <class Impl>
void image_ops_geometry<Impl>::draw_line(int x0, int y0, int x1, int y1, paint_type paint, float radius, float hardness,
                                         int previous_x, int previous_y, float previous_radius, float previous_hardness)
{
    image_unified<Impl>& image = self();
    require_drawable(image);
    paint_bytes<paint_type> const p(paint);
    thick_segment(image, x0, y0, x1, y1, p.v, radius, hardness, previous_x, previous_y, previous_radius,
                  previous_hardness);
}

// Each segment is drawn with (0, 0) as its previous point and so blends in full, without allowing
// for paint its neighbour left at the shared corner.
template <class Impl>
void image_ops_geometry<Impl>::draw_path(std::vector<point_2d> const& points, paint_type paint, float radius,
                                         float hardness, bool closed)
{
    if (points.size() < 2)
        return;
    image_unified<Impl>& image = self();
    require_drawable(image);
    paint_bytes<paint_type> const p(paint);
    for (std::size_t i = 1; i < points.size(); ++i)
        thick_segment(image, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, p.v, radius, hardness, 0, 0,
                      -1.0f, -1.0f);
    if (closed)
        thick_segment(image, points.back().x, points.back().y, points.front().x, points.front().y, p.v, radius,
                      hardness, 0, 0, -1.0f, -1.0f);
}

// Overwrites the pixels inside the outline without blending and returns how many lie within the
// image. The square (2,2), (6,2), (6,5), (2,5) fills columns 2 to 5 of rows 3 to 5 and returns 12.
template <class Impl>
int image_ops_geometry<Impl>::draw_polygon(std::vector<point_2d> const& points, paint_type paint, bool alpha_only)
{
    image_unified<Impl>& image = self();
    require_drawable(image);
    canvas<Impl> const c(image);
    paint_bytes<paint_type> const p(paint);
    constexpr int bytes = canvas<Impl>::bytes;
    // On one- and three-byte kinds alpha_only has no effect and the whole pixel is written.
    bool const only_alpha = bytes == 4 && alpha_only;
    int count = 0;
    for_each_span(points, c.width, c.height, false, [&](int y, int xa, int xb) {
        unsigned char* pixel = c.at(xa, y);
        for (int x = xa; x < xb; ++x, pixel += bytes) {
            if (only_alpha)
                pixel[3] = p.v[3];
            else
                put<bytes>(pixel, p.v);
        }
        count += xb - xa;
    });
    return count;
}

// The member templates are defined in this source file, so other sources can link only to the
// kinds instantiated here. A new image kind needs its own line below, and a changed signature must
// be changed in the macro too.
#define VG_DRAWING_INSTANCES(KIND)                                                                                  \
    template void image_ops_geometry<KIND>::draw_line(int, int, int, int, paint_type);                             \
    template void image_ops_geometry<KIND>::draw_line(int, int, int, int, paint_type, float, float, int, int, float, \
                                                      float);                                                     \
    template void image_ops_geometry<KIND>::draw_path(std::vector<point_2d> const&, paint_type, float, float, bool); \
    template int image_ops_geometry<KIND>::draw_polygon(std::vector<point_2d> const&, paint_type, bool);

VG_DRAWING_INSTANCES(image_freeimage)
VG_DRAWING_INSTANCES(image_simple<1>)
VG_DRAWING_INSTANCES(image_simple<3>)
VG_DRAWING_INSTANCES(image_simple<4>)
VG_DRAWING_INSTANCES(image_crossbreed)

#undef VG_DRAWING_INSTANCES

}  // namespace vg
