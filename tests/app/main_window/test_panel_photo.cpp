// The Photo panel as built: texts per variant, start states from the store
// and under remote control, the scale knob's window, the header captions
// over a background image and the worker count the settings ask for.

#include "app/support/main_window_builder.h"

#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view.h"

#include <vg/core/global_storage.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>

#include <algorithm>
#include <string>
#include <thread>

namespace {

using test_support::build_main_window;

// The tests build main windows from prepared settings and remote-control flags, then compare the
// Photo panel's texts, check states, knob values and captions with what each start should give.
// Two stores outlive a window: QSettings and the process-wide vg::global_storage. What a test puts
// there must be in place before build_main_window, since the start states are taken from it. The
// fixture empties the settings on both sides of a test and erases the two global entries
// afterwards.
class PhotoPanel : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        QSettings().clear();
        // Erased here too, because a test that stops at a failed assertion never reaches its own
        // erase, and the next window would start under remote control.
        vg::global_storage<std::string, bool>::erase("in_remote_mode");
        vg::global_storage<std::string, int>::erase("custom_core_count");
    }
};

int hardware_threads()
{
    // hardware_concurrency may return 0 when the number is unknown; that counts as one thread.
    return std::max(1, int(std::thread::hardware_concurrency()));
}

TEST_F(PhotoPanel, ArrowTooltipsFollowTheVariant)
{
    struct row {
        product_variant variant;
        char const* previous;
        char const* next;
    };
    for (row const& each :
         {row{product_variant::photo_and_mask, "Load previous photo with regular lighting (alphabetically)",
              "Load next photo with regular lighting (alphabetically)"},
          row{product_variant::chroma_key, "Load previous photo (alphabetically)", "Load next photo (alphabetically)"},
          row{product_variant::ai, "Load previous photo (alphabetically)",
              "Load next photo with regular lighting (alphabetically)"}}) {
        auto window = build_main_window(each.variant);
        EXPECT_EQ(window->b_previous_photo->toolTip(), each.previous);
        EXPECT_EQ(window->b_next_photo->toolTip(), each.next);
        // Compares two truth values, so the text must be present for photo_and_mask and absent for
        // the other two variants.
        EXPECT_EQ(window->cb_detect_newcomer->toolTip().startsWith("Automatically load new image and mask"),
                  each.variant == product_variant::photo_and_mask);
    }
}

TEST_F(PhotoPanel, StartStatesFromTheStoreAndUnderRemoteControl)
{
    QSettings store;
    // This value and auto_save are the opposite of what remote control sets, so the second window
    // shows whether the override wins over the store.
    store.setValue("detect_newcomer", false);
    store.setValue("auto_save", true);
    store.setValue("lut_disabled", true);
    store.setValue("ignore_orientation", true);
    {
        auto window = build_main_window();
        EXPECT_FALSE(window->cb_detect_newcomer->isChecked());
        EXPECT_TRUE(window->cb_auto_save->isChecked());
        // The button shows the inverse of the stored flag: lut_disabled = true leaves it
        // unchecked.
        EXPECT_FALSE(window->b_lut_enabled->isChecked());
        EXPECT_TRUE(window->lut_disabled);
        EXPECT_TRUE(window->cb_ignore_orientation->isChecked());
    }
    // Under remote control the controller wants new shots and no questions.
    vg::global_storage<std::string, bool>::insert("in_remote_mode", true);
    {
        auto window = build_main_window();
        EXPECT_TRUE(window->cb_detect_newcomer->isChecked());
        EXPECT_FALSE(window->cb_auto_save->isChecked());
    }
    vg::global_storage<std::string, bool>::erase("in_remote_mode");

    // An empty store brings out the defaults: LUT on at 100 %, and ignore_orientation off.
    store.clear();
    auto window = build_main_window();
    EXPECT_TRUE(window->b_lut_enabled->isChecked());
    EXPECT_FALSE(window->lut_disabled);
    EXPECT_FALSE(window->cb_ignore_orientation->isChecked());
    EXPECT_EQ(window->dial_lut->value, 100.0f);
    EXPECT_EQ(window->dial_lut_text->text(), "100%");
}

