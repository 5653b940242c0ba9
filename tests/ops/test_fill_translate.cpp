/*
 * Checks that filling an image and shifting it by whole pixels give the expected pixels for the
 * kinds in all_kinds, at several worker counts. Pixels move between a 64-bit pattern, the
 * fill_pixel_t that a kind takes and the integer that read returns; value_of and bits_of convert
 * between them, so one expectation serves kinds of different pixel size. The translation test
 * looks back from each result pixel to the source pixel it should show, or to the fill value where
 * the source has none.
 */
#include "image_kinds.h"

#include <support/test_support.h>

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace image_kinds;

namespace {

// Copies just sizeof v bytes, so on a little-endian machine a one-byte pixel made from 0x8C7B6A59
// is 0x59. The pixel type must not be wider than eight bytes.
template <class Impl>
vg::fill_pixel_t<Impl> value_of(std::uint64_t bits)
{
    vg::fill_pixel_t<Impl> v;
    std::memcpy(static_cast<void*>(&v), &bits, sizeof v);
    return v;
}

template <class Impl>
std::uint64_t bits_of(vg::fill_pixel_t<Impl> v)
{
    // The zero start fixes the bytes above a narrow pixel; without it the comparison with read
    // would depend on leftover memory.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return bits;
}

}  // namespace

template <class Impl>
class FillTranslate : public testing::Test {};
TYPED_TEST_SUITE(FillTranslate, all_kinds);

TYPED_TEST(FillTranslate, FillReachesEveryPixelAroundTheStreamingBlocks)
{
    auto const value = value_of<TypeParam>(0x8C7B6A59u);
    // Widths below, at and above one 16-byte block, and wide rows whose
    // start is not block-aligned (odd widths shift every row).
    for (int workers : test_support::core_counts) {
        // Named so that it lives to the end of the pass; a temporary would be gone before the fill
        // runs.
        test_support::scoped_core_count cores(workers);
        for (int w : {1, 15, 16, 17, 33, 67}) {
            auto image = make<TypeParam>(w, 9);
            image.fill(value);
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(read(image, x, y), bits_of<TypeParam>(value)) << w << " " << x << "," << y;
        }
    }
}

TEST(Fill, WritesNothingOutsideTheRows)
{
    // The 32 spare bytes behind the last row of a simple raster stay as they were.
    vg::image_unified_w8 image(17, 3, false);
    // The pixels take 17 * 3 = 51 bytes, which is no multiple of 16: a fourth whole block would
    // end at byte 64, 13 bytes into the marked area.
    auto* spare = image.impl.data_ + 17 * 3;
    std::memset(spare, 0xAB, 16);
    image.fill(0x11);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(spare[i], 0xAB);
    vg::image_unified_w8 empty(0, 4, false);
    empty.fill(7);  // nothing to do, nothing to crash
}

TEST(Fill, RefusesFreeImageDepthsItWouldOverrun)
{
    // One byte per pixel, while the fill value has four. Reading the last pixel back shows that
    // the refusal came before a write reached it.
    vg::image_unified_freeimage grey(std::in_place, 5, 5, vg::pixel_w(3));
    EXPECT_THROW(grey.fill(vg::pixel_argb(0xffffffff)), vg::exception);
    EXPECT_EQ(grey.get_w(4, 4), 3);
}

TYPED_TEST(FillTranslate, TranslatedMatchesTheShiftRule)
{
    auto const fill = value_of<TypeParam>(0x5A5A5A5Au);
    int const w = 13;
    int const h = 11;
    auto source = make<TypeParam>(w, h);
    source.tags["Make"] = "Studio";
    source.is_raw = true;
    // Kept for the last loop, which checks that the shifts left the source as it was.
    auto const untouched = source;
    for (int workers : test_support::core_counts) {
        test_support::scoped_core_count cores(workers);
        // The last three shifts leave only fill: with {w, 0} even x = 12 looks back to -1, with
        // {0, -h} y = 0 looks to 11, and -40 is wider than the image.
        for (auto shift : {std::pair<int, int>{1, 0}, {-2, 3}, {5, -7}, {0, 1}, {w, 0}, {0, -h}, {-40, 2}}) {
            auto const moved = source.translated(shift.first, shift.second, fill);
            ASSERT_EQ(moved.width(), w);
            ASSERT_EQ(moved.height(), h);
            EXPECT_TRUE(moved.tags.empty());
            EXPECT_FALSE(moved.is_raw || moved.is_jpeg || moved.is_tiff);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Shift (-2, 3) makes result (0, 3) show source (2, 0), while result (12, 3)
                    // would need column 14 and gets the fill.
                    int const sx = x - shift.first;
                    int const sy = y - shift.second;
                    bool const inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
                    ASSERT_EQ(read(moved, x, y), inside ? read(source, sx, sy) : bits_of<TypeParam>(fill))
                        << shift.first << "," << shift.second << " at " << x << "," << y;
                }
        }
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(read(source, x, y), read(untouched, x, y));
}

TYPED_TEST(FillTranslate, ZeroShiftIsAFullCopy)
{
    auto source = make<TypeParam>(6, 4);
    source.tags["Orientation"] = "Rotate 90 CW";
    source.is_jpeg = true;
    // No pixel is uncovered here, so the fill value must not show up. Unlike a real shift, this
    // one keeps tags and flags.
    auto const copy = source.translated(0, 0, value_of<TypeParam>(0));
    EXPECT_EQ(copy.tags, source.tags);
    EXPECT_TRUE(copy.is_jpeg);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(read(copy, x, y), read(source, x, y));
}
