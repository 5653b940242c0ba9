// The five view buttons. Photo, mask, output and the composite over a plain
// background are in photo pixels; the background and the composite over the
// background image in background pixels, where one photo pixel spans k scene
// units. A switch between the two converts the zoom by k, so the subject
// keeps its size on screen.
//
// The new scene rectangle is set first and the converted zoom after it:
// set_main_scene_rect already rescales the visible region by the ratio of
// the rectangles, and a zoom converted before it would be scaled twice (the
// subject jumped to k times its size). Its centring stays.

#include "main_window/main_window.h"

#include "viewport/scene_image.h"
#include "viewport/vg_graphics_view.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QtGlobal>

#include <cmath>

namespace {

bool holds_pixels(int width, int height)
{
    return width > 0 && height > 0;
}

bool background_image_exists(MainWindow const& w)
{
    return static_cast<bool>(w.background_display);
}

// Scene units per photo pixel over the background image.
float background_units_per_photo_pixel(MainWindow const& w)
{
    float const photo_width = float(w.photo.width()) / w.scene_photo->scale;
    if (!(photo_width > 0))
        return 0;
    return float(w.background_display.width()) / photo_width;
}

float current_scale(MainWindow const& w)
{
    return float(w.view->transform().m11());
}

void queue_click(QPushButton* button)
{
    if (button != nullptr)
        QTimer::singleShot(0, button, &QPushButton::click);
}

// The view being left shows nothing: the next picture gets a fit.
void queue_fit_when_left_view_is_empty(MainWindow& w, bool output_handler)
{
    bool empty = false;
    switch (w.view_mode) {
    case 0:
        empty = !w.photo;
        break;
    case 1:
        empty = !w.chroma_key_variant && !holds_pixels(w.image_mask_rotated.width(), w.image_mask_rotated.height());
        break;
    case 2:
        empty = !background_image_exists(w);
        break;
    case 3:
        empty = w.image_view.impl.isNull();
        break;
    case 4:
        empty = output_handler ? w.image_view.impl.isNull() : w.image_view_output.impl.isNull();
        break;
    default:
        break;
    }
    if (empty)
        queue_click(w.b_zoom_fit);
}

void queue_fit_when_zoom_is_unusable(MainWindow& w)
{
    float const m = current_scale(w);
    if (m > 100 || m < 0.01f || std::isnan(m))
        queue_click(w.b_zoom_fit);
}

void recompose(MainWindow& w)
{
    if (MainWindow::test_seam_view_recomposed)
        MainWindow::test_seam_view_recomposed();
    w.update_images();
}

QRectF photo_rect(MainWindow const& w)
{
    return QRectF(0, 0, w.photo.width(), w.photo.height());
}

QRectF background_rect(MainWindow const& w)
{
    return QRectF(0, 0, w.background_display.width(), w.background_display.height());
}

// Photo and mask share one handler.
void switch_to_photo_pixels(MainWindow& w, int target)
{
    queue_fit_when_left_view_is_empty(w, false);
    int const left = w.view_mode;
    float const scale_before = current_scale(w);
    w.set_main_scene_rect(photo_rect(w));
    if (left == 2 || (left == 3 && w.view->background_type == 3))
        w.zoom(scale_before * background_units_per_photo_pixel(w) * 100);
    if (left == 2 && !background_image_exists(w)) {
        queue_click(w.b_zoom_1_1);
        queue_click(w.b_zoom_fit);
    }
    w.view_mode = target;
    w.show_view_mode(target);
    recompose(w);
    w.fit(false);
    queue_fit_when_zoom_is_unusable(w);
}

}  // namespace

void MainWindow::on_view_photo_clicked()
{
    switch_to_photo_pixels(*this, 0);
}

void MainWindow::on_view_mask_clicked()
{
    switch_to_photo_pixels(*this, 1);
}

