// Draws the application's own pictures (resource tree "ressources"):
//
//   images/icon_*.png, pipette.png, trash.png, auswahl.png   icons of the header and the panels
//   images/mask_*.png, button_bg_*.png                       colour and mask state icons
//   images/Button_combo.png                                  arrow of the zoom combo box
//   images/logo_head.png   217 x 49, the logo of the header bar
//   images/logo.png        434 x 98, the logo of the About box
//   images/Head.png        600 x 97, band behind the About box's logo
//   images/head_medium_dark_without_shadow.png   16 x 80, band behind the header's second row
//   icons.icns             256 x 256, the window icon (a PNG, whatever its name says)
//
// Every picture under images/ is drawn twice: at its size and, named with
// "@2x" before ".png", at twice its size for displays of pixel ratio 2, so
// that icons, logos and bands stay as sharp as the text there. Sizes below
// are the 1x sizes.
//
// Single-colour icons are drawn in light grey; the buttons keep only their
// alpha and paint them in their own two colours. Multicolour icons carry the
// toolkit's icon grey rgb(129,136,133) in crisp pixels: the buttons shift that
// grey (and the rest with it) to highlight.
//
// Icon sizes follow the buttons: 16 x 16 for the 23 x 22 panel buttons,
// 11 x 11 for the 17 x 17 reset buttons, 20 x 20 for the 31 x 31 Navigator
// buttons, 44 x 32 for the 68 x 46 view-mode buttons, 26 x 28 for the 46 x 46
// delete button and 36 x 32 for the 90 x 46 save buttons.
//
//   make_product_images [output folder]   (default resources/ressources)
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>
#include <QtMath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

QColor const ink(240, 240, 240);        // single-colour icons: only alpha counts
QColor const icon_grey(129, 136, 133);  // the highlight reference of multicolour icons
QColor const accent(126, 196, 186);     // the logo's turquoise
QColor const title_grey(215, 215, 215);

// main sets this once from the command line, before the first save. Names passed to save are taken
// relative to it, so it must be filled before anything is written.
QString out_dir;
// Starts true and only ever drops to false, in save. One failed picture therefore doesn't stop the
// others, but main still ends with exit code 1.
bool all_written = true;

// The fill is needed because a new QImage holds uninitialised memory; without it, whatever a
// drawing leaves uncovered would be garbage instead of transparent. The premultiplied format is
// the one QPainter blends into fastest.
QImage canvas(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Creates the target folder if needed and converts the premultiplied pixels back to plain ARGB32
// before writing. A failure is reported on stderr and remembered in all_written instead of ending
// the program.
void save(QImage const& image, QString const& name)
{
    QString const path = out_dir + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The format is given explicitly, so the file's ending plays no part in the choice: icons.icns
    // is written as a PNG too.
    if (!image.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        all_written = false;
        return;
    }
    std::printf("%s %dx%d\n", qPrintable(name), image.width(), image.height());
}

// Writes the picture at ratio 1 under `name` and at ratio 2 under the same
// name with "@2x" before the ending, which Qt and the toolkit's buttons pick
// on displays of pixel ratio 2.
void save_both(QString const& name, std::function<QImage(qreal)> const& make)
{
    save(make(1.0), name);
    QString twice = name;
    twice.insert(name.lastIndexOf('.'), "@2x");
    save(make(2.0), twice);
}

// Runs `draw` on a picture of w x h logical pixels at the pixel ratio
// `ratio` (w x ratio by h x ratio pixels); `draw` works in logical pixels.
QImage paint(int w, int h, qreal ratio, std::function<void(QPainter&)> const& draw)
{
    QImage image = canvas(qRound(w * ratio), qRound(h * ratio));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Scaling before `draw` runs is what lets the drawing code keep one set of coordinates: at
    // ratio 2 a 16 x 16 icon gets a 32 x 32 canvas, and a point at (8, 8) lands on pixel position
    // (16, 16). Transformations made inside `draw` are applied on top of this one.
    p.scale(ratio, ratio);
    draw(p);
    return image;
}

// Round caps reach half the pen width beyond the end points, so shapes drawn with this pen need
// that much room to the edge of the picture.
QPen line(QColor const& c, qreal width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Erases everything the path covers (gaps between overlapping shapes).
void erase(QPainter& p, QPainterPath const& path)
{
    p.save();
    // Clear mode sets the covered pixels to transparent whatever the brush colour is, so the black
    // below has no effect on the result. The save and restore around it matter: left in this mode,
    // the painter would go on erasing, and callers also count on their pen and brush surviving the
    // call.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillPath(path, Qt::black);
    p.restore();
}

// A one-pixel frame on whole pixels, without antialiasing, so the exact
// colour exists in the picture.
void crisp_frame(QPainter& p, QRect const& r, QColor const& c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRect(r.left(), r.top(), r.width(), 1);
    p.drawRect(r.left(), r.bottom(), r.width(), 1);
    p.drawRect(r.left(), r.top(), 1, r.height());
    p.drawRect(r.right(), r.top(), 1, r.height());
    p.restore();
}

// Angles count counter-clockwise from three o'clock, as in drawArc. The sine is negated because y
// grows downwards in a picture: with centre (8, 8), radius 5 and 90 degrees the result is (8, 3),
// straight above the centre.
QPointF polar(QPointF c, qreal r, qreal degrees)
{
    qreal const a = qDegreesToRadians(degrees);
    return c + QPointF(std::cos(a), -std::sin(a)) * r;
}

// An arc from `start` turning by `span` degrees (counter-clockwise when
// positive) with an arrow head at its end.
void arc_arrow(QPainter& p, QPointF c, qreal r, qreal start, qreal span, qreal width, qreal head,
               QColor const& color)
{
    qreal const end = start + span;
    qreal const sign = span > 0 ? 1 : -1;
    // The arc has to stop short of `end` to leave room for the head. The length 0.75 * head is
    // turned into an angle at radius r, which must not be zero. For the undo icon, 0.75 * 3.6 /
    // 5.2 is about 0.52 radians, or 29.8 degrees.
    qreal const head_degrees = qRadiansToDegrees(head * 0.75 / r);
    QRectF const box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // With a flat cap the stroke ends exactly at the base of the head; a round cap would push on
    // into the triangle.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // drawArc takes sixteenths of a degree. The undo icon starts at -80 * 16 = -1280 and turns by
    // about (280 - 29.8) * 16, roughly 4004.
    p.drawArc(box, int(start * 16), int((span - sign * head_degrees) * 16));

    qreal const a = qDegreesToRadians(end - sign * head_degrees);
    QPointF const base = c + QPointF(std::cos(a), -std::sin(a)) * r;
    // The derivative of the point on the circle, turned round for clockwise arcs, so it points the
    // way the arc is travelling. At angle 0 with a positive span it is (0, -1), straight up. The
    // normal is at right angles to it and spreads the base of the head to 0.85 * head on either
    // side.
    QPointF const tangent = QPointF(-std::sin(a), -std::cos(a)) * sign;
    QPointF const normal(-tangent.y(), tangent.x());
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({base + tangent * head, base + normal * head * 0.85, base - normal * head * 0.85}));
}

// ---- panel icons, 16 x 16 --------------------------------------------------

void draw_undo(QPainter& p)
{
    arc_arrow(p, QPointF(8, 8.2), 5.2, -80, 280, 2.0, 3.6, ink);
}

QImage gear(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        QPointF const c(8, 8);
        QPainterPath body;
        int const teeth = 8;
        QPolygonF outline;
        for (int i = 0; i < teeth; ++i) {
            qreal const a = 360.0 * i / teeth;
            // Each tooth adds four points: root, tip, tip, root. With 8 teeth they stand 45
            // degrees apart; a tooth's root ends at +16 and the next begins at 45 - 16 = 29, which
            // leaves 13 degrees of valley joined by a straight line.
            outline << polar(c, 5.0, a - 16) << polar(c, 7.4, a - 9) << polar(c, 7.4, a + 9) << polar(c, 5.0, a + 16);
        }
        body.addPolygon(outline);
        body.closeSubpath();
        body.addEllipse(c, 2.3, 2.3);
        // The hub ellipse lies inside the outline, so its area is enclosed twice and the odd-even
        // rule leaves it empty. That makes the hole without a separate erase.
        body.setFillRule(Qt::OddEvenFill);
        p.fillPath(body, ink);
    });
}

