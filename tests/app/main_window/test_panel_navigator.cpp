// The Navigator panel: keyboard zoom steps through the real shortcuts, the
// zoom display, the viewport brightness, the pipette's remote-only button
// and the start-up restore of zoom and view centre.

#include "app/support/main_window_builder.h"

#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"
#include "viewport/vg_graphics_view_external.h"
#include "viewport/vg_graphics_view_navigation.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/combobox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fold_out_panel.h>

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>

#include <cmath>
#include <string>

namespace {

using test_support::build_main_window;

class Navigator : public test_support::settings_cleared<> {};

double zoom_percent(MainWindow const& w)
{
    return w.view->transform().m11() * 100;
}

vg::button_dark* button_with_tooltip(MainWindow& w, QString const& start)
{
    for (auto* button : w.fold_navigator->findChildren<vg::button_dark*>())
        if (button->toolTip().startsWith(start))
            return button;
    for (auto* button : w.findChildren<vg::button_dark*>())
        if (button->toolTip().startsWith(start))
            return button;
    return nullptr;
}

TEST_F(Navigator, KeyboardStepsThroughTheZoomBoxItems)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    ASSERT_TRUE(test_support::activate(w));
    test_support::let_view_restore_run();
    struct row {
        float start;
        int key;
        Qt::KeyboardModifiers modifiers;
        double expected;  // NaN: unchanged
    };
    double const unchanged = std::nan("");
    for (row const& each : {row{100.05f, Qt::Key_Plus, Qt::NoModifier, 150}, row{100.05f, Qt::Key_Minus, Qt::NoModifier, 50},
                            row{100, Qt::Key_Plus, Qt::ControlModifier, 150},
                            row{100, Qt::Key_Minus, Qt::ControlModifier, 50},
                            row{1000, Qt::Key_Plus, Qt::NoModifier, unchanged},
                            row{1000, Qt::Key_Minus, Qt::NoModifier, 500},
                            row{1500, Qt::Key_Minus, Qt::NoModifier, unchanged},
                            row{1, Qt::Key_Minus, Qt::NoModifier, 1}, row{0.5f, Qt::Key_Plus, Qt::NoModifier, 1}}) {
        w.zoom(each.start);
        double const before = zoom_percent(w);
        QTest::keyClick(&w, Qt::Key(each.key), each.modifiers);
        double const expected = std::isnan(each.expected) ? before : each.expected;
        EXPECT_NEAR(zoom_percent(w), expected, 1e-4) << each.start << " key " << each.key << " " << int(each.modifiers);
    }
}

TEST_F(Navigator, ZoomDisplayFollowsTheView)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    test_support::let_view_restore_run();
    int reports = 0;
    w.fader_zoom->on_value_changed = [&](float) { ++reports; };
    struct row {
        float percent;
        char const* text;
        int fader;
    };
    for (row const& each : {row{5.5f, "5.50%", 10}, row{50, "50.0%", 50}, row{250, " 250%", 250},
                            row{1000, "1000%", 1000}, row{5000, "5000%", 1000}}) {
        w.zoom(each.percent);
        EXPECT_EQ(w.combo_zoom->lineEdit()->text(), each.text);
        EXPECT_EQ(w.fader_zoom->value(), each.fader) << each.text;
        // Moved silently, also for the paint that shows it.
        w.fader_zoom->grab();
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 0) << each.text;
        EXPECT_NEAR(zoom_percent(w), each.percent, 1e-3);
    }

    // The box's items and "1:1".
    w.combo_zoom->setCurrentIndex(7);
    emit w.combo_zoom->activated(7);
    EXPECT_NEAR(zoom_percent(w), 150, 1e-6);
    w.view->setTransform(QTransform(2.5, 0, 0, 2.5, 40, 30));
    w.b_zoom_1_1->click();
    EXPECT_EQ(w.view->transform(), QTransform(1, 0, 0, 1, 40, 30));
    EXPECT_EQ(w.combo_zoom->lineEdit()->text(), " 100%");
}

TEST_F(Navigator, BrightnessKnobColoursTheViewports)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    QString const external_before = w.external_view->styleSheet();
    w.dial_background_color->setValue_float(128, true);
    w.dial_background_color->setValue_float(255, true);
    EXPECT_EQ(w.view->styleSheet(), "background:rgb(255,255,255);border-style:none;");
    // One rule per move; the last decides.
    EXPECT_EQ(w.external_view->styleSheet(),
              external_before + "background:rgb(128,128,128);background:rgb(255,255,255);");
    EXPECT_EQ(QSettings().value("background_color").toInt(), 255000);
    EXPECT_EQ(w.dial_background_color->size(), QSize(77, 61));
}

TEST_F(Navigator, PipetteOnlyUnderRemoteControl)
{
    QString const tooltip = "Pick a color for use in Burstline.";
    for (bool remote : {false, true}) {
        if (remote)
            vg::global_storage<std::string, bool>::insert("in_remote_mode", true);
        auto window = build_main_window();
        vg::global_storage<std::string, bool>::erase("in_remote_mode");
        vg::button_dark* pick = button_with_tooltip(*window, tooltip);
        ASSERT_NE(pick, nullptr);
        EXPECT_EQ(pick->isEnabled(), remote);
        EXPECT_EQ(pick->isHidden(), !remote);
    }
}

