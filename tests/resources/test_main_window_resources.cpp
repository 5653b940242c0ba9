#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Icons are drawn unscaled and centred on their buttons, inside the
// buttons' 3-pixel face border.
TEST(MainWindowResources, IconsFitTheirButtons)
{
    struct entry {
        char const* path;
        QSize button;
    };
    QSize const panel(23, 22);
    entry const entries[] = {
        {":/images/icon_undo.png", panel},           {":/images/icon_settings.png", panel},
        {":/images/icon_about.png", panel},          {":/images/icon_help.png", panel},
        {":/images/icon_open.png", panel},           {":/images/icon_arrow_left.png", panel},
        {":/images/icon_arrow_right.png", panel},    {":/images/icon_arrow_up.png", panel},
        {":/images/icon_arrow_down.png", panel},     {":/images/icon_copy.png", panel},
        {":/images/icon_paste.png", panel},          {":/images/icon_eye.png", panel},
        {":/images/icon_eye_disabled.png", panel},   {":/images/icon_brush_black.png", panel},
        {":/images/icon_brush_white.png", panel},    {":/images/icon_brush_eraser.png", panel},
        {":/images/icon_polygon_white.png", panel},  {":/images/mask_active.png", panel},
        {":/images/mask_inactive.png", panel},       {":/images/icon_mask_border.png", panel},
        {":/images/icon_stain_on.png", panel},       {":/images/icon_stain_off.png", panel},
        {":/images/auswahl.png", panel},             {":/images/trash.png", panel},
        {":/images/mask_chroma_green.png", panel},   {":/images/mask_chroma_blue.png", panel},
        {":/images/mask_chroma_red.png", panel},     {":/images/button_bg_transparent.png", panel},
        {":/images/button_bg_white.png", panel},     {":/images/button_bg_black.png", panel},
        {":/images/button_bg_image.png", panel},     {":/images/icon_undo_small.png", {17, 17}},
        {":/images/icon_external_view.png", {31, 31}}, {":/images/pipette.png", {31, 31}},
        {":/images/icon_mode_0.png", {68, 46}},      {":/images/icon_mode_1.png", {68, 46}},
        {":/images/icon_mode_2.png", {68, 46}},      {":/images/icon_mode_3.png", {68, 46}},
        {":/images/icon_trash_big.png", {46, 46}},   {":/images/icon_save_picture.png", {90, 46}},
        {":/images/icon_save_folder.png", {90, 46}},
    };
    for (entry const& e : entries) {
        QImage const icon(e.path);
        ASSERT_FALSE(icon.isNull()) << e.path;
        EXPECT_TRUE(icon.hasAlphaChannel()) << e.path;
        EXPECT_LE(icon.width(), e.button.width() - 6) << e.path;
        EXPECT_LE(icon.height(), e.button.height() - 6) << e.path;
    }
}

// Pictures whose geometry the window or the toolkit relies on.
TEST(MainWindowResources, PicturesHaveTheirGeometry)
{
    struct entry {
        char const* path;
        QSize size;
    };
    entry const entries[] = {
        {":/images/logo_head.png", {217, 49}},         {":/gui/poti/raster.png", {39, 41}},
        {":/gui/poti/background.png", {77, 61}},       {":/gui/graphics_view/background.png", {20, 20}},
    };
    for (entry const& e : entries) {
        QImage const image(e.path);
        ASSERT_FALSE(image.isNull()) << e.path;
        EXPECT_EQ(image.size(), e.size) << e.path;
    }
    // Bands tiled behind the header row and the About box's logo, the
    // About logo, the combo box arrow and the window icon: present and
    // tall enough for what they sit behind.
    EXPECT_GE(QImage(":/images/head_medium_dark_without_shadow.png").height(), 49);
    EXPECT_GE(QImage(":/images/Head.png").height(), 97);
    EXPECT_GE(QImage(":/images/logo.png").height(), 87);
    EXPECT_FALSE(QImage(":/images/Button_combo.png").isNull());
    EXPECT_FALSE(QIcon(":/icons.icns").pixmap(64, 64).isNull());
}

// Multicolour icons are highlighted by shifting their colour nearest to the
// toolkit's icon grey: each must carry that grey.
TEST(MainWindowResources, MulticolourIconsCarryTheIconGrey)
{
    for (char const* path :
         {":/images/icon_mode_2.png", ":/images/icon_mode_3.png", ":/images/icon_save_picture.png",
          ":/images/icon_eye.png", ":/images/icon_eye_disabled.png", ":/images/icon_brush_black.png",
          ":/images/icon_brush_white.png", ":/images/mask_inactive.png", ":/images/icon_stain_on.png",
          ":/images/icon_stain_off.png", ":/images/mask_chroma_green.png", ":/images/mask_chroma_blue.png",
          ":/images/mask_chroma_red.png", ":/images/button_bg_transparent.png", ":/images/button_bg_white.png",
          ":/images/button_bg_black.png", ":/images/button_bg_image.png"}) {
        QImage const icon = QImage(path).convertToFormat(QImage::Format_ARGB32);
        bool found = false;
        for (int y = 0; y < icon.height() && !found; ++y)
            for (int x = 0; x < icon.width() && !found; ++x) {
                QRgb const p = icon.pixel(x, y);
                found = qAlpha(p) == 255 &&
                        std::abs(qRed(p) - 0x81) + std::abs(qGreen(p) - 0x88) + std::abs(qBlue(p) - 0x85) <= 6;
            }
        EXPECT_TRUE(found) << path;
    }
}

TEST(MainWindowResources, FontsLoadAsFreeSans)
{
    for (char const* path : {":/images/FreeSans.ttf", ":/images/FreeSansBold.ttf"}) {
        ASSERT_TRUE(QFile::exists(path)) << path;
        int const id = QFontDatabase::addApplicationFont(path);
        ASSERT_GE(id, 0) << path;
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{"FreeSans"}) << path;
    }
    EXPECT_TRUE(QFontDatabase().styles("FreeSans").contains("Bold"));
}

}  // namespace
