// Stepping through photo and mask folders with real files, real side files
// and the real exiftool: pairs in separate and in shared folders, the image
// buffer on the way back, and what a step that cannot load leaves behind.

#include "files/image_buffer.h"
#include "files/image_file_loading.h"
#include "files/decoding_ahead.h"
#include "files/side_file_writer.h"
#include "main_window/main_window.h"

#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"
#include "support/log_capture.h"
#include "support/modal_boxes.h"

#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include <FreeImage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using test_support::stdout_capture;

void write_png(QString const& path, QRgb colour)
{
    QImage picture(24, 16, QImage::Format_ARGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

QByteArray file_bytes(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class FolderStepping : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = test_support::build_main_window(product_variant::photo_and_mask);
    }

    QString folder(QString const& name)
    {
        QDir(dir.path()).mkpath(name);
        return dir.path() + QLatin1Char('/') + name + QLatin1Char('/');
    }

    // Photo, then mask, as the open dialogs load them.
    void open_pair(QString const& photo, QString const& mask)
    {
        window->load_photo(photo, true, true, true, true);
        ASSERT_TRUE(window->load_mask(mask, true, true, true, true));
    }

    void expect_pair(QString const& photo, QString const& mask)
    {
        EXPECT_EQ(window->photo_path, photo);
        EXPECT_EQ(window->mask_path, mask);
        EXPECT_EQ(window->le_file_photo->text(), photo);
        EXPECT_EQ(window->le_file_mask->text(), mask);
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(FolderStepping, SeparateFoldersStepInPairsAndWrap)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    for (QString name : {"p1.png", "p2.png"})
        write_png(photos + name, qRgb(200, 120, 40));
    for (QString name : {"m1.png", "m2.png"})
        write_png(masks + name, qRgb(255, 255, 255));
    open_pair(photos + "p1.png", masks + "m1.png");

    window->on_next_photo_clicked();
    expect_pair(photos + "p2.png", masks + "m2.png");
    brush_file::side_files().wait_for_all();
    EXPECT_TRUE(QFileInfo::exists(masks + "m1.brush")) << "the mask's side file is written on leaving";
    // The chain's last photo step runs with side-file saving held off; the
    // hold must not outlast the action, or closing would not save m2's file.
    EXPECT_FALSE(window->skip_brush_saving);

    window->on_next_photo_clicked();
    expect_pair(photos + "p1.png", masks + "m1.png");
    brush_file::side_files().wait_for_all();
    EXPECT_TRUE(QFileInfo::exists(masks + "m2.brush"));
    EXPECT_TRUE(QDir(photos).entryList({"*.brush"}).isEmpty()) << "photos have no side files";

    window->on_previous_photo_clicked();
    expect_pair(photos + "p2.png", masks + "m2.png");
}

// Without mask shots the side file belongs to the photo: it is written on
// leaving and read on arriving.
TEST_F(FolderStepping, ChromaKeyStepsThePhotoWithItsSideFile)
{
    window = test_support::build_main_window(product_variant::chroma_key);
    QString const photos = folder("photos");
    for (QString name : {"a.png", "b.png"})
        write_png(photos + name, qRgb(20, 200, 30));
    window->load_photo(photos + "a.png", true, true, true, true);
    window->markings_changed = true;

    window->on_next_photo_clicked();
    EXPECT_EQ(window->photo_path, photos + "b.png");
    EXPECT_EQ(window->le_file_photo->text(), photos + "b.png");
    brush_file::side_files().wait_for_all();
    EXPECT_TRUE(QFileInfo::exists(photos + "a.brush"));
    EXPECT_FALSE(window->mask_next(true, false, true, true)) << "no mask stepping in this variant";

    window->on_next_photo_clicked();
    EXPECT_EQ(window->photo_path, photos + "a.png");
    EXPECT_EQ(window->last_brush_file, photos + "a.brush");
}

TEST_F(FolderStepping, SharedFolderMovesByOnePairAndLoadsOnlyTheLastTwo)
{
    QString const shared = folder("shared");
    for (QString name : {"1.png", "2.png", "3.png", "4.png"})
        write_png(shared + name, name == QLatin1String("2.png") || name == QLatin1String("4.png")
                                     ? qRgb(255, 255, 255)
                                     : qRgb(90, 60, 30));
    open_pair(shared + "1.png", shared + "2.png");

    {
        stdout_capture out;
        window->on_next_photo_clicked();
        EXPECT_EQ(out.count("<- load photo from drive"), 1);
        EXPECT_EQ(out.count("load_mask:"), 1);
        EXPECT_EQ(out.count("load_mask:" + (shared + "4.png").toStdString()), 1);
    }
    expect_pair(shared + "3.png", shared + "4.png");
    brush_file::side_files().wait_for_all();
    EXPECT_TRUE(QFileInfo::exists(shared + "2.brush"));
    for (QString name : {"1.brush", "3.brush", "4.brush"})
        EXPECT_FALSE(QFileInfo::exists(shared + name)) << name.toStdString();

    window->on_previous_photo_clicked();
    expect_pair(shared + "1.png", shared + "2.png");
}

TEST_F(FolderStepping, SteppingBackTakesBothFromTheBuffer)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    write_png(photos + "p1.png", qRgb(10, 20, 30));
    write_png(photos + "p2.png", qRgb(30, 20, 10));
    write_png(masks + "m1.png", qRgb(255, 255, 255));
    write_png(masks + "m2.png", qRgb(250, 250, 250));
    window->image_buffer_limit = std::int64_t(64) << 20;
    open_pair(photos + "p1.png", masks + "m1.png");
    vg::image_unified<vg::image_freeimage> const first = window->photo_original;

    window->on_next_photo_clicked();
    stdout_capture out;
    window->on_previous_photo_clicked();
    EXPECT_EQ(out.count("<- load photo from buffered images"), 1);
    EXPECT_EQ(out.count("<- load mask from buffered images"), 1);
    EXPECT_EQ(out.count("<- load photo from drive"), 0);
    EXPECT_EQ(out.count("<- load mask from drive"), 0);
    expect_pair(photos + "p1.png", masks + "m1.png");
    ASSERT_TRUE(window->photo_original);
    EXPECT_EQ(window->photo_original.get(3, 3).r, first.get(3, 3).r);
    EXPECT_EQ(window->photo_original.get(3, 3).b, first.get(3, 3).b);
    // The photo that was left is in the buffer, not lost.
    image_file_loading::file_state time;
    EXPECT_TRUE(image_buffer_find(*window, photos + "p2.png", time, buffered_photo));
}

// A step whose load is cancelled must not leave a path field on a file the
// window does not hold: the next save would write this subject's state into
// that file's side file.
TEST_F(FolderStepping, CancelledLoadInTheChainKeepsSideFilesApart)
{
    QString const shared = folder("shared");
    for (QString name : {"1.png", "2.png", "3.png", "4.png"})
        write_png(shared + name, qRgb(120, 120, 120));
    QByteArray const whole = file_bytes(shared + "3.png");
    QFile cut(shared + "3.png");
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.write(whole.left(20));
    cut.close();
    open_pair(shared + "1.png", shared + "2.png");
    window->save_brush(false, QString());
    brush_file::side_files().wait_for_all();
    QByteArray const side_before = file_bytes(shared + "2.brush");
    ASSERT_FALSE(side_before.isEmpty());

    {
        test_support::modal_box_answers boxes(QMessageBox::Cancel);
        window->on_next_photo_clicked();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error: Couldn't open 3");
    }
    expect_pair(shared + "1.png", shared + "2.png");
    EXPECT_EQ(window->photo_folder, shared);
    EXPECT_EQ(window->mask_folder, shared);
    // The step let go of the photo before decoding the next; it is back.
    for (auto const* photo : {&window->photo_original, &window->photo}) {
        ASSERT_EQ(photo->width(), 24);
        ASSERT_EQ(photo->height(), 16);
        EXPECT_EQ(reinterpret_cast<std::uint32_t const*>(photo->data_row(15))[23], 0xff787878u);
    }

    window->save_brush(false, QString());  // leaving the subject
    brush_file::side_files().wait_for_all();
    EXPECT_FALSE(QFileInfo::exists(shared + "3.brush"));
    EXPECT_FALSE(QFileInfo::exists(shared + "4.brush"));
    EXPECT_EQ(file_bytes(shared + "2.brush"), side_before);
}

// A pair taken as a whole (a thumbnail, an open pair, a remote LoadFiles)
// whose photo or mask shot is missing or not a picture: the window keeps
// the subject it held, photo and mask shot alike, and nothing of the pair.
TEST_F(FolderStepping, APairThatCannotBeTakenWholeLeavesTheSubjectHeld)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    write_png(photos + "1.png", qRgb(200, 40, 40));
    write_png(masks + "1.png", qRgb(255, 255, 255));
    write_png(photos + "2.png", qRgb(40, 200, 40));
    write_png(masks + "2.png", qRgb(255, 255, 255));
    write_png(photos + "3.png", qRgb(40, 40, 200));
    test_support::write_file(masks + "3.png", QByteArray(4096, 'x'));
    struct pair_case {
        char const* what;
        QString photo;
        QString mask;
    };
    for (pair_case const& c : {pair_case{"the mask shot is missing", photos + "2.png", masks + "gone.png"},
                               pair_case{"the photo is missing", photos + "gone.png", masks + "2.png"},
                               pair_case{"the mask shot is not a picture", photos + "3.png", masks + "3.png"}}) {
        SCOPED_TRACE(c.what);
        open_pair(photos + "1.png", masks + "1.png");
        {
            test_support::modal_box_answers boxes(QMessageBox::Cancel);
            window->on_thumbnail_clicked(c.photo, c.mask);
        }
        expect_pair(photos + "1.png", masks + "1.png");
        ASSERT_EQ(window->photo.width(), 24);
        EXPECT_EQ(reinterpret_cast<std::uint32_t const*>(window->photo.data_row(15))[23], 0xffc82828u);
        EXPECT_EQ(window->image_mask_rotated.width(), 24);
    }
}

