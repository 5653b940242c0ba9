// The compositing run behind the window's image update: the view image in
// each view mode from a real photo and mask shot, the mask's enlargement and
// blur, the rectangles, the thumbnails, the subject bounds and the display
// colour table, and runs whose memory or sizes do not fit.

#include "compositing/pipeline.h"
#include "compositing/pipeline_run.h"
#include "files/image_file_loading.h"
#include "main_window/main_window.h"
#include "viewport/vg_dial.h"

#include "support/profile_fixtures.h"
#include "support/test_support.h"

#include <vg/core/cpu_features.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include "app/support/adobe_rgb_profile.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <lcms2.h>

#include <random>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

std::unique_ptr<MainWindow> build_window(product_variant variant)
{
    MainWindow::test_seams.variant = variant;
    MainWindow::test_seams.arguments = {"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

std::uint32_t photo_colour(int x, int y)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(x * 7 & 255) << 16) |
           (static_cast<std::uint32_t>(y * 13 & 255) << 8) | static_cast<std::uint32_t>((x + y) * 3 & 255);
}

vg::image_unified_freeimage photo_of(int w, int h)
{
    vg::image_unified_freeimage photo(std::in_place, w, h, vg::pixel_argb(0xFF000000u));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(photo.data_row(y));
        for (int x = 0; x < w; ++x)
            row[x] = photo_colour(x, y);
    }
    return photo;
}

// A back-lit mask shot: the subject (dark) fills the columns left of
// `subject_right`, the lit background the rest.
vg::image_unified_freeimage mask_shot_of(int w, int h, int subject_right)
{
    vg::image_unified_freeimage shot(std::in_place, w, h, vg::pixel_argb(0xFFFFFFFFu));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(shot.data_row(y));
        for (int x = 0; x < std::min(subject_right, w); ++x)
            row[x] = 0xFF000000u;
    }
    return shot;
}

// A window holding a photo and, in the photo-and-mask variant, a mask shot
// whose left half is the subject, as the loaders leave them.
std::unique_ptr<MainWindow> window_with_subject(int w, int h, int mask_w = -1, int mask_h = -1,
                                                product_variant variant = product_variant::photo_and_mask)
{
    auto window = build_window(variant);
    window->updates_suspended = false;
    window->photo_original = photo_of(w, h);
    window->photo = window->photo_original;
    window->photo_path = QStringLiteral("/photos/subject 1.tif");
    window->mask_path = QStringLiteral("/masks/subject 1.mask.tif");
    if (variant == product_variant::photo_and_mask) {
        int const mw = mask_w < 0 ? w : mask_w;
        int const mh = mask_h < 0 ? h : mask_h;
        window->mask_photo = mask_shot_of(mw, mh, mw / 2);
        window->update_image_mask_combined_rotated();
    }
    MainWindow::neutral_icc_lut(window->lut_icc);
    return window;
}

std::uint32_t view_pixel(vg::image_unified_crossbreed const& image, int x, int y)
{
    return reinterpret_cast<std::uint32_t const*>(image.impl.constScanLine(y))[x];
}

std::vector<std::uint32_t> pixels_of(vg::image_unified_crossbreed const& image)
{
    std::vector<std::uint32_t> all;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            all.push_back(view_pixel(image, x, y));
    return all;
}

std::vector<unsigned char> bytes_of(vg::image_unified_w8 const& plane)
{
    auto const* p = reinterpret_cast<unsigned char const*>(plane.data());
    return std::vector<unsigned char>(p, p + static_cast<std::size_t>(plane.width()) * plane.height());
}

class Pipeline : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        QSettings().clear();
        compositing::build_sse2().before_plane_allocation = nullptr;
        compositing::build_avx2().before_plane_allocation = nullptr;
    }
};

TEST_F(Pipeline, ViewImageInPhotoMaskAndCompositeModes)
{
    int const W = 37, H = 21;
    auto w = window_with_subject(W, H);
    struct row {
        int mode;
        std::uint32_t (*expected)(int x, int y, bool subject);
    };
    for (row const& each : {
             row{0, [](int x, int y, bool) { return photo_colour(x, y); }},
             row{1, [](int, int, bool subject) { return subject ? 0xFFFFFFFFu : 0xFF000000u; }},
             row{3, [](int x, int y, bool subject) { return subject ? photo_colour(x, y) : photo_colour(x, y) & 0xFFFFFFu; }},
         }) {
        SCOPED_TRACE(each.mode);
        w->view_mode = each.mode;
        w->update_images();
        ASSERT_EQ(w->image_view.width(), W);
        ASSERT_EQ(w->image_view.height(), H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(view_pixel(w->image_view, x, y), each.expected(x, y, x < W / 2)) << x << "," << y;
    }
    // The planes took the photo's size; the subject bounds follow the mask.
    EXPECT_EQ(w->brush_layer.width(), W);
    EXPECT_EQ(bytes_of(w->stains_layer), std::vector<unsigned char>(W * H, 127));
    w->border_shrink(false, true);
    EXPECT_EQ(w->rect_subject, QRect(QPoint(0, 0), QPoint(W / 2 - 1, H - 1)));

    // View mode 2 shows no view image.
    w->view_mode = 2;
    w->update_images();
    EXPECT_TRUE(w->image_view.impl.isNull());
}

// The same subject read from files by the loaders gives the same view.
TEST_F(Pipeline, ViewOfAPhotoAndMaskShotLoadedFromFiles)
{
    int const W = 37, H = 21;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage photo(W, H, QImage::Format_RGB32);
    QImage shot(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            photo.setPixel(x, y, photo_colour(x, y));
            shot.setPixel(x, y, x < W / 2 ? 0xFF000000u : 0xFFFFFFFFu);
        }
    QString const photo_path = dir.filePath(QStringLiteral("subject.png"));
    QString const mask_path = dir.filePath(QStringLiteral("subject_mask.png"));
    ASSERT_TRUE(photo.save(photo_path, "PNG"));
    ASSERT_TRUE(shot.save(mask_path, "PNG"));

    auto w = build_window(product_variant::photo_and_mask);
    if (w->le_file_photo == nullptr)
        w->le_file_photo = new vg::lineedit(QString(), w.get());
    if (w->le_file_mask == nullptr)
        w->le_file_mask = new vg::lineedit(QString(), w.get());
    w->updates_suspended = false;
    w->load_photo(photo_path, false, false, false, false);
    ASSERT_TRUE(w->load_mask(mask_path, false, false, false, false));
    MainWindow::neutral_icc_lut(w->lut_icc);
    ASSERT_EQ(w->photo.width(), W);
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        w->view_mode = mode;
        w->update_images();
        ASSERT_EQ(w->image_view.width(), W);
        ASSERT_EQ(w->image_view.height(), H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                bool const subject = x < W / 2;
                std::uint32_t const expected =
                    mode == 0   ? photo_colour(x, y)
                    : mode == 1 ? (subject ? 0xFFFFFFFFu : 0xFF000000u)
                                : (subject ? photo_colour(x, y) : photo_colour(x, y) & 0xFFFFFFu);
                ASSERT_EQ(view_pixel(w->image_view, x, y), expected) << x << "," << y;
            }
    }
    w->le_file_mask->clear();
}

