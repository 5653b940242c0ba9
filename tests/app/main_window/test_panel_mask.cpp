// The Mask panel's handlers driven through its widgets: the value faders and
// their texts (and that a typed number survives a restart), the brush
// smoothness, the optimiser's knots against "Auto Optimize", the tools, and
// copying and pasting markings between photos of different sizes.

#include "main_window/main_window.h"
#include "app/support/main_window_builder.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/bw_optimizer.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/fold_out_panel.h>
#include <vg/widgets/label.h>
#include <vg/widgets/lineedit.h>

#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Clears the field first because keyClicks adds to the text already there. The keys arrive one at
// a time, so for "100" the field passes through "1" and "10", and a handler that rewrites the text
// midway must not spoil the digits still to come.
void type_into(vg::lineedit* field, QString const& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

class MaskPanel : public test_support::new_window_test {};

// Fader positions and the texts they write, as a drag reports them.
TEST_F(MaskPanel, FaderPositionsWriteTheirTexts)
{
    struct row {
        vg::fader* fader;
        vg::lineedit* field;
        int position;
        char const* text;
    };
    MainWindow& w = *window;
    // The texts fit 10^(position/1000) cut down rather than rounded: 1500 gives 31.6 and reads
    // "31". The ends are special: 0 reads "0" although the power is 1, and 3000 reads "999"
    // instead of 1000. Brush smoothness subtracts 1.26 first and shows one decimal for small
    // values: 750 gives 5.62 - 1.26 = 4.36, so "4.3". Its ends are held too: 2010 would give 101
    // but reads "100", and 100 comes out just below zero but reads "0.0".
    for (row const& r : {row{w.fader_stain_remover, w.le_stain_remover, 1000, "10"},
                         row{w.fader_stain_remover, w.le_stain_remover, 1500, "31"},
                         row{w.fader_stain_remover, w.le_stain_remover, 2000, "100"},
                         row{w.fader_hole_remover, w.le_hole_remover, 2500, "316"},
                         row{w.fader_hole_remover, w.le_hole_remover, 3000, "999"},
                         row{w.fader_hole_remover, w.le_hole_remover, 0, "0"},
                         row{w.fader_mask_enlarge, w.le_mask_enlarge, 2000, "100"},
                         row{w.fader_mask_enlarge, w.le_mask_enlarge, 1500, "31"},
                         row{w.fader_mask_blur, w.le_mask_blur, 2000, "100"},
                         row{w.fader_mask_blur, w.le_mask_blur, 1000, "10"},
                         row{w.fader_brush_smoothness, w.le_brush_smoothness, 1100, "11"},
                         row{w.fader_brush_smoothness, w.le_brush_smoothness, 750, "4.3"},
                         row{w.fader_brush_smoothness, w.le_brush_smoothness, 2010, "100"},
                         row{w.fader_brush_smoothness, w.le_brush_smoothness, 100, "0.0"}}) {
        r.fader->set_value(float(r.position), true);
        EXPECT_EQ(r.field->text(), QString::fromLatin1(r.text)) << r.position;
    }
    // The settings hold the fader position, not the number shown. These are the last positions set
    // above, so stain_remover is 2000 where the field reads "100".
    EXPECT_EQ(w.settings.value("brush_smoothness").toInt(), 100);
    EXPECT_FLOAT_EQ(w.settings.value("hole_remover").toFloat(), 0.0f);
    EXPECT_FLOAT_EQ(w.settings.value("stain_remover").toFloat(), 2000.0f);
}

// A typed number moves the fader to the first position that shows it again.
TEST_F(MaskPanel, TypedNumbersMoveTheFaderToAPositionShowingThem)
{
    struct row {
        int number;
        int position;
    };
    MainWindow& w = *window;
    // Because texts are cut down, the position has to be rounded up. For 2, 1000 log10(2) is
    // 301.03; position 301 would read "1", so 302 is the first that shows "2". Likewise 999 needs
    // the end position 3000, since 2999 gives 997.7.
    for (row const r : {row{1, 1}, row{5, 699}, row{10, 1000}, row{100, 2000}, row{999, 3000}, row{0, 0},
                        row{2, 302}}) {
        type_into(w.le_stain_remover, QString::number(r.number));
        EXPECT_EQ(w.fader_stain_remover->value(), r.position) << r.number;
        // Moving the fader writes its text back into the field, so this checks the full round
        // trip: 5 goes to 699, which gives 5.0003 and reads "5" again.
        EXPECT_EQ(w.le_stain_remover->text(), QString::number(r.number));
    }
    type_into(w.le_mask_blur, "100");
    EXPECT_EQ(w.fader_mask_blur->value(), 2000);
    type_into(w.le_mask_enlarge, "5");
    EXPECT_EQ(w.fader_mask_enlarge->value(), 699);

    // 1000 log10(50 + 1.26) is 1709.77; 1709 would read "49".
    type_into(w.le_brush_smoothness, "50");
    EXPECT_EQ(w.le_brush_smoothness->text(), QStringLiteral("50"));
    EXPECT_EQ(w.fader_brush_smoothness->value(), 1710);
}

// What survives must be a position that reads as the typed number. A 3 rounded down to 477 would
// come back as "2"; 478 gives 3.006 and reads "3".
TEST_F(MaskPanel, TypedValuesReadTheSameAfterARestart)
{
    type_into(window->le_stain_remover, "2");
    type_into(window->le_hole_remover, "3");
    type_into(window->le_mask_enlarge, "5");
    type_into(window->le_mask_blur, "50");
    type_into(window->le_brush_smoothness, "50");
    // The old window has to be gone before the next one is built, so that the new one starts from
    // the stored settings alone.
    window.reset();

    window = test_support::build_main_window();
    EXPECT_EQ(window->le_stain_remover->text(), QStringLiteral("2"));
    EXPECT_EQ(window->le_hole_remover->text(), QStringLiteral("3"));
    EXPECT_EQ(window->le_mask_enlarge->text(), QStringLiteral("5"));
    EXPECT_EQ(window->le_mask_blur->text(), QStringLiteral("50"));
    EXPECT_EQ(window->le_brush_smoothness->text(), QStringLiteral("50"));
}

// Moving a knot overrides the automatic result for the moment, so the box is cleared, but the
// stored preference stays true. A handler that saved the box on every change of state would break
// this.
TEST_F(MaskPanel, AKnotMoveUnchecksAutoOptimizeWithoutStoringIt)
{
    MainWindow& w = *window;
    w.cb_auto_optimize->click();
    ASSERT_TRUE(w.cb_auto_optimize->isChecked());
    ASSERT_TRUE(w.settings.value("auto_optimize").toBool());
    // Reset after the click so that the flag checked below can only come from the knot.
    w.settings_changed = false;

    // What the optimiser calls while a knot is dragged.
    w.black_white_point->knot_first->on_change();
    EXPECT_FALSE(w.cb_auto_optimize->isChecked());
    EXPECT_TRUE(w.settings.value("auto_optimize").toBool());
    EXPECT_TRUE(w.settings_changed);
    // The knot arms the timer and leaves the busy flag clear: the optimiser's run is put off, not
    // started from within the callback.
    EXPECT_TRUE(w.optimizer_timer.isActive());
    EXPECT_FALSE(w.optimizer_busy);
}

TEST_F(MaskPanel, AtMostOneToolIsChecked)
{
    MainWindow& w = *window;
    if (w.b_rotation_mode != nullptr)
        w.b_rotation_mode->setChecked(true);
    w.b_brush_black->click();
    EXPECT_TRUE(w.b_brush_black->isChecked());
    if (w.b_rotation_mode != nullptr) {
        EXPECT_FALSE(w.b_rotation_mode->isChecked());
    }

    w.b_eraser->click();
    EXPECT_FALSE(w.b_brush_black->isChecked());
    // There is no polygon 3 here; the value is just a marker that shows whether choosing a tool
    // resets the selection to -1.
    w.selected_polygon = 3;
    w.b_polygon_white->click();
    EXPECT_FALSE(w.b_eraser->isChecked());
    EXPECT_TRUE(w.b_polygon_white->isChecked());
    EXPECT_EQ(w.selected_polygon, -1);

    // A second click on the checked tool releases it and leaves none checked. A plain exclusive Qt
    // button group would keep it checked, so setting the group to exclusive would break this.
    w.b_polygon_white->click();
    for (QAbstractButton* tool : w.tool_buttons->buttons())
        EXPECT_FALSE(tool->isChecked());

    // The rotation mode belongs to the same group.
    ASSERT_NE(w.b_rotation_mode, nullptr);
    w.b_brush_black->click();
    w.b_rotation_mode->click();
    EXPECT_TRUE(w.b_rotation_mode->isChecked());
    EXPECT_FALSE(w.b_brush_black->isChecked());
}

// Up adds to y and right subtracts from x, and the labels negate both. Two ups and one right give
// (-1, 2), shown as 1 and -2; one down and two lefts then give (1, 1), shown as -1 in x.
TEST_F(MaskPanel, ShiftArrowsShowTheShiftWithTheOppositeSign)
{
    MainWindow& w = *window;
    w.b_shift_mask_up->click();
    w.b_shift_mask_up->click();
    w.b_shift_mask_right->click();
    EXPECT_EQ(w.mask_shift, QPoint(-1, 2));
    EXPECT_EQ(w.label_mask_shift_y->text(), QStringLiteral("-2"));
    EXPECT_EQ(w.label_mask_shift_x->text(), QStringLiteral("1"));
    EXPECT_TRUE(w.settings_changed);
    w.b_shift_mask_down->click();
    w.b_shift_mask_left->click();
    w.b_shift_mask_left->click();
    EXPECT_EQ(w.mask_shift, QPoint(1, 1));
    EXPECT_EQ(w.label_mask_shift_x->text(), QStringLiteral("-1"));
}

// Builds its own window because it needs the chroma key variant, and so clears the settings itself
// at both ends.
TEST(MaskPanelChromaKey, KeyColourButtonsAndHeaderCaptions)
{
    QSettings().clear();
    auto window = test_support::build_main_window(product_variant::chroma_key);
    MainWindow& w = *window;
    struct row {
        vg::button_dark* button;
        int key;
    };
    for (row const r : {row{w.b_key_red, 1}, row{w.b_key_green, 2}, row{w.b_key_blue, 3}}) {
        w.settings_changed = false;
        r.button->click();
        EXPECT_EQ(w.chromakey_color, r.key);
        EXPECT_EQ(w.settings.value("chromakey_color").toInt(), r.key);
        EXPECT_TRUE(w.settings_changed);
    }
    // isVisible() is true only while the parents are shown as well, so the window has to be on
    // screen for the unfolded checks.
    w.show();
    w.fold_mask->set_folded(true);
    // The captions may change some time after set_folded returns, so this runs the event loop for
    // up to two seconds. The second caption is then checked without a wait, which requires both to
    // change together.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.label_recover_colors->isHidden(); }, 2000));
    EXPECT_TRUE(w.label_desaturate_key->isHidden());
    w.fold_mask->set_folded(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.label_recover_colors->isVisible(); }, 2000));
    EXPECT_TRUE(w.label_desaturate_key->isVisible());
    w.hide();
    // Destroyed before the settings are cleared, so that nothing written on the way out reaches
    // the next test.
    window.reset();
    QSettings().clear();
}

