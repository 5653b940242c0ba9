// Photo and mask loading in the window, the buffer of recently loaded
// pictures, and the window's report of its screen. One window serves the
// suite; each test puts the members it reads back to a known state.

#include "files/brush_record.h"
#include "files/image_buffer.h"
#include "files/side_file.h"
#include "main_window/main_window.h"
#include "app/support/main_window_builder.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"

#include "support/log_capture.h"
#include "support/test_support.h"

#include <vg/colour/display_profile.h>
#include <vg/image/image_freeimage.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/lineedit.h>

#include <FreeImage.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include "app/support/shot_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using photo_image = vg::image_unified<vg::image_freeimage>;

// The windows of this suite do not reopen what an earlier one loaded: those
// files went with their test's folder.
MainWindow* build_window(QStringList const& arguments = {QStringLiteral("halvern")})
{
    QSettings().setValue(QStringLiteral("settings_reopen"), false);
    MainWindow::test_seams.arguments = arguments;
    auto* window = new MainWindow(nullptr);
    MainWindow::test_seams = {};
    return window;
}

using test_support::noisy_picture;
using test_support::stdout_capture;
using test_support::png_bytes;
using test_support::write_file;

void expect_pixels(photo_image const& image, QImage const& picture)
{
    ASSERT_EQ(image.width(), picture.width());
    ASSERT_EQ(image.height(), picture.height());
    ASSERT_EQ(image.bytes_per_pixel(), 4);
    std::size_t const row_bytes = static_cast<std::size_t>(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        ASSERT_EQ(std::memcmp(image.data_row(y), picture.constScanLine(y), row_bytes), 0) << "row " << y;
}

// Notes every modal box shown while it lives and closes it with Cancel.
class box_watch {
public:
    box_watch()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                titles << box->windowTitle();
                if (QAbstractButton* cancel = box->button(QMessageBox::Cancel))
                    cancel->click();
                else
                    box->reject();
            }
        });
        timer.start();
    }
    QStringList titles;

private:
    QTimer timer;
};

class ImageLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        window = build_window();
        window->le_file_photo = new vg::lineedit(QString(), window);
        window->le_file_mask = new vg::lineedit(QString(), window);
    }
    static void TearDownTestSuite() { test_support::end_shared_window(window); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MainWindow& w = *window;
        w.image_buffer.clear();
        w.image_buffer_limit = 0;
        w.photo_original = photo_image();
        w.photo = photo_image();
        w.mask_photo = photo_image();
        w.photo_path.clear();
        w.mask_path.clear();
        w.photo_time = image_file_loading::file_state();
        w.mask_time = image_file_loading::file_state();
        w.le_file_photo->clear();
        w.le_file_mask->clear();
        w.rotation_correction = 0;
    }

    QString file(QString const& name) const { return dir.filePath(name); }

    // A PNG of a noisy picture; returns the picture.
    QImage photo_file(QString const& name, unsigned seed, int width = 24, int height = 16)
    {
        QImage const picture = noisy_picture(width, height, seed);
        write_file(file(name), png_bytes(picture));
        return picture;
    }

    static MainWindow* window;
    QTemporaryDir dir;
};
MainWindow* ImageLoading::window = nullptr;

}  // namespace