TEST_F(Pipeline, BothBuildsMakeTheSameViewImage)
{
    if (!simd_availability::instance().avx2)
        GTEST_SKIP() << "no AVX2 here";
    auto w = window_with_subject(67, 19);
    w->update_images();  // planes at the photo's size
    w->mask_shift = QPoint(3, -2);
    auto* brush = reinterpret_cast<unsigned char*>(w->brush_layer.data());
    for (int i = 0; i < 67 * 19; i += 5)
        brush[i] = static_cast<unsigned char>(i * 11);
    w->b_mask_border = new vg::button_dark(w.get());
    w->b_mask_border->setCheckable(true);
    w->b_mask_border->setChecked(true);
    for (int mode : {0, 1, 3}) {
        SCOPED_TRACE(mode);
        std::vector<std::uint32_t> results[2];
        for (int build = 0; build < 2; ++build) {
            MainWindow::update_images_parameters p;
            p.rect_update = QRect();
            p.window = w.get();
            p.image_photo = {reinterpret_cast<vg::pixel_argb*>(w->photo.data_row(0)), 67, 19, 0};
            p.image_mask_rotated = &w->image_mask_rotated;
            p.image_mask_stains = &w->stains_layer;
            p.image_mask_optimized = &w->image_mask_optimized;
            p.image_mask_brush = &w->brush_layer;
            p.image_mask_polygons = &w->image_mask_polygons;
            p.image_output = &w->image_view;
            p.rect_output = QRectF(2.5, 1, 50, 15);
            p.view_mode = mode;
            (build == 0 ? update_images_sse2 : update_images_avx2)(p, false);
            results[build] = pixels_of(w->image_view);
        }
        ASSERT_FALSE(results[0].empty());
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST_F(Pipeline, UpdateRectangleIsClampedToThePhoto)
{
    struct row {
        QRect given;
        QRect expected;
    };
    for (row const& each : {
             row{QRect(), QRect(QPoint(0, 0), QPoint(99, 99))},
             row{QRect(QPoint(-5, 0), QPoint(10, 10)), QRect(QPoint(0, 0), QPoint(15, 10))},
             row{QRect(QPoint(90, 95), QPoint(120, 130)), QRect(QPoint(90, 95), QPoint(99, 99))},
             row{QRect(QPoint(-200, -200), QPoint(-100, -100)), QRect(QPoint(0, 0), QPoint(99, 99))},
             row{QRect(QPoint(2000000000, 5), QPoint(2147483647, 6)), QRect(QPoint(99, 5), QPoint(99, 6))},
         }) {
        SCOPED_TRACE(each.given.left());
        EXPECT_EQ(compositing::detail::clamped_update_rect(each.given, 100, 100), each.expected);
    }
}

TEST_F(Pipeline, MaskOfAnotherSizeShowsTheResolutionWarning)
{
    for (int mask_width : {120, 100}) {
        auto w = window_with_subject(100, 100, mask_width, 100);
        w->label_resolution_warning = new vg::label(QStringLiteral("warning"), w.get());
        w->label_resolution_warning->hide();
        w->view_mode = 3;
        w->update_images();
        EXPECT_EQ(!w->label_resolution_warning->isHidden(), mask_width != 100) << mask_width;
    }
}

// A mask kernel over an output that could not be had writes nothing: the
// output stays null (and the process alive under the address checker).
TEST_F(Pipeline, OutputThatCouldNotBeAllocatedIsLeftEmpty)
{
    auto w = window_with_subject(10, 10, -1, -1, product_variant::chroma_key);
    w->image_view = vg::image_unified_crossbreed(10, 10, true);
    std::uint32_t small[4] = {};
    vg::image_unified_crossbreed output;
    vg::image_unified_w8 planes[5];
    for (int mode : {1, 3, 0}) {
        MainWindow::update_images_parameters p;
        p.window = w.get();
        // Far too large for one picture: the output cannot be made.
        p.image_photo = {reinterpret_cast<vg::pixel_argb*>(small), 600000000, 2, 0};
        p.image_mask_rotated = &planes[0];
        p.image_mask_stains = &planes[1];
        p.image_mask_optimized = &planes[2];
        p.image_mask_brush = &planes[3];
        p.image_mask_polygons = &planes[4];
        p.image_output = &output;
        p.view_mode = mode;
        test_support::on_next_modal([](QWidget* box) { box->close(); });
        update_images_sse2(p, false);
        EXPECT_TRUE(output.impl.isNull()) << mode;
        for (auto const& plane : planes)
            EXPECT_EQ(plane.width(), 0);
    }
}

void throw_bad_alloc()
{
    throw std::bad_alloc();
}

TEST_F(Pipeline, FailedAllocationEmptiesTheViewAndKeepsTheWindow)
{
    auto w = window_with_subject(30, 20);
    w->view_mode = 3;
    compositing::build_sse2().before_plane_allocation = throw_bad_alloc;
    compositing::build_avx2().before_plane_allocation = throw_bad_alloc;
    bool message_shown = false;
    test_support::on_next_modal([&message_shown](QWidget* box) {
        message_shown = true;
        box->close();
    });
    w->update_images();
    EXPECT_TRUE(message_shown);
    EXPECT_TRUE(w->image_view.impl.isNull());

    compositing::build_sse2().before_plane_allocation = nullptr;
    compositing::build_avx2().before_plane_allocation = nullptr;
    w->update_images();
    EXPECT_EQ(view_pixel(w->image_view, 0, 0), photo_colour(0, 0));
}

// Enlargement and blur as the mask panel's fields ask, against the same
// operations applied to the unblurred mask.
TEST_F(Pipeline, MaskEnlargementAndBlurPasses)
{
    auto w = window_with_subject(40, 30);
    w->view_mode = 3;
    w->update_images();
    vg::image_unified_w8 const sharp = w->image_mask_optimized;
    w->le_mask_blur = new vg::lineedit(w.get());
    w->le_mask_enlarge = new vg::lineedit(w.get());
    w->cb_mask_blur_alt = new vg::checkbox(QStringLiteral("In"), w.get());
    struct row {
        char const* blur;
        char const* enlarge;
        bool in;
        bool fast;
        int shrink;
        int passes;
        int radius;
    };
    for (row const& each : {
             row{"1", "0", false, false, 0, 1, 1},
             row{"2", "0", false, false, 0, 3, 1},
             row{"7", "", false, false, 0, 3, 3},
             row{"10", "0", false, true, 0, 1, 10},
             row{"4", "0", true, false, 4, 3, 2},
             row{"0", "3", false, false, 3, 0, 0},
             row{"12a", "9999999999", false, false, 0, 0, 0},
         }) {
        SCOPED_TRACE(each.blur);
        w->le_mask_blur->setText(QString::fromLatin1(each.blur));
        w->le_mask_enlarge->setText(QString::fromLatin1(each.enlarge));
        w->cb_mask_blur_alt->setChecked(each.in);
        w->update_images(nullptr, each.fast);
        vg::image_unified_w8 expected = sharp;
        if (each.shrink > 0)
            expected.shrink_from_transparent(each.shrink);
        for (int pass = 0; pass < each.passes; ++pass)
            expected.blur_box(each.radius, true, true);
        EXPECT_EQ(bytes_of(w->image_mask_optimized), bytes_of(expected));
        EXPECT_EQ(bytes_of(expected) != bytes_of(sharp), each.passes > 0 || each.shrink > 0);
    }
}

TEST_F(Pipeline, ThumbnailOfTheCurrentSubject)
{
    struct row {
        int w, h;
        QSize thumbnail;
    };
    for (row const& each : {row{300, 200, {75, 50}}, row{400, 200, {75, 37}}, row{200, 300, {33, 50}},
                            row{100, 100, {50, 50}}}) {
        auto w = window_with_subject(each.w, each.h);
        w->update_images();
        QString const key = QStringLiteral("/masks/subject 1.mask");
        ASSERT_EQ(w->brush_cache.count(key), 1u);
        EXPECT_EQ(w->brush_cache[key].size(), each.thumbnail);
    }

    auto w = window_with_subject(60, 40);
    QString const key = QStringLiteral("/masks/subject 1.mask");
    // No record while updates are suspended: nothing happens.
    w->updates_suspended = true;
    w->update_images();
    EXPECT_TRUE(w->image_view.impl.isNull());
    EXPECT_TRUE(w->brush_cache.empty());
    // A caller's record runs but leaves the thumbnails alone.
    vg::image_unified_crossbreed own_output;
    auto p = std::make_unique<MainWindow::update_images_parameters>();
    p->window = w.get();
    p->image_photo = {reinterpret_cast<vg::pixel_argb*>(w->photo.data_row(0)), 60, 40, 0};
    p->image_mask_rotated = &w->image_mask_rotated;
    p->image_mask_stains = &w->stains_layer;
    p->image_mask_optimized = &w->image_mask_optimized;
    p->image_mask_brush = &w->brush_layer;
    p->image_mask_polygons = &w->image_mask_polygons;
    p->image_output = &own_output;
    p->draw_highlights = false;
    p->view_mode = 3;
    w->update_images(std::move(p));
    EXPECT_EQ(own_output.width(), 60);
    EXPECT_TRUE(w->brush_cache.empty());
    // The brush writer's thumbnail for this subject is never replaced.
    w->updates_suspended = false;
    w->thumbnail_brush_base = key;
    w->update_images();
    EXPECT_TRUE(w->brush_cache.empty());
    QImage drawn(75, 50, QImage::Format_ARGB32);
    drawn.fill(Qt::red);
    w->brush_cache[key] = drawn;
    w->view_mode = 1;
    w->update_images();
    EXPECT_EQ(w->brush_cache[key], drawn);
}

// Without its mask shot a photo still shows in the photo view (the
// pipeline's photo picture, mask planes untouched); the views that need the
// mask stay empty, as every view does without a photo. No run of the
// pipeline, so no thumbnail either.
TEST_F(Pipeline, NoPhotoOrNoMaskShotLeavesTheViewEmpty)
{
    auto w = window_with_subject(20, 20);
    w->update_images();
    ASSERT_FALSE(w->image_view.impl.isNull());
    std::vector<std::uint32_t> const photo_view = pixels_of(w->image_view);
    w->mask_photo = vg::image_unified_freeimage();
    w->image_mask_rotated = vg::image_unified_w8();
    w->image_view = vg::image_unified_crossbreed();
    w->update_images();
    EXPECT_EQ(pixels_of(w->image_view), photo_view);
    EXPECT_EQ(w->image_mask_rotated.width(), 0) << "the mask planes are left as they are";
    for (int mode : {1, 3, 4}) {
        w->view_mode = mode;
        w->update_images();
        EXPECT_TRUE(w->image_view.impl.isNull()) << mode;
    }
    w->view_mode = 0;
    w->photo_original = vg::image_unified_freeimage();
    w->update_images();
    EXPECT_TRUE(w->image_view.impl.isNull());
    EXPECT_TRUE(w->brush_cache.size() == 1u);
}

// The highlights are drawn in the composite view but never in the output
// view, whoever built the record.
TEST_F(Pipeline, OutputViewHasNoHighlights)
{
    auto w = window_with_subject(40, 20);
    w->le_mask_blur = new vg::lineedit(QStringLiteral("3"), w.get());
    w->b_mask_border = new vg::button_dark(w.get());
    w->b_mask_border->setCheckable(true);
    auto view_in = [&w](int mode, bool border) {
        w->b_mask_border->setChecked(border);
        w->view_mode = mode;
        w->update_images();
        return pixels_of(w->image_view);
    };
    std::vector<std::uint32_t> const plain = view_in(3, false);
    std::vector<std::uint32_t> const bordered = view_in(3, true);
    ASSERT_EQ(plain.size(), 40u * 20u);
    EXPECT_NE(plain, bordered);  // the blurred edge has alpha 1..253
    EXPECT_EQ(view_in(4, true), plain);
}

TEST_F(Pipeline, AspectRatioMovesTheSubjectRectangleInside)
{
    QRectF window_rect(900, 100, 200, 300);
    QRectF record_rect = window_rect;
    MainWindow::apply_aspect_ratio(4, 3, QSize(1000, 800), 1000, window_rect, record_rect);
    EXPECT_EQ(window_rect, QRectF(600, 100, 400, 300));
    EXPECT_EQ(record_rect, QRectF(600, 100, 400, 300));

    // Reaching above and past the photo: cut at the top, moved left, then
    // cut at the left edge.
    window_rect = QRectF(0, -50, 100, 850);
    record_rect = QRectF(0, 0, 100, 800);
    MainWindow::apply_aspect_ratio(2, 1, QSize(1000, 800), 1000, window_rect, record_rect);
    EXPECT_EQ(window_rect, QRectF(0, 0, 1000, 800));
    EXPECT_EQ(record_rect, QRectF(0, 0, 1000, 799));
}

TEST_F(Pipeline, SubjectRectangleWithShrinkMaskOffIsTheWholePhoto)
{
    auto w = window_with_subject(60, 40);
    w->cb_shrink_mask = new vg::checkbox(QStringLiteral("Shrink Mask"), w.get());
    w->cb_aspect_ratio = new vg::checkbox(QString(), w.get(), true);
    w->le_aspect_ratio_numerator = new vg::lineedit(QStringLiteral("4"), w.get());
    w->le_aspect_ratio_denominator = new vg::lineedit(QStringLiteral("3"), w.get());
    w->rect_output = QRectF(10, 5, 20, 15);
    w->update_images();
    EXPECT_EQ(w->rect_output, QRectF(0, 0, 60, 40));

    w->cb_shrink_mask->setChecked(true);
    w->rect_output = QRectF(10, 5, 20, 15);
    w->update_images();
    EXPECT_EQ(w->rect_output, QRectF(10, 5, 20, 15));
    // Outside the rectangle the composite is transparent.
    w->view_mode = 3;
    w->update_images();
    EXPECT_EQ(view_pixel(w->image_view, 9, 10) >> 24, 0u);
    EXPECT_EQ(view_pixel(w->image_view, 12, 10) >> 24, 255u);
}

TEST_F(Pipeline, KeepOriginalSizeCaption)
{
    auto w = build_window(product_variant::photo_and_mask);
    w->rb_output_keep_size = new vg::radio(QString(), w.get());
    w->set_output_text();
    EXPECT_EQ(w->rb_output_keep_size->text(), QStringLiteral("Keep original size"));
    w->photo = photo_of(600, 400);
    w->set_output_text();
    EXPECT_EQ(w->rb_output_keep_size->text(), QStringLiteral("Keep original size (600x400 - aspect ratio: 3:2)"));
}

// The blurred background is rebuilt when the window marks a new background
// or the blur changes, not on every run.
TEST_F(Pipeline, BlurredBackgroundFollowsNewBackgroundsOnly)
{
    auto w = window_with_subject(20, 10);
    w->background = photo_of(16, 12);
    w->background_dirty = true;
    w->update_images();
    ASSERT_EQ(w->background_view_image.width(), 16);
    EXPECT_FALSE(w->background_dirty);
    vg::image_unified_freeimage expected = w->background;
    for (int pass = 0; pass < 5; ++pass)
        expected.blur_box(5, true, true);
    std::vector<std::uint32_t> const first = pixels_of(w->background_view_image);
    EXPECT_EQ(first, pixels_of(expected.to_crossbreed()));

    // Same background, same blur: kept as it is.
    w->background = vg::image_unified_freeimage(std::in_place, 16, 12, vg::pixel_argb(0xFF204060u));
    w->update_images();
    EXPECT_EQ(pixels_of(w->background_view_image), first);
    // Marked new: rebuilt from it.
    w->background_dirty = true;
    w->update_images();
    EXPECT_EQ(view_pixel(w->background_view_image, 7, 7), 0xFF204060u);
}

// The key-colour table is rebuilt from the grid of the key colour only when
// the key colour changes.
TEST_F(Pipeline, KeyColourTableFollowsTheKeyColour)
{
    auto w = window_with_subject(12, 8, -1, -1, product_variant::chroma_key);
    compositing::build_sse2().last_key_color = -999;
    compositing::build_avx2().last_key_color = -999;
    w->desaturate_lut_red.fill(0xFF112233u);
    w->desaturate_lut_green.fill(0xFF445566u);
    w->desaturate_lut_blue.fill(0xFF778899u);
    w->mask_shift = QPoint(4, 4);
    auto entries = [&w] {
        std::vector<std::uint32_t> picked;
        for (std::uint32_t i : {0x000000u, 0x00FF00u, 0x123456u, 0xFFFFFFu})
            picked.push_back(w->desaturate_lut_full.at(i));
        return picked;
    };
    using values = std::vector<std::uint32_t>;
    w->chromakey_color = 1;
    w->update_images();
    EXPECT_EQ(w->mask_shift, QPoint(0, 0));  // no mask shot, no shift
    EXPECT_EQ(entries(), values(4, 0xFF112233u));
    w->desaturate_lut_red.fill(0xFF000000u);
    w->update_images();
    EXPECT_EQ(entries(), values(4, 0xFF112233u));
    w->chromakey_color = 2;
    w->update_images();
    EXPECT_EQ(entries(), values(4, 0xFF445566u));
    w->chromakey_color = 7;
    w->update_images();
    EXPECT_EQ(entries(), values(4, 0xFF778899u));
}

// "Desaturate Key" with the shipped tables: greys and skin keep their colour,
// the key colour's spill falls to the level of the stronger other channel,
// and the dial at 0 leaves every pixel as it is.
TEST_F(Pipeline, DesaturateKeyTakesOutTheSpillOnly)
{
    std::vector<std::uint32_t> const kept = {
        0x000000u, 0x1E1E1Eu, 0x4D4D4Du, 0x808080u, 0x878787u, 0xC8C8C8u, 0xFFFFFFu,  // greys
        0xE0AC8Cu, 0xC68666u, 0x8D5524u, 0xFFDBACu, 0xF1C27Du,                        // skin
    };
    struct spill {
        int key;  // 2 green, 3 blue
        std::uint32_t colour;
    };
    std::vector<spill> const spills = {
        {2, 0x78C86Eu}, {2, 0x30A040u}, {2, 0xB4F0AAu},  // green fringes
        {3, 0x5A6EDCu}, {3, 0x4060C0u}, {3, 0xAAB4FAu},  // blue fringes
    };
    auto channel = [](std::uint32_t c, int shift) { return int(c >> shift & 255u); };

    for (int key : {2, 3}) {
        SCOPED_TRACE(key);
        std::vector<std::uint32_t> colours = kept;
        for (spill const& s : spills)
            if (s.key == key)
                colours.push_back(s.colour);
        int const W = int(colours.size());
        auto w = window_with_subject(W, 2, -1, -1, product_variant::chroma_key);
        compositing::build_sse2().last_key_color = -999;
        compositing::build_avx2().last_key_color = -999;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < W; ++x)
                reinterpret_cast<std::uint32_t*>(w->photo.data_row(y))[x] = 0xFF000000u | colours[std::size_t(x)];
        w->chromakey_color = key;
        w->view_mode = 3;
        int const shift = key == 2 ? 8 : 0;  // the key channel in 0xRRGGBB

        auto colours_at = [&](float dial) {
            w->dial_desaturate_key->setValue_float(dial, false);
            w->update_images();
            std::vector<std::uint32_t> seen;
            for (int x = 0; x < W; ++x)
                seen.push_back(view_pixel(w->image_view, x, 1) & 0xFFFFFFu);
            return seen;
        };
        EXPECT_EQ(colours_at(0.0f), colours);

        std::vector<std::uint32_t> const full = colours_at(100.0f);
        std::vector<std::uint32_t> const half = colours_at(50.0f);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(full[i], colours[i]) << std::hex << colours[i];
            EXPECT_EQ(half[i], colours[i]) << std::hex << colours[i];
        }
        for (std::size_t i = kept.size(); i < colours.size(); ++i) {
            SCOPED_TRACE(testing::Message() << std::hex << colours[i]);
            int const before = channel(colours[i], shift);
            int const others = key == 2 ? std::max(channel(colours[i], 16), channel(colours[i], 0))
                                        : std::max(channel(colours[i], 16), channel(colours[i], 8));
            // The other two channels stay; the key channel drops to within a
            // few levels (the grid's interpolation) of the stronger other.
            EXPECT_EQ(full[i] & ~(0xFFu << shift), colours[i] & ~(0xFFu << shift));
            EXPECT_NEAR(channel(full[i], shift), others, 4);
            // Half way on the dial, half the way down.
            EXPECT_NEAR(channel(half[i], shift), (before + channel(full[i], shift)) / 2.0, 1.0);
        }
    }
}