TEST_F(PhotoPanel, ScaleKnobAcceptsBeyondItsRangeInsideItsWindow)
{
    auto window = build_main_window();
    vg_dial& dial = *window->dial_scale;
    EXPECT_EQ(dial.size(), QSize(39, 41));
    EXPECT_EQ(window->dial_scale_text->text(), "100%");
    // 5000 lies beyond the slider's range: the float member and the text keep it, while the
    // integer slider stops at its maximum.
    dial.setValue_float(5000, false);
    EXPECT_EQ(dial.value, 5000.0f);
    EXPECT_EQ(dial.QAbstractSlider::value(), dial.maximum());
    EXPECT_EQ(window->dial_scale_text->text(), "5000%");
    // 0.05 falls outside what the knob accepts, so the call is ignored and 5000 stays, rather than
    // being moved to the nearest limit.
    dial.setValue_float(0.05f, false);
    EXPECT_EQ(dial.value, 5000.0f);
    EXPECT_EQ(dial.QAbstractSlider::value(), dial.maximum());
}

TEST_F(PhotoPanel, HeaderCaptionsOnlyWhileOpenOverABackgroundImage)
{
    auto window = build_main_window();
    MainWindow& w = *window;
    EXPECT_TRUE(w.label_shift->isHidden());
    EXPECT_TRUE(w.label_scale->isHidden());
    QSignalSpy folds(w.fold_photo, &vg::widget_fold::state_changed);
    auto fold_to = [&](bool folded) {
        folds.clear();
        w.fold_photo->set_folded(folded);
        // wait counts only signals that arrive while it runs, so state_changed has to come from
        // the event loop after set_folded returns. The calls below alternate between closed and
        // open, so each is a real change. A failure here leaves only the lambda, and the test goes
        // on.
        ASSERT_TRUE(folds.wait(3000));
    };

    // The restored background kind's queued click runs first; it would set
    // its own kind over the one set here.
    QCoreApplication::processEvents();
    w.view->background_type = 3;
    // Setting background_type directly does not refresh the captions; the change of fold state
    // does.
    fold_to(true);
    EXPECT_TRUE(w.label_shift->isHidden());
    fold_to(false);
    EXPECT_FALSE(w.label_shift->isHidden());
    EXPECT_FALSE(w.label_scale->isHidden());
    fold_to(true);
    EXPECT_TRUE(w.label_scale->isHidden());

    // Changed while the panel is closed, so opening it has to read the kind afresh. An open panel
    // alone is not enough to show the captions.
    w.view->background_type = 0;
    fold_to(false);
    EXPECT_TRUE(w.label_shift->isHidden());
    EXPECT_TRUE(w.label_scale->isHidden());

    // The Mask panel's captions follow the same rule.
    w.label_recover_colors = new vg::label("Recover", &w);
    // Both labels have the window as parent, which deletes them.
    w.label_desaturate_key = new vg::label("Desaturate", &w);
    w.view->background_type = 3;
    w.display_color_correction();
    EXPECT_FALSE(w.label_recover_colors->isHidden());
    // The background kind is still 3, so the argument alone hides the captions.
    w.display_color_correction(false);
    EXPECT_TRUE(w.label_desaturate_key->isHidden());
}

TEST_F(PhotoPanel, WorkerCountTheSettingsAskFor)
{
    int const hardware = hardware_threads();
    struct row {
        QVariant enabled;
        QVariant stored;
        int expected;
    };
    // An invalid QVariant stands for a missing key. The stored count is used only when enabled is
    // true and the count is at least 1: {true, 3} gives 3, while {false, 3}, 0, -4, "many" and a
    // missing count fall back to the hardware threads.
    for (row const& each : {row{QVariant(), QVariant(), hardware}, row{false, 3, hardware}, row{true, 3, 3},
                            row{true, 1, 1}, row{true, 0, hardware}, row{true, -4, hardware},
                            row{true, "many", hardware}, row{true, QVariant(), hardware}}) {
        QSettings store;
        // Without this, the last row would still find "many" from the row before it.
        store.clear();
        if (each.enabled.isValid())
            store.setValue("settings_custom_core_count_enabled", each.enabled);
        if (each.stored.isValid())
            store.setValue("settings_custom_core_count", each.stored);
        EXPECT_EQ(MainWindow::configured_core_count(store), each.expected)
            << each.enabled.toString().toStdString() << " " << each.stored.toString().toStdString();
    }

    // The builder applies it.
    QSettings store;
    store.setValue("settings_custom_core_count_enabled", true);
    store.setValue("settings_custom_core_count", 3);
    auto window = build_main_window();
    // The fallback -1 is no possible worker count, so it would show that nothing was stored. The
    // extra parentheses keep the comma between the template arguments from splitting the macro's
    // arguments.
    EXPECT_EQ((vg::global_storage<std::string, int>::get("custom_core_count", -1)), 3);
}

}  // namespace
