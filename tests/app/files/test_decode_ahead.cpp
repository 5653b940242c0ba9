// Photos and mask shots decoded ahead of their load (as the folder export
// does for the next subject): what is handed over must be exactly what the
// loader would have decoded itself, and never a picture of a file that has
// changed since its decode began.

#include "files/decode_ahead.h"
#include "main_window/main_window.h"
#include "app/support/main_window_builder.h"
#include "app/support/shot_files.h"

#include <vg/widgets/lineedit.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using photo_image = vg::image_unified<vg::image_freeimage>;
using test_support::noisy_picture;
using test_support::png_bytes;
using test_support::write_file;

void expect_same_pixels(photo_image const& got, photo_image const& expected)
{
    ASSERT_TRUE(got);
    ASSERT_EQ(got.width(), expected.width());
    ASSERT_EQ(got.height(), expected.height());
    ASSERT_EQ(got.bytes_per_pixel(), expected.bytes_per_pixel());
    std::size_t const row_bytes = static_cast<std::size_t>(got.width()) * got.bytes_per_pixel();
    for (int y = 0; y < got.height(); ++y)
        ASSERT_EQ(std::memcmp(got.data_row(y), expected.data_row(y), row_bytes), 0) << "row " << y;
}

// A colour photo (RGB) and a grey mask shot, each decoded into its own
// working form (32-bit photo, 8-bit mask).
struct kind_case {
    decode_ahead::kind kind;
    char const* name;
    QImage::Format format;
};
kind_case const kinds[] = {
    {decode_ahead::photo, "photo.png", QImage::Format_RGB888},
    {decode_ahead::mask, "mask.png", QImage::Format_Grayscale8},
};

class DecodeAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        ASSERT_TRUE(dir.isValid());
        window = test_support::build_main_window();
        window->image_buffer_limit = 0;
    }

    QString file(QString const& name) const { return dir.filePath(name); }

    // Writes a noisy picture in the case's format; a new file under the
    // name, so that a reader of the old one keeps reading the old one.
    void write_shot(kind_case const& c, unsigned seed)
    {
        QString const temporary = file(QStringLiteral("next.png"));
        write_file(temporary, png_bytes(noisy_picture(40, 30, seed).convertToFormat(c.format)));
        ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file(c.name)).constData()),
                  0);
    }

    // The working form the window's own loader makes of the file.
    photo_image loaded(kind_case const& c)
    {
        if (c.kind == decode_ahead::photo) {
            window->load_photo(file(c.name), false, false, false, false);
            return window->photo_original;
        }
        window->load_mask(file(c.name), false, false, false, false);
        return window->mask_photo;
    }

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

TEST_F(DecodeAhead, HandsOverWhatTheLoaderWouldDecodeOnceAndOnlyForItsFileAndOrientation)
{
    for (kind_case const& c : kinds) {
        SCOPED_TRACE(c.name);
        write_shot(c, 7);
        photo_image const own = loaded(c);

        decode_ahead ahead;
        ahead.start(file(c.name), c.kind, true);
        std::optional<decode_ahead::decoded> taken = ahead.take(file(c.name), c.kind, true);
        ASSERT_TRUE(taken);
        expect_same_pixels(taken->image, own);
        EXPECT_EQ(taken->time, QFileInfo(file(c.name)).lastModified());
        EXPECT_EQ(taken->image.is_jpeg, own.is_jpeg);
        // Taken once: the slot is empty afterwards.
        EXPECT_FALSE(ahead.take(file(c.name), c.kind, true));

        // Another orientation choice, another file or the other kind: not
        // handed over, and the decode is dropped.
        ahead.start(file(c.name), c.kind, true);
        EXPECT_FALSE(ahead.take(file(c.name), c.kind, false));
        EXPECT_FALSE(ahead.take(file(c.name), c.kind, true));
        ahead.start(file(c.name), c.kind, true);
        EXPECT_FALSE(ahead.take(file(QStringLiteral("other.png")), c.kind, true));
        ahead.start(file(c.name), c.kind, true);
        decode_ahead::kind const other = c.kind == decode_ahead::photo ? decode_ahead::mask : decode_ahead::photo;
        EXPECT_FALSE(ahead.take(file(c.name), other, true));
    }
}

TEST_F(DecodeAhead, FileReplacedAfterItsDecodeBeganIsLoadedAfresh)
{
    for (kind_case const& c : kinds) {
        SCOPED_TRACE(c.name);
        write_shot(c, 1);
        QDateTime const first_time = QFileInfo(file(c.name)).lastModified();
        window->decoded_ahead = std::make_shared<decode_ahead>();
        window->decoded_ahead->start(file(c.name), c.kind, true);
        window->decoded_ahead->wait();

        // The camera delivers the shot again under the same name after the
        // old one was decoded: same size, a later time.
        write_shot(c, 2);
        QFile stamped(file(c.name));
        ASSERT_TRUE(stamped.open(QIODevice::ReadWrite));
        ASSERT_TRUE(stamped.setFileTime(first_time.addSecs(5), QFileDevice::FileModificationTime));
        stamped.close();

        photo_image const got = loaded(c);
        window->decoded_ahead.reset();
        photo_image const fresh = loaded(c);
        expect_same_pixels(got, fresh);
        // And it is the new picture, not the first one.
        QImage const second = noisy_picture(40, 30, 2).convertToFormat(c.format);
        ASSERT_EQ(got.width(), second.width());
        if (c.kind == decode_ahead::mask)
            EXPECT_EQ(got.data_row(0)[0], second.constScanLine(0)[0]);
        else
            EXPECT_EQ(got.data_row(0)[2], second.constScanLine(0)[0]);  // red: B, G, R, A in memory
    }
}