// Stepping carries its own copy of the photo loading: the photo it shows
// must be what the loader gives for the same file.
TEST_F(FolderStepping, SteppedPhotoEqualsAFreshLoad)
{
    QString const photos = folder("photos");
    for (int i = 0; i < 2; ++i) {
        QImage picture(40, 30, QImage::Format_RGB888);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                picture.setPixel(x, y, qRgb(x * 6 + i * 50, y * 8, (x ^ y) * 4));
        ASSERT_TRUE(picture.save(photos + QString("p%1.jpg").arg(i + 1), "JPEG", 95));
    }
    window->load_photo(photos + "p1.jpg", true, true, true, true);
    ASSERT_TRUE(window->photo_next(true, false, true, false));

    vg::image_unified<vg::image_freeimage> fresh =
        image_file_loading::load_image_with_file_kind(photos + "p2.jpg", false, false, true);
    ASSERT_TRUE(image_file_loading::to_photo_form(fresh));
    vg::image_unified<vg::image_freeimage> const& stepped = window->photo_original;
    ASSERT_EQ(stepped.width(), fresh.width());
    ASSERT_EQ(stepped.height(), fresh.height());
    ASSERT_EQ(stepped.bytes_per_pixel(), 4);
    for (int y = 0; y < fresh.height(); ++y)
        ASSERT_EQ(std::memcmp(stepped.data_row(y), fresh.data_row(y), std::size_t(fresh.width()) * 4), 0) << y;
    EXPECT_TRUE(stepped.is_jpeg);
    EXPECT_EQ(window->photo.width(), 40);
}