void MainWindow::on_view_background_clicked()
{
    queue_fit_when_left_view_is_empty(*this, false);
    int const left = view_mode;
    bool const background_exists = background_image_exists(*this);
    float const scale_before = current_scale(*this);
    view_mode = 2;
    show_view_mode(2);
    recompose(*this);
    if (background_exists)
        set_main_scene_rect(background_rect(*this));
    if ((left < 2 || (left == 3 && view->background_type < 3)) && background_exists)
        zoom(scale_before / background_units_per_photo_pixel(*this) * 100);
    fit(false);
    queue_fit_when_zoom_is_unusable(*this);
}

void MainWindow::on_view_composite_clicked()
{
    queue_fit_when_left_view_is_empty(*this, false);
    int const left = view_mode;
    bool const background_exists = background_image_exists(*this);
    int const type = view->background_type;
    float const scale_before = current_scale(*this);
    set_main_scene_rect(type == 3 && background_exists ? background_rect(*this) : photo_rect(*this));
    if (left <= 1 && type == 3 && background_exists)
        zoom(scale_before / background_units_per_photo_pixel(*this) * 100);
    else if (left == 2 && type <= 2 && background_exists)
        zoom(background_units_per_photo_pixel(*this) * scale_before * 100);
    if (left == 2 && !background_exists) {
        view_mode = 3;
        show_view_mode(3);
        queue_click(b_zoom_fit);
    }
    view_mode = 3;
    show_view_mode(3);
    // A load queued this click after recomposing; its picture is the
    // composite only when the view was showing the composite already. From
    // any other view the click must build the picture it lights up.
    bool const loaded_composite_shown = composite_switch_pending > 0 && left == 3 && !image_view.impl.isNull();
    if (composite_switch_pending > 0)
        --composite_switch_pending;
    if (!loaded_composite_shown)
        recompose(*this);
    fit(false);
    queue_fit_when_zoom_is_unusable(*this);
}

void MainWindow::on_view_output_clicked()
{
    queue_fit_when_left_view_is_empty(*this, true);
    if (view_mode == 2 && !background_image_exists(*this)) {
        view_mode = 4;
        show_view_mode(4);
        queue_click(b_zoom_fit);
    }
    view_mode = 4;
    show_view_mode(4);
    recompose(*this);
    queue_fit_when_zoom_is_unusable(*this);
}

void MainWindow::set_main_scene_rect(QRectF rect)
{
    // No picture (a photo being replaced during a step, say): the scene
    // keeps its geometry, or the view would zoom into nothing and back.
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return;
    QRectF const old = view->sceneRect();
    int const bar_v = view->verticalScrollBar()->isVisible() ? view->verticalScrollBar()->width() : 0;
    int const bar_h = view->horizontalScrollBar()->isVisible() ? view->horizontalScrollBar()->height() : 0;
    QRect const area(QPoint(0, 0), QPoint(view->width() - 1 - bar_v, view->height() - 1 - bar_h));
    QRectF visible = view->mapToScene(area).boundingRect();

    if (!center_old || !visible.contains(*center_old))
        center_old = visible.center();

    view->setSceneRect(rect);

    bool const same = qFuzzyCompare(old.x(), rect.x()) && qFuzzyCompare(old.y(), rect.y()) &&
                      qFuzzyCompare(old.width(), rect.width()) && qFuzzyCompare(old.height(), rect.height());
    if (same || !(old.width() > 1))
        return;

    float const f = std::sqrt(float(rect.width() * rect.width() + rect.height() * rect.height())) /
                    std::sqrt(float(old.width() * old.width() + old.height() * old.height()));
    visible = QRectF(visible.x() * f, visible.y() * f, visible.width() * f, visible.height() * f);
    center_old = *center_old * f;
    if (!rect.contains(*center_old))
        center_old = rect.center();

    view->fitInView(visible, Qt::KeepAspectRatio);
    view->centerOn(*center_old);
}
