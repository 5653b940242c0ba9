/*
 * Pins down the dark button family: the exact style sheets it builds, the recoloured icons, their
 * placement, and its mouse and paint behaviour. The sheet tests compare whole strings put together
 * from the constants below, always in the order base, checked, pressed, disabled. The icon tests
 * write small PNG files to a temporary folder, give normal and highlighted images strong distinct
 * colours, grab the widget and look for the bounding box of a colour. Padding is a switch shared
 * by all buttons, so tests comparing default sheets hold a guard while they build them.
 */
#include <vg/widgets/button_dark.h>

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The doubled semicolon after text-align:center marks the place for extra padding and text colour,
// both empty by default; filling it must not disturb the text on either side.
QString const base_dark =
    "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/button/"
    "dark_normal.png) 3 stretch;text-align:center;;background:transparent;}QPushButton::hover{color:#f0f0f0;}"
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
// The checked and pressed rules use the same image and differ only in the selector, so a test can
// tell from the sheet which of the two was asked for.
QString const checked_dark =
    "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/dark_pressed.png) 3 "
    "stretch;}";
QString const pressed_dark =
    "QPushButton::pressed{border-style:none;border-width:3px;border-image:url(:/gui/button/dark_pressed.png) 3 "
    "stretch;}";
QString const disabled_plain = "QPushButton::disabled{color:rgba(129,136,133,50%);}";

// Buttons of the application are built without the padding; each test that
// needs it turns it on for itself.
struct no_padding {
    // The flag is static and read when a button is constructed, so the guard has to come before
    // the button. Its end sets true, the value PaddingIsReadAtConstruction counts on, whatever the
    // flag was before.
    no_padding() { vg::button_dark::enable_padding = false; }
    ~no_padding() { vg::button_dark::enable_padding = true; }
};

