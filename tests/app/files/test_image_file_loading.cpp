#include "files/image_file_loading.h"
#include "files/decoding_ahead.h"

#include "app/support/shot_files.h"
#include "app/support/suite_home.h"

#include <vg/metadata/exiftool_tags.h>

#include <FreeImage.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <lcms2.h>

#include <atomic>
#include <cstring>
#include <vector>
#include <thread>

using namespace image_file_loading;
using namespace std::chrono_literals;

namespace {

class ImageFileLoading : public test_support::suite_home_test {
protected:
    QString write_file(QString const& name, QByteArray const& content)
    {
        QString const path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // A FreeImage bitmap of the given type saved as TIFF.
    QString write_tiff(QString const& name, FREE_IMAGE_TYPE type, int bpp)
    {
        QString const path = dir.filePath(name);
        FIBITMAP* dib = FreeImage_AllocateT(type, 5, 4, bpp);
        EXPECT_NE(dib, nullptr);
        for (unsigned y = 0; y < 4; ++y) {
            BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
            for (unsigned i = 0; i < FreeImage_GetLine(dib); ++i)
                row[i] = static_cast<BYTE>(i * 13 + y);
        }
        EXPECT_TRUE(FreeImage_Save(FIF_TIFF, dib, QFile::encodeName(path).constData(), TIFF_DEFAULT));
        FreeImage_Unload(dib);
        return path;
    }
};

}  // namespace

TEST_F(ImageFileLoading, StableSizeWait)
{
    // A wait that is due is judged from below, with short steps; where no
    // wait (or no pause) is due, the step (or the pause) is far longer than
    // a busy machine makes the check: only a fault reaches the limit.
    size_wait const fast{50ms, 2000ms, 300ms};
    size_wait const long_step{30s, 60s, 30s};
    size_wait const long_pause{50ms, 60s, 30s};
    auto const no_wait = 20000;
    QElapsedTimer timer;

    timer.start();
    EXPECT_TRUE(wait_for_stable_size(dir.path(), true, long_step));  // a folder: no wait
    EXPECT_LT(timer.elapsed(), no_wait);

    QString const still = write_file("still.png", QByteArray(100, 'x'));
    timer.restart();
    EXPECT_TRUE(wait_for_stable_size(still, true, fast));
    EXPECT_GE(timer.elapsed(), 50);
    timer.restart();
    EXPECT_TRUE(wait_for_stable_size(still, true, long_pause));  // no pause: it has bytes
    EXPECT_LT(timer.elapsed(), no_wait);

    QString const empty = write_file("empty.png", QByteArray());
    timer.restart();
    EXPECT_TRUE(wait_for_stable_size(empty, true, fast));  // masks give an empty file one more pause
    EXPECT_GE(timer.elapsed(), 350);
    timer.restart();
    EXPECT_TRUE(wait_for_stable_size(empty, false, long_pause));
    EXPECT_LT(timer.elapsed(), no_wait);
    timer.restart();
    EXPECT_TRUE(wait_for_stable_size(dir.filePath("missing.png"), true, long_pause));
    EXPECT_LT(timer.elapsed(), no_wait);
}

TEST_F(ImageFileLoading, GrowingFileIsWaitedForUpToTheLimit)
{
    QString const path = write_file("growing.png", QByteArray(10, 'x'));
    std::atomic<bool> stop{false};
    std::atomic<int> chunks{0};
    std::thread writer([&] {
        QFile f(path);
        if (!f.open(QIODevice::Append))
            return;
        while (!stop && chunks < 15) {
            f.write(QByteArray(1000, 'y'));
            f.flush();
            ++chunks;
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_TRUE(wait_for_stable_size(path, false, size_wait{150ms, 20000ms, 0ms}));
    EXPECT_EQ(chunks, 15);  // the whole file was there when the wait ended
    writer.join();

    // A file that never stops growing: the wait gives up after the limit.
    std::thread endless([&] {
        QFile f(path);
        if (!f.open(QIODevice::Append))
            return;
        while (!stop) {
            f.write(QByteArray(100, 'z'));
            f.flush();
            std::this_thread::sleep_for(5ms);
        }
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(wait_for_stable_size(path, false, size_wait{50ms, 400ms, 0ms}));
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_LT(timer.elapsed(), 20000);
    stop = true;
    endless.join();
}

TEST_F(ImageFileLoading, OpenForWritingSeesWritersHere)
{
    QString const path = write_file("shot.png", QByteArray(100, 'x'));
    EXPECT_FALSE(open_for_writing(path));
    {
        QFile reader(path);
        ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
        EXPECT_FALSE(open_for_writing(path));
        QFile writer(path);
        ASSERT_TRUE(writer.open(QIODevice::Append));
        EXPECT_TRUE(open_for_writing(path));
    }
    EXPECT_FALSE(open_for_writing(path));
    EXPECT_FALSE(open_for_writing(dir.filePath("missing.png")));
    EXPECT_FALSE(open_for_writing(dir.path()));
}

TEST_F(ImageFileLoading, FileKindFlagsAndWorkingForms)
{
    QImage grey(6, 3, QImage::Format_Grayscale8);
    grey.fill(77);
    QString const png = dir.filePath("mask.png");
    ASSERT_TRUE(grey.save(png));
    QString const jpeg = dir.filePath("photo.JPEG");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(jpeg, "JPG"));

    photo_image photo = load_image_with_file_kind(jpeg, false, false, true);
    EXPECT_TRUE(photo.is_jpeg);
    EXPECT_FALSE(photo.is_tiff);
    EXPECT_TRUE(to_photo_form(photo));
    EXPECT_EQ(photo.bytes_per_pixel(), 4);

    photo_image mask = load_image_with_file_kind(png, false, false, true);
    EXPECT_FALSE(mask.is_jpeg);
    ASSERT_TRUE(to_mask_form(mask, png));
    EXPECT_EQ(mask.bytes_per_pixel(), 1);
    EXPECT_EQ(mask.data_row(1)[2], 77);

    photo_image missing = load_image_with_file_kind(dir.filePath("missing.tif"), false, false, true);
    EXPECT_TRUE(missing.is_tiff);
    EXPECT_FALSE(to_photo_form(missing));
    EXPECT_FALSE(to_mask_form(missing, "missing.tif"));
}

TEST_F(ImageFileLoading, SignedSixteenBitTiffIsEmptyNotFatal)
{
    QString const path = write_tiff("signed.tif", FIT_INT16, 16);
    photo_image photo = load_image_with_file_kind(path, false, false, true);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo.bytes_per_pixel(), 2);
    photo_image mask = photo;

    EXPECT_FALSE(to_photo_form(photo));
    EXPECT_FALSE(photo);
    EXPECT_FALSE(to_mask_form(mask, path));  // once an assertion that ended the process
    EXPECT_FALSE(mask);

    // 16-bit colour reaches the 8-byte form, which both conversions know.
    QString const colour16 = write_tiff("colour16.tif", FIT_RGB16, 48);
    photo_image deep = load_image_with_file_kind(colour16, false, false, true);
    EXPECT_EQ(deep.bytes_per_pixel(), 8);
    EXPECT_TRUE(to_mask_form(deep, colour16));
    EXPECT_EQ(deep.bytes_per_pixel(), 1);
}

// Masks decoded with grey kept grey come out byte for byte as through the
// 32-bit form, and grey files really skip the widening.
TEST_F(ImageFileLoading, GreyMaskKeptGreyGivesTheSameMask)
{
    auto save_dib = [this](FIBITMAP* dib, FREE_IMAGE_FORMAT format, QString const& name, int flags = 0) {
        QString const path = dir.filePath(name);
        EXPECT_TRUE(FreeImage_Save(format, dib, QFile::encodeName(path).constData(), flags));
        FreeImage_Unload(dib);
        return path;
    };
    auto grey_dib = [](int w, int h) {
        FIBITMAP* dib = FreeImage_Allocate(w, h, 8);
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        for (int i = 0; i < 256; ++i)
            palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = static_cast<BYTE>(i);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                FreeImage_GetScanLine(dib, y)[x] = static_cast<BYTE>((x * 37 + y * 11) & 255);
        return dib;
    };

    QString const grey_jpeg = save_dib(grey_dib(37, 21), FIF_JPEG, "grey.jpg", JPEG_QUALITYSUPERB);
    QString const grey_png = save_dib(grey_dib(16, 9), FIF_PNG, "grey.png");

    // A grey file with a profile whose header illuminant is not D50: its
    // colours are converted on the 32-bit form, so it must not stay grey.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, nullptr, &size));
    std::vector<unsigned char> profile(size);
    ASSERT_TRUE(cmsSaveProfileToMem(srgb, profile.data(), &size));
    cmsCloseProfile(srgb);
    profile[71] ^= 0x40;  // illuminant X
    FIBITMAP* tagged = grey_dib(12, 7);
    FreeImage_CreateICCProfile(tagged, profile.data(), static_cast<long>(profile.size()));
    QString const non_d50 = save_dib(tagged, FIF_TIFF, "grey_non_d50.tif");

    QImage colour(9, 5, QImage::Format_RGB32);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x)
            colour.setPixel(x, y, qRgb(x * 25, y * 50, 200 - x * 20));
    QString const colour_jpeg = dir.filePath("colour.jpg");
    ASSERT_TRUE(colour.save(colour_jpeg, "JPG", 95));
    QImage palette = colour.convertToFormat(QImage::Format_Indexed8);
    QString const palette_png = dir.filePath("palette.png");
    ASSERT_TRUE(palette.save(palette_png));
    QImage grey16(7, 4, QImage::Format_Grayscale16);
    grey16.fill(Qt::gray);
    QString const deep_png = dir.filePath("grey16.png");
    ASSERT_TRUE(grey16.save(deep_png));

    struct case_ {
        QString path;
        bool stays_grey;
    };
    // A colour JPEG is decoded straight into its grey.
    case_ const cases[] = {{grey_jpeg, true},   {grey_png, true},     {non_d50, false},
                           {colour_jpeg, true}, {palette_png, false}, {deep_png, false}};
    for (case_ const& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        photo_image wide = load_image_with_file_kind(c.path, false, false, true);
        photo_image kept;
        {
            vg::image_freeimage::grey_stays_grey const grey;
            kept = load_image_with_file_kind(c.path, false, false, true);
        }
        ASSERT_TRUE(wide);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept.bytes_per_pixel() == 1, c.stays_grey);
        EXPECT_FALSE(vg::image_freeimage::grey_stays_grey::active());
        ASSERT_TRUE(to_mask_form(wide, c.path));
        ASSERT_TRUE(to_mask_form(kept, c.path));
        ASSERT_EQ(kept.width(), wide.width());
        ASSERT_EQ(kept.height(), wide.height());
        ASSERT_EQ(kept.bytes_per_pixel(), 1);
        for (int y = 0; y < wide.height(); ++y)
            ASSERT_EQ(std::memcmp(kept.data_row(y), wide.data_row(y), static_cast<std::size_t>(wide.width())), 0)
                << "row " << y;
    }
}

namespace {

// A JPEG of a gradient, as a camera writes 3-channel shots.
QString write_jpeg(QString const& path, int shade)
{
    QImage picture(48, 32, QImage::Format_RGB888);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, qRgb((x * 5 + shade) & 255, (y * 7 + shade) & 255, (x * y + shade) & 255));
    EXPECT_TRUE(picture.save(path, "JPEG", 92));
    return path;
}

bool same_pixels(photo_image const& a, photo_image const& b)
{
    if (!a || !b || a.width() != b.width() || a.height() != b.height() || a.bytes_per_pixel() != b.bytes_per_pixel())
        return false;
    std::size_t const row = std::size_t(a.width()) * std::size_t(a.bytes_per_pixel());
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.data_row(y), b.data_row(y), row) != 0)
            return false;
    return true;
}

}  // namespace