QImage about(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        p.setPen(line(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 4.9), 1.15, 1.15);
        p.drawRoundedRect(QRectF(7.05, 6.7, 1.9, 5.2), 0.5, 0.5);
    });
}

QImage help(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        p.setPen(line(ink, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 6.6, 6.6);
        // An open curve: it goes over the top from left to right, then bends back to x = 8 so that
        // its lower end stands right above the dot. The brush must still be empty here, or
        // drawPath would fill the curve's inside.
        QPainterPath hook;
        hook.moveTo(5.7, 6.1);
        hook.cubicTo(5.7, 3.4, 10.3, 3.4, 10.3, 6.0);
        hook.cubicTo(10.3, 7.6, 8.0, 7.7, 8.0, 9.4);
        p.setPen(line(ink, 1.7));
        p.drawPath(hook);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QPointF(8, 11.8), 1.1, 1.1);
    });
}

// An opened folder: the back with its tab, the front tilted towards the viewer.
void draw_open_folder(QPainter& p)
{
    // The back is left open at the right and the bottom, where the filled front is drawn over it.
    QPainterPath back;
    back.moveTo(1.5, 13);
    back.lineTo(1.5, 3.2);
    back.lineTo(5.6, 3.2);
    back.lineTo(7.0, 4.8);
    back.lineTo(12.8, 4.8);
    back.lineTo(12.8, 7.0);
    p.setPen(line(ink, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(back);
    QPolygonF const front({QPointF(3.6, 7.3), QPointF(15.2, 7.3), QPointF(12.6, 13.4), QPointF(1.2, 13.4)});
    p.setPen(line(ink, 1.0));
    p.setBrush(ink);
    p.drawPolygon(front);
}

// A thick arrow pointing right; rotated for the other directions.
QImage arrow(int degrees, qreal ratio)
{
    return paint(16, 16, ratio, [degrees](QPainter& p) {
        // These calls act on the points in reverse order: move the centre to the origin, turn,
        // move back. Positive angles turn clockwise on screen, so at 90 degrees the tip (14, 8)
        // goes through (6, 0) and (0, 6) to (8, 14) and points down.
        p.translate(8, 8);
        p.rotate(degrees);
        p.translate(-8, -8);
        QPolygonF const shape({QPointF(2.0, 6.6), QPointF(8.2, 6.6), QPointF(8.2, 3.0), QPointF(14.0, 8.0),
                               QPointF(8.2, 13.0), QPointF(8.2, 9.4), QPointF(2.0, 9.4)});
        p.setPen(line(ink, 0.6));
        p.setBrush(ink);
        p.drawPolygon(shape);
    });
}

QImage copy(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        p.setPen(line(ink, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.0, 1.7, 7.8, 9.6), 1.2, 1.2);
        QPainterPath front;
        front.addRoundedRect(QRectF(5.2, 4.7, 8.8, 10.0), 1.4, 1.4);
        // The back sheet's lines must go before the front sheet is drawn, since that one is only
        // an outline and they would show through. The cleared area starts at x = 5.2 while the
        // front's stroke starts at 6.2 - 0.65 = 5.55, which leaves a thin gap between the sheets.
        erase(p, front);
        p.drawRoundedRect(QRectF(6.2, 5.7, 7.8, 9.6), 1.2, 1.2);
        p.drawLine(QPointF(8.3, 8.8), QPointF(11.9, 8.8));
        p.drawLine(QPointF(8.3, 11.5), QPointF(11.9, 11.5));
    });
}

