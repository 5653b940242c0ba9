/*
 * Turns mouse, wheel and key input on the canvas into mask strokes, polygon nodes, subject
 * rectangle changes, photo moves, rotation, panning and zoom, and paints the checkerboard below
 * and the tool overlay above the scene. The tools and the edited data live on the one MainWindow,
 * while the view keeps what must last between events: the last mouse position, the last stroke
 * segment, the held rectangle edges and the Space flag. A press starts an edit, moves continue it
 * from last_mouse_pos and the stored stroke, and the release ends it. Brush strokes and new nodes
 * set needs_update and dirty_rect, moves refresh that region in fast mode, and the release asks
 * for one full update and clears the flag. Masks are edited in photo coordinates, so pointer
 * positions pass through scene_to_photo first.
 */
#include "viewport/vg_graphics_view.h"
#include "frame/settings_value.h"

#include "main_window/main_window.h"
#include "viewport/scene_image.h"
#include "viewport/vg_dial.h"
#include "viewport/vg_graphics_view_external.h"

#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/fader.h>
#include <vg/widgets/fader_normal.h>
#include <vg/widgets/lineedit.h>

#include <QButtonGroup>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>
#include <QGuiApplication>
#include <QLineF>

#include <vg/widgets/label.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr double degrees_per_radian = 180.0 / M_PI;

// The instance must exist before a view is constructed, since the constructor reads the settings
// through this pointer.
MainWindow* main_window()
{
    return MainWindow::instance;
}

// A null button counts as not checked, so callers may ask about a tool button that does not exist.
bool checked(QAbstractButton const* button)
{
    return button != nullptr && button->isChecked();
}

// 0 black brush, 1 white brush, 2 eraser; -1 for any other tool.
int brush_tool_id()
{
    MainWindow const* w = main_window();
    if (w == nullptr || w->tool_buttons == nullptr)
        return -1;
    // checkedId() is -1 when no button of the group is down. That and any id above 2 both come out
    // as -1, so `>= 0` is the whole test for an active brush.
    int const id = w->tool_buttons->checkedId();
    return id >= 0 && id <= 2 ? id : -1;
}

bool brush_button_checked()
{
    MainWindow const* w = main_window();
    return checked(w->b_brush_white) || checked(w->b_brush_black) || checked(w->b_eraser);
}

bool polygon_tool_checked()
{
    MainWindow const* w = main_window();
    return checked(w->b_polygon_white) || checked(w->b_polygon_black);
}

float brush_smoothness()
{
    MainWindow const* w = main_window();
    // Text that is not a number gives 0, which means a brush without a soft rim.
    return w->le_brush_smoothness != nullptr ? w->le_brush_smoothness->text().toFloat() : 0.0f;
}

// normalised_node divides by the photo's width and height, so its callers test this first.
bool photo_loaded()
{
    MainWindow const* w = main_window();
    return w->photo && w->photo.width() > 0 && w->photo.height() > 0;
}

QPoint rounded(QPointF p)
{
    // lround rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// The turn that brings a line at angle `a` (degrees) to the nearest of the
// four upright directions, in (-180, 180], never -0.
float upright_turn(float a)
{
    // fmod keeps the sign, so -30 stays -30 until 360 is added and gives 330. The folding below
    // then leaves a tilt from -45 up to, but not including, 45: 100 becomes 10 and returns -10,
    // while 330 becomes -30 and returns 30.
    a = std::fmod(a, 360.0f);
    if (a < 0)
        a += 360;
    if (a >= 45 && a < 135)
        a -= 90;
    else if (a >= 135 && a < 225)
        a -= 180;
    else if (a >= 225 && a < 315)
        a -= 270;
    else if (a >= 315)
        a -= 360;
    float turn = -a;
    if (turn <= -180)
        turn += 360;
    // -0.0 compares equal to 0, so this replaces it by a plain zero.
    return turn == 0 ? 0.0f : turn;
}

}  // namespace

vg_graphics_view::vg_graphics_view(QGraphicsScene* scene) : QGraphicsView(scene)
{
    checker_tile = QImage(QStringLiteral(":/gui/graphics_view/background.png"));
    setFocusPolicy(Qt::WheelFocus);
    // Without tracking, move events arrive only while a button is down, and the brush circles and
    // edge cursors would not follow a free pointer.
    setMouseTracking(true);
    // While the view itself has the focus, the shortcut takes the Space press before keyPressEvent
    // sees it, so the flag is set here. The release is no shortcut event and clears the flag in
    // keyReleaseEvent.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, [this] { space_held = true; });
    init_background();
}

vg_graphics_view::~vg_graphics_view() = default;

void vg_graphics_view::init_background()
{
    QSettings& settings = main_window()->settings;
    QRgb const c1 = settings_value::read_uint(settings, QStringLiteral("settings_grid_color_1"), 0xff808080u);
    QRgb const c2 = settings_value::read_uint(settings, QStringLiteral("settings_grid_color_2"), 0xffffffffu);
    // The dialog offers 5 to 100 and stores a float; below 1 means no grid.
    // A hand-edited size keeps its squares at most 2048 pixels wide (a tile
    // of 64 MB) instead of asking for gigabytes or overflowing the tile's
    // side.
    float const size = settings_value::read_float(settings, QStringLiteral("settings_grid_size"), 20);
    // The negated test also catches NaN, which fails every comparison. The tile is then a null
    // image.
    if (!(size >= 1)) {
        checker_tile = QImage();
        return;
    }
    // The fraction is cut off, so 20.7 gives squares of 20 and a tile of 40 x 40. The first colour
    // fills the tile and the second covers its top right and bottom left squares, which makes the
    // pattern join up when the tile repeats.
    int const g = int(std::min(size, 2048.0f));
    checker_tile = QImage(2 * g, 2 * g, QImage::Format_RGB32);
    checker_tile.fill(c1);
    QPainter painter(&checker_tile);
    painter.fillRect(g, 0, g, g, QColor::fromRgba(c2));
    painter.fillRect(0, g, g, g, QColor::fromRgba(c2));
}

// Without a background picture the scene is measured in photo pixels and the point passes
// unchanged. Otherwise the photo lies in the scene scaled by k * s and shifted by its offset, and
// this undoes both. With a background display 2000 wide, an image view 1000 wide, scale 0.5 and
// offset 100, scene x 300 gives (300 - 100) / 2 / 0.5 = 200.
QPointF vg_graphics_view::scene_to_photo(QPointF p) const
{
    MainWindow const* w = main_window();
    if (w->view_mode != 3 || background_type != 3 || !w->background_display || w->image_view.width() <= 0)
        return p;
    float const k = float(w->background_display.width()) / float(w->image_view.width());
    float const s = w->scene_photo->scale;
    return QPointF((p.x() - w->scene_photo->applied_offset_x) / k / s,
                   (p.y() - w->scene_photo->applied_offset_y) / k / s);
}