// A photo and a mask shot decoded side by side give the pictures their
// loads would decode; a shot whose file changed after its bytes were read
// is not given; what cannot be decoded ahead is left to the load.
TEST_F(ImageFileLoading, ShotsDecodedAheadAreWhatTheLoadsDecode)
{
    QString const photo = write_jpeg(dir.filePath("photo.jpg"), 10);
    QString const mask = write_jpeg(dir.filePath("mask.jpg"), 200);
    photo_image const photo_loaded = load_image_with_file_kind(photo, false, false, true);
    photo_image mask_loaded;
    {
        vg::image_freeimage::grey_stays_grey const grey;
        mask_loaded = load_image_with_file_kind(mask, false, false, true);
    }

    decoding_ahead batch;
    batch.start({{photo, false}, {mask, true}, {QString(), false}, {dir.path(), false}}, true);
    EXPECT_TRUE(batch.holds(photo));
    EXPECT_TRUE(batch.holds(mask));
    std::vector<decoding_ahead::decoded> const pictures = batch.finish();
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_TRUE(same_pixels(pictures[0].picture, photo_loaded));
    EXPECT_TRUE(same_pixels(pictures[1].picture, mask_loaded));
    // The same tags, but for the file's access time: each read sets it.
    auto without_access_time = [](auto tags) {
        tags.erase(QStringLiteral("FileAccessDate"));
        return tags;
    };
    EXPECT_FALSE(mask_loaded.tags.empty());
    EXPECT_EQ(without_access_time(pictures[1].picture.tags), without_access_time(mask_loaded.tags));
    EXPECT_FALSE(pictures[2].picture);
    EXPECT_FALSE(pictures[3].picture);
    EXPECT_FALSE(batch.busy());

    // Taken by path and kind of shot, once: a photo's load does not take
    // the grey picture of a mask shot's decode; a file written over
    // meanwhile is decoded again by its load instead.
    batch.start({{photo, false}, {mask, true}}, true);
    std::this_thread::sleep_for(20ms);
    write_jpeg(photo, 90);
    photo_image taken;
    EXPECT_FALSE(decoding_ahead::take(photo, true, taken));
    EXPECT_FALSE(taken);
    EXPECT_FALSE(decoding_ahead::take(mask, true, taken));
    EXPECT_FALSE(taken);
    {
        vg::image_freeimage::grey_stays_grey const mask_load;
        EXPECT_TRUE(decoding_ahead::take(mask, true, taken));
        EXPECT_TRUE(same_pixels(taken, mask_loaded));
        EXPECT_FALSE(batch.holds(mask));
        EXPECT_FALSE(decoding_ahead::take(mask, true, taken));
    }
    EXPECT_FALSE(batch.busy());

    // Decoded upright, a shot is not taken by a load that ignores the
    // orientation now (nor the other way round).
    photo_image turned;
    batch.start({{photo, false}}, true);
    EXPECT_FALSE(decoding_ahead::take(photo, false, turned));
    EXPECT_FALSE(turned);
    batch.start({{photo, false}}, false);
    EXPECT_TRUE(decoding_ahead::take(photo, false, turned));
}

