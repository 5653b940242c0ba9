// Draws the indicator images of the fold-out panels:
//
//   fold_closed.png                     15 x 15, chevron pointing right
//   fold_open.png                       15 x 15, chevron pointing down
//   checkbox/icon_arrow_down_2.png      14 x 14, arrow pointing down (alternate design)
//   checkbox/icon_arrow_up_2.png        14 x 14, arrow pointing up (alternate design)
//
// 8-bit RGBA in the toolkit's icon grey rgb(129,136,133), antialiased. Each
// also gets an "@2x" variant of twice the pixels, drawn from the same shape,
// which Qt's style sheets pick on displays of ratio 2 and show at the same
// size.
//
//   make_gui_images_fold resources/gui_fold
#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

QColor const icon_grey(129, 136, 133);

QImage blank(int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// An open chevron through the three points.
QImage chevron(QPointF a, QPointF b, QPointF c, int scale)
{
    QImage image = blank(15 * scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(QPen(icon_grey, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({a, b, c}));
    return image;
}

// A filled arrow head with a short stem; `down` picks the direction.
QImage arrow(bool down, int scale)
{
    QImage image = blank(14 * scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(Qt::NoPen);
    painter.setBrush(icon_grey);
    QPolygonF head({QPointF(2, 6), QPointF(12, 6), QPointF(7, 12)});
    QRectF stem(5.5, 1.5, 3, 5);
    if (!down) {
        head = QPolygonF({QPointF(2, 8), QPointF(12, 8), QPointF(7, 2)});
        stem = QRectF(5.5, 7.5, 3, 5);
    }
    painter.drawPolygon(head);
    painter.drawRect(stem);
    return image;
}

bool save(QImage const& image, QString const& path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
}

// The 1x picture under its name, the 2x one under the name with "@2x".
template <class Draw>
bool save_both(QString const& path, Draw draw)
{
    bool const one = save(draw(1), path);
    bool const two = save(draw(2), QString(path).replace(".png", "@2x.png"));
    return one && two;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath("checkbox")) {
        std::fprintf(stderr, "could not make %s/checkbox\n", argv[1]);
        return 1;
    }
    bool ok = save_both(out.filePath("fold_closed.png"),
                        [](int scale) { return chevron({5, 3}, {10, 7.5}, {5, 12}, scale); });
    ok &= save_both(out.filePath("fold_open.png"), [](int scale) { return chevron({3, 5}, {7.5, 10}, {12, 5}, scale); });
    ok &= save_both(out.filePath("checkbox/icon_arrow_down_2.png"), [](int scale) { return arrow(true, scale); });
    ok &= save_both(out.filePath("checkbox/icon_arrow_up_2.png"), [](int scale) { return arrow(false, scale); });
    return ok ? 0 : 1;
}
