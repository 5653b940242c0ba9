// Draws the toolkit's control images in the dark theme: the fader strips
// (121 frames each), the knob strip, the optimiser's ball and histogram
// background, and a round fader knob.
//
//   make_gui_images_controls [output folder]   (default resources/gui_controls)
//
// Every strip keeps its frames at a fixed pitch and draws only inside the
// rectangle that the widget takes from each frame; the rest stays transparent.

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The palette of the dark theme.
QColor const groove_fill(24, 24, 24);
QColor const groove_edge(14, 14, 14);
QColor const bevel_light(72, 72, 72);
QColor const value_fill(129, 146, 142);
QColor const mark_color(110, 110, 110);
QColor const knob_top(214, 219, 217);
QColor const knob_bottom(128, 134, 132);
QColor const knob_edge(18, 18, 18);
QColor const grip_dark(70, 74, 73);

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

struct fader_look {
    int handle_length;  // the slider's handle: the knob centre follows it
    int knob_length;    // drawn knob along the track
    int groove_thickness;
    bool center_mark;
    bool disabled;
};

// One horizontal fader of length x thickness with its knob at t (0..1),
// drawn at the painter's origin.
void draw_fader(QPainter& p, int length, int thickness, float t, fader_look const& look)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    qreal const mid = thickness / 2.0;
    qreal const gt = look.groove_thickness;
    qreal const inset = look.knob_length / 2.0;
    QRectF const groove(inset - 2, mid - gt / 2, length - 2 * inset + 4, gt);
    qreal const knob_center = look.handle_length / 2.0 + t * (length - look.handle_length);

    // Groove with a bevel: dark inside, a light line below.
    p.setPen(QPen(bevel_light, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(groove.translated(0, 1), gt / 2, gt / 2);
    p.setPen(QPen(groove_edge, 1));
    p.setBrush(look.disabled ? QColor(34, 34, 34) : groove_fill);
    p.drawRoundedRect(groove, gt / 2, gt / 2);

    // The travelled part of the groove.
    if (!look.disabled && t > 0 && knob_center > groove.left() + 1) {
        QRectF const filled(groove.left() + 1, groove.top() + 1, knob_center - groove.left() - 1,
                            groove.height() - 2);
        QLinearGradient shade(0, filled.top(), 0, filled.bottom());
        shade.setColorAt(0, value_fill.lighter(115));
        shade.setColorAt(1, value_fill.darker(130));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(filled, filled.height() / 2, filled.height() / 2);
    }

    // Centre mark: short ticks above and below the groove.
    if (look.center_mark) {
        qreal const x = std::floor(length / 2.0) + 0.5;
        p.setPen(QPen(mark_color, 1));
        p.drawLine(QPointF(x, 1), QPointF(x, groove.top() - 2));
        p.drawLine(QPointF(x, groove.bottom() + 3), QPointF(x, thickness - 1));
    }

    // Knob: a rounded cap with a light top, an edge and a grip line.
    QRectF const knob(knob_center - look.knob_length / 2.0 + 0.5, 0.5, look.knob_length - 1,
                      thickness - 1);
    qreal const radius = std::min<qreal>(3.0, look.knob_length / 3.0);
    QLinearGradient face(0, knob.top(), 0, knob.bottom());
    if (look.disabled) {
        face.setColorAt(0, QColor(96, 98, 97));
        face.setColorAt(1, QColor(70, 72, 71));
    } else {
        face.setColorAt(0, knob_top);
        face.setColorAt(0.5, QColor(176, 182, 180));
        face.setColorAt(1, knob_bottom);
    }
    p.setPen(QPen(knob_edge, 1));
    p.setBrush(face);
    p.drawRoundedRect(knob, radius, radius);
    if (look.knob_length >= 7) {
        qreal const x = std::floor(knob_center) + 0.5;
        p.setPen(QPen(look.disabled ? QColor(60, 60, 60) : grip_dark, 1));
        p.drawLine(QPointF(x, knob.top() + 3), QPointF(x, knob.bottom() - 3));
    }
}

// A strip of 121 horizontal frames stacked downwards at `pitch`, each drawn
// in `visible` of its frame.
QImage horizontal_strip(int width, int pitch, QRect const& visible, fader_look const& look)
{
    QImage strip = transparent_image(width, pitch * 121);
    QPainter p(&strip);
    for (int k = 0; k <= 120; ++k) {
        p.save();
        p.translate(visible.left(), visible.top() + pitch * k);
        p.setClipRect(QRect(0, 0, visible.width(), visible.height()));
        draw_fader(p, visible.width(), visible.height(), float(k) / 120.0f, look);
        p.restore();
    }
    return strip;
}

// The same, frames side by side; the minimum lies at the bottom.
QImage vertical_strip(int height, int pitch, QRect const& visible, fader_look const& look)
{
    QImage strip = transparent_image(pitch * 121, height);
    QPainter p(&strip);
    for (int k = 0; k <= 120; ++k) {
        p.save();
        p.translate(visible.left() + pitch * k, visible.top() + visible.height());
        p.rotate(-90);  // the track's start goes to the bottom
        p.setClipRect(QRect(0, 0, visible.height(), visible.width()));
        draw_fader(p, visible.height(), visible.width(), float(k) / 120.0f, look);
        p.restore();
    }
    return strip;
}

void draw_ball(QPainter& p, QRectF const& r, QColor const& light, QColor const& dark,
               QColor const& edge)
{
    p.setRenderHint(QPainter::Antialiasing, true);
    QRadialGradient shade(r.center() - QPointF(r.width() * 0.18, r.height() * 0.2), r.width() * 0.62);
    shade.setColorAt(0, light);
    shade.setColorAt(1, dark);
    p.setPen(QPen(edge, 1));
    p.setBrush(shade);
    p.drawEllipse(r);
}

// 61 knob frames, 69 rows apart, turned from 240 to -60 degrees (the
// dial's own sweep). Centred so that both crops of a frame hold the knob.
QImage knob_strip()
{
    int const pitch = 69;
    QImage strip = transparent_image(69, pitch * 61);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPointF const c(34.0, 37.0);
    qreal const ring = 14.0;
    qreal const body = 11.0;
    for (int f = 0; f <= 60; ++f) {
        p.save();
        p.translate(0, pitch * f);
        p.setClipRect(QRect(0, 0, 69, pitch));

        // Track of the sweep, then the travelled part.
        QRectF const arc(c.x() - ring, c.y() - ring, 2 * ring, 2 * ring);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(20, 20, 20), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(arc, 240 * 16, -300 * 16);
        int const span = -300 * 16 * f / 60;
        if (span != 0) {
            p.setPen(QPen(value_fill, 2, Qt::SolidLine, Qt::RoundCap));
            p.drawArc(arc, 240 * 16, span);
        }

        draw_ball(p, QRectF(c.x() - body, c.y() - body, 2 * body, 2 * body), QColor(150, 156, 154),
                  QColor(52, 54, 54), knob_edge);
        // Inner cap for depth.
        QRectF const cap(c.x() - body + 3, c.y() - body + 3, 2 * body - 6, 2 * body - 6);
        QLinearGradient face(cap.topLeft(), cap.bottomRight());
        face.setColorAt(0, QColor(112, 118, 116));
        face.setColorAt(1, QColor(64, 67, 66));
        p.setPen(Qt::NoPen);
        p.setBrush(face);
        p.drawEllipse(cap);

        // Pointer.
        qreal const angle = qDegreesToRadians(240.0 - 300.0 * f / 60.0);
        QPointF const dir(std::cos(angle), -std::sin(angle));
        p.setPen(QPen(QColor(236, 240, 238), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + dir * 4.0, c + dir * (body - 1.5));
        p.restore();
    }
    return strip;
}

QImage ball(int side)
{
    QImage image = transparent_image(side, side);
    QPainter p(&image);
    draw_ball(p, QRectF(0.5, 0.5, side - 1, side - 1), QColor(242, 244, 243), QColor(150, 154, 153),
              QColor(40, 40, 40));
    return image;
}

// Dark grid behind the histogram, a stronger line across the middle.
QImage histogram_background()
{
    QImage image(363, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(36, 36, 36));
    QPainter p(&image);
    p.setPen(QPen(QColor(30, 30, 30), 1));
    p.drawRect(0, 0, 362, 79);
    p.setPen(QPen(QColor(44, 44, 44), 1));
    for (int x = 2 + 45; x < 362; x += 45)
        p.drawLine(x, 1, x, 78);
    for (int y = 20; y < 79; y += 20)
        if (y != 40)
            p.drawLine(1, y, 361, y);
    p.setPen(QPen(QColor(58, 58, 58), 1));
    p.drawLine(1, 40, 361, 40);
    return image;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString const folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("resources/gui_controls");

    fader_look const normal{35, 13, 6, false, false};
    fader_look const normal_mark{35, 13, 6, true, false};
    fader_look const medium{28, 12, 6, false, false};
    fader_look const small{15, 7, 4, false, false};
    fader_look const small_disabled{15, 7, 4, false, true};

    bool ok = true;
    ok &= save(horizontal_strip(85, 32, QRect(2, 10, 81, 12), small), folder, "fader/fader_small.png");
    ok &= save(horizontal_strip(85, 32, QRect(2, 10, 81, 12), small_disabled), folder,
               "fader/fader_small_disabled.png");
    ok &= save(horizontal_strip(200, 40, QRect(8, 9, 185, 22), medium), folder,
               "fader/fader_medium_no_center_mark.png");
    ok &= save(horizontal_strip(250, 40, QRect(10, 9, 230, 22), normal_mark), folder,
               "fader/fader_normal_center_mark.png");
    ok &= save(horizontal_strip(250, 40, QRect(10, 9, 230, 22), normal), folder,
               "fader/fader_normal_no_center_mark.png");
    ok &= save(vertical_strip(250, 40, QRect(9, 10, 22, 230), normal_mark), folder,
               "fader/fader_normal_center_mark_vertical.png");
    ok &= save(vertical_strip(250, 40, QRect(9, 10, 22, 230), normal), folder,
               "fader/fader_normal_no_center_mark_vertical.png");
    ok &= save(ball(40), folder, "fader/knob_round.png");
    ok &= save(knob_strip(), folder, "poti/gui.png");
    ok &= save(ball(15), folder, "ball.png");
    ok &= save(histogram_background(), folder, "background_histogram_b_w.png");
    return ok ? 0 : 1;
}
