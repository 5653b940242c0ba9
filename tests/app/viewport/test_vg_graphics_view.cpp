// The main viewport driven by mouse, wheel and key events: brush strokes,
// polygon nodes, panning, zoom and its limits, the rotation drag, the
// overlays and what the scene item paints in each view mode.

#include "main_window/main_window.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/colour/display_profile.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

using plane = vg::image_unified_w8;

// A real window whose view is taken out of the layout at a fixed size, with
// the tool buttons the mask panel would make.
class ViewportTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        MainWindow::test_seams.arguments = {"halvern"};
        window = std::make_unique<MainWindow>(nullptr);
        MainWindow::test_seams = {};
        // The window fits its view a while after it is made; on a busy machine
        // that fit would land in the middle of a test and move its view.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->property("view_restored").toBool(); }, 30000));
        view = window->view;
        view->setParent(nullptr);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->resize(400, 300);
        view->show();
        QApplication::processEvents();

        tools = std::make_unique<QWidget>();
        window->tool_buttons = new QButtonGroup(tools.get());
        window->b_brush_black = make_tool(0);
        window->b_brush_white = make_tool(1);
        window->b_eraser = make_tool(2);
        window->b_polygon_white = make_tool(3);
        window->b_polygon_black = make_tool(4);
        window->b_rotation_mode = make_tool(5);
        window->b_alignment_mode = make_tool(6);
        window->le_brush_smoothness = new vg::lineedit(QStringLiteral("0"), tools.get());
    }

    void TearDown() override
    {
        delete view;
        window->view = nullptr;
        window->tool_buttons = nullptr;
        tools.reset();
        window.reset();
        QSettings().clear();
    }

    vg::button_dark* make_tool(int id)
    {
        auto* button = new vg::button_dark(tools.get());
        button->setCheckable(true);
        window->tool_buttons->addButton(button, id);
        return button;
    }

    // A photo of w x h with a neutral brush layer, shown at `scale` with
    // photo point (cx, cy) in the view's centre.
    void load_photo(int w, int h, double scale, QPointF centre)
    {
        window->photo = vg::image_unified<vg::image_freeimage>(w, h, false);
        window->brush_layer = plane(w, h, false);
        for (int y = 0; y < h; ++y)
            std::fill(window->brush_layer.data_row(y), window->brush_layer.data_row(y) + w, 127);
        view->setSceneRect(0, 0, w, h);
        view->setTransform(QTransform::fromScale(scale, scale));
        view->centerOn(centre);
    }

    unsigned char brush_at(int x, int y) const { return window->brush_layer.data_row(y)[x]; }

    // The viewport pixel whose scene point lies nearest to `photo_point`.
    QPoint at(QPointF photo_point) const
    {
        QPoint const guess = view->mapFromScene(photo_point);
        QPoint best = guess;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                QPoint const p = guess + QPoint(dx, dy);
                if ((view->mapToScene(p) - photo_point).manhattanLength() <
                    (view->mapToScene(best) - photo_point).manhattanLength())
                    best = p;
            }
        return best;
    }

    void press(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mousePress(view->viewport(), button, modifiers, p);
    }
    // QTest::mouseMove drops the held buttons.
    void move(QPoint p, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QMouseEvent event(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, buttons, modifiers);
        QApplication::sendEvent(view->viewport(), &event);
    }
    void release(QPoint p, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseRelease(view->viewport(), button, modifiers, p);
    }
    void wheel(QPoint p, int delta, Qt::MouseButtons buttons = Qt::NoButton, Qt::KeyboardModifiers modifiers = {})
    {
        QWheelEvent event(QPointF(p), QPointF(view->viewport()->mapToGlobal(p)), QPoint(), QPoint(0, delta), buttons,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    }

    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QWidget> tools;
    vg_graphics_view* view = nullptr;
};

// The hard radius is 20 screen pixels at any zoom: 20 photo pixels at
// scale 1, 10 at scale 2; beyond it the layer keeps its neutral 127.
TEST_F(ViewportTools, BrushDabRadiusFollowsTheZoom)
{
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        load_photo(400, 300, scale, QPointF(200, 150));
        window->b_brush_white->setChecked(true);
        press(at(QPointF(200, 150)));
        release(at(QPointF(200, 150)));
        int const radius = int(20 / scale);
        EXPECT_EQ(brush_at(200, 150), 255);
        EXPECT_EQ(brush_at(200 + radius - 1, 150), 255);
        EXPECT_EQ(brush_at(200 + radius, 150), 127);
        EXPECT_EQ(brush_at(200, 150 - radius), 127);
        EXPECT_EQ(view->stroke_end, QPointF(200, 150));
        EXPECT_FALSE(view->needs_update);
        EXPECT_TRUE(window->markings_changed);
    }
}

// Moves draw segments and mark their box; the eraser writes 127 and the
// black brush 0.
TEST_F(ViewportTools, StrokeAndItsDirtyRectangle)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    window->b_brush_black->setChecked(true);
    press(at(QPointF(100, 150)));
    move(at(QPointF(300, 150)));
    EXPECT_TRUE(view->needs_update);
    EXPECT_EQ(view->dirty_rect, QRect(QPoint(80, 130), QPoint(320, 170)));
    release(at(QPointF(300, 150)));
    EXPECT_FALSE(view->needs_update);
    for (int x : {100, 200, 300})
        EXPECT_EQ(brush_at(x, 150), 0) << x;

    window->b_eraser->setChecked(true);
    press(at(QPointF(200, 150)));
    release(at(QPointF(200, 150)));
    EXPECT_EQ(brush_at(200, 150), 127);
    EXPECT_EQ(brush_at(100, 150), 0);
}