// ---- subject bounds ----

struct bounds_case {
    char const* name;
    QRectF rect_output;
    QPoint shift;
    bool fast;
    QRect bounds;
    std::array<QPoint, 4> extremes;
};

TEST_F(Pipeline, SubjectBoundsStayOnTheMaskPlane)
{
    QRect const previous(1, 2, 3, 4);
    QPoint const none(-1, -1);
    for (bounds_case const& each : {
             // The scan's last column is the plane's width: it must not
             // read the next row's first pixel.
             bounds_case{"only (0,5)", {0, 0, 10, 10}, {0, 0}, false, QRect(QPoint(0, 5), QPoint(0, 5)),
                         {QPoint(0, 5), none, QPoint(0, 5), QPoint(0, 5)}},
             bounds_case{"shift far left", {0, 0, 10, 10}, {-500, 0}, false, previous, {none, none, none, none}},
             bounds_case{"shift far right", {0, 0, 10, 10}, {500, 0}, false, previous, {none, none, none, none}},
             bounds_case{"rows below", {0, 0, 10, 10}, {0, -500}, false, previous, {none, none, none, none}},
             bounds_case{"rows above", {0, 0, 10, 10}, {0, 500}, false, previous, {none, none, none, none}},
         }) {
        SCOPED_TRACE(each.name);
        auto w = window_with_subject(10, 10);
        w->brush_layer = vg::image_unified_w8(10, 10, true);
        w->brush_layer.fill(vg::pixel<1, unsigned char>(127));
        w->stains_layer = w->brush_layer;
        w->image_mask_optimized = vg::image_unified_w8(10, 10, true);
        reinterpret_cast<unsigned char*>(w->image_mask_optimized.data())[5 * 10 + 0] = 200;
        w->rect_output = each.rect_output;
        w->mask_shift = each.shift;
        w->rect_subject = previous;
        w->border_shrink(each.fast, true);
        EXPECT_EQ(w->rect_subject, each.bounds);
        EXPECT_EQ(w->rect_border_view, each.extremes);
    }
}