// The exact inverse of scene_to_photo under the same conditions: with the numbers used there,
// photo x 200 gives 200 * 2 * 0.5 + 100 = 300. A change to one must be made in the other, or the
// overlay drifts away from the mask.
QPointF vg_graphics_view::photo_to_scene(QPointF p) const
{
    MainWindow const* w = main_window();
    if (w->view_mode != 3 || background_type != 3 || !w->background_display || w->image_view.width() <= 0)
        return p;
    float const k = float(w->background_display.width()) / float(w->image_view.width());
    float const s = w->scene_photo->scale;
    return QPointF(p.x() * k * s + w->scene_photo->applied_offset_x, p.y() * k * s + w->scene_photo->applied_offset_y);
}

// The photo width that 40 viewport pixels cover around (x, y): 20 photo pixels at zoom 2, 80 at
// zoom 0.5. Half of it is the brush's hard core, so the core keeps its size on the screen at any
// zoom.
double vg_graphics_view::brush_reference_width(int x, int y) const
{
    double d = mapToScene(QPoint(x + 20, y)).x() - mapToScene(QPoint(x - 20, y)).x();
    MainWindow const* w = main_window();
    if (w->view_mode == 3 && background_type == 3 && w->background_display && w->image_view.width() > 0) {
        float const k = float(w->background_display.width()) / float(w->image_view.width());
        d = d / w->scene_photo->scale / k;
    }
    return d;
}

// Stores a node as a fraction of the photo's size, at most half a photo outside it. On a photo
// 4000 wide, x 7000 is 1.75 and becomes 1.5. The photo must not be empty.
QPointF vg_graphics_view::normalised_node(QPointF p) const
{
    MainWindow const* w = main_window();
    double const x = std::clamp(p.x() / w->photo.width(), -0.5, 1.5);
    double const y = std::clamp(p.y() / w->photo.height(), -0.5, 1.5);
    return QPointF(x, y);
}

// Draws one piece of a stroke, from `a` to `e` in photo pixels, into the brush layer and records
// what the next piece and the refresh need. `previous_start` is where the piece before began.
// last_mouse_pos must already hold the current pointer, because the brush width is measured there.
void vg_graphics_view::draw_segment(QPointF a, QPointF e, QPointF previous_start)
{
    MainWindow* w = main_window();
    int const id = brush_tool_id();
    unsigned char const value = id == 1 ? 255 : id == 2 ? 127 : 0;
    QPoint const mouse = last_mouse_pos;
    // The hard core's radius in whole photo pixels; the smoothness adds the soft rim. At zoom 2
    // with smoothness 30 the width is 20, h is 10, the radius 40 and the core share 0.25.
    float const h = std::trunc(float(brush_reference_width(mouse.x(), mouse.y()) / 2));
    float const radius = brush_smoothness() + h;
    // A zero radius (zoomed in past 20x, no smoothness) would make the core 0/0.
    float const core = radius > 0 ? h / radius : 1.0f;
    // stroke_radius and stroke_core still describe the piece before at this point and are passed
    // along with its start. They may be overwritten only after this call.
    w->brush_layer.draw_line(int(std::lround(a.x())), int(std::lround(a.y())), int(e.x()), int(e.y()), value, radius,
                             core, int(std::lround(previous_start.x())), int(std::lround(previous_start.y())),
                             stroke_radius, stroke_core);
    stroke_radius = radius;
    stroke_core = core;
    stroke_start = a;
    stroke_end = e;
    tool_active = true;
    needs_update = true;
    stroke_pressed = true;
    w->markings_changed = true;
    QRect const around_end(QPoint(int(e.x() - radius), int(e.y() - radius)),
                           QPoint(int(e.x() + radius), int(e.y() + radius)));
    QRect const at_start(int(a.x() - radius), int(a.y() - radius), int(2 * radius), int(2 * radius));
    // The union of two QRects is their bounding box, so it covers the band between both ends as
    // well. It replaces the rectangle of the piece before and is not cut to the photo.
    dirty_rect = around_end | at_start;
}

// Sends only dirty_rect for an update. needs_update stays set, so each later move refreshes again
// until mouseReleaseEvent clears it.
void vg_graphics_view::region_refresh(bool fast)
{
    auto parameters = main_window()->view_record();
    parameters->rect_update = dirty_rect;
    main_window()->update_images(std::move(parameters), fast);
}

// Makes the scene point that lies `from - to` away from the middle the new centre, so the content
// follows the pointer. In a view 800 wide, a drag from x 100 to 130 centres the point at 370,
// which moves the picture 30 to the right.
void vg_graphics_view::pan_by(QPoint from, QPoint to)
{
    // width() and height() include the scroll bars but the viewport does not, so its middle lies a
    // little further left or up while a bar is shown.
    int const a = verticalScrollBar()->isVisible() ? -5 : 0;
    int const b = horizontalScrollBar()->isVisible() ? -5 : 0;
    centerOn(mapToScene(QPoint(width() / 2 + from.x() - to.x() + a, height() / 2 + from.y() - to.y() + b)));
}

bool vg_graphics_view::subject_rect_editable() const
{
    MainWindow const* w = main_window();
    for (QAbstractButton const* tool :
         {static_cast<QAbstractButton const*>(w->b_brush_black), static_cast<QAbstractButton const*>(w->b_brush_white),
          static_cast<QAbstractButton const*>(w->b_eraser), static_cast<QAbstractButton const*>(w->b_polygon_white),
          static_cast<QAbstractButton const*>(w->b_polygon_black)})
        if (checked(tool))
            return false;
    if (w->cb_shrink_mask == nullptr || !w->cb_shrink_mask->isChecked() || w->view_mode == 2 || w->view_mode == 4)
        return false;
    // With a background picture shown, scene and photo coordinates differ, while subject_rect_hits
    // and drag_subject_rect take scene points directly as photo points.
    return !(w->view_mode == 3 && background_type == 3 && w->background_display);
}