TEST_F(ImageLoading, BufferKeepsAddOrderAndEvictsTheOldest)
{
    MainWindow& w = *window;
    photo_image pictures[3];
    QString paths[3];
    image_file_loading::file_state times[3];
    for (int i = 0; i < 3; ++i) {
        paths[i] = file(QStringLiteral("shot%1.png").arg(i));
        photo_file(QStringLiteral("shot%1.png").arg(i), static_cast<unsigned>(i + 1), 20, 10);
        pictures[i].load(paths[i], true, false, false);
        times[i] = image_file_loading::file_state::of(paths[i]);
    }
    std::int64_t const one = 20 * 10 * 4;

    // Off: nothing is kept.
    image_buffer_add(w, pictures[0], paths[0], times[0], buffered_photo);
    EXPECT_TRUE(w.image_buffer.empty());

    w.image_buffer_limit = one * 5 / 2;
    image_buffer_add(w, pictures[0], paths[0], times[0], buffered_photo);
    image_buffer_add(w, pictures[1], paths[1], times[1], buffered_photo);
    image_file_loading::file_state found_time;
    photo_image const hit = image_buffer_find(w, paths[0], found_time, buffered_photo);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(found_time.same_file(times[0]));
    EXPECT_EQ(w.image_buffer[0].time.time, times[0].time);
    EXPECT_EQ(std::memcmp(hit.data_row(3), pictures[0].data_row(3), 80), 0);
    // The same path as a mask is another entry; as a photo not yet buffered.
    EXPECT_FALSE(image_buffer_find(w, paths[0], found_time, buffered_mask));
    EXPECT_FALSE(image_buffer_find(w, paths[2], found_time, buffered_photo));

    // The hit did not move the first entry: the third add evicts it.
    image_buffer_add(w, pictures[2], paths[2], times[2], buffered_photo);
    ASSERT_EQ(w.image_buffer.size(), 2u);
    EXPECT_EQ(w.image_buffer[0].path, paths[1]);
    EXPECT_EQ(w.image_buffer[1].path, paths[2]);

    // Adding a path again keeps one entry, now the newest.
    image_buffer_add(w, pictures[1], paths[1], times[1], buffered_photo);
    ASSERT_EQ(w.image_buffer.size(), 2u);
    EXPECT_EQ(w.image_buffer[1].path, paths[1]);

    // A file changed or gone since it was buffered is read again.
    QFile::remove(paths[2]);
    EXPECT_FALSE(image_buffer_find(w, paths[2], found_time, buffered_photo));
    image_buffer_add(w, pictures[2], paths[2], image_file_loading::file_state(), buffered_photo);
    EXPECT_FALSE(image_buffer_find(w, paths[2], found_time, buffered_photo));
    QFile touched(paths[1]);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(times[1].time.addSecs(-60), QFileDevice::FileModificationTime));
    touched.close();
    EXPECT_FALSE(image_buffer_find(w, paths[1], found_time, buffered_photo));

    // Brush layers are entries of their own kind.
    vg::image_unified_w8 layer(5, 4, true);
    image_buffer_add_brush_layer(w, layer, paths[0], times[0], buffered_brush);
    EXPECT_EQ(w.image_buffer.size(), 3u);
    EXPECT_EQ(image_buffer_find_brush_layer(w, paths[0], found_time, buffered_brush).width(), 5);
    EXPECT_FALSE(image_buffer_find(w, paths[0], found_time, buffered_brush));
}

TEST_F(ImageLoading, BufferMakesRoomByLimitAndByFreeMemory)
{
    auto entries = [] {
        std::vector<MainWindow::buffered_image> list(3);
        for (auto& e : list)
            e.image = photo_image(10, 10, true);  // 400 bytes each
        list[1].path = QStringLiteral("second");
        list[2].path = QStringLiteral("third");
        return list;
    };
    vg::system_memory plenty;
    plenty.physical_memory = 2000;
    plenty.available_memory = 100;
    vg::system_memory short_of_memory = plenty;
    short_of_memory.available_memory = 99;

    struct room_case {
        char const* name;
        std::int64_t limit;
        std::int64_t incoming;
        vg::system_memory memory;
        std::size_t kept;
    };
    room_case const cases[] = {
        {"everything fits", 1600, 400, plenty, 3},
        {"one must go", 1599, 400, plenty, 2},
        {"larger than the limit alone", 100, 5000, plenty, 0},
        {"memory short", 1u << 30, 0, short_of_memory, 0},
    };
    for (room_case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto list = entries();
        image_buffer_make_room(list, c.limit, c.incoming, c.memory);
        ASSERT_EQ(list.size(), c.kept);
        if (c.kept == 2) {
            EXPECT_EQ(list[0].path, "second");
        }
    }
}

TEST_F(ImageLoading, GrowingFileIsLoadedWholeWithoutAQuestion)
{
    MainWindow& w = *window;
    QImage const picture = noisy_picture(300, 200, 7);
    QByteArray const bytes = png_bytes(picture);
    QString const path = file(QStringLiteral("arriving.png"));
    int const pieces = 8;
    // exiftool started and answering, so that only the wait keeps the
    // loader from reading a file still being written.
    photo_file(QStringLiteral("warm.png"), 1);
    vg::exiftool::read_tags(file(QStringLiteral("warm.png")));
    int const piece = (bytes.size() + pieces - 1) / pieces;

    // The camera holds the file open from its first piece to its last, and
    // stops between pieces for several of the loader's steps, as a writer
    // on a busy machine does: the size alone says nothing then.
    QFile target(path);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write(bytes.constData(), piece);
    target.flush();
    std::thread camera([&] {
        for (int at = piece; at < bytes.size(); at += piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(at == piece ? 450 : 10));
            target.write(bytes.constData() + at, std::min(piece, bytes.size() - at));
            target.flush();
        }
        target.close();
    });

    box_watch boxes;
    w.load_photo(path, false, false, false, false);
    camera.join();
    EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(", ").toStdString();
    expect_pixels(w.photo_original, picture);
    EXPECT_EQ(w.photo_path, path);
    EXPECT_EQ(w.le_file_photo->text(), path);
    EXPECT_EQ(w.photo_folder, dir.path() + "/");
}