// Writes a w x h icon, opaque where `opaque(x, y)` holds, transparent elsewhere.
template <class F>
QString write_icon(QTemporaryDir const& dir, QString const& name, int w, int h, F opaque,
                   QRgb colour = qRgba(10, 20, 30, 255))
{
    QImage icon(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            icon.setPixel(x, y, opaque(x, y) ? colour : qRgba(0, 0, 0, 0));
    QString const path = dir.filePath(name);
    // An expectation because the function returns a value: gtest's fatal assertions work only in
    // functions returning void.
    EXPECT_TRUE(icon.save(path));
    return path;
}

QString write_square_icon(QTemporaryDir const& dir, int w, int h)
{
    return write_icon(dir, "icon.png", w, h, [](int, int) { return true; });
}

// Bounding box of the pixels of exactly this colour.
QRect box_of(QImage const& image, QRgb colour)
{
    // Starts null, and uniting a null rectangle with another gives the other. A colour that is
    // absent thus yields an empty box, which some tests check for; pixels at (3,3) and (16,16)
    // alone would give QRect(3, 3, 14, 14).
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage grab(QWidget& w)
{
    // One known format for all callers, whatever format the platform's pixmap has.
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

vg::pixel_argb const red = 0xffff0000u;
vg::pixel_argb const green = 0xff00ff00u;
vg::pixel_argb const blue = 0xff0000ffu;

}  // namespace

TEST(ButtonDarkSheet, DefaultSheetWithoutPadding)
{
    no_padding guard;
    vg::button_dark b("OK", nullptr);
    EXPECT_EQ(b.styleSheet(), base_dark + checked_dark + pressed_dark + disabled_plain);
    EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
}

TEST(ButtonDarkSheet, PaddingIsReadAtConstruction)
{
    // Built without the guard, so the padding is on.
    vg::button_dark b("OK", nullptr);
    QString expected = base_dark;
    // The padding goes at the end of the base rule, behind the background; the other three rules
    // stay the same.
    expected.replace("background:transparent;}", "background:transparent;padding: 0.25em 1em;}");
    EXPECT_EQ(b.styleSheet(), expected + checked_dark + pressed_dark + disabled_plain);
}

TEST(ButtonDarkSheet, SettingsFillTheirPlaces)
{
    no_padding guard;
    vg::button_dark b(nullptr);
    b.set_extra_padding(6);
    b.set_text_color(vg::pixel_argb(0xffff0000u));
    b.set_type("header");
    b.set_text_align("left");
    // The type names both images, header_normal in the base and header_pressed in the state rules.
    // An extra padding of 6 gives a left and a right declaration. The text colour appears twice:
    // with its own alpha, 255, in the base, and with a fixed 50% in the disabled rule.
    EXPECT_EQ(b.styleSheet(),
              "QPushButton{color:rgb(198,213,210);border-style:none;border-width:3px;border-image:url(:/gui/"
              "button/header_normal.png) 3 stretch;text-align:left;padding-left: 6px; padding-right: "
              "6px;color:rgba(255,0,0,255);;background:transparent;}QPushButton::hover{color:#f0f0f0;}QToolTip{"
              "border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}"
              "QPushButton::checked{border-style:none;border-width:3px;border-image:url(:/gui/button/"
              "header_pressed.png) 3 stretch;}QPushButton::pressed{border-style:none;border-width:3px;border-"
              "image:url(:/gui/button/header_pressed.png) 3 "
              "stretch;}QPushButton::disabled{color:rgba(255,0,0,50%);}");

    // Taking back each setting has to give the default sheet to the character; a padding of 0
    // leaves its place empty instead of writing 0px.
    b.reset_text_color();
    b.set_extra_padding(0);
    b.set_type("dark");
    b.set_text_align("center");
    EXPECT_EQ(b.styleSheet(), base_dark + checked_dark + pressed_dark + disabled_plain);
}

TEST(ButtonDarkSheet, StyleFlagsChooseTheStateImages)
{
    no_padding guard;
    vg::button_dark b(nullptr);
    // The second flag selects the checked image and the fourth the pressed one. A cleared flag
    // removes the whole rule from the sheet, not just its image.
    b.set_style(false, false, false, true);
    EXPECT_EQ(b.styleSheet(), base_dark + pressed_dark + disabled_plain);
    b.set_style(false, true, true, false);
    EXPECT_EQ(b.styleSheet(), base_dark + checked_dark + disabled_plain);
}

TEST(ButtonDarkSheet, ValuesAreNotSearchedForPlaceholders)
{
    no_padding guard;
    vg::button_dark b(nullptr);
    // Chained QString::arg calls would take the %2 and %3 inside this value for places still to be
    // filled, and the alignment could end up in the image's path. The type has to come out
    // unchanged in both paths.
    b.set_type("a%2b%3");
    b.set_text_align("right");
    EXPECT_TRUE(b.styleSheet().contains("url(:/gui/button/a%2b%3_normal.png)"));
    EXPECT_TRUE(b.styleSheet().contains("url(:/gui/button/a%2b%3_pressed.png)"));
    EXPECT_TRUE(b.styleSheet().contains("text-align:right;;background"));
}

TEST(ButtonDarkSheet, FlatAndRoundVariants)
{
    no_padding guard;
    QString const flat_base =
        "QPushButton{color:rgb(146,152,148);border-style:none;border-width:3px;border-image:url(:/gui/button/"
        "blank_normal.png) 3 "
        "stretch;font-size:12px;background:transparent;}QPushButton::hover{color:#d0d0d0;}QToolTip{border:1px "
        "solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,228);font-"
        "size:10px;}";
    // Compared exactly, so the run of spaces after ::checked belongs to the expected text.
    QString const round_checked =
        "QPushButton::checked      {color:rgb(228,228,228);}QPushButton::checked:hover{color:rgb(255,255,255);}";
    // Only the text tells a checked flat button, also when disabled.
    QString const flat_checked = round_checked + "QPushButton::checked:disabled{color:rgba(228,228,228,50%);}";
    QString const flat_pressed = "QPushButton::checked      {color:rgb(228,228,228);}";
    QString const round_base =
        "QPushButton{color:rgb(146,152,148);border:1px solid "
        "rgb(75,75,75);background-color:rgb(68,68,68);border-radius:5px;font-size:12px;}QPushButton::checked{"
        "color:#d0d0d0;border:1px solid "
        "rgb(120,120,120);background-color:rgb(113,113,113);}QPushButton::hover{color:#d0d0d0;border:1px solid "
        "rgb(120,120,120);background-color:rgb(133,133,133);}QToolTip{border:1px solid "
        "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);color:rgb(228,228,228);font-size:"
        "10px;}";

    vg::button_dark_flat flat("Flat", nullptr);
    EXPECT_EQ(flat.styleSheet(), flat_base + flat_checked + flat_pressed + disabled_plain);
    EXPECT_EQ(flat.contentsMargins(), QMargins(0, 0, 0, 0));
    // No placeholders in the variants' base: only the disabled rule follows
    // the text colour.
    flat.set_type("header");
    flat.set_extra_padding(6);
    flat.set_text_color(vg::pixel_argb(0xff102030u));
    // The bytes 0x10, 0x20 and 0x30 come out as 16, 32 and 48; the alpha is again the fixed 50%,
    // not the colour's own 0xff.
    EXPECT_EQ(flat.styleSheet(),
              flat_base + flat_checked + flat_pressed + "QPushButton::disabled{color:rgba(16,32,48,50%);}");

    vg::button_dark_round round("Round", nullptr);
    EXPECT_EQ(round.styleSheet(), round_base + round_checked + flat_pressed + disabled_plain);
}

TEST(ButtonDarkIcon, SingleColourKeepsTheShapeInAlpha)
{
    vg::button_dark::img_highlighter slot;
    slot.color_normal = vg::pixel_argb(0x40818885u);  // the colours' alpha is not used
    slot.color_highlight = vg::pixel_argb(0x00f0f0f0u);
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(1, 2, 3, 255));
    icon.setPixel(1, 0, qRgba(200, 100, 50, 101));
    // Three copies of one icon, each recoloured in place. They share their pixels until written
    // to, so a change to one must not show in the others.
    QImage normal = icon, highlight = icon, disabled = icon;
    slot.create_images(normal, highlight, disabled);
    EXPECT_EQ(normal.pixel(0, 0), qRgba(0x81, 0x88, 0x85, 255));
    EXPECT_EQ(normal.pixel(1, 0), qRgba(0x81, 0x88, 0x85, 101));
    EXPECT_EQ(highlight.pixel(1, 0), qRgba(0xf0, 0xf0, 0xf0, 101));
    // The disabled image halves the icon's alpha and drops the remainder: 255 gives 127 and 101
    // gives 50.
    EXPECT_EQ(disabled.pixel(0, 0), qRgba(0x81, 0x88, 0x85, 127));
    EXPECT_EQ(disabled.pixel(1, 0), qRgba(0x81, 0x88, 0x85, 50));
}

TEST(ButtonDarkIcon, MulticolourShiftsByTheReference)
{
    struct case_t {
        char const* what;
        std::vector<QRgb> pixels;
        QRgb normal;
        QRgb highlight;
        std::vector<QRgb> expected_highlight;
    };
    // The pixel nearest to the normal colour becomes the reference, and highlight minus reference
    // is added to each pixel, clamped to 0..255. First case: the shift is (20, -10, 10), so (250,
    // 5, 60) becomes (255, 0, 70). Second: two pixels are 2 away, the first one wins, and the
    // shift is (8, 10, 10). Third: black is 3 * 255 = 765 away from white, which is not below the
    // limit, so the reference stays black and the shift is the highlight colour itself.
    std::vector<case_t> const cases = {
        {"exact match is the reference",
         {qRgb(10, 10, 10), qRgb(100, 110, 120), qRgb(250, 5, 60)},
         qRgb(100, 110, 120),
         qRgb(120, 100, 130),
         {qRgb(30, 0, 20), qRgb(120, 100, 130), qRgb(255, 0, 70)}},
        {"nearest colour, first one on a tie",
         {qRgb(0, 0, 0), qRgb(52, 50, 50), qRgb(48, 50, 50)},
         qRgb(50, 50, 50),
         qRgb(60, 60, 60),
         {qRgb(8, 10, 10), qRgb(60, 60, 60), qRgb(56, 60, 60)}},
        {"nothing nearer than 765: black",
         {qRgb(0, 0, 0), qRgb(0, 0, 0)},
         qRgb(255, 255, 255),
         qRgb(40, 50, 60),
         {qRgb(40, 50, 60), qRgb(40, 50, 60)}},
    };
    for (case_t const& c : cases) {
        SCOPED_TRACE(c.what);
        vg::button_dark::img_highlighter slot;
        slot.multicolor = true;
        slot.color_normal = vg::pixel_argb(c.normal);
        slot.color_highlight = vg::pixel_argb(c.highlight);
        QImage icon(static_cast<int>(c.pixels.size()), 1, QImage::Format_ARGB32);
        for (int i = 0; i < icon.width(); ++i)
            icon.setPixel(i, 0, c.pixels[i]);
        QImage normal = icon, highlight = icon, disabled = icon;
        slot.create_images(normal, highlight, disabled);
        for (int i = 0; i < icon.width(); ++i) {
            // In multicolour mode the normal image keeps the icon's own colours, and the disabled
            // one changes nothing but the alpha.
            EXPECT_EQ(normal.pixel(i, 0), c.pixels[i]);
            EXPECT_EQ(highlight.pixel(i, 0), c.expected_highlight[i]) << i;
            EXPECT_EQ(qAlpha(disabled.pixel(i, 0)), 127);
            EXPECT_EQ(disabled.pixel(i, 0) & 0xffffff, c.pixels[i] & 0xffffff);
        }
    }
}

TEST(ButtonDarkIcon, IconsOfOtherFormatsAreConvertedNotOverrun)
{
    QTemporaryDir dir;
    // One byte per pixel: a row of 5 takes 8 bytes with its padding, while the same row in ARGB32
    // takes 20. Code that assumed four bytes per pixel would run past the end of this image.
    QImage grey(5, 3, QImage::Format_Grayscale8);
    grey.fill(200);
    QString const path = dir.filePath("grey.png");
    ASSERT_TRUE(grey.save(path));
    // Makes sure the file really loads as greyscale; otherwise the test would pass without any
    // conversion having taken place.
    ASSERT_EQ(QImage(path).format(), QImage::Format_Grayscale8);

    vg::button_dark::img_highlighter slot;
    slot.icon_path = path;
    slot.color_normal = red;
    slot.color_highlight = green;
    slot.update();
    EXPECT_EQ(slot.icon_width, 5);
    ASSERT_EQ(slot.image_normal.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // The source has no alpha channel, so every pixel counts as opaque and takes the full
            // colour.
            EXPECT_EQ(slot.image_normal.pixel(x, y), qRgba(255, 0, 0, 255));
            EXPECT_EQ(slot.image_highlight.pixel(x, y), qRgba(0, 255, 0, 255));
        }
}

TEST(ButtonDarkIcon, Placement)
{
    QTemporaryDir dir;
    struct case_t {
        QSize button;
        QSize icon;
        int x, y;
        QRect expected;
    };
    // A 25-pixel icon on a 20-pixel button starts at -2: its opaque column 4
    // lands on x = 2.
    QString const column4 = write_icon(dir, "col.png", 25, 14, [](int x, int) { return x == 4; });
    // A coordinate of -1 centres the icon on that axis: (20 - 14) / 2 = 3, and (21 - 14) / 2 = 3
    // as well, since the half is dropped. Other values are used as given, each axis for itself, as
    // in the last two cases.
    case_t const cases[] = {
        {{20, 20}, {14, 14}, -1, -1, QRect(3, 3, 14, 14)},
        {{21, 20}, {14, 14}, -1, -1, QRect(3, 3, 14, 14)},
        {{30, 20}, {14, 14}, 5, -1, QRect(5, 3, 14, 14)},
        {{30, 20}, {14, 14}, -1, 1, QRect(8, 1, 14, 14)},
    };
    for (case_t const& c : cases) {
        vg::button_dark b(nullptr);
        b.draw_base = false;
        b.setFixedSize(c.button);
        // The highlight colour comes before the normal one, so an unchecked button shows red here.
        b.set_icon(write_square_icon(dir, c.icon.width(), c.icon.height()), c.x, c.y, green, red);
        EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), c.expected) << c.button.width() << " " << c.x;
    }
    vg::button_dark b(nullptr);
    b.draw_base = false;
    b.setFixedSize(20, 20);
    b.set_icon(column4, -1, -1, green, red);
    // (20 - 25) / 2 is -2 because integer division cuts towards zero; rounding down would give -3
    // and put the column at x = 1.
    EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), QRect(2, 3, 1, 14));
}