TEST_F(Pipeline, BrushAndStainLayersCountTowardsTheBounds)
{
    auto w = window_with_subject(30, 20);
    w->brush_layer = vg::image_unified_w8(30, 20, true);
    w->brush_layer.fill(vg::pixel<1, unsigned char>(127));
    w->stains_layer = w->brush_layer;
    w->image_mask_optimized = vg::image_unified_w8(30, 20, true);
    w->rect_output = QRectF(0, 0, 30, 20);
    reinterpret_cast<unsigned char*>(w->brush_layer.data())[3 * 30 + 4] = 255;   // painted white
    reinterpret_cast<unsigned char*>(w->stains_layer.data())[15 * 30 + 25] = 200;
    w->border_shrink(false, true);
    EXPECT_EQ(w->rect_subject, QRect(QPoint(4, 3), QPoint(25, 15)));
    EXPECT_EQ(w->rect_border_view, (std::array<QPoint, 4>{QPoint(4, 3), QPoint(25, 15), QPoint(4, 3), QPoint(25, 15)}));
}

// The full scan against the pixel-by-pixel reading of the scan rule, on
// subjects, strokes of both kinds, stains and a noisy background, under
// several output rectangles and shifts. On one worker the extremes are
// decided in scan order alone; on several the bounds are the same.
TEST_F(Pipeline, SubjectBoundsOfTheFullScanFollowTheScanRule)
{
    std::mt19937 rng(7);
    auto const offset = [](int v) { return v == 127 ? 0 : 2 * v - 255; };
    for (int round = 0; round < 24; ++round) {
        int const W = 20 + int(rng() % 70);
        int const H = 10 + int(rng() % 40);
        auto w = window_with_subject(W, H);
        w->brush_layer = vg::image_unified_w8(W, H, true);
        w->brush_layer.fill(vg::pixel<1, unsigned char>(127));
        w->stains_layer = w->brush_layer;
        w->image_mask_optimized = vg::image_unified_w8(W, H, true);
        auto* mask = reinterpret_cast<unsigned char*>(w->image_mask_optimized.data());
        auto* brush = reinterpret_cast<unsigned char*>(w->brush_layer.data());
        auto* stains = reinterpret_cast<unsigned char*>(w->stains_layer.data());
        int const cx = int(rng() % W), cy = int(rng() % H), r = 2 + int(rng() % 12);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                std::size_t const i = std::size_t(y) * W + x;
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r)
                    mask[i] = 255;
                else if (round % 3 == 0 && rng() % 50 == 0)
                    mask[i] = std::uint8_t(rng() % 4);  // a little noise around
                if (rng() % 200 == 0)
                    brush[i] = std::uint8_t(rng() % 2 ? 255 : 0);
                if (rng() % 300 == 0)
                    stains[i] = std::uint8_t(rng() % 256);
            }
        w->rect_output = round % 4 == 0 ? QRectF(0, 0, W, H)
                                        : QRectF(double(rng() % W) - 5, double(rng() % H) - 3, double(rng() % W) + 3.5,
                                                 double(rng() % H) + 2.5);
        w->mask_shift = round % 5 == 0 ? QPoint(int(rng() % 9) - 4, int(rng() % 7) - 3) : QPoint(0, 0);

        // The reference: every pixel of the scan's area in scan order.
        QRectF const ro = w->rect_output;
        double const sx = w->mask_shift.x(), sy = w->mask_shift.y();
        auto const round_away = [](double v) { return static_cast<long long>(std::round(static_cast<float>(v))); };
        long long const y0 = std::max<long long>(round_away(ro.y() - sy), 0);
        long long const x0 = std::max<long long>(round_away(ro.x() - sx), 0);
        int left = W, right = 0, top = H, bottom = 0;
        std::array<QPoint, 4> points{QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1), QPoint(-1, -1)};
        for (long long y = y0; y < H && double(y) <= ro.y() - sy + ro.height(); ++y)
            for (long long x = x0; x < W && double(x) <= ro.x() - sx + ro.width(); ++x) {
                std::size_t const i = std::size_t(y) * W + std::size_t(x);
                if (mask[i] + offset(brush[i]) + offset(stains[i]) <= 0)
                    continue;
                int const xi = int(x), yi = int(y);
                if (xi < left)
                    left = xi, points[0] = QPoint(xi, yi);
                if (xi > right)
                    right = xi, points[1] = QPoint(xi, yi);
                if (yi < top)
                    top = yi, points[2] = QPoint(xi, yi);
                if (yi > bottom)
                    bottom = yi, points[3] = QPoint(xi, yi);
            }
        QRect const previous(1, 1, 2, 2);
        QRect const expected = left <= right && top <= bottom ? QRect(QPoint(left, top), QPoint(right, bottom)) : previous;
        for (int workers : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << W << " x " << H << ", " << workers
                                            << " workers");
            test_support::scoped_core_count cores(workers);
            w->rect_subject = previous;
            w->border_shrink(false, true);
            EXPECT_EQ(w->rect_subject, expected);
            if (workers == 1) {
                EXPECT_EQ(w->rect_border_view, points);
            }
        }
    }
}