QImage paste(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        p.setPen(line(ink, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2.2, 2.6, 11.6, 12.2), 1.4, 1.4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(5.2, 1.0, 5.6, 3.4), 1.0, 1.0);
        p.setPen(line(ink, 1.3));
        p.drawLine(QPointF(5.2, 7.6), QPointF(10.8, 7.6));
        p.drawLine(QPointF(5.2, 10.2), QPointF(10.8, 10.2));
        p.drawLine(QPointF(5.2, 12.6), QPointF(8.8, 12.6));
    });
}

QPainterPath eye_outline()
{
    QPainterPath eye;
    eye.moveTo(1.0, 8.0);
    eye.cubicTo(4.0, 2.8, 12.0, 2.8, 15.0, 8.0);
    eye.cubicTo(12.0, 13.2, 4.0, 13.2, 1.0, 8.0);
    return eye;
}

// The open eye: the grey lid, a turquoise iris and a dark pupil.
QImage eye(bool crossed, qreal ratio)
{
    return paint(16, 16, ratio, [crossed](QPainter& p) {
        p.setPen(line(icon_grey, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawPath(eye_outline());
        p.setPen(Qt::NoPen);
        // When crossed, the iris loses its turquoise and takes the lid's grey, so apart from the
        // dark pupil the icon has a single tone.
        p.setBrush(crossed ? icon_grey : QColor(100, 210, 210));
        p.drawEllipse(QPointF(8, 8), 2.9, 2.9);
        p.setBrush(QColor(24, 26, 25));
        p.drawEllipse(QPointF(8, 8), 1.2, 1.2);
        if (crossed) {
            QPainterPath gap;
            gap.moveTo(2.2, 14.8);
            gap.lineTo(14.8, 2.2);
            // createStroke turns the diagonal into an area that erase can fill. It is 3.4 wide and
            // the bar drawn next is 1.4, so a transparent strip of 1 pixel remains on both sides
            // and keeps the bar apart from the eye.
            erase(p, QPainterPathStroker(QPen(Qt::black, 3.4)).createStroke(gap));
            p.setPen(line(icon_grey, 1.4));
            p.drawLine(QPointF(2.6, 14.4), QPointF(14.4, 2.6));
        }
    });
}

// A brush leaning to the lower left with a blob of `paint_color`.
QImage brush(QColor const& paint_color, qreal ratio)
{
    return paint(16, 16, ratio, [paint_color](QPainter& p) {
        p.setPen(QPen(icon_grey, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14.0, 2.0), QPointF(9.2, 6.8));
        // The collar comes after the handle and is wider, 3.2 against 2.6, so it hides the
        // handle's round lower end.
        p.setPen(QPen(QColor(170, 176, 173), 3.2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(9.4, 6.6), QPointF(7.6, 8.4));
        QPainterPath tip;
        tip.moveTo(7.9, 7.0);
        tip.cubicTo(10.4, 9.6, 7.6, 13.4, 1.4, 14.6);
        tip.cubicTo(2.4, 9.4, 5.4, 5.8, 7.9, 7.0);
        // The grey outline is the same for every paint colour, so the tip keeps its shape on a
        // background close to that colour.
        p.setPen(line(icon_grey, 1.0));
        p.setBrush(paint_color);
        p.drawPath(tip);
    });
}

QImage eraser(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        p.save();
        // The block is laid out level around the origin and then turned by 45 degrees
        // counter-clockwise: the filled part at negative x ends up at the lower left. The restore
        // further down undoes this, so the base line stays horizontal.
        p.translate(8, 7.4);
        p.rotate(-45);
        p.setPen(line(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(-1.2, -3.0, 7.4, 6.0), 1.0, 1.0);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(-6.6, -3.6, 5.8, 7.2), 1.0, 1.0);
        p.restore();
        p.setPen(line(ink, 1.2));
        p.drawLine(QPointF(6.0, 14.4), QPointF(14.6, 14.4));
    });
}

QImage polygon(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        QPolygonF const nodes({QPointF(2.6, 12.6), QPointF(5.2, 2.8), QPointF(13.2, 5.0), QPointF(12.2, 13.2)});
        p.setPen(line(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(nodes);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (QPointF const& n : nodes)
            p.drawRect(QRectF(n.x() - 1.7, n.y() - 1.7, 3.4, 3.4));
    });
}

// A framed subject with two brushed markings across its edge; the
// multicolour form shows the markings highlighted.
QImage markings(bool multicolour, qreal ratio)
{
    return paint(16, 16, ratio, [multicolour](QPainter& p) {
        QColor const frame = multicolour ? icon_grey : ink;
        p.setPen(line(frame, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.6, 1.6, 12.8, 12.8), 1.6, 1.6);
        p.setPen(Qt::NoPen);
        // In the single-colour form a weaker tone can only be expressed through alpha, because the
        // colour is replaced later: 110 of 255 gives about 43 percent. The multicolour form uses
        // the opaque reference grey.
        p.setBrush(multicolour ? icon_grey : QColor(240, 240, 240, 110));
        p.drawEllipse(QPointF(8.6, 8.6), 3.4, 3.4);
        QColor const mark = multicolour ? QColor(232, 72, 72) : ink;
        p.setPen(line(mark, 1.7));
        p.drawLine(QPointF(4.2, 7.4), QPointF(7.6, 4.2));
        p.drawLine(QPointF(8.8, 11.8), QPointF(11.8, 8.8));
    });
}

QImage mask_border(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        QPainterPath subject;
        subject.moveTo(8.0, 1.8);
        subject.cubicTo(12.8, 1.8, 14.4, 6.4, 13.0, 9.6);
        subject.cubicTo(11.6, 13.0, 9.4, 14.4, 6.6, 14.0);
        subject.cubicTo(2.4, 13.4, 1.2, 9.2, 2.4, 6.0);
        subject.cubicTo(3.4, 3.2, 5.4, 1.8, 8.0, 1.8);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 240, 240, 60));
        p.drawPath(subject);
        QPen dashed(ink, 1.6, Qt::CustomDashLine, Qt::FlatCap);
        // Dash lengths count in pen widths: 1.4 * 1.6 = 2.24 pixels of line and 1.0 * 1.6 = 1.6 of
        // gap. The flat cap is needed, since other caps add half a width at each end, together
        // 1.6, and would close the gaps.
        dashed.setDashPattern({1.4, 1.0});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        p.drawPath(subject);
    });
}

