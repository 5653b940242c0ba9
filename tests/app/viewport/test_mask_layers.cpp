// The mask layers: the mask against a per-pixel reference of its rules, the
// polygon layer and the two merges, on both instruction sets and with 1, 3
// and 8 workers.

#include "viewport/mask_layers.h"

#include "support/test_support.h"

#include <vg/core/cpu_features.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

using mask_layers::mask_polygon;
using mask_layers::mask_update_inputs;

namespace {

std::vector<mask_layers::bodies const*> all_bodies()
{
    std::vector<mask_layers::bodies const*> b{&mask_layers::bodies_sse2()};
    if (simd_availability(FeatureDetector::cpu_x86::instance(), false).avx2)
        b.push_back(&mask_layers::bodies_avx2());
    b.push_back(&mask_layers::bodies_for_this_machine());
    return b;
}

std::vector<std::uint8_t> random_plane(int w, int h, std::mt19937& rng)
{
    std::vector<std::uint8_t> p(std::size_t(w) * std::size_t(h));
    for (auto& v : p) {
        int const r = int(rng() % 10);
        v = std::uint8_t(r == 0 ? 0 : (r == 1 ? 255 : (r == 2 ? 127 : rng() & 255)));
    }
    return p;
}

int clamp255(int v) { return std::clamp(v, 0, 255); }

// ---- reference of the mask update, pixel by pixel ----

struct thresholds {
    int K, B, M;
    float s1, s2;
};

thresholds thresholds_for(float black, float white, float mid)
{
    thresholds t;
    t.B = int(std::trunc(white * 255.0f));
    t.K = int(std::trunc(black * 255.0f));
    t.M = int(std::trunc(float(t.B - t.K) * mid + float(t.K)));
    t.s1 = 127.0f / float(t.M - t.K == 0 ? 1 : t.M - t.K);
    t.s2 = 128.0f / float(t.B - t.M == 0 ? 1 : t.B - t.M);
    return t;
}

int rne(float v) { return int(std::nearbyint(v)); }

int reference_mask(mask_update_inputs const& in, QRectF r, std::vector<std::uint32_t> const& photo,
                   std::vector<std::uint8_t> const& rotated, int rw, int rh, int w, int x, int y)
{
    int const xs = x + in.mask_shift.x();
    int const ys = y + in.mask_shift.y();
    if (double(ys) < r.y() || double(ys) > r.y() + r.height() || xs < long(std::trunc(r.x())) ||
        xs > long(std::trunc(r.x() + r.width())))
        return 0;
    thresholds const t = thresholds_for(in.value_black, in.value_white, in.value_midrange);
    int v;
    if (in.chroma_key_variant) {
        std::uint32_t const p = photo[std::size_t(y) * std::size_t(w) + std::size_t(x)];
        int const rr = int((p >> 16) & 255), g = int((p >> 8) & 255), b = int(p & 255);
        int k = b, o1 = rr, o2 = g;
        if (in.chromakey_color == 1)
            k = rr, o1 = g, o2 = b;
        else if (in.chromakey_color == 2)
            k = g, o1 = rr, o2 = b;
        int const S = clamp255(int(std::floor((2.0 * k - o1 - o2) / 2.0)));
        int const D = std::abs(o1 - o2);
        v = clamp255(255 - S + (D >> 1));
        if (t.M <= v && v < t.B)
            return clamp255(128 + rne(float(v - t.M) * t.s2));
        if (t.K < v && v < t.M)
            return clamp255(rne(float(v - t.K) * t.s1));
        return v >= t.B ? 255 : 0;
    }
    bool const on = xs >= 0 && xs < rw && ys >= 0 && ys < rh;
    v = 255 - (on ? rotated[std::size_t(ys) * std::size_t(rw) + std::size_t(xs)] : 255);
    if (v < t.M)
        return clamp255(rne(float(std::max(v - t.K, 0)) * t.s1));
    if (v > t.B)
        return 255;
    return std::min(255, 128 + rne(float(v - t.M) * t.s2));
}

struct mask_case {
    int w, h;
    mask_update_inputs in;
    QRectF rect;
    std::vector<std::uint32_t> photo;
    std::vector<std::uint8_t> rotated;
    int rw, rh;
};

// Runs the update on every body and worker count against the reference.
void expect_mask(mask_case const& c, std::string const& what)
{
    for (auto const* body : all_bodies())
        for (int count : {1, 3, 8}) {
            test_support::scoped_core_count cores(count);
            std::vector<std::uint8_t> target(std::size_t(c.w) * std::size_t(c.h), 77);
            QRectF rect = c.rect;
            mask_update_inputs in = c.in;
            in.image_photo = {reinterpret_cast<vg::pixel_argb*>(const_cast<std::uint32_t*>(c.photo.data())), c.w, c.h, 0};
            in.image_mask_rotated = {reinterpret_cast<vg::pixel_w*>(const_cast<std::uint8_t*>(c.rotated.data())), c.rw,
                                     c.rh, 0};
            mask_layers::update_mask(in, rect, {reinterpret_cast<vg::pixel_w*>(target.data()), c.w, c.h, 0}, *body);
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    int const expected = reference_mask(in, rect, c.photo, c.rotated, c.rw, c.rh, c.w, x, y);
                    int const got = target[std::size_t(y) * std::size_t(c.w) + std::size_t(x)];
                    if (got != expected) {
                        ADD_FAILURE() << what << " " << c.w << "x" << c.h << " workers " << count << " at (" << x
                                      << ", " << y << "): " << got << " expected " << expected;
                        return;
                    }
                }
        }
}