// Shift draws the straight segment from the last end; with Meta as well the
// end snaps to a multiple of 15 degrees around it and keeps its length.
TEST_F(ViewportTools, ShiftStraightLineAndMetaSnap)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    window->b_brush_white->setChecked(true);
    press(at(QPointF(50, 50)));
    release(at(QPointF(50, 50)));
    // 37 degrees from the vertical, 200 pixels away.
    QPointF const aimed(170, 210);
    press(at(aimed), Qt::LeftButton, Qt::ShiftModifier | Qt::MetaModifier);
    release(at(aimed), Qt::LeftButton, Qt::ShiftModifier | Qt::MetaModifier);
    EXPECT_EQ(view->stroke_end, QPointF(150, 223));
    EXPECT_EQ(brush_at(150, 223), 255);
    EXPECT_EQ(brush_at(100, 137), 255);  // on the snapped line
    EXPECT_EQ(brush_at(170, 210), 127);  // 24 pixels off it

    press(at(aimed), Qt::LeftButton, Qt::ShiftModifier);
    release(at(aimed), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(brush_at(170, 210), 255);
    EXPECT_EQ(brush_at(160, 216), 255);  // between the two ends
}

// A press that drew no dab must not let the following drag draw a line
// from the last stroke's end.
TEST_F(ViewportTools, DragAfterAPressWithoutDabPaintsNothing)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    window->b_brush_white->setChecked(true);
    press(at(QPointF(50, 50)));
    release(at(QPointF(50, 50)));
    std::vector<unsigned char> const before(window->brush_layer.data_row(0),
                                            window->brush_layer.data_row(0) + 400 * 300);
    auto unchanged = [&] {
        return std::equal(before.begin(), before.end(), window->brush_layer.data_row(0));
    };

    // Space let go in the middle of a pan.
    QTest::keyPress(view, Qt::Key_Space);
    EXPECT_TRUE(view->space_held);
    press(at(QPointF(300, 200)));
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_FALSE(view->space_held);
    move(at(QPointF(320, 220)));
    release(at(QPointF(320, 220)));
    EXPECT_TRUE(unchanged());

    // A press that selected a polygon node.
    window->polygons.push_back({{{0.75f, 0.5f}}, true});
    press(at(QPointF(300, 150)));
    EXPECT_EQ(window->selected_node, &window->polygons[0].points[0]);
    move(at(QPointF(330, 180)));
    release(at(QPointF(330, 180)));
    EXPECT_TRUE(unchanged());
}

TEST_F(ViewportTools, PolygonNodes)
{
    load_photo(100, 100, 1.0, QPointF(50, 50));
    window->b_polygon_white->setChecked(true);
    auto nodes = [&] { return window->polygons.at(0).points; };
    auto click = [&](QPointF p, Qt::MouseButton button = Qt::LeftButton) {
        press(at(p), button);
        release(at(p), button);
    };

    click(QPointF(10, 10));
    click(QPointF(90, 10));
    ASSERT_EQ(window->polygons.size(), 1u);
    EXPECT_TRUE(window->polygons[0].white);
    EXPECT_EQ(nodes(), (std::vector<vg::point_2d_f>{{0.1f, 0.1f}, {0.9f, 0.1f}}));

    // Within the radius: selects the first node; the next click lands after it.
    click(QPointF(14, 13));
    EXPECT_EQ(window->selected_node, &window->polygons[0].points[0]);
    ASSERT_EQ(nodes().size(), 2u);
    click(QPointF(50, 90));
    EXPECT_EQ(nodes(), (std::vector<vg::point_2d_f>{{0.1f, 0.1f}, {0.5f, 0.9f}, {0.9f, 0.1f}}));

    // A right click on the first node leaves two and selects the last.
    click(QPointF(10, 10), Qt::RightButton);
    EXPECT_EQ(nodes(), (std::vector<vg::point_2d_f>{{0.5f, 0.9f}, {0.9f, 0.1f}}));
    EXPECT_EQ(window->selected_node, &window->polygons[0].points[1]);

    // Dragging the selected node moves it.
    press(at(QPointF(90, 10)));
    move(at(QPointF(80, 20)));
    release(at(QPointF(80, 20)));
    EXPECT_EQ(nodes()[1], (vg::point_2d_f{0.8f, 0.2f}));

    // Far outside the photo the node clamps to -0 and 1.
    click(QPointF(-50, -50), Qt::RightButton);
    click(QPointF(-140, 240));
    EXPECT_EQ(nodes().back(), (vg::point_2d_f{-0.5f, 1.5f}));

    // Deleting the last nodes removes the polygon.
    for (int i = 0; i < 3; ++i) {
        vg::point_2d_f const n = nodes().front();
        click(QPointF(n.x * 100 + 0, n.y * 100 + 0), Qt::RightButton);
    }
    EXPECT_TRUE(window->polygons.empty());
    EXPECT_EQ(window->selected_polygon, -1);
    EXPECT_EQ(window->selected_node, nullptr);
}

