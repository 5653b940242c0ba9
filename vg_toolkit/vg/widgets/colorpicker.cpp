/*
 * Samples the colour under the cursor while the host widget holds the mouse and keyboard grabs.
 * start_pick() puts an event filter on the host, and the filter passes moves, releases and key
 * presses to the worker. There update_pick() grabs a square of pixels, stores its average in
 * sample_color, moves the magnifier if wanted and emits hovering() through the public object.
 * Accepting a pick samples once more, emits picked() and then lets stop_pick() undo the grabs, so
 * the emitted colour is whatever sample_color holds at that moment.
 */
#include <vg/widgets/colorpicker.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QtGlobal>

#include <cstdint>

namespace vg {

// ---------------------------------------------------------------- picker

colorpicker::colorpicker(QWidget* host) : QObject(host)
{
    // With sample_widgets true the colours come from rendering the application's own windows, not
    // from the screen.
    details = new colorpicker_details(*this, host, true);
}

colorpicker::~colorpicker()
{
    // The worker is also a QObject child of the picker. Deleting it here takes it out of the child
    // list, so the base destructor does not delete it again.
    delete details;
}

void colorpicker::pick()
{
    details->start_pick(1);
}

void colorpicker::pick(int size)
{
    // Zero and negative sizes turn into 1 here, so start_pick() gets a positive size; 4 passes
    // through and becomes 5 there.
    details->start_pick(size < 2 ? 1 : size);
}

void colorpicker::show_overlay(bool enabled)
{
    details->overlay_enabled = enabled;
}

void colorpicker::abort_picking()
{
    details->stop_pick();
}

bool colorpicker::is_picking() const
{
    return details->picking;
}

// ---------------------------------------------------------------- worker

colorpicker_details::colorpicker_details(colorpicker& picker, QWidget* host_widget,
                                         bool sample_widgets)
    : QObject(&picker), picker(picker), host_widget(host_widget), sample_widgets(sample_widgets)
{
}

// The filter and the overlay are created without a parent, so they have to be disposed of by hand.
// Both are null if no pick ever needed them.
colorpicker_details::~colorpicker_details()
{
    if (event_filter) {
        if (host_widget)
            host_widget->removeEventFilter(event_filter);
        delete event_filter;
    }
    if (overlay_widget)
        overlay_widget->deleteLater();
}

void colorpicker_details::start_pick(int size)
{
    // Made once and kept for later picks. Installing a filter that is already installed only moves
    // it to the front, so a second start does not deliver events twice.
    if (!event_filter)
        event_filter = new colorpicking_event_filter(this);

    sample_size = size;
    // An odd side gives the square a centre pixel: size 5 has two pixels on either side of the
    // cursor.
    if (size % 2 == 0) {
        sample_size = size + 1;
        qWarning("%s: Pick size %d is even. Increasing to %d to make it odd.",
                 "void vg::colorpicker_details::start_pick(const int)", size, sample_size);
    }

    // The grabs route mouse and key events to the host, which is why filtering that one widget is
    // enough. Tracking is needed as well, because the cursor moves with no button held.
    host_widget->installEventFilter(event_filter);
    host_widget->grabMouse(Qt::CrossCursor);
    host_widget->grabKeyboard();
    host_widget->setMouseTracking(true);

    last_cursor_pos = QCursor::pos();
    // Samples at once, so a colour is known before the mouse first moves. Slots of this first
    // hovering() still see is_picking() as false.
    update_pick(last_cursor_pos);

    picking = true;
}

void colorpicker_details::stop_pick()
{
    // The filter is null when picking is aborted before any pick was started.
    if (event_filter)
        host_widget->removeEventFilter(event_filter);
    host_widget->releaseMouse();
    host_widget->releaseKeyboard();
    host_widget->setMouseTracking(false);
    picking = false;
    // Hidden, not deleted: the next pick reuses it.
    if (overlay_widget)
        overlay_widget->hide();
}

// Takes one sample at a global position. An early return leaves sample_color alone, so a release
// over a spot without a sample picks the last good colour.
void colorpicker_details::update_pick(QPoint const& global_pos)
{
    QPixmap sample;
    QWidget* widget = nullptr;
    // Stays global for screen samples and becomes local to the sampled window otherwise;
    // show_sample() relies on the same convention.
    QPoint pos = global_pos;

    if (sample_widgets) {
        widget = QApplication::topLevelAt(global_pos);
        if (!widget)
            return;
        // The magnifier can itself be the window under the cursor. Sampling it would magnify its
        // own picture, so another top-level widget whose rectangle holds the point is taken
        // instead.
        if (widget == overlay_widget) {
            widget = nullptr;
            for (QWidget* candidate : QApplication::topLevelWidgets()) {
                if (candidate != overlay_widget &&
                    candidate->rect().contains(candidate->mapFromGlobal(global_pos))) {
                    widget = candidate;
                    break;
                }
            }
            if (!widget)
                return;
        }
        pos = widget->mapFromGlobal(global_pos);
        sample = get_widget_rect(widget, pos);
    } else {
        sample = get_screen_rect(global_pos);
    }

    // An empty grab (a widget without pixels, a point off the screen) is no
    // sample: averaging it would divide by zero.
    QColor const average = get_average_color(sample);
    if (!average.isValid())
        return;
    sample_color = average;

    // A single pixel is not worth magnifying: with size 1 the overlay stays hidden even when
    // enabled.
    if (overlay_enabled && sample_size > 1) {
        show_sample(sample, widget, pos);
    } else if (overlay_widget) {
        overlay_widget->hide();
    }

    emit picker.hovering(sample_color);
}

// Places and fills the magnifier. A null sampled_widget means that pos is in screen coordinates;
// otherwise pos is local to that widget and is mapped back to global at the end.
void colorpicker_details::show_sample(QPixmap const& sample, QWidget* sampled_widget,
                                      QPoint const& pos)
{
    if (!overlay_widget)
        overlay_widget = new colorpicking_overlay();
    overlay_widget->show();

    // Placed with the overlay's current size, before the new sample may
    // resize it: beside the cursor, or on its other side near the far edge.
    int const ow = overlay_widget->width();
    int const oh = overlay_widget->height();
    QSize const bounds = sampled_widget ? sampled_widget->size()
                                        : QGuiApplication::primaryScreen()->availableVirtualSize();
    // In a window 400 wide with an overlay of 75, a cursor at x = 330 would need 330 + 10 + 75 =
    // 415, so the overlay goes to the left at 330 - 75 = 255.
    int x = pos.x() + 10;
    if (pos.x() + 10 + ow > bounds.width())
        x = pos.x() - ow;
    int y = pos.y() + 10;
    if (pos.y() + 10 + oh > bounds.height())
        y = pos.y() - oh;
    QPoint const target = sampled_widget ? sampled_widget->mapToGlobal(QPoint(x, y)) : QPoint(x, y);
    overlay_widget->set_position(target);

    overlay_widget->set_data(sample, sample_color);
}

void colorpicker_details::mouse_moved(QMouseEvent* event)
{
    update_pick(event->globalPos());
}

// Ends the pick on the release of any button, after sampling the exact release point. picked()
// goes out while the grabs are still held and is_picking() is still true.
void colorpicker_details::mouse_released(QMouseEvent* event)
{
    update_pick(event->globalPos());
    emit picker.picked(sample_color);
    stop_pick();
}

void colorpicker_details::key_pressed(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A key event carries no mouse position, so the cursor is asked for it.
        update_pick(QCursor::pos());
        emit picker.picked(sample_color);
        stop_pick();
        break;
    case Qt::Key_Escape:
        emit picker.cancelled();
        stop_pick();
        break;
    default:
        break;
    }
    event->accept();
}