TEST_F(ImageLoading, CancelKeepsThePreviousSubjectAndRetryReadsAgain)
{
    MainWindow& w = *window;
    QImage const first = photo_file(QStringLiteral("first.png"), 1);
    QImage const mask = photo_file(QStringLiteral("first_mask.png"), 2);
    w.load_photo(file(QStringLiteral("first.png")), false, false, false, false);
    ASSERT_TRUE(w.load_mask(file(QStringLiteral("first_mask.png")), false, false, false, false));
    QDateTime const photo_time = w.photo_time.time;
    QDateTime const mask_time = w.mask_time.time;
    ASSERT_TRUE(photo_time.isValid());

    QString const broken = file(QStringLiteral("broken.png"));
    write_file(broken, QByteArray("not a picture at all"));
    QString title;
    QString text;
    test_support::on_next_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(QMessageBox::Retry));
        // The load let go of the photo before decoding; it is back before
        // anyone is asked.
        expect_pixels(w.photo, first);
        box->button(QMessageBox::Cancel)->click();
    });
    w.load_photo(broken, false, false, false, false);
    EXPECT_EQ(title, "Error: Couldn't open broken");
    EXPECT_EQ(text, "Couldn't open: " + broken + "\nDoes it still exist? Is the drive plugged in / reachable?");
    EXPECT_EQ(w.photo_path, file(QStringLiteral("first.png")));
    EXPECT_EQ(w.photo_time.time, photo_time);
    expect_pixels(w.photo_original, first);
    expect_pixels(w.photo, first);
    EXPECT_EQ(w.le_file_photo->text(), file(QStringLiteral("first.png")));

    test_support::on_next_modal([](QWidget* modal) {
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Cancel)->click();
    });
    EXPECT_FALSE(w.load_mask(broken, false, false, false, false));
    EXPECT_EQ(w.mask_path, file(QStringLiteral("first_mask.png")));
    EXPECT_EQ(w.mask_time.time, mask_time);
    EXPECT_EQ(w.mask_photo.width(), mask.width());
    EXPECT_EQ(w.mask_photo.bytes_per_pixel(), 1);
    EXPECT_EQ(w.le_file_mask->text(), file(QStringLiteral("first_mask.png")));

    // Retry after the file became readable loads it.
    QImage const second = noisy_picture(24, 16, 3);
    test_support::on_next_modal([&](QWidget* modal) {
        write_file(broken, png_bytes(second));
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Retry)->click();
    });
    w.load_photo(broken, false, false, false, false);
    EXPECT_EQ(w.photo_path, broken);
    expect_pixels(w.photo_original, second);
    EXPECT_EQ(w.le_file_photo->text(), broken);
}

// With the buffer on, a load hands the outgoing photo or mask shot to the
// buffer before decoding; the question about a shot that cannot be opened
// lets other loads in, and the buffer may let go of it meanwhile (room made,
// memory short). Cancel then reads it from its file again: the window never
// keeps a subject without its picture.
TEST_F(ImageLoading, CancelAfterTheBufferLetGoReadsThePreviousShotAgain)
{
    MainWindow& w = *window;
    w.image_buffer_limit = std::int64_t{64} << 20;
    QImage const first = photo_file(QStringLiteral("first.png"), 1);
    QImage const mask = photo_file(QStringLiteral("first_mask.png"), 2);
    w.load_photo(file(QStringLiteral("first.png")), false, false, false, false);
    ASSERT_TRUE(w.load_mask(file(QStringLiteral("first_mask.png")), false, false, false, false));
    QString const broken = file(QStringLiteral("broken.png"));
    write_file(broken, QByteArray("not a picture at all"));

    auto cancel_after_the_buffer_let_go = [&w](QWidget* modal) {
        EXPECT_FALSE(w.image_buffer.empty()) << "the outgoing shot is in the buffer";
        w.image_buffer.clear();
        static_cast<QMessageBox*>(modal)->button(QMessageBox::Cancel)->click();
    };
    test_support::on_next_modal(cancel_after_the_buffer_let_go);
    w.load_photo(broken, false, false, false, false);
    EXPECT_EQ(w.photo_path, file(QStringLiteral("first.png")));
    expect_pixels(w.photo_original, first);
    expect_pixels(w.photo, first);

    test_support::on_next_modal(cancel_after_the_buffer_let_go);
    EXPECT_FALSE(w.load_mask(broken, false, false, false, false));
    EXPECT_EQ(w.mask_path, file(QStringLiteral("first_mask.png")));
    ASSERT_EQ(w.mask_photo.width(), mask.width());
    EXPECT_EQ(w.mask_photo.height(), mask.height());
    EXPECT_EQ(w.mask_photo.bytes_per_pixel(), 1);
}

