/*
 * Saves small synthetic pictures through FreeImage, the built-in PNG codec and Qt's writers, then
 * checks the files from outside: raw bytes, Qt, exiftool or a fresh load. A test in the Save
 * fixture works in a temporary folder of its own, so a listing of that folder also shows
 * leftovers. The helpers build pictures whose pixels, tags and profile are known beforehand, and
 * the tests compare what comes back with them. Later tests provoke failures and expect the older
 * file untouched and the system's own error text. One of them starts this same program again as a
 * child, told through an environment variable where to save.
 */
#include "../ops/image_kinds.h"
#include "file_fixtures.h"

#include <vg/files/png_codec.h>
#include <vg/image/image_unified.h>
#include <vg/metadata/exiftool.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace file_fixtures;
using namespace image_kinds;

namespace {

class Save : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's files, and the
    // folder goes when the fixture is destroyed. The exact file counts further down depend on
    // this.
    QTemporaryDir dir;
    QString path(QString const& name) const { return dir.filePath(name); }
};

QByteArray file_bytes(QString const& p)
{
    QFile file(p);
    // A file that cannot be opened gives the same empty array as an empty file, so the save has to
    // be asserted before two files are compared.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

vg::image_unified_freeimage photo(int w = 24, int h = 16)
{
    vg::image_unified_freeimage image(w, h, false);
    QImage const picture = distinct_picture(w, h);
    // Copied row by row, because the two pictures may pad their rows differently. At the default
    // width of 24 a row is 24 * 4 = 96 bytes.
    for (int y = 0; y < h; ++y)
        std::memcpy(image.data_row(y), picture.constScanLine(y), static_cast<std::size_t>(w) * 4);
    return image;
}

// A 301 x 40 photo with an sRGB profile, turned by its tags.
vg::image_unified_freeimage tagged_photo()
{
    auto image = photo(301, 40);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // The handle is closed on the next line while the image lives on, so the image must not depend
    // on it.
    image.set_icc_profile(srgb);
    cmsCloseProfile(srgb);
    // A value other than the upright one, so that a tag copied from the map into the file can be
    // told from the one save() writes itself.
    image.tags["Orientation"] = "Rotate 180";
    return image;
}

// What FreeImage writes for the image's bitmap (or its 24-bit copy) with
// `flags`, rows bottom-up.
QByteArray reference_file(vg::image_unified_freeimage const& image, FREE_IMAGE_FORMAT format, int flags,
                          QString const& p, bool to_24_bits)
{
    // Both branches make a new bitmap, so the flip below does not turn the rows of the image being
    // tested.
    FIBITMAP* copy = to_24_bits ? FreeImage_ConvertTo24Bits(image.impl.bitmap) : FreeImage_Clone(image.impl.bitmap);
    FreeImage_FlipVertical(copy);
    save_bitmap(copy, format, p, flags);
    return file_bytes(p);
}

constexpr auto freeimage = vg::save_libraries::freeimage;
constexpr auto fast_png = vg::save_libraries::fpng;

}  // namespace

