// The "Image Manipulations" panel driven through its widgets: the rotation
// dial and its settled step, the mode buttons among the mask tools, the
// shadow faders and texts, and the chroma-key variant's reduced panel.

#include "app/support/main_window_builder.h"

#include "viewport/vg_dial.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include <cstdint>
#include <cstring>

namespace {

// Each test starts from an empty settings store, builds a main window for one variant and drives
// its widgets by click, key press or setter. It then checks what follows in the linked text, the
// stored setting, the settings_changed flag and, for rotation, the photo's pixels. The fixture
// owns the window, so widget pointers taken from it hold until TearDown. The rotation test needs
// load_subject after build, because it compares photo with photo_original.
class PanelModifications : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override
    {
        // The window goes before the store is cleared, so a setting written during its destruction
        // cannot reach the next test.
        window.reset();
        QSettings().clear();
    }

    MainWindow& build(product_variant variant = product_variant::photo_and_mask)
    {
        window = test_support::build_main_window(variant);
        return *window;
    }

    // A photo and a mask shot with a dark square on a bright background.
    static void load_subject(MainWindow& w)
    {
        w.updates_suspended = false;
        w.photo_original = vg::image_unified_freeimage(std::in_place, 80, 60, vg::pixel_argb(0xFF204060u));
        // One white pixel per row at x = y. On a plain colour, a turn would leave the inside of a
        // row as it was.
        for (int y = 0; y < 60; ++y)
            reinterpret_cast<std::uint32_t*>(w.photo_original.data_row(y))[y] = 0xFFFFFFFFu;
        w.photo = w.photo_original;
        w.mask_photo = vg::image_unified_freeimage(std::in_place, 80, 60, vg::pixel_w(255));
        for (int y = 20; y < 40; ++y)
            std::memset(w.mask_photo.data_row(y) + 30, 0, 20);
        w.update_image_mask_combined_rotated();
        MainWindow::neutral_icc_lut(w.lut_icc);
        w.update_images();
    }

    std::unique_ptr<MainWindow> window;
};

TEST_F(PanelModifications, TypedAngleSettlesIntoTheRotatedPhoto)
{
    MainWindow& w = build();
    load_subject(w);
    w.settings_changed = false;

    ASSERT_TRUE(test_support::activate(w));
    w.dial_rotation_text->setFocus();
    // The typed digits replace the selected text instead of being added to it.
    w.dial_rotation_text->selectAll();
    QTest::keyClicks(w.dial_rotation_text, "12");
    QTest::keyClick(w.dial_rotation_text, Qt::Key_Return);
    // The slider counts thousandths of a degree, so 12 becomes 12000, while the store below keeps
    // plain degrees. The qualified call picks the integer of the Qt base class, not the dial's own
    // float member named value.
    EXPECT_EQ(w.dial_rotation->QAbstractSlider::value(), 12000);
    EXPECT_EQ(w.dial_rotation_text->text(), QStringLiteral("12.00°"));
    EXPECT_EQ(QSettings().value(QStringLiteral("dial_rotation")).toFloat(), 12.0f);
    // The photo turns only in the settled step, 200 ms later.
    EXPECT_EQ(std::memcmp(w.photo.data_row(30), w.photo_original.data_row(30), 80 * 4), 0);
    // Twice the delay, to leave room for a slow machine.
    QTest::qWait(400);
    EXPECT_TRUE(w.settings_changed);
    EXPECT_NE(std::memcmp(w.photo.data_row(30), w.photo_original.data_row(30), 80 * 4), 0);

    // A right-click returns the dial to 0 and settles again.
    QTest::mouseClick(w.dial_rotation, Qt::RightButton);
    EXPECT_EQ(w.dial_rotation->QAbstractSlider::value(), 0);
    EXPECT_EQ(QSettings().value(QStringLiteral("dial_rotation")).toFloat(), 0.0f);
    QTest::qWait(400);
    // Top, middle and bottom rows must match byte for byte (80 pixels of 4 bytes), so angle 0 has
    // to give back the original pixels, not a resampled copy or the earlier turn undone by a
    // second one.
    for (int y : {0, 30, 59})
        EXPECT_EQ(std::memcmp(w.photo.data_row(y), w.photo_original.data_row(y), 80 * 4), 0);
}

TEST_F(PanelModifications, ModeButtonsAreTheOnlyCheckedTool)
{
    MainWindow& w = build();
    w.b_brush_black->click();
    ASSERT_TRUE(w.b_brush_black->isChecked());
    w.b_rotation_mode->click();
    EXPECT_TRUE(w.b_rotation_mode->isChecked());
    EXPECT_FALSE(w.b_brush_black->isChecked());
    w.b_alignment_mode->click();
    EXPECT_TRUE(w.b_alignment_mode->isChecked());
    EXPECT_FALSE(w.b_rotation_mode->isChecked());
    // A second click releases the checked mode, so having no tool checked is a valid state.
    w.b_alignment_mode->click();
    EXPECT_FALSE(w.b_alignment_mode->isChecked());
}

TEST_F(PanelModifications, ShadowFadersWriteTheirTexts)
{
    MainWindow& w = build();
    struct fader_case {
        vg::fader_normal* fader;
        vg::lineedit* text;
        float value;
        char const* shown;
    };
    for (fader_case const& c : {fader_case{w.fader_shadow_strength, w.le_shadow_strength, 0, "0"},
                                fader_case{w.fader_shadow_blur, w.le_shadow_blur, 420, "420"},
                                fader_case{w.fader_shadow_vertical_offset, w.le_shadow_vertical_offset, 130, "130"}}) {
        SCOPED_TRACE(c.shown);
        // Lowered for each case, so every fader has to raise the flag itself.
        w.settings_changed = false;
        c.fader->set_value(c.value, true);
        EXPECT_EQ(c.text->text(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(w.settings_changed);
    }
    // Only the intensity writes its setting at once.
    QSettings store;
    EXPECT_EQ(store.value(QStringLiteral("shadow_strength")).toFloat(), 0.0f);

    // The pipeline reads the texts; an intensity of 0 draws no shadow.
    w.settings_changed = false;
    w.cb_artificial_shadow->click();
    EXPECT_TRUE(w.settings_changed);
    // The strength comes from the loop's first case, which left the text at "0".
    EXPECT_EQ(w.read_pipeline_controls().shadow_strength, 0);
}

TEST_F(PanelModifications, ChromaKeyVariantShowsOnlyTheShadow)
{
    MainWindow& w = build(product_variant::chroma_key);
    // These three are not created in this variant, so code shared between variants must check them
    // for null. The dial does exist and is merely hidden.
    EXPECT_EQ(w.cb_rotation_bilinear, nullptr);
    EXPECT_EQ(w.cb_rotation_correction, nullptr);
    EXPECT_EQ(w.b_rotation_mode, nullptr);
    ASSERT_NE(w.dial_rotation, nullptr);
    EXPECT_TRUE(w.dial_rotation->isHidden());
    EXPECT_FALSE(w.cb_artificial_shadow->isHidden());
    // The angle is still kept.
    w.dial_rotation->setValue_float(3.5f, true);
    EXPECT_EQ(QSettings().value(QStringLiteral("dial_rotation")).toFloat(), 3.5f);
}

}  // namespace
