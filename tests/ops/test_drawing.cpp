// Lines, soft brush segments, paths and polygons on every kind.
#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using vg::point_2d;

vg::image_unified_w8 grey(int w, int h, unsigned char value)
{
    vg::image_unified_w8 image(w, h, false);
    std::memset(image.data_row(0), value, static_cast<std::size_t>(w) * h);
    return image;
}

unsigned char at(vg::image_unified_w8 const& image, int x, int y) { return image.data_row(y)[x]; }

std::set<std::pair<int, int>> pixels_of_value(vg::image_unified_w8 const& image, unsigned char value)
{
    std::set<std::pair<int, int>> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (at(image, x, y) == value)
                found.insert({x, y});
    return found;
}

TEST(draw_line, one_pixel_lines_and_clipping)
{
    struct line_case {
        char const* name;
        int x0, y0, x1, y1;
        std::set<std::pair<int, int>> written;
    };
    std::vector<line_case> const cases = {
        {"horizontal", 2, 5, 6, 5, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
        {"single point", 3, 3, 3, 3, {{3, 3}}},
        {"clipped to the row", -10, 5, 10, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}}},
        {"above the image", 4, -3, 4, -9, {}},
        {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {"steep, backwards", 5, 7, 4, 3, {{5, 7}, {5, 6}, {4, 5}, {4, 4}, {4, 3}}},
    };
    for (auto const& c : cases) {
        auto image = grey(8, 8, 0);
        image.draw_line(c.x0, c.y0, c.x1, c.y1, 9);
        EXPECT_EQ(pixels_of_value(image, 9), c.written) << c.name;
    }

    // The four-byte kinds replace the whole value.
    vg::image_unified_freeimage colour(4, 4, true);
    colour.draw_line(0, 2, 3, 2, vg::pixel_argb(0x80123456));
    EXPECT_EQ(colour.get(3, 2).value(), 0x80123456u);
    EXPECT_EQ(colour.get(3, 1).value(), 0xff000000u);
}

TEST(draw_line, soft_segment_fades_from_hardness_to_radius)
{
    auto image = grey(40, 40, 200);
    image.draw_line(10, 10, 20, 10, 0, 8.0f, 0.5f, 0, 0, -1.0f, -1.0f);
    EXPECT_EQ(at(image, 15, 14), 0);   // within 4 of the segment
    EXPECT_EQ(at(image, 10, 16), 100); // distance 6 from the end point: T = 512
    EXPECT_EQ(at(image, 15, 18), 200); // distance 8
    EXPECT_EQ(at(image, 29, 10), 200);
    // A zero-length segment paints a round dot.
    auto dot = grey(30, 30, 200);
    dot.draw_line(15, 15, 15, 15, 0, 6.0f, 0.99f, 0, 0, -1.0f, -1.0f);
    EXPECT_EQ(at(dot, 15, 20), 0);
    EXPECT_EQ(at(dot, 20, 15), 0);
    EXPECT_EQ(at(dot, 19, 19), 0);   // distance 5.66, inside 0.99 x 6
    EXPECT_EQ(at(dot, 21, 15), 200); // distance 6
    EXPECT_EQ(at(dot, 15, 22), 200);
}

TEST(draw_line, soft_body_and_centre_line_by_radius)
{
    // Hardness -10: the soft body alone never reaches full paint, so a 0 on
    // the segment comes from the centre line.
    struct radius_case {
        float radius;
        bool body;
        bool centre;
    };
    for (auto const& c : {radius_case{1.0f, false, true}, radius_case{3.0f, true, true}, radius_case{4.0f, true, false}}) {
        auto image = grey(20, 20, 200);
        image.draw_line(5, 10, 14, 10, 0, c.radius, -10.0f, 0, 0, -1.0f, -1.0f);
        EXPECT_EQ(at(image, 9, 10) == 0, c.centre) << c.radius;
        EXPECT_EQ(at(image, 9, 11) != 200, c.body) << c.radius;
    }
}