TEST_F(Navigator, ExternalViewButtonShowsAndHidesThePreview)
{
    auto window = build_main_window();
    vg::button_dark* external = button_with_tooltip(*window, "Open the external view.");
    ASSERT_NE(external, nullptr);
    external->click();
    EXPECT_TRUE(window->external_view->isVisible());
    external->click();
    EXPECT_FALSE(window->external_view->isVisible());
}

// Nothing loaded: the start-up fit has nothing to fit and leaves 100 %, not
// the largest zoom that the 1 x 1 stand-in would give; the zoom box says so.
TEST_F(Navigator, AnEmptyWindowStartsAtOneHundredPercent)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    ASSERT_TRUE(test_support::activate(w));
    test_support::let_view_restore_run();
    EXPECT_NEAR(zoom_percent(w), 100, 1e-6);
    EXPECT_EQ(w.combo_zoom->lineEdit()->text().trimmed(), QStringLiteral("100%"));
    w.fit(true);
    EXPECT_NEAR(zoom_percent(w), 100, 1e-6);
}

// A fit made while a larger picture still shows the scroll bars is the fit
// of the whole view, as a second fit finds it.
TEST_F(Navigator, AFitDoesNotKeepTheRoomOfTheScrollBarsItRemoves)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    ASSERT_TRUE(test_support::activate(w));
    test_support::let_view_restore_run();
    w.photo = vg::image_unified_freeimage(3000, 2000, true);
    w.fit(false);
    w.zoom(100);
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.view->horizontalScrollBar()->isVisible());
    w.fit(true);
    double const first = zoom_percent(w);
    QCoreApplication::processEvents();
    w.fit(true);
    EXPECT_NEAR(first, zoom_percent(w), 1e-6);
}

class ViewRestore : public Navigator {
protected:
    // A window over a 2000 x 2000 photo, its view centred on (1000, 1000),
    // before the queued restore runs.
    std::unique_ptr<MainWindow> build()
    {
        auto window = build_main_window();
        EXPECT_TRUE(test_support::activate(*window));
        window->photo = vg::image_unified_freeimage(2000, 2000, true);
        window->zoom(50);
        window->fit(false);
        window->view->centerOn(1000, 1000);
        return window;
    }
    static QPointF centre(MainWindow const& w)
    {
        return w.view->mapToScene(w.view->viewport()->rect().center());
    }
};

TEST_F(ViewRestore, StoredZoomAndCentreComeBack)
{
    QSettings().setValue("view_zoom", 2.5f);
    QSettings().setValue("view_center", QPointF(300, 400));
    auto window = build();
    QTest::qWait(400);
    EXPECT_NEAR(zoom_percent(*window), 250, 1e-4);
    EXPECT_NEAR(centre(*window).x(), 300, 1);
    EXPECT_NEAR(centre(*window).y(), 400, 1);
}

TEST_F(ViewRestore, ACentreAtTheOriginIsLeftAlone)
{
    QSettings().setValue("view_zoom", 2.5f);
    QSettings().setValue("view_center", QPointF(0, 0));
    auto window = build();
    QTest::qWait(400);
    EXPECT_NEAR(zoom_percent(*window), 250, 1e-4);
    // Where the zoom kept it (give or take the scroll bars' rounding), not
    // at the origin.
    EXPECT_NEAR(centre(*window).x(), 1000, 20);
    EXPECT_NEAR(centre(*window).y(), 1000, 20);
}

// The first image build stores the view as it stands (every full-size
// compositing run does), before the restore has run: the restore still
// brings back what the last session stored.
TEST_F(ViewRestore, TheFirstImageBuildDoesNotOverwriteWhatTheRestoreReads)
{
    QSettings().setValue("view_zoom", 0.5f);
    QSettings().setValue("view_center", QPointF(900, 800));
    auto window = build_main_window();
    window->photo = vg::image_unified_freeimage(3000, 2400, true);
    window->fit(false);
    window->save_settings();
    ASSERT_NE(QSettings().value("view_zoom").toFloat(), 0.5f);
    ASSERT_TRUE(test_support::activate(*window));
    test_support::let_view_restore_run();
    EXPECT_NEAR(zoom_percent(*window), 50, 1e-4);
    // One screen pixel is two photo pixels.
    EXPECT_NEAR(centre(*window).x(), 900, 2);
    EXPECT_NEAR(centre(*window).y(), 800, 2);
}

TEST_F(ViewRestore, ZoomOfExactlyOneFits)
{
    QSettings().setValue("view_zoom", 1.0f);
    auto window = build();
    QTest::qWait(400);
    double const restored = zoom_percent(*window);
    window->fit(true);
    // Not 100 %: the fit of the photo (scroll bars may still have shown
    // while the restore fitted).
    EXPECT_NEAR(restored, zoom_percent(*window), 0.05 * zoom_percent(*window));
    EXPECT_LT(restored, 50);
}

}  // namespace