// Finds the edges within 10 screen pixels of the pointer. The reach r is converted to scene units,
// so it is 5 at zoom 2 and 20 at zoom 0.5. rect_output includes mask_shift, which is taken off
// here and added again in drag_subject_rect.
vg_graphics_view::edge_hits vg_graphics_view::subject_rect_hits(QPoint pos) const
{
    MainWindow const* w = main_window();
    double const r = 10 / transform().m11();
    double const x = w->rect_output.x() - w->mask_shift.x();
    double const y = w->rect_output.y() - w->mask_shift.y();
    double const rw = w->rect_output.width();
    double const rh = w->rect_output.height();
    QPointF const p = rounded(mapToScene(pos));
    edge_hits hits;
    QRectF const grown(x - r, y - r, rw + 2 * r, rh + 2 * r);
    QRectF const shrunk(x + r, y + r, rw - 2 * r, rh - 2 * r);
    // Only the frame between the grown and the shrunk rectangle counts; the inside and the far
    // outside give no hits.
    if (!grown.contains(p) || shrunk.contains(p))
        return hits;
    // With x 100, width 200 and r 5, the right strip runs from 295 to 305. Where two opposite
    // strips both hold the point, right wins over left and top over bottom, so opposite edges are
    // never held together.
    hits.right = QRectF(x + rw - r, y - r, 2 * r, rh + 2 * r).contains(p);
    hits.left = !hits.right && QRectF(x - r, y - r, 2 * r, rh + 2 * r).contains(p);
    hits.top = QRectF(x - r, y - r, rw + 2 * r, 2 * r).contains(p);
    hits.bottom = !hits.top && QRectF(x - r, y + rh - r, rw + 2 * r, 2 * r).contains(p);
    return hits;
}

// Diagonal at the corners, vertical or horizontal along the edges.
bool vg_graphics_view::set_edge_cursor(bool right, bool left, bool top, bool bottom)
{
    // Corners come first, because a corner also satisfies the tests for a single edge below. With
    // no edge given the cursor stays as it is and false tells the caller to choose one.
    if ((top && right) || (bottom && left))
        setCursor(Qt::SizeBDiagCursor);
    else if ((top && left) || (bottom && right))
        setCursor(Qt::SizeFDiagCursor);
    else if (top || bottom)
        setCursor(Qt::SizeVerCursor);
    else if (left || right)
        setCursor(Qt::SizeHorCursor);
    else
        return false;
    return true;
}

// Moves the held edges to the pointer, then restores a locked aspect ratio, then limits the size
// to the photo. It works from the pointer's absolute position and not from a difference, so
// rounding does not add up during a long drag. The drag flags must be set before the call.
void vg_graphics_view::drag_subject_rect(QPoint pos)
{
    MainWindow* w = main_window();
    set_edge_cursor(drag_right, drag_left, drag_top, drag_bottom);
    double const pw = w->photo.width();
    double const ph = w->photo.height();
    QPointF const scene_point = mapToScene(pos);
    // The point is kept inside the photo before the shift is added. The max with 0 keeps the
    // clamp's upper bound from falling below its lower one when there is no photo.
    double const px = std::clamp(scene_point.x(), 0.0, std::max(0.0, pw - 1)) + w->mask_shift.x();
    double const py = std::clamp(scene_point.y(), 0.0, std::max(0.0, ph - 1)) + w->mask_shift.y();
    double const n1 = w->le_aspect_ratio_numerator != nullptr ? w->le_aspect_ratio_numerator->text().toDouble() : 0;
    double const n2 = w->le_aspect_ratio_denominator != nullptr ? w->le_aspect_ratio_denominator->text().toDouble() : 0;
    // Unreadable text converts to 0 and switches the lock off, so the divisions by `ratio` below
    // never meet a zero.
    bool const lock = w->cb_aspect_ratio != nullptr && w->cb_aspect_ratio->isChecked() && n1 > 0 && n2 > 0;
    double const ratio = lock ? n1 / n2 : 1;
    double x = w->rect_output.x();
    double y = w->rect_output.y();
    double rw = w->rect_output.width();
    double rh = w->rect_output.height();
    bool const horizontal = drag_right || drag_left;
    bool const vertical = drag_top || drag_bottom;

    if (drag_right) {
        // At least 5 units remain, even when the pointer crosses the opposite edge: with x 100 and
        // px 90 the width is 105 - 100 = 5.
        rw = std::max(x + 5, px) - x;
        if (lock)
            rw = std::min(rw, pw - x);
    } else if (drag_left) {
        // The right edge stays in place. With x 100, width 200 and px 120 the left edge moves to
        // 120 and the width becomes 180. The width must change before x, since it needs the old x.
        double const moved = std::min(x + rw - 5, px);
        rw -= moved - x;
        x = moved;
    }
    if (drag_bottom) {
        rh = std::max(y + 5, py) - y;
        if (lock)
            rh = std::min(rh, ph - y);
    } else if (drag_top) {
        double const moved = std::min(y + rh - 5, py);
        rh -= moved - y;
        y = moved;
    }
    // A single side was dragged, so the other dimension follows: at 3:2 a width of 300 gives a
    // height of 200. If that passes the bottom of the photo the rectangle slides up, and should it
    // be taller than the photo, the limit further down puts y back to 0.
    if (lock && horizontal && !vertical) {
        rh = rw / ratio;
        if (y + rh > ph)
            y -= y + rh - ph;
    } else if (lock && vertical && !horizontal) {
        rw = rh * ratio;
        if (x + rw > pw)
            x -= x + rw - pw;
    } else if (lock) {
        // Keep the corner opposite the dragged one in place.
        if (rh * ratio > rw) {
            // Both sides were dragged and the height is too large for the width, so it shrinks. At
            // ratio 1.5, 300 x 250 becomes 300 x 200, and if the top was dragged, y grows by 50 to
            // leave the bottom edge where it was.
            double const fitted = rw / ratio;
            if (drag_top)
                y += rh - fitted;
            rh = fitted;
        } else {
            double const fitted = rh * ratio;
            if (drag_left)
                x += rw - fitted;
            rw = fitted;
        }
    }
    // Width first, then height. In a 400 x 200 photo with a locked ratio of 1, 500 x 500 becomes
    // 400 x 400 and then 200 x 200. The second step only makes a locked width smaller, so the
    // first limit still holds.
    if (rw > pw) {
        x = 0;
        rw = pw;
        if (lock)
            rh = pw / ratio;
    }
    if (rh > ph) {
        y = 0;
        rh = ph;
        if (lock)
            rw = ph * ratio;
    }
    // The rectangle and its flags are complete before update_images is called.
    w->rect_output = QRectF(x, y, rw, rh);
    w->rect_output_previous = w->rect_output;
    w->markings_changed = true;
    w->rect_output_user_set = true;
    w->update_images(nullptr, false);
}

