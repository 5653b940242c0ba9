/*
 * Loads pictures from files and memory through the image kinds and checks what comes out: pixels,
 * orientation, type flags, colour profiles, messages and the reason of a refusal. The tests first
 * make their own files in a temporary folder, with Qt, FreeImage, libpng or bytes put together by
 * hand, and then load them, mostly through load_freeimage. Expected results come from the source
 * picture, from known bytes or from a second load that differs in one respect. Messages are part
 * of what is checked, so output is captured before a load and read after it. Refusals for lack of
 * memory are noted outside the image, by path, and asked for after the load.
 */
#include "../ops/image_kinds.h"
#include "file_fixtures.h"
#include "oversized_fixtures.h"
#include "support/child_process.h"

#include <vg/files/freeimage_file_types.h>
#include <vg/files/image_file_headers.h>
#include <vg/image/image_unified.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <malloc.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace file_fixtures;
using namespace image_kinds;

namespace {

// Googletest makes a new fixture object for each test, so every test starts with an empty folder,
// which QTemporaryDir removes at the end.
class Load : public testing::Test {
protected:
    QTemporaryDir dir;

    QString path(QString const& name) const { return dir.filePath(name); }

    // Saves as PNG whatever ending the name has, which lets tests put PNG content under other
    // names. EXPECT is used because an ASSERT cannot return from a function with a result.
    QString distinct_png(QString const& name, int w = 5, int h = 3)
    {
        QString const p = path(name);
        EXPECT_TRUE(distinct_picture(w, h).save(p, "PNG"));
        return p;
    }
};

// Loads with metadata, since the first flag would ask for pixels only, and turns the picture by
// its tag unless told not to. The result of load() is not passed on: a failed load has to show in
// the caller's checks of the image.
vg::image_unified_freeimage load_freeimage(QString const& p, bool orient = true)
{
    vg::image_unified_freeimage image;
    image.load(p, false, false, orient);
    return image;
}

// The sizes are asserted first, so the loop never reads outside the second image. A failed ASSERT
// leaves only this helper; the calling test goes on.
template <class Impl>
void expect_same_pixels(vg::image_unified<Impl> const& a, vg::image_unified<Impl> const& b)
{
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            ASSERT_EQ(read(a, x, y), read(b, x, y)) << x << "," << y;
}

}  // namespace

TEST_F(Load, TopRowFirstAndNormalisedToThirtyTwoBits)
{
    QImage picture(1, 3, QImage::Format_Indexed8);  // a palette PNG
    picture.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255)});
    // All three pixels become blue (index 1), then the top one red (index 0). FreeImage keeps the
    // bottom row first, so a load that forgot this would give blue at the top.
    picture.fill(1);
    picture.setPixel(0, 0, 0);
    ASSERT_TRUE(picture.save(path("palette.png"), "PNG"));
    auto const image = load_freeimage(path("palette.png"));
    ASSERT_EQ(image.bytes_per_pixel(), 4);
    EXPECT_EQ(image.get(0, 0).value(), 0xffff0000u);
    EXPECT_EQ(image.get(0, 2).value(), 0xff0000ffu);
    EXPECT_NE(image.impl.icc_profile_transform, nullptr);  // sRGB assumed and embedded
}

TEST_F(Load, SixteenBitTiffBecomesRgba16WithOpaqueAlpha)
{
    // The source has 48 bits a pixel and no alpha, so the 65535 checked below must have been
    // filled in by the load.
    FIBITMAP* rgb16 = FreeImage_AllocateT(FIT_RGB16, 4, 2, 48);
    for (int y = 0; y < 2; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(rgb16, y));
        for (int x = 0; x < 4; ++x)
            row[x] = {static_cast<WORD>(1000 * x), static_cast<WORD>(20000 + y), 65535};
    }
    save_bitmap(rgb16, FIF_TIFF, path("deep.tif"));
    auto const image = load_freeimage(path("deep.tif"));
    ASSERT_EQ(FreeImage_GetImageType(image.impl.bitmap), FIT_RGBA16);
    auto const* top = reinterpret_cast<FIRGBA16 const*>(image.data_row(0));
    EXPECT_EQ(top[3].red, 3000);
    EXPECT_EQ(top[3].green, 20001);  // FreeImage's row 1 is the top row
    EXPECT_EQ(top[3].alpha, 65535);
    EXPECT_TRUE(image.is_tiff);
}