std::vector<std::uint8_t> plane_of(vg::image_unified_w8 const& p)
{
    return std::vector<std::uint8_t>(p.data(), p.data() + std::size_t(p.width()) * std::size_t(p.height()));
}

vg::image_unified_w8 filled_plane(int w, int h, std::uint8_t v)
{
    vg::image_unified_w8 p(w, h, false);
    std::fill(p.data(), p.data() + std::size_t(w) * std::size_t(h), v);
    return p;
}

}  // namespace

TEST(MaskUpdate, BodiesMatchTheReference)
{
    struct threshold_case {
        float black, white, mid;
    };
    threshold_case const levels[] = {
        {0.0f, 1.0f, 0.5f}, {0.2f, 0.8f, 0.3f}, {0.1f, 0.9f, 1.0f},  // midrange 1: v = B = M
        {0.3f, 0.6f, 0.0f},                                           // M = K
        {0.5f, 0.501f, 0.5f},                                         // B = K after truncation
    };
    struct geometry {
        QPoint shift;
        QRectF rect;  // in fractions of the size; a width of 0 means "empty"
    };
    geometry const places[] = {
        {{0, 0}, {0, 0, 1, 1}},
        {{-10, 0}, {0, 0, 1, 1}},
        {{3, -2}, {0.1, 0.2, 0.7, 0.5}},
        {{-4, 5}, {-0.3, -0.5, 2, 2}},
        {{0, 0}, {0, 0, 0, 1}},  // empty: becomes the photo's area
    };
    std::mt19937 rng(17);
    std::vector<int> widths;
    for (int w = 1; w <= 17; ++w)
        widths.push_back(w);
    for (int w : {63, 64, 65})
        widths.push_back(w);
    for (int w : widths)
        for (auto const& level : levels)
            for (auto const& place : places)
                for (int key : {0, 1, 2, 3}) {  // 0: photo-and-mask variant
                    mask_case c;
                    c.w = w;
                    c.h = 1 + (w * 3) % 7;
                    c.rw = key == 0 && w % 3 == 0 ? w + 2 : w;  // a rotated plane of another size too
                    c.rh = c.h;
                    c.photo.resize(std::size_t(c.w) * std::size_t(c.h));
                    for (auto& p : c.photo)
                        p = rng();
                    c.rotated = random_plane(c.rw, c.rh, rng);
                    c.in.mask_shift = place.shift;
                    c.in.chroma_key_variant = key != 0;
                    c.in.mask_file_variant = key == 0;
                    c.in.chromakey_color = key;
                    c.in.value_black = level.black;
                    c.in.value_white = level.white;
                    c.in.value_midrange = level.mid;
                    c.rect = QRectF(place.rect.x() * w, place.rect.y() * c.h, place.rect.width() * w,
                                    place.rect.height() * c.h);
                    expect_mask(c, "key " + std::to_string(key) + " black " + std::to_string(level.black) +
                                       " shift " + std::to_string(place.shift.x()));
                }
}

// Black point 0, white point 1, midrange 0.5: K 0, B 255, M 127.
TEST(MaskUpdate, WorkedThresholds)
{
    auto const t = mask_layers::thresholds_of(0.0f, 1.0f, 0.5f);
    EXPECT_EQ(t.black, 0);
    EXPECT_EQ(t.white, 255);
    EXPECT_EQ(t.middle, 127);
    std::vector<std::uint8_t> rotated{255, 0, 128, 192};
    std::vector<std::uint8_t> target(4, 9);
    mask_update_inputs in;
    in.image_mask_rotated = {reinterpret_cast<vg::pixel_w*>(rotated.data()), 4, 1, 0};
    QRectF rect(0, 0, 4, 1);
    mask_layers::update_mask(in, rect, {reinterpret_cast<vg::pixel_w*>(target.data()), 4, 1, 0});
    EXPECT_EQ(target, (std::vector<std::uint8_t>{0, 255, 128, 63}));
}