// Runs closer than 0.1 s apart are skipped unless fast or forced; a fast
// run brings the exact scan 200 ms later.
TEST_F(Pipeline, BorderShrinkThrottleAndDeferredFullScan)
{
    auto w = window_with_subject(30, 30);
    w->brush_layer = vg::image_unified_w8(30, 30, true);
    w->brush_layer.fill(vg::pixel<1, unsigned char>(127));
    w->stains_layer = w->brush_layer;
    w->image_mask_optimized = vg::image_unified_w8(30, 30, true);
    w->rect_output = QRectF(0, 0, 30, 30);
    auto* mask = reinterpret_cast<unsigned char*>(w->image_mask_optimized.data());
    mask[3 * 30 + 3] = 255;
    w->border_shrink(false, true);
    ASSERT_EQ(w->rect_subject, QRect(QPoint(3, 3), QPoint(3, 3)));

    mask[7 * 30 + 8] = 255;
    w->border_shrink(false, false);
    EXPECT_EQ(w->rect_subject, QRect(QPoint(3, 3), QPoint(3, 3)));

    w->border_shrink(true, false);
    QTest::qWait(400);
    EXPECT_EQ(w->rect_subject, QRect(QPoint(3, 3), QPoint(8, 7)));
}

std::vector<unsigned char> bytes_of(vg::image_unified_freeimage const& image)
{
    std::vector<unsigned char> all;
    for (int y = 0; y < image.height(); ++y)
        all.insert(all.end(), image.data_row(y), image.data_row(y) + image.width() * image.bytes_per_pixel());
    return all;
}