TEST_F(Load, RefusesOneBitAndFailsOnDamagedFiles)
{
    FIBITMAP* one_bit = FreeImage_Allocate(8, 8, 1);
    save_bitmap(one_bit, FIF_PNG, path("mono.png"));
    testing::internal::CaptureStderr();
    vg::image_unified_freeimage image;
    EXPECT_FALSE(image.load(path("mono.png"), false, false, true));
    // The message is compared as text, path and number included, so a change of its wording has to
    // be made here too.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't load " + path("mono.png").toStdString() +
                                                          ". Unsupported bits per pixel 0\n"),
              std::string::npos);
    EXPECT_EQ(image.impl.icc_profile, nullptr);

    QString const whole = distinct_png("whole.png", 64, 64);
    QFile in(whole);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray const bytes = in.readAll();
    QFile out(path("cut.png"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The file still begins as a PNG but ends after a third of its bytes.
    out.write(bytes.left(bytes.size() / 3));
    out.close();
    // Three ways to fail: a damaged file, one that does not exist, and an empty name, for which
    // path() gives the folder itself.
    for (QString const& p : {path("cut.png"), path("missing.png"), path("")}) {
        // Both images start with a 4 x 4 picture, so the failing load works on an object in use.
        // The raster's width of 0 shows that the old picture is not left there to be taken for the
        // new one.
        vg::image_unified_freeimage broken(4, 4, true);
        EXPECT_FALSE(broken.load(p, false, false, true)) << p.toStdString();
        vg::image_unified_argb32 raster(4, 4, true);
        EXPECT_FALSE(raster.load(p, true, false, false));
        EXPECT_EQ(raster.width(), 0);
    }
}

// A 68-byte PNG and a small TIFF that claim 65535 x 65535 pixels: no kind
// decodes them (the decoder would ask for 17 GB), the reason names the file
// and its size, and the loaders can tell why afterwards.
TEST_F(Load, HugeHeadersAreRefusedBeforeDecoding)
{
    using oversized_fixtures::write_file;
    QString const png = path("bomb.png");
    QString const tiff = path("bomb.tif");
    ASSERT_TRUE(write_file(png, oversized_fixtures::png_claiming(65535, 65535)));
    ASSERT_TRUE(write_file(tiff, oversized_fixtures::tiff_claiming(65535, 65535)));
    for (QString const& p : {png, tiff}) {
        SCOPED_TRACE(p.toStdString());
        std::string const reason = "Can't load " + p.toStdString() + ": its header gives 65535 x 65535 pixels";
        testing::internal::CaptureStderr();
        vg::image_unified_freeimage photo;
        EXPECT_FALSE(photo.load(p, false, false, true));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(reason), std::string::npos);

        testing::internal::CaptureStderr();
        vg::image_unified_w8 plane;
        EXPECT_FALSE(plane.load(p, true, false, true));
        vg::image_unified_crossbreed view;
        EXPECT_FALSE(view.load(p, true, false, true));
        std::string const qt_reasons = testing::internal::GetCapturedStderr();
        if (p == png) {  // Qt reads no TIFF here
            EXPECT_NE(qt_reasons.find(reason), std::string::npos);
        }

        // Asks the file directly, without an image object, and must come to the same size as the
        // message.
        std::optional<vg::image_size> const size = vg::oversized_image(p);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 65535);
        EXPECT_EQ(size->height, 65535);

        // The refusal as it was, for the loaders' words.
        testing::internal::CaptureStderr();
        // Loaded once more so that the note read below comes from this kind's load, not from the
        // two Qt kinds tried in between.
        EXPECT_FALSE(photo.load(p, false, false, true));
        testing::internal::GetCapturedStderr();
        std::optional<vg::memory_refusal> const refusal = vg::memory_refusal_of(p);
        ASSERT_TRUE(refusal);
        // The header alone led to the refusal. The flag is true only where decoding was tried and
        // found no memory, as in the last test of this file.
        EXPECT_FALSE(refusal->out_of_memory);
        EXPECT_EQ(refusal->size.width, 65535);
        // The note carries the pixel limit in force at the refusal, which depends on free memory
        // and so can be checked only as a range.
        EXPECT_GT(refusal->limit, 0);
        EXPECT_LE(refusal->limit, vg::max_image_pixels);
        EXPECT_FALSE(vg::memory_refusal_of(path("other.png")));
    }
    // A load of the file forgets what was noted for it; another file's stays
    // (a load that did not come through decodes the previous picture again
    // before its refusal is told).
    QString const fine = distinct_png("next.png");
    // A note made by hand: the file, its 5 x 3 size, a limit of 1 pixel and memory as the reason.
    // The successful load on the next line must remove it, while the TIFF's note from the loop
    // stays.
    vg::note_memory_refusal({fine, {5, 3}, 1, true});
    EXPECT_TRUE(load_freeimage(fine));
    EXPECT_FALSE(vg::memory_refusal_of(fine));
    EXPECT_TRUE(vg::memory_refusal_of(tiff));
    // Below the limit the same kind of file is decoded (and fails on its
    // missing rows, as any damaged file does).
    ASSERT_TRUE(write_file(path("small.png"), oversized_fixtures::png_claiming(64, 64)));
    // An empty result covers both a size within the limit and a file that cannot be read, so it
    // does not tell that the file is good.
    EXPECT_FALSE(vg::oversized_image(path("small.png")));
    EXPECT_FALSE(vg::oversized_image(distinct_png("fine.png")));
    EXPECT_FALSE(vg::oversized_image(path("missing.png")));
}

TEST_F(Load, SignatureWinsOverTheName)
{
    // PNG bytes under a JPEG name: decoding must go by the content, or the load would fail.
    distinct_png("really_png.jpg");
    auto const image = load_freeimage(path("really_png.jpg"));
    EXPECT_EQ(image.width(), 5);
    EXPECT_TRUE(image.is_jpeg);  // the flag follows the name
}

TEST_F(Load, FlagsFollowTheSuffixAndAreReassignedOnEveryLoad)
{
    // One TIFF is copied under several names, so differences in the flags can come only from the
    // suffix.
    FIBITMAP* tiff = FreeImage_Allocate(4, 4, 24);
    save_bitmap(tiff, FIF_TIFF, path("shot.CR2"));
    QFile::copy(path("shot.CR2"), path("shot.tiff"));
    QFile::copy(path("shot.CR2"), path("shot.ia"));
    distinct_png("shot.cr2.jpg");
    struct flag_case {
        char const* name;
        bool jpeg, tiff, raw;
    };
    // The same object takes all the loads in turn. A flag left standing would show: is_raw, set by
    // "shot.CR2", must be false again for "shot.tiff". Of "shot.cr2.jpg" only the last suffix
    // counts.
    vg::image_unified_freeimage image;
    for (flag_case c : {flag_case{"shot.CR2", false, false, true}, flag_case{"shot.tiff", false, true, false},
                        flag_case{"shot.ia", false, false, true}, flag_case{"shot.cr2.jpg", true, false, false}}) {
        ASSERT_TRUE(image.load(path(c.name), false, false, true)) << c.name;
        EXPECT_EQ(image.is_jpeg, c.jpeg) << c.name;
        EXPECT_EQ(image.is_tiff, c.tiff) << c.name;
        EXPECT_EQ(image.is_raw, c.raw) << c.name;
        // Asserted before at() is used below, which throws when the key is missing.
        ASSERT_TRUE(image.tags.count("Orientation")) << c.name;
    }
    // A file without the tag gets an empty entry.
    EXPECT_EQ(image.tags.at("Orientation"), "");
}