// A shift of -10 moves the first ten columns off the mask and outside the
// rectangle: they become 0.
TEST(MaskUpdate, ShiftOfMinusTenZeroesTenColumns)
{
    std::vector<std::uint8_t> rotated(40 * 3, 0);  // all subject
    std::vector<std::uint8_t> target(40 * 3, 9);
    mask_update_inputs in;
    in.mask_shift = QPoint(-10, 0);
    in.image_mask_rotated = {reinterpret_cast<vg::pixel_w*>(rotated.data()), 40, 3, 0};
    QRectF rect(0, 0, 40, 3);
    mask_layers::update_mask(in, rect, {reinterpret_cast<vg::pixel_w*>(target.data()), 40, 3, 0});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(target[std::size_t(y * 40 + x)], x < 10 ? 0 : 255) << x << ", " << y;
}

// Rectangle (100, 100, 50, 50): columns and rows 100 .. 150, both bounds
// inclusive, keep the mask.
TEST(MaskUpdate, RectangleBoundsAreInclusive)
{
    std::vector<std::uint8_t> rotated(200 * 200, 0);
    std::vector<std::uint8_t> target(200 * 200, 9);
    mask_update_inputs in;
    in.image_mask_rotated = {reinterpret_cast<vg::pixel_w*>(rotated.data()), 200, 200, 0};
    QRectF rect(100, 100, 50, 50);
    mask_layers::update_mask(in, rect, {reinterpret_cast<vg::pixel_w*>(target.data()), 200, 200, 0});
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x) {
            bool const inside = x >= 100 && x <= 150 && y >= 100 && y <= 150;
            ASSERT_EQ(target[std::size_t(y * 200 + x)], inside ? 255 : 0) << x << ", " << y;
        }
}

// Green key: pure green is all key (v = 0, transparent), a neutral grey
// none (v = 255, opaque).
TEST(MaskUpdate, GreenKey)
{
    std::vector<std::uint32_t> photo{0xFF00FF00u, 0xFF808080u, 0xFF20F020u};
    std::vector<std::uint8_t> target(3, 9);
    mask_update_inputs in;
    in.chroma_key_variant = true;
    in.mask_file_variant = false;
    in.chromakey_color = 2;
    in.image_photo = {reinterpret_cast<vg::pixel_argb*>(photo.data()), 3, 1, 0};
    QRectF rect;  // empty: the photo's area
    mask_layers::update_mask(in, rect, {reinterpret_cast<vg::pixel_w*>(target.data()), 3, 1, 0});
    EXPECT_EQ(rect, QRectF(0, 0, 3, 1));
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], 255);
    EXPECT_EQ(target[2], 47);  // excess 208, v 47: between K and M, 47 x 127 / 127
}

// Inputs of another size are never read past: a chroma-key photo smaller
// than the mask leaves the mask alone, and so does a fill seed whose mask
// plane is not the layer's size.
TEST(MaskUpdate, SourcesOfAnotherSizeAreNotReadPast)
{
    std::vector<std::uint32_t> photo(4 * 2, 0xFF00FF00u);
    std::vector<std::uint8_t> target(5 * 2, 9);
    mask_update_inputs in;
    in.chroma_key_variant = true;
    in.mask_file_variant = false;
    in.image_photo = {reinterpret_cast<vg::pixel_argb*>(photo.data()), 4, 2, 0};
    QRectF rect(0, 0, 5, 2);
    mask_layers::update_mask(in, rect, {reinterpret_cast<vg::pixel_w*>(target.data()), 5, 2, 0});
    EXPECT_EQ(target, std::vector<std::uint8_t>(10, 9));

    mask_layers::polygon_raster_state state;
    vg::image_unified_w8 layer;
    auto optimized = filled_plane(3, 3, 0);
    mask_layers::update_polygons({{{{0.5f, 0.5f}}, true}}, 6, 6, layer, optimized, state);
    EXPECT_EQ(plane_of(optimized), std::vector<std::uint8_t>(9, 0));
    EXPECT_EQ(plane_of(layer), std::vector<std::uint8_t>(36, 127));
}