// Offers the press first to node selection, then to the polygon tool, then to the brush, passes it
// to the base class, and at last looks for an edge of the subject rectangle.
void vg_graphics_view::mousePressEvent(QMouseEvent* event)
{
    MainWindow* w = main_window();
    setFocus(Qt::OtherFocusReason);
    QPoint const pos = rounded(event->localPos());
    last_mouse_pos = pos;
    Qt::KeyboardModifiers const modifiers = event->modifiers();

    // A press that select_nodes takes ends here, so it neither adds a node nor starts a stroke.
    if (w->select_nodes(event))
        return;

    bool const editable = w->view_mode != 4 && photo_loaded();
    if (polygon_tool_checked() && event->button() == Qt::LeftButton && editable) {
        // With no polygon selected, the click opens a new one whose colour comes from the checked
        // button. Later clicks add to it, as it is now the selected one.
        if (w->selected_polygon == -1 || w->polygons.empty()) {
            MainWindow::mask_polygon fresh;
            fresh.white = checked(w->b_polygon_white);
            w->polygons.push_back(fresh);
            w->selected_polygon = int(w->polygons.size()) - 1;
        }
        QPointF const n = normalised_node(scene_to_photo(mapToScene(pos)));
        std::vector<vg::point_2d_f>& points = w->polygons[std::size_t(w->selected_polygon)].points;
        auto at = points.end();
        // selected_node is a plain pointer into some polygon's points, so it is used only if it
        // lies inside this polygon's array. The new node goes right after it: with A, B, C and B
        // selected the order becomes A, B, new, C. Otherwise the node goes to the end.
        if (!points.empty() && w->selected_node != nullptr && w->selected_node >= points.data() &&
            w->selected_node < points.data() + points.size())
            at = points.begin() + (w->selected_node - points.data()) + 1;
        at = points.insert(at, vg::point_2d_f{float(n.x()), float(n.y())});
        // insert may move the array to new memory, which leaves the old selected_node dangling, so
        // it is set again from the returned iterator. The new node is selected, and the next click
        // continues after it.
        w->selected_node = &*at;
        needs_update = true;
        w->markings_changed = true;
        // One more node can change the polygon's area anywhere, so the whole photo is marked.
        dirty_rect = QRect(0, 0, w->photo.width(), w->photo.height());
    }

    if (!space_held && editable && brush_button_checked()) {
        if (brush_tool_id() >= 0 && (event->buttons() & Qt::LeftButton)) {
            QPointF const p = scene_to_photo(mapToScene(pos));
            QPointF e(std::lround(float(p.x())), std::lround(float(p.y())));
            // A plain click draws a piece of no length, a dot. With Shift it becomes a straight
            // line from the end of the last stroke; a stroke_end of (0, 0) counts as no stroke
            // yet.
            QPointF a = e;
            QPointF b(0, 0);
            if ((modifiers & Qt::ShiftModifier) && stroke_end != QPointF(0, 0)) {
                a = stroke_end;
                b = stroke_start;
            }
            if (modifiers & Qt::MetaModifier) {
                // Meta turns the line to the nearest multiple of 15 degrees and keeps its length.
                // The angle is measured from the downward axis, hence sin for x and cos for y. For
                // dx 100 and dy 10 it is 84.3 degrees, which rounds to 6 * 15 = 90, so the line
                // becomes level. Without Shift the length is 0 and nothing changes.
                float const dx = float(e.x() - a.x());
                float const dy = float(e.y() - a.y());
                float const q = float(std::lround(std::atan2(dx, dy) * degrees_per_radian / 15));
                float const length = std::sqrt(dx * dx + dy * dy);
                float const angle = float(q * 15 / degrees_per_radian);
                e = QPointF(std::lround(float(a.x()) + std::sin(angle) * length),
                            std::lround(float(a.y()) + std::cos(angle) * length));
            }
            draw_segment(a, e, b);
        }
        viewport()->update();
    }

    QGraphicsView::mousePressEvent(event);
    if (needs_update)
        region_refresh(false);

    if (!tool_active && !(modifiers & Qt::MetaModifier) && subject_rect_editable()) {
        edge_hits const hits = subject_rect_hits(pos);
        // A left press takes hold of the edges under the pointer, one per direction, so a corner
        // holds two. An edge that is already held is kept. Other presses only show the matching
        // cursor.
        if (event->buttons() & Qt::LeftButton) {
            if (!drag_left && !drag_right) {
                drag_right = hits.right;
                drag_left = hits.left;
            }
            if (!drag_top && !drag_bottom) {
                drag_top = hits.top;
                drag_bottom = hits.bottom;
            }
        } else {
            set_edge_cursor(hits.right, hits.left, hits.top, hits.bottom);
        }
    }
    // A rectangle drag lives only while the left button is down and the shrink mask box is
    // checked.
    if (!((event->buttons() & Qt::LeftButton) && checked(w->cb_shrink_mask)))
        drag_left = drag_right = drag_top = drag_bottom = false;
}