TEST_F(Load, OrientationTagsTurnThePicture)
{
    // EXIF value -> this system's code: 6 and 8 swap, 1 means nothing.
    int const code_for_exif[9] = {0, 0, 2, 3, 4, 5, 8, 7, 6};
    QString const plain = distinct_png("plain.png");
    auto const upright = load_freeimage(plain);
    // EXIF values start at 1, so entry 0 of the table is not used. For EXIF 6 the expected picture
    // is turned by code 8, for EXIF 8 by code 6.
    for (int exif = 1; exif <= 8; ++exif) {
        // Each value goes into a fresh copy of the untagged file, so no earlier tag is left in it.
        QString const p = path(QString("turned_%1.png").arg(exif));
        QFile::copy(plain, p);
        write_tags(p, {{"Orientation#", QString::number(exif)}});
        // The expected picture comes from the program's own turning, so this loop checks the way
        // from tag to code. The direction of the turn is not checked here, only that both pictures
        // agree.
        auto expected = upright;
        expected.correct_orientation(code_for_exif[exif]);
        auto const image = load_freeimage(p);
        expect_same_pixels(image, expected);
        // Without orientation the tag must leave the stored pixels as they are.
        expect_same_pixels(load_freeimage(p, false), upright);
    }

    // "Rotate 90 CW" (EXIF 6): turned clockwise for every kind; a TIFF is
    // turned only in the FreeImage kind.
    QString const cw = path("turned_6.png");
    vg::image_unified_argb32 raster;
    ASSERT_TRUE(raster.load(cw, false, false, true));
    // The stored picture is 5 x 3, so a width of 3 shows that it was turned by a quarter.
    EXPECT_EQ(raster.width(), 3);
    vg::image_unified_crossbreed picture;
    ASSERT_TRUE(picture.load(cw, false, false, true));
    EXPECT_EQ(picture.width(), 3);

    // Line breaks in the name do not keep the tag from being read.
    for (QString const name : {"line\nfeed.png", "carriage\rreturn.png", "\n-execute\n$HOME@x.png"}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::copy(cw, path(name)));
        // If the tag were not found under such a name, the width would stay 5.
        EXPECT_EQ(load_freeimage(path(name)).width(), 3);
        ASSERT_TRUE(picture.load(path(name), false, false, true));
        EXPECT_EQ(picture.width(), 3);
    }

    // PNG content under a TIFF name: every reader decodes it, the flag
    // follows the name.
    QFile::copy(cw, path("turned.tif"));
    EXPECT_EQ(load_freeimage(path("turned.tif")).width(), 3);
    // The content is PNG here, yet both kinds leave the picture 5 wide: for them the TIFF name
    // decides that the tag is not followed.
    ASSERT_TRUE(raster.load(path("turned.tif"), false, false, true));
    EXPECT_EQ(raster.width(), 5);
    ASSERT_TRUE(picture.load(path("turned.tif"), false, false, true));
    EXPECT_EQ(picture.width(), 5);
}

TEST_F(Load, RawFilesAreTurnedThenBrightened)
{
    // The values are small for 16 bits, red at most 3000 * 5 + 500 * 3 = 16500, so the picture is
    // dark and the brightening changes it.
    FIBITMAP* rgb16 = FreeImage_AllocateT(FIT_RGB16, 6, 4, 48);
    for (int y = 0; y < 4; ++y) {
        auto* row = reinterpret_cast<FIRGB16*>(FreeImage_GetScanLine(rgb16, y));
        for (int x = 0; x < 6; ++x)
            row[x] = {static_cast<WORD>(3000 * x + 500 * y), static_cast<WORD>(900 * y), static_cast<WORD>(7000 + x)};
    }
    save_bitmap(rgb16, FIF_TIFF, path("linear.tif"));
    // The same TIFF bytes under a RAW name; only the name and the orientation tag separate the two
    // loads compared below.
    QFile::copy(path("linear.tif"), path("IMG_1.CR2"));
    write_tags(path("IMG_1.CR2"), {{"Orientation#", "6"}});

    // Repeats by hand what the load of a RAW file does, in the same order: turn, gamma of 1/2.2,
    // then the black and white adjustment. The last two do not commute, so another order gives
    // other pixels. Code 8 belongs to EXIF 6, as in the table of the test above.
    auto expected = load_freeimage(path("linear.tif"));
    expected.correct_orientation(8);
    expected.gamma(0.45454544f);
    expected.adjust_black_white(0.1f);
    auto const image = load_freeimage(path("IMG_1.CR2"));
    EXPECT_TRUE(image.is_raw);
    expect_same_pixels(image, expected);
}