QPixmap colorpicker_details::get_widget_rect(QWidget* widget, QPoint const& local_pos)
{
    if (sample_size <= 1)
        return widget->grab(QRect(local_pos, QSize(1, 1)));

    // Centred on the point, then pushed inside the widget on each axis:
    // first to start at 0, then to end at the last pixel.
    int const half = sample_size / 2;
    // With size 5 in a widget 100 wide, a point at x = 99 starts at 97; since 97 + 5 exceeds 100,
    // the start moves back to 95.
    int x = local_pos.x() - half;
    int y = local_pos.y() - half;
    if (x < 0)
        x = 0;
    if (x + sample_size > widget->width())
        x = widget->width() - sample_size;
    if (y < 0)
        y = 0;
    if (y + sample_size > widget->height())
        y = widget->height() - sample_size;
    return widget->grab(QRect(x, y, sample_size, sample_size));
}

// The square is centred on the point and, unlike in get_widget_rect(), not pushed back from the
// edges.
QPixmap colorpicker_details::get_screen_rect(QPoint const& global_pos)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QPixmap();
    if (sample_size <= 1)
        return screen->grabWindow(0, global_pos.x(), global_pos.y(), 1, 1);
    int const half = sample_size / 2;
    return screen->grabWindow(0, global_pos.x() - half, global_pos.y() - half, sample_size,
                              sample_size);
}

