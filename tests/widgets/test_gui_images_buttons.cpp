/*
 * Checks the button, checkbox, radio, combobox and switch pictures stored under the :/gui/
 * resource paths. The first test walks a table of paths and sizes, then looks at the switch's
 * margin; the second samples pixels of the 9x9 button faces. Pixel checks read through load(),
 * which brings a picture to one format, while the table reads the files directly, since that
 * conversion would hide whether a picture has alpha of its own.
 */
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

namespace {

// ARGB32 lets the pixel checks compare exact values whatever format the file stored. A path that
// cannot be read comes back as a null image of size 0x0.
QImage load(QString const& path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Every image that the buttons, indicators and dialogs name in their sheets.
TEST(GuiImagesButtons, PresentAtTheirSizes)
{
    struct entry {
        char const* path;
        QSize size;
    };
    entry const entries[] = {
        {":/gui/button/dark_normal.png", {9, 9}},        {":/gui/button/dark_pressed.png", {9, 9}},
        {":/gui/button/header_normal.png", {9, 9}},      {":/gui/button/header_pressed.png", {9, 9}},
        {":/gui/button/blank_normal.png", {9, 9}},       {":/gui/button/blank_pressed.png", {9, 9}},
        {":/gui/checkbox/unchecked.png", {16, 16}},      {":/gui/checkbox/checked.png", {16, 16}},
        {":/gui/checkbox/disabled_unchecked.png", {16, 16}}, {":/gui/checkbox/disabled_checked.png", {16, 16}},
        {":/gui/radio/unchecked.png", {13, 13}},         {":/gui/radio/checked.png", {13, 13}},
        {":/gui/radio/disabled_unchecked.png", {13, 13}}, {":/gui/radio/disabled_checked.png", {13, 13}},
        {":/gui/combobox/arrow.png", {24, 24}},          {":/gui/combobox/arrow_disabled.png", {24, 24}},
        {":/gui/switch/off.png", {40, 22}},              {":/gui/switch/on.png", {40, 22}},
        {":/gui/switch/off_disabled.png", {40, 22}},     {":/gui/switch/on_disabled.png", {40, 22}},
    };
    for (entry const& e : entries) {
        QImage const image(e.path);
        // Ends the test at the first picture that does not load. The switch loops further down are
        // bounded by the picture's own width and height, so a null image would give them nothing
        // to compare.
        ASSERT_FALSE(image.isNull()) << e.path;
        EXPECT_EQ(image.size(), e.size) << e.path;
        EXPECT_TRUE(image.hasAlphaChannel()) << e.path;
        // Pictures a sheet shows as they are have a variant for displays of
        // ratio 2; the 9-slice faces (cut in image pixels) and the switch (a
        // repeated background) have none.
        QString const twice = QString(e.path).replace(".png", "@2x.png");
        if (QString(e.path).startsWith(":/gui/button/") || QString(e.path).startsWith(":/gui/switch/")) {
            EXPECT_TRUE(QImage(twice).isNull()) << e.path;
        } else {
            // A 16x16 checkbox needs a 32x32 variant. A missing variant fails here too, because a
            // null image has size 0x0.
            EXPECT_EQ(QImage(twice).size(), e.size * 2) << e.path;
        }
    }

    // The switch's picture leaves a transparent margin of two pixels all round.
    for (char const* path : {":/gui/switch/off.png", ":/gui/switch/on.png", ":/gui/switch/off_disabled.png",
                             ":/gui/switch/on_disabled.png"}) {
        QImage const image = load(path);
        // For the 40x22 switch this samples rows 0, 1, 20 and 21 and columns 0, 1, 38 and 39.
        int const margin = 2;
        for (int x = 0; x < image.width(); ++x)
            for (int y : {0, margin - 1, image.height() - margin, image.height() - 1})
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << path << " " << x << "," << y;
        for (int y = 0; y < image.height(); ++y)
            for (int x : {0, margin - 1, image.width() - margin, image.width() - 1})
                EXPECT_EQ(qAlpha(image.pixel(x, y)), 0) << path << " " << x << "," << y;
        // Pixel (20, 2) is just inside the margin and must be opaque, so the top margin is two
        // rows and not more.
        EXPECT_EQ(qAlpha(image.pixel(image.width() / 2, margin)), 255) << path;
    }
}

TEST(GuiImagesButtons, FacesFollowTheirLooks)
{
    // Normal faces are opaque with a dark outline and a lighter top bevel.
    for (char const* path : {":/gui/button/dark_normal.png", ":/gui/button/header_normal.png"}) {
        QImage const face = load(path);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(qAlpha(face.pixel(x, y)), 255) << path << " " << x << "," << y;
        // Column 4 is the middle of the nine: row 0 is the outline, row 1 the bevel, row 4 the
        // fill.
        EXPECT_LT(qGray(face.pixel(4, 0)), 12);
        EXPECT_GT(qGray(face.pixel(4, 1)), qGray(face.pixel(4, 4)));
    }
    EXPECT_EQ(load(":/gui/button/dark_normal.png").pixel(4, 4), qRgb(36, 36, 36));
    EXPECT_EQ(load(":/gui/button/header_normal.png").pixel(4, 4), qRgb(48, 50, 49));

    // Pressed faces sink in: soft corners, dark fill.
    for (char const* path : {":/gui/button/dark_pressed.png", ":/gui/button/header_pressed.png"}) {
        QImage const face = load(path);
        for (QPoint corner : {QPoint(0, 0), QPoint(8, 0), QPoint(0, 8), QPoint(8, 8)})
            EXPECT_EQ(qAlpha(face.pixel(corner)), 73) << path;
        // Pixels beside a corner are nearly opaque, so only the corner itself is strongly
        // see-through. Four of the eight such neighbours are sampled.
        for (QPoint next : {QPoint(1, 0), QPoint(0, 1), QPoint(7, 0), QPoint(8, 7)})
            EXPECT_EQ(qAlpha(face.pixel(next)), 230) << path;
    }
    EXPECT_EQ(load(":/gui/button/dark_pressed.png").pixel(4, 4), qRgb(15, 15, 15));
    EXPECT_EQ(load(":/gui/button/header_pressed.png").pixel(4, 4), qRgb(26, 26, 26));

    // Blank faces have the size of the others but draw nothing in either state.
    for (char const* path : {":/gui/button/blank_normal.png", ":/gui/button/blank_pressed.png"}) {
        QImage const face = load(path);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                EXPECT_EQ(qAlpha(face.pixel(x, y)), 0) << path;
    }
}
