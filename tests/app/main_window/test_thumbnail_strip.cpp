// The thumbnail strip: which buttons a folder gives, how they look and what
// a click loads, and the thumbnails read from a folder's side files, against
// real files and the real exiftool. One window serves the suite.

#include "files/brush_record.h"
#include "files/image_buffer.h"
#include "files/side_file.h"
#include "files/side_file_writer.h"
#include "main_window/main_window.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/widget_thumbnail.h"

#include "app/support/main_window_builder.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

using path_pair = std::pair<QString, QString>;

void write_png(QString const& path, int width, int height, QRgb colour = 0xff808080u)
{
    QImage picture(width, height, QImage::Format_ARGB32);
    picture.fill(colour);
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
}

class ThumbnailStrip : public ::testing::Test {
protected:
    static void SetUpTestSuite() { window = test_support::build_main_window().release(); }
    static void TearDownTestSuite() { test_support::end_shared_window(window); }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        w().image_buffer.clear();
        w().brush_cache.clear();
    }

    static MainWindow& w() { return *window; }

    QString file(QString const& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString folder(QString const& name) const
    {
        QDir(dir.path()).mkpath(name);
        return file(name) + QLatin1Char('/');
    }

    // The window's current subject as the loaders leave it, without loading.
    static void point_at(QString const& photo, QString const& mask)
    {
        w().le_file_photo->setText(photo);
        w().le_file_mask->setText(mask);
        w().photo_folder = QFileInfo(photo).absolutePath() + QLatin1Char('/');
        w().mask_folder = QFileInfo(mask).absolutePath() + QLatin1Char('/');
    }

    static std::vector<widget_thumbnail*> buttons()
    {
        std::vector<widget_thumbnail*> found;
        for (int i = 0; i < w().thumbnail_layout->count(); ++i)
            if (auto* b = qobject_cast<widget_thumbnail*>(w().thumbnail_layout->itemAt(i)->widget()))
                found.push_back(b);
        return found;
    }

    static std::vector<path_pair> button_pairs()
    {
        std::vector<path_pair> pairs;
        for (widget_thumbnail* b : buttons())
            pairs.emplace_back(b->photo_path, b->mask_path);
        return pairs;
    }

    static MainWindow* window;
    QTemporaryDir dir;
};

MainWindow* ThumbnailStrip::window = nullptr;