TEST(draw_line, overlap_with_the_previous_segment_shows_the_stronger_coverage)
{
    // Previous segment (10, 40)-(10, 10), radius 8, hardness 0.5: pixel
    // (16, 15) is 6 away, T2 = 512, and 200 becomes 100. The next segment
    // (10, 10)-(30, 10) is 5 away, T = 256: weight (512 - 256) / 512 x 1024
    // = 512 brings 100 to 50, what T = 256 alone gives from 200.
    // Pixel (15, 17): T2 = 256 (200 became 50), T = 768, weaker: unchanged.
    auto joined = grey(50, 50, 200);
    joined.draw_line(10, 40, 10, 10, 0, 8.0f, 0.5f, 0, 0, -1.0f, -1.0f);
    ASSERT_EQ(at(joined, 16, 15), 100);
    ASSERT_EQ(at(joined, 15, 17), 50);
    joined.draw_line(10, 10, 30, 10, 0, 8.0f, 0.5f, 10, 40, -1.0f, -1.0f);
    EXPECT_EQ(at(joined, 16, 15), 50);
    EXPECT_EQ(at(joined, 15, 17), 50);

    // Previous point (0, 0): the segment is blended by itself, painting
    // those pixels a second time.
    auto plain = grey(50, 50, 200);
    plain.draw_line(10, 40, 10, 10, 0, 8.0f, 0.5f, 0, 0, -1.0f, -1.0f);
    plain.draw_line(10, 10, 30, 10, 0, 8.0f, 0.5f, 0, 0, 8.0f, 0.5f);
    EXPECT_EQ(at(plain, 16, 15), 25);
    EXPECT_EQ(at(plain, 15, 17), 37);
}

TEST(draw_line, alpha_compositing_on_four_byte_kinds)
{
    vg::image_unified_argb32 image(20, 20, false);
    auto* p = reinterpret_cast<std::uint32_t*>(image.data_row(0));
    for (int i = 0; i < 400; ++i)
        p[i] = 0xc0402010u;
    vg::pixel<4> transparent;
    transparent[0] = 0xff;
    // Alpha 0 only lowers alpha: full weight takes it to 0, colours stay.
    image.draw_line(5, 5, 5, 5, transparent, 3.0f, 0.9999f, 0, 0, -1.0f, -1.0f);
    EXPECT_EQ(p[6 * 20 + 5], 0x00402010u);
    // Alpha 255 at full weight: the paint value itself.
    vg::image_unified_crossbreed qt(std::in_place, 20, 20, vg::pixel_argb(0xc0402010));
    qt.draw_line(10, 10, 12, 10, vg::pixel_argb(0xff00ff00), 5.0f, 0.5f, 0, 0, -1.0f, -1.0f);
    EXPECT_EQ(qt.get(11, 11).value(), 0xff00ff00u);
    // Half weight with alpha 255 over alpha 0xc0: sa = 127, colours mixed.
    vg::image_unified_freeimage fi(std::in_place, 20, 20, vg::pixel_argb(0xc0402010));
    fi.draw_line(10, 10, 10, 10, vg::pixel_argb(0xff00ff00), 8.0f, 0.0f, 0, 0, -1.0f, -1.0f);
    // (14, 10): d = 4, u = 0.5, T = 512, w = 512, sa = 127.
    float const as = 127.0f / 255.0f;
    float const k = (1.0f - as) * (192.0f / 255.0f);
    float const ao = as + k;
    auto const mix = [&](float paint, float old) { return static_cast<int>((as * paint + k * old) * (1.0f / ao)) & 0xff; };
    vg::pixel_argb const got = fi.get(14, 10);
    EXPECT_EQ(got.b, mix(0, 0x10));
    EXPECT_EQ(got.g, mix(255, 0x20));
    EXPECT_EQ(got.r, mix(0, 0x40));
    EXPECT_EQ(got.a, static_cast<int>(ao * 255.0f));
}

TEST(draw_path, segments_and_closing)
{
    // A closed path of two points draws its segment twice: a soft pixel is
    // blended twice.
    auto once = grey(30, 30, 200);
    once.draw_path({{5, 15}, {25, 15}}, 0, 8.0f, 0.5f, false);
    auto twice = grey(30, 30, 200);
    twice.draw_path({{5, 15}, {25, 15}}, 0, 8.0f, 0.5f, true);
    EXPECT_EQ(at(once, 15, 21), 100);
    EXPECT_EQ(at(twice, 15, 21), 50);
    // Fewer than two points draw nothing.
    auto none = grey(10, 10, 200);
    none.draw_path({{5, 5}}, 0, 3.0f, 0.5f, true);
    EXPECT_EQ(pixels_of_value(none, 200).size(), 100u);
}