// ---- polygons ----

TEST(Polygons, ShapesAreDrawnInOrderAndTheLayerKeptWhileTheListHolds)
{
    mask_layers::polygon_raster_state state;
    vg::image_unified_w8 layer;
    vg::image_unified_w8 optimized = filled_plane(20, 10, 0);
    std::vector<mask_polygon> polygons{
        {{{0.1f, 0.2f}, {0.9f, 0.2f}, {0.5f, 0.9f}}, true},  // triangle
        {{{0.25f, 0.3f}, {0.55f, 0.6f}}, false},             // rectangle over it
    };
    mask_layers::update_polygons(polygons, 20, 10, layer, optimized, state);

    // The same shapes drawn directly at trunc(f * size).
    auto expected = filled_plane(20, 10, 127);
    expected.draw_polygon({{2, 2}, {18, 2}, {10, 9}}, vg::pixel<1, unsigned char>(255), false);
    expected.draw_polygon({{5, 3}, {11, 3}, {11, 6}, {5, 6}}, vg::pixel<1, unsigned char>(0), false);
    ASSERT_EQ(layer.width(), 20);
    EXPECT_EQ(plane_of(layer), plane_of(expected));

    // Unchanged list: the layer is left alone, even after it was changed.
    layer.data()[0] = 3;
    mask_layers::update_polygons(polygons, 20, 10, layer, optimized, state);
    EXPECT_EQ(layer.data()[0], 3);
    // A moved node redraws.
    polygons[1].points[1].x = 0.6f;
    mask_layers::update_polygons(polygons, 20, 10, layer, optimized, state);
    EXPECT_EQ(layer.data()[0], 127);
    // Another photo size replaces the layer, whatever the list.
    mask_layers::update_polygons(polygons, 12, 7, layer, optimized, state);
    EXPECT_EQ(layer.width(), 12);
    EXPECT_EQ(layer.height(), 7);
    // A NaN node never equals itself: every call redraws.
    polygons[0].points[0].x = std::nanf("");
    mask_layers::update_polygons(polygons, 12, 7, layer, optimized, state);
    layer.data()[0] = 3;
    mask_layers::update_polygons(polygons, 12, 7, layer, optimized, state);
    EXPECT_EQ(layer.data()[0], 127);
}

// Fill seeds: each run fills from the entry towards one end of its row until
// a pixel already holds the fill value; the left run starts at the entry's
// left neighbour even when the entry itself was not fillable; a run's first
// pixel queues its neighbours above and below whatever they hold.
TEST(Polygons, FillSeedRunRules)
{
    struct fill_case {
        char const* rule;
        int w, h;
        std::vector<std::uint8_t> mask;  // 255 = fill value (white seed)
        float seed_x, seed_y;
        std::vector<std::uint8_t> filled;  // expected mask afterwards
    };
    fill_case const cases[] = {
        {"seed on the fill value: nothing to the right, the left run goes on", 5, 1, {0, 0, 255, 0, 0}, 0.5f, 0.0f,
         {255, 255, 255, 0, 0}},
        {"a region closed by the fill value", 5, 3,
         {0, 0, 255, 0, 0,  //
          255, 255, 255, 0, 0,  //
          0, 0, 255, 0, 0},
         0.9f, 0.5f,
         {0, 0, 255, 255, 255,  //
          255, 255, 255, 255, 255,  //
          0, 0, 255, 255, 255}},
        {"the first pixel's neighbour is queued unconditionally: its left run crosses the corner", 4, 2,
         {0, 255, 0, 0,  //
          255, 0, 0, 0},
         0.25f, 0.5f,
         {255, 255, 255, 255,  //
          255, 255, 255, 255}},
        {"seed outside the photo: ignored", 3, 1, {0, 0, 0}, 1.0f, 0.0f, {0, 0, 0}},
    };
    for (auto const& c : cases) {
        mask_layers::polygon_raster_state state;
        vg::image_unified_w8 layer;
        vg::image_unified_w8 optimized(c.w, c.h, false);
        std::copy(c.mask.begin(), c.mask.end(), optimized.data());
        mask_layers::update_polygons({{{{c.seed_x, c.seed_y}}, true}}, c.w, c.h, layer, optimized, state);
        EXPECT_EQ(plane_of(optimized), c.filled) << c.rule;
        // The layer holds the fill value where the fill went, 127 elsewhere.
        std::vector<std::uint8_t> expected_layer(c.filled.size());
        for (std::size_t i = 0; i < c.filled.size(); ++i)
            expected_layer[i] = c.filled[i] != c.mask[i] ? 255 : 127;
        EXPECT_EQ(plane_of(layer), expected_layer) << c.rule;
    }
}

