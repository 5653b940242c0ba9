// Stain removal and the rotation correction as the window runs them: from
// the compositing run (a view render, a save's render) and from the
// "auto correct" box, on a real photo and mask shot.

#include "app/support/main_window_builder.h"

#include "viewport/vg_graphics_view.h"

#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include "app/support/adobe_rgb_profile.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QSettings>
#include <QTest>

#include <lcms2.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace {

vg::image_unified_freeimage photo_of(int w, int h)
{
    vg::image_unified_freeimage photo(std::in_place, w, h, vg::pixel_argb(0xFF000000u));
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(photo.data_row(y));
        for (int x = 0; x < w; ++x)
            row[x] = 0xFF000000u | static_cast<std::uint32_t>((x * 7 + y * 3) & 255) << 8;
    }
    return photo;
}

// A grey back-lit mask shot: bright background, `dark(x, y)` marks the
// subject.
vg::image_unified_freeimage mask_shot_of(int w, int h, std::function<bool(int, int)> const& dark)
{
    vg::image_unified_freeimage shot(std::in_place, w, h, vg::pixel_w(255));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (dark(x, y))
                shot.data_row(y)[x] = 0;
    return shot;
}

unsigned char at(vg::image_unified_w8 const& plane, int x, int y)
{
    return plane.data_row(y)[x];
}

class MaskToolsWindow : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        window.reset();
        QSettings().clear();
    }

    MainWindow& window_with(int w, int h, std::function<bool(int, int)> const& dark)
    {
        window = test_support::build_main_window(product_variant::photo_and_mask);
        window->updates_suspended = false;
        window->photo_original = photo_of(w, h);
        window->photo = window->photo_original;
        window->mask_photo = mask_shot_of(w, h, dark);
        window->update_image_mask_combined_rotated();
        MainWindow::neutral_icc_lut(window->lut_icc);
        return *window;
    }

    // The full-size render a save makes, into its own image of the photo's
    // size.
    static void save_render(MainWindow& w)
    {
        w.save_composite = vg::image_unified_crossbreed(w.photo.width(), w.photo.height(), true);
        auto record = w.view_record();
        record->image_output = &w.save_composite;
        record->draw_highlights = false;
        record->view_mode = 3;
        w.update_images(std::move(record), false);
    }

    std::unique_ptr<MainWindow> window;
};

// A subject in the left columns and one dark speck in the background.
TEST_F(MaskToolsWindow, SaveRenderRemovesASpeckWhileAButtonIsHeldOverTheView)
{
    MainWindow& w = window_with(64, 48, [](int x, int y) { return x < 20 || (x == 50 && y == 20); });
    ASSERT_TRUE(test_support::activate(w));
    w.le_stain_remover->setText(QStringLiteral("2"));
    w.le_hole_remover->setText(QStringLiteral("0"));

    w.update_images();
    EXPECT_EQ(at(w.stains_layer, 50, 20), 0);
    EXPECT_EQ(at(w.image_mask_optimized, 50, 20), 0);
    EXPECT_EQ(at(w.stains_layer, 5, 5), 127);
    EXPECT_EQ(at(w.image_mask_optimized, 5, 5), 255);

    // A button held over the view: the view's render keeps the layer as it
    // stands (here a stale neutral one), a save's render judges afresh.
    QPoint const over_view = w.view->mapTo(&w, w.view->rect().center());
    QCursor::setPos(w.view->mapToGlobal(w.view->rect().center()));
    QTest::mousePress(w.windowHandle(), Qt::MiddleButton, {}, over_view);
    ASSERT_TRUE(w.mouse_held_over_view());
    w.stains_layer.fill(127);
    w.update_images();
    EXPECT_EQ(at(w.stains_layer, 50, 20), 127);
    EXPECT_EQ(at(w.image_mask_optimized, 50, 20), 255);
    save_render(w);
    EXPECT_EQ(at(w.stains_layer, 50, 20), 0);
    EXPECT_EQ(at(w.image_mask_optimized, 50, 20), 0);

    // Held with the cursor outside the view: the searches run.
    QCursor::setPos(w.view->mapToGlobal(QPoint(-50, -50)));
    EXPECT_FALSE(w.mouse_held_over_view());
    w.stains_layer.fill(127);
    w.update_images();
    EXPECT_EQ(at(w.stains_layer, 50, 20), 0);
    QTest::mouseRelease(w.windowHandle(), Qt::MiddleButton, {}, over_view);
    EXPECT_FALSE(w.mouse_held_over_view());

    // No mask source in the photo-and-mask variant: a neutral layer.
    w.image_mask_rotated = vg::image_unified_w8();
    w.remove_stains(QRect());
    EXPECT_EQ(at(w.stains_layer, 50, 20), 127);
}