// Without a photo brush and polygon presses do nothing.
TEST_F(ViewportTools, NoPhotoNoEdit)
{
    window->b_polygon_white->setChecked(true);
    press(QPoint(100, 100));
    release(QPoint(100, 100));
    EXPECT_TRUE(window->polygons.empty());
    window->b_brush_white->setChecked(true);
    press(QPoint(100, 100));
    release(QPoint(100, 100));
    EXPECT_EQ(view->stroke_end, QPointF(0, 0));
}

// The middle button pans whatever the tool; Space + left pans with a brush
// chosen and paints nothing.
TEST_F(ViewportTools, Panning)
{
    load_photo(2000, 2000, 1.0, QPointF(1000, 1000));
    window->b_brush_white->setChecked(true);
    auto centre = [&] { return view->mapToScene(QPoint(200, 150)); };
    QPointF const start = centre();

    press(QPoint(100, 100), Qt::MiddleButton);
    move(QPoint(130, 80), Qt::MiddleButton);
    release(QPoint(130, 80), Qt::MiddleButton);
    EXPECT_EQ(centre() - start, QPointF(-30, 20));

    QTest::keyPress(view, Qt::Key_Space);
    press(QPoint(100, 100));
    move(QPoint(60, 100));
    release(QPoint(60, 100));
    QTest::keyRelease(view, Qt::Key_Space);
    EXPECT_EQ(centre() - start, QPointF(10, 20));
    EXPECT_EQ(view->stroke_end, QPointF(0, 0));
}

// One notch scales by 1.2 (0.8 down) about the mouse point; the scale stops
// at 100 / longest side and at 100.
TEST_F(ViewportTools, WheelZoom)
{
    load_photo(6000, 4000, 1.0, QPointF(3000, 2000));
    int zoom_reports = 0;
    view->zoom_changed = [&] { ++zoom_reports; };
    QPoint const mouse(120, 90);
    QPointF const under = view->mapToScene(mouse);
    wheel(mouse, 120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), double(1.2f));  // the factor is a float
    EXPECT_NEAR((view->mapFromScene(under) - mouse).manhattanLength(), 0, 1);
    wheel(mouse, -120);
    EXPECT_NEAR(view->transform().m11(), 0.96, 1e-6);
    EXPECT_EQ(zoom_reports, 2);

    for (int i = 0; i < 40; ++i)
        wheel(mouse, -120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 100.0 / 6000);
    EXPECT_DOUBLE_EQ(view->transform().m22(), 100.0 / 6000);
    for (int i = 0; i < 60; ++i)
        wheel(mouse, 120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 100);

    // Speed 1000: a notch gives 3; a factor above 10 falls back to 1.2.
    window->settings.setValue(QStringLiteral("settings_mouse_wheel_speed"), 1000);
    view->setTransform(QTransform());
    wheel(mouse, 120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 3);
    view->setTransform(QTransform());
    wheel(mouse, 720);
    EXPECT_DOUBLE_EQ(view->transform().m11(), double(1.2f));  // the factor is a float

    // A hand-edited speed below 0 is taken as it stands: it turns the wheel
    // round, and the factor stays within 0.1..10.
    test_support::log_capture log;
    window->settings.setValue(QStringLiteral("settings_mouse_wheel_speed"), -100);
    view->setTransform(QTransform());
    wheel(mouse, 120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), double(0.8f));
    window->settings.setValue(QStringLiteral("settings_mouse_wheel_speed"), -1000);
    view->setTransform(QTransform());
    wheel(mouse, 120);
    EXPECT_DOUBLE_EQ(view->transform().m11(), double(0.8f)) << "a factor below 0.1 is 0.8";
    EXPECT_FALSE(log.contains("is not usable"));
}

// Dragging a quarter circle about the view's centre turns the dial by 90.
TEST_F(ViewportTools, RotationModeDrag)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    auto dial = std::make_unique<vg_dial>(-180, 180, 0);
    window->dial_rotation = dial.get();
    window->b_rotation_mode->setChecked(true);
    press(QPoint(300, 150));
    move(QPoint(200, 250));
    release(QPoint(200, 250));
    EXPECT_FLOAT_EQ(dial->QDial::value() / 1000.0f, 90.0f);
    window->dial_rotation = nullptr;
}

// Two clicks along a line 2 degrees off the vertical turn the dial so that
// the line becomes vertical.
TEST_F(ViewportTools, AlignmentMode)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    auto dial = std::make_unique<vg_dial>(-180, 180, 0);
    window->dial_rotation = dial.get();
    window->b_alignment_mode->setChecked(true);
    double const tilt = 2 * M_PI / 180;
    press(QPoint(200, 50));
    release(QPoint(200, 50));
    QPoint const second(int(std::lround(200 + 200 * std::sin(tilt))), 250);
    press(second);
    release(second);
    EXPECT_NEAR(std::abs(dial->QDial::value() / 1000.0f), 2.0f, 0.2f);
    EXPECT_EQ(window->alignment_line, QPointF(0, 0));
    window->dial_rotation = nullptr;
}

