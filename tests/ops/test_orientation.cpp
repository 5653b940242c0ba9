/*
 * Checks correct_orientation by looking back from each result pixel to the source pixel it should
 * show. reference_source holds that mapping for codes 2 to 8 and treats other codes as no change;
 * expect_oriented checks the result's size first and then its pixels. The call turns the image in
 * place, so the pixel tests compare against a separate original. Further tests cover tags and
 * flags, an empty image, FreeImage pixel types and the embedded colour profile.
 */
#include "image_kinds.h"

#include <support/test_support.h>

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace image_kinds;

namespace {

// Where result pixel (x, y) comes from, for a W x H source.
struct source_position {
    int x;
    int y;
};

// Takes a position in the result but the size of the source. For codes 5 to 8 the sides are
// exchanged, so x runs to h - 1 and y to w - 1. Example for code 6 and a 3 x 2 source: result (1,
// 2) comes from source (0, 1).
source_position reference_source(int code, int x, int y, int w, int h)
{
    switch (code) {
    case 2: return {w - 1 - x, y};
    case 3: return {w - 1 - x, h - 1 - y};
    case 4: return {x, h - 1 - y};
    case 5: return {y, x};
    case 6: return {w - 1 - y, x};
    case 7: return {w - 1 - y, h - 1 - x};
    case 8: return {y, h - 1 - x};
    default: return {x, y};
    }
}

template <class Impl>
void expect_oriented(vg::image_unified<Impl> const& before, vg::image_unified<Impl> const& after, int code)
{
    int const w = before.width();
    int const h = before.height();
    // Codes 5 to 8 exchange width and height. The size is asserted before the loops because a
    // failed ASSERT returns from this function, so a wrongly sized result is not read pixel by
    // pixel.
    bool const turned = code >= 5 && code <= 8;
    ASSERT_EQ(after.width(), turned ? h : w);
    ASSERT_EQ(after.height(), turned ? w : h);
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x) {
            source_position const s = reference_source(code, x, y, w, h);
            ASSERT_EQ(read(after, x, y), read(before, s.x, s.y)) << "code " << code << " at " << x << "," << y;
        }
}

}  // namespace

template <class Impl>
class Orientation : public testing::Test {};
TYPED_TEST_SUITE(Orientation, all_kinds);

TYPED_TEST(Orientation, EveryCodeMatchesTheTableAtEveryWorkerCount)
{
    // Odd sizes put band borders and the 16-row gathering groups off the grid.
    for (int workers : test_support::core_counts) {
        test_support::scoped_core_count cores(workers);
        for (auto size : {std::pair<int, int>{1, 1}, {3, 2}, {37, 19}, {18, 41}}) {
            auto const original = make<TypeParam>(size.first, size.second);
            // Codes -1, 0, 1 and 9 must leave the image unchanged. Each code starts from a fresh
            // copy, since the turns would otherwise add up.
            for (int code : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
                vg::image_unified<TypeParam> image = original;
                image.correct_orientation(code);
                expect_oriented(original, image, code);
            }
        }
    }
}

TYPED_TEST(Orientation, QuarterTurnsGoTheWayTheirNumbersSay)
{
    // 3 x 2: code 6 turns counter-clockwise, code 8 clockwise.
    auto const original = make<TypeParam>(3, 2);
    vg::image_unified<TypeParam> ccw = original;
    ccw.correct_orientation(6);
    // The result is 2 x 3. The top right source pixel moves to the top left corner, and the top
    // left one moves down to the bottom left.
    EXPECT_EQ(read(ccw, 0, 0), read(original, 2, 0));
    EXPECT_EQ(read(ccw, 0, 2), read(original, 0, 0));
    vg::image_unified<TypeParam> cw = original;
    cw.correct_orientation(8);
    EXPECT_EQ(read(cw, 1, 0), read(original, 0, 0));
    EXPECT_EQ(read(cw, 0, 0), read(original, 0, 1));
    // Code 6 undoes code 8: the new (0, 0) takes (1, 0) of the turned image, which came from (0,
    // 0) of the original. Code 1 in the check stands for no change.
    cw.correct_orientation(6);
    expect_oriented(original, cw, 1);
}