// Specks of dust; the checked form shows them picked out in colour.
QImage stain(bool picked, qreal ratio)
{
    return paint(16, 16, ratio, [picked](QPainter& p) {
        QColor const speck = picked ? QColor(210, 96, 196) : icon_grey;
        struct dot {
            qreal x, y, r;
        };
        dot const dots[] = {{4.0, 4.2, 2.0}, {11.4, 3.6, 1.3}, {8.6, 8.4, 1.7}, {3.4, 11.6, 1.2},
                            {12.2, 11.8, 2.2}, {7.0, 13.6, 0.9}, {13.8, 7.4, 0.8}};
        p.setPen(Qt::NoPen);
        p.setBrush(speck);
        for (dot const& d : dots)
            p.drawEllipse(QPointF(d.x, d.y), d.r, d.r);
        if (picked) {
            p.setPen(line(icon_grey, 1.5));
            p.setBrush(Qt::NoBrush);
            // Only the larger specks get a ring, the ones with radius 2.0, 1.7 and 2.2. The ring's
            // centre line lies 1.3 outside the speck and its pen is 1.5 wide, so 0.55 pixels stay
            // clear between the two.
            for (dot const& d : dots)
                if (d.r >= 1.7)
                    p.drawEllipse(QPointF(d.x, d.y), d.r + 1.3, d.r + 1.3);
        }
    });
}

// A dashed selection rectangle with handles at its corners.
QImage selection(qreal ratio)
{
    return paint(16, 16, ratio, [](QPainter& p) {
        QPen dashed(ink, 1.2, Qt::CustomDashLine, Qt::FlatCap);
        // In pen widths again: 1.6 * 1.2 = 1.92 pixels of line, then 1.2 * 1.2 = 1.44 of gap.
        dashed.setDashPattern({1.6, 1.2});
        p.setPen(dashed);
        p.setBrush(Qt::NoBrush);
        QRectF const r(2.6, 3.6, 10.8, 8.8);
        p.drawRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Unlike QRect, QRectF's right and bottom are the true edges, here 13.4 and 12.4, so the
        // handles are centred exactly on the corners of the dashed line.
        for (QPointF const& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            p.drawRect(QRectF(c.x() - 1.6, c.y() - 1.6, 3.2, 3.2));
    });
}

// A square swatch in a crisp grey frame; `fill` paints its inside.
QImage swatch(std::function<void(QPainter&, QRect const&)> const& fill, qreal ratio)
{
    return paint(16, 16, ratio, [&fill](QPainter& p) {
        QRect const inside(2, 2, 12, 12);
        p.save();
        p.setClipRect(inside);
        fill(p, inside);
        p.restore();
        // Drawn after the restore, as the clip would hide it: the frame covers columns 1 to 14 and
        // the inside only 2 to 13. Column and row 0 and 15 stay transparent.
        crisp_frame(p, QRect(1, 1, 14, 14), icon_grey);
    });
}

// Sky, sun and two hills inside `r`.
void landscape(QPainter& p, QRectF const& r)
{
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(74, 140, 214));
    sky.setColorAt(1, QColor(150, 196, 232));
    p.fillRect(r, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(244, 204, 82));
    // For the view-mode frame, where `r` is 38 x 26 at (3, 3), the sun sits at about (30.4, 10.3)
    // with a radius of 3.64. The radius follows the height alone, so the sun stays round in wide
    // pictures.
    p.drawEllipse(QPointF(r.left() + r.width() * 0.72, r.top() + r.height() * 0.28), r.height() * 0.14,
                  r.height() * 0.14);
    QPainterPath far;
    far.moveTo(r.left(), r.top() + r.height() * 0.70);
    far.cubicTo(r.left() + r.width() * 0.25, r.top() + r.height() * 0.40, r.left() + r.width() * 0.45,
                r.top() + r.height() * 0.45, r.left() + r.width() * 0.62, r.top() + r.height() * 0.68);
    far.lineTo(r.right(), r.top() + r.height() * 0.62);
    far.lineTo(r.right(), r.bottom());
    far.lineTo(r.left(), r.bottom());
    p.setBrush(QColor(92, 150, 92));
    p.drawPath(far);
    QPainterPath near;
    near.moveTo(r.left(), r.bottom() - r.height() * 0.12);
    near.cubicTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.62, r.left() + r.width() * 0.7,
                 r.top() + r.height() * 0.66, r.right(), r.top() + r.height() * 0.80);
    near.lineTo(r.right(), r.bottom());
    near.lineTo(r.left(), r.bottom());
    p.setBrush(QColor(60, 118, 66));
    p.drawPath(near);
}