// The checkerboard of the settings' colours under the picture.
TEST_F(ViewportTools, CheckerboardBackground)
{
    window->settings.setValue(QStringLiteral("settings_grid_color_1"), 0xff102030u);
    window->settings.setValue(QStringLiteral("settings_grid_color_2"), 0xffc0d0e0u);
    view->init_background();
    ASSERT_EQ(view->checker_tile.size(), QSize(40, 40));
    EXPECT_EQ(view->checker_tile.pixel(5, 5), 0xff102030u);
    EXPECT_EQ(view->checker_tile.pixel(25, 5), 0xffc0d0e0u);
    EXPECT_EQ(view->checker_tile.pixel(5, 25), 0xffc0d0e0u);
    EXPECT_EQ(view->checker_tile.pixel(25, 25), 0xff102030u);

    load_photo(400, 300, 1.0, QPointF(200, 150));
    QImage const shown = view->viewport()->grab().toImage();
    EXPECT_EQ(shown.pixel(5, 5), 0xff102030u);
    EXPECT_EQ(shown.pixel(25, 5), 0xffc0d0e0u);
    EXPECT_EQ(shown.pixel(45, 45), 0xff102030u);

    view->background_type = 2;
    EXPECT_EQ(view->viewport()->grab().toImage().pixel(25, 5), 0xff000000u);

    // Sizes the dialog does not offer: below 1 no grid; a hand-edited huge
    // one keeps its squares at 2048 pixels instead of asking for gigabytes.
    for (auto [stored, side] : {std::pair{QVariant(0), 0}, std::pair{QVariant("0.5"), 0},
                                std::pair{QVariant(-3), 0}, std::pair{QVariant(150), 300},
                                std::pair{QVariant("1e30"), 4096}}) {
        window->settings.setValue(QStringLiteral("settings_grid_size"), stored);
        view->init_background();
        EXPECT_EQ(view->checker_tile.width(), side) << stored.toString().toStdString();
    }
    EXPECT_EQ(view->checker_tile.pixel(2047, 2048), 0xffc0d0e0u);
}

}  // namespace

namespace {

// Overlays over a black background, read back from the rendered viewport.
class ViewportOverlay : public ViewportTools {
protected:
    void SetUp() override
    {
        ViewportTools::SetUp();
        view->background_type = 2;
        load_photo(400, 300, 1.0, QPointF(200, 150));
    }

    QImage shown_with_cursor_at(QPoint p)
    {
        QCursor::setPos(view->mapToGlobal(p));
        return view->viewport()->grab().toImage();
    }
};

int red(QImage const& image, int x, int y)
{
    return qRed(image.pixel(x, y));
}

// The brightest red along a row from x0 to x1.
int brightest(QImage const& image, int y, int x0, int x1)
{
    int best = 0;
    for (int x = x0; x <= x1; ++x)
        best = std::max(best, red(image, x, y));
    return best;
}

// Light rings at 20 (hard part) and 20 + smoothness x scale; none outside
// the view, where the cursor is too close to the border.
TEST_F(ViewportOverlay, BrushCircles)
{
    view->setTransform(QTransform::fromScale(2, 2));
    window->le_brush_smoothness->setText(QStringLiteral("5"));
    window->b_brush_white->setChecked(true);
    QPoint const c(200, 150);
    QImage const image = shown_with_cursor_at(c);
    EXPECT_GT(brightest(image, c.y(), c.x() + 19, c.x() + 21), 200);
    EXPECT_GT(brightest(image, c.y(), c.x() + 29, c.x() + 31), 180);
    EXPECT_LT(red(image, c.x() + 25, c.y()), 170);  // the fill between
    EXPECT_GT(red(image, c.x() + 25, c.y()), 60);
    EXPECT_LT(red(image, c.x() + 40, c.y()), 10);   // outside: black

    QImage const near_border = shown_with_cursor_at(QPoint(1, 150));
    EXPECT_LT(brightest(near_border, 150, 0, 60), 10);
}

// Nine horizontal and nine vertical guides at tenths of the view.
TEST_F(ViewportOverlay, RotationGrid)
{
    window->b_rotation_mode->setChecked(true);
    QImage const image = shown_with_cursor_at(QPoint(200, 150));
    auto count_runs = [](std::vector<int> const& values) {
        int runs = 0;
        for (std::size_t i = 0; i < values.size(); ++i)
            if (values[i] > 150 && (i == 0 || values[i - 1] <= 150))
                ++runs;
        return runs;
    };
    std::vector<int> row, column;
    for (int x = 0; x < view->viewport()->width(); ++x)
        row.push_back(red(image, x, 7));
    for (int y = 0; y < view->viewport()->height(); ++y)
        column.push_back(red(image, 7, y));
    EXPECT_EQ(count_runs(row), 9);
    EXPECT_EQ(count_runs(column), 9);
    EXPECT_GT(red(image, 40, 7), 150);
    EXPECT_GT(red(image, 7, 30), 150);
}

// Two nodes show as a rectangle; in a triangle the edge leaving the
// selected node is dotted and the others solid.
TEST_F(ViewportOverlay, PolygonOutlines)
{
    window->b_polygon_white->setChecked(true);
    window->polygons.push_back({{{0.25f, 0.25f}, {0.75f, 0.75f}}, true});
    QImage const rectangle = shown_with_cursor_at(QPoint(-50, -50));
    for (QPoint edge_middle : {QPoint(200, 75), QPoint(300, 150), QPoint(200, 225), QPoint(100, 150)})
        EXPECT_GT(red(rectangle, edge_middle.x(), edge_middle.y()), 200) << edge_middle.x() << "," << edge_middle.y();
    EXPECT_LT(red(rectangle, 200, 150), 10);
    EXPECT_GT(red(rectangle, 100 + 7, 75), 200);  // node circle

    window->polygons = {{{{0.25f, 0.25f}, {0.75f, 0.25f}, {0.75f, 0.75f}}, true}};
    window->selected_node = &window->polygons[0].points[0];
    QImage const triangle = shown_with_cursor_at(QPoint(-50, -50));
    auto changes = [&](int y, int x0, int x1, bool vertical) {
        int count = 0;
        for (int i = x0 + 1; i <= x1; ++i) {
            int const a = vertical ? red(triangle, y, i - 1) : red(triangle, i - 1, y);
            int const b = vertical ? red(triangle, y, i) : red(triangle, i, y);
            if ((a > 150) != (b > 150))
                ++count;
        }
        return count;
    };
    EXPECT_GE(changes(75, 125, 275, false), 10);  // dotted: leaves the selected node
    EXPECT_EQ(changes(300, 100, 200, true), 0);   // solid
}

}  // namespace