TEST_F(FolderStepping, DeletedCurrentPhotoStepsToTheNextName)
{
    QString const photos = folder("photos");
    for (QString name : {"p1.png", "p2.png", "p3.png"})
        write_png(photos + name, qRgb(1, 2, 3));
    window->load_photo(photos + "p2.png", true, true, true, true);
    ASSERT_TRUE(QFile::remove(photos + "p2.png"));

    ASSERT_TRUE(window->photo_next(true, false, true, false));
    EXPECT_EQ(window->photo_path, photos + "p3.png");
    ASSERT_TRUE(QFile::copy(photos + "p3.png", photos + "p2.png"));
    ASSERT_TRUE(QFile::remove(photos + "p3.png"));
    ASSERT_TRUE(window->photo_previous(true, false, true, false));
    EXPECT_EQ(window->photo_path, photos + "p2.png") << "backwards from a deleted file takes the last";
}

TEST_F(FolderStepping, FolderOfPhotosThatNeverConvertEndsTheStep)
{
    QString const tiffs = folder("tiffs");
    for (QString name : {"s1.tif", "s2.tif", "s3.tif"}) {
        FIBITMAP* dib = FreeImage_AllocateT(FIT_INT16, 5, 4, 16);
        ASSERT_NE(dib, nullptr);
        ASSERT_TRUE(FreeImage_Save(FIF_TIFF, dib, QFile::encodeName(tiffs + name).constData(), TIFF_DEFAULT));
        FreeImage_Unload(dib);
    }
    window->le_file_photo->setText(tiffs + "s1.tif");
    EXPECT_FALSE(window->photo_next(true, false, true, false));
    EXPECT_EQ(window->le_file_photo->text(), tiffs + "s1.tif");
    EXPECT_FALSE(window->photo_original);
}

