// The output view (view mode 4): the result as a save would compose it,
// recomposed by every image update while the mode is shown.

#include "app/support/main_window_builder.h"

#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/metadata/exiftool.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/radio.h>

#include <gtest/gtest.h>

#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace {

struct colour_count {
    int white = 0;
    int black = 0;
    int photo = 0;
    int other = 0;
};

colour_count count_colours(QImage const& image, QRgb photo)
{
    colour_count n;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb const c = image.pixel(x, y) | 0xff000000u;
            if (c == 0xffffffffu)
                ++n.white;
            else if (c == 0xff000000u)
                ++n.black;
            else if (c == photo)
                ++n.photo;
            else
                ++n.other;
        }
    return n;
}

class OutputView : public ::testing::Test {
protected:
    static void TearDownTestSuite() { vg::exiftool::shutdown(); }
    void SetUp() override
    {
        QSettings().clear();
        QSettings().setValue("settings_reopen", false);
        ASSERT_TRUE(dir.isValid());
        window = test_support::build_main_window();
    }
    void TearDown() override
    {
        window->le_file_mask->clear();
        window.reset();
        QSettings().clear();
    }

    // A 40 x 30 photo of one colour and a mask shot dark on its left half.
    void load_subject()
    {
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(photo_colour);
        QImage mask(40, 30, QImage::Format_RGB32);
        mask.fill(qRgb(255, 255, 255));
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 20; ++x)
                mask.setPixel(x, y, qRgb(0, 0, 0));
        ASSERT_TRUE(photo.save(dir.filePath("shot.png")));
        ASSERT_TRUE(mask.save(dir.filePath("shot_mask.png")));
        window->load_photo(dir.filePath("shot.png"), true, false, true, false);
        ASSERT_TRUE(window->load_mask(dir.filePath("shot_mask.png"), true, false, true, false));
    }

    QRgb const photo_colour = qRgb(200, 60, 30);
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(OutputView, ExistsFromTheFirstUpdateAsABlackPlaceholder)
{
    QImage const& shown = window->image_view_output.impl;
    ASSERT_EQ(shown.size(), QSize(100, 100));
    EXPECT_EQ(shown.pixel(0, 0), 0xff000000u);
    EXPECT_EQ(shown.pixel(99, 99), 0xff000000u);
}

TEST_F(OutputView, FollowsEveryUpdateWhileShownAlsoACallersRender)
{
    load_subject();
    MainWindow& w = *window;
    w.view->background_type = 1;  // white
    ASSERT_TRUE(w.rb_output_keep_size->isChecked());
    w.b_view_output->click();
    ASSERT_EQ(w.view_mode, 4);

    // "Keep original size" over white: the photo's size, the cut-out part
    // white, the rest the photo.
    ASSERT_EQ(w.image_view_output.impl.size(), QSize(40, 30));
    colour_count const over_white = count_colours(w.image_view_output.impl, photo_colour);
    EXPECT_GT(over_white.white, 0);
    EXPECT_GT(over_white.photo + over_white.other, 0);
    EXPECT_EQ(over_white.black, 0);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 40, 30));
    EXPECT_EQ(w.navigation_view->sceneRect(), QRectF(0, 0, 40, 30));
    EXPECT_EQ(w.external_view->sceneRect(), QRectF(0, 0, 40, 30));

    // A full-size render into an image of the caller's recomposes the view
    // from the window's own picture.
    w.view->background_type = 2;  // black
    vg::image_unified_crossbreed rendered(40, 30, true);
    auto record = w.view_record();
    record->image_output = &rendered;
    record->draw_highlights = false;
    record->view_mode = 3;
    w.update_images(std::move(record), false);
    colour_count const over_black = count_colours(w.image_view_output.impl, photo_colour);
    EXPECT_EQ(over_black.white, 0);
    EXPECT_EQ(over_black.black, over_white.white);
    EXPECT_EQ(over_black.photo + over_black.other, over_white.photo + over_white.other);

    // Outside mode 4 the output view keeps its last picture.
    w.b_view_composite->click();
    w.view->background_type = 1;
    w.update_images();
    EXPECT_EQ(count_colours(w.image_view_output.impl, photo_colour).white, 0);
}

}  // namespace