TEST(ButtonDarkIcon, FitScalesIntoABoxOfTheButtonsProportions)
{
    QTemporaryDir dir;
    vg::button_dark b(nullptr);
    b.draw_base = false;
    b.setFixedSize(40, 20);
    b.icon_fit = true;
    b.icon_fit_width = 16;
    b.set_icon(write_square_icon(dir, 14, 14), 30, 30, green, red);  // x, y unused when fitting
    // The box is 16 wide and takes the button's 2:1 proportions, so 16 * 20 / 40 = 8 high, centred
    // at (40 - 16) / 2 = 12 and (20 - 8) / 2 = 6. The square icon is stretched to fill it.
    EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), QRect(12, 6, 16, 8));

    // A width of 0 stands for the whole button. The new value shows at the next paint, without
    // setting the icon again.
    b.icon_fit_width = 0;
    EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), QRect(0, 0, 40, 20));
}

TEST(ButtonDarkIcon, StateChoosesTheImageAndTheFrame)
{
    QTemporaryDir dir;
    QString const path = write_square_icon(dir, 10, 10);
    vg::button_dark b(nullptr);
    b.draw_base = false;
    b.setFixedSize(20, 20);
    b.setCheckable(true);
    b.set_icon(path, -1, -1, green, red);
    EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), QRect(5, 5, 10, 10));

    b.setChecked(true);  // checked_icon_highlight is on by default
    EXPECT_EQ(box_of(grab(b), qRgb(0, 255, 0)), QRect(5, 5, 10, 10));

    b.set_style(true, true, false, true);  // frame on, no highlight when checked
    QImage const framed = grab(b);
    EXPECT_EQ(box_of(framed, qRgb(255, 0, 0)), QRect(5, 5, 10, 10));
    // The frame runs along the outermost pixels: column 0 on the left and row 19 at the bottom of
    // a 20-pixel button.
    EXPECT_EQ(framed.pixel(0, 10) & 0xffffff, qRgb(129, 136, 133) & 0xffffff);
    EXPECT_EQ(framed.pixel(10, 19) & 0xffffff, qRgb(129, 136, 133) & 0xffffff);

    b.setEnabled(false);
    QRgb const faded = grab(b).pixel(8, 8);  // normal colour at half alpha over the background
    EXPECT_NE(faded, qRgb(255, 0, 0));
    // Over a grey background, half-transparent red leaves red about 127 above green whatever the
    // grey is, so a margin of 50 holds without knowing the style's background.
    EXPECT_GT(qRed(faded), qGreen(faded) + 50);
}