// Untouched brush and stain layers, an empty computed mask and the whole
// plane as output, for runs of the border shrink.
void neutral_planes(MainWindow& w, int pw, int ph)
{
    w.brush_layer = vg::image_unified_w8(pw, ph, true);
    w.brush_layer.fill(vg::pixel<1, unsigned char>(127));
    w.stains_layer = w.brush_layer;
    w.image_mask_optimized = vg::image_unified_w8(pw, ph, true);
    w.rect_output = QRectF(0, 0, pw, ph);
}

// A full border shrink re-rotates the photo and the mask source whenever
// either source, the angle or the interpolation changed, into the blocks of
// the last rotation, with the same bytes as a fresh rotation; an unchanged
// source is left as it is.
TEST_F(Pipeline, ReRotationFollowsEveryChangeOfSourceOrAngle)
{
    auto w = window_with_subject(37, 23);
    auto planes_for = [&](int pw, int ph) { neutral_planes(*w, pw, ph); };
    planes_for(37, 23);
    auto expect_fresh_rotation = [&](char const* step) {
        SCOPED_TRACE(step);
        float const angle = w->rotation_angle();
        bool const bilinear = w->cb_rotation_bilinear != nullptr && w->cb_rotation_bilinear->isChecked();
        EXPECT_EQ(bytes_of(w->photo), bytes_of(w->photo_original.rotated(angle, bilinear)));
        vg::image_unified_w8 const source(std::in_place, w->mask_photo.impl);
        EXPECT_EQ(bytes_of(w->image_mask_rotated), bytes_of(source.rotated(angle, bilinear)));
    };

    w->rotation_correction = 3.7f;
    w->border_shrink(false, true);
    expect_fresh_rotation("first rotation");
    unsigned char const* const rotated_block = w->photo.data_row(0);

    reinterpret_cast<std::uint32_t*>(w->photo_original.data_row(11))[18] = 0xFF123456u;
    w->border_shrink(false, true);
    expect_fresh_rotation("one photo pixel changed");
    EXPECT_EQ(w->photo.data_row(0), rotated_block);

    reinterpret_cast<std::uint32_t*>(w->mask_photo.data_row(12))[2] = 0xFFFFFFFFu;
    w->border_shrink(false, true);
    expect_fresh_rotation("one mask pixel changed");

    // Unchanged: a pixel written into the result stays, nothing was redone.
    reinterpret_cast<std::uint32_t*>(w->photo.data_row(0))[0] = 0x01020304u;
    w->border_shrink(false, true);
    EXPECT_EQ(reinterpret_cast<std::uint32_t*>(w->photo.data_row(0))[0], 0x01020304u);

    w->rotation_correction = -2.5f;
    w->border_shrink(false, true);
    expect_fresh_rotation("new angle");
    if (w->cb_rotation_bilinear != nullptr) {
        w->cb_rotation_bilinear->setChecked(!w->cb_rotation_bilinear->isChecked());
        w->border_shrink(false, true);
        expect_fresh_rotation("other interpolation");
    }
    w->rotation_correction = 0.0f;
    w->border_shrink(false, true);
    expect_fresh_rotation("upright");

    w->rotation_correction = 1.0f;
    w->photo_original = photo_of(20, 31);
    w->mask_photo = mask_shot_of(20, 31, 5);
    planes_for(20, 31);
    w->border_shrink(false, true);
    expect_fresh_rotation("another size");
}