// The quality reaches FreeImage as format-specific flags, and the file must equal one written
// directly with the expected flags. For JPEG the quality sits in the low bits: 55 is 0x37, giving
// 0x8037, while 150 is held to 100 (0x64), which is also what -1 gives. For PNG the number is a
// compression level: 55 gives 5 and 150 stops at 9.
TEST_F(Save, FreeImageFlagsFollowTheQuality)
{
    auto const image = photo();
    // Taken before the first save, so that a change made by one of the eight saves shows in the
    // pixel comparison.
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
        // The format argument stays empty, so the suffix in this name picks the writer. Quality
        // and suffix together keep the eight files apart, for example q55.jpg and q55.png.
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
    // FF D8 is the marker a JPEG stream starts with, so the content is identified without regard
    // to the .png name.
    EXPECT_TRUE(file_bytes(path("named.png")).startsWith("\xff\xd8"));

    // Quality 10 would mean strong loss in a JPEG; a TIFF is still written with lossless LZW.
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

// Choosing the codec decides the file type by itself: the names end in .jpg, yet the bytes must be
// PNG. Two independent readers, Qt and the program's loader, check the result.
TEST_F(Save, FastPngCodecWritesStandardPngWhateverTheName)
{
    auto image = photo(301, 40);
    // One pixel with alpha 0x40 among the others shows whether transparency survives, and whether
    // the colour was multiplied by it on the way.
    image.get(3, 2) = vg::pixel_argb(0x40112233);
    for (int quality : {40, 90}) {
        QString const p = path(QString("fast_%1.jpg").arg(quality));
        ASSERT_TRUE(image.save(p, "", quality, fast_png, false, false, true));
        EXPECT_TRUE(file_bytes(p).startsWith("\x89PNG"));
        // The format is named because the suffix says JPEG.
        QImage const qt(p, "PNG");
        ASSERT_EQ(qt.size(), QSize(301, 40));
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 301; ++x)
                ASSERT_EQ(qt.pixel(x, y), image.get(x, y).value());
        vg::image_unified_freeimage back;
        ASSERT_TRUE(back.load(p, true, false, false));
        EXPECT_EQ(back.get(3, 2).value(), 0x40112233u);
    }
    // Both files hold the same pixels without loss, so here the quality only chooses how tightly
    // they are packed, and 40 must give the smaller file.
    EXPECT_LT(QFileInfo(path("fast_40.jpg")).size(), QFileInfo(path("fast_90.jpg")).size());

    // exiftool reads and rewrites the codec's files.
    image.tags["Orientation"] = "Rotate 180";
    ASSERT_TRUE(image.save(path("fast_tagged.png"), "", 90, fast_png, true, true, false));
    // The map says Rotate 180 but the file must say upright, since the rows are written as they
    // stand in memory; a viewer obeying a copied tag would turn them once more. The next check
    // finds the marked pixel still at (3, 2).
    EXPECT_EQ(vg::exiftool::read_tags(path("fast_tagged.png")).at("Orientation"), "Horizontal (normal)");
    EXPECT_EQ(QImage(path("fast_tagged.png")).pixel(3, 2), 0x40112233u);

    // Other depths go through FreeImage.
    vg::image_unified_freeimage grey(std::in_place, 5, 5, vg::pixel_w(9));
    ASSERT_TRUE(grey.save(path("grey.png"), "", 90, fast_png, false, false, true));
    // The one-byte image must come back as grey, not widened to colour.
    EXPECT_TRUE(QImage(path("grey.png")).isGrayscale());
}

// The codec's PNG gets its tags without exiftool rewriting the whole file:
// the bytes are those exiftool makes of the whole file; tags that act on
// the file itself (its date) reach the file written.
TEST_F(Save, CodecPngCarriesTheBytesExiftoolWritesIntoTheWholeFile)
{
    auto image = tagged_photo();
    // These are the tags save() is expected to add on its own, with the photo's 301 x 40 size. The
    // # makes exiftool take the orientation as a raw number, 1 being upright.
    vg::exif_tag_map const tags = vg::exiftool::remove_nonwriteable_tags(
        {{"Orientation#", "1"}, {"ExifImageWidth", "301"}, {"ExifImageHeight", "40"}}, false);
    for (int quality : {40, 90}) {
        QString const whole = path(QString("whole_%1.png").arg(quality));
        QString const written = path(QString("written_%1.png").arg(quality));
        // The reference is made in two steps: a save that skips metadata, then exiftool over the
        // finished file. The second name gets the same result from a single save, and the two must
        // agree byte for byte.
        ASSERT_TRUE(image.save(whole, "", quality, fast_png, true, true, true));
        ASSERT_TRUE(vg::exiftool::write_tags(whole, tags));
        ASSERT_TRUE(image.save(written, "", quality, fast_png, true, true, false));
        EXPECT_EQ(file_bytes(written), file_bytes(whole)) << quality;
    }
    // No stub is left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);

    // This tag sets the date of the file in the file system and is not stored in the PNG, so
    // carrying tags inside the encoded bytes is not enough for it.
    image.tags["FileModifyDate"] = "2021:03:04 05:06:07+00:00";
    ASSERT_TRUE(image.save(path("dated.png"), "", 90, fast_png, true, true, false));
    EXPECT_TRUE(vg::exiftool::read_tags(path("dated.png")).at("FileModifyDate").startsWith("2021:03:04 05:06:07"));
}

