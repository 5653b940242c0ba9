#include "../ops/image_kinds.h"
#include "file_fixtures.h"

#include <vg/image_unified.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace file_fixtures;
using namespace image_kinds;

namespace {

class Save : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(QString const& name) const { return dir.filePath(name); }
};

QByteArray file_bytes(QString const& p)
{
    QFile file(p);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

vg::image_unified_freeimage photo(int w = 24, int h = 16)
{
    vg::image_unified_freeimage image(w, h, false);
    QImage const picture = distinct_picture(w, h);
    for (int y = 0; y < h; ++y)
        std::memcpy(image.data_row(y), picture.constScanLine(y), static_cast<std::size_t>(w) * 4);
    return image;
}

// What FreeImage writes for the image's bitmap (or its 24-bit copy) with
// `flags`, rows bottom-up.
QByteArray reference_file(vg::image_unified_freeimage const& image, FREE_IMAGE_FORMAT format, int flags,
                          QString const& p, bool to_24_bits)
{
    FIBITMAP* copy = to_24_bits ? FreeImage_ConvertTo24Bits(image.impl.bitmap) : FreeImage_Clone(image.impl.bitmap);
    FreeImage_FlipVertical(copy);
    save_bitmap(copy, format, p, flags);
    return file_bytes(p);
}

constexpr auto freeimage = vg::save_libraries::freeimage;
constexpr auto fast_png = vg::save_libraries::fpng;

}  // namespace

TEST_F(Save, FreeImageFlagsFollowTheQuality)
{
    auto const image = photo();
    auto const before = image;
    struct flag_case {
        FREE_IMAGE_FORMAT format;
        char const* suffix;
        int quality;
        int flags;
    };
    for (flag_case c : {flag_case{FIF_JPEG, "jpg", -1, 0x8064}, flag_case{FIF_JPEG, "jpg", 0, 0x8000},
                        flag_case{FIF_JPEG, "jpg", 55, 0x8037}, flag_case{FIF_JPEG, "jpg", 150, 0x8064},
                        flag_case{FIF_PNG, "png", -1, 1}, flag_case{FIF_PNG, "png", 0, PNG_Z_NO_COMPRESSION},
                        flag_case{FIF_PNG, "png", 55, 5}, flag_case{FIF_PNG, "png", 150, 9}}) {
        QString const name = QString("q%1.%2").arg(c.quality).arg(c.suffix);
        ASSERT_TRUE(image.save(path(name), "", c.quality, freeimage, false, false, true)) << name.toStdString();
        EXPECT_EQ(file_bytes(path(name)),
                  reference_file(image, c.format, c.flags, path("reference_" + name), c.format == FIF_JPEG))
            << name.toStdString();
        // The bitmap is flipped for the write and back; a JPEG is written
        // from a 24-bit copy.
        ASSERT_EQ(image.bytes_per_pixel(), 4);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.get(x, y).value(), before.get(x, y).value());
    }
}

TEST_F(Save, FormatNamesTiffAndBmp)
{
    auto const image = photo();
    // "jpg" in any letter case picks the JPEG writer whatever the name says.
    ASSERT_TRUE(image.save(path("named.png"), "JpG", 90, freeimage, false, false, true));
    EXPECT_TRUE(file_bytes(path("named.png")).startsWith("\xff\xd8"));

    ASSERT_TRUE(image.save(path("lzw.tif"), "", 10, freeimage, false, false, true));
    auto const tags = vg::exiftool::read_specific_tags(path("lzw.tif"), {"Compression"});
    ASSERT_TRUE(tags.count("Compression"));
    EXPECT_EQ(tags.at("Compression"), "LZW");

    ASSERT_TRUE(image.save(path("plain.bmp"), "", -1, freeimage, false, false, true));
    vg::image_unified_freeimage back;
    ASSERT_TRUE(back.load(path("plain.bmp"), true, false, false));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(back.get(x, y).value(), image.get(x, y).value());
}

TEST_F(Save, FastPngCodecWritesStandardPngWhateverTheName)
{
    auto image = photo(301, 40);
    image.get(3, 2) = vg::pixel_argb(0x40112233);
    for (int quality : {40, 90}) {
        QString const p = path(QString("fast_%1.jpg").arg(quality));
        ASSERT_TRUE(image.save(p, "", quality, fast_png, false, false, true));
        EXPECT_TRUE(file_bytes(p).startsWith("\x89PNG"));
        QImage const qt(p, "PNG");
        ASSERT_EQ(qt.size(), QSize(301, 40));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 301; ++x)
                ASSERT_EQ(qt.pixel(x, y), image.get(x, y).value());
        vg::image_unified_freeimage back;
        ASSERT_TRUE(back.load(p, true, false, false));
        EXPECT_EQ(back.get(3, 2).value(), 0x40112233u);
    }
    EXPECT_LT(QFileInfo(path("fast_40.jpg")).size(), QFileInfo(path("fast_90.jpg")).size());

    // exiftool reads and rewrites the codec's files.
    image.tags["Orientation"] = "Rotate 180";
    ASSERT_TRUE(image.save(path("fast_tagged.png"), "", 90, fast_png, true, true, false));
    EXPECT_EQ(vg::exiftool::read_tags(path("fast_tagged.png")).at("Orientation"), "Horizontal (normal)");
    EXPECT_EQ(QImage(path("fast_tagged.png")).pixel(3, 2), 0x40112233u);

    // Other depths go through FreeImage.
    vg::image_unified_freeimage grey(std::in_place, 5, 5, vg::pixel_w(9));
    ASSERT_TRUE(grey.save(path("grey.png"), "", 90, fast_png, false, false, true));
    EXPECT_TRUE(QImage(path("grey.png")).isGrayscale());
}