namespace {

// What the scene item draws, by view mode, in the main view.
class ScenePainting : public ViewportTools {
protected:
    QImage solid(int w, int h, QColor top, QColor bottom)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(top);
        QPainter(&image).fillRect(0, h / 2, w, h - h / 2, bottom);
        return image;
    }
    void show_mode(int mode)
    {
        window->view_mode = mode;
        view->setSceneRect(window->scene_photo->boundingRect());
    }
    QRgb shown_at(QPointF scene_point)
    {
        QPoint const p = view->mapFromScene(scene_point);
        return view->viewport()->grab().toImage().pixel(p);
    }
};

// With no background image the view shows the placeholder at scale 1.
TEST_F(ScenePainting, BackgroundPlaceholder)
{
    view->setTransform(QTransform::fromScale(3, 3));
    show_mode(2);
    EXPECT_EQ(window->scene_photo->boundingRect(), QRectF(-80, -40, 160, 80));
    view->viewport()->grab();
    QRgb const centre = shown_at(QPointF(-60, -30));  // inside, clear of the text
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.0);
    EXPECT_NEAR(qRed(centre), 45, 15);
    EXPECT_EQ(qRed(centre), qBlue(centre));
}

// Over a background image the photo's placement picks the cut-out's
// source: a 200 x 100 background under a 100 x 100 cut-out at scale 1
// shows the cut-out's upper half over the whole background.
TEST_F(ScenePainting, CompositeOverBackgroundImage)
{
    window->photo = vg::image_unified<vg::image_freeimage>(100, 100, false);
    window->image_view = vg::image_unified<vg::image_crossbreed>(solid(100, 100, Qt::red, Qt::blue));
    window->background = vg::image_unified<vg::image_freeimage>(200, 100, false);
    window->background_view_image = vg::image_unified<vg::image_crossbreed>(solid(200, 100, Qt::green, Qt::green));
    view->background_type = 3;
    show_mode(3);
    EXPECT_EQ(window->scene_photo->boundingRect(), QRectF(0, 0, 200, 100));
    for (QPointF p : {QPointF(5, 5), QPointF(195, 95), QPointF(100, 80)})
        EXPECT_EQ(shown_at(p), qRgb(255, 0, 0)) << p.x() << "," << p.y();

    // No photo loaded: the background alone (the cut-out's size was a divisor).
    window->photo = {};
    window->image_view = {};
    EXPECT_EQ(shown_at(QPointF(100, 50)), qRgb(0, 255, 0));
}

// The subject rectangle follows the mask shift; only the main view shows it.
TEST_F(ScenePainting, SubjectRectangleFollowsTheMaskShift)
{
    window->photo = vg::image_unified<vg::image_freeimage>(100, 100, false);
    window->image_mask_rotated = plane(100, 100, false);
    window->image_view = vg::image_unified<vg::image_crossbreed>(solid(100, 100, Qt::black, Qt::black));
    auto shrink = std::make_unique<vg::checkbox>(QString(), nullptr, true);
    window->cb_shrink_mask = shrink.get();
    window->rect_output = QRectF(40, 20, 40, 60);
    show_mode(0);
    view->centerOn(50, 50);
    EXPECT_GT(qRed(shown_at(QPointF(40, 50))), 100);
    EXPECT_LT(qRed(shown_at(QPointF(30, 50))), 10);

    window->mask_shift = QPoint(10, 0);
    EXPECT_GT(qRed(shown_at(QPointF(30, 50))), 100);
    EXPECT_LT(qRed(shown_at(QPointF(40, 50))), 10);

    window->external_view->setSceneRect(0, 0, 100, 100);
    window->external_view->resize(200, 200);
    QImage const external = window->external_view->viewport()->grab().toImage();
    for (int x = 0; x < external.width(); ++x) {
        QRgb const pixel = external.pixel(x, external.height() / 2);
        ASSERT_LT(qRed(pixel) - qGreen(pixel), 20) << x;  // no red frame
    }
    window->cb_shrink_mask = nullptr;
}

}  // namespace