// Shows which tags reach the file and when. Orientation is replaced by the upright value, Artist
// is not passed on, and the file date must survive, which it could not if pixels were written
// after it.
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
    // The last argument wins over the two before it: both ask for metadata here, yet no
    // Orientation is written.
    ASSERT_TRUE(image.save(path("skipped.png"), "", 90, freeimage, true, true, true));
    EXPECT_EQ(vg::exiftool::read_tags(path("skipped.png")).count("Orientation"), 0u);
    EXPECT_EQ(image.tags.size(), 3u);  // the image's own map is never changed
}

// exiftool by default keeps the old version of a file under its name plus _original. A user's file
// that already has that name must be neither overwritten nor cleaned up as if the save had made
// it, whether the metadata write runs or is skipped.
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

// Covers images without pixels, a folder that does not exist and a suffix that names no format. In
// each case save() reports false, and the empty image must not leave a file behind.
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
    // The codec has its own way of writing, so the missing folder is tried with it as well as with
    // FreeImage.
    EXPECT_FALSE(image.save(path("no/such/folder.png"), "", 90, fast_png, false, false, false));
}

// The image kinds not backed by a FreeImage bitmap are saved through Qt, whichever library is
// asked for. One small picture of each kind is written and known pixels are read back.
TEST_F(Save, QtWritersOfTheOtherKinds)
{
    vg::image_unified_w8 grey(3, 1, false);
    grey.impl.data_[0] = 0;
    grey.impl.data_[1] = 128;
    grey.impl.data_[2] = 255;
    ASSERT_TRUE(grey.save(path("grey.png"), "PNG", 100, fast_png, false, false, true));
    QByteArray const png = file_bytes(path("grey.png"));
    // Guards the access to byte 24 below, which would be out of range in a shorter file.
    ASSERT_GT(png.size(), 25);
    // The depth is at offset 24: 8 bytes of signature, 4 of chunk length, 4 of chunk type, 4 of
    // width and 4 of height come first.
    EXPECT_EQ(png.at(24), 8);  // 8 bits per sample (Qt stores a grey palette as grey)
    QImage const indexed(path("grey.png"));
    EXPECT_EQ(indexed.pixel(1, 0), 0xff808080u);
    EXPECT_EQ(indexed.pixel(2, 0), 0xffffffffu);

    vg::image_unified_rgb24 rgb(1, 1, false);
    rgb.impl.data_[0] = 200;  // R
    rgb.impl.data_[1] = 100;
    rgb.impl.data_[2] = 50;
    ASSERT_TRUE(rgb.save(path("rgb.png"), "", 100, freeimage, false, false, true));
    // 200, 100 and 50 are 0xc8, 0x64 and 0x32, so a swap of red and blue would show at once.
    EXPECT_EQ(QImage(path("rgb.png")).pixel(0, 0), 0xffc86432u);

    auto const argb = make<simple4>(4, 4);
    ASSERT_TRUE(argb.save(path("argb.png"), "", 100, freeimage, false, false, true));
    QImage const back(path("argb.png"));
    // Converted first, so that the comparison does not depend on which 32-bit format Qt's reader
    // picked.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32).pixel(2, 3), static_cast<QRgb>(read(argb, 2, 3)));

    vg::image_unified_crossbreed picture(distinct_picture(6, 2));
    ASSERT_TRUE(picture.save(path("picture.bmp"), "", -1, freeimage, false, false, false));
    // Pixel (5, 1) is the far corner of the 6 x 2 picture, so wrong row order or row length would
    // give another colour.
    EXPECT_EQ(QImage(path("picture.bmp")).pixel(5, 1), distinct_picture(6, 2).pixel(5, 1));
}