using test_support::bmp_bytes;
using test_support::replace_keeping_size_and_time;
using test_support::replacement;

// A shot replaced by another of the same size and modification time is not
// taken for the new file, whether it was decoded ahead or handed over.
TEST_F(ImageFileLoading, ShotReplacedKeepingSizeAndTimeIsDecodedAgain)
{
    for (replacement how : {replacement::in_place, replacement::renamed_over}) {
        QString const shot = write_file(QStringLiteral("shot.bmp"), bmp_bytes(qRgb(200, 10, 10)));
        QByteArray const other = bmp_bytes(qRgb(10, 10, 200));

        // Decoded ahead, and handed over, from the file as it is now.
        decoding_ahead batch;
        batch.start({{shot, false}}, true);
        file_state const before = file_state::of(shot);
        hand_over(shot, load_image_with_file_kind(shot, false, false, true), before, true);

        replace_keeping_size_and_time(shot, other, how);
        EXPECT_FALSE(before.holds_for(shot));
        photo_image taken;
        EXPECT_FALSE(decoding_ahead::take(shot, true, taken)) << int(how);
        EXPECT_FALSE(taken);

        // The load decodes the new file instead.
        file_state read_as;
        std::string name;
        ASSERT_TRUE(decode_from_drive(shot, false, true, taken, read_as, name));
        ASSERT_TRUE(to_photo_form(taken));
        EXPECT_EQ(taken.get(2, 2).b, 200) << int(how);
        EXPECT_EQ(taken.get(2, 2).r, 10) << int(how);
        EXPECT_TRUE(read_as.holds_for(shot));
        forget_handed_over();
        QFile::remove(shot);
    }
}

// A file a picture was decoded from a step or more ago, unchanged since and
// held by no writer, has had the first of the load's two reads: it is not
// waited for again. One that changed since is.
TEST_F(ImageFileLoading, FileDecodedAheadIsNotWaitedForAgain)
{
    QString const shot = write_jpeg(dir.filePath("shot.jpg"), 40);
    // A step far longer than a busy machine makes the check that does not
    // wait: only a wait reaches the limit.
    size_wait const long_step{30s, 60s, 0ms};
    size_wait const slow{1500ms, 20000ms, 0ms};
    file_state seen = file_state::of(shot);
    seen.seen -= 31s;
    hand_over(shot, load_image_with_file_kind(shot, false, false, true), seen, true);
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(wait_for_stable_size(shot, false, long_step));
    EXPECT_LT(timer.elapsed(), 20000);

    file_state other = seen;
    other.size += 1;
    hand_over(shot, load_image_with_file_kind(shot, false, false, true), other, true);
    timer.restart();
    EXPECT_TRUE(wait_for_stable_size(shot, false, slow));
    EXPECT_GE(timer.elapsed(), 1500);
    forget_handed_over();
}