// Gives `path` the time a camera would have given it, `seconds` into a
// session.
void touch_at(QString const& path, int seconds)
{
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 1700000000 + seconds;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST_F(ThumbnailStrip, FoldersArePairedIntoButtons)
{
    // Separate folders of as many shots: by position in code-unit order; a
    // hidden mask gets no button.
    QString const photos = folder(QStringLiteral("photos"));
    QString const masks = folder(QStringLiteral("masks"));
    for (QString const name : {"p1", "p3", "P2"})
        write_png(photos + name + QStringLiteral(".png"), 4, 3);
    for (QString const name : {"m3", "m1", "m2", ".m0"})
        write_png(masks + name + QStringLiteral(".png"), 4, 3);
    QFile(masks + QStringLiteral("m1.brush")).open(QIODevice::WriteOnly);
    point_at(photos + QStringLiteral("p1.png"), masks + QStringLiteral("m1.png"));
    w().update_thumbnails();
    EXPECT_EQ(button_pairs(), (std::vector<path_pair>{{photos + "P2.png", masks + "m1.png"},
                                                      {photos + "p1.png", masks + "m2.png"},
                                                      {photos + "p3.png", masks + "m3.png"}}));
    // Two photos more, and neither names nor times (the mask shots all of
    // one second, long before the photos) tell which mask shot is whose: no
    // button rather than a photo with another subject's mask shot.
    for (QString const name : {"p5", "p4"})
        write_png(photos + name + QStringLiteral(".png"), 4, 3);
    for (QString const name : {"m3", "m1", "m2"})
        touch_at(masks + name + QStringLiteral(".png"), 100);
    w().update_thumbnails();
    EXPECT_TRUE(button_pairs().empty());

    // Folders that give a subject's two shots one name: a photo whose mask
    // shot is gone gets no button, the later ones keep their own.
    QString const named_photos = folder(QStringLiteral("named_photos"));
    QString const named_masks = folder(QStringLiteral("named_masks"));
    for (QString const name : {"s1", "s2", "s3"}) {
        write_png(named_photos + name + QStringLiteral(".png"), 4, 3);
        if (name != QLatin1String("s2"))
            write_png(named_masks + name + QStringLiteral(".png"), 4, 3);
    }
    point_at(named_photos + QStringLiteral("s1.png"), named_masks + QStringLiteral("s1.png"));
    w().update_thumbnails();
    EXPECT_EQ(button_pairs(), (std::vector<path_pair>{{named_photos + "s1.png", named_masks + "s1.png"},
                                                      {named_photos + "s3.png", named_masks + "s3.png"}}));

    // One folder whose names tell nothing, met whole with six shots, then a
    // seventh lands: the subjects met whole keep their pairs, (1, 2), (3, 4),
    // (5, 6); the seventh, waiting for its partner, is left out.
    QString const shared = folder(QStringLiteral("shared"));
    for (int i = 1; i <= 6; ++i) {
        write_png(shared + QStringLiteral("s%1.png").arg(i), 4, 3);
        touch_at(shared + QStringLiteral("s%1.png").arg(i), (i - 1) / 2 * 30 + (i - 1) % 2);
    }
    point_at(shared + QStringLiteral("s3.png"), shared + QStringLiteral("s4.png"));
    w().update_thumbnails();
    write_png(shared + QStringLiteral("s7.png"), 4, 3);
    touch_at(shared + QStringLiteral("s7.png"), 90);
    w().update_thumbnails();
    EXPECT_EQ(button_pairs(), (std::vector<path_pair>{{shared + "s1.png", shared + "s2.png"},
                                                      {shared + "s3.png", shared + "s4.png"},
                                                      {shared + "s5.png", shared + "s6.png"}}));
    // Six files pair up whole, without running past the end.
    QFile::remove(shared + QStringLiteral("s7.png"));
    w().update_thumbnails();
    EXPECT_EQ(buttons().size(), 3u);

    // The old buttons go with the rebuild.
    QPointer<widget_thumbnail> old = buttons().front();
    point_at(QString(), QString());
    w().update_thumbnails();
    EXPECT_TRUE(buttons().empty());
    EXPECT_TRUE(old.isNull());
}

TEST_F(ThumbnailStrip, NamesAreBoldForBufferedPairsAndLongNamesRightAligned)
{
    QString const shared = folder(QStringLiteral("shared"));
    QString const long_name = QStringLiteral("a_very_long_file_name_from_the_camera_0001");
    for (QString const& name : {QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("b1"), QStringLiteral("b2"),
                               long_name, long_name + QStringLiteral("m")})
        write_png(shared + name + QStringLiteral(".png"), 4, 3);
    auto buffer = [&](QString const& name, int kind) {
        MainWindow::buffered_image entry;
        entry.path = shared + name + QStringLiteral(".png");
        entry.kind = kind;
        w().image_buffer.push_back(std::move(entry));
    };
    buffer(QStringLiteral("a1"), buffered_photo);
    buffer(QStringLiteral("a2"), buffered_mask);
    buffer(QStringLiteral("b1"), buffered_photo);  // its mask is not buffered
    buffer(QStringLiteral("b2"), buffered_photo);  // buffered, but as a photo
    point_at(shared + QStringLiteral("a1.png"), shared + QStringLiteral("a2.png"));
    // A window built later, with an empty buffer, is not the one asked.
    std::unique_ptr<MainWindow> later = test_support::build_main_window();
    ASSERT_EQ(MainWindow::instance, later.get());
    w().update_thumbnails();

    std::vector<widget_thumbnail*> const b = buttons();
    ASSERT_EQ(b.size(), 3u);
    ASSERT_EQ(b[0]->label->text(), QStringLiteral("a1"));
    EXPECT_TRUE(b[0]->label->font().bold());
    ASSERT_EQ(b[2]->label->text(), QStringLiteral("b1"));
    EXPECT_FALSE(b[2]->label->font().bold());
    EXPECT_EQ(b[0]->label->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    ASSERT_EQ(b[1]->label->text(), long_name);
    EXPECT_FALSE(b[1]->label->font().bold());
    EXPECT_EQ(b[1]->label->alignment(), Qt::AlignRight);
    EXPECT_EQ(b[1]->size(), QSize(85, 76));
    EXPECT_EQ(b[1]->label->size(), QSize(75, 20));
    later.reset();
    MainWindow::instance = window;
}

TEST_F(ThumbnailStrip, ButtonPaintsItsThumbnailOverTheViewsBackground)
{
    QString const photo = file(QStringLiteral("tall.png"));
    QString const mask = file(QStringLiteral("tall_mask.png"));
    QImage red(30, 50, QImage::Format_ARGB32);
    red.fill(qRgb(255, 0, 0));
    w().brush_cache[brush_file::thumbnail_key(mask)] = red;
    w().view->background_type = 2;
    w().le_file_photo->setText(file(QStringLiteral("other.png")));

    widget_thumbnail button(photo, mask, nullptr);
    // 30 x 50: drawn at 30 x 50, centred, 10 pixels below the middle.
    QImage picture = button.grab().toImage();
    EXPECT_EQ(picture.pixel(27 + 15, 23 + 25), qRgb(255, 0, 0));
    EXPECT_EQ(picture.pixel(27, 23), qRgb(255, 0, 0));
    EXPECT_NE(picture.pixel(26, 40), qRgb(255, 0, 0));
    EXPECT_NE(picture.pixel(1, 1), qRgb(198, 213, 210));

    // The current subject gets a frame; an empty thumbnail ends the paint
    // after it.
    w().le_file_photo->setText(photo);
    w().brush_cache[brush_file::thumbnail_key(mask)] = QImage();
    picture = button.grab().toImage();
    EXPECT_EQ(picture.pixel(0, 38), qRgb(198, 213, 210));
    EXPECT_NE(picture.pixel(27 + 15, 23 + 25), qRgb(255, 0, 0));
    w().view->background_type = 0;
}

TEST_F(ThumbnailStrip, ClickLeavesTheSubjectAndLoadsThePair)
{
    QString const shared = folder(QStringLiteral("pairs"));
    write_png(shared + QStringLiteral("1.png"), 8, 6);
    write_png(shared + QStringLiteral("2.png"), 8, 6, 0xff000000u);
    write_png(shared + QStringLiteral("3.png"), 10, 6);
    write_png(shared + QStringLiteral("4.png"), 10, 6, 0xff000000u);
    w().load_photo(shared + QStringLiteral("1.png"), false, false, true, false);
    ASSERT_TRUE(w().load_mask(shared + QStringLiteral("2.png"), true, true, true, false));
    w().markings_changed = true;
    QString const old_side_file = shared + QStringLiteral("2.brush");
    ASSERT_FALSE(QFileInfo::exists(old_side_file));

    std::vector<widget_thumbnail*> const b = buttons();
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(b[1]->photo_path, shared + QStringLiteral("3.png"));
    QPointer<widget_thumbnail> const clicked = b[1];
    QPointer<widget_thumbnail> const other = b[0];
    QTest::mouseClick(b[1], Qt::LeftButton);
    // The folder is as it was: the load keeps the strip's buttons.
    ASSERT_FALSE(clicked.isNull());
    EXPECT_FALSE(clicked->click_running);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(clicked.isNull());
    EXPECT_FALSE(other.isNull());

    brush_file::side_files().wait_for_all();
    EXPECT_TRUE(QFileInfo::exists(old_side_file));
    EXPECT_EQ(w().le_file_photo->text(), shared + QStringLiteral("3.png"));
    EXPECT_EQ(w().le_file_mask->text(), shared + QStringLiteral("4.png"));
    EXPECT_EQ(w().photo.width(), 10);
    EXPECT_EQ(w().image_mask_rotated.width(), 10);
    // The mask's load read the new subject's side file and recomposed.
    EXPECT_EQ(w().brush_path, shared + QStringLiteral("4.brush"));
    EXPECT_EQ(w().image_view.width(), 10);
    // The subject a step forward opens (the folder wraps round) is decoded
    // while this one is looked at.
    EXPECT_TRUE(w().shots_ahead.holds(shared + QStringLiteral("1.png")));
    EXPECT_TRUE(w().shots_ahead.holds(shared + QStringLiteral("2.png")));
    // The strip still shows both pairs, and its buttons are shown.
    ASSERT_EQ(buttons().size(), 2u);
    EXPECT_EQ(buttons()[1], clicked.data());
    EXPECT_EQ(buttons()[0]->isVisible(), w().thumbnail_area->isVisible());
    EXPECT_TRUE(buttons()[0]->isVisibleTo(w().thumbnail_area));
}

// What a fresh strip shows: every button's pair, name, weight and alignment.
struct button_look {
    QString photo;
    QString mask;
    QString name;
    bool bold;
    Qt::Alignment alignment;
    bool operator==(button_look const& o) const
    {
        return photo == o.photo && mask == o.mask && name == o.name && bold == o.bold && alignment == o.alignment;
    }
};

// A strip changes by the pairs that changed: the buttons of the others stay
// (the same widgets), and the strip is what a fresh build would show.
TEST_F(ThumbnailStrip, StripChangesByWhatChangedAndMatchesAFreshBuild)
{
    auto looks = [] {
        std::vector<button_look> all;
        for (widget_thumbnail* b : buttons())
            all.push_back({b->photo_path, b->mask_path, b->label->text(), b->label->font().bold(),
                           b->label->alignment()});
        return all;
    };
    // The strip now against one built from nothing.
    auto fresh = [&] {
        std::vector<button_look> const now = looks();
        while (QLayoutItem* item = w().thumbnail_layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        w().update_thumbnails();
        return now == looks();
    };
    auto buffer = [&](QString const& path, int kind) {
        MainWindow::buffered_image entry;
        entry.path = path;
        entry.kind = kind;
        w().image_buffer.push_back(std::move(entry));
    };

    QString const photos = folder(QStringLiteral("photos"));
    QString const masks = folder(QStringLiteral("masks"));
    for (int i = 1; i <= 5; ++i) {
        write_png(photos + QStringLiteral("s%1.png").arg(i), 4, 3);
        write_png(masks + QStringLiteral("s%1.png").arg(i), 4, 3);
    }
    point_at(photos + QStringLiteral("s1.png"), masks + QStringLiteral("s1.png"));
    w().update_thumbnails();
    ASSERT_EQ(buttons().size(), 5u);

    struct change {
        char const* what;
        std::function<void()> make;
        std::size_t buttons;
        std::size_t kept;  // old buttons still in the strip, in front
        std::size_t bold;
    };
    QString const long_name = QStringLiteral("s9_a_very_long_file_name_from_the_camera_0001");
    std::vector<change> const changes{
        {"a pair lands after the last",
         [&] {
             write_png(photos + QStringLiteral("s6.png"), 4, 3);
             write_png(masks + QStringLiteral("s6.png"), 4, 3);
         },
         6, 5, 0},
        {"its photo alone lands first", [&] { write_png(photos + QStringLiteral("s7.png"), 4, 3); }, 6, 6, 0},
        {"the current pair goes into the buffer",
         [&] {
             buffer(photos + QStringLiteral("s2.png"), buffered_photo);
             buffer(masks + QStringLiteral("s2.png"), buffered_mask);
             point_at(photos + QStringLiteral("s2.png"), masks + QStringLiteral("s2.png"));
         },
         6, 6, 1},
        {"a long-named pair lands",
         [&] {
             write_png(masks + QStringLiteral("s7.png"), 4, 3);
             write_png(photos + long_name + QStringLiteral(".png"), 4, 3);
             write_png(masks + long_name + QStringLiteral(".png"), 4, 3);
             buffer(photos + long_name + QStringLiteral(".png"), buffered_photo);
             buffer(masks + long_name + QStringLiteral(".png"), buffered_mask);
         },
         8, 6, 2},
        {"the buffer lets go of them", [&] { w().image_buffer.clear(); }, 8, 8, 0},
        {"a mask shot in the middle goes: its photo loses its button, the pairs after it stay",
         [&] { QFile::remove(masks + QStringLiteral("s3.png")); }, 7, 2, 0},
    };
    for (change const& c : changes) {
        SCOPED_TRACE(c.what);
        std::vector<QPointer<widget_thumbnail>> before;
        for (widget_thumbnail* b : buttons())
            before.emplace_back(b);
        c.make();
        w().update_thumbnails();
        std::vector<widget_thumbnail*> const after = buttons();
        ASSERT_EQ(after.size(), c.buttons);
        std::size_t kept = 0;
        while (kept < before.size() && kept < after.size() && before[kept] == after[kept])
            ++kept;
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(after.begin(), after.end(),
                                                         [](widget_thumbnail* b) { return b->label->font().bold(); })),
                  c.bold);
        EXPECT_TRUE(fresh());
    }
    // A change under a click: the clicked button leaves the strip, out of
    // sight, and goes once control returns to the event loop.
    QPointer<widget_thumbnail> const clicked = buttons()[2];
    ASSERT_EQ(clicked->photo_path, photos + QStringLiteral("s4.png"));
    QFile::remove(masks + QStringLiteral("s4.png"));
    clicked->click_running = true;
    w().update_thumbnails();
    ASSERT_FALSE(clicked.isNull());
    EXPECT_FALSE(clicked->isVisibleTo(w().thumbnail_area));
    std::vector<widget_thumbnail*> const left = buttons();
    EXPECT_TRUE(std::find(left.begin(), left.end(), clicked.data()) == left.end());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(clicked.isNull());
}

TEST_F(ThumbnailStrip, CurrentButtonIsScrolledIntoView)
{
    QString const many = folder(QStringLiteral("many"));
    for (int i = 0; i < 40; ++i)
        write_png(many + QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0')), 4, 3);
    w().resize(900, 700);
    w().show();
    point_at(many + QStringLiteral("f38.png"), many + QStringLiteral("f39.png"));
    w().update_thumbnails();
    QScrollBar* bar = w().thumbnail_area->horizontalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 2000));
    widget_thumbnail* last = buttons().back();
    ASSERT_EQ(last->photo_path, many + QStringLiteral("f38.png"));
    QRect const shown(last->mapTo(w().thumbnail_area->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(w().thumbnail_area->viewport()->rect().contains(shown));
    w().hide();
}

TEST_F(ThumbnailStrip, SideFileThumbnailsAreReadOnceAsTheirButtonsArePainted)
{
    // A side file as the window writes it, with the subject's thumbnail.
    QString const source = folder(QStringLiteral("source"));
    write_png(source + QStringLiteral("p.png"), 8, 6, 0xff2040c0u);
    write_png(source + QStringLiteral("m.png"), 8, 6, 0xffffffffu);
    w().load_photo(source + QStringLiteral("p.png"), false, false, true, false);
    ASSERT_TRUE(w().load_mask(source + QStringLiteral("m.png"), true, true, true, false));
    w().rect_subject = QRect(1, 1, 6, 4);
    w().markings_changed = true;
    w().save_brush(false, QString());
    brush_file::side_files().wait_for_all();
    QImage const written = w().brush_cache[brush_file::thumbnail_key(source + QStringLiteral("m.png"))];
    ASSERT_FALSE(written.isNull());

    // In a folder of its own, beside a side file without a record and one
    // whose record holds no thumbnail.
    QString const other = folder(QStringLiteral("other"));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("m.brush"), other + QStringLiteral("x.brush")));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("m.brush"), other + QStringLiteral("broken.brush")));
    ASSERT_TRUE(vg::exiftool::write_tags(other + QStringLiteral("broken.brush"),
                                         {{QStringLiteral("Description"), QStringLiteral("no record")}}));
    ASSERT_TRUE(QFile::copy(source + QStringLiteral("m.brush"), other + QStringLiteral("short.brush")));
    vg::packet few;
    few.int8_values = {66};
    few.string_values = {std::string(), std::string(), "end"};
    ASSERT_TRUE(vg::exiftool::write_tags(
        other + QStringLiteral("short.brush"),
        {{QStringLiteral("Description"), QString::fromStdString(brush_file::hex_text(few.serialize(false)))}}));
    write_png(other + QStringLiteral("x.png"), 8, 6);
    write_png(other + QStringLiteral("y.png"), 8, 6);

    // Opening the folder reads nothing yet; a button painted for the first
    // time asks for its side file's thumbnail, which is read from the event
    // loop. Side files without a record or a thumbnail give none.
    w().brush_cache.clear();
    int const before = vg::exif_response::next_id();
    w().load_thumbnails(other + QStringLiteral("x.png"));
    EXPECT_EQ(vg::exif_response::next_id(), before);
    EXPECT_TRUE(w().brush_cache.empty());
    QString const key = brush_file::thumbnail_key(other + QStringLiteral("x.png"));
    widget_thumbnail shown(other + QStringLiteral("x.png"), other + QStringLiteral("x.png"), w().thumbnail_area->widget());
    shown.grab();
    for (QString const name : {"broken", "short", "y"})
        w().want_side_file_thumbnail(brush_file::thumbnail_key(other + name + QStringLiteral(".png")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w().side_file_thumbnails_wanted.empty(); }, 10000));
    EXPECT_GT(vg::exif_response::next_id(), before);
    ASSERT_EQ(w().brush_cache.size(), 1u);
    QImage const read = w().brush_cache[key];
    EXPECT_EQ(read.size(), written.size());
    EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), written.convertToFormat(QImage::Format_ARGB32));

    // Painted again, or another file of the folder opened: exiftool is
    // asked nothing more.
    int const again = vg::exif_response::next_id();
    w().brush_cache.clear();
    shown.grab();
    w().load_thumbnails(other + QStringLiteral("y.png"));
    QTest::qWait(50);
    EXPECT_EQ(vg::exif_response::next_id(), again);
    EXPECT_TRUE(w().brush_cache.empty());

    // Another folder opened and this one again: read anew from the drive,
    // over what the window kept of it.
    w().load_thumbnails(source + QStringLiteral("p.png"));
    w().brush_cache[key] = QImage(3, 2, QImage::Format_ARGB32);
    w().load_thumbnails(other + QStringLiteral("x.png"));
    EXPECT_EQ(w().brush_cache.count(key), 0u);
    shown.grab();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w().brush_cache.count(key) == 1; }, 10000));
    EXPECT_EQ(w().brush_cache[key].size(), written.size());

    // Another window has read nothing yet: it reads the folder itself.
    std::unique_ptr<MainWindow> second = test_support::build_main_window();
    second->load_thumbnails(other + QStringLiteral("y.png"));
    second->want_side_file_thumbnail(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second->brush_cache.size() == 1u; }, 10000));
    MainWindow::instance = window;
}