// Gives the move to one main action, with later branches reached only if the earlier ones do not
// apply. Each distance is measured from last_mouse_pos, so every way out must store the new
// position, or the next move would count the same distance twice.
void vg_graphics_view::mouseMoveEvent(QMouseEvent* event)
{
    MainWindow* w = main_window();
    viewport()->update();
    QPoint const pos = rounded(event->localPos());
    Qt::KeyboardModifiers const modifiers = event->modifiers();
    Qt::MouseButtons const buttons = event->buttons();
    bool const meta_alt_drag =
        buttons != Qt::NoButton && (modifiers & Qt::MetaModifier) && (modifiers & Qt::AltModifier);
    bool const rotation_mode = checked(w->b_rotation_mode);
    bool cursor_chosen = false;
    // Cleared on each move and set again only if this move drags a node or draws.
    tool_active = false;

    if (rotation_mode && (buttons & Qt::LeftButton) && w->view_mode != 4) {
        if (w->dial_rotation != nullptr) {
            // The photo turns with the pointer around the middle of the view. From 100 pixels
            // straight below the middle, a step of 10 to the left changes the angle from 0 to -5.7
            // degrees, so the dial gains 5.7.
            QPoint const c(width() / 2, height() / 2);
            double const a0 = std::atan2(last_mouse_pos.x() - c.x(), last_mouse_pos.y() - c.y()) * degrees_per_radian;
            double const a1 = std::atan2(pos.x() - c.x(), pos.y() - c.y()) * degrees_per_radian;
            // The slider position holds thousandths, so 12500 stands for 12.5 degrees.
            float const current = float(w->dial_rotation->QDial::value()) / 1000.0f;
            w->dial_rotation->setValue_float(float(a0 - a1 + current), true);
        }
        setCursor(Qt::SizeAllCursor);
        cursor_chosen = true;
    } else if (brush_tool_id() >= 0 && w->view_mode != 4 && meta_alt_drag) {
        // Each pixel upwards adds 5, so a move of 3 pixels up adds 15. No stroke is drawn
        // meanwhile, since the drawing branch below demands that Meta is up.
        if (w->fader_brush_smoothness != nullptr)
            w->fader_brush_smoothness->set_value(
                w->fader_brush_smoothness->current_value() + 5.0f * float(last_mouse_pos.y() - pos.y()), true);
    } else if (w->b_polygon_white != nullptr && w->b_polygon_black != nullptr && w->view_mode != 4) {
        // The node is written through selected_node, so that pointer must still lie in a live
        // polygon. The update is the fast one and covers no particular region.
        if ((buttons & Qt::LeftButton) && polygon_tool_checked() && photo_loaded() && w->selected_node != nullptr) {
            tool_active = true;
            QPointF const n = normalised_node(scene_to_photo(mapToScene(pos)));
            *w->selected_node = vg::point_2d_f{float(n.x()), float(n.y())};
            w->update_images(nullptr, true);
        }
        if (polygon_tool_checked()) {
            setCursor(Qt::CrossCursor);
            cursor_chosen = true;
        }
    }

    if (!rotation_mode && !tool_active && !(modifiers & Qt::MetaModifier) && subject_rect_editable()) {
        edge_hits const hits = subject_rect_hits(pos);
        bool const held = drag_left || drag_right || drag_top || drag_bottom;
        if (!(buttons & Qt::LeftButton)) {
            cursor_chosen = set_edge_cursor(hits.right, hits.left, hits.top, hits.bottom) || cursor_chosen;
        } else if (!held) {
            // A grab that starts during the move takes the side edge alone at a corner; top and
            // bottom are looked at only when no side was hit.
            drag_right = hits.right;
            drag_left = hits.left;
            if (!drag_right && !drag_left) {
                drag_top = hits.top;
                drag_bottom = hits.bottom;
            }
        }
    }
    if (drag_left || drag_right || drag_top || drag_bottom) {
        // The rectangle drag uses up the move. Without the return below, the same left drag would
        // also pan the view.
        drag_subject_rect(pos);
        QGraphicsView::mouseMoveEvent(event);
        if (needs_update)
            region_refresh(true);
        viewport()->update();
        last_mouse_pos = pos;
        return;
    }

    // Dragging the photo over its background picture comes before panning, since Meta with the
    // left button would otherwise pan when no tool is checked.
    bool const moves_photo = !rotation_mode &&
                             ((buttons & Qt::RightButton) || ((modifiers & Qt::MetaModifier) && (buttons & Qt::LeftButton))) &&
                             w->view_mode == 3 && background_type == 3;
    // The left button alone pans only when no tool or rotation needs it. The middle button, or
    // Space with the left one, pans with any tool.
    bool const pans = (brush_tool_id() < 0 && !polygon_tool_checked() && !rotation_mode && (buttons & Qt::LeftButton)) ||
                      (buttons & Qt::MiddleButton) || (space_held && (buttons & Qt::LeftButton));
    if (moves_photo) {
        move_photo_by(last_mouse_pos - pos, (modifiers & Qt::ShiftModifier) != 0);
    } else if (pans) {
        pan_by(last_mouse_pos, pos);
        setCursor(Qt::ClosedHandCursor);
        cursor_chosen = true;
    } else if (!rotation_mode && (buttons & Qt::LeftButton) && !(modifiers & Qt::MetaModifier) &&
               w->view_mode != 4 && brush_tool_id() >= 0 && stroke_pressed) {
        // Continues from the end of the last piece, so quick moves leave no gaps. stroke_pressed
        // is set by draw_segment and cleared on release, so a drag that did not begin with a
        // stroke draws nothing.
        QPointF const a(std::lround(stroke_end.x()), std::lround(stroke_end.y()));
        QPointF const b(std::lround(stroke_start.x()), std::lround(stroke_start.y()));
        QPointF const p = scene_to_photo(mapToScene(pos));
        QPointF const e(std::lround(float(p.x())), std::lround(float(p.y())));
        // Must come before draw_segment, which measures the brush width at last_mouse_pos.
        last_mouse_pos = pos;
        draw_segment(a, e, b);
    }
    if (!cursor_chosen) {
        if (space_held)
            setCursor((buttons & Qt::LeftButton) ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
        else
            setCursor(Qt::ArrowCursor);
    }

    QGraphicsView::mouseMoveEvent(event);
    if (needs_update)
        region_refresh(true);
    viewport()->update();
    last_mouse_pos = pos;
}

// `delta` is the old minus the new pointer position in viewport pixels. Subtracting it from the
// offsets makes the photo follow the pointer.
void vg_graphics_view::move_photo_by(QPoint delta, bool fine)
{
    MainWindow* w = main_window();
    if (w->scene_photo == nullptr)
        return;
    // Divides by the zoom to get scene units, and by 10 more for fine moves. At zoom 4 a 10 pixel
    // drag moves the photo by 2, and in fine mode 0.25 is raised to 1. Steps of 0.1 or less are
    // dropped.
    double const divisor = transform().m11() * (fine ? 10.0 : 1.0);
    // A slow drag at a high zoom still moves the photo by one pixel.
    auto whole = [](double v) {
        int i = int(v);
        if (i == 0 && v > 0.1)
            i = 1;
        else if (i == 0 && v < -0.1)
            i = -1;
        return i;
    };
    int const dx = whole(double(delta.x()) / divisor);
    int const dy = whole(double(delta.y()) / divisor);
    // Both scene items take the same step, so the external view stays in line with this one.
    for (scene_image* item : {w->scene_photo, w->scene_photo_external})
        if (item != nullptr) {
            item->offset_x -= dx;
            item->offset_y -= dy;
        }
    w->settings_changed = true;
    w->update_photo_offset();
    if (w->label_offset_x != nullptr)
        w->label_offset_x->setText(QString::number(w->scene_photo->offset_x));
    if (w->label_offset_y != nullptr)
        w->label_offset_y->setText(QString::number(w->scene_photo->offset_y));
    if (w->external_view != nullptr) {
        w->external_view->update();
        w->external_view->fit();
    }
    w->update();
    w->save_settings();
}

void vg_graphics_view::mouseReleaseEvent(QMouseEvent* event)
{
    MainWindow* w = main_window();
    if (checked(w->b_alignment_mode) && event->button() == Qt::LeftButton && w->view_mode != 4) {
        QPointF const p = mapToScene(rounded(event->localPos()));
        QPointF& anchor = w->alignment_line;
        // Alignment takes two clicks. An anchor of (0, 0) means that no first point is set; the
        // first release stores it and the second one uses and clears it.
        if (std::abs(anchor.x()) < 1e-12 && std::abs(anchor.y()) < 1e-12) {
            anchor = p;
        } else {
            // The line was drawn on a photo already turned by the dial, so that turn is taken off
            // to get a total setting. From anchor (100, 100) to (110, 300) with the dial at 0, a
            // is -92.86 and the dial is set to 2.86. With the dial at 5 the same line gives 7.86.
            float a = float(std::atan2(float(anchor.y() - p.y()), float(anchor.x() - p.x())) * degrees_per_radian);
            if (w->dial_rotation != nullptr)
                a -= float(w->dial_rotation->QDial::value()) / 1000.0f;
            float const turn = upright_turn(a - 90);
            if (w->dial_rotation != nullptr)
                w->dial_rotation->setValue_float(turn, true);
            anchor = QPointF(0, 0);
        }
    }
    stroke_pressed = false;
    // The moves before asked for fast, partial updates; this one is full, and clearing the flag
    // stops the refresh on later moves.
    if (needs_update) {
        needs_update = false;
        w->update_images(nullptr, false);
    }
    QGraphicsView::mouseReleaseEvent(event);
    viewport()->update();
    drag_left = drag_right = drag_top = drag_bottom = false;
}

float vg_graphics_view::wheel_factor(QWheelEvent* event) const
{
    // Any speed, a hand-edited one too: the factor is kept within 0.1..10.
    int const speed =
        settings_value::read_int(main_window()->settings, QStringLiteral("settings_mouse_wheel_speed"), 100);
    // One usual wheel notch is 120, which at speed 100 gives 1.2 forwards and 0.8 backwards. A
    // step of -600 would give 0 and make the scale collapse, so it is replaced by 0.8.
    float f = float(double(speed) * (double(event->angleDelta().y()) / 600.0) / 100.0 + 1.0);
    if (f > 10)
        f = 1.2f;
    else if (f < 0.1f)
        f = 0.8f;
    return f;
}

void vg_graphics_view::limit_zoom(QGraphicsView& target) const
{
    MainWindow const* w = main_window();
    double lowest = 0.001;
    if (photo_loaded()) {
        int n = std::max(w->photo.width(), w->photo.height());
        if (w->view_mode == 2 && w->background)
            n = std::max(w->background.width(), w->background.height());
        else if (w->view_mode == 3 && background_type == 3 && w->background)
            n = std::max({n, w->background.width(), w->background.height()});
        else if (w->view_mode == 4 && w->image_view_output.width() > 0)
            n = std::max(w->image_view_output.width(), w->image_view_output.height());
        // The longer side of what is shown keeps at least 100 screen pixels: for 4000 pixels the
        // lowest zoom is 0.025. Without a photo the bound stays 0.001.
        lowest = 100.0 / n;
    }
    QTransform const t = target.transform();
    double const m = t.m11();
    // Replaces both scale factors and keeps the other parts of the transform. A negative scale is
    // not corrected but reset to the identity.
    auto with_scale = [&t](double scale) {
        return QTransform(scale, t.m12(), t.m13(), t.m21(), scale, t.m23(), t.m31(), t.m32(), t.m33());
    };
    if (m < 0)
        target.setTransform(QTransform(), false);
    else if (m < lowest)
        target.setTransform(with_scale(lowest), false);
    else if (m > 100)
        target.setTransform(with_scale(100), false);
}

// Fills the area under the scene's items, so it must run before the scene is painted. The painter
// ends on return, as the viewport can have only one active painter at a time.
void vg_graphics_view::paint_background(QGraphicsView& target, bool fill_image_background) const
{
    if (target.sceneRect().width() < 2)
        return;
    QPainter painter(target.viewport());
    painter.setPen(Qt::NoPen);
    switch (background_type) {
    case 0:
        painter.setBrush(QBrush(checker_tile));
        break;
    case 3:
        // With a picture as background the caller decides whether the checkerboard shows under it.
        if (!fill_image_background)
            return;
        painter.setBrush(QBrush(checker_tile));
        break;
    case 1:
        painter.setBrush(Qt::white);
        break;
    case 2:
        painter.setBrush(Qt::black);
        break;
    default:
        return;
    }
    QRect area = target.mapFromScene(target.scene()->itemsBoundingRect()).boundingRect();
    area.adjust(0, 0, -2, -2);
    painter.drawRect(area);
}

void vg_graphics_view::wheelEvent(QWheelEvent* event)
{
    MainWindow* w = main_window();
    setFocus(Qt::OtherFocusReason);
    float const f = wheel_factor(event);

    if (((event->buttons() & Qt::RightButton) || (event->modifiers() & Qt::MetaModifier)) && w->view_mode == 3 &&
        background_type == 3) {
        if (w->scene_photo != nullptr) {
            double const d = double(f) - 1.0;
            double const s = double(w->scene_photo->scale);
            // A notch of f 1.2 makes d 0.2, so the photo grows by 1.1, or with Shift by 1.005.
            double const factor = (event->modifiers() & Qt::ShiftModifier) ? d / 40 + 1 : d * 0.5 + 1;
            float const scale = std::clamp(float(factor * s), 0.001f, 1000.0f);
            w->set_photo_scale(scale);
        }
        return;
    }

    if ((event->modifiers() & Qt::ShiftModifier) && brush_tool_id() >= 0 && w->fader_brush_smoothness != nullptr) {
        vg::fader* fader = w->fader_brush_smoothness;
        // A notch of 1.2 adds 20 to the smoothness, one of 0.8 takes 20 off.
        fader->set_value(fader->current_value() + (f - 1) * 100, true);
        viewport()->update();
        return;
    }

    QPoint const p = rounded(event->position());
    // Keeps the scene point under the pointer in place while zooming. If scaling moves it from x
    // 600 to 640, the centre shifts by the same 40 and brings it back to 600.
    QPointF const s = mapToScene(p);
    scale(f, f);
    QPoint const moved = mapFromScene(s);
    int const a = verticalScrollBar()->isVisible() ? -5 : 0;
    int const b = horizontalScrollBar()->isVisible() ? -5 : 0;
    centerOn(mapToScene(QPoint(width() / 2 + moved.x() - p.x() + a, height() / 2 + moved.y() - p.y() + b)));

    // The limits are applied before zoom_changed, so the callback sees the final zoom.
    limit_zoom(*this);
    if (zoom_changed)
        zoom_changed();
}

void vg_graphics_view::keyPressEvent(QKeyEvent* event)
{
    // Covers a Space press that reaches the view without going through the shortcut.
    if (event->key() == Qt::Key_Space)
        space_held = true;
    QGraphicsView::keyPressEvent(event);
    viewport()->update();
}

void vg_graphics_view::keyReleaseEvent(QKeyEvent* event)
{
    // A held key can send repeated releases. Without this test they would end the Space mode while
    // the key is still down.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat())
        space_held = false;
    QGraphicsView::keyReleaseEvent(event);
    viewport()->update();
}

namespace {

QColor const dark(0, 0, 0, 255);
QColor const light(240, 240, 240, 255);
QColor const edge_dark(32, 32, 32, 255);
QColor const node_dark(64, 64, 64, 255);
QColor const node_light(255, 255, 255, 255);
QColor const warning(240, 0, 0, 255);
QColor const brush_fill(240, 240, 240, 100);
QColor const label_box(0, 0, 0, 192);

// A cosmetic pen keeps its width in screen pixels under any painter transform.
QPen cosmetic_pen(QColor const& colour, int width, Qt::PenStyle style = Qt::SolidLine)
{
    QPen pen(colour, width, style);
    pen.setCosmetic(true);
    return pen;
}

void draw_angle_label(QPainter& painter, QPoint c, float value)
{
    QString const text = QString::number(double(value), 'f', 2) + QStringLiteral("\u00b0");
    QSize const size = painter.fontMetrics().size(Qt::TextSingleLine, text);
    painter.setPen(Qt::NoPen);
    painter.setBrush(label_box);
    painter.drawRoundedRect(QRectF(c.x() + 15, c.y() + 8, size.width() + 7, size.height() + 4), 5, 5);
    painter.setPen(cosmetic_pen(light, 2));
    painter.drawText(QRectF(c.x() + 20, c.y() + 10, size.width(), size.height()), text);
}

QString const smoothness_label_style = QStringLiteral(
    "*{color:rgb(150,150,150);}QToolTip{color:rgb(150,150,150);border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}");

}  // namespace

std::function<QLineF(float x1, float y1, float x2, float y2, bool big_start, bool big_end, bool cut_start,
                     bool cut_end)>
    shorten_line = [](float x1, float y1, float x2, float y2, bool big_start, bool big_end, bool cut_start,
                      bool cut_end) {
        // Leaves room for the node circles: a cut end moves along the line by 11 pixels at a
        // selected node and by 7 at another. From (0, 0) to (100, 0) with a big start and both
        // ends cut, the result runs from (11, 0) to (93, 0).
        float const a = std::atan2(y2 - y1, x2 - x1);
        float const ux = std::cos(a);
        float const uy = std::sin(a);
        float const r1 = big_start ? 11.0f : 7.0f;
        float const r2 = big_end ? 11.0f : 7.0f;
        QPointF const start = cut_start ? QPointF(x1 + ux * r1, y1 + uy * r1) : QPointF(x1, y1);
        QPointF const end = cut_end ? QPointF(x2 - ux * r2, y2 - uy * r2) : QPointF(x2, y2);
        return QLineF(start, end);
    };

void vg_graphics_view::paintEvent(QPaintEvent* event)
{
    // The order makes the layers: checkerboard or plain colour, then the scene, then the overlay.
    paint_background(*this, true);
    QGraphicsView::paintEvent(event);
    paint_overlay();
}

// Draws in viewport pixels the aid for one tool. Alignment, rotation and brush each return when
// done, so the first that is active hides those after it.
void vg_graphics_view::paint_overlay()
{
    MainWindow* w = main_window();
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    // A paint event carries no pointer position, so it is read from the cursor.
    QPoint const c = mapFromGlobal(QCursor::pos());
    double d = mapToScene(QPoint(20, 0)).x() - mapToScene(QPoint(-20, 0)).x();
    bool const over_background =
        w->view_mode == 3 && background_type == 3 && w->background_display && w->image_view.width() > 0;
    if (over_background) {
        float const k = float(w->background_display.width()) / float(w->image_view.width());
        d = d / w->scene_photo->scale / k;
    }
    double const m = transform().m11();
    float const smoothness = brush_smoothness();
    // Same look every time: set only when it differs, or every mouse move
    // would re-polish the label.
    if (w->label_brush_smoothness != nullptr && w->label_brush_smoothness->styleSheet() != smoothness_label_style)
        w->label_brush_smoothness->setStyleSheet(smoothness_label_style);
    if (w->view_mode == 4)
        return;

    if (checked(w->b_alignment_mode)) {
        QPointF const anchor = w->alignment_line;
        QRect const pointer(c - QPoint(20, 20), QSize(40, 40));
        painter.setBrush(Qt::NoBrush);
        if (std::abs(anchor.x()) < 1e-12 && std::abs(anchor.y()) < 1e-12) {
            painter.setPen(cosmetic_pen(dark, 6));
            painter.drawEllipse(pointer);
            // Red shows that the brush's reference width is smaller than its smoothness: at zoom 2
            // the width is 20, so a smoothness of 30 turns the circle red.
            painter.setPen(cosmetic_pen(2 * std::trunc(d / 2) < smoothness ? warning : light, 2));
            painter.drawEllipse(pointer);
            return;
        }
        QPoint const q = mapFromScene(anchor);
        QRect const around(q - QPoint(20, 20), QSize(40, 40));
        // A wide dark line under a narrow light one stays visible on bright and dark photos alike.
        for (QPen const& pen : {cosmetic_pen(dark, 6), cosmetic_pen(light, 2)}) {
            painter.setPen(pen);
            painter.drawEllipse(around);
            painter.drawLine(c, q);
        }
        QPointF const p = mapToScene(c);
        // The same angle as in mouseReleaseEvent, but without taking off the dial's rotation, so
        // the label tells the line's tilt as it appears in the view.
        float const a = float(std::atan2(float(anchor.y() - p.y()), float(anchor.x() - p.x())) * degrees_per_radian);
        draw_angle_label(painter, c, upright_turn(a - 90));
        return;
    }

    int const vw = width();
    int const vh = height();
    if (checked(w->b_rotation_mode)) {
        for (QPen const& pen : {cosmetic_pen(dark, 4), cosmetic_pen(light, 2)}) {
            painter.setPen(pen);
            for (int i = 1; i <= 9; ++i) {
                painter.drawLine(0, (vh / 10) * i, vw, (vh / 10) * i);
                painter.drawLine((vw / 10) * i, 0, (vw / 10) * i, vh);
            }
        }
        for (QPen const& pen : {cosmetic_pen(dark, 12), cosmetic_pen(light, 4)}) {
            painter.setPen(pen);
            // The middle of the view is the pivot that mouseMoveEvent measures its angles around.
            painter.drawLine(c, QPoint(vw / 2, vh / 2));
        }
        return;
    }

    if (brush_tool_id() >= 0) {
        painter.setBrush(brush_fill);
        if (c.x() >= 2 && c.y() >= 2 && c.x() <= vw - 3 && c.y() <= vh - 3) {
            // The inner circle is always 20 screen pixels, half the reference width, and the
            // smoothness is scaled by the zoom. At zoom 2 with smoothness 30 and no background
            // picture the outer radius is 80, which matches the 40 photo pixels of draw_segment.
            double const outer = smoothness * m;
            auto circle = [&](QColor const& colour, int pen_width, double radius) {
                painter.setPen(cosmetic_pen(colour, pen_width));
                painter.drawEllipse(QPointF(c), radius, radius);
            };
            circle(dark, 1, outer + 22);
            circle(dark, 2, 22);
            circle(light, 1, outer + 20);
            circle(light, 2, 20);
        }
        Qt::KeyboardModifiers const modifiers = QGuiApplication::keyboardModifiers();
        // Previews the straight line that a Shift click would draw, with the same 15 degree steps
        // under Meta as in mousePressEvent.
        if ((modifiers & Qt::ShiftModifier) && stroke_end != QPointF(0, 0)) {
            QPoint const e = mapFromScene(stroke_end);
            float theta = float(std::atan2(float(c.x() - e.x()), float(c.y() - e.y())) * degrees_per_radian);
            QPoint end = c;
            if (modifiers & Qt::MetaModifier) {
                theta = 15.0f * float(std::lround(theta / 15));
                float const dx = float(c.x() - e.x());
                float const dy = float(c.y() - e.y());
                float const length = std::sqrt(dx * dx + dy * dy);
                float const radians = float(theta / degrees_per_radian);
                end = QPoint(int(e.x() + std::sin(radians) * length), int(e.y() + std::cos(radians) * length));
            }
            QPointF start = photo_to_scene(QPointF(std::lround(stroke_end.x()), std::lround(stroke_end.y())));
            if (over_background)
                start = QPointF(std::lround(start.x()), std::lround(start.y()));
            // Half a unit moves both ends from the corner of a pixel to its centre.
            QPoint const from = mapFromScene(start + QPointF(0.5, 0.5));
            QPoint const to = mapFromScene(mapToScene(end) + QPointF(0.5, 0.5));
            for (QPen pen : {QPen(dark, 4), QPen(light, 2)}) {
                pen.setCosmetic(true);
                pen.setCapStyle(Qt::RoundCap);
                painter.setPen(pen);
                painter.drawLine(from, to);
            }
            // Turns the angle from the downward axis into a clockwise bearing from the top: a
            // pointer to the right has theta 90 and shows 90, one straight below has 0 and shows
            // 180.
            float shown = std::fmod(-180.0f - theta, 360.0f);
            if (shown < 0)
                shown += 360;
            draw_angle_label(painter, c, shown);
        }
        return;
    }

    if (polygon_tool_checked() && photo_loaded()) {
        float const pw = float(w->photo.width());
        float const ph = float(w->photo.height());
        // A node goes from fractions to photo pixels, then to the scene and then to the viewport.
        auto shown = [&](vg::point_2d_f const& n) { return QPointF(mapFromScene(photo_to_scene(QPointF(n.x * pw, n.y * ph)))); };
        auto draw_edge = [&](QLineF const& line, Qt::PenStyle style) {
            painter.setPen(cosmetic_pen(edge_dark, 4, style));
            painter.drawLine(line);
            painter.setPen(cosmetic_pen(light, 2, style));
            painter.drawLine(line);
        };
        for (MainWindow::mask_polygon const& polygon : w->polygons) {
            std::vector<vg::point_2d_f> const& nodes = polygon.points;
            // Nodes are compared by address and not by position, so of two nodes at the same place
            // only one counts as selected.
            auto selected = [&](std::size_t i) { return &nodes[i] == w->selected_node; };
            if (nodes.size() == 2) {
                QPointF const p0 = shown(nodes[0]);
                QPointF const p1 = shown(nodes[1]);
                bool const s0 = selected(0);
                bool const s1 = selected(1);
                float const x0 = float(p0.x()), y0 = float(p0.y()), x1 = float(p1.x()), y1 = float(p1.y());
                // Two nodes are opposite corners of an upright rectangle. An edge is cut back only
                // at the end that meets a node; the other two corners have no circle and stay
                // closed.
                QLineF const edges[4] = {shorten_line(x0, y0, x1, y0, s0, false, true, false),
                                         shorten_line(x1, y0, x1, y1, false, s1, false, true),
                                         shorten_line(x1, y1, x0, y1, s1, false, true, false),
                                         shorten_line(x0, y1, x0, y0, false, s0, false, true)};
                // All dark edges come before the light ones, or the dark part of one edge would
                // cover the light part of its neighbour where they meet.
                painter.setPen(cosmetic_pen(edge_dark, 4));
                for (QLineF const& edge : edges)
                    painter.drawLine(edge);
                painter.setPen(cosmetic_pen(light, 2));
                for (QLineF const& edge : edges)
                    painter.drawLine(edge);
            } else if (nodes.size() >= 3) {
                for (std::size_t i = 0; i < nodes.size(); ++i) {
                    // The modulo joins the last node to the first and closes the outline.
                    std::size_t const j = (i + 1) % nodes.size();
                    QPointF const a = shown(nodes[i]);
                    QPointF const b = shown(nodes[j]);
                    QLineF const edge = shorten_line(float(a.x()), float(a.y()), float(b.x()), float(b.y()),
                                                     selected(i), selected(j), true, true);
                    // The dotted edge leaves the selected node and marks where the next click
                    // inserts a node.
                    draw_edge(edge, selected(i) ? Qt::DotLine : Qt::SolidLine);
                }
            }
        }
        painter.setBrush(Qt::NoBrush);
        // The circles get a second pass over all polygons, so that no edge covers them. A polygon
        // with a single node shows up only here.
        for (MainWindow::mask_polygon const& polygon : w->polygons) {
            for (vg::point_2d_f const& node : polygon.points) {
                int const r = &node == w->selected_node ? w->node_radius_selected : w->node_radius;
                QPointF const at = shown(node);
                painter.setPen(cosmetic_pen(node_dark, 2));
                painter.drawEllipse(at, r - 2, r - 2);
                painter.setPen(cosmetic_pen(node_light, 2));
                painter.drawEllipse(at, r, r);
            }
        }
    }
}