// Head and shoulders standing on the bottom edge of `r`.
QPainterPath silhouette(QRectF const& r)
{
    qreal const cx = r.center().x();
    qreal const h = r.height();
    QPainterPath s;
    s.addEllipse(QPointF(cx, r.top() + h * 0.36), h * 0.18, h * 0.21);
    QPainterPath body;
    body.moveTo(cx - h * 0.44, r.bottom());
    body.cubicTo(cx - h * 0.42, r.top() + h * 0.70, cx - h * 0.24, r.top() + h * 0.62, cx, r.top() + h * 0.62);
    body.cubicTo(cx + h * 0.24, r.top() + h * 0.62, cx + h * 0.42, r.top() + h * 0.70, cx + h * 0.44, r.bottom());
    body.closeSubpath();
    return s.united(body);
}

QImage chroma(QColor const& screen, qreal ratio)
{
    return swatch(
        [screen](QPainter& p, QRect const& r) {
            p.fillRect(r, screen);
            p.setPen(Qt::NoPen);
            // The box reaches 1 pixel below the swatch's inside, to y = 15 instead of 14, and the
            // clip set by swatch cuts the shoulders there. With a height of 11 they are 9.68 wide
            // and just fit between x = 3 and 13.
            p.fillPath(silhouette(QRectF(r).adjusted(1, 2, -1, 1)), QColor(34, 36, 35));
        },
        ratio);
}

// The can is drawn on 16 x 16 and scaled by `scale` into w x h.
QImage trash_can(int w, int h, qreal scale, qreal ratio)
{
    return paint(w, h, ratio, [scale](QPainter& p) {
        p.scale(scale, scale);
        p.setPen(line(ink, 1.3));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(2.0, 3.8), QPointF(14.0, 3.8));
        p.drawRoundedRect(QRectF(6.0, 1.4, 4.0, 2.4), 0.8, 0.8);
        // The sides and the floor only; the top stays open below the line of the lid.
        QPainterPath can;
        can.moveTo(3.4, 5.4);
        can.lineTo(4.3, 14.6);
        can.lineTo(11.7, 14.6);
        can.lineTo(12.6, 5.4);
        p.drawPath(can);
        for (qreal x : {6.3, 8.0, 9.7})
            p.drawLine(QPointF(x, 7.2), QPointF(x, 12.6));
    });
}

// ---- Navigator buttons, 20 x 20 -----------------------------------------------

QImage external_view(qreal ratio)
{
    return paint(20, 20, ratio, [](QPainter& p) {
        p.setPen(line(ink, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(1.8, 5.6, 12.4, 9.0), 1.2, 1.2);
        p.drawLine(QPointF(8.0, 14.6), QPointF(8.0, 17.2));
        p.drawLine(QPointF(5.0, 17.6), QPointF(11.0, 17.6));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 240, 240, 100));
        p.drawRect(QRectF(3.6, 7.4, 8.8, 5.4));
        // The mirrored picture leaves towards the upper right.
        p.setPen(line(ink, 1.6));
        p.drawLine(QPointF(11.6, 8.4), QPointF(17.4, 2.6));
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The triangle's point lies beyond the end of the shaft, so it covers the shaft's round
        // cap.
        p.drawPolygon(QPolygonF({QPointF(18.6, 1.4), QPointF(18.2, 6.6), QPointF(13.4, 1.8)}));
    });
}

QImage pipette(qreal ratio)
{
    return paint(20, 20, ratio, [](QPainter& p) {
        // The tool is laid out upright around the origin and then turned clockwise: its point at
        // (0, 8.6) lands near (3.9, 16.1), at the lower left. The bulb may start at y = -11,
        // outside the half size of 10, because the turn lays it along the longer diagonal.
        p.translate(10, 10);
        p.rotate(45);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(-2.8, -11.0, 5.6, 5.8), 2.6, 2.6);  // bulb
        p.drawRoundedRect(QRectF(-3.6, -5.6, 7.2, 2.0), 0.8, 0.8);   // collar
        p.setPen(line(ink, 1.3));
        p.setBrush(Qt::NoBrush);
        QPainterPath glass;
        glass.moveTo(-1.8, -3.4);
        glass.lineTo(-1.8, 5.4);
        glass.lineTo(0, 8.6);
        glass.lineTo(1.8, 5.4);
        glass.lineTo(1.8, -3.4);
        p.drawPath(glass);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(240, 240, 240, 150));
        p.drawRect(QRectF(-1.1, 1.0, 2.2, 4.2));
    });
}

// ---- view-mode buttons, 44 x 32 -------------------------------------------------

QRectF const mode_frame(2.0, 2.0, 40.0, 28.0);

