/*
 * Sliders that store an integer position, convert it to and from a real value, and paint
 * themselves instead of letting the style draw them. set_value moves a fader from code, while
 * mouse moves go through QSlider and are noticed at the next repaint. Both paths meet in
 * value_last, the last position accounted for: a paint that finds another position queues a
 * report. The strip kinds share paint_strip and differ in size and strip offsets, while
 * fader_long_round draws its own groove, caption and knob. Each paint must end in
 * report_painted_position, or drags would go unreported.
 */
#include <vg/widgets/fader.h>

#include <vg/widgets/grid_layout.h>
#include <vg/widgets/layout_properties.h>

#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vg {

namespace {

// The frame strips are a few megabytes each and most faders share one: each
// file is read once and its pixels shared (widgets live on the GUI thread).
QImage strip_image(QString const& path)
{
    // Entries stay for the life of the program. A file that fails to load is stored as a null
    // image too, so it is not tried again. Returned copies share their pixels until one is
    // modified.
    static QHash<QString, QImage> strips;
    auto found = strips.constFind(path);
    if (found != strips.constEnd())
        return *found;
    QImage const image(path);
    strips.insert(path, image);
    return image;
}

// Positions per factor of ten: 100 sits at 200000 and 1000 at 300000, so one step changes the
// value by about 0.0023 %.
constexpr double log_scale = 100000.0;

char const* const style_small =
    "QSlider{border: none;} "
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
// The paint handlers never call QSlider's own, so the groove and handle rules are not seen. They
// set the geometry that QSlider uses for hit testing and dragging.
char const* const style_medium =
    "QSlider::groove:horizontal{height:14px;background:rgba(255,255,255,64);margin: 2px 0;}"
    "QSlider::handle:horizontal{background:rgba(127,127,127,127);width:28px;margin:-2px 0;}"
    "QToolTip{border:1px solid rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";
char const* const style_vertical =
    "QSlider::groove:vertical{ width:14px;background:rgba(255,255,255, 64);margin:  0px   2px 0px   0px;}"
    "QSlider::handle:vertical{height:35px;background:rgba(127,127,127,127);margin:  0px  -2px 0px   0px;}";

}  // namespace

// ---------------------------------------------------------------- base

fader::fader(double minimum, double maximum, double value, bool logarithmic,
             QString const& image_path)
    : QSlider(nullptr),
      image(strip_image(image_path)),
      value_default(value),
      value_last(int(value)),
      logarithmic(logarithmic)
{
    // Clicking a fader leaves the keyboard focus where it was, for example in a text field.
    setFocusPolicy(Qt::NoFocus);
    setOrientation(Qt::Horizontal);
    // A logarithmic fader needs both ends above 0, since log10 has no finite value there. Ends of
    // 1 and 1000 become positions 0 and 300000.
    if (logarithmic)
        setRange(int(std::log10(minimum) * log_scale), int(std::log10(maximum) * log_scale));
    else
        setRange(int(minimum), int(maximum));
    // on_value_changed is still empty during construction, so this reaches no callback despite
    // notify being true.
    set_value(float(value), true);
}

fader::fader(double minimum, double maximum, double value, bool logarithmic,
             QString const& image_path, QString const& image_disabled_path)
    : fader(minimum, maximum, value, logarithmic, image_path)
{
    image_disabled = strip_image(image_disabled_path);
}

float fader::current_value() const
{
    if (logarithmic)
        return float(std::pow(10.0, value() / log_scale));
    return float(value());
}

// Maps the position to a fraction of the range and truncates: in a range of 0 to 200, position 50
// gives frame 30, 199 gives 119 and 200 gives 120.
int fader::frame_index() const
{
    float const position = float(value());
    float const lo = float(minimum());
    float const hi = float(maximum());
    if (!(hi > lo))  // an empty range has no frame but the first
        return 0;
    return int((position - lo) / (hi - lo) * 120.0f);
}

