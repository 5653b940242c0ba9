// Draws the widget images of the main window's panels and views:
//
//   panel/border.png, panel/border_topless.png   9 x 9, 9-slice frames (3-pixel border)
//   poti/raster.png        39 x 41, scale marks behind the panels' knobs
//   poti/background.png    77 x 61, brightness scale behind the Navigator's knob
//   graphics_view/background.png   20 x 20, checkerboard tile of the viewport
//
// The knob strip (poti/gui.png) shows its knob centred 16 pixels right of and
// 20 pixels below the crop's corner. The panels draw the knob 2 pixels left of
// the raster, the Navigator 16 pixels right of its background, so the marks
// are centred on (14, 20) and (32, 20).
//
//   make_gui_images_panels [output folder]   (default resources/gui_panels)
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtMath>

#include <cmath>
#include <cstdio>

namespace {

QColor const mark_color(140, 146, 144);
qreal const sweep_start = 240.0;  // the knob turns from 240 to -60 degrees
qreal const sweep = -300.0;

QImage transparent_image(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool save(QImage const& image, QString const& folder, QString const& name)
{
    QString const path = folder + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
    return true;
}

QPointF polar(QPointF c, qreal r, qreal degrees)
{
    qreal const a = qDegreesToRadians(degrees);
    return c + QPointF(std::cos(a), -std::sin(a)) * r;
}

// The panel frame: a dark outer line and a lighter inner line; the middle
// stays transparent so the panel's own background shows. The topless frame
// has no top edge: its sides run through the top rows.
QImage panel_border(bool topless)
{
    QImage image = transparent_image(9, 9);
    QColor const outer(28, 29, 29);
    QColor const inner(66, 70, 69);
    QColor const fill(47, 47, 47);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) {
            int const ring_x = std::min(x, 8 - x);
            int const ring_y = topless ? 8 - y : std::min(y, 8 - y);
            int const ring = std::min(ring_x, ring_y);
            QColor const c = ring == 0 ? outer : ring == 1 ? inner : ring == 2 ? fill : QColor(Qt::transparent);
            image.setPixelColor(x, y, c);
        }
    return image;
}

// Marks at both ends and the middle of the knob's sweep: around a knob
// centred 14 pixels from the left edge there is no room for more.
QImage knob_raster()
{
    QImage image = transparent_image(39, 41);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPointF const c(14.0, 20.0);
    p.setPen(QPen(mark_color, 1.6, Qt::SolidLine, Qt::FlatCap));
    for (qreal t : {0.0, 0.5, 1.0}) {
        qreal const a = sweep_start + sweep * t;
        p.drawLine(polar(c, 16.2, a), polar(c, 19.8, a));
    }
    return image;
}

// The knob's sweep as a ramp from black to white: the brightness the knob sets.
QImage brightness_scale()
{
    QImage image = transparent_image(77, 61);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPointF const c(32.0, 20.0);
    qreal const r = 19.0;
    QRectF const arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setPen(QPen(QColor(20, 20, 20), 5.0, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, int(sweep_start * 16), int(sweep * 16));
    int const steps = 60;
    for (int i = 0; i < steps; ++i) {
        int const grey = int(std::lround(255.0 * i / (steps - 1)));
        p.setPen(QPen(QColor(grey, grey, grey), 3.0, Qt::SolidLine, Qt::FlatCap));
        qreal const from = sweep_start + sweep * i / steps;
        // A small overlap keeps seams out of the ramp.
        p.drawArc(arc, int(std::lround(from * 16)), int(std::lround((sweep / steps - 0.4) * 16)));
    }
    return image;
}

QImage checker_tile()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixelColor(x, y, ((x / 10) + (y / 10)) % 2 ? QColor(102, 102, 102) : QColor(153, 153, 153));
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString const folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("resources/gui_panels");

    bool ok = true;
    ok &= save(panel_border(false), folder, "panel/border.png");
    ok &= save(panel_border(true), folder, "panel/border_topless.png");
    ok &= save(knob_raster(), folder, "poti/raster.png");
    ok &= save(brightness_scale(), folder, "poti/background.png");
    ok &= save(checker_tile(), folder, "graphics_view/background.png");
    return ok ? 0 : 1;
}