QImage mode_photo(qreal ratio)
{
    return paint(44, 32, ratio, [](QPainter& p) {
        QPainterPath frame;
        frame.addRoundedRect(mode_frame, 3, 3);
        QLinearGradient studio(mode_frame.topLeft(), mode_frame.bottomRight());
        studio.setColorAt(0, QColor(240, 240, 240, 120));
        studio.setColorAt(1, QColor(240, 240, 240, 40));
        p.fillPath(frame, studio);
        p.save();
        p.setClipPath(frame);
        // The box is (10, 6) to (34, 31), one pixel lower than the frame's bottom at 30, so the
        // clip cuts the shoulders and no lower edge shows.
        QPainterPath subject = silhouette(mode_frame.adjusted(8, 4, -8, 1));
        // Clears a band 2.4 wide along the subject's edge. Its inner half is filled again by the
        // next line, so a transparent rim of 1.2 pixels separates the subject from the
        // half-transparent backdrop.
        erase(p, QPainterPathStroker(QPen(Qt::black, 2.4)).createStroke(subject));
        p.fillPath(subject, ink);
        p.restore();
        p.setPen(line(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        // Drawn after the clip is lifted, because half of the stroke's width lies outside the
        // frame path and would be cut away.
        p.drawPath(frame);
    });
}

QImage mode_mask(qreal ratio)
{
    return paint(44, 32, ratio, [](QPainter& p) {
        QPainterPath frame;
        frame.addRoundedRect(mode_frame, 3, 3);
        p.save();
        p.setClipPath(frame);
        // The same box as in mode_photo, so the subject keeps its place and size between the two
        // buttons.
        p.fillPath(silhouette(mode_frame.adjusted(8, 4, -8, 1)), ink);
        p.restore();
        p.setPen(line(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
    });
}

// Two nested one-pixel frames give a border 2 pixels thick in the exact reference grey. The
// landscape is painted first and the inner frame covers its outermost pixels: of 38 x 26 pixels,
// 36 x 24 stay visible.
void draw_landscape_frame(QPainter& p, QRect const& frame)
{
    p.save();
    p.setClipRect(frame.adjusted(1, 1, -1, -1));
    landscape(p, QRectF(frame).adjusted(1, 1, -1, -1));
    p.restore();
    crisp_frame(p, frame, icon_grey);
    crisp_frame(p, frame.adjusted(1, 1, -1, -1), icon_grey);
}

QImage mode_background(qreal ratio)
{
    return paint(44, 32, ratio, [](QPainter& p) { draw_landscape_frame(p, QRect(2, 2, 40, 28)); });
}

QImage mode_composite(qreal ratio)
{
    return paint(44, 32, ratio, [](QPainter& p) {
        QRect const frame(2, 2, 40, 28);
        draw_landscape_frame(p, frame);
        p.save();
        // Set in by 2 to match the double border, so neither the subject nor its outline can paint
        // over it.
        p.setClipRect(frame.adjusted(2, 2, -2, -2));
        QPainterPath const subject = silhouette(QRectF(frame).adjusted(8, 4, -8, 1));
        p.setPen(line(QColor(40, 42, 41), 1.2));
        p.setBrush(QColor(228, 230, 229));
        p.drawPath(subject);
        p.restore();
    });
}

// ---- header action buttons ---------------------------------------------------------

// A floppy disk whose label shows a small picture.
QImage save_picture(qreal ratio)
{
    return paint(36, 32, ratio, [](QPainter& p) {
        QPainterPath disk;
        disk.moveTo(4, 2);
        disk.lineTo(27, 2);
        disk.lineTo(32, 7);
        disk.lineTo(32, 30);
        disk.lineTo(4, 30);
        disk.closeSubpath();
        p.save();
        // Without antialiasing the slanted corner has no blended edge pixels, and the whole disk
        // carries icon_grey exactly. The restore switches smoothing on again for the parts that
        // follow.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.fillPath(disk, icon_grey);
        p.restore();
        p.fillRect(QRectF(10, 2, 14, 8), QColor(44, 46, 45));
        p.fillRect(QRectF(19, 3.5, 3, 5), icon_grey);
        QRectF const label(8, 14, 20, 14);
        // Grown by 1 on each side, this leaves a dark rim around the picture that is painted into
        // the label next.
        p.fillRect(label.adjusted(-1, -1, 1, 1), QColor(44, 46, 45));
        p.save();
        p.setClipRect(label);
        landscape(p, label);
        p.restore();
    });
}

// A folder with an arrow filing into it.
QImage save_folder(qreal ratio)
{
    return paint(36, 32, ratio, [](QPainter& p) {
        QPainterPath back;
        back.moveTo(2.5, 29);
        back.lineTo(2.5, 7.5);
        back.lineTo(11.5, 7.5);
        back.lineTo(14.5, 10.5);
        back.lineTo(33.5, 10.5);
        back.lineTo(33.5, 29);
        back.closeSubpath();
        p.setPen(line(ink, 2.0));
        p.setBrush(QColor(240, 240, 240, 70));
        p.drawPath(back);
        QPainterPath front;
        front.addRoundedRect(QRectF(2.5, 14.5, 31.0, 14.5), 1.5, 1.5);
        p.setPen(Qt::NoPen);
        p.fillPath(front, ink);
        QPainterPath down;
        down.addPolygon(QPolygonF({QPointF(15.2, 1.0), QPointF(20.8, 1.0), QPointF(20.8, 14.0), QPointF(25.0, 14.0),
                                   QPointF(18.0, 22.5), QPointF(11.0, 14.0), QPointF(15.2, 14.0)}));
        down.closeSubpath();
        // Arrow and folder front share one colour, and the arrow's point at y = 22.5 lies deep
        // inside the front, which starts at 14.5. Clearing the arrow together with a stroke 3 wide
        // leaves a transparent border of 1.5 pixels around it; without that the two would merge.
        erase(p, QPainterPathStroker(QPen(Qt::black, 3.0)).createStroke(down).united(down));
        p.fillPath(down, ink);
    });
}

QImage combo_arrow(qreal ratio)
{
    return paint(20, 12, ratio, [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(198, 213, 210));
        p.drawPolygon(QPolygonF({QPointF(5.5, 4.0), QPointF(14.5, 4.0), QPointF(10.0, 8.8)}));
    });
}

// ---- logo and bands --------------------------------------------------------------

QString bold_family;
QString regular_family;

// Needs a running QGuiApplication, as QFontDatabase does. The family names are read from the
// loaded files instead of being assumed. If either font is missing, main stops before it writes a
// single picture.
bool load_fonts()
{
    QString const folder = "/usr/share/fonts/truetype/freefont/";
    int const bold = QFontDatabase::addApplicationFont(folder + "FreeSansBold.ttf");
    int const regular = QFontDatabase::addApplicationFont(folder + "FreeSans.ttf");
    // addApplicationFont returns -1 when it can't load a file.
    if (bold < 0 || regular < 0) {
        std::fprintf(stderr, "the FreeSans fonts are missing under %s (fonts-freefont-ttf)\n", qPrintable(folder));
        return false;
    }
    bold_family = QFontDatabase::applicationFontFamilies(bold).value(0);
    regular_family = QFontDatabase::applicationFontFamilies(regular).value(0);
    return true;
}

// A disc cut in half: the turquoise half is the kept subject, the other
// half only its outline.
void draw_mark(QPainter& p, QPointF c, qreal r)
{
    // Each half moves away from the centre by this much, so the space between them is twice as
    // wide: 2 * 1.19 = 2.38 for the header's radius of 17.
    qreal const gap = r * 0.07;
    QRectF const box(c.x() - r - gap, c.y() - r, 2 * r, 2 * r);
    QPainterPath left;
    left.moveTo(c.x() - gap, c.y());
    // Starts at the top and turns 180 degrees counter-clockwise over the left side to the bottom.
    // The path began at the centre of the box, which lies on the straight edge, so closing it
    // gives an exact half disc.
    left.arcTo(box, 90, 180);
    left.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawPath(left);
    qreal const w = r * 0.16;
    p.setPen(QPen(title_grey, w, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    // The box is drawn in by half the pen width on each side, so the stroke's outer edge, not its
    // middle, lies at radius r. For r = 17 the pen is 2.72 wide and the arc runs at radius 15.64,
    // which matches the size of the filled half.
    p.drawArc(QRectF(c.x() - r + gap + w / 2, c.y() - r + w / 2, 2 * r - w, 2 * r - w), -90 * 16, 180 * 16);
}

// The word mark of the header: 217 x 49 at scale 1.
void draw_logo(QPainter& p)
{
    draw_mark(p, QPointF(24.0, 24.5), 17.0);
    QFont word(bold_family);
    // Sizes are in pixels and not points, so the screen's resolution has no influence and the text
    // grows with the painter's scale: 25 becomes 100 in the double-size picture of the About box
    // logo.
    word.setPixelSize(25);
    word.setWeight(QFont::Bold);
    word.setLetterSpacing(QFont::AbsoluteSpacing, 2.0);
    p.setFont(word);
    p.setPen(title_grey);
    // The point is the left end of the text's baseline, not the top corner of a box.
    p.drawText(QPointF(52.0, 30.0), "HALVERN");
    QFont maker(regular_family);
    maker.setPixelSize(10);
    maker.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    p.setFont(maker);
    p.setPen(icon_grey);
    p.drawText(QPointF(53.0, 43.0), "VELGRAIN");
}

QImage logo(qreal scale, qreal ratio)
{
    // `scale` sets the logo's nominal size and `ratio` its pixel density; the two multiply. The
    // About box logo is 434 x 98 at scale 2 and 868 x 196 pixels in its "@2x" file.
    return paint(int(217 * scale), int(49 * scale), ratio, [scale](QPainter& p) {
        p.scale(scale, scale);
        draw_logo(p);
    });
}

// Vertical gradients only, so the bands tile sideways without seams. The
// top edge is one logical pixel.
QImage band(int w, int h, int graded, QColor const& top, QColor const& bottom, QColor const& edge, int ratio)
{
    QImage image(w * ratio, h * ratio, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 0, graded * ratio);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    // This also overwrites the image's uninitialised memory, so `bottom` must be opaque; a
    // translucent colour would blend with whatever was there.
    p.fillRect(image.rect(), bottom);
    p.fillRect(QRect(0, 0, w * ratio, graded * ratio), g);
    // Comes last, as it replaces the first rows of the gradient: one at ratio 1, two at ratio 2.
    p.fillRect(QRect(0, 0, w * ratio, ratio), edge);
    return image;
}

QImage app_icon()
{
    return paint(256, 256, 1.0, [](QPainter& p) {
        QRectF const r(16, 16, 224, 224);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(72, 76, 75));
        g.setColorAt(1, QColor(30, 32, 31));
        p.setPen(QPen(QColor(20, 20, 20), 2));
        p.setBrush(g);
        p.drawRoundedRect(r, 46, 46);
        // With the gap, the mark spans about 46.7 to 209.3 across, well inside the tile's 16 to
        // 240.
        draw_mark(p, QPointF(128, 128), 76);
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // Lets the tool run without a display. It must happen before the QGuiApplication is made,
    // because that is when Qt picks its platform; a value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Read after the application object exists, since Qt removes the options it recognises from
    // argc and argv; argv[1] is then the first argument left over. The default is relative to the
    // working directory.
    out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("resources/ressources");
    if (!load_fonts())
        return 1;

    // Header, first row, and the shared panel icons.
    save_both("images/icon_undo.png", [](qreal r) { return paint(16, 16, r, draw_undo); });
    save_both("images/icon_undo_small.png", [](qreal r) {
        return paint(11, 11, r, [](QPainter& p) {
            // Shrinks the 16 x 16 drawing into 11 x 11, strokes included: the arc's width of 2.0
            // becomes 1.375.
            p.scale(11.0 / 16.0, 11.0 / 16.0);
            draw_undo(p);
        });
    });
    save_both("images/icon_settings.png", gear);
    save_both("images/icon_about.png", about);
    save_both("images/icon_help.png", help);
    save_both("images/icon_open.png", [](qreal r) { return paint(16, 16, r, draw_open_folder); });
    save_both("images/icon_arrow_right.png", [](qreal r) { return arrow(0, r); });
    save_both("images/icon_arrow_down.png", [](qreal r) { return arrow(90, r); });
    save_both("images/icon_arrow_left.png", [](qreal r) { return arrow(180, r); });
    save_both("images/icon_arrow_up.png", [](qreal r) { return arrow(270, r); });
    save_both("images/icon_copy.png", copy);
    save_both("images/icon_paste.png", paste);
    save_both("images/icon_eye.png", [](qreal r) { return eye(false, r); });
    save_both("images/icon_eye_disabled.png", [](qreal r) { return eye(true, r); });
    save_both("images/icon_brush_black.png", [](qreal r) { return brush(QColor(10, 10, 10), r); });
    save_both("images/icon_brush_white.png", [](qreal r) { return brush(QColor(250, 250, 250), r); });
    save_both("images/icon_brush_eraser.png", eraser);
    save_both("images/icon_polygon_white.png", polygon);
    save_both("images/mask_active.png", [](qreal r) { return markings(false, r); });
    save_both("images/mask_inactive.png", [](qreal r) { return markings(true, r); });
    save_both("images/icon_mask_border.png", mask_border);
    save_both("images/icon_stain_on.png", [](qreal r) { return stain(false, r); });
    save_both("images/icon_stain_off.png", [](qreal r) { return stain(true, r); });
    save_both("images/auswahl.png", selection);
    save_both("images/trash.png", [](qreal r) { return trash_can(16, 16, 1.0, r); });
    save_both("images/mask_chroma_green.png", [](qreal r) { return chroma(QColor(58, 178, 76), r); });
    save_both("images/mask_chroma_blue.png", [](qreal r) { return chroma(QColor(48, 108, 218), r); });
    save_both("images/mask_chroma_red.png", [](qreal r) { return chroma(QColor(214, 56, 50), r); });

    // Background buttons.
    save_both("images/button_bg_transparent.png", [](qreal ratio) {
        return swatch(
            [](QPainter& p, QRect const& r) {
                // Four squares of 3 fill the 12 pixels exactly in both directions. One step of 3
                // in x or y raises (x + y) / 3 by one, so neighbours alternate: (2, 2) gives 1 and
                // is light, (5, 2) gives 2 and is dark, (5, 5) gives 3 and is light again.
                for (int y = r.top(); y <= r.bottom(); y += 3)
                    for (int x = r.left(); x <= r.right(); x += 3)
                        p.fillRect(QRect(x, y, 3, 3),
                                   ((x + y) / 3) % 2 ? QColor(206, 206, 206) : QColor(96, 96, 96));
            },
            ratio);
    });
    save_both("images/button_bg_white.png", [](qreal ratio) {
        return swatch([](QPainter& p, QRect const& r) { p.fillRect(r, QColor(250, 250, 250)); }, ratio);
    });
    save_both("images/button_bg_black.png", [](qreal ratio) {
        return swatch([](QPainter& p, QRect const& r) { p.fillRect(r, QColor(0, 0, 0)); }, ratio);
    });
    save_both("images/button_bg_image.png", [](qreal ratio) {
        return swatch([](QPainter& p, QRect const& r) { landscape(p, QRectF(r)); }, ratio);
    });

    // Navigator.
    save_both("images/icon_external_view.png", external_view);
    save_both("images/pipette.png", pipette);
    save_both("images/Button_combo.png", combo_arrow);

    // Header, second row.
    save_both("images/icon_mode_0.png", mode_photo);
    save_both("images/icon_mode_1.png", mode_mask);
    save_both("images/icon_mode_2.png", mode_background);
    save_both("images/icon_mode_3.png", mode_composite);
    save_both("images/icon_trash_big.png", [](qreal r) { return trash_can(26, 28, 28.0 / 16.0, r); });
    save_both("images/icon_save_picture.png", save_picture);
    save_both("images/icon_save_folder.png", save_folder);
    save_both("images/logo_head.png", [](qreal r) { return logo(1.0, r); });
    save_both("images/head_medium_dark_without_shadow.png", [](qreal r) {
        // The cast loses nothing because save_both passes only whole ratios; a ratio such as 1.5
        // would be cut to 1.
        return band(16, 80, 56, QColor(60, 63, 62), QColor(41, 43, 42), QColor(70, 73, 72), int(r));
    });

    // About box and window icon.
    save_both("images/logo.png", [](qreal r) { return logo(2.0, r); });
    save_both("images/Head.png", [](qreal r) {
        // Here the graded part equals the height, so the gradient runs over the whole band.
        return band(600, 97, 97, QColor(64, 68, 67), QColor(34, 36, 35), QColor(82, 86, 85), int(r));
    });
    // Goes through save directly, so the window icon gets no "@2x" version and lies beside the
    // images folder, not in it.
    save(app_icon(), "icons.icns");
    return all_written ? 0 : 1;
}