namespace {

// Dragging the subject rectangle's edges, with and without the aspect lock.
TEST_F(ViewportTools, SubjectRectangleEdges)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    window->image_mask_rotated = plane(400, 300, false);
    auto shrink = std::make_unique<vg::checkbox>(QString(), nullptr, true);
    auto lock = std::make_unique<vg::checkbox>(QString(), nullptr, false);
    window->cb_shrink_mask = shrink.get();
    window->cb_aspect_ratio = lock.get();
    window->le_aspect_ratio_numerator = new vg::lineedit(QStringLiteral("4"), tools.get());
    window->le_aspect_ratio_denominator = new vg::lineedit(QStringLiteral("3"), tools.get());
    auto drag = [&](QPointF from, QPointF to) {
        press(at(from));
        move(at(to));
        release(at(to));
    };

    // Hovering the top-right corner band shows the "/" diagonal.
    window->rect_output = QRectF(100, 100, 200, 100);
    move(at(QPointF(302, 98)), Qt::NoButton);
    EXPECT_EQ(view->cursor().shape(), Qt::SizeBDiagCursor);

    drag(QPointF(300, 150), QPointF(50, 150));
    EXPECT_EQ(window->rect_output, QRectF(100, 100, 5, 100));
    EXPECT_TRUE(window->rect_output_user_set);

    window->rect_output = QRectF(50, 50, 200, 150);
    drag(QPointF(250, 100), QPointF(600, 100));
    EXPECT_EQ(window->rect_output, QRectF(50, 50, 349, 150));

    lock->setChecked(true);
    window->rect_output = QRectF(50, 50, 200, 150);
    drag(QPointF(250, 100), QPointF(290, 100));
    EXPECT_EQ(window->rect_output, QRectF(50, 50, 240, 180));
    EXPECT_FALSE(view->drag_right);

    window->cb_shrink_mask = nullptr;
    window->cb_aspect_ratio = nullptr;
}

}  // namespace

namespace {

// Shift + wheel with a brush moves the smoothness fader by 20 per notch and
// leaves the zoom; without a brush tool it zooms.
TEST_F(ViewportTools, ShiftWheelSetsTheSmoothness)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    auto fader = std::make_unique<vg::fader_normal>(false, false, 0, 200, 30);
    window->fader_brush_smoothness = fader.get();
    window->b_brush_black->setChecked(true);
    wheel(QPoint(100, 100), 120, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_NEAR(fader->current_value(), 50, 1e-3);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.0);

    window->b_polygon_white->setChecked(true);
    wheel(QPoint(100, 100), 120, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_NEAR(fader->current_value(), 50, 1e-3);
    EXPECT_DOUBLE_EQ(view->transform().m11(), double(1.2f));
    window->fader_brush_smoothness = nullptr;
}

}  // namespace

// Over a background image the photo's placement follows the right button.
class PhotoPlacement : public ViewportTools {
protected:
    void SetUp() override
    {
        ViewportTools::SetUp();
        load_photo(100, 100, 1.0, QPointF(50, 50));
        window->image_view = vg::image_unified<vg::image_crossbreed>(QImage(100, 100, QImage::Format_ARGB32));
        window->background = vg::image_unified<vg::image_freeimage>(200, 100, false);
        window->background_display = vg::image_unified<vg::image_freeimage>(200, 100, false);
        view->background_type = 3;
        window->view_mode = 3;
    }
};

// Right button (or Meta) + wheel scales the photo by 1.1 a notch, 1.005 with
// Shift, and leaves the zoom alone; in another mode the gesture zooms.
TEST_F(PhotoPlacement, WheelScalesThePhoto)
{
    QPoint const mouse(200, 150);
    wheel(mouse, 120, Qt::RightButton);
    EXPECT_FLOAT_EQ(window->scene_photo->scale, 1.1f);
    EXPECT_FLOAT_EQ(window->scene_photo_external->scale, 1.1f);
    wheel(mouse, 120, Qt::NoButton, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_FLOAT_EQ(window->scene_photo->scale, float(1.005 * double(1.1f)));
    wheel(mouse, -120, Qt::RightButton);
    EXPECT_FLOAT_EQ(window->scene_photo->scale, float(0.9 * double(float(1.005 * double(1.1f)))));
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.0);

    float const kept = window->scene_photo->scale;
    view->background_type = 2;
    wheel(mouse, 120, Qt::RightButton);
    EXPECT_EQ(window->scene_photo->scale, kept);
    EXPECT_DOUBLE_EQ(view->transform().m11(), double(1.2f));
}

