// Draws the widget images of the toolkit's buttons and small controls:
//
//   button/{dark,header,blank}_{normal,pressed}.png   9 x 9, 9-slice faces (3-pixel border)
//   checkbox/{unchecked,checked,disabled_unchecked,disabled_checked}.png   16 x 16
//   radio/{unchecked,checked,disabled_unchecked,disabled_checked}.png      13 x 13
//   combobox/{arrow,arrow_disabled}.png                                    24 x 24
//   switch/{off,on,off_disabled,on_disabled}.png                           40 x 22
//
// All 8-bit RGBA. The faces are set pixel by pixel (every pixel of a 9-slice
// matters); the indicators are painted antialiased. The indicators and the
// arrow also get "@2x" variants of twice the pixels, drawn from the same
// shapes, which Qt's style sheets pick on displays of ratio 2 and show at the
// same size. The faces have none (their 3-pixel slices are cut in image
// pixels), nor has the switch (a repeated background picture, which the
// sheets place off by a fraction at ratio 2). The switch is a 36 x 18 picture
// inside a transparent 2-pixel margin: the sheet draws a background picture
// one pixel inside the button and fills that pixel's frame from the picture
// repeated from the button's corner, which shows the margin's first two
// columns and rows.
//
//   make_gui_images_buttons resources/gui_buttons
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

QString out_dir;
int failures = 0;

void save(QImage const& image, QString const& name)
{
    QString const path = out_dir + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        ++failures;
    }
}

