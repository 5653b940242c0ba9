/*
 * Checks the in-memory PNG save and load of the unified image classes over several pixel storage
 * kinds. Typed tests run the same round trip and empty-input checks on four kinds, while the plain
 * tests pin down byte order, grey handling, refused bitmap depths and damaged input. Most cases
 * save one image to a buffer and load that buffer into another; one hands it to Qt instead, so
 * that a matching error in both directions can't hide.
 */
#include "../ops/image_kinds.h"

#include <vg/files/png_codec.h>
#include <vg/image/image_unified.h>

#include <QImage>

#include <gtest/gtest.h>

using namespace image_kinds;

template <class Impl>
class PngMemory : public testing::Test {};
using png_kinds = testing::Types<simple3, simple4, vg::image_freeimage, vg::image_crossbreed>;
TYPED_TEST_SUITE(PngMemory, png_kinds);

TYPED_TEST(PngMemory, RoundTripIsExact)
{
    auto const original = make<TypeParam>(19, 7);
    vg::memory_plain<char> const png = original.save_to_memory_fpng();
    ASSERT_GT(png.size, 0);
    // The target starts with another size, a tag and the JPEG flag: loading must replace the
    // pixels and size but leave the metadata alone.
    vg::image_unified<TypeParam> loaded(2, 2, true);
    loaded.tags["Make"] = "kept";
    loaded.is_jpeg = true;
    ASSERT_TRUE(loaded.load_from_memory_fpng(png));
    ASSERT_EQ(loaded.width(), 19);
    ASSERT_EQ(loaded.height(), 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 19; ++x)
            ASSERT_EQ(read(loaded, x, y), read(original, x, y));
    EXPECT_EQ(loaded.tags.at("Make"), "kept");
    EXPECT_TRUE(loaded.is_jpeg);
}

TYPED_TEST(PngMemory, EmptyInAndOut)
{
    vg::image_unified<TypeParam> empty;
    vg::memory_plain<char> const none = empty.save_to_memory_fpng();
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.size, 0);

    auto image = make<TypeParam>(3, 2);
    auto const before = read(image, 2, 1);
    // Empty input fails before the old pixels are touched, unlike a damaged PNG whose header can
    // still be read.
    EXPECT_FALSE(image.load_from_memory_fpng(none));
    EXPECT_EQ(image.width(), 3);
    EXPECT_EQ(read(image, 2, 1), before);
}

TEST(PngMemory, ThePngCarriesStandardColours)
{
    vg::image_unified_argb32 image(1, 1, false);
    // All four channels differ, so a red/blue swap or a lost alpha changes the value Qt reads
    // back.
    std::uint32_t const argb = 0x80FF2010;  // alpha 0x80, red 0xFF, green 0x20, blue 0x10
    std::memcpy(image.impl.data_, &argb, 4);
    vg::memory_plain<char> const png = image.save_to_memory_fpng();
    QImage const qt = QImage::fromData(reinterpret_cast<uchar const*>(png.data), static_cast<int>(png.size));
    EXPECT_EQ(qt.pixel(0, 0), argb);
}

TEST(PngMemory, GreyIsRefusedAndReadAsAverage)
{
    vg::image_unified_w8 grey(4, 4, true);
    EXPECT_EQ(grey.save_to_memory_fpng().size, 0);

    vg::image_unified_argb32 colour(1, 1, false);
    // The plain average is 61 / 3, cut to 20; a usual luma weighting would give about 22.
    std::uint32_t const argb = 0xff1f140a;  // R 31, G 20, B 10
    std::memcpy(colour.impl.data_, &argb, 4);
    ASSERT_TRUE(grey.load_from_memory_fpng(colour.save_to_memory_fpng()));
    EXPECT_EQ(grey.width(), 1);
    EXPECT_EQ(grey.impl.data_[0], 20);
}

TEST(PngMemory, FreeImageDepthsWithoutAnEightBitColourFormAreRefused)
{
    vg::image_unified_freeimage deep;
    deep.impl.bitmap = FreeImage_AllocateT(FIT_RGBA16, 4, 4, 64);
    EXPECT_EQ(deep.save_to_memory_fpng().size, 0);
    vg::image_unified_freeimage grey(std::in_place, 4, 4, vg::pixel_w(1));
    EXPECT_EQ(grey.save_to_memory_fpng().size, 0);

    // 24-bit rows have gaps: 5 pixels take 15 of 16 bytes.
    vg::image_unified_freeimage rgb;
    rgb.impl.bitmap = FreeImage_Allocate(5, 3, 24);
    // Steps of 20 exceed the 15 bytes of a row, so no value repeats between rows. The last pixel
    // of row 2 holds 52, 53, 54.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 15; ++x)
            rgb.data_row(y)[x] = static_cast<unsigned char>(x + 20 * y);
    vg::image_unified_rgb24 loaded;
    ASSERT_TRUE(loaded.load_from_memory_fpng(rgb.save_to_memory_fpng()));
    // B,G,R bitmap bytes arrive as R,G,B in the three-byte raster.
    EXPECT_EQ(loaded.impl.data_row(2)[3 * 4], 20 * 2 + 14);
    EXPECT_EQ(loaded.impl.data_row(2)[3 * 4 + 2], 20 * 2 + 12);
}

TEST(PngMemory, FailedDecodeLeavesBlankStorageOfTheHeaderSize)
{
    auto const source = make<simple4>(12, 9);
    vg::memory_plain<char> png = source.save_to_memory_fpng();
    // The cut takes the 12-byte end chunk and 8 bytes before it, but leaves the header with the
    // size at the front.
    vg::memory_plain<char> const broken(png.data, png.size - 20);

    // The opaque green fill differs from the expected blank 0, so stale pixels would show.
    vg::image_unified_freeimage fi(std::in_place, 2, 2, vg::pixel_argb(0xff00ff00));
    EXPECT_FALSE(fi.load_from_memory_fpng(broken));
    EXPECT_EQ(fi.width(), 12);
    EXPECT_EQ(fi.height(), 9);
    EXPECT_EQ(fi.get(5, 5).value(), 0u);

    vg::image_unified_crossbreed qt(2, 2, true);
    EXPECT_FALSE(qt.load_from_memory_fpng(broken));
    EXPECT_EQ(qt.width(), 12);
    // Blank means white here, but zero in the FreeImage case above.
    EXPECT_EQ(qt.get(11, 8).value(), 0xffffffffu);

    char const garbage[] = "definitely not a png";
    vg::memory_plain<char> const junk(garbage, sizeof garbage);
    EXPECT_FALSE(qt.load_from_memory_fpng(junk));
    // Without a PNG header there is no size to allocate, so the earlier 12 by 9 image gives way to
    // a null one.
    EXPECT_TRUE(qt.impl.isNull());
}
