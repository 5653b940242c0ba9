/*
 * Loads the embedded pictures and fonts through their Qt resource paths and compares size, alpha
 * channel, colour and family name with what the widgets rely on. Small helpers derive the path of
 * a picture's "@2x" twin, search for the icon grey and list the pictures, so several tests go
 * through the same paths at both sizes. One test goes further and compares a grabbed button with
 * its picture pixel by pixel, at the device pixel ratio the application runs with.
 */
#include <vg/frame/dialog_about.h>
#include <vg/widgets/button_dark.h>

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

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
    // Less the border on both sides, this leaves 17 x 16 pixels for an icon.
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
        // A missing picture has to end the test here: a null image is 0 x 0 and would pass both
        // upper limits below.
        ASSERT_FALSE(icon.isNull()) << e.path;
        EXPECT_TRUE(icon.hasAlphaChannel()) << e.path;
        // The 6 is the 3-pixel border taken off at both ends, so a 31 x 31 button takes an icon of
        // up to 25 x 25.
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
    // These sizes are compared exactly, so a redrawn picture of another size needs its entry
    // changed too.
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
    // A picture that can't be loaded has height 0, so these lower limits also prove that it is
    // present.
    EXPECT_GE(QImage(":/images/Head.png").height(), 97);
    EXPECT_GE(QImage(":/images/logo.png").height(), 87);
    EXPECT_FALSE(QImage(":/images/Button_combo.png").isNull());
    // A QIcon can be built from a path that can't be read; only asking it for a pixmap shows that
    // the file was decoded.
    EXPECT_FALSE(QIcon(":/icons.icns").pixmap(64, 64).isNull());
}

// True at the first opaque pixel whose channel distances from the grey add up to at most 6. For
// example (0x83, 0x88, 0x82) is 2 + 0 + 3 = 5 away and counts, while (0x85, 0x8B, 0x85) is 7 away
// and doesn't. A picture that fails to load has no pixels and gives false.
bool carries_icon_grey(QString const& path)
{
    QImage const icon = QImage(path).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            QRgb const p = icon.pixel(x, y);
            // Partly transparent pixels don't count, even where their colour is near enough.
            if (qAlpha(p) == 255 &&
                std::abs(qRed(p) - 0x81) + std::abs(qGreen(p) - 0x88) + std::abs(qBlue(p) - 0x85) <= 6)
                return true;
        }
    return false;
}

QString twin_of(QString path)
{
    return path.insert(path.lastIndexOf('.'), "@2x");
}

// Multicolour icons are highlighted by shifting their colour nearest to the
// toolkit's icon grey: each must carry that grey, at both sizes.
TEST(MainWindowResources, MulticolourIconsCarryTheIconGrey)
{
    for (QString const path :
         {":/images/icon_mode_2.png", ":/images/icon_mode_3.png", ":/images/icon_save_picture.png",
          ":/images/icon_eye.png", ":/images/icon_eye_disabled.png", ":/images/icon_brush_black.png",
          ":/images/icon_brush_white.png", ":/images/mask_inactive.png", ":/images/icon_stain_on.png",
          ":/images/icon_stain_off.png", ":/images/mask_chroma_green.png", ":/images/mask_chroma_blue.png",
          ":/images/mask_chroma_red.png", ":/images/button_bg_transparent.png", ":/images/button_bg_white.png",
          ":/images/button_bg_black.png", ":/images/button_bg_image.png"}) {
        EXPECT_TRUE(carries_icon_grey(path)) << path.toStdString();
        EXPECT_TRUE(carries_icon_grey(twin_of(path))) << path.toStdString();
    }
}

// The product's pictures, without their twins.
QStringList product_pictures()
{
    QStringList found;
    // Without the subdirectories flag only the folder itself is listed, so pictures under ":/gui"
    // are not covered.
    QDirIterator it(":/images", {"*.png"}, QDir::Files);
    while (it.hasNext()) {
        QString const path = it.next();
        if (!path.contains("@2x"))
            found << path;
    }
    found.sort();
    return found;
}