// ---- merges ----

TEST(Merges, PolygonLayerOverItsWholeExtent)
{
    std::mt19937 rng(3);
    std::vector<int> widths;
    for (int w = 1; w <= 17; ++w)
        widths.push_back(w);
    for (int w : {31, 32, 33, 63, 64, 65})
        widths.push_back(w);
    for (int w : widths)
        for (auto const* body : all_bodies())
            for (int count : {1, 3, 8}) {
                test_support::scoped_core_count cores(count);
                int const h = 2 + w % 5;
                auto const layer_pixels = random_plane(w, h, rng);
                auto const mask_pixels = random_plane(w, h, rng);
                vg::image_unified_w8 layer(w, h, false);
                vg::image_unified_w8 mask(w, h, false);
                std::copy(layer_pixels.begin(), layer_pixels.end(), layer.data());
                std::copy(mask_pixels.begin(), mask_pixels.end(), mask.data());
                // Any region of two pixels or more merges the whole layer.
                mask_layers::merge_polygon_mask(QRect(0, 0, 2, 2), layer, mask, *body);
                std::vector<std::uint8_t> expected(mask_pixels.size());
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    int const p = layer_pixels[i];
                    expected[i] = std::uint8_t(p == 127 ? mask_pixels[i] : clamp255(mask_pixels[i] + 2 * p - 255));
                }
                ASSERT_EQ(plane_of(mask), expected) << w << "x" << h << " workers " << count;
            }
}

TEST(Merges, WorkedLayerValues)
{
    struct worked {
        std::uint8_t layer, mask, expected;
    };
    worked const rows[] = {{127, 90, 90}, {255, 0, 255}, {0, 255, 0}, {200, 50, 195}, {100, 80, 25}, {100, 50, 0}};
    for (auto const& r : rows) {
        auto layer = filled_plane(40, 3, r.layer);
        auto mask = filled_plane(40, 3, r.mask);
        mask_layers::merge_polygon_mask(QRect(0, 0, 40, 3), layer, mask);
        EXPECT_EQ(plane_of(mask), std::vector<std::uint8_t>(120, r.expected)) << int(r.layer) << " on " << int(r.mask);
    }
}

TEST(Merges, RegionsAndSizesThatMergeNothing)
{
    auto layer = filled_plane(20, 20, 255);
    auto mask = filled_plane(20, 20, 10);
    for (QRect const region : {QRect(-1, 0, 10, 10), QRect(0, -1, 10, 10), QRect(0, 0, 1, 10), QRect(0, 0, 10, 1)})
        mask_layers::merge_polygon_mask(region, layer, mask);
    EXPECT_EQ(plane_of(mask), std::vector<std::uint8_t>(400, 10));

    // A 20 x 20 layer into a 10 x 10 mask: refused (the layer's extent
    // would be written past the mask).
    auto small = filled_plane(10, 10, 10);
    mask_layers::merge_polygon_mask(QRect(0, 0, 10, 10), layer, small);
    EXPECT_EQ(plane_of(small), std::vector<std::uint8_t>(100, 10));

    // Stains: another size, or a mask under 3 x 3, merge nothing.
    auto stains = filled_plane(10, 10, 255);
    mask_layers::merge_stain_mask(QRect(0, 0, 20, 20), stains, mask);
    EXPECT_EQ(plane_of(mask), std::vector<std::uint8_t>(400, 10));
    auto tiny_stains = filled_plane(2, 2, 255);
    auto tiny = filled_plane(2, 2, 10);
    mask_layers::merge_stain_mask(QRect(0, 0, 2, 2), tiny_stains, tiny);
    EXPECT_EQ(plane_of(tiny), std::vector<std::uint8_t>(4, 10));
}

// The stain layer is merged over the region only, clipped to the planes.
TEST(Merges, StainLayerOverTheRegion)
{
    for (auto const* body : all_bodies())
        for (int count : {1, 3, 8}) {
            test_support::scoped_core_count cores(count);
            auto stains = filled_plane(70, 9, 0);
            auto mask = filled_plane(70, 9, 200);
            mask_layers::merge_stain_mask(QRect(-5, 2, 40, 30), stains, mask, *body);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 70; ++x)
                    ASSERT_EQ(mask.data()[y * 70 + x], (x <= 34 && y >= 2) ? 0 : 200) << x << ", " << y;
        }
}
