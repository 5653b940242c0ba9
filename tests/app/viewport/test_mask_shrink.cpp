// The window's "Shrink Mask" rectangle in the three variants: the box found
// on the rotated mask source, the fixed inner box, and no change at all
// without a mask source or brush layer; and the brush file load that asks
// for it.

#include "app/support/main_window_builder.h"

#include <vg/widgets/checkbox.h>

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <algorithm>

namespace {

vg::image_unified_w8 uniform(int w, int h, unsigned char value)
{
    vg::image_unified_w8 p(w, h, false);
    for (int y = 0; y < h; ++y)
        std::fill(p.data_row(y), p.data_row(y) + w, value);
    return p;
}

class MaskShrink : public test_support::settings_cleared<> {};

TEST_F(MaskShrink, PhotoAndMaskVariantSearchesTheRotatedMask)
{
    auto window = test_support::build_main_window(product_variant::photo_and_mask);
    MainWindow& w = *window;
    w.photo = vg::image_unified_freeimage(4000, 4000, false);
    w.rect_output = QRectF(1, 2, 3, 4);
    w.rect_output_user_set = true;

    // No mask source yet, then no brush layer: nothing changes, not even
    // the manual flag.
    w.brush_layer = uniform(4000, 4000, 127);
    w.mask_shrink();
    EXPECT_EQ(w.rect_output, QRectF(1, 2, 3, 4));
    EXPECT_TRUE(w.rect_output_user_set);
    w.image_mask_rotated = uniform(4000, 4000, 255);
    w.brush_layer = vg::image_unified_w8();
    w.mask_shrink();
    EXPECT_EQ(w.rect_output, QRectF(1, 2, 3, 4));
    EXPECT_TRUE(w.rect_output_user_set);

    // A mask shot without contrast shrinks to the last pixel of the box.
    w.brush_layer = uniform(4000, 4000, 127);
    w.mask_shrink();
    EXPECT_EQ(w.rect_output, QRectF(3971, 3971, 18, 18));
    EXPECT_FALSE(w.rect_output_user_set);

    // A dark subject on the bright background: enclosed with 5 pixels to
    // spare (reduced box (100, 150)-(300, 350), scaled by 8).
    w.image_mask_rotated = uniform(4000, 4000, 255);
    for (int y = 1200; y < 2800; ++y)
        std::fill(w.image_mask_rotated.data_row(y) + 800, w.image_mask_rotated.data_row(y) + 2400, 128);
    w.mask_shrink();
    EXPECT_EQ(w.rect_output, QRectF(795, 1195, 1618, 1618));
}

TEST_F(MaskShrink, FixedInnerBoxInTheOtherVariants)
{
    for (product_variant variant : {product_variant::chroma_key, product_variant::ai}) {
        SCOPED_TRACE(static_cast<int>(variant));
        auto window = test_support::build_main_window(variant);
        MainWindow& w = *window;
        w.photo = vg::image_unified_freeimage(5000, 2500, false);
        w.rect_output_user_set = true;
        if (variant == product_variant::ai) {
            // The AI variant needs its mask source and brush layer too.
            w.mask_shrink();
            EXPECT_TRUE(w.rect_output_user_set);
            w.image_mask_rotated = uniform(5000, 2500, 255);
            w.brush_layer = uniform(5000, 2500, 127);
        }
        w.mask_shrink();
        EXPECT_EQ(w.rect_output, QRectF(505, 250, 3980, 1995));
        EXPECT_FALSE(w.rect_output_user_set);
    }
}

// A brush file load that restores no rectangle, with "Shrink Mask" on and no
// rectangle set by hand, finds the subject rectangle.
TEST_F(MaskShrink, BrushLoadWithoutRectangleShrinks)
{
    QTemporaryDir folder;
    auto window = test_support::build_main_window(product_variant::photo_and_mask);
    MainWindow& w = *window;
    w.photo = vg::image_unified_freeimage(4000, 4000, false);
    w.image_mask_rotated = uniform(4000, 4000, 255);
    {
        QSignalBlocker quiet(w.cb_shrink_mask);
        w.cb_shrink_mask->setChecked(true);
    }
    w.rect_output_user_set = false;
    w.load_brush(false, folder.filePath(QStringLiteral("none.brush")));
    EXPECT_EQ(w.rect_output, QRectF(3971, 3971, 18, 18));
    EXPECT_FALSE(w.rect_output_user_set);
}

}  // namespace