// A window left without a subject (its fields on the folders, as a delete
// that took the last subject in reach leaves it) steps by the same pairing:
// to the first whole pair, never a photo with another subject's mask shot
// (s3's photo is gone). A key with nothing to pair brings no box.
TEST_F(FolderStepping, AStepFromAWindowWithoutASubjectGoesByThePairing)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    for (QString name : {"s1.png", "s2.png"})
        write_png(photos + name, qRgb(200, 120, 40));
    for (QString name : {"s1.png", "s2.png", "s3.png"})
        write_png(masks + name, qRgb(255, 255, 255));
    window->load_photo(photos, false, false, false, true);
    window->load_mask(masks, true, false, true, true);
    {
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        window->on_next_photo_clicked();
        EXPECT_TRUE(boxes.boxes.empty());
    }
    expect_pair(photos + "s1.png", masks + "s1.png");
    window->load_photo(photos, false, false, false, true);
    window->load_mask(masks, true, false, true, true);
    window->on_previous_photo_clicked();
    expect_pair(photos + "s2.png", masks + "s2.png");

    // Only a mask shot whose photo is gone: nothing pairs, nothing moves.
    QString const lone_photos = folder("lone_photos");
    QString const lone_masks = folder("lone_masks");
    write_png(lone_photos + "a.png", qRgb(200, 120, 40));
    write_png(lone_masks + "b.png", qRgb(255, 255, 255));
    write_png(lone_masks + "c.png", qRgb(255, 255, 255));
    window->load_photo(lone_photos, false, false, false, true);
    window->load_mask(lone_masks, true, false, true, true);
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    window->on_next_photo_clicked();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(window->le_file_photo->text(), lone_photos);
    ASSERT_NE(window->pairing_notice, nullptr);
    EXPECT_TRUE(window->pairing_notice->text().contains(QDir::toNativeSeparators(lone_photos + "a.png")));
}