TEST(draw_polygon, even_odd_scan_fill)
{
    auto image = grey(10, 10, 0);
    EXPECT_EQ(image.draw_polygon({{1, 1}, {4, 1}, {4, 4}, {1, 4}}, 255, false), 9);
    std::set<std::pair<int, int>> square;
    for (int y = 2; y <= 4; ++y)
        for (int x = 1; x <= 3; ++x)
            square.insert({x, y});
    EXPECT_EQ(pixels_of_value(image, 255), square);

    EXPECT_EQ(image.draw_polygon({}, 7, false), 0);
    EXPECT_EQ(image.draw_polygon({{3, 3}}, 7, false), 0);

    // A five-pointed star as one self-crossing outline leaves its centre.
    auto star = grey(100, 100, 0);
    int const filled =
        star.draw_polygon({{50, 5}, {79, 95}, {2, 40}, {98, 40}, {21, 95}}, 255, false);
    EXPECT_GT(filled, 0);
    EXPECT_EQ(at(star, 50, 55), 0);
    EXPECT_EQ(at(star, 50, 20), 255);

    // Clipped to the image; alpha only on the four-byte kinds.
    vg::image_unified_argb32 colour(8, 8, true);
    vg::pixel<4> paint;
    paint[0] = 1;
    paint[3] = 0x40;
    EXPECT_EQ(colour.draw_polygon({{-5, -5}, {20, -5}, {20, 20}, {-5, 20}}, paint, true), 64);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(colour.data_row(0))[9], 0x40000000u);
}

TEST(drawing, every_kind_draws_through_its_own_rows)
{
    vg::image_unified_rgb24 rgb(6, 6, true);
    vg::pixel<3> paint;
    paint[0] = 1;
    paint[1] = 2;
    paint[2] = 3;
    // Rows 1 to 5: row 0 is the top edge, whose crossings are not counted.
    EXPECT_EQ(rgb.draw_polygon({{0, 0}, {6, 0}, {6, 6}, {0, 6}}, paint, true), 30);
    EXPECT_EQ(rgb.data_row(5)[3 * 5 + 2], 3);
    rgb.draw_line(0, 0, 5, 5, paint, 2.0f, 1.0f, 0, 0, -1.0f, -1.0f);

    vg::image_unified_freeimage fi(7, 3, true);
    fi.draw_line(0, 2, 6, 2, vg::pixel_argb(0xff0000ff));
    EXPECT_EQ(fi.get(6, 2).value(), 0xff0000ffu);
}

TEST(drawing, freeimage_of_another_depth_is_refused_before_writing)
{
    vg::image_unified_freeimage grey_fi(std::in_place, 8, 8, vg::pixel_w(5));
    std::string const expected = vg::assert_text(vg::image_simple_header_path, 1022,
                                                 "vg::pixel_argb &vg::image_freeimage::get(int, int) const", "bpp_==4");
    auto const refused = [&](auto draw) {
        try {
            draw();
        } catch (std::string const& text) {
            return text == expected;
        }
        return false;
    };
    EXPECT_TRUE(refused([&] { grey_fi.draw_line(0, 0, 7, 7, vg::pixel_argb(0xffffffff)); }));
    EXPECT_TRUE(refused([&] { grey_fi.draw_line(0, 0, 7, 7, vg::pixel_argb(0xffffffff), 3.0f, 0.5f, 0, 0, -1.0f, -1.0f); }));
    EXPECT_TRUE(refused([&] { grey_fi.draw_path({{0, 0}, {7, 7}}, vg::pixel_argb(0xffffffff), 3.0f, 0.5f, false); }));
    EXPECT_TRUE(refused([&] { grey_fi.draw_polygon({{0, 0}, {7, 0}, {7, 7}}, vg::pixel_argb(0xffffffff), false); }));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(grey_fi.get_w(x, y), 5);
}

TEST(drawing, qimage_kind_does_not_write_into_a_shared_buffer)
{
    QImage shared(10, 10, QImage::Format_ARGB32);
    shared.fill(0xff000000u);
    vg::image_unified_crossbreed image;
    image.impl = shared;  // shares the pixels
    image.draw_line(0, 0, 9, 9, vg::pixel_argb(0xffffffff));
    image.draw_polygon({{0, 0}, {10, 0}, {10, 5}}, vg::pixel_argb(0xff00ff00), false);
    image.draw_line(2, 8, 8, 8, vg::pixel_argb(0xffff0000), 3.0f, 0.5f, 0, 0, -1.0f, -1.0f);
    EXPECT_EQ(image.get(0, 0).value(), 0xffffffffu);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(shared.pixel(x, y), 0xff000000u) << x << "," << y;
}

}  // namespace