// The variants without mask shots: one button per photo of the folder.
TEST(ThumbnailStripVariants, ChromaKeyAndAiButtons)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QString const folder = dir.path() + QLatin1Char('/');
    for (QString const& name : {QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")})
        write_png(folder + name + QStringLiteral(".png"), 4, 3);
    auto strip = [](MainWindow& w) {
        std::vector<widget_thumbnail*> found;
        for (int i = 0; i < w.thumbnail_layout->count(); ++i)
            found.push_back(qobject_cast<widget_thumbnail*>(w.thumbnail_layout->itemAt(i)->widget()));
        return found;
    };

    {
        // Chroma key: bold once the photo alone is buffered.
        std::unique_ptr<MainWindow> w = test_support::build_main_window(product_variant::chroma_key);
        MainWindow::buffered_image entry;
        entry.path = folder + QStringLiteral("c2.png");
        entry.kind = buffered_photo;
        w->image_buffer.push_back(std::move(entry));
        w->le_file_photo->setText(folder + QStringLiteral("c1.png"));
        w->photo_folder = folder;
        w->update_thumbnails();
        std::vector<widget_thumbnail*> const b = strip(*w);
        ASSERT_EQ(b.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            QString const photo = folder + QStringLiteral("c%1.png").arg(i + 1);
            EXPECT_EQ(b[i]->photo_path, photo);
            EXPECT_EQ(b[i]->mask_path, photo);
            EXPECT_EQ(b[i]->label->font().bold(), i == 1) << i;
        }
        w->le_file_photo->clear();
    }

    {
        // AI: a side file with a colour picture marks a calculated mask; the
        // status dot shows it, or a running task for the current photo.
        vg::image_unified_w8 brush(4, 3, false);
        std::memset(brush.data(), 127, 12);
        vg::image_unified_w8 mask = brush;
        mask.data()[0] = 255;
        ASSERT_TRUE(brush_file::write_side_file(folder + QStringLiteral("c1.brush"), &brush, &mask, "0142656E64"));
        ASSERT_TRUE(brush_file::write_side_file(folder + QStringLiteral("c2.brush"), &brush, nullptr, "0142656E64"));
        std::unique_ptr<MainWindow> w = test_support::build_main_window(product_variant::ai);
        w->le_file_photo->setText(folder + QStringLiteral("c2.png"));
        w->photo_folder = folder;
        w->update_thumbnails();
        std::vector<widget_thumbnail*> const b = strip(*w);
        ASSERT_EQ(b.size(), 3u);
        EXPECT_TRUE(b[0]->rgb_brush);
        EXPECT_FALSE(b[1]->rgb_brush);
        EXPECT_FALSE(b[2]->rgb_brush);
        EXPECT_EQ(b[0]->grab().toImage().pixel(10, 30), qRgb(0, 192, 0));
        EXPECT_EQ(b[2]->grab().toImage().pixel(10, 30), qRgb(192, 0, 0));
        w->ai_folder_running = 2;
        EXPECT_EQ(b[1]->grab().toImage().pixel(10, 30), qRgb(192, 192, 0));
        w->ai_folder_running = 0;
        w->ai_mask_ready = true;
        EXPECT_EQ(b[1]->grab().toImage().pixel(10, 30), qRgb(0, 192, 0));
        w->le_file_photo->clear();
    }
    vg::exiftool::shutdown();
}

}  // namespace
