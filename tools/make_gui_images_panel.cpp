// Draws the images of the panel column:
//
//   panel/border.png            12 x 12, the frame of a panel (3-pixel border,
//                               stretched by the style sheet's border-image)
//   panel/border_topless.png    12 x 12, the same without its top edge
//   poti/raster.png             39 x 41, the scale behind a panel knob, whose
//                               knob is drawn 2 pixels left of the crop
//   poti/background.png         77 x 61, the brightness scale behind the
//                               Navigator's knob, drawn 16 pixels right of it
//   graphics_view/background.png  20 x 20, the viewport's checkerboard tile
//
// The knob strip (poti/gui.png) has its centre at (21, 25) of a frame's crop.
//
//   make_gui_images_panel [output folder]   (default resources/gui_panel)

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

QColor const body(43, 43, 43);
QColor const edge_outer(22, 22, 22);
QColor const edge_light(62, 62, 62);
QColor const edge_inner(34, 34, 34);
QColor const tick(110, 116, 114);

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

// Three rings of one pixel around the body; a topless frame continues the
// body upwards, since the panel above closes it.
QImage border(bool topless)
{
    int const side = 12;
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(body);
    QColor const rings[3] = {edge_outer, edge_light, edge_inner};
    for (int ring = 0; ring < 3; ++ring) {
        for (int i = ring; i < side - ring; ++i) {
            image.setPixelColor(ring, i, rings[ring]);             // left
            image.setPixelColor(side - 1 - ring, i, rings[ring]);  // right
            image.setPixelColor(i, side - 1 - ring, rings[ring]);  // bottom
            if (!topless)
                image.setPixelColor(i, ring, rings[ring]);  // top
        }
    }
    if (topless) {
        // The side rings run straight to the top.
        for (int ring = 0; ring < 3; ++ring)
            for (int y = 0; y < 3; ++y) {
                image.setPixelColor(ring, y, rings[ring]);
                image.setPixelColor(side - 1 - ring, y, rings[ring]);
            }
    }
    return image;
}

// Eleven ticks over the knob's sweep (240 down to -60 degrees) around the
// knob's centre, which lies at (19, 25) once the knob is moved by (-2, 0).
QImage raster()
{
    QImage image(39, 41, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPointF const centre(19.0, 25.0);
    for (int i = 0; i <= 10; ++i) {
        qreal const angle = qDegreesToRadians(240.0 - 30.0 * i);
        QPointF const dir(std::cos(angle), -std::sin(angle));
        qreal const outer = (i == 0 || i == 5 || i == 10) ? 18.5 : 17.5;
        p.setPen(QPen(tick, 1.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre + dir * 16.0, centre + dir * outer);
    }
    return image;
}

// The knob's sweep as a ramp from black to white: the brightness it sets.
QImage brightness_scale()
{
    QImage image(77, 61, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPointF const c(37.0, 25.0);
    qreal const r = 19.0;
    QRectF const arc(c.x() - r, c.y() - r, 2 * r, 2 * r);
    p.setPen(QPen(QColor(20, 20, 20), 5.0, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(arc, 240 * 16, -300 * 16);
    int const steps = 60;
    for (int i = 0; i < steps; ++i) {
        int const grey = int(std::lround(255.0 * i / (steps - 1)));
        p.setPen(QPen(QColor(grey, grey, grey), 3.0, Qt::SolidLine, Qt::FlatCap));
        qreal const from = 240.0 - 300.0 * i / steps;
        // A small overlap keeps seams out of the ramp.
        p.drawArc(arc, int(std::lround(from * 16)), int(std::lround((-300.0 / steps - 0.4) * 16)));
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
    QString const folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("resources/gui_panel");

    bool ok = save(border(false), folder, "panel/border.png");
    ok &= save(border(true), folder, "panel/border_topless.png");
    ok &= save(raster(), folder, "poti/raster.png");
    ok &= save(brightness_scale(), folder, "poti/background.png");
    ok &= save(checker_tile(), folder, "graphics_view/background.png");
    return ok ? 0 : 1;
}