// A photo turned by the rotation dial comes back turned, with its display
// transform, when the next load is cancelled.
TEST_F(ImageLoading, CancelledLoadBringsBackATurnedPhoto)
{
    MainWindow& w = *window;
    photo_file(QStringLiteral("turned.png"), 4);
    QString const broken = file(QStringLiteral("broken.png"));
    write_file(broken, QByteArray("not a picture at all"));
    if (w.display_profile != nullptr)
        cmsCloseProfile(w.display_profile);
    w.display_profile = cmsCreate_sRGBProfile();
    auto dial = std::make_unique<vg_dial>(-180, 180, 0);
    dial->setValue_float(7.0f, false);
    w.dial_rotation = dial.get();

    w.load_photo(file(QStringLiteral("turned.png")), false, false, false, false);
    ASSERT_TRUE(w.photo);
    ASSERT_FALSE(w.photo.impl.shares_pixels()) << "a turned photo is a copy of its own";
    QImage const turned(reinterpret_cast<uchar const*>(w.photo.data_row(0)), w.photo.width(), w.photo.height(),
                        static_cast<int>(w.photo.data_row(1) - w.photo.data_row(0)), QImage::Format_ARGB32);
    QImage const kept = turned.copy();
    bool const had_transform = w.photo.get_icc_profile_transform() != nullptr;

    {
        box_watch boxes;
        w.load_photo(broken, false, false, false, false);
    }
    w.dial_rotation = nullptr;
    EXPECT_EQ(w.photo_path, file(QStringLiteral("turned.png")));
    ASSERT_EQ(w.photo.width(), kept.width());
    ASSERT_EQ(w.photo.height(), kept.height());
    for (int y = 0; y < kept.height(); ++y)
        ASSERT_EQ(std::memcmp(w.photo.data_row(y), kept.constScanLine(y), std::size_t(kept.width()) * 4), 0) << y;
    EXPECT_EQ(w.photo.get_icc_profile_transform() != nullptr, had_transform);
}

TEST_F(ImageLoading, ReloadedPhotoComesFromTheBuffer)
{
    MainWindow& w = *window;
    w.image_buffer_limit = std::int64_t{64} << 20;
    QImage const first = photo_file(QStringLiteral("a.png"), 11);
    QImage const second = photo_file(QStringLiteral("b.png"), 12);
    w.load_photo(file(QStringLiteral("a.png")), false, false, false, false);
    w.load_photo(file(QStringLiteral("b.png")), false, false, false, false);
    ASSERT_EQ(w.image_buffer.size(), 1u);
    EXPECT_EQ(w.image_buffer[0].path, file(QStringLiteral("a.png")));

    // Unchanged on the drive: served from the buffer.
    QDateTime const time = QFileInfo(file(QStringLiteral("a.png"))).lastModified();
    {
        stdout_capture out;
        w.load_photo(file(QStringLiteral("a.png")), false, false, false, false);
        EXPECT_EQ(out.count("load photo from buffered images"), 1);
    }
    expect_pixels(w.photo_original, first);
    EXPECT_EQ(w.photo_time.time, time);
    EXPECT_EQ(w.image_buffer.back().path, file(QStringLiteral("b.png")));

    // Written over and given its old modification time back (a copy that
    // keeps times): another file, decoded again.
    w.load_photo(file(QStringLiteral("b.png")), false, false, false, false);
    QImage const replaced = noisy_picture(24, 16, 99);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // past the file clock's tick
    write_file(file(QStringLiteral("a.png")), png_bytes(replaced));
    QFile stamped(file(QStringLiteral("a.png")));
    ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
    ASSERT_TRUE(stamped.setFileTime(time, QFileDevice::FileModificationTime));
    stamped.close();
    {
        stdout_capture out;
        w.load_photo(file(QStringLiteral("a.png")), false, false, false, false);
        EXPECT_EQ(out.count("load photo from drive"), 1);
    }
    expect_pixels(w.photo_original, replaced);
    EXPECT_EQ(w.photo_time.time, time);
}