void fader::set_value(float v, bool notify)
{
    // NaN fails every comparison, so it would slip past the range checks below and reach a
    // conversion to int that has no defined result.
    if (std::isnan(v))
        return;

    if (logarithmic) {
        // Compared as whole numbers, so from 100.2 a request for 100.4 does nothing, while 100.6
        // moves the fader.
        double const current = std::pow(10.0, value() / log_scale);
        // Out-of-range values (0 and negatives included) are ignored.
        if (std::pow(10.0, minimum() / log_scale) > v || v > std::pow(10.0, maximum() / log_scale))
            return;
        // Ties to even, the default rounding mode.
        if (std::nearbyint(current) == std::nearbyint(double(v)))
            return;
        // The slider moves before the callback runs, so current_value() inside it already reflects
        // the new position. The callback gets v itself, not the value recomputed from the
        // truncated position.
        setValue(int(double(std::log10(v)) * log_scale));
        if (notify && on_value_changed)
            on_value_changed(v);
    } else {
        // The fraction does not count as a change: at position 5, a request for 5.9 is dropped.
        if (std::trunc(double(v)) == double(value()))
            return;
        // With a range of 0 to 100, 150 moves to 100 and reports 100. A request for 7.9 moves to 7
        // but reports 7.9, because only the position is truncated.
        float const clamped = v < float(minimum()) ? float(minimum()) : std::min(float(maximum()), v);
        setValue(int(clamped));
        if (notify && on_value_changed)
            on_value_changed(clamped);
    }
    // Marks the position as handled, so the repaint caused by setValue does not report it a second
    // time. Setting it after the callback also covers a callback that moves the fader again.
    value_last = value();
}

void fader::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    // A press on the groove can already move the slider, so the value is read after the base
    // handler.
    if (on_press)
        on_press(current_value());
}

void fader::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && on_release_left)
        on_release_left(current_value());
    // Setting on_release_right replaces the reset to the default.
    if (event->button() == Qt::RightButton) {
        if (on_release_right)
            on_release_right(*event);
        else
            set_value(float(value_default), true);
    }
    // Runs for any button and even if nothing moved. After a right-button reset that changed the
    // value, set_value has already reported it, so the callback must accept repeats.
    if (on_value_changed)
        on_value_changed(current_value());
    if (on_release_deferred) {
        // With this as context, Qt drops the call if the fader is destroyed first. The callback is
        // checked again because it may have been cleared meanwhile, and the value is read when the
        // call runs.
        QTimer::singleShot(0, this, [this] {
            if (on_release_deferred)
                on_release_deferred(current_value());
        });
    }
    // Emitted here for releases that QSlider would not announce, such as the right button. After a
    // handle drag the base handler can emit it again, so connected slots may run twice.
    emit sliderReleased();
    QSlider::mouseReleaseEvent(event);
}

void fader::wheelEvent(QWheelEvent* event)
{
    // An ignored event goes on to the parent, so the wheel over a fader can still scroll an area
    // around it.
    event->ignore();
}

void fader::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}

void fader::keyReleaseEvent(QKeyEvent* event)
{
    event->ignore();
}

void fader::report_painted_position()
{
    // The report is queued because a callback run inside a paint event could change or repaint
    // widgets. The value is read when the call runs, so two queued reports may both carry the
    // newest one.
    if (on_value_changed && value_last != value()) {
        QTimer::singleShot(0, this, [this] {
            if (on_value_changed)
                on_value_changed(current_value());
        });
    }
    // Updated at once, not when the queued call runs, so further repaints at the same position add
    // no reports. It also advances without a callback, so one set later hears nothing of earlier
    // moves.
    value_last = value();
}

void fader::paint_strip(QImage const& strip, bool half_opacity_when_disabled, int sx, int sy,
                        int w, int h, int pitch, bool vertical)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    int dx = 0, dy = 0;
    // Runs before the opacity is set, so what it draws stays at full strength on a disabled fader.
    // Painter state it leaves behind, such as a transform, also applies to the strip.
    if (on_paint_before)
        on_paint_before(painter, dx, dy);

    int const k = frame_index();
    if (!isEnabled() && half_opacity_when_disabled)
        painter.setOpacity(0.5);
    // The pitch can exceed the frame size, leaving unused pixels between frames. For
    // fader_normal_vertical, frame 60 starts at x = 9 + 40 * 60 = 2409 and y = 10.
    QRect const source = vertical ? QRect(sx + pitch * k, sy, w, h) : QRect(sx, sy + pitch * k, w, h);
    if (!strip.isNull())
        painter.drawImage(QRect(dx, dy, w, h), strip, source);

    // Reached even when the strip is null, so a fader without its picture still reports drags.
    report_painted_position();
}