// Upright, the working photo shares the loaded photo's pixels instead of
// copying them. A rotation must then never be written into them, even when
// the block of an earlier rotation comes back at the same address (a new
// photo allocated where the last rotated one was).
TEST_F(Pipeline, UprightPhotoSharesTheOriginalAndIsNeverRotatedIntoIt)
{
    auto w = window_with_subject(37, 23);
    neutral_planes(*w, 37, 23);

    w->rotation_correction = 0.0f;
    image_file_loading::make_working_photo(w->photo_original, w->photo, 0.0f, false, nullptr);
    EXPECT_EQ(w->photo.data_row(0), w->photo_original.data_row(0));
    w->border_shrink(false, true);
    EXPECT_EQ(w->photo.data_row(0), w->photo_original.data_row(0));

    w->rotation_correction = 3.7f;
    w->border_shrink(false, true);
    ASSERT_NE(w->photo.data_row(0), w->photo_original.data_row(0));

    // The stamp of that rotation now names the shared block.
    image_file_loading::share_original(w->photo_original, w->photo);
    w->photo_rotation_stamp.result = w->photo.impl.bitmap;
    reinterpret_cast<std::uint32_t*>(w->photo_original.data_row(5))[6] = 0xFF654321u;
    std::vector<unsigned char> const original = bytes_of(w->photo_original);
    w->border_shrink(false, true);
    EXPECT_EQ(bytes_of(w->photo_original), original);
    bool const bilinear = w->cb_rotation_bilinear != nullptr && w->cb_rotation_bilinear->isChecked();
    EXPECT_EQ(bytes_of(w->photo), bytes_of(w->photo_original.rotated(3.7f, bilinear)));
}