// A bar 41 pixels wide over rows 200..1199 whose centre moves one column to
// the right every ten rows: atan(0.1).
bool leaning_bar(int x, int y)
{
    if (y < 200 || y >= 1200)
        return false;
    int const centre = 200 + (y - 200) / 10;
    return x >= centre - 20 && x <= centre + 20;
}

TEST_F(MaskToolsWindow, CorrectionOfALeaningSubjectStaysOverRepeatedUpdates)
{
    MainWindow& w = window_with(600, 1400, leaning_bar);
    w.rect_subject = QRect(QPoint(-10, -10), QPoint(5000, 5000));
    w.correct_rotation();
    EXPECT_EQ(w.rect_subject, QRect(QPoint(0, 0), QPoint(599, 1399)));
    EXPECT_NEAR(w.rotation_correction, 5.71, 0.005);

    // Each update measures inside the bounds found on the photo as it was
    // turned by the update before.
    w.rotation_correction = 0.0f;
    w.rect_subject = QRect();
    w.cb_rotation_correction->setChecked(true);
    for (int update = 0; update < 5; ++update) {
        SCOPED_TRACE(update);
        QTest::qWait(120);  // the border step runs at most every 100 ms
        w.update_images();
        if (update > 0) {
            EXPECT_NEAR(w.rotation_correction, 5.71, 0.01);
        }
    }
    EXPECT_EQ(w.photo.width(), 600);
}

using test_support::adobe_rgb_profile;

// Switched on, the box turns the photo by the correction and keeps its
// colour profile and display transform; switched off, the photo is the
// loaded one again.
TEST_F(MaskToolsWindow, AutoCorrectBoxTurnsThePhotoWithItsProfile)
{
    MainWindow& w = window_with(600, 1400, leaning_bar);
    cmsHPROFILE adobe = adobe_rgb_profile();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    w.display_profile = srgb;
    w.photo_original.impl.set_icc_profile(static_cast<void*>(adobe));
    w.photo_original.create_transform(srgb);
    w.photo_original.tags[QStringLiteral("Artist")] = QStringLiteral("studio");
    w.photo = w.photo_original;
    w.rect_subject = QRect(QPoint(0, 0), QPoint(599, 1399));

    w.cb_rotation_correction->click();
    EXPECT_NEAR(w.rotation_correction, 5.71, 0.005);
    ASSERT_EQ(w.photo.width(), 600);
    FIICCPROFILE* kept = w.photo.get_icc_profile();
    FIICCPROFILE* original = w.photo_original.get_icc_profile();
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(kept->size, original->size);
    EXPECT_EQ(std::memcmp(kept->data, original->data, kept->size), 0);
    EXPECT_NE(w.photo.get_icc_profile_transform(), nullptr);
    EXPECT_NE(std::memcmp(w.photo.data_row(700), w.photo_original.data_row(700), 600 * 4), 0);

    w.cb_rotation_correction->click();
    EXPECT_EQ(w.rotation_correction, 0.0f);
    for (int y : {0, 700, 1399})
        EXPECT_EQ(std::memcmp(w.photo.data_row(y), w.photo_original.data_row(y), 600 * 4), 0);
    EXPECT_EQ(w.photo.tags, w.photo_original.tags);
    EXPECT_NE(w.photo.get_icc_profile(), nullptr);

    w.display_profile = nullptr;
    window.reset();
    cmsCloseProfile(adobe);
    cmsCloseProfile(srgb);
}

}  // namespace
