#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using plane_type = vg::image_unified<vg::image_simple<1, unsigned char>>;
using raster4_type = vg::image_unified<vg::image_simple<4, unsigned char>>;

// 7 x 5 source whose pixel (x, y) holds 10 * y + x + 1 (never the fill) in
// its first byte and 0 in the others.
template <class Image>
Image numbered_source()
{
    Image source(7, 5, false);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int k = 0; k < source.bytes_per_pixel(); ++k)
                source.impl.pixel_at(x, y)[k] = static_cast<unsigned char>(k == 0 ? 10 * y + x + 1 : 0);
    return source;
}

TEST(subimage_copy, windows_inside_across_and_outside_the_source)
{
    struct window {
        int x, y, w, h;
    };
    window const cases[] = {
        {0, 0, 0, 0},     // whole source
        {0, 0, -3, 2},    // width from the source only
        {0, 0, 4, -1},    // height from the source only
        {2, 1, 3, 3},     // inside
        {-2, -3, 6, 6},   // over the top-left corner
        {5, 3, 6, 5},     // past the right and bottom edges
        {-4, 0, 20, 2},   // wider than the source on both sides
        {9, 0, 3, 3},     // right of the source
        {0, 7, 3, 3},     // below the source
        {-10, -10, 2, 2}, // above and left
        {0, 4, 0, 0},     // shifted up by 4 rows: the last 4 rows filled
        {0, -2, 0, 0},    // shifted down by 2 rows
    };
    plane_type const source = numbered_source<plane_type>();
    raster4_type const source4 = numbered_source<raster4_type>();
    for (auto const& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        int const w = c.w > 0 ? c.w : 7;
        int const h = c.h > 0 ? c.h : 5;
        plane_type const result = source.cropped(c.x, c.y, c.w, c.h, 0xEE);
        raster4_type const result4 = source4.cropped(c.x, c.y, c.w, c.h, 0xEE);
        ASSERT_EQ(result.width(), w);
        ASSERT_EQ(result.height(), h);
        ASSERT_EQ(result4.width(), w);
        ASSERT_EQ(result4.height(), h);
        EXPECT_TRUE(result.tags.empty());
        EXPECT_FALSE(result.is_jpeg || result.is_tiff || result.is_raw);
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j) {
                int const sx = c.x + j, sy = c.y + i;
                bool const inside = sx >= 0 && sx < 7 && sy >= 0 && sy < 5;
                int const expected = inside ? 10 * sy + sx + 1 : 0xEE;
                ASSERT_EQ(result.impl.pixel_at(j, i)[0], expected) << j << "," << i;
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(result4.impl.pixel_at(j, i)[k], k == 0 || !inside ? expected : 0) << j << "," << i;
            }
    }
}

TEST(subimage_copy, copy_does_not_share_the_source_and_tags_stay_behind)
{
    plane_type source = numbered_source<plane_type>();
    source.tags["Description"] = "x";
    source.is_jpeg = true;
    plane_type copy = source.cropped(0, 0, 0, 0, 0);
    EXPECT_NE(copy.impl.data_, source.impl.data_);
    EXPECT_EQ(std::memcmp(copy.impl.data_, source.impl.data_, 35), 0);
    EXPECT_TRUE(copy.tags.empty());
    EXPECT_FALSE(copy.is_jpeg);

    // An empty source with sizes taken from it gives an empty result.
    plane_type const empty;
    plane_type const nothing = empty.cropped(3, 3, 0, 0, 7);
    EXPECT_EQ(nothing.impl.count_, 0);
    EXPECT_EQ(nothing.impl.block_, nullptr);
    // ... and a given size over it is all fill.
    plane_type const filled = empty.cropped(0, 0, 3, 2, 7);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(filled.impl.data_[i], 7);
}

}  // namespace