QColor colorpicker_details::get_average_color(QPixmap const& pixmap)
{
    // ARGB32 stores each pixel as one QRgb, which is what makes the cast of the scan lines below
    // valid.
    QImage const image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // Counts real image pixels, not sample_size squared: a 5-pixel square at a display ratio of 2
    // has 10 x 10 = 100.
    std::int64_t const count = std::int64_t(image.width()) * image.height();
    if (count == 0)
        return QColor();

    std::int64_t red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y) {
        auto const* row = reinterpret_cast<QRgb const*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            red += qRed(row[x]);
            green += qGreen(row[x]);
            blue += qBlue(row[x]);
        }
    }
    // Integer division drops the fraction: reds of 10 and 11 average to 10.
    return QColor(int(red / count), int(green / count), int(blue / count), 255);
}

// A single pixel keeps its own alpha, while a larger square goes through the average and comes out
// opaque.
QColor colorpicker_details::color_of_sample(QPixmap const& sample)
{
    if (sample_size <= 1) {
        QImage const image = sample.toImage();
        if (image.isNull())
            return QColor();
        return image.pixelColor(0, 0);
    }
    return get_average_color(sample);
}

QColor colorpicker_details::get_widget_color(QWidget* widget, QPoint const& local_pos)
{
    return color_of_sample(get_widget_rect(widget, local_pos));
}

QColor colorpicker_details::get_screen_color(QPoint const& global_pos)
{
    return color_of_sample(get_screen_rect(global_pos));
}

// ---------------------------------------------------------------- event filter

colorpicking_event_filter::colorpicking_event_filter(colorpicker_details* details)
    : details(details)
{
}

// Returning true keeps an event from the host's own handlers; whatever returns false reaches them
// as usual.
bool colorpicking_event_filter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != details->host_widget)
        return false;

    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        details->mouse_released(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::MouseMove:
        details->mouse_moved(static_cast<QMouseEvent*>(event));
        return true;
    case QEvent::KeyPress:
        details->key_pressed(static_cast<QKeyEvent*>(event));
        return true;
    case QEvent::ShortcutOverride:
        // Accepted, so that the keys reach the key handler instead of
        // triggering shortcuts while picking.
        event->accept();
        return false;
    default:
        return false;
    }
}

// ---------------------------------------------------------------- magnifier

colorpicking_overlay::colorpicking_overlay() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool)
{
    // The translucent background lets the rounded corners show what lies behind. Mouse events pass
    // through, and the overlay does not count as an open window when Qt decides whether to quit.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_QuitOnClose, false);
    setObjectName("colorpicking_overlay");
    // Matches the member defaults: 11 * 5 cells + 2 * 10 border = 75.
    setFixedSize(75, 75);
}

void colorpicking_overlay::set_position(QPoint position)
{
    move(position);
}

void colorpicking_overlay::set_data(QPixmap const& pixmap, QColor color)
{
    sample_pixmap = pixmap;
    ring_color = color;
    // Device pixels: a 5-pixel square on a display of ratio 2 gives 10 cells.
    cell_count = pixmap.width();
    // Five cells give 11 * 5 + 20 = 75, ten cells give 130.
    int const side = zoom_factor * cell_count + 2 * border_width;
    if (side != overlay_side) {
        overlay_side = side;
        setFixedSize(overlay_side, overlay_side);
    }
    update();
}

// Paints from back to front: black plate, coloured ring, magnified pixels, grid.
void colorpicking_overlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(Qt::black, Qt::SolidPattern));
    painter.drawRoundedRect(QRectF(0, 0, overlay_side - 1, overlay_side - 1), border_width,
                            border_width);

    painter.setPen(QPen(ring_color, 5));
    painter.setBrush(Qt::NoBrush);
    // The ring's line runs 5 pixels inside the edge. Its pen is 5 wide, so black stays visible on
    // both sides within the 10-pixel border.
    int const half = border_width / 2;
    painter.drawRoundedRect(QRectF(half, half, overlay_side - border_width - 1,
                                   overlay_side - border_width - 1),
                            half, half);

    int const square = zoom_factor * cell_count;
    // Without smoothing, each sampled pixel stays a hard-edged square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawPixmap(QRect(border_width, border_width, square, square), sample_pixmap);

    // Grid between the magnified pixels; the last pair lies on the square's
    // right and bottom edge.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    // For five cells the lines fall at 20, 31, 42, 53 and 64, and end is 10 + 55 - 1 = 64 too.
    int const end = border_width + cell_count * zoom_factor - 1;
    for (int i = 0; i < cell_count; ++i) {
        int const c = border_width + zoom_factor * (i + 1) - 1;
        painter.drawLine(c, border_width, c, end);
        painter.drawLine(border_width, c, end, c);
    }
}

}  // namespace vg