TEST_F(ImageLoading, FolderBecomesTheCurrentFolder)
{
    MainWindow& w = *window;
    photo_file(QStringLiteral("shown.png"), 5);
    w.load_photo(file(QStringLiteral("shown.png")), false, false, false, false);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("next")));

    box_watch boxes;
    w.load_photo(file(QStringLiteral("next")), false, false, false, false);
    EXPECT_TRUE(boxes.titles.isEmpty());
    EXPECT_EQ(w.photo_folder, file(QStringLiteral("next/")));
    EXPECT_EQ(w.le_file_photo->text(), file(QStringLiteral("next/")));
    EXPECT_FALSE(w.photo_original);
    EXPECT_FALSE(w.photo);
}

TEST_F(ImageLoading, SignedSixteenBitTiffLeavesEmptyPictures)
{
    MainWindow& w = *window;
    QString const path = file(QStringLiteral("signed.tif"));
    FIBITMAP* dib = FreeImage_AllocateT(FIT_INT16, 5, 4, 16);
    ASSERT_NE(dib, nullptr);
    ASSERT_TRUE(FreeImage_Save(FIF_TIFF, dib, QFile::encodeName(path).constData(), TIFF_DEFAULT));
    FreeImage_Unload(dib);

    box_watch boxes;
    w.load_photo(path, false, false, false, false);
    EXPECT_FALSE(w.photo_original);
    EXPECT_FALSE(w.photo);
    EXPECT_EQ(w.le_file_photo->text(), path);
    // Once an assertion that ended the process.
    EXPECT_TRUE(w.load_mask(path, false, false, false, false));
    EXPECT_FALSE(w.mask_photo);
    EXPECT_EQ(w.le_file_mask->text(), path);
    EXPECT_TRUE(boxes.titles.isEmpty());
}

TEST_F(ImageLoading, TurnedPhotoKeepsItsProfileAndTransform)
{
    MainWindow& w = *window;
    struct profile_closer {
        void operator()(void* p) const { cmsCloseProfile(p); }
    };
    std::unique_ptr<void, profile_closer> const adobe(vg::load_adobe_rgb_profile());
    ASSERT_NE(adobe, nullptr);
    QString const path = file(QStringLiteral("adobe.jpg"));
    {
        photo_image shot(40, 30, true);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                reinterpret_cast<std::uint32_t*>(shot.data_row(y))[x] = 0xff000000u | (x * 6) << 16 | (y * 8) << 8 | 90;
        shot.set_icc_profile(adobe.get());
        ASSERT_TRUE(shot.save(path, "JPEG", 95, vg::save_libraries::freeimage, false, false, true));
    }
    if (w.display_profile != nullptr)
        cmsCloseProfile(w.display_profile);
    w.display_profile = cmsCreate_sRGBProfile();
    auto* dial = new vg_dial(-180, 180, 0);
    dial->setValue_float(5.0f, false);
    w.dial_rotation = dial;

    w.load_photo(path, false, false, false, false);
    w.dial_rotation = nullptr;
    delete dial;

    ASSERT_TRUE(w.photo);
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(w.photo_original.impl.icc_profile),
              "Adobe RGB (1998)");
    EXPECT_EQ(vg::monitor_profile_helper::get_profile_description(w.photo.impl.icc_profile), "Adobe RGB (1998)");
    ASSERT_NE(w.photo.get_icc_profile_transform(), nullptr);

    // The photo's display transform is the one from Adobe RGB to the display.
    cmsHTRANSFORM const reference = cmsCreateTransform(adobe.get(), TYPE_BGRA_8, w.display_profile, TYPE_BGRA_8,
                                                       INTENT_PERCEPTUAL, 0);
    std::uint32_t const colours[] = {0xff20c040, 0xffe01010, 0xff808080};
    // Colours only: whether a transform writes alpha depends on its flags.
    std::uint32_t by_photo[3] = {};
    std::uint32_t expected[3] = {};
    cmsDoTransform(w.photo.get_icc_profile_transform(), colours, by_photo, 3);
    cmsDoTransform(reference, colours, expected, 3);
    cmsDeleteTransform(reference);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(by_photo[i] & 0xffffffu, expected[i] & 0xffffffu) << i;
    EXPECT_NE(by_photo[0] & 0xffffffu, colours[0] & 0xffffffu);
}

