// The photo's scale and place over the background image: the scale keeps
// the photo's centre, the fit placement centres the whole photo, scales
// that are not positive numbers change nothing.

#include "app/support/main_window_builder.h"

#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"

#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

class PhotoPlacement : public test_support::new_window_test {
protected:
    struct placement {
        float scale;
        int x, y;
    };
    // Both items hold the placement, applied, and the counters show it.
    void expect_both_items(placement expected) const
    {
        for (scene_image const* item : {window->scene_photo, window->scene_photo_external}) {
            EXPECT_EQ(item->scale, expected.scale);
            EXPECT_EQ(item->offset_x, expected.x);
            EXPECT_EQ(item->offset_y, expected.y);
            EXPECT_EQ(item->applied_offset_x, expected.x);
            EXPECT_EQ(item->applied_offset_y, expected.y);
        }
        EXPECT_EQ(window->label_offset_x->text(), QString::number(expected.x));
        EXPECT_EQ(window->label_offset_y->text(), QString::number(expected.y));
    }
    // Written by the window since the last clear.
    bool settings_saved() const { return !QSettings().allKeys().isEmpty(); }
};

TEST_F(PhotoPlacement, ScaleKeepsThePhotosCentre)
{
    MainWindow& w = *window;
    w.image_view = vg::image_unified_crossbreed(1000, 800, true);
    w.background_display = vg::image_unified_freeimage(2000, 1600, true);

    w.set_photo_scale(2);
    expect_both_items({2, -1000, -800});
    EXPECT_EQ(w.dial_scale->value, 200.0f);
    EXPECT_EQ(w.dial_scale_text->text(), "200%");
    EXPECT_TRUE(w.settings_changed);

    w.set_photo_scale(1);
    expect_both_items({1, 0, 0});
    EXPECT_EQ(w.dial_scale_text->text(), "100%");
}

TEST_F(PhotoPlacement, SameScaleOrNothingToScaleOverOnlySaves)
{
    MainWindow& w = *window;
    w.image_view = vg::image_unified_crossbreed(1000, 800, true);

    // Without a background image.
    w.set_photo_scale(2);
    EXPECT_TRUE(settings_saved());
    expect_both_items({1, 0, 0});
    EXPECT_FALSE(w.settings_changed);

    // Without a composed image.
    QSettings().clear();
    w.background_display = vg::image_unified_freeimage(2000, 1600, true);
    w.image_view = {};
    w.set_photo_scale(2);
    EXPECT_TRUE(settings_saved());
    expect_both_items({1, 0, 0});

    // The scale it has.
    QSettings().clear();
    w.image_view = vg::image_unified_crossbreed(1000, 800, true);
    w.set_photo_scale(1);
    EXPECT_TRUE(settings_saved());
    expect_both_items({1, 0, 0});
    EXPECT_FALSE(w.settings_changed);
}

TEST_F(PhotoPlacement, ScalesThatAreNotPositiveNumbersChangeNothing)
{
    MainWindow& w = *window;
    w.image_view = vg::image_unified_crossbreed(1000, 800, true);
    w.background_display = vg::image_unified_freeimage(2000, 1600, true);
    w.set_photo_scale(2);
    w.settings_changed = false;

    for (float bad : {std::nanf(""), 0.0f, -1.0f, std::numeric_limits<float>::infinity(), 3e38f}) {
        QSettings().clear();
        w.set_photo_scale(bad);
        EXPECT_TRUE(settings_saved()) << bad;
        expect_both_items({2, -1000, -800});
        EXPECT_EQ(w.dial_scale->value, 200.0f) << bad;
        EXPECT_FALSE(w.settings_changed) << bad;
    }
}

TEST_F(PhotoPlacement, FitPlacementCentresTheWholePhoto)
{
    MainWindow& w = *window;
    w.image_view = vg::image_unified_crossbreed(400, 400, true);
    w.background_display = vg::image_unified_freeimage(2000, 2000, true);
    struct row {
        QSize photo;
        float scale;
        int x, y;
    };
    for (row const& each : {row{{4000, 3000}, 1.0f, 0, 250}, row{{3000, 4000}, 0.75f, 250, 0}}) {
        w.photo = vg::image_unified_freeimage(each.photo.width(), each.photo.height(), true);
        w.scene_photo->offset_x = w.scene_photo_external->offset_x = 17;
        w.reset_photo_placement();
        expect_both_items({each.scale, each.x, each.y});
    }

    // Without a photo the offsets only go back to zero.
    w.photo = {};
    w.reset_photo_placement();
    expect_both_items({0.75f, 0, 0});
}

// A scale given while no view image is composed (the settings restore, a
// side file read before the first update) is placed by the update that
// composes one; the offsets given with it stay as they are.
TEST_F(PhotoPlacement, AScaleGivenBeforeTheViewIsComposedWaitsForIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(qRgb(200, 60, 30));
    ASSERT_TRUE(picture.save(dir.filePath("shot.png")));
    ASSERT_TRUE(picture.save(dir.filePath("shot_mask.png")));
    MainWindow& w = *window;
    w.background_display = vg::image_unified_freeimage(80, 60, true);
    w.load_photo(dir.filePath("shot.png"), false, false, false, false);
    ASSERT_TRUE(w.image_view.impl.isNull());

    for (scene_image* item : {w.scene_photo, w.scene_photo_external})
        item->offset_x = item->applied_offset_x = 5;
    w.set_photo_scale(0.5f);
    EXPECT_EQ(w.scene_photo->scale, 1.0f);
    // Stored as the scale the photo will have.
    w.constructed = true;
    w.save_settings();
    EXPECT_EQ(QSettings().value("settings_file_last_scale").toInt(), 500000);

    ASSERT_TRUE(w.load_mask(dir.filePath("shot_mask.png"), true, false, false, false));
    ASSERT_FALSE(w.image_view.impl.isNull());
    for (scene_image const* item : {w.scene_photo, w.scene_photo_external}) {
        EXPECT_EQ(item->scale, 0.5f);
        EXPECT_EQ(item->offset_x, 5);
        EXPECT_EQ(item->applied_offset_x, 5);
    }
    EXPECT_EQ(w.dial_scale->value, 50.0f);

    // Once placed it is not placed again, and a later request replaces a
    // waiting one.
    w.set_photo_scale(2);
    w.update_images();
    EXPECT_EQ(w.scene_photo->scale, 2.0f);
    w.image_view = {};
    w.set_photo_scale(0.25f);
    w.set_photo_scale(2);
    w.update_images();
    EXPECT_EQ(w.scene_photo->scale, 2.0f);
    w.le_file_mask->clear();
}

}  // namespace