// The offset moves by the mouse move in scene pixels, truncated, with at
// least one pixel for a move above a tenth; Shift divides it by 10.
TEST_F(PhotoPlacement, DragMovesTheOffset)
{
    struct {
        double zoom;
        int dx;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        int expected;
    } const cases[] = {
        {0.25, 1, Qt::RightButton, {}, 4},
        {0.25, -1, Qt::RightButton, {}, -4},
        {0.25, 1, Qt::RightButton, Qt::ShiftModifier, 1},
        {0.25, 1, Qt::LeftButton, Qt::MetaModifier, 4},
        {20, 1, Qt::RightButton, {}, 0},
        {20, 3, Qt::RightButton, {}, 1},
        {1, 7, Qt::RightButton, {}, 7},
    };
    for (auto const& c : cases) {
        view->setTransform(QTransform::fromScale(c.zoom, c.zoom));
        window->scene_photo->offset_x = window->scene_photo_external->offset_x = 10;
        window->scene_photo->offset_y = window->scene_photo_external->offset_y = 20;
        QPoint const from(200, 150);
        move(from, Qt::NoButton);
        move(from + QPoint(c.dx, c.dx), c.buttons, c.modifiers);
        SCOPED_TRACE(testing::Message() << c.zoom << " " << c.dx << " " << c.modifiers);
        EXPECT_EQ(window->scene_photo->applied_offset_x, 10 + c.expected);
        EXPECT_EQ(window->scene_photo->applied_offset_y, 20 + c.expected);
        EXPECT_EQ(window->scene_photo_external->applied_offset_x, 10 + c.expected);
        EXPECT_DOUBLE_EQ(view->transform().m11(), c.zoom);  // no pan
    }

    // Outside the composite over a background image the right drag leaves it.
    window->view_mode = 0;
    move(QPoint(200, 150), Qt::NoButton);
    move(QPoint(230, 150), Qt::RightButton);
    EXPECT_EQ(window->scene_photo->offset_x, 17);
}