// Every photo is shown for the display's profile from its first picture
// on, whichever photo came before, whether it is turned or shown as loaded,
// in the photo view and in the composite; without a display profile, as its
// own values.
TEST_F(ImageLoading, EveryPhotoIsShownForTheDisplaysProfile)
{
    MainWindow& w = *window;
    struct profile_closer {
        void operator()(void* p) const { cmsCloseProfile(p); }
    };
    using profile = std::unique_ptr<void, profile_closer>;
    profile const adobe(vg::load_adobe_rgb_profile());
    profile const srgb(cmsCreate_sRGBProfile());
    ASSERT_NE(adobe, nullptr);
    auto const write_shot = [&](QString const& name, void* shot_profile) {
        photo_image shot(40, 30, true);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                reinterpret_cast<std::uint32_t*>(shot.data_row(y))[x] = 0xff000000u | (x * 6) << 16 | (y * 8) << 8 | 200;
        shot.set_icc_profile(shot_profile);
        EXPECT_TRUE(shot.save(file(name), "PNG", 10, vg::save_libraries::freeimage, false, false, true));
        return file(name);
    };
    QString const adobe_photo = write_shot(QStringLiteral("a.png"), adobe.get());
    QString const srgb_photo = write_shot(QStringLiteral("b.png"), srgb.get());
    QString const mask = file(QStringLiteral("mask.png"));
    {
        QImage picture(40, 30, QImage::Format_Grayscale8);
        picture.fill(0);
        ASSERT_TRUE(picture.save(mask));
    }
    // A display of wider primaries than either photo.
    cmsCIExyY const white{0.3127, 0.3290, 1.0};
    cmsCIExyYTRIPLE const primaries{{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    if (w.display_profile != nullptr)
        cmsCloseProfile(w.display_profile);
    w.display_profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);

    auto const shown_colour = [&](void* photo_profile, std::uint32_t colour) {
        if (photo_profile == nullptr)
            return colour & 0xffffffu;
        cmsHTRANSFORM const t =
            cmsCreateTransform(photo_profile, TYPE_BGRA_8, w.display_profile, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        std::uint32_t out = 0;
        cmsDoTransform(t, &colour, &out, 1);
        cmsDeleteTransform(t);
        return out & 0xffffffu;
    };
    auto const expect_views = [&](void* photo_profile, std::string const& what) {
        ASSERT_TRUE(w.photo) << what;
        for (int mode : {0, 3}) {
            w.view_mode = mode;
            w.update_images();
            ASSERT_EQ(w.image_view.width(), 40) << what;
            for (int y = 0; y < 30; y += 7)
                for (int x = 0; x < 40; x += 9) {
                    std::uint32_t const p = reinterpret_cast<std::uint32_t const*>(w.photo.data_row(y))[x];
                    std::uint32_t const v = reinterpret_cast<std::uint32_t const*>(w.image_view.data_row(y))[x];
                    EXPECT_EQ(v & 0xffffffu, shown_colour(photo_profile, p)) << what << " view " << mode << " at " << x
                                                                             << "," << y;
                }
        }
        // The photo's own transform goes to the display too.
        if (photo_profile != nullptr) {
            std::uint32_t const colour = 0xffe01010u;
            std::uint32_t by_photo = 0;
            ASSERT_NE(w.photo.get_icc_profile_transform(), nullptr) << what;
            cmsDoTransform(w.photo.get_icc_profile_transform(), &colour, &by_photo, 1);
            EXPECT_EQ(by_photo & 0xffffffu, shown_colour(photo_profile, colour)) << what;
        }
    };

    w.load_photo(adobe_photo, false, false, false, false);
    ASSERT_TRUE(w.load_mask(mask, true, false, false, false));
    expect_views(adobe.get(), "first Adobe RGB photo");
    w.border_shrink(false, true);
    expect_views(adobe.get(), "first Adobe RGB photo after the border shrink");

    w.load_photo(srgb_photo, true, false, false, false);
    expect_views(srgb.get(), "sRGB photo");

    auto* dial = new vg_dial(-180, 180, 0);
    dial->setValue_float(5.0f, false);
    w.dial_rotation = dial;
    w.load_photo(adobe_photo, true, false, false, false);
    w.border_shrink(false, true);
    w.dial_rotation = nullptr;
    delete dial;
    w.border_shrink(false, true);
    expect_views(adobe.get(), "Adobe RGB photo again, turned and back");

    // No display profile: the photo's own values.
    cmsCloseProfile(w.display_profile);
    w.display_profile = nullptr;
    w.load_photo(srgb_photo, true, false, false, false);
    expect_views(nullptr, "sRGB photo without a display profile");
    w.load_photo(adobe_photo, true, false, false, false);
    expect_views(nullptr, "Adobe RGB photo without a display profile");
}

TEST_F(ImageLoading, MovingTheWindowReportsItsScreen)
{
    MainWindow& w = *window;
    vg::display_services const saved = w.monitor_profile.services;
    int asked = 0;
    w.monitor_profile.services.screen_number = [&](QWidget* shown) {
        ++asked;
        EXPECT_EQ(shown, &w);
        return 0;
    };
    QMoveEvent moved(QPoint(30, 40), QPoint(10, 10));
    QApplication::sendEvent(&w, &moved);
    w.monitor_profile.services = saved;
    EXPECT_EQ(asked, 1);
}

TEST_F(ImageLoading, CommandLineFilesAreLoadedByTheConstructor)
{
    QImage const photo = photo_file(QStringLiteral("b_photo.png"), 21);
    // The name sorting first is the photo.
    QString const photo_path = file(QStringLiteral("b_photo.png"));
    QString const mask_path = file(QStringLiteral("c_mask.png"));
    std::unique_ptr<MainWindow> started(build_window({QStringLiteral("halvern"), photo_path, mask_path}));
    EXPECT_TRUE(started->photo_path.isEmpty());  // the second file does not exist

    photo_file(QStringLiteral("c_mask.png"), 23);
    started.reset(build_window({QStringLiteral("halvern"), mask_path, photo_path}));
    EXPECT_EQ(started->photo_path, photo_path);
    EXPECT_EQ(started->mask_path, mask_path);
    expect_pixels(started->photo_original, photo);
    EXPECT_EQ(started->mask_photo.bytes_per_pixel(), 1);
    // The mask loader read the subject's side file: none, so a neutral layer.
    EXPECT_EQ(started->brush_layer.width(), photo.width());
    EXPECT_EQ(started->brush_layer.data()[0], 127);
}

// A subject visited again: its mask shot's side file names a background, a
// LUT, the photo's scale over the background, an output rectangle and a
// polygon, and loading photo and mask brings all of them back into the view.
TEST_F(ImageLoading, SideFileBringsBackTheSubjectsBackgroundLutOutputAndPolygons)
{
    MainWindow& w = *window;
    box_watch boxes;
    QString const photo = file(QStringLiteral("shot.png"));
    photo_file(QStringLiteral("shot.png"), 7, 40, 30);
    QImage mask_picture(40, 30, QImage::Format_ARGB32);
    mask_picture.fill(0xffffffffu);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            mask_picture.setPixel(x, y, 0xff000000u);
    QString const mask = file(QStringLiteral("mask.png"));
    write_file(mask, png_bytes(mask_picture));
    QString const background = file(QStringLiteral("backdrop.png"));
    photo_file(QStringLiteral("backdrop.png"), 9, 80, 60);
    QString const lut = file(QStringLiteral("inverse.cube"));
    write_file(lut, "LUT_3D_SIZE 2\n1 1 1\n0 1 1\n1 0 1\n0 0 1\n1 1 0\n0 1 0\n1 0 0\n0 0 0\n");

    brush_file::record stored;
    stored.background_type = 3;
    stored.shrink_mask = true;  // else the recomposition takes the whole photo
    stored.paths = brush_file::file_paths{background, lut};
    stored.optimizer = brush_file::optimizer_points{0.0f, 1.0f, 0.5f};
    stored.photo_scale = 0.5f;
    stored.output_rect = brush_file::rect_edges{2, 30, 3, 20};
    stored.polygons = std::vector<brush_file::mask_polygon>{{{{0.0f, 0.0f}, {0.5f, 0.5f}}, true}};
    vg::image_unified_w8 brush(40, 30, false);
    std::memset(brush.data(), 127, 40 * 30);
    QString const side = file(QStringLiteral("mask.brush"));
    ASSERT_TRUE(brush_file::write_side_file(side, &brush, nullptr, brush_file::description_text(stored)));

    // The studio's backdrop is up already, as after the settings restore:
    // the scale is placed over it before the side file names it again.
    w.load_photo(photo, true, true, true, false);
    w.load_background(background, true, false);
    ASSERT_TRUE(w.background_display);
    ASSERT_TRUE(w.load_mask(mask, true, true, true, false));
    EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(QStringLiteral(", ")).toStdString();

    EXPECT_EQ(w.le_file_background->text(), background);
    EXPECT_EQ(w.background.width(), 80);
    EXPECT_EQ(w.le_file_lut->text(), lut);
    EXPECT_EQ(w.lut.edge_length(), 2u);
    EXPECT_EQ(w.rect_output, QRectF(2, 3, 28, 17));
    EXPECT_EQ(w.last_brush_file, side);

    // The mask shot is aligned, the polygon drawn into its layer.
    EXPECT_EQ(w.image_mask_rotated.width(), 40);
    EXPECT_EQ(w.image_mask_rotated.height(), 30);
    ASSERT_EQ(w.polygons.size(), 1u);
    ASSERT_EQ(w.image_mask_polygons.width(), 40);
    EXPECT_EQ(w.image_mask_polygons.data_row(5)[5], 255);
    EXPECT_EQ(w.image_mask_polygons.data_row(25)[35], 127);

    // The composite over the backdrop is what the main view shows.
    EXPECT_EQ(w.view_mode, 3);
    EXPECT_GT(w.image_view.width(), 0);

    // The next subject has no side file: the LUT and backdrop stay, the
    // polygons of the last subject are kept.
    QString const next_mask = file(QStringLiteral("mask2.png"));
    write_file(next_mask, png_bytes(mask_picture));
    ASSERT_TRUE(w.load_mask(next_mask, true, true, true, false));
    EXPECT_EQ(w.le_file_lut->text(), lut);
    EXPECT_EQ(w.polygons.size(), 1u);
    EXPECT_TRUE(w.last_brush_file.isEmpty());
    w.le_file_mask->clear();
}

// A shot decoded for a mask is grey (a mask's decode turns a colour JPEG
// grey on the way): the same file loaded later as the photo keeps its
// colours, whether it was decoded ahead as a pair's mask shot, loaded as
// the mask (and buffered as one) or handed over grey.
TEST_F(ImageLoading, ShotOnceTakenForAMaskKeepsItsColoursAsThePhoto)
{
    MainWindow& w = *window;
    ASSERT_TRUE(w.mask_file_variant);
    w.image_buffer_limit = std::int64_t{64} << 20;
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 30));
    for (char const* name : {"s1_a.jpg", "s2_a.jpg", "s3_a.jpg"})
        ASSERT_TRUE(picture.save(file(QString::fromLatin1(name)), "JPEG", 95));
    auto expect_colours = [&w](char const* how) {
        ASSERT_TRUE(w.photo_original) << how;
        ASSERT_EQ(w.photo_original.bytes_per_pixel(), 4) << how;
        QRgb const centre = reinterpret_cast<QRgb const*>(w.photo_original.data_row(8))[12];
        EXPECT_GT(qRed(centre), 150) << how;
        EXPECT_LT(qGreen(centre), 90) << how;
    };

    w.decode_pair_ahead(file(QStringLiteral("s3_a.jpg")), file(QStringLiteral("s1_a.jpg")));
    w.load_photo(file(QStringLiteral("s1_a.jpg")), false, false, false, false);
    expect_colours("decoded ahead as a mask shot");

    ASSERT_TRUE(w.load_mask(file(QStringLiteral("s2_a.jpg")), false, false, false, false));
    ASSERT_TRUE(w.load_mask(file(QStringLiteral("s3_a.jpg")), false, false, false, false));
    w.load_photo(file(QStringLiteral("s2_a.jpg")), false, false, false, false);
    expect_colours("loaded as the mask before");

    image_file_loading::file_state const before = image_file_loading::file_state::of(file(QStringLiteral("s3_a.jpg")));
    photo_image grey;
    {
        vg::image_freeimage::grey_stays_grey const as_a_mask;
        grey = image_file_loading::load_image_with_file_kind(file(QStringLiteral("s3_a.jpg")), false, false, true);
    }
    ASSERT_EQ(grey.bytes_per_pixel(), 1);
    image_file_loading::hand_over(file(QStringLiteral("s3_a.jpg")), std::move(grey), before, true);
    w.load_photo(file(QStringLiteral("s3_a.jpg")), false, false, false, false);
    expect_colours("handed over grey");
    image_file_loading::forget_handed_over();
    w.shots_ahead.drop();
}
