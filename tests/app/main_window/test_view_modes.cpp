// The five view buttons and the main view's scene rectangle: switching
// between photo and background pixels keeps the subject's size on screen,
// empty views end in a fit, a load's queued composite switch recomposes
// only when the view showed another picture.

#include "app/support/main_window_builder.h"

#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"

#include <vg/widgets/button_dark.h>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollBar>
#include <QSettings>

#include <cmath>
#include <string>
#include <vector>

namespace {

using test_support::build_main_window;

class ViewModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        window = build_main_window();
        ASSERT_TRUE(test_support::activate(*window));
        test_support::let_view_restore_run();
        MainWindow::test_seam_view_recomposed = [this] { ++recompositions; };
        QObject::connect(window->b_zoom_1_1, &QPushButton::clicked, [this] { clicks.push_back("1:1"); });
        QObject::connect(window->b_zoom_fit, &QPushButton::clicked, [this] { clicks.push_back("fit"); });
    }
    void TearDown() override
    {
        MainWindow::test_seam_view_recomposed = nullptr;
        window.reset();
        QSettings().clear();
    }

    void load_photo(QSize size)
    {
        window->photo = vg::image_unified_freeimage(size.width(), size.height(), true);
        window->image_view = vg::image_unified_crossbreed(size.width(), size.height(), true);
    }
    void load_background(QSize size)
    {
        window->background = vg::image_unified_freeimage(size.width(), size.height(), true);
        window->background_display = vg::image_unified_freeimage(size.width(), size.height(), true);
    }
    // The main view's horizontal scale.
    double scale() const { return window->view->transform().m11(); }
    // Width on screen of one scene unit times w.
    QPointF view_centre() const
    {
        QWidget* port = window->view->viewport();
        return window->view->mapToScene(port->rect().center());
    }

    std::unique_ptr<MainWindow> window;
    int recompositions = 0;
    std::vector<std::string> clicks;
};

TEST_F(ViewModes, LeavingTheImageBackgroundKeepsTheSubjectsSizeOnScreen)
{
    MainWindow& w = *window;
    load_photo({1000, 800});
    w.image_mask_rotated = vg::image_unified_w8(1000, 800, true);
    load_background({2000, 1600});
    w.view->background_type = 3;
    w.b_view_composite->click();
    w.zoom(30);
    QCoreApplication::processEvents();
    ASSERT_EQ(w.view->sceneRect(), QRectF(0, 0, 2000, 1600));

    // One photo pixel spans k = 2000 / 1000 scene units over the background.
    w.b_view_photo->click();
    EXPECT_NEAR(scale(), 0.3 * 2, 1e-6);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 1000, 800));
    EXPECT_EQ(w.view_mode, 0);
    EXPECT_TRUE(w.b_view_photo->isChecked());

    // And back: the composite divides by k, as does the background view.
    w.b_view_composite->click();
    EXPECT_NEAR(scale(), 0.3, 1e-6);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 2000, 1600));
    w.b_view_mask->click();
    EXPECT_NEAR(scale(), 0.6, 1e-6);
    w.b_view_background->click();
    EXPECT_NEAR(scale(), 0.3, 1e-6);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 2000, 1600));
}

}  // namespace