TEST_F(Load, ProfilesFromTheFileOrFromItsExifColourSpace)
{
    std::vector<unsigned char> adobe = adobe_rgb_bytes();
    ASSERT_FALSE(adobe.empty());
    FIBITMAP* tagged = FreeImage_Allocate(8, 8, 24);
    FreeImage_CreateICCProfile(tagged, adobe.data(), static_cast<long>(adobe.size()));
    save_bitmap(tagged, FIF_JPEG, path("adobe.jpg"), JPEG_QUALITYSUPERB);
    // No profile is attached here, so the EXIF tags written afterwards are the only hint of the
    // colour space.
    save_bitmap(FreeImage_Allocate(8, 8, 24), FIF_JPEG, path("exif_adobe.jpg"), JPEG_QUALITYSUPERB);
    // A ColorSpace of 65535 means uncalibrated and does not name a space; only together with the
    // interoperability index "R03" does it stand for Adobe RGB. The next file has the first tag
    // alone and must fall back to sRGB.
    write_tags(path("exif_adobe.jpg"), {{"ColorSpace#", "65535"}, {"InteropIndex#", "R03"}});
    save_bitmap(FreeImage_Allocate(8, 8, 24), FIF_JPEG, path("uncalibrated.jpg"), JPEG_QUALITYSUPERB);
    write_tags(path("uncalibrated.jpg"), {{"ColorSpace#", "65535"}});
    save_bitmap(FreeImage_Allocate(8, 8, 24), FIF_JPEG, path("bare.jpg"), JPEG_QUALITYSUPERB);

    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    std::vector<unsigned char> const srgb_bytes = profile_bytes(srgb);
    cmsCloseProfile(srgb);

    struct profile_case {
        char const* name;
        std::string text;
        std::vector<unsigned char> profile;
    };
    // One case for each way to a profile: embedded, told by EXIF, EXIF tags that do not settle it,
    // and no tags. The last two end with the same sRGB profile and differ in their message.
    for (profile_case const& c :
         {profile_case{"adobe.jpg", " has embedded ICC profile. Description: ", adobe},
          profile_case{"exif_adobe.jpg", " has no embedded ICC profile. Trying EXIF... AdobeRGB profile detected\n",
                       adobe},
          profile_case{"uncalibrated.jpg",
                       " has no embedded ICC profile. Trying EXIF... Can't figure out color profile via EXIF! "
                       "Assuming sRGB\n",
                       srgb_bytes},
          profile_case{"bare.jpg",
                       " has no embedded ICC profile. Trying EXIF... EXIF profile detection failed or not "
                       "available. Assuming sRGB\n",
                       srgb_bytes}}) {
        testing::internal::CaptureStdout();
        auto const image = load_freeimage(path(c.name));
        std::string const out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(path(c.name).toStdString() + c.text), std::string::npos) << out;
        // Compared through undated(), since a profile built by lcms carries the time it was made,
        // and two equal ones could differ in that alone.
        EXPECT_EQ(undated(embedded_profile(image)), undated(c.profile)) << c.name;
        EXPECT_NE(image.impl.icc_profile_transform, nullptr) << c.name;
    }
}

TEST_F(Load, NonD50ProfilesConvertToTheFallback)
{
    // An RGB profile with a D65 header illuminant is converted to sRGB; grey
    // pixels go through their grey profile to sRGB whatever its illuminant.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    std::vector<unsigned char> const srgb_bytes = profile_bytes(srgb);
    cmsCloseProfile(srgb);
    // Starts from plain sRGB, so the illuminant in the header is the reason for the conversion,
    // not the colours.
    std::vector<unsigned char> rgb_d65 = with_d65_illuminant(srgb_bytes);
    FIBITMAP* colour = FreeImage_Allocate(4, 4, 24);
    FreeImage_CreateICCProfile(colour, rgb_d65.data(), static_cast<long>(rgb_d65.size()));
    save_bitmap(colour, FIF_TIFF, path("d65.tif"));

    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    // The profile keeps its own copy of the curve, so this one can be freed at once.
    cmsFreeToneCurve(curve);
    std::vector<unsigned char> grey_d65 = with_d65_illuminant(profile_bytes(grey));
    cmsCloseProfile(grey);
    FIBITMAP* grey_bitmap = FreeImage_Allocate(4, 4, 8);
    RGBQUAD* palette = FreeImage_GetPalette(grey_bitmap);
    // A ramp with equal red, green and blue in each entry makes the 8-bit bitmap a grey picture,
    // not a palette one. The pixels themselves are left at 0, black.
    for (int i = 0; i < 256; ++i)
        palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
    FreeImage_CreateICCProfile(grey_bitmap, grey_d65.data(), static_cast<long>(grey_d65.size()));
    save_bitmap(grey_bitmap, FIF_JPEG, path("grey_d65.jpg"), JPEG_QUALITYSUPERB);

    // Both loads write into one capture; their messages differ, so each can be looked for in the
    // whole text.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto const converted = load_freeimage(path("d65.tif"));
    auto const through_grey = load_freeimage(path("grey_d65.jpg"));
    std::string const out = testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    EXPECT_NE(out.find("Profile does NOT have a D50 illuminant. Converting to sRGB.\n"), std::string::npos);
    // After the conversion the image must carry the target profile, not the one from the file, or
    // the colours would be converted a second time when shown or saved.
    EXPECT_EQ(undated(embedded_profile(converted)), undated(srgb_bytes));
    EXPECT_TRUE(converted.impl.profile_is_d50());

    EXPECT_NE(out.find("Profile is a Gray profile: grey pixels are shown and saved as RGB. Converting to sRGB.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Conversion skipped"), std::string::npos) << out;
    EXPECT_EQ(undated(embedded_profile(through_grey)), undated(srgb_bytes));
    EXPECT_EQ(through_grey.bytes_per_pixel(), 4);
    // Black stays black through the conversion. The value also shows that the grey pixel became a
    // 32-bit one with opaque alpha.
    EXPECT_EQ(through_grey.get(2, 2).value(), 0xff000000u);
}