// Every key that makes no step says so, each time, in words over the view;
// shots passed over are named once whichever way a step meets them; a
// notice names a handful and how many more.
TEST_F(FolderStepping, EveryKeyIsAnsweredAndShotsPassedOverAreNamedOnce)
{
    auto said = [&] { return window->pairing_notice != nullptr && !window->pairing_notice->isHidden(); };
    auto hush = [&] {
        if (window->pairing_notice != nullptr)
            window->pairing_notice->hide();
    };
    test_support::modal_box_answers boxes(QMessageBox::Ok);
    {
        SCOPED_TRACE("nothing pairs: shots copied photos first, then mask shots");
        QString const photos = folder("copied_photos");
        QString const masks = folder("copied_masks");
        // Written a millisecond apart, in name order.
        int written = 0;
        auto copied = [&](QString const& path, QRgb colour) {
            write_png(path, colour);
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = 1700000000;
            times[0].tv_nsec = times[1].tv_nsec = ++written * 1000000;
            ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
        };
        for (QString name : {"a1.png", "a2.png", "a3.png"})
            copied(photos + name, qRgb(200, 120, 40));
        for (QString name : {"b1.png", "b2.png"})
            copied(masks + name, qRgb(255, 255, 255));
        open_pair(photos + "a1.png", masks + "b1.png");
        for (int key = 0; key < 4; ++key) {
            hush();
            key % 2 ? window->on_previous_photo_clicked() : window->on_next_photo_clicked();
            EXPECT_TRUE(said()) << "key " << key << " made no step and said nothing";
            expect_pair(photos + "a1.png", masks + "b1.png");
        }
    }
    {
        SCOPED_TRACE("a photo without its mask shot, met both ways");
        QString const photos = folder("named_photos");
        QString const masks = folder("named_masks");
        for (QString name : {"s1.png", "s2.png", "s3.png", "s4.png"})
            write_png(photos + name, qRgb(200, 120, 40));
        for (QString name : {"grey_card.png", "s1.png", "s2.png", "s4.png", "test.png"})
            write_png(masks + name, qRgb(255, 255, 255));
        open_pair(photos + "s2.png", masks + "s2.png");
        hush();
        window->on_next_photo_clicked();
        expect_pair(photos + "s4.png", masks + "s4.png");
        ASSERT_TRUE(said());
        EXPECT_TRUE(window->pairing_notice->text().contains(QDir::toNativeSeparators(photos + "s3.png")));
        hush();
        window->on_previous_photo_clicked();
        expect_pair(photos + "s2.png", masks + "s2.png");
        EXPECT_FALSE(said()) << "s3.png named again the other way";
    }
    {
        SCOPED_TRACE("many passed over: a handful named, and how many more");
        QString const photos = folder("many_photos");
        QString const masks = folder("many_masks");
        for (int k = 1; k <= 9; ++k)
            write_png(photos + QString("s%1.png").arg(k), qRgb(200, 120, 40));
        for (QString name : {"s1.png", "s9.png"})
            write_png(masks + name, qRgb(255, 255, 255));
        open_pair(photos + "s1.png", masks + "s1.png");
        hush();
        window->on_next_photo_clicked();
        expect_pair(photos + "s9.png", masks + "s9.png");
        ASSERT_TRUE(said());
        QString const text = window->pairing_notice->text();
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(photos + "s6.png"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QDir::toNativeSeparators(photos + "s7.png"))) << text.toStdString();
        EXPECT_TRUE(text.contains("and 2 more")) << text.toStdString();
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(FolderStepping, EmptyOrGoneFolders)
{
    QString const gone = dir.path() + "/gone/";
    window->le_file_photo->setText(gone + "a.png");
    {
        test_support::modal_box_answers boxes(QMessageBox::Cancel);
        EXPECT_FALSE(window->photo_next(true, false, true, false));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, "Error: Empty directory: " + gone);
    }
    EXPECT_EQ(window->le_file_photo->text(), gone + "a.png");

    QString const only_side_files = folder("side");
    QFile(only_side_files + "m.brush").open(QIODevice::WriteOnly);
    QFile(only_side_files + "m.cr2").open(QIODevice::WriteOnly);
    window->le_file_mask->setText(only_side_files + "m.png");
    test_support::modal_box_answers boxes(QMessageBox::Cancel);
    EXPECT_FALSE(window->mask_next(true, false, true, true));
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(window->le_file_mask->text(), only_side_files + "m.png");
}

}  // namespace

// While a pair is shown the next one in the direction of the last step is
// decoded; the next step shows it, but only as its files are: a photo
// written over after it was decoded ahead is shown as it is now, and a step
// the other way shows the files of that way.
TEST_F(FolderStepping, NextPairDecodedAheadIsShownOnlyAsItsFilesAre)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    QRgb const colours[] = {qRgb(200, 120, 40), qRgb(30, 160, 90), qRgb(90, 40, 220)};
    for (int i = 0; i < 3; ++i) {
        write_png(photos + QString("p%1.png").arg(i + 1), colours[i]);
        write_png(masks + QString("m%1.png").arg(i + 1), qRgb(255, 255, 255));
    }
    auto const photo_colour = [this] {
        return reinterpret_cast<std::uint32_t const*>(window->photo_original.data_row(3))[5] & 0xFFFFFFu;
    };
    open_pair(photos + "p1.png", masks + "m1.png");

    window->on_next_photo_clicked();
    expect_pair(photos + "p2.png", masks + "m2.png");
    EXPECT_EQ(photo_colour(), colours[1] & 0xFFFFFFu);
    EXPECT_TRUE(window->shots_ahead.holds(photos + "p3.png"));
    EXPECT_TRUE(window->shots_ahead.holds(masks + "m3.png"));

    // Written over with another picture after it was decoded ahead.
    QImage larger(40, 30, QImage::Format_ARGB32);
    larger.fill(qRgb(250, 250, 10));
    window->shots_ahead.finish();
    window->shots_ahead.start(window->shots_of_step(false), true);
    ASSERT_TRUE(larger.save(photos + "p3.png", "PNG"));
    window->on_next_photo_clicked();
    expect_pair(photos + "p3.png", masks + "m3.png");
    EXPECT_EQ(window->photo_original.width(), 40);
    EXPECT_EQ(photo_colour(), 0xFAFA0Au);

    // Ahead lies p1 (the folder wraps); a step back shows p2.
    EXPECT_TRUE(window->shots_ahead.holds(photos + "p1.png"));
    window->on_previous_photo_clicked();
    expect_pair(photos + "p2.png", masks + "m2.png");
    EXPECT_EQ(photo_colour(), colours[1] & 0xFFFFFFu);
    EXPECT_TRUE(window->shots_ahead.holds(photos + "p1.png"));
    EXPECT_FALSE(window->shots_ahead.holds(photos + "p3.png"));
}