TEST_F(Save, MetadataIsWrittenAfterThePixels)
{
    auto image = photo();
    image.tags = {{"Orientation", "Rotate 90 CW"},
                  {"Artist", "Copied nowhere"},
                  {"FileModifyDate", "2021:03:04 05:06:07+00:00"}};
    ASSERT_TRUE(image.save(path("tagged.png"), "", 90, freeimage, true, true, false));
    auto const tags = vg::exiftool::read_tags(path("tagged.png"));
    EXPECT_EQ(tags.at("Orientation"), "Horizontal (normal)");
    EXPECT_EQ(tags.count("Artist"), 0u);
    // Set by the metadata write, so it came after the pixel write.
    EXPECT_TRUE(tags.at("FileModifyDate").startsWith("2021:03:04 05:06:07")) << tags.at("FileModifyDate").toStdString();

    ASSERT_TRUE(image.save(path("untagged.png"), "", 90, freeimage, false, false, false));
    EXPECT_EQ(vg::exiftool::read_tags(path("untagged.png")).count("Orientation"), 0u);
    ASSERT_TRUE(image.save(path("skipped.png"), "", 90, freeimage, true, true, true));
    EXPECT_EQ(vg::exiftool::read_tags(path("skipped.png")).count("Orientation"), 0u);
    EXPECT_EQ(image.tags.size(), 3u);  // the image's own map is never changed
}

TEST_F(Save, LeavesABackupNamedFileAloneWhenItWasThereBefore)
{
    auto const image = photo();
    for (bool skip : {false, true}) {
        QString const p = path(skip ? "skip.png" : "meta.png");
        QFile stale(p + "_original");
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("someone else's file");
        stale.close();
        ASSERT_TRUE(image.save(p, "", 90, freeimage, true, true, skip));
        EXPECT_EQ(file_bytes(p + "_original"), QByteArray("someone else's file"));
    }
}

TEST_F(Save, FailuresWriteNothing)
{
    vg::image_unified_freeimage empty;
    EXPECT_FALSE(empty.save(path("empty.png"), "", 90, freeimage, false, false, false));
    EXPECT_FALSE(QFile::exists(path("empty.png")));
    vg::image_unified_argb32 nothing;
    EXPECT_FALSE(nothing.save(path("nothing.png"), "", 90, freeimage, false, false, false));
    auto const image = photo();
    EXPECT_FALSE(image.save(path("no/such/folder.png"), "", 90, freeimage, false, false, false));
    EXPECT_FALSE(image.save(path("unknown.xyz"), "", 90, freeimage, false, false, false));
    EXPECT_FALSE(image.save(path("no/such/folder.png"), "", 90, fast_png, false, false, false));
}

TEST_F(Save, QtWritersOfTheOtherKinds)
{
    vg::image_unified_w8 grey(3, 1, false);
    grey.impl.data_[0] = 0;
    grey.impl.data_[1] = 128;
    grey.impl.data_[2] = 255;
    ASSERT_TRUE(grey.save(path("grey.png"), "PNG", 100, fast_png, false, false, true));
    QByteArray const png = file_bytes(path("grey.png"));
    ASSERT_GT(png.size(), 25);
    EXPECT_EQ(png.at(24), 8);  // 8 bits per sample (Qt stores a grey palette as grey)
    QImage const indexed(path("grey.png"));
    EXPECT_EQ(indexed.pixel(1, 0), 0xff808080u);
    EXPECT_EQ(indexed.pixel(2, 0), 0xffffffffu);

    vg::image_unified_rgb24 rgb(1, 1, false);
    rgb.impl.data_[0] = 200;  // R
    rgb.impl.data_[1] = 100;
    rgb.impl.data_[2] = 50;
    ASSERT_TRUE(rgb.save(path("rgb.png"), "", 100, freeimage, false, false, true));
    EXPECT_EQ(QImage(path("rgb.png")).pixel(0, 0), 0xffc86432u);

    auto const argb = make<simple4>(4, 4);
    ASSERT_TRUE(argb.save(path("argb.png"), "", 100, freeimage, false, false, true));
    QImage const back(path("argb.png"));
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32).pixel(2, 3), static_cast<QRgb>(read(argb, 2, 3)));

    vg::image_unified_crossbreed picture(distinct_picture(6, 2));
    ASSERT_TRUE(picture.save(path("picture.bmp"), "", -1, freeimage, false, false, false));
    EXPECT_EQ(QImage(path("picture.bmp")).pixel(5, 1), distinct_picture(6, 2).pixel(5, 1));
}