void fader::paintEvent(QPaintEvent*)
{
    // A fader of no kind still paints from its strip, not as a platform
    // slider: 121 frames of equal size stacked along the strip (down a
    // horizontal fader's strip, across a vertical one's), frame k whole.
    bool const vertical = orientation() == Qt::Vertical;
    bool const own_disabled = !isEnabled() && !image_disabled.isNull();
    QImage const& strip = own_disabled ? image_disabled : image;
    // One frame is 1/121 of the strip and is drawn at its own size, not stretched to the widget: a
    // strip 1452 rows high gives frames of 12.
    int const w = vertical ? strip.width() / 121 : strip.width();
    int const h = vertical ? strip.height() : strip.height() / 121;
    paint_strip(strip, !own_disabled, 0, 0, w, h, vertical ? w : h, vertical);
}

// ---------------------------------------------------------------- kinds

fader_small::fader_small(double minimum, double maximum, double value, bool logarithmic)
    : fader(minimum, maximum, value, logarithmic, ":/gui/fader/fader_small.png",
            ":/gui/fader/fader_small_disabled.png")
{
    setFixedSize(81, 12);
    setStyleSheet(style_small);
}

QSize fader_small::sizeHint() const
{
    return QSize(81, 12);
}

// Frame 120 starts at row 10 + 32 * 120 = 3850, so both strips need at least 3862 rows.
void fader_small::paintEvent(QPaintEvent*)
{
    // The disabled look is a strip of its own, drawn at full opacity.
    paint_strip(isEnabled() ? image : image_disabled, false, 2, 10, 81, 12, 32, false);
}

fader_medium::fader_medium(double minimum, double maximum, double value, bool logarithmic)
    : fader(minimum, maximum, value, logarithmic, ":/gui/fader/fader_medium_no_center_mark.png")
{
    setFixedSize(185, 22);
    setStyleSheet(style_medium);
}

QSize fader_medium::sizeHint() const
{
    return QSize(185, 22);
}

void fader_medium::paintEvent(QPaintEvent*)
{
    paint_strip(image, true, 8, 9, 185, 22, 40, false);
}

// The %1 becomes nothing or "no_", giving fader_normal_center_mark_vertical.png or
// fader_normal_no_center_mark_vertical.png.
fader_normal_vertical::fader_normal_vertical(double minimum, double maximum, double value,
                                             bool logarithmic, bool center_mark)
    : fader(minimum, maximum, value, logarithmic,
            QString(":/gui/fader/fader_normal_%1center_mark_vertical.png")
                .arg(center_mark ? "" : "no_"))
{
    setFixedSize(22, 230);
    // The base constructor has set Qt::Horizontal, so this has to follow it.
    setOrientation(Qt::Vertical);
    setStyleSheet(style_vertical);
}

void fader_normal_vertical::paintEvent(QPaintEvent*)
{
    paint_strip(image, true, 9, 10, 22, 230, 40, true);
}

fader_long_round::fader_long_round(double minimum, double maximum, double value,
                                   bool logarithmic, QString const& knob_path, int width,
                                   int height)
    : fader(minimum, maximum, value, logarithmic, knob_path)
{
    setFixedSize(width, height);
    // Only hit testing: the handle is as wide as the knob without a caption.
    setStyleSheet(QString("QSlider::groove:horizontal{background:transparent;height:%1px;}"
                          "QSlider::handle:horizontal{background:transparent;width:%1px;}"
                          "QToolTip{border:1px solid rgb(99,99,99);background-image:none;"
                          "background-color:rgb(47,47,47);}")
                      .arg(std::max(1, height - 5)));
}