// Every picture has a twin drawn at twice its size for displays of pixel
// ratio 2.
TEST(MainWindowResources, EveryPictureHasItsTwiceAsLargeTwin)
{
    QStringList const pictures = product_pictures();
    // Guards against a short or empty listing, with which the loop below would check little or
    // nothing and still pass.
    ASSERT_GE(pictures.size(), 46);
    for (QString const& path : pictures) {
        QImage const picture(path);
        QImage const twin(twin_of(path));
        ASSERT_FALSE(twin.isNull()) << path.toStdString();
        EXPECT_EQ(twin.size(), picture.size() * 2) << path.toStdString();
        EXPECT_EQ(twin.hasAlphaChannel(), picture.hasAlphaChannel()) << path.toStdString();
    }
}

// The buttons paint their icon from the picture that fits the display: on
// a display of ratio 2 (the test's second run) every device pixel of the
// icon is the twin's, not an enlarged 1x picture.
TEST(MainWindowResources, IconsPaintAtTheDisplaysRatio)
{
    qreal const ratio = qApp->devicePixelRatio();
    vg::pixel_argb const normal(0xFF818885u);
    for (QString const path : {":/images/icon_arrow_right.png", ":/images/icon_copy.png", ":/images/icon_help.png"}) {
        SCOPED_TRACE(path.toStdString());
        // A button without an icon shows the plain face, which is what must appear wherever the
        // icon is fully transparent.
        vg::button_dark bare;
        bare.setFixedSize(23, 22);
        vg::button_dark button;
        button.setFixedSize(23, 22);
        button.set_icon(path, -1, -1, vg::pixel_argb(0xFFF0F0F0u), normal);
        QImage const face = bare.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QImage const shown = button.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The grabbed image is measured in device pixels: 23 x 22 at ratio 1, 46 x 44 at ratio 2.
        ASSERT_EQ(shown.size(), QSize(23, 22) * ratio);

        QImage const expected =
            QImage(ratio > 1 ? twin_of(path) : path).convertToFormat(QImage::Format_ARGB32);
        // The integer division comes before the scaling: (23 - 16) / 2 is 3, which becomes 6 at
        // ratio 2, not 7. The icon thus starts on a whole logical pixel.
        QPoint const origin((23 - 16) / 2 * ratio, (22 - 16) / 2 * ratio);
        int opaque = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                // Only alpha 255 and 0 have a colour known in advance; pixels in between blend
                // icon and face and are left out.
                int const alpha = qAlpha(expected.pixel(x, y));
                QPoint const at = origin + QPoint(x, y);
                if (alpha == 255) {
                    ++opaque;
                    ASSERT_EQ(shown.pixel(at) & 0xFFFFFFu, 0x818885u) << x << "," << y;
                } else if (alpha == 0) {
                    ASSERT_EQ(shown.pixel(at), face.pixel(at)) << x << "," << y;
                }
            }
        // An icon without opaque pixels would otherwise pass without its colour ever being
        // compared.
        EXPECT_GT(opaque, 0);
    }

    // The About box's logo likewise.
    vg::dialog_about about(nullptr, true, QString(), 97, 10);
    // Read after the dialog above has been constructed; at a ratio above 1 the expected size is
    // 868 x 196.
    EXPECT_EQ(vg::dialog_about::logo_image.size(), QSize(434, 98) * (ratio > 1 ? 2 : 1));
}

TEST(MainWindowResources, FontsLoadAsFreeSans)
{
    for (char const* path : {":/images/FreeSans.ttf", ":/images/FreeSansBold.ttf"}) {
        ASSERT_TRUE(QFile::exists(path)) << path;
        // Returns -1 when the font can't be loaded, and an id from 0 upwards otherwise.
        int const id = QFontDatabase::addApplicationFont(path);
        ASSERT_GE(id, 0) << path;
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{"FreeSans"}) << path;
    }
    // Asked after both files are registered, so the family can offer the styles of both.
    EXPECT_TRUE(QFontDatabase().styles("FreeSans").contains("Bold"));
}

}  // namespace