TYPED_TEST(Orientation, KeepsTagsAndFileKindFlags)
{
    auto image = make<TypeParam>(4, 3);
    image.tags["Orientation"] = "Rotate 90 CW";
    image.tags["Make"] = "Studio";
    image.is_raw = true;
    image.is_tiff = true;
    auto const tags = image.tags;
    // The turns add up on one image, so the tags must survive seven in a row. The Orientation tag
    // is not rewritten either, so acting on it again would turn the pixels a second time.
    for (int code = 2; code <= 8; ++code) {
        image.correct_orientation(code);
        EXPECT_EQ(image.tags, tags);
        EXPECT_TRUE(image.is_raw);
        EXPECT_TRUE(image.is_tiff);
        EXPECT_FALSE(image.is_jpeg);
    }
}

TEST(OrientationSimple, EmptyImageSwapsItsSizeOnQuarterTurns)
{
    vg::image_unified_w8 image(0, 3, false);
    // No pixels exist to move, yet the size has to follow the rule: 0 x 3 becomes 3 x 0. Code 3
    // then keeps that size.
    image.correct_orientation(6);
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.height(), 0);
    image.correct_orientation(3);
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(image.height(), 0);
}

// RAW photos arrive as 64-bit RGBA16, TIFFs may be 8-bit grey: every depth is
// moved as whole pixels into a bitmap of its own type.
TEST(OrientationFreeImage, KeepsDepthAndTypeOfEveryBitmap)
{
    // The type alone does not tell the first two cases apart, as both are FIT_BITMAP, so the depth
    // is given and checked as well.
    struct depth_case {
        FREE_IMAGE_TYPE type;
        int bits;
    };
    for (depth_case c : {depth_case{FIT_BITMAP, 8}, depth_case{FIT_BITMAP, 24}, depth_case{FIT_RGBA16, 64},
                         depth_case{FIT_RGB16, 48}, depth_case{FIT_UINT16, 16}}) {
        vg::image_unified_freeimage original;
        original.impl.bitmap = FreeImage_AllocateT(c.type, 7, 5, c.bits);
        ASSERT_NE(original.impl.bitmap, nullptr);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                write(original, x, y, pattern(x, y));
        for (int code = 2; code <= 8; ++code) {
            vg::image_unified_freeimage image = original;
            image.correct_orientation(code);
            EXPECT_EQ(FreeImage_GetImageType(image.impl.bitmap), c.type);
            EXPECT_EQ(static_cast<int>(FreeImage_GetBPP(image.impl.bitmap)), c.bits);
            expect_oriented(original, image, code);
        }
    }
}

TEST(OrientationFreeImage, KeepsTheEmbeddedProfileWithTransforms)
{
    auto image = make<vg::image_freeimage>(6, 4);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    image.impl.set_icc_profile(static_cast<void*>(srgb));
    // Closed before the turns, so the checks below rest on what the image itself holds and not on
    // this handle.
    cmsCloseProfile(srgb);
    FIICCPROFILE* before = FreeImage_GetICCProfile(image.impl.bitmap);
    // The bytes are copied out because the block behind the pointer belongs to the bitmap, which a
    // turn may replace.
    std::vector<unsigned char> const bytes(static_cast<unsigned char*>(before->data),
                                           static_cast<unsigned char*>(before->data) + before->size);
    // Code 3 keeps the size and code 6 exchanges the sides. They run on the same image, so the
    // profile has to survive two turns in a row.
    for (int code : {3, 6}) {
        image.correct_orientation(code);
        FIICCPROFILE* after = FreeImage_GetICCProfile(image.impl.bitmap);
        ASSERT_EQ(static_cast<std::size_t>(after->size), bytes.size());
        EXPECT_EQ(std::vector<unsigned char>(static_cast<unsigned char*>(after->data),
                                             static_cast<unsigned char*>(after->data) + after->size),
                  bytes);
        EXPECT_NE(image.impl.icc_profile, nullptr);
        EXPECT_NE(image.impl.icc_profile_transform, nullptr);
        EXPECT_NE(image.impl.icc_profile_transform_reverse, nullptr);
    }
}