// A photo and a mask shot replaced after they were decoded ahead by files
// of the same size and modification time (a copy keeping times, a rename
// over them) are shown as they are now.
TEST_F(FolderStepping, ShotsReplacedKeepingSizeAndTimeAfterTheDecodeAheadAreReadAgain)
{
    using test_support::bmp_bytes;
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    for (int i = 1; i <= 2; ++i) {
        test_support::write_file(photos + QString("p%1.bmp").arg(i), bmp_bytes(qRgb(200, 40 * i, 40)));
        test_support::write_file(masks + QString("m%1.bmp").arg(i), bmp_bytes(qRgb(255, 255, 255)));
    }
    open_pair(photos + "p1.bmp", masks + "m1.bmp");
    window->decode_next_pair_ahead();
    ASSERT_TRUE(window->shots_ahead.holds(photos + "p2.bmp"));
    ASSERT_TRUE(window->shots_ahead.holds(masks + "m2.bmp"));

    test_support::replace_keeping_size_and_time(photos + "p2.bmp", bmp_bytes(qRgb(10, 20, 250)),
                                                test_support::replacement::in_place);
    test_support::replace_keeping_size_and_time(masks + "m2.bmp", bmp_bytes(qRgb(90, 90, 90)),
                                                test_support::replacement::renamed_over);
    window->on_next_photo_clicked();
    expect_pair(photos + "p2.bmp", masks + "m2.bmp");
    ASSERT_TRUE(window->photo_original);
    EXPECT_EQ(reinterpret_cast<std::uint32_t const*>(window->photo_original.data_row(3))[5] & 0xFFFFFFu, 0x0A14FAu);
    ASSERT_TRUE(window->mask_photo);
    ASSERT_EQ(window->mask_photo.bytes_per_pixel(), 1);
    EXPECT_EQ(window->mask_photo.data_row(3)[5], 90);
}

// "Ignore orientation" switched on after the next subject was decoded ahead
// (turned upright then) reaches that subject: it is shown as stored.
TEST_F(FolderStepping, IgnoringOrientationReachesTheShotsDecodedAhead)
{
    QString const photos = folder("photos");
    QString const masks = folder("masks");
    QImage stored(60, 40, QImage::Format_RGB32);
    stored.fill(qRgb(120, 80, 40));
    for (int i = 1; i <= 3; ++i)
        for (QString const& shot : {photos + QString("p%1.jpg").arg(i), masks + QString("m%1.jpg").arg(i)}) {
            ASSERT_TRUE(stored.save(shot, "JPEG", 90));
            // Taken with the camera turned: stored 60 x 40, shown 40 x 60.
            ASSERT_EQ(QProcess::execute("exiftool", {"-q", "-n", "-overwrite_original", "-Orientation=6", shot}), 0);
        }
    open_pair(photos + "p1.jpg", masks + "m1.jpg");
    ASSERT_EQ(window->photo_original.width(), 40);

    window->on_next_photo_clicked();
    expect_pair(photos + "p2.jpg", masks + "m2.jpg");
    ASSERT_TRUE(window->shots_ahead.holds(photos + "p3.jpg"));
    window->cb_ignore_orientation->setChecked(true);
    window->on_next_photo_clicked();
    expect_pair(photos + "p3.jpg", masks + "m3.jpg");
    EXPECT_EQ(window->photo_original.width(), 60);
    EXPECT_EQ(window->photo_original.height(), 40);
    EXPECT_EQ(window->mask_photo.width(), 60);
    EXPECT_EQ(window->mask_photo.height(), 40);
}