TEST(ButtonDarkIcon, CheckedFrameNeedsAnIconPainter)
{
    vg::button_dark b(nullptr);
    b.draw_base = false;
    b.setFixedSize(20, 20);
    b.setCheckable(true);
    b.setChecked(true);
    // The frame is switched on and the button is checked, but the icon's painter is what draws the
    // frame, and no icon was set.
    b.set_style(true, true, true, true);
    EXPECT_TRUE(box_of(grab(b), qRgb(129, 136, 133)).isEmpty());
}

TEST(ButtonDarkIcon, CheckedAndPressedIconsReplaceThePainter)
{
    QTemporaryDir dir;
    QString const path = write_square_icon(dir, 10, 10);
    vg::button_dark b(nullptr);
    b.draw_base = false;
    b.setFixedSize(20, 20);
    b.setCheckable(true);
    b.set_style(false, true, false, true);  // checked: no highlighted icon
    b.set_icon(path, -1, -1, green, red);
    b.set_checked_icon(path, -1, -1, green, blue);
    // Setting a checked icon leaves the unchecked state with the first icon, in red.
    EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), QRect(5, 5, 10, 10));
    b.setChecked(true);
    // Blue is the second icon's normal colour: the third style flag is off, so its green highlight
    // is not used.
    EXPECT_EQ(box_of(grab(b), qRgb(0, 0, 255)), QRect(5, 5, 10, 10));
    // checked_image was cleared without a rebuild: it shows at the next one.
    EXPECT_TRUE(b.styleSheet().contains("QPushButton::checked{"));
    b.update_stylesheet();
    EXPECT_FALSE(b.styleSheet().contains("QPushButton::checked{"));

    b.setChecked(false);
    b.set_pressed_icon(path, -1, -1, green, qRgb(1, 2, 3) | 0xff000000u);
    EXPECT_EQ(box_of(grab(b), qRgb(255, 0, 0)), QRect(5, 5, 10, 10));
    // Sets the pressed state directly, without mouse events, so it lasts through the grab.
    b.setDown(true);
    EXPECT_EQ(box_of(grab(b), qRgb(1, 2, 3)), QRect(5, 5, 10, 10));
}