// A rectangle dragged by hand becomes the whole image and is not searched
// again; one that was not is searched on the mask.
TEST_F(MaskPanel, ShrinkMaskKeepsAHandSetRectangleFromTheSearch)
{
    MainWindow& w = *window;
    w.photo = vg::image_unified_freeimage(800, 640, true);
    // A dark subject on a bright mask shot.
    w.image_mask_rotated = vg::image_unified_w8(800, 640, false);
    w.image_mask_rotated.fill(vg::pixel<1, unsigned char>(255));
    // The subject covers columns 300 to 499 and rows 200 to 399, the rectangle the search has to
    // find.
    for (int y = 200; y < 400; ++y)
        std::memset(w.image_mask_rotated.data_row(y) + 300, 128, 200);
    w.brush_layer = vg::image_unified_w8(800, 640, false);
    w.brush_layer.fill(vg::pixel<1, unsigned char>(127));
    QRectF const whole(0, 0, 800, 640);

    // Far from both the whole image and the subject, so either outcome would be noticed.
    w.rect_output = QRectF(10, 10, 20, 20);
    w.rect_output_user_set = true;
    w.settings_changed = false;
    w.cb_shrink_mask->click();
    EXPECT_EQ(w.rect_output, whole);
    EXPECT_TRUE(w.rect_output_user_set);
    EXPECT_TRUE(w.settings_changed);
    EXPECT_TRUE(w.settings.value("shrink_mask").toBool());

    w.cb_shrink_mask->click();
    EXPECT_FALSE(w.settings.value("shrink_mask").toBool());
    // With the flag cleared, the next click takes the search path. The rectangle is still the
    // whole image from the first click.
    w.rect_output_user_set = false;
    w.cb_shrink_mask->click();
    EXPECT_TRUE(w.rect_output.contains(QRectF(300, 200, 200, 200))) << w.rect_output.x() << " " << w.rect_output.y()
                                                                    << " " << w.rect_output.width();
    // The whole image also contains the subject, so the width limit is what proves that a search
    // took place. The exact margin around the 200 pixel wide subject is left open.
    EXPECT_LT(w.rect_output.width(), 400);
    EXPECT_FALSE(w.rect_output_user_set);
}