using test_support::adobe_rgb_profile;

// A rotated photo keeps the original's profile and its display transform,
// so saves stay tagged and the display table keeps converting.
TEST_F(Pipeline, RotatedPhotoKeepsItsProfile)
{
    auto w = window_with_subject(40, 30);
    cmsHPROFILE adobe = adobe_rgb_profile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    w->display_profile = srgb;
    w->photo_original.impl.set_icc_profile(static_cast<void*>(adobe));
    w->photo_original.create_transform(srgb);
    ASSERT_NE(w->photo_original.get_icc_profile_transform(), nullptr);
    w->rotation_correction = 5.0f;
    w->update_images();
    w->border_shrink(false, true);
    EXPECT_EQ(w->photo.width(), 40);
    ASSERT_NE(w->photo.impl.icc_profile, nullptr);
    EXPECT_NE(w->photo.get_icc_profile_transform(), nullptr);
    FIICCPROFILE* kept = w->photo.get_icc_profile();
    FIICCPROFILE* original = w->photo_original.get_icc_profile();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(kept->size, original->size);
    EXPECT_EQ(std::memcmp(kept->data, original->data, kept->size), 0);
    // The rotated mask source turned with the photo.
    EXPECT_EQ(w->image_mask_rotated.width(), w->photo.width());

    // The display table then follows Little CMS on the same colours.
    w->update_icc_lut();
    auto const* table = reinterpret_cast<std::uint32_t const*>(w->lut_icc.data());
    for (std::uint32_t index : {0x000000u, 0x123456u, 0x80FF01u, 0xFFFFFFu, 0x7F7F7Fu}) {
        std::uint32_t pixel = 0xFF000000u | index;
        std::uint32_t converted = pixel;  // converted in place, as the table is
        cmsDoTransform(w->photo.get_icc_profile_transform(), &pixel, &converted, 1);
        EXPECT_EQ(table[index], converted) << std::hex << index;
    }
    w->display_profile = nullptr;
    w.reset();
    cmsCloseProfile(adobe);
    cmsCloseProfile(srgb);
}

// A linear profile is where the display's curve is steepest against the
// photo's (near black), so an interpolated table would be off most there:
// the table's entries stay within two levels of Little CMS's floating-point
// conversion for every colour below 32 in each channel and over a grid
// through the whole cube.
TEST_F(Pipeline, DisplayTableOfALinearProfileFollowsLittleCmsInFloatingPoint)
{
    auto w = window_with_subject(8, 8);
    cmsHPROFILE linear = profile_fixtures::rgb_profile(profile_fixtures::srgb_primaries, 1.0);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    w->photo.impl.set_icc_profile(static_cast<void*>(linear));
    w->display_profile = srgb;
    w->update_icc_lut();
    ASSERT_FALSE(w->lut_icc_identity);

    std::vector<std::uint32_t> colours;
    for (std::uint32_t r = 0; r < 32; ++r)
        for (std::uint32_t g = 0; g < 32; ++g)
            for (std::uint32_t b = 0; b < 32; ++b)
                colours.push_back(r << 16 | g << 8 | b);
    for (std::uint32_t r = 0; r < 256; r += 5)
        for (std::uint32_t g = 2; g < 256; g += 5)
            for (std::uint32_t b = 4; b < 256; b += 5)
                colours.push_back(r << 16 | g << 8 | b);
    std::vector<double> rgb;
    for (std::uint32_t c : colours)
        rgb.insert(rgb.end(), {(c >> 16 & 255) / 255.0, (c >> 8 & 255) / 255.0, (c & 255) / 255.0});
    cmsHTRANSFORM exact = cmsCreateTransform(linear, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(exact, nullptr);
    cmsDoTransform(exact, rgb.data(), rgb.data(), static_cast<cmsUInt32Number>(colours.size()));
    cmsDeleteTransform(exact);

    auto const* table = reinterpret_cast<std::uint32_t const*>(w->lut_icc.data());
    long worst = 0;
    std::uint32_t worst_colour = 0;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        std::uint32_t const entry = table[colours[i]];
        for (int c = 0; c < 3; ++c) {
            long const got = entry >> (16 - 8 * c) & 255;
            long const off = std::labs(got - std::lround(std::clamp(rgb[3 * i + c], 0.0, 1.0) * 255.0));
            if (off > worst)
                worst = off, worst_colour = colours[i];
        }
    }
    EXPECT_LE(worst, 2) << std::hex << "at " << worst_colour;
    w->display_profile = nullptr;
    w.reset();
    cmsCloseProfile(linear);
    cmsCloseProfile(srgb);
}

TEST_F(Pipeline, DisplayTableWithoutTransformIsTheIdentity)
{
    auto w = window_with_subject(8, 8);
    // Whatever the table holds, a photo without a transform to the display
    // shows its own colours; the table is not written.
    auto* table = reinterpret_cast<std::uint32_t*>(w->lut_icc.data());
    table[photo_colour(1, 1) & 0xFFFFFFu] = 0xFF0000FFu;
    w->update_icc_lut();
    EXPECT_TRUE(w->lut_icc_identity);
    EXPECT_EQ(table[photo_colour(1, 1) & 0xFFFFFFu], 0xFF0000FFu);
    w->view_mode = 0;
    w->update_images();
    ASSERT_EQ(w->image_view.width(), 8);
    EXPECT_EQ(view_pixel(w->image_view, 1, 1), photo_colour(1, 1));
}

TEST(ShiftValue, StepForTheModifiersHeld)
{
    EXPECT_EQ(MainWindow::shift_value_for(Qt::AltModifier | Qt::ShiftModifier), 500);
    EXPECT_EQ(MainWindow::shift_value_for(Qt::ControlModifier | Qt::ShiftModifier), 100);
    EXPECT_EQ(MainWindow::shift_value_for(Qt::ShiftModifier), 10);
    EXPECT_EQ(MainWindow::shift_value_for(Qt::NoModifier), 1);
}

}  // namespace