// A grey raster written as PNG (a side file's picture) gives the bytes Qt
// writes for the 8-bit indexed copy with the grey table, rows of any width;
// other formats still take that copy (BMP stays an indexed picture).
TEST_F(Save, GreyRasterPngHasTheBytesOfItsIndexedCopy)
{
    // Qt aligns the rows of an 8-bit image to 4 bytes, so widths 1 and 37 have padding (rows of 4
    // and 40 bytes) and 64 has none.
    for (int width : {1, 37, 64}) {
        vg::image_unified_w8 grey(width, 5, false);
        // Mostly black with a scattered value at each seventh position, cut to its low byte: at 14
        // it is 434 - 256 = 178.
        for (int i = 0; i < width * 5; ++i)
            grey.impl.data_[i] = static_cast<unsigned char>(i % 7 == 0 ? i * 31 : 0);
        QImage indexed(width, 5, QImage::Format_Indexed8);
        QVector<QRgb> greys(256);
        // Entry i repeats i in red, green and blue with full alpha, so entry 128 is 0xff808080.
        for (int i = 0; i < 256; ++i)
            greys[i] = 0xff000000u + static_cast<unsigned>(i) * 0x010101u;
        indexed.setColorTable(greys);
        // Only the pixels are copied, since the padded rows of the indexed picture can be longer
        // than the width.
        for (int y = 0; y < 5; ++y)
            std::memcpy(indexed.scanLine(y), grey.data_row(y), static_cast<std::size_t>(width));
        for (int quality : {83, 100}) {
            ASSERT_TRUE(indexed.save(path("indexed.png"), "PNG", quality));
            // The format is given once by name and once by suffix; both routes must end in the
            // same PNG writer with the same quality.
            ASSERT_TRUE(grey.save(path("by_name.png"), "PNG", quality, freeimage, false, false, true));
            ASSERT_TRUE(grey.save(path("by_suffix.png"), "", quality, freeimage, false, false, true));
            EXPECT_EQ(file_bytes(path("by_name.png")), file_bytes(path("indexed.png"))) << width << " " << quality;
            EXPECT_EQ(file_bytes(path("by_suffix.png")), file_bytes(path("indexed.png"))) << width << " " << quality;
        }
        ASSERT_TRUE(grey.save(path("grey.bmp"), "", -1, freeimage, false, false, true));
        QImage const bmp(path("grey.bmp"));
        ASSERT_EQ(bmp.format(), QImage::Format_Indexed8) << width;
        // Both sides are turned into plain colours, so the pictures are compared by what they show
        // and not by their tables.
        EXPECT_EQ(bmp.convertToFormat(QImage::Format_RGB32), indexed.convertToFormat(QImage::Format_RGB32)) << width;
    }
}

// ---------------------------------------------------------------------------
// Colour profiles, checked writes and the replacement of the final file.