// The overview: a click or a drag with any button centres the main view on
// the picture point under the mouse; a bare move leaves it.
TEST_F(ViewportTools, NavigationViewCentresTheMainView)
{
    load_photo(400, 300, 2.0, QPointF(100, 75));
    window->image_view = vg::image_unified<vg::image_crossbreed>(QImage(400, 300, QImage::Format_ARGB32));
    auto navigation = std::make_unique<vg_graphics_view_navigation>(view);
    navigation->resize(200, 150);
    navigation->setSceneRect(0, 0, 400, 300);
    navigation->show();
    navigation->fit();
    QApplication::processEvents();

    auto centre = [&] { return view->mapToScene(view->viewport()->rect().center()); };
    QPoint const click(120, 60);
    QTest::mousePress(navigation->viewport(), Qt::LeftButton, {}, click);
    EXPECT_LE((centre() - navigation->mapToScene(click)).manhattanLength(), 2.0);
    QTest::mouseRelease(navigation->viewport(), Qt::LeftButton, {}, click);

    QPointF const kept = centre();
    QMouseEvent bare(QEvent::MouseMove, QPointF(60, 90), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(navigation->viewport(), &bare);
    EXPECT_EQ(centre(), kept);

    QMouseEvent drag(QEvent::MouseMove, QPointF(60, 90), Qt::NoButton, Qt::RightButton, {});
    QApplication::sendEvent(navigation->viewport(), &drag);
    EXPECT_LE((centre() - navigation->mapToScene(QPoint(60, 90))).manhattanLength(), 2.0);
}

// The frame round the main view's visible part: translucent black, and
// translucent white 2 pixels outside it; no overlays of the main view.
TEST_F(ViewportTools, NavigationFrame)
{
    load_photo(400, 300, 2.0, QPointF(200, 150));
    window->view_mode = 0;
    auto navigation = std::make_unique<vg_graphics_view_navigation>(view);
    navigation->resize(400, 300);
    navigation->setSceneRect(0, 0, 400, 300);
    navigation->show();
    navigation->fit();
    QApplication::processEvents();
    QRect const visible(QPoint(2, 2), QPoint(view->width() - 9, view->height() - 19));
    QRect const frame = navigation->mapFromScene(view->mapToScene(visible).boundingRect()).boundingRect();
    int const x = frame.center().x();

    for (QColor picture : {QColor(Qt::white), QColor(Qt::black)}) {
        QImage image(400, 300, QImage::Format_ARGB32);
        image.fill(picture);
        window->image_view = vg::image_unified<vg::image_crossbreed>(image);
        QImage const shown = navigation->viewport()->grab().toImage();
        auto level_near = [&](int y0, int y1, int level) {
            for (int y = y0; y <= y1; ++y)
                if (std::abs(qGreen(shown.pixel(x, y)) - level) <= 2)
                    return true;
            return false;
        };
        SCOPED_TRACE(picture.name().toStdString());
        if (picture == Qt::white) {
            EXPECT_TRUE(level_near(frame.top() - 1, frame.top() + 1, 105));      // 150 / 255 black
            EXPECT_TRUE(level_near(frame.bottom() - 1, frame.bottom() + 1, 105));
        } else {
            EXPECT_TRUE(level_near(frame.top() - 3, frame.top() - 1, 150));      // 150 / 255 white
            EXPECT_TRUE(level_near(frame.bottom() + 1, frame.bottom() + 3, 150));
            EXPECT_EQ(qGreen(shown.pixel(x, frame.top() + 1)), 0);
        }
        EXPECT_EQ(qGreen(shown.pixel(frame.center())), qGreen(picture.rgb()));  // nothing inside
    }
}

// The external window fits the picture on a resize, zooms by 1.2 a notch
// about the mouse, moves the smoothness with Alt and a brush chosen, and
// reports its moves.
TEST_F(ViewportTools, ExternalPreviewWindow)
{
    load_photo(400, 300, 1.0, QPointF(200, 150));
    window->view_mode = 0;
    window->image_view = vg::image_unified<vg::image_crossbreed>(QImage(400, 300, QImage::Format_ARGB32));
    vg_graphics_view_external* external = window->external_view;
    external->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    external->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    external->resize(200, 300);
    external->show();
    QApplication::processEvents();
    EXPECT_EQ(external->sceneRect(), QRectF(0, 0, 400, 300));
    EXPECT_NEAR(external->transform().m11(), 0.5, 0.03);  // fitInView keeps a margin
    external->resize(800, 600);
    QApplication::processEvents();
    EXPECT_NEAR(external->transform().m11(), 2.0, 0.03);

    auto wheel_external = [&](QPoint p, int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(p), QPointF(external->viewport()->mapToGlobal(p)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(external->viewport(), &event);
    };
    double const fitted = external->transform().m11();
    QPoint const mouse(300, 200);
    QPointF const under = external->mapToScene(mouse);
    wheel_external(mouse, 120, {});
    EXPECT_NEAR(external->transform().m11(), fitted * 1.2, 1e-5);
    EXPECT_LE((external->mapFromScene(under) - mouse).manhattanLength(), 2);
    for (int i = 0; i < 40; ++i)
        wheel_external(mouse, -120, {});
    EXPECT_DOUBLE_EQ(external->transform().m11(), 100.0 / 400);
    EXPECT_DOUBLE_EQ(view->transform().m11(), 1.0);  // the main view keeps its zoom

    auto fader = std::make_unique<vg::fader_normal>(false, false, 0, 200, 30);
    window->fader_brush_smoothness = fader.get();
    window->b_brush_white->setChecked(true);
    double const zoom = external->transform().m11();
    wheel_external(mouse, 120, Qt::AltModifier);
    wheel_external(mouse, 120, Qt::AltModifier);
    wheel_external(mouse, -120, Qt::AltModifier);
    EXPECT_NEAR(fader->current_value(), 50, 1e-3);
    EXPECT_DOUBLE_EQ(external->transform().m11(), zoom);
    window->fader_brush_smoothness = nullptr;

    int reports = 0;
    QObject::connect(external, &vg_graphics_view_external::moved, [&](QWidget* w) {
        EXPECT_EQ(w, external);
        ++reports;
    });
    // The window's display-profile helper follows the screen under it.
    int asked = 0;
    vg::display_services const platform = window->monitor_profile.services;
    window->monitor_profile.services.screen_number = [&](QWidget* shown) {
        EXPECT_EQ(shown, external);
        ++asked;
        return 0;
    };
    QMoveEvent moved(QPoint(10, 10), QPoint(0, 0));
    QApplication::sendEvent(external, &moved);
    window->monitor_profile.services = platform;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(asked, 1);
    external->hide();
}

// The navigator's picker over the viewport reports the colour the view shows
// where the button is let go.
TEST_F(ViewportTools, ColourPickerReportsTheColourShown)
{
    QRgb const colour = qRgb(30, 140, 220);
    QImage shown(400, 300, QImage::Format_ARGB32);
    shown.fill(colour);
    load_photo(400, 300, 1.0, QPointF(200, 150));
    window->view_mode = 0;
    window->image_view = vg::image_unified<vg::image_crossbreed>(shown);
    view->background_type = 2;
    QApplication::processEvents();
    QPoint const inside = view->viewport()->mapToGlobal(QPoint(200, 150));
    ASSERT_EQ(view->viewport()->grab().toImage().pixel(200, 150), colour);

    std::vector<QRgb> picked;
    QObject::connect(&window->colorpicker, &vg::colorpicker::picked,
                     [&picked](QColor const& c) { picked.push_back(c.rgba()); });
    QCursor::setPos(inside);
    window->on_pick_color_clicked();
    ASSERT_TRUE(window->colorpicker.is_picking());
    QMouseEvent release(QEvent::MouseButtonRelease, window->mapFromGlobal(inside), inside, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &release);
    EXPECT_EQ(picked, std::vector<QRgb>{colour});
    EXPECT_FALSE(window->colorpicker.is_picking());
    window->colorpicker.abort_picking();
}

// A resized main window refits the views to the picture.
TEST_F(ViewportTools, ResizedWindowRefitsTheViews)
{
    window->view_mode = 0;
    window->photo = vg::image_unified<vg::image_freeimage>(400, 300, false);
    window->image_view = vg::image_unified<vg::image_crossbreed>(400, 300, true);
    window->show();
    QApplication::processEvents();
    view->setSceneRect(0, 0, 10, 10);
    window->navigation_view->setSceneRect(0, 0, 10, 10);
    window->external_view->setSceneRect(0, 0, 10, 10);

    window->resize(window->width() + 40, window->height() + 20);
    QApplication::processEvents();
    EXPECT_EQ(view->sceneRect(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(window->navigation_view->sceneRect(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(window->external_view->sceneRect(), QRectF(0, 0, 400, 300));
    window->hide();
}