// The image here is a single knob picture that slides along the groove, not a strip, so
// frame_index and paint_strip play no part.
void fader_long_round::paintEvent(QPaintEvent*)
{
    int const w = width();
    int const h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    int dx = 0, dy = 0;
    if (on_paint_before)
        on_paint_before(painter, dx, dy);

    // Runs from 0 to 1 and needs a maximum above the minimum.
    float const t = (float(value()) - float(minimum())) / (float(maximum()) - float(minimum()));
    if (!isEnabled())
        painter.setOpacity(0.5);

    // A caption takes the top 20 pixels: a height of 45 gives a knob of 20 starting at y = 20, and
    // without a caption a knob of 40 at y = 0.
    int const knob = text.isEmpty() ? h - 5 : h - 25;
    int const top = text.isEmpty() ? 0 : 20;

    if (!text.isEmpty()) {
        painter.setPen(color_label);
        QFont font = painter.font();
        font.setPixelSize(12);
        font.setWeight(75);
        painter.setFont(font);

        float x = current_value();
        // display_map wins over the piecewise scale, and with neither the real value is shown. The
        // piecewise scale follows the position: from 0, mid 10 and to 100 show 5 at t = 0.25 and
        // 55 at t = 0.75.
        if (display_map) {
            x = display_map(x);
        } else if (display_from != display_to) {
            if (t < 0.5f)
                x = display_from + (display_mid - display_from) * 2.0f * t;
            else
                x = display_mid + (display_to - display_mid) * 2.0f * (t - 0.5f);
        }
        QString const number = QString::number(double(x), 'f', decimals);

        QTextOption const option;
        // "Gain: %1 dB" is drawn as "Gain:" and then " %1 dB", placed after the label's measured
        // width. Only the part between the first and a second colon is used for the value, so the
        // caption should hold one colon.
        if (color_value != color_label && text.contains(':')) {
            QStringList const parts = text.split(':', Qt::KeepEmptyParts);
            QString const label = parts[0] + ":";
            painter.drawText(QRectF(0, 0, w, h), label, option);
            int const lw = QFontMetrics(painter.font()).horizontalAdvance(label);
            painter.setPen(color_value);
            QString value_part = parts[1];
            value_part.replace(QLatin1String("%1"), number);
            painter.drawText(QRectF(lw, 0, w - lw, h), value_part, option);
        } else {
            QString caption = text;
            caption.replace(QLatin1String("%1"), number);
            painter.drawText(QRectF(0, 0, w, h), caption, option);
        }
    }

    // Mark of the default value.
    painter.setPen(QPen(color_line, 2));
    // Converts the default to position units so that it shares the knob's scale. In a range of 1
    // to 10000, a default of 100 gives td = 0.5; with w = 200 and knob = 20 the mark falls at x =
    // 100, the knob's centre at that value.
    double const d = logarithmic ? std::log10(value_default) * log_scale : value_default;
    float const td = float((d - minimum()) / double(maximum() - minimum()));
    int const mark_x = int(float(knob / 2) + float(w - knob) * td);
    painter.drawLine(mark_x, text.isEmpty() ? -3 : 17, mark_x, h);

    // Groove.
    QPen groove_pen = painter.pen();
    groove_pen.setWidth(1);
    painter.setPen(groove_pen);
    QPainterPath groove;
    groove.addRoundedRect(QRectF(1, top + 1, w - 2, knob - 2), knob / 2, knob / 2,
                          Qt::AbsoluteSize);
    // Filled over the mark drawn before it, so with an opaque groove colour only the mark's ends
    // show.
    painter.fillPath(groove, QBrush(color_groove));
    painter.drawPath(groove);

    if (!image.isNull())
        painter.drawImage(QRect(int(float(w - knob) * t), top, knob, knob), image);

    // Called last, on top of the knob and still at half opacity when disabled. This kind does not
    // shift its own drawing by dx and dy but hands them on here.
    if (on_paint_after)
        on_paint_after(painter, dx, dy);

    report_painted_position();
}

// ---------------------------------------------------------------- with captions

fader_normal_vertical_texts::fader_normal_vertical_texts(double minimum, double maximum,
                                                         double value, bool logarithmic,
                                                         bool center_mark,
                                                         QString const& text_top,
                                                         QString const& text_bottom)
    : QWidget(nullptr)
{
    // Each caption adds the same 20 pixels that its row is given below: 270 with both, 230 with
    // none.
    int const height = 230 + (text_top.isEmpty() ? 0 : 20) + (text_bottom.isEmpty() ? 0 : 20);
    bounds = QRectF(0, 0, 22, height);
    setFixedSize(22, height);

    auto* grid = new qt::layout(1, false);
    if (!text_top.isEmpty()) {
        auto* label = new QLabel(text_top);
        grid->add(label, qt::property::row_height = 20);
        label->setAlignment(Qt::AlignCenter);
    }
    fader = new fader_normal_vertical(minimum, maximum, value, logarithmic, center_mark);
    grid->add(fader);
    if (!text_bottom.isEmpty()) {
        auto* label = new QLabel(text_bottom);
        grid->add(label, qt::property::row_height = 20);
        label->setAlignment(Qt::AlignCenter);
    }
    // Installing the layout makes this widget the parent of the labels and the fader, so Qt
    // deletes them with it and the fader pointer must not be deleted separately.
    setLayout(grid);
}

}  // namespace vg