namespace {

// Writes 24-bit rows (FreeImage's B,G,R, bottom-up) as an RGB PNG with an
// iCCP chunk holding `profile` (none when empty).
bool write_png_with_profile(QString const& path, FIBITMAP* bitmap, std::vector<unsigned char> const& profile)
{
    FILE* file = std::fopen(path.toUtf8().constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    int const w = static_cast<int>(FreeImage_GetWidth(bitmap));
    int const h = static_cast<int>(FreeImage_GetHeight(bitmap));
    std::vector<png_byte> rows(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        BYTE const* in = FreeImage_GetScanLine(bitmap, h - 1 - y);
        // The index 2 - c turns B,G,R into R,G,B: c = 0 takes byte 2, the red one.
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rows[(static_cast<std::size_t>(y) * w + x) * 3 + c] = in[3 * x + 2 - c];
    }
    // libpng takes one pointer for each row and reads through them in png_write_png, so neither
    // vector may be resized or go out of scope before that call.
    std::vector<png_bytep> pointers(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        pointers[static_cast<std::size_t>(y)] = rows.data() + static_cast<std::size_t>(y) * w * 3;
    bool ok = false;
    // With no handlers given, an error in a libpng call below jumps back here with a value other
    // than 0. The block is then skipped, ok stays false and the clean-up after it still runs.
    if (!setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Write the chunk whatever libpng thinks of the profile's header.
        png_set_benign_errors(png, 1);
        if (!profile.empty())
            png_set_iCCP(png, info, "test profile", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                         static_cast<png_uint_32>(profile.size()));
        png_set_rows(png, info, pointers.data());
        png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

// Replaces the data of the file's iCCP chunk by `data` (CRC made good), so
// that only its content is damaged.
bool replace_iccp_data(QString const& path, QByteArray const& data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    // The chunks start after the 8-byte PNG signature. Each has 4 bytes of length, 4 of type, the
    // data and 4 of checksum.
    int at = 8;
    while (at + 8 <= bytes.size()) {
        auto const* p = reinterpret_cast<unsigned char const*>(bytes.constData()) + at;
        // The length, high byte first, counts the data only; hence the 12 + length wherever a
        // whole chunk is replaced or passed over.
        int const length = p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (bytes.mid(at + 4, 4) == "iCCP") {
            // The checksum covers type and data but not the length, so it is taken before the
            // length is put in front.
            QByteArray chunk = "iCCP" + data;
            png_uint_32 const crc = static_cast<png_uint_32>(
                crc32(0, reinterpret_cast<Bytef const*>(chunk.constData()), static_cast<uInt>(chunk.size())));
            QByteArray framed(4, 0);
            // High byte first: i = 0 shifts by 24 bits, i = 3 by none.
            for (int i = 0; i < 4; ++i)
                framed[i] = static_cast<char>(data.size() >> (24 - 8 * i));
            framed += chunk;
            for (int i = 0; i < 4; ++i)
                framed += static_cast<char>(crc >> (24 - 8 * i));
            bytes.replace(at, 12 + length, framed);
            // The new data may have another length, so the whole file is written again; opening it
            // with WriteOnly empties it first. Without an iCCP chunk the loop runs out, the file
            // stays as it was and the result is false.
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        }
        at += 12 + length;
    }
    return false;
}

// The forward transform's result for a few colours.
std::vector<unsigned char> transformed_samples(vg::image_unified_freeimage const& image)
{
    // Four pixels of four bytes each; the 4 given to cmsDoTransform counts pixels, not bytes.
    std::vector<unsigned char> in = {0, 0, 0, 255, 255, 255, 255, 255, 200, 30, 90, 255, 12, 240, 128, 255};
    std::vector<unsigned char> out(in.size());
    // Without a transform the result stays all zero. Two images without one would compare equal,
    // so the caller asserts first that there is a transform.
    if (image.impl.icc_profile_transform)
        cmsDoTransform(image.impl.icc_profile_transform, in.data(), out.data(), 4);
    return out;
}

}  // namespace

TEST_F(Load, PngProfilesComeThroughLikeThoseOfJpegFiles)
{
    // The same pixels and profile once as JPEG, once as PNG: the PNG is made
    // from the JPEG's decoded pixels, so both loads must agree in everything.
    std::vector<unsigned char> const adobe = adobe_rgb_bytes();
    ASSERT_FALSE(adobe.empty());
    struct profile_case {
        char const* name;
        std::vector<unsigned char> profile;
        bool converted;
    };
    cmsCIExyY white;
    // Builds an RGB profile that is neither sRGB nor Adobe RGB and has a D65 header, so that its
    // load goes through the conversion, while the Adobe profile is kept as it is.
    cmsWhitePointFromTemp(&white, 6504);
    cmsCIExyYTRIPLE const primaries = {{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.4);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE wide = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    std::vector<unsigned char> const wide_d65 = with_d65_illuminant(profile_bytes(wide));
    cmsCloseProfile(wide);

    for (profile_case const& c : {profile_case{"adobe", adobe, false}, profile_case{"wide_d65", wide_d65, true}}) {
        SCOPED_TRACE(c.name);
        QImage const picture = distinct_picture(12, 6);
        FIBITMAP* bitmap = FreeImage_Allocate(12, 6, 24);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 12; ++x) {
                QRgb const p = picture.pixel(x, y);
                RGBQUAD q{static_cast<BYTE>(qBlue(p)), static_cast<BYTE>(qGreen(p)), static_cast<BYTE>(qRed(p)), 0};
                // Qt counts rows from the top and FreeImage from the bottom, hence 5 - y for the
                // six rows.
                FreeImage_SetPixelColor(bitmap, static_cast<unsigned>(x), static_cast<unsigned>(5 - y), &q);
            }
        // A copy that may be written to, since FreeImage_CreateICCProfile takes a pointer to
        // non-const data.
        std::vector<unsigned char> profile = c.profile;
        FreeImage_CreateICCProfile(bitmap, profile.data(), static_cast<long>(profile.size()));
        QString const jpeg = path(QString(c.name) + ".jpg");
        QString const png = path(QString(c.name) + ".png");
        save_bitmap(bitmap, FIF_JPEG, jpeg, JPEG_QUALITYSUPERB);
        // JPEG loses detail, so the PNG is made from the decoded JPEG and not from the picture;
        // otherwise the two loads would differ by the compression alone.
        FIBITMAP* decoded = FreeImage_Load(FIF_JPEG, jpeg.toUtf8().constData(), JPEG_ACCURATE);
        ASSERT_NE(decoded, nullptr);
        ASSERT_TRUE(write_png_with_profile(png, decoded, c.profile));
        FreeImage_Unload(decoded);

        testing::internal::CaptureStdout();
        auto const from_jpeg = load_freeimage(jpeg);
        auto const from_png = load_freeimage(png);
        std::string const out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(png.toStdString() + " has embedded ICC profile. Description: "), std::string::npos)
            << out;
        EXPECT_EQ(out.find("Converting to sRGB") != std::string::npos, c.converted) << out;
        EXPECT_EQ(embedded_profile(from_png), embedded_profile(from_jpeg));
        // An unconverted profile must arrive byte for byte, so it is compared without undated().
        if (!c.converted) {
            EXPECT_EQ(embedded_profile(from_png), c.profile);
        }
        expect_same_pixels(from_png, from_jpeg);
        ASSERT_NE(from_png.impl.icc_profile_transform, nullptr);
        EXPECT_EQ(transformed_samples(from_png), transformed_samples(from_jpeg));
    }
}

TEST_F(Load, PngWithoutOrWithADamagedProfileLoadsAsSrgb)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    std::vector<unsigned char> const srgb_bytes = profile_bytes(srgb);
    cmsCloseProfile(srgb);
    std::vector<unsigned char> const adobe = adobe_rgb_bytes();
    // What stands before the compressed profile in an iCCP chunk: the profile's name, its
    // terminating zero and the compression method, 0.
    QByteArray const header = QByteArray("damaged") + '\0' + '\0';

    struct damage_case {
        char const* name;
        std::vector<unsigned char> profile;
        QByteArray chunk_data;  // empty: the chunk as written
        bool warned;
    };
    // Well-formed zlib data that holds no profile.
    std::vector<Bytef> packed(1024);
    // Room in the buffer on the way in, length of the compressed data on the way out. The 600
    // letters unpack without error, so this case fails only when the result is read as a profile.
    uLongf packed_size = static_cast<uLongf>(packed.size());
    std::vector<Bytef> const letters(600, 'A');
    ASSERT_EQ(compress(packed.data(), &packed_size, letters.data(), static_cast<uLong>(letters.size())), Z_OK);
    QByteArray const not_a_profile(reinterpret_cast<char const*>(packed.data()), static_cast<int>(packed_size));
    for (damage_case const& c :
         {damage_case{"plain", {}, {}, false},
          damage_case{"garbled_stream", adobe, header + QByteArray(80, '\x5a'), true},
          damage_case{"truncated_stream", adobe, header + QByteArray("\x78\x9c\x01\x02", 4), true},
          damage_case{"not_a_profile", adobe, header + not_a_profile, true}}) {
        SCOPED_TRACE(c.name);
        QString const png = path(QString(c.name) + ".png");
        FIBITMAP* bitmap = FreeImage_Allocate(5, 3, 24);
        ASSERT_TRUE(write_png_with_profile(png, bitmap, c.profile));
        FreeImage_Unload(bitmap);
        // The file is first written with a sound profile, then the chunk's data is replaced. A
        // wrong checksum would be another kind of damage, so replace_iccp_data makes it fit.
        if (!c.chunk_data.isEmpty()) {
            ASSERT_TRUE(replace_iccp_data(png, c.chunk_data));
        }

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto const image = load_freeimage(png);
        std::string const out = testing::internal::GetCapturedStdout();
        std::string const err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(image.width(), 5);
        // A damaged profile is treated like a missing one: the load goes on to EXIF and then to
        // sRGB. Only the warning on stderr, checked last, tells the two apart.
        EXPECT_NE(out.find(" has no embedded ICC profile. Trying EXIF... "), std::string::npos) << out;
        EXPECT_EQ(undated(embedded_profile(image)), undated(srgb_bytes));
        EXPECT_NE(image.impl.icc_profile_transform, nullptr);
        EXPECT_EQ(err.find(png.toStdString() + ": ignoring the malformed ICC profile of the PNG iCCP chunk") !=
                      std::string::npos,
                  c.warned)
            << err;
    }
}

TEST_F(Load, TiffAndWebpProfilesComeThroughFreeImage)
{
    std::vector<unsigned char> adobe = adobe_rgb_bytes();
    for (auto const& [format, name] : {std::pair{FIF_TIFF, "adobe.tif"}, std::pair{FIF_WEBP, "adobe.webp"}}) {
        FIBITMAP* bitmap = FreeImage_Allocate(6, 4, 24);
        FreeImage_CreateICCProfile(bitmap, adobe.data(), static_cast<long>(adobe.size()));
        save_bitmap(bitmap, format, path(name));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        auto const image = load_freeimage(path(name));
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        // Byte for byte: the profile must neither be converted nor built anew on the way.
        EXPECT_EQ(embedded_profile(image), adobe) << name;
    }
}

TEST_F(Load, QtReadersOfTheSimpleKinds)
{
    QImage picture(1, 1, QImage::Format_ARGB32);
    // Red, green and blue differ, so a swapped channel shows. The grey kind gives 20 as the whole
    // part of 61 / 3, the 24-bit kind has red first, and the last check reads alpha, red, green,
    // blue: c8, 1f, 14, 0a.
    picture.setPixel(0, 0, qRgba(31, 20, 10, 200));
    // A name that ends in a blank is used as given.
    QString const name = path("odd name.png ");
    ASSERT_TRUE(picture.save(name, "PNG"));
    vg::image_unified_w8 grey;
    ASSERT_TRUE(grey.load(name, true, false, false));
    EXPECT_EQ(grey.impl.data_[0], 20);  // (10 + 20 + 31) / 3
    vg::image_unified_rgb24 rgb;
    ASSERT_TRUE(rgb.load(name, true, false, false));
    EXPECT_EQ(rgb.impl.data_[0], 31);
    EXPECT_EQ(rgb.impl.data_[2], 10);
    vg::image_unified_argb32 argb;
    ASSERT_TRUE(argb.load(name, true, false, false));
    EXPECT_EQ(read(argb, 0, 0), 0xc81f140au);
}

TEST_F(Load, ResourcePathsArePlainReads)
{
    QString const resource = ":/gui/button/blank_normal.png";
    if (!QFile::exists(resource))
        GTEST_SKIP() << "no image resource in this build";
    vg::image_unified_freeimage image;
    // Set before the load to show that a resource path leaves flags and tags alone; for an
    // ordinary file the ".png" name would clear is_jpeg and the tags would gain an "Orientation"
    // entry.
    image.is_jpeg = true;
    image.tags["Make"] = "kept";
    ASSERT_TRUE(image.load(resource, false, false, true));
    EXPECT_TRUE(image.is_jpeg);
    EXPECT_EQ(image.tags.size(), 1u);
}

TEST_F(Load, FromDataInMemory)
{
    QFile file(distinct_png("mem.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray const bytes = file.readAll();
    vg::image_freeimage image;
    testing::internal::CaptureStdout();
    image.loadFromData(bytes, {});
    // There is no path to name here, so the message says "Image" in its place.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Image has no embedded ICC profile. Trying EXIF... "),
              std::string::npos);
    EXPECT_EQ(image.width(), 5);
    EXPECT_EQ(image.get(1, 2).value(), distinct_picture(5, 3).pixel(1, 2));

    // The object still holds the 5 x 3 picture, which must be gone after the failure. A second
    // object with a bitmap of its own then does the same for empty data.
    image.loadFromData(QByteArray("not an image at all"), {});
    EXPECT_EQ(image.bitmap, nullptr);
    vg::image_freeimage again(2, 2, true);
    again.loadFromData(QByteArray(), {});
    EXPECT_EQ(again.bitmap, nullptr);
}

TEST(FileTypes, RawPatternsAndExtensionTable)
{
    auto const& raw = vg::freeimage_file_extensions::filter_raw();
    ASSERT_EQ(raw.size(), 42);
    EXPECT_EQ(raw.front(), "*.3fr");
    EXPECT_EQ(raw.back(), "*.x3f");
    EXPECT_EQ(&raw, &vg::freeimage_file_extensions::filter_raw());

    testing::internal::CaptureStdout();
    // The format follows the ending alone, whatever its case; no such file needs to exist.
    EXPECT_EQ(vg::FreeImage_get_file_type("/photos/B.JPEG"), FIF_JPEG);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ending: jpeg (int)ret: -1 \n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(vg::FreeImage_get_file_type("NODOT"), FIF_UNKNOWN);
    EXPECT_EQ(vg::FreeImage_get_file_type("x.TGA"), FIF_TARGA);
    EXPECT_EQ(vg::FreeImage_get_file_type("x.mj2"), FIF_JP2);
    testing::internal::GetCapturedStdout();
}

TEST_F(Load, LongerBmpHeadersAndPngProfilesTheLibraryDoesNotRead)
{
    // A 2 x 1 BMP as other programs write it: the 108-byte header, 32-bit
    // pixels described by colour masks inside the header.
    QByteArray bmp(14 + 108 + 8, '\0');
    // Writes v at the given offset, low byte first, as BMP stores its numbers.
    auto put = [&bmp](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put(2, static_cast<std::uint32_t>(bmp.size()));
    // The pixels start after both headers, at 14 + 108 = 122, which is where the two values at the
    // end are put.
    put(10, 14 + 108);
    put(14, 108);
    put(18, 2);
    put(22, 1);
    // Two 16-bit fields in one write: 1 goes to offset 26 and 32 to offset 28.
    put(26, 1 | 32 << 16);  // planes, bits per pixel
    put(30, 3);             // BI_BITFIELDS
    // The masks for red, green, blue and alpha. With them 0xff102030 is red 10, green 20 and blue
    // 30, all in hexadecimal.
    put(54, 0x00ff0000);
    put(58, 0x0000ff00);
    put(62, 0x000000ff);
    put(66, 0xff000000);
    put(122, 0xff102030);
    put(126, 0xffa0b0c0);
    QFile file(path("masks.bmp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bmp);
    file.close();
    auto const image = load_freeimage(path("masks.bmp"));
    ASSERT_EQ(image.width(), 2);
    // Alpha is masked out: only the colours are checked here.
    EXPECT_EQ(image.get(0, 0).value() & 0xffffff, 0x102030u);
    EXPECT_EQ(image.get(1, 0).value() & 0xffffff, 0xa0b0c0u);

    // FreeImage writes a PNG's profile but does not read it back.
    std::vector<unsigned char> adobe = adobe_rgb_bytes();
    FIBITMAP* tagged = FreeImage_Allocate(8, 8, 24);
    FreeImage_CreateICCProfile(tagged, adobe.data(), static_cast<long>(adobe.size()));
    save_bitmap(tagged, FIF_PNG, path("adobe.png"));
    // The load must therefore find the profile in the file's bytes itself, and bring it back
    // unchanged.
    EXPECT_EQ(embedded_profile(load_freeimage(path("adobe.png"))), adobe);
}

// The file's bytes go through a block the loading thread keeps from one load
// to the next: every load must see its own file whole, whether the file is
// larger than the block (a new one), smaller (the block reused), or larger
// than the block's room (kept files stop at 32 MB; the largest here needs a
// block of its own).
TEST_F(Load, EachLoadSeesItsOwnFileWhateverTheSizesBefore)
{
    struct shot {
        char const* name;
        int w, h;
        unsigned seed;
    };
    // The order matters: small files follow larger ones, so the remains of the file before could
    // show. The largest has 12 million pixels with three bytes of noise each, at least 36 million
    // bytes, more than the 32 MB that are kept.
    shot const shots[] = {{"middle.png", 900, 600, 1}, {"small.png", 7, 5, 2},      {"larger.png", 1400, 900, 3},
                          {"small_again.png", 9, 4, 4}, {"beyond.png", 4000, 3000, 5}, {"middle_again.png", 900, 600, 6}};
    for (shot const& s : shots) {
        SCOPED_TRACE(s.name);
        // Noise does not compress: the files' sizes follow the pictures'.
        QImage picture(s.w, s.h, QImage::Format_ARGB32);
        // Each picture has its own seed. The first and last have the same size, so bytes left from
        // the first would pass the size checks and show only in the pixels.
        std::uint32_t state = s.seed * 2654435761u;
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                state = state * 1664525u + 1013904223u;
                picture.setPixel(x, y, 0xff000000u | (state >> 8));
            }
        ASSERT_TRUE(picture.save(path(s.name), "PNG", 100));
        auto const image = load_freeimage(path(s.name));
        ASSERT_EQ(image.width(), s.w);
        ASSERT_EQ(image.height(), s.h);
        // Samples a grid, since reading every pixel would take long. The step is at least 1: for a
        // height of 5, 5 / 17 is 0 and the loop would never end.
        for (int y = 0; y < s.h; y += std::max(1, s.h / 17))
            for (int x = 0; x < s.w; x += std::max(1, s.w / 13))
                ASSERT_EQ(image.get(x, y).value(), picture.pixel(x, y)) << x << "," << y;
    }
}

// Free blocks of the heap count as room, but a block larger than each of
// them cannot come from them: a picture within the size rule whose bitmap
// finds no room under an address-space limit gives no picture, and the
// load says memory was the reason (not a broken file).
TEST_F(Load, DecodeThatRunsOutOfMemoryIsToldFromABrokenFile)
{
    if (!test_support::address_space_limits_apply())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
    QImage picture(4000, 3000, QImage::Format_RGB888);
    picture.fill(qRgb(20, 40, 60));
    QString const file = path("fine.png");
    ASSERT_TRUE(picture.save(file, "PNG"));
    // The file loads while memory is free, so the failure in the child cannot come from the file.
    ASSERT_TRUE(load_freeimage(file));

    // The allocator settings and the address-space limit last as long as the process, so they are
    // changed in a forked child. Its result tells which step failed.
    int const result = test_support::in_forked_child([&file] {
        // Every block from the heap, freed ones kept: 1 MiB holes, each
        // kept apart by a block still in use.
        mallopt(M_MMAP_MAX, 0);
        malloc_trim(0);
        // Keeps freed memory in the heap; given back to the system, it would no longer be there as
        // holes.
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        std::vector<void*> blocks;
        // Reserved beforehand, so the vector does not move and leave larger holes of its own
        // between the blocks.
        blocks.reserve(1400);
        for (int i = 0; i < 1400; ++i)
            blocks.push_back(std::malloc(1u << 20));
        // Frees every second block: 700 holes of 1 MiB each. Together they exceed the 576 MB that
        // 12 MP need at 48 bytes a pixel, but the bitmap needs at least 36 MB in one piece.
        for (std::size_t i = 0; i < blocks.size(); i += 2)
            std::free(blocks[i]);
        if (!test_support::limit_address_space(6u << 20))
            return 1;
        // The rule counts the holes: 12 MP pass it.
        if (!vg::image_size_fits({4000, 3000}))
            return 2;
        testing::internal::CaptureStderr();
        // Pixels only: the metadata tool's worker thread is not in the child.
        vg::image_unified_freeimage image;
        bool const loaded = image.load(file, true, false, true);
        std::string const said = testing::internal::GetCapturedStderr();
        // The image must also test false, so that no half-made picture is taken for a loaded one.
        if (loaded || image)
            return 3;
        // Here out_of_memory must be true, unlike for the oversized headers above, and the size
        // comes from a header that was itself acceptable.
        std::optional<vg::memory_refusal> const refusal = vg::memory_refusal_of(file);
        if (!refusal || !refusal->out_of_memory || refusal->size.width != 4000 || refusal->size.height != 3000)
            return 4;
        if (said.find("Can't load " + file.toStdString() + ": out of memory for its 4000 x 3000 pixels") ==
            std::string::npos)
            return 5;
        return 0;
    });
    EXPECT_EQ(result, 0);
}