namespace {

std::vector<unsigned char> file_profile(QString const& p)
{
    // exiftool reads the profile of every format, BMP's version 5 header
    // included; the bytes come out whole with -b.
    QProcess exiftool;
    exiftool.start("perl", {vg::exiftool_worker::script_path(), "-b", "-ICC_Profile", p});
    // A read that takes longer than 30 seconds gives the same empty result as a file without a
    // profile.
    if (!exiftool.waitForFinished(30000))
        return {};
    QByteArray const bytes = exiftool.readAllStandardOutput();
    // The creation date is taken out because profiles made at different seconds would otherwise
    // differ although they describe the same colours.
    return without_creation_date(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

vg::image_unified_freeimage adobe_rgb_photo(int w, int h)
{
    auto image = photo(w, h);
    // Alpha 0x80 in one place lets the formats that keep transparency be told from those that drop
    // it.
    image.get(1, 1) = vg::pixel_argb(0x80102030);  // one half-transparent pixel
    cmsHPROFILE const adobe = vg::load_adobe_rgb_profile();
    image.set_icc_profile(adobe);
    cmsCloseProfile(adobe);
    return image;
}

QStringList folder_entries(QString const& folder)
{
    // Sorted by name, so the result can be compared with a written list. Hidden entries count,
    // subfolders do not.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A picture that compresses badly, so that its file is as large as its
// pixels.
vg::image_unified_freeimage noise_photo(int w, int h)
{
    vg::image_unified_freeimage image(w, h, true);
    // A fixed start value gives the same noise on each run, so the file size does not vary either.
    std::uint32_t state = 7;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The product overflows on purpose: unsigned arithmetic wraps at 32 bits, which is the
            // modulus of this generator.
            state = state * 1664525u + 1013904223u;
            // The lowest bits of such a generator repeat after a few steps and would compress
            // well, so they are shifted out. The upper 24 become the colour, under full alpha.
            image.get(x, y) = vg::pixel_argb(0xff000000u | (state >> 8));
        }
    return image;
}

}  // namespace

// The profile must be embedded by each of the writers and found again both by exiftool and by the
// program's own loader. The pixels are checked as strictly as the format allows: with alpha,
// colour only, or a bounded error for JPEG.
TEST_F(Save, AdobeRgbImageCarriesItsProfileInEveryFormat)
{
    auto const image = adobe_rgb_photo(24, 16);
    auto const profile = embedded_profile(image);
    // Checks the starting point first; otherwise a wrong profile in the image would match the same
    // wrong profile in the files.
    ASSERT_EQ(profile, adobe_rgb_bytes());
    struct format_case {
        char const* name;
        int quality;
        vg::save_libraries library;
        bool exact;  // lossless: the pixels read back unchanged
    };
    for (format_case c : {format_case{"codec_fast.png", 100, fast_png, true},
                          format_case{"codec_small.png", 0, fast_png, true},
                          format_case{"zlib.png", 22, freeimage, true}, format_case{"lzw.tif", -1, freeimage, true},
                          format_case{"q90.jpg", 90, freeimage, false}, format_case{"plain.bmp", -1, freeimage, true}}) {
        SCOPED_TRACE(c.name);
        QString const p = path(c.name);
        ASSERT_TRUE(image.save(p, "", c.quality, c.library, true, true, false));
        EXPECT_EQ(file_profile(p), profile);
        // The loader reads every one back with its profile, the extended
        // BMP header included.
        vg::image_unified_freeimage back;
        ASSERT_TRUE(back.load(p, true, false, false));
        EXPECT_EQ(embedded_profile(back), profile);
        ASSERT_EQ(back.width(), 24);
        ASSERT_EQ(back.height(), 16);
        bool const alpha = !QString(c.name).endsWith(".bmp") && c.exact;  // readers take a 32-bit BMP as opaque
        // Sums the difference in green over the JPEG's pixels. The limit of 24 * 16 * 10 = 3840
        // allows 10 on average per pixel; for the other formats the sum stays 0.
        int lossy_error = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                std::uint32_t const want = image.get(x, y).value();
                std::uint32_t const got = back.get(x, y).value();
                if (alpha)
                    ASSERT_EQ(got, want) << x << "," << y;
                else if (c.exact)
                    ASSERT_EQ(got & 0xffffff, want & 0xffffff) << x << "," << y;
                else
                    lossy_error += std::abs(int(got >> 8 & 255) - int(want >> 8 & 255));
            }
        EXPECT_LT(lossy_error, 24 * 16 * 10);
    }
    // Qt reads the extended BMP header as well.
    EXPECT_EQ(QImage(path("plain.bmp")).pixel(5, 3) & 0xffffff, image.get(5, 3).value() & 0xffffff);
    // Without a profile nothing is embedded.
    auto const plain = photo(8, 8);
    for (char const* name : {"none.png", "none.bmp"}) {
        ASSERT_TRUE(plain.save(path(name), "", 100, fast_png, false, false, true));
        EXPECT_TRUE(file_profile(path(name)).empty()) << name;
    }
}

// Writes to /dev/full fail with ENOSPC, so a writer that ignores the result of a write or of the
// final flush would wrongly report success here.
TEST_F(Save, PixelWritersFailOnAFullDevice)
{
    if (!QFileInfo::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    auto const image = adobe_rgb_photo(64, 64);
    QString const full = QString::fromLocal8Bit(strerror(ENOSPC));
    for (char const* format : {"PNG", "TIFF", "JPEG", "BMP"}) {
        QString reason;
        // The pixel writer is called directly, because save() turns a device away before writing
        // anything, as the end of this test shows.
        EXPECT_FALSE(vg::save_freeimage(image.impl, "/dev/full", 90, freeimage, format, &reason)) << format;
        EXPECT_EQ(reason, full) << format;
    }
    QString reason;
    EXPECT_FALSE(vg::save_freeimage(image.impl, "/dev/full", 90, fast_png, "", &reason));
    EXPECT_EQ(reason, full);
    // 64 * 64 pixels of 4 bytes, all alike, pack into little data, so the error may not show
    // before buffered bytes are flushed.
    std::vector<unsigned char> const pixels(64 * 64 * 4, 200);
    EXPECT_FALSE(vg::png_codec::encode_image_to_file("/dev/full", pixels.data(), 64, 64, 4));
    // A device is never replaced by a file.
    EXPECT_FALSE(image.save("/dev/full", "PNG", 90, freeimage, false, false, true, &reason));
    EXPECT_EQ(reason, "Not a regular file");
}

// Run by FileSizeLimitHitMidwayLeavesTheOlderResult in a child process of
// its own, so that the limit and the ignored signal stay out of this one.
TEST(SaveUnderAFileSizeLimit, Child)
{
    // The variable carries the folder to save into and is set by the parent test. In an ordinary
    // run it is empty and the test skips itself, so the limit is not applied to the main process.
    QString const folder = qEnvironmentVariable("HALVERN_SAVE_UNDER_LIMIT");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs in the child process of FileSizeLimitHitMidwayLeavesTheOlderResult";
    auto const image = noise_photo(256, 256);  // about 256 KB in any lossless format
    // The default action of this signal ends the process. Once it is ignored, the write that
    // passes the limit returns EFBIG and save() can report it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The soft limit of 65536 bytes is a quarter of the picture's 256 * 256 * 4 = 262144 bytes, so
    // the write starts well and fails part way.
    rlimit const limit{64 * 1024, RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    for (auto const& [name, library] : {std::pair{"older.png", fast_png}, std::pair{"fresh.tif", freeimage}}) {
        QString reason;
        bool const saved = image.save(folder + "/" + name, "", 90, library, true, true, false, &reason);
        // The parent searches the output for exactly this wording, so the two must be changed
        // together.
        std::printf("%s: %s %s\n", name, saved ? "saved" : "failed", qUtf8Printable(reason));
    }
}

// A save that breaks off half way must leave an existing result as it was and no partial file
// where there was none. The parent writes older.png, lets the child fail on that name and on a new
// one, and then looks at the folder.
TEST_F(Save, FileSizeLimitHitMidwayLeavesTheOlderResult)
{
    auto const older = photo(8, 8);
    ASSERT_TRUE(older.save(path("older.png"), "", 90, fast_png, false, false, true));
    QByteArray const older_bytes = file_bytes(path("older.png"));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HALVERN_SAVE_UNDER_LIMIT", dir.path());
    child.setProcessEnvironment(environment);
    // Starts this same test program with a filter that leaves only the child test to run.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SaveUnderAFileSizeLimit.Child"});
    ASSERT_TRUE(child.waitForFinished(60000));
    QString const output = QString::fromLocal8Bit(child.readAllStandardOutput());
    // Failed saves are only printed by the child, so they do not change its exit code; anything
    // but 0 means that setting the limit or the run itself went wrong.
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    QString const too_large = QString::fromLocal8Bit(strerror(EFBIG));
    EXPECT_TRUE(output.contains("older.png: failed " + too_large)) << output.toStdString();
    EXPECT_TRUE(output.contains("fresh.tif: failed " + too_large)) << output.toStdString();

    // Neither fresh.tif nor a temporary of either save may remain.
    EXPECT_EQ(folder_entries(dir.path()), QStringList{"older.png"});
    EXPECT_EQ(file_bytes(path("older.png")), older_bytes);
}

// Each unusable target must be reported with its own cause, and with the same words for both
// libraries: a file used as a folder, a missing folder, a folder in place of the file, and a
// folder without write permission.
TEST_F(Save, FolderProblemsFailWithTheSystemsReason)
{
    auto const image = photo(8, 8);
    QFile regular(path("regular"));
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.png"));
    struct problem {
        QString target;
        QString reason;
    };
    std::vector<problem> problems = {{path("regular/below/result.png"), strerror(ENOTDIR)},
                                     {path("missing/result.png"), strerror(ENOENT)},
                                     {path("folder.png"), "Not a regular file"}};
    if (::geteuid() != 0) {  // root writes into read-only folders
        ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
        ASSERT_EQ(::chmod(path("locked").toUtf8().constData(), 0555), 0);
        problems.push_back({path("locked/result.png"), strerror(EACCES)});
    }
    for (problem const& p : problems) {
        for (auto library : {fast_png, freeimage}) {
            QString reason;
            EXPECT_FALSE(image.save(p.target, "", 90, library, true, true, false, &reason)) << p.target.toStdString();
            EXPECT_EQ(reason, p.reason) << p.target.toStdString();
        }
    }
    // The locked folder must still be empty. It gets its write permission back before the fixture
    // removes the temporary folder.
    if (::geteuid() != 0) {
        EXPECT_TRUE(folder_entries(path("locked")).isEmpty());
        ::chmod(path("locked").toUtf8().constData(), 0755);
    }
}

// Follows one result file through being replaced, being reached by a link, and being protected,
// and checks what must survive each time: its permissions, the link itself, and the old pixels.
TEST_F(Save, ReplacesTheFinalFileOnlyWhenComplete)
{
    auto const first = photo(8, 8);
    auto second = photo(9, 9);
    // An older result keeps its permissions; the new one replaces it whole.
    ASSERT_TRUE(first.save(path("result.png"), "", 90, fast_png, false, false, true));
    ASSERT_EQ(::chmod(path("result.png").toUtf8().constData(), 0640), 0);
    ASSERT_TRUE(second.save(path("result.png"), "", 90, fast_png, true, true, false));
    EXPECT_EQ(QImage(path("result.png")).size(), QSize(9, 9));
    struct stat state {};
    ASSERT_EQ(::stat(path("result.png").toUtf8().constData(), &state), 0);
    // The mask drops the file type bits and keeps the permission bits.
    EXPECT_EQ(state.st_mode & 07777, 0640u);

    // A link stays a link; its target is replaced.
    ASSERT_TRUE(QFile::link(path("result.png"), path("link.png")));
    ASSERT_TRUE(first.save(path("link.png"), "", 90, fast_png, false, false, true));
    EXPECT_TRUE(QFileInfo(path("link.png")).isSymLink());
    EXPECT_EQ(QImage(path("result.png")).size(), QSize(8, 8));

    // A metadata write exiftool refuses is no failed save; the pixels stay.
    second.tags = {{"Bad:Name\nline", "1"}};
    // The tag name contains a line break, which exiftool cannot accept, yet save() must still
    // report success.
    ASSERT_TRUE(second.save(path("refused.png"), "", 90, freeimage, true, false, false));
    EXPECT_EQ(QImage(path("refused.png")).size(), QSize(9, 9));

    // A file the user protected against writing stays protected.
    if (::geteuid() != 0) {
        // The folder stays writable, so renaming a new file over this one would succeed. The save
        // has to look at the old file's own permission to fail here.
        ASSERT_TRUE(QFile::setPermissions(path("result.png"), QFileDevice::ReadOwner));
        QString reason;
        EXPECT_FALSE(second.save(path("result.png"), "", 90, fast_png, false, false, true, &reason));
        EXPECT_EQ(reason, QString::fromLocal8Bit(strerror(EACCES)));
        EXPECT_EQ(QImage(path("result.png")).size(), QSize(8, 8));
    }
    EXPECT_EQ(folder_entries(dir.path()), (QStringList{"link.png", "refused.png", "result.png"}));
}

// Names that are awkward for a command line or at the limit of the file system must survive both
// the pixel write and the metadata write. Upright orientation read back proves that the tags
// reached the file of that name.
TEST_F(Save, OddNamesAreWrittenAndTagged)
{
    auto image = photo(8, 8);
    image.tags["Orientation"] = "Rotate 90 CW";
    struct name_case {
        QString name;
        char const* format;
        vg::save_libraries library;
    };
    // Names without a usable suffix give their format explicitly. The longest ones are 251 + 4 and
    // 250 + 5 = 255 bytes, the usual limit for a name, so a temporary cannot simply append to
    // them.
    for (name_case const& c : {name_case{"with blanks  .png", "", fast_png},
                               name_case{QString::fromUtf8("Ünïcødé ✓ 写真.jpg"), "", freeimage},
                               name_case{"-leading dash.tif", "", freeimage}, name_case{"-", "PNG", freeimage},
                               name_case{"no dot", "PNG", fast_png},
                               // exiftool's own temporary beside the hidden one must fit too.
                               name_case{QString(236, 'l') + ".png", "", freeimage},
                               name_case{QString(251, 'm') + ".png", "", fast_png},
                               name_case{QString(250, 'n') + ".jpeg", "", freeimage},
                               name_case{"line\nfeed.png", "", freeimage},
                               name_case{"carriage\rreturn $@.tif", "", freeimage}}) {
        SCOPED_TRACE(c.name.toStdString());
        QString const p = path(c.name);
        ASSERT_TRUE(image.save(p, c.format, 90, c.library, true, true, false));
        auto const tags = vg::exiftool::read_specific_tags(p, {"Orientation", "ImageWidth"});
        ASSERT_EQ(tags.count("Orientation"), 1u);
        EXPECT_EQ(tags.at("Orientation"), "Horizontal (normal)");
        EXPECT_EQ(tags.at("ImageWidth"), "8");
    }
    // One file for each of the ten names above.
    EXPECT_EQ(folder_entries(dir.path()).size(), 10);  // no temporaries left

    // A name longer than the drive takes fails at once, saying so.
    QString reason;
    // 252 + 4 = 256 bytes, one more than the longest names that were accepted.
    EXPECT_FALSE(image.save(path(QString(252, 'o') + ".png"), "", 90, freeimage, true, true, false, &reason));
    EXPECT_EQ(reason, "File name too long");
    EXPECT_EQ(folder_entries(dir.path()).size(), 10);
}

// A save prepared in memory writes the bytes save() writes, and nothing
// until it is written: only the codec's PNG with tags exiftool gives in
// memory can be prepared; the rest is left to save().
TEST_F(Save, PreparedSaveWritesTheBytesOfTheSaveOnlyWhenWritten)
{
    auto image = tagged_photo();
    image.tags["Artist"] = "Studio";
    for (int quality : {0, 100}) {
        QString const saved = path(QString("saved_%1.png").arg(quality));
        QString const prepared_name = path(QString("prepared_%1.png").arg(quality));
        ASSERT_TRUE(image.save(saved, "", quality, fast_png, true, true, false));
        // Encoding and tagging happen here, while the file appears only with write(). The checks
        // that follow hold both halves to that.
        auto const prepared = image.prepare_save(prepared_name, "", quality, fast_png, true, true, false);
        ASSERT_TRUE(prepared) << quality;
        EXPECT_EQ(prepared->path(), prepared_name);
        EXPECT_FALSE(QFile::exists(prepared_name));
        ASSERT_TRUE(prepared->write());
        EXPECT_EQ(file_bytes(prepared_name), file_bytes(saved)) << quality;
        // Written twice, it replaces itself with the same bytes.
        ASSERT_TRUE(prepared->write());
        EXPECT_EQ(file_bytes(prepared_name), file_bytes(saved)) << quality;
    }
    EXPECT_EQ(folder_entries(dir.path()),
              (QStringList{"prepared_0.png", "prepared_100.png", "saved_0.png", "saved_100.png"}));

    // FreeImage's formats, tags that act on the file and a target folder
    // that is not there cannot be prepared.
    EXPECT_FALSE(image.prepare_save(path("freeimage.png"), "", 90, freeimage, true, true, false));
    EXPECT_FALSE(image.prepare_save(path("result.tif"), "", 90, freeimage, true, true, false));
    auto dated = image;
    dated.tags["FileModifyDate"] = "2021:03:04 05:06:07+00:00";
    EXPECT_FALSE(dated.prepare_save(path("dated.png"), "", 90, fast_png, true, true, false));
    // With tags the missing folder already shows while preparing. Without them, as below,
    // preparing succeeds and only write() meets the folder and fails with ENOENT.
    EXPECT_FALSE(image.prepare_save(path("missing/result.png"), "", 90, fast_png, true, true, false));
    EXPECT_EQ(folder_entries(dir.path()).size(), 4);

    // Without tags anything the codec encodes can be prepared; its write
    // fails as save() fails, and leaves nothing.
    auto const untagged = image.prepare_save(path("gone/result.png"), "", 90, fast_png, false, false, true);
    ASSERT_TRUE(untagged);
    QString reason;
    EXPECT_FALSE(untagged->write(&reason));
    EXPECT_EQ(reason, QString::fromLocal8Bit(strerror(ENOENT)));
    // Still the four files of the loop, so neither the refused preparations nor the failed write
    // added one.
    EXPECT_EQ(folder_entries(dir.path()).size(), 4);
}