namespace {

TEST_F(ViewModes, BackgroundWithoutImageThenPhotoQueuesOneToOneThenFit)
{
    MainWindow& w = *window;
    load_photo({1000, 800});
    w.fit(true);
    QCoreApplication::processEvents();

    w.b_view_background->click();
    EXPECT_EQ(w.view_mode, 2);
    EXPECT_EQ(recompositions, 1);
    // No background rectangle is set; the view shows the placeholder's extent.
    EXPECT_EQ(w.view->sceneRect(), w.scene_photo->boundingRect());
    QCoreApplication::processEvents();
    EXPECT_TRUE(clicks.empty());

    w.b_view_photo->click();
    EXPECT_EQ(recompositions, 2);
    EXPECT_EQ(w.view->sceneRect(), QRectF(0, 0, 1000, 800));
    QCoreApplication::processEvents();
    // The empty background view asks for a fit first; then 1:1 and Fit.
    ASSERT_GE(clicks.size(), 3u);
    EXPECT_EQ(clicks[0], "fit");
    EXPECT_EQ(clicks[1], "1:1");
    EXPECT_EQ(clicks[2], "fit");
}

// A load recomposes in the view it finds and then queues the switch to the
// composite. Only when that view was the composite already is its picture
// the one the lit button promises; from any other view the switch builds it.
TEST_F(ViewModes, QueuedCompositeSwitchRecomposesUnlessTheCompositeIsShown)
{
    MainWindow& w = *window;
    load_photo({300, 200});
    ASSERT_EQ(w.view_mode, 0);
    w.composite_switch_pending = 1;
    w.b_view_composite->click();
    EXPECT_EQ(w.view_mode, 3);
    EXPECT_EQ(w.composite_switch_pending, 0);
    EXPECT_EQ(recompositions, 1) << "the photo view's picture is not the composite";

    // The next load, in the composite view, leaves its composite.
    load_photo({300, 200});
    w.composite_switch_pending = 1;
    w.b_view_composite->click();
    EXPECT_EQ(w.composite_switch_pending, 0);
    EXPECT_EQ(recompositions, 1) << "the load's recomposition in the composite view stands";
    w.b_view_composite->click();
    EXPECT_EQ(recompositions, 2);
}

TEST_F(ViewModes, UnusableZoomAfterASwitchEndsInFit)
{
    MainWindow& w = *window;
    load_photo({300, 200});
    for (double bad : {150.0, 0.005, std::nan("")}) {
        w.view->setTransform(QTransform::fromScale(bad, bad));
        clicks.clear();
        w.b_view_photo->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(clicks, std::vector<std::string>{"fit"}) << bad;
        EXPECT_TRUE(scale() >= 0.01 && scale() <= 100) << bad << " gave " << scale();
    }
    // A usable zoom stays.
    w.zoom(250);
    clicks.clear();
    w.b_view_photo->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(clicks.empty());
    EXPECT_NEAR(scale(), 2.5, 1e-6);
}

TEST_F(ViewModes, OutputViewKeepsZoomAndScene)
{
    MainWindow& w = *window;
    load_photo({300, 200});
    w.fit(true);
    w.zoom(50);
    QRectF const scene = w.view->sceneRect();
    w.b_view_output->click();
    EXPECT_EQ(w.view_mode, 4);
    EXPECT_TRUE(w.b_view_output->isChecked());
    EXPECT_EQ(recompositions, 1);
    EXPECT_EQ(w.view->sceneRect(), scene);
    EXPECT_NEAR(scale(), 0.5, 1e-6);
}

TEST_F(ViewModes, SceneRectangleScalesTheVisibleRegionAndTheRememberedCentre)
{
    MainWindow& w = *window;
    vg_graphics_view& v = *w.view;
    w.set_main_scene_rect(QRectF(0, 0, 4000, 3000));
    w.zoom(100);
    v.centerOn(600, 500);
    MainWindow::center_old = QPointF(600, 500);
    auto visible = [&v] { return v.mapToScene(v.viewport()->rect()).boundingRect(); };
    QRectF const before = visible();
    QTransform const transform = v.transform();

    w.set_main_scene_rect(QRectF(0, 0, 4000, 3000));
    EXPECT_EQ(v.transform(), transform);
    EXPECT_EQ(visible(), before);
    EXPECT_EQ(*MainWindow::center_old, QPointF(600, 500));

    w.set_main_scene_rect(QRectF(0, 0, 8000, 6000));
    EXPECT_EQ(v.sceneRect(), QRectF(0, 0, 8000, 6000));
    EXPECT_EQ(*MainWindow::center_old, QPointF(1200, 1000));
    QRectF const after = visible();
    // fitInView keeps a 2-pixel margin.
    EXPECT_NEAR(after.width() / before.width(), 2.0, 0.03);
    EXPECT_NEAR(after.center().x(), 1200, 2);
    EXPECT_NEAR(after.center().y(), 1000, 2);
}

}  // namespace
