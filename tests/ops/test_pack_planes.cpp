/*
 * Checks packing two one-byte planes into the red and green channels of a four-byte image and
 * splitting images back into two planes. The target of either call takes its size from the input,
 * so it may start out empty, too small or too large. plane and values_of turn byte lists into
 * planes and back for the comparisons. Grey, one-bit and 16-bit images are split as well, each
 * with a rule of its own for what the planes receive.
 */
#include "image_kinds.h"

#include <support/test_support.h>

#include <vg/image/image_unified.h>

#include <gtest/gtest.h>

#include <vector>

using namespace image_kinds;

namespace {

// The list must hold w * h bytes in row order, since it is copied in one piece without gaps
// between rows.
vg::image_unified_w8 plane(int w, int h, std::vector<unsigned char> const& values)
{
    vg::image_unified_w8 p(w, h, false);
    std::memcpy(p.impl.data_, values.data(), values.size());
    return p;
}

std::vector<unsigned char> values_of(vg::image_unified_w8 const& p)
{
    return std::vector<unsigned char>(p.impl.data_, p.impl.data_ + p.width() * p.height());
}

}  // namespace

template <class Impl>
class PackPlanes : public testing::Test {};
TYPED_TEST_SUITE(PackPlanes, four_byte_kinds);

TYPED_TEST(PackPlanes, PacksRedAndGreenAndUnpacksThem)
{
    auto image = make<TypeParam>(100, 100);
    image.tags["Make"] = "Studio";
    image.is_raw = true;
    // The 100 x 100 image shrinks to the 2 x 1 of the planes and loses its tags and flags with the
    // old pixels.
    image.pack(plane(2, 1, {10, 20}), plane(2, 1, {30, 40}));
    ASSERT_EQ(image.width(), 2);
    ASSERT_EQ(image.height(), 1);
    EXPECT_TRUE(image.tags.empty());
    EXPECT_FALSE(image.is_raw);
    EXPECT_EQ(read(image, 0, 0), 0xff0a1e00u);  // B 0, G 30, R 10, A 255
    // 20 is 0x14 and 40 is 0x28. Alpha is full although neither plane supplies one.
    EXPECT_EQ(read(image, 1, 0), 0xff142800u);

    // One plane starts too large and the other empty; both must end up with exactly two values.
    auto a = plane(5, 5, std::vector<unsigned char>(25, 9));
    vg::image_unified_w8 b;
    image.unpack_rg(a, b);
    EXPECT_EQ(values_of(a), (std::vector<unsigned char>{10, 20}));
    EXPECT_EQ(values_of(b), (std::vector<unsigned char>{30, 40}));
}

TYPED_TEST(PackPlanes, GreenStaysZeroWhenThePlanesDiffer)
{
    vg::image_unified<TypeParam> image(4, 4, true);
    // The size follows the first plane. The second is one pixel wider, so it is left out without
    // an error, and red and alpha are still written.
    image.pack(plane(2, 1, {10, 20}), plane(3, 1, {1, 2, 3}));
    EXPECT_EQ(read(image, 0, 0), 0xff0a0000u);
    EXPECT_EQ(read(image, 1, 0), 0xff140000u);
}

TYPED_TEST(PackPlanes, RoundTripsAtEveryWorkerCount)
{
    int const w = 37;
    int const h = 23;
    std::vector<unsigned char> red(w * h);
    std::vector<unsigned char> green(w * h);
    for (int i = 0; i < w * h; ++i) {
        // Both patterns wrap at 256, so they cover the byte range: red at i = 37 is 259 - 256 = 3,
        // green at i = 86 is -3 + 256 = 253.
        red[i] = static_cast<unsigned char>(i * 7);
        green[i] = static_cast<unsigned char>(255 - i * 3);
    }
    for (int workers : test_support::core_counts) {
        test_support::scoped_core_count cores(workers);
        vg::image_unified<TypeParam> image(1, 1, true);
        image.pack(plane(w, h, red), plane(w, h, green));
        // One plane already has the final size and the other is 1 x 1, which covers both reuse and
        // resizing.
        vg::image_unified_w8 a(w, h, true);
        vg::image_unified_w8 b(1, 1, true);
        image.unpack_rg(a, b);
        EXPECT_EQ(values_of(a), red);
        EXPECT_EQ(values_of(b), green);
    }
}

TEST(UnpackRg, GreyImagesGiveTheGreyPlaneAndZeros)
{
    vg::image_unified_freeimage grey(std::in_place, 3, 2, vg::pixel_w(0));
    unsigned char v = 1;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            grey.get_w(x, y) = v++;
    vg::image_unified_w8 a;
    vg::image_unified_w8 b(3, 2, false);
    // The plane already has the right size and holds a non-zero pattern, so the zeros expected
    // below must really be written.
    std::memset(b.impl.data_, 0x77, 6);
    grey.unpack_rg(a, b);
    EXPECT_EQ(values_of(a), (std::vector<unsigned char>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(values_of(b), std::vector<unsigned char>(6, 0));

    // QImage aligns rows to four bytes, so each 3-pixel row has one byte of padding that must not
    // reach the plane. Filling by scanLine keeps to the rows; pixel (2, 1) gets 50.
    QImage indexed(3, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            indexed.scanLine(y)[x] = static_cast<unsigned char>(10 * (x + 3 * y));
    vg::image_unified_crossbreed picture(indexed);
    picture.unpack_rg(a, b);
    EXPECT_EQ(values_of(a), (std::vector<unsigned char>{0, 10, 20, 30, 40, 50}));
    EXPECT_EQ(values_of(b), std::vector<unsigned char>(6, 0));
}

TEST(UnpackRg, LeavesPlanesAloneForOneBitImagesAndReadsOtherDepthsSafely)
{
    vg::image_unified_freeimage one_bit;
    one_bit.impl.bitmap = FreeImage_Allocate(8, 8, 1);
    auto a = plane(2, 1, {1, 2});
    auto b = plane(2, 1, {3, 4});
    // The planes must keep their size as well as their values, as no result is written for this
    // depth.
    one_bit.unpack_rg(a, b);
    EXPECT_EQ(values_of(a), (std::vector<unsigned char>{1, 2}));
    EXPECT_EQ(values_of(b), (std::vector<unsigned char>{3, 4}));

    // A 64-bit RGBA16 bitmap is unpacked from its 8-bit conversion instead of
    // being walked as 32-bit pixels past its rows.
    vg::image_unified_freeimage deep;
    deep.impl.bitmap = FreeImage_AllocateT(FIT_RGBA16, 3, 1, 64);
    auto* px = reinterpret_cast<FIRGBA16*>(FreeImage_GetScanLine(deep.impl.bitmap, 0));
    // The results expected below are the high bytes of the channels: red 0x1000 gives 0x10, green
    // 0x6000 gives 0x60. The planes grow from two to three values here.
    for (int x = 0; x < 3; ++x)
        px[x] = {static_cast<WORD>(0x1000 * (x + 1)), static_cast<WORD>(0x2000 * (x + 1)), 0, 0xffff};
    deep.unpack_rg(a, b);
    EXPECT_EQ(values_of(a), (std::vector<unsigned char>{0x10, 0x20, 0x30}));
    EXPECT_EQ(values_of(b), (std::vector<unsigned char>{0x20, 0x40, 0x60}));
}