// Blocks of 100 by 50 pixels with values that wrap at 256: x = 250, y = 120 gives (2 + 2) * 37 =
// 148, and x = 700, y = 0 gives 259, stored as 3. The edges make a wrong scale or offset show up.
// Indexing by y * w relies on rows lying w bytes apart.
vg::image_unified_w8 pattern_plane(int w, int h)
{
    vg::image_unified_w8 plane(w, h, true);
    auto* p = reinterpret_cast<unsigned char*>(plane.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p[std::size_t(y) * w + x] = static_cast<unsigned char>((x / 100 + y / 50) * 37);
    return plane;
}

TEST_F(MaskPanel, PasteScalesTheCopiedLayerToTheNewPhoto)
{
    MainWindow& w = *window;
    w.photo = vg::image_unified_freeimage(6000, 4000, true);
    w.brush_layer = pattern_plane(6000, 4000);
    // Points are fractions of the photo, so they need no scaling on paste. The 1.25 lies below the
    // lower edge and must come through without being clamped.
    w.polygons = {MainWindow::mask_polygon{{{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 1.25f}}, true}};
    w.b_copy_markings->click();
    // Kept for the comparison, since brush_layer is replaced before the paste.
    vg::image_unified_w8 const copied = w.brush_layer;

    w.photo = vg::image_unified_freeimage(3000, 2000, true);
    w.brush_layer = vg::image_unified_w8(3000, 2000, true);
    w.polygons.clear();
    w.markings_changed = false;
    w.b_paste_markings->click();

    // Assertions rather than expectations: memcmp below reads 3000 * 2000 bytes and would run past
    // a smaller layer.
    ASSERT_EQ(w.brush_layer.width(), 3000);
    ASSERT_EQ(w.brush_layer.height(), 2000);
    vg::image_unified_w8 const expected = copied.scaled_bilinear(3000, 2000);
    EXPECT_EQ(0, std::memcmp(w.brush_layer.data(), expected.data(), 3000 * 2000));
    ASSERT_EQ(w.polygons.size(), 1u);
    EXPECT_EQ(w.polygons[0].points.size(), 3u);
    EXPECT_FLOAT_EQ(w.polygons[0].points[2].y, 1.25f);
    EXPECT_TRUE(w.markings_changed);

    // Without a photo only the polygons are pasted: there is no size for the layer.
    w.photo = vg::image_unified_freeimage();
    w.brush_layer = vg::image_unified_w8();
    // Emptied so that the one polygon counted below comes from this second paste, which also shows
    // that the first did not use up the copy.
    w.polygons.clear();
    w.b_paste_markings->click();
    EXPECT_EQ(w.brush_layer.width(), 0);
    EXPECT_EQ(w.polygons.size(), 1u);
}

}  // namespace