QImage blank(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A transparent picture of w x h at `scale` times the pixels, with a painter
// that draws in the 1x coordinates.
struct canvas {
    canvas(int w, int h, int scale) : image(blank(w * scale, h * scale)), painter(&image)
    {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
    }
    QImage done()
    {
        painter.end();
        return image;
    }
    QImage image;
    QPainter painter;
};

void put(QImage& image, int x, int y, int grey, int alpha = 255)
{
    image.setPixel(x, y, qRgba(grey, grey, grey, alpha));
}

void put(QImage& image, int x, int y, QColor const& c)
{
    image.setPixel(x, y, c.rgba());
}

// ---- button faces ------------------------------------------------------------

// Black outline whose four corners fade out, as a pressed face sinks in.
void soft_outline(QImage& face)
{
    for (int i = 0; i < 9; ++i) {
        put(face, i, 0, 0);
        put(face, i, 8, 0);
        put(face, 0, i, 0);
        put(face, 8, i, 0);
    }
    for (QPoint const corner : {QPoint(0, 0), QPoint(8, 0), QPoint(0, 8), QPoint(8, 8)})
        put(face, corner.x(), corner.y(), 0, 73);
    for (QPoint const next : {QPoint(1, 0), QPoint(0, 1), QPoint(7, 0), QPoint(8, 1), QPoint(0, 7), QPoint(1, 8),
                              QPoint(7, 8), QPoint(8, 7)})
        put(face, next.x(), next.y(), 0, 230);
}

QImage dark_normal()
{
    QImage face = blank(9, 9);
    for (int i = 0; i < 9; ++i) {
        put(face, i, 0, 8);  // the top edge is not quite black
        put(face, i, 8, 0);
        put(face, 0, i, i == 0 ? 8 : 0);
        put(face, 8, i, i == 0 ? 8 : 0);
    }
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            put(face, x, y, 36);
    for (int x = 1; x < 8; ++x)
        put(face, x, 1, 75);  // top bevel
    for (int y = 2; y < 8; ++y)
        put(face, 1, y, 55);  // left bevel
    for (int y = 2; y < 8; ++y)
        put(face, 7, y, 35 - 2 * (y - 2));  // right edge darkens downwards: 35 .. 25
    for (int x = 2; x < 7; ++x)
        put(face, x, 7, 28 - (x - 2) * 3 / 4);  // bottom edge: 28 .. 25
    put(face, 1, 7, 45);
    return face;
}

QImage dark_pressed()
{
    QImage face = blank(9, 9);
    soft_outline(face);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            put(face, x, y, 15);
    for (int x = 1; x < 8; ++x)
        put(face, x, 1, 34);
    for (int y = 2; y < 8; ++y)
        put(face, 1, y, 19);  // the sunken face keeps a faint left rim
    return face;
}

QImage header_normal()
{
    QImage face = blank(9, 9);
    for (int i = 0; i < 9; ++i) {
        put(face, i, 0, 6);
        put(face, i, 8, 3);
        put(face, 0, i, 5);
        put(face, 8, i, 5);
    }
    QColor const fill(48, 50, 49);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            put(face, x, y, fill);
    for (int x = 2; x < 7; ++x)
        put(face, x, 1, QColor(93, 95, 94));
    put(face, 1, 1, QColor(81, 83, 81));
    put(face, 7, 1, QColor(81, 83, 81));
    for (int y = 2; y < 7; ++y) {
        put(face, 1, y, QColor(83, 85, 84));
        put(face, 7, y, QColor(44, 46, 45));
    }
    for (int x = 1; x < 8; ++x)
        put(face, x, 7, QColor(40, 41, 40));
    return face;
}

QImage header_pressed()
{
    QImage face = blank(9, 9);
    soft_outline(face);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            put(face, x, y, 26);
    for (int x = 1; x < 8; ++x)
        put(face, x, 1, 35);
    for (int y = 2; y < 8; ++y)
        put(face, 1, y, 29);
    return face;
}

// ---- indicators ----------------------------------------------------------------

struct indicator_look {
    QColor frame;
    QColor fill_top;
    QColor fill_bottom;
    QColor mark;
};

indicator_look const enabled_look{QColor(99, 99, 99), QColor(28, 28, 28), QColor(42, 42, 42),
                                  QColor(214, 228, 224)};
indicator_look const disabled_look{QColor(75, 75, 75), QColor(47, 47, 47), QColor(47, 47, 47),
                                   QColor(100, 100, 100)};

QImage checkbox(indicator_look const& look, bool checked, int scale)
{
    canvas c(16, 16, scale);
    QPainter& p = c.painter;
    QLinearGradient fill(0, 1, 0, 15);
    fill.setColorAt(0, look.fill_top);
    fill.setColorAt(1, look.fill_bottom);
    p.setPen(QPen(look.frame, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 2, 2);
    if (checked) {
        QPainterPath tick;
        tick.moveTo(3.8, 8.2);
        tick.lineTo(6.6, 11.0);
        tick.lineTo(12.2, 4.8);
        p.setPen(QPen(look.mark, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    return c.done();
}

QImage radio(indicator_look const& look, bool checked, int scale)
{
    canvas c(13, 13, scale);
    QPainter& p = c.painter;
    QLinearGradient fill(0, 1, 0, 12);
    fill.setColorAt(0, look.fill_top);
    fill.setColorAt(1, look.fill_bottom);
    p.setPen(QPen(look.frame, 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    if (checked) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.mark);
        p.drawEllipse(QPointF(6.5, 6.5), 2.8, 2.8);
    }
    return c.done();
}

QImage combobox_arrow(QColor const& colour, int scale)
{
    canvas c(24, 24, scale);
    QPainterPath arrow;
    // Large in its box: the combo box scales the picture down to its
    // drop-down button.
    arrow.moveTo(3.0, 7.0);
    arrow.lineTo(21.0, 7.0);
    arrow.lineTo(12.0, 17.0);
    arrow.closeSubpath();
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(colour);
    c.painter.drawPath(arrow);
    return c.done();
}

// Disabled, the switch keeps its shape and its knob's side, in the muted
// colours of the disabled indicators.
QImage toggle_switch(bool on, bool disabled, int scale)
{
    canvas c(40, 22, scale);
    QPainter& p = c.painter;
    p.translate(2, 2);  // the transparent margin
    QLinearGradient track(0, 1, 0, 17);
    if (disabled) {
        track.setColorAt(0, on ? QColor(58, 64, 62) : QColor(40, 40, 40));
        track.setColorAt(1, on ? QColor(64, 70, 68) : QColor(44, 44, 44));
        p.setPen(QPen(QColor(75, 75, 75), 1));
    } else {
        track.setColorAt(0, on ? QColor(82, 100, 93) : QColor(28, 28, 28));
        track.setColorAt(1, on ? QColor(104, 124, 116) : QColor(42, 42, 42));
        p.setPen(QPen(on ? QColor(120, 120, 120) : QColor(99, 99, 99), 1));
    }
    p.setBrush(track);
    p.drawRoundedRect(QRectF(0.5, 0.5, 35, 17), 8.5, 8.5);
    QPointF const centre(on ? 27.0 : 9.0, 9.0);
    QRadialGradient knob(centre - QPointF(1.5, 2.0), 7.5);
    if (disabled) {
        knob.setColorAt(0, on ? QColor(112, 116, 114) : QColor(84, 86, 85));
        knob.setColorAt(1, on ? QColor(96, 100, 98) : QColor(72, 74, 73));
    } else {
        knob.setColorAt(0, on ? QColor(244, 244, 244) : QColor(150, 157, 154));
        knob.setColorAt(1, on ? QColor(206, 214, 211) : QColor(112, 118, 115));
    }
    p.setPen(QPen(QColor(20, 20, 20), 1));
    p.setBrush(knob);
    p.drawEllipse(centre, 6.5, 6.5);
    return c.done();
}

// The 1x picture under its name, the 2x one under the name with "@2x".
template <class Draw>
void save_both(QString const& name, Draw draw)
{
    save(draw(1), name);
    save(draw(2), QString(name).replace(".png", "@2x.png"));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    out_dir = QString::fromLocal8Bit(argv[1]);

    save(dark_normal(), "button/dark_normal.png");
    save(dark_pressed(), "button/dark_pressed.png");
    save(header_normal(), "button/header_normal.png");
    save(header_pressed(), "button/header_pressed.png");
    save(blank(9, 9), "button/blank_normal.png");
    save(blank(9, 9), "button/blank_pressed.png");

    save_both("checkbox/unchecked.png", [](int scale) { return checkbox(enabled_look, false, scale); });
    save_both("checkbox/checked.png", [](int scale) { return checkbox(enabled_look, true, scale); });
    save_both("checkbox/disabled_unchecked.png", [](int scale) { return checkbox(disabled_look, false, scale); });
    save_both("checkbox/disabled_checked.png", [](int scale) { return checkbox(disabled_look, true, scale); });

    save_both("radio/unchecked.png", [](int scale) { return radio(enabled_look, false, scale); });
    save_both("radio/checked.png", [](int scale) { return radio(enabled_look, true, scale); });
    save_both("radio/disabled_unchecked.png", [](int scale) { return radio(disabled_look, false, scale); });
    save_both("radio/disabled_checked.png", [](int scale) { return radio(disabled_look, true, scale); });

    save_both("combobox/arrow.png", [](int scale) { return combobox_arrow(QColor(198, 213, 210), scale); });
    save_both("combobox/arrow_disabled.png",
              [](int scale) { return combobox_arrow(disabled_look.mark, scale); });

    save(toggle_switch(false, false, 1), "switch/off.png");
    save(toggle_switch(true, false, 1), "switch/on.png");
    save(toggle_switch(false, true, 1), "switch/off_disabled.png");
    save(toggle_switch(true, true, 1), "switch/on_disabled.png");
    return failures == 0 ? 0 : 1;
}