TEST(ButtonDarkIcon, MissingFileIsReportedAndDrawsNothing)
{
    QTemporaryDir dir;
    vg::button_dark b(nullptr);
    b.draw_base = false;
    b.setFixedSize(20, 20);
    // A valid icon first, so the empty box at the end also shows that the failed load does not
    // leave the old image in place.
    b.set_icon(write_square_icon(dir, 10, 10), -1, -1, green, red);

    // Static because a message handler is a plain function pointer, and a lambda converts to one
    // only without captures. It outlives the test, hence the clear for a repeated run.
    static QStringList messages;
    messages.clear();
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, QMessageLogContext const&, QString const& m) { messages << m; });
    QString const missing = dir.filePath("nothing.png");
    b.set_icon(missing, -1, -1, green, red);
    // Put back before the checks, so that later messages reach the usual handler again. Comparing
    // the whole list also proves that nothing else was logged meanwhile.
    qInstallMessageHandler(previous);

    EXPECT_EQ(messages, QStringList{"Can't open icon \"" + missing + "\""});
    EXPECT_TRUE(box_of(grab(b), qRgb(255, 0, 0)).isEmpty());
}

TEST(ButtonDarkIcon, PainterRefusesOtherButtons)
{
    vg::button_dark::img_highlighter slot;
    auto painter_fn = slot.get_custom_paint_ex(-1, -1);
    // Not a vg::button_dark, which the painter requires of the button handed to it; the failure
    // arrives as a thrown std::string.
    QPushButton plain;
    QImage canvas(4, 4, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    try {
        painter_fn(painter, &plain);
        FAIL() << "no throw";
    } catch (std::string const& text) {
        // The text holds the source line of the check and the compiler's spelling of the lambda's
        // signature. Moving that check within its file, or building with a compiler that spells
        // signatures differently, changes the expected string.
        EXPECT_EQ(text,
                  "assert \"bd\" failed at vg_toolkit/vg/button_dark:351 in auto "
                  "vg::button_dark::img_highlighter::get_custom_paint_ex(int, int)::(anonymous "
                  "class)::operator()(QPainter &, QPushButton *) const\n");
    }
}

TEST(ButtonDarkIcon, MulticolourIsNeverCleared)
{
    QTemporaryDir dir;
    QString const path = write_icon(dir, "c.png", 2, 1, [](int, int) { return true; }, qRgba(100, 100, 100, 255));
    vg::button_dark b(nullptr);
    b.setFixedSize(20, 20);
    b.set_multicolor_icon(path, -1, -1, green, red);
    b.set_icon(path, -1, -1, green, red);
    b.draw_base = false;
    // Still the icon's own grey after set_icon, not red: the multicolour mode set before stays on.
    // The 2 x 1 icon is centred at (20 - 2) / 2 = 9 and (20 - 1) / 2 = 9, the half dropped.
    EXPECT_EQ(box_of(grab(b), qRgb(100, 100, 100)), QRect(9, 9, 2, 1));
    b.adjust_width_to_icon(3, 4);
    // Icon width plus both arguments, 2 + 3 + 4, which replaces the fixed width of 20.
    EXPECT_EQ(b.width(), 9);
}

TEST(ButtonDarkEvents, AllowUncheckOpensTheExclusiveGroup)
{
    for (bool allow : {false, true}) {
        QWidget host;
        auto* a = new vg::button_dark("a", &host);
        auto* c = new vg::button_dark("c", &host);
        a->setCheckable(true);
        c->setCheckable(true);
        a->setGeometry(0, 0, 40, 20);
        c->setGeometry(50, 0, 40, 20);
        // Exclusive by default: a click on the checked button normally leaves it checked, which is
        // the case without allow_uncheck.
        QButtonGroup group;
        group.addButton(a);
        group.addButton(c);
        a->setChecked(true);
        a->allow_uncheck = allow;
        int released = 0;
        a->on_release = [&released](QMouseEvent*) { ++released; };
        host.show();
        QTest::mouseClick(a, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        EXPECT_EQ(a->isChecked(), !allow);
        EXPECT_EQ(group.checkedButton(), allow ? nullptr : a);
        // The group has to be exclusive again after the click, or later clicks could leave several
        // buttons checked.
        EXPECT_TRUE(group.exclusive());
        EXPECT_EQ(released, 1);
    }
}

TEST(ButtonDarkEvents, MomentaryCheck)
{
    vg::button_dark b("m", nullptr);
    b.setCheckable(true);
    b.momentary_check = true;
    b.setFixedSize(40, 20);
    b.show();
    QSignalSpy toggled(&b, &QAbstractButton::toggled);
    QSignalSpy clicked(&b, &QAbstractButton::clicked);

    QTest::mousePress(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(b.isChecked());
    QTest::mouseRelease(&b, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(b.isChecked());
    // One toggle from the press and one from the release. No click is emitted, so code using such
    // a button has to listen to toggled.
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_TRUE(toggled.at(0).at(0).toBool());
    EXPECT_FALSE(toggled.at(1).at(0).toBool());
    EXPECT_EQ(clicked.count(), 0);

    // The right button works as a latch: a full press and release leaves the button checked, and
    // the next one unchecks it.
    QTest::mouseClick(&b, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(b.isChecked());
    QTest::mouseClick(&b, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(b.isChecked());
}

TEST(ButtonDarkEvents, ModifiersLastUntilTheRelease)
{
    vg::button_dark b("m", nullptr);
    b.setFixedSize(40, 20);
    b.show();
    Qt::KeyboardModifiers seen_in_release;
    // Reads the modifiers from inside the callback, the last moment they must still hold; once the
    // release has been handled they are cleared.
    b.on_release = [&](QMouseEvent*) { seen_in_release = b.modifiers(); };
    QSignalSpy clicked(&b, &QAbstractButton::clicked);
    QTest::mouseClick(&b, Qt::LeftButton, Qt::ShiftModifier | Qt::AltModifier, QPoint(5, 5));
    EXPECT_EQ(seen_in_release, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_EQ(b.modifiers(), Qt::NoModifier);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ButtonDarkEvents, PaintCallablesRunAfterTheIcon)
{
    vg::button_dark b(nullptr);
    b.setFixedSize(10, 10);
    b.draw_base = false;
    std::vector<int> order;
    b.custom_paint_ex = [&order](QPainter&, QPushButton*) { order.push_back(1); };
    b.custom_paint = [&order](QPainter& p) {
        order.push_back(2);
        p.fillRect(0, 0, 2, 2, Qt::blue);
    };
    QImage const image = grab(b);
    // The exact list also shows that one grab runs each callable once, custom_paint_ex first, so
    // custom_paint can draw over it.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(image.pixel(1, 1), qRgb(0, 0, 255));
}
