#include "main_window/main_window.h"

#include "viewport/vg_graphics_view.h"

#include <QScrollBar>

#include <cmath>
#include <optional>

namespace {

// The scene point the view keeps in its middle across changes of the scene
// rectangle; one for the process.
std::optional<QPointF> center_old;

bool nearly_equal(qreal a, qreal b)
{
    return std::abs(a - b) <= 1e-12 * std::max(std::abs(a), std::abs(b));
}

}  // namespace

void MainWindow::set_main_scene_rect(QRectF rect)
{
    QRectF const old = view->sceneRect();
    int const v = view->verticalScrollBar()->isVisible() ? view->verticalScrollBar()->width() : 0;
    int const h = view->horizontalScrollBar()->isVisible() ? view->horizontalScrollBar()->height() : 0;
    QRectF visible =
        view->mapToScene(QRect(QPoint(0, 0), QPoint(view->width() - 1 - v, view->height() - 1 - h))).boundingRect();
    if (!center_old || !visible.contains(*center_old))
        center_old = visible.center();

    view->setSceneRect(rect);
    if (nearly_equal(old.x(), rect.x()) && nearly_equal(old.y(), rect.y()) &&
        nearly_equal(old.width(), rect.width()) && nearly_equal(old.height(), rect.height()))
        return;
    if (!(old.width() > 1))
        return;

    // Keep the apparent size: scale the visible region by the ratio of the
    // diagonals.
    float const f = std::sqrt(static_cast<float>(rect.width() * rect.width() + rect.height() * rect.height())) /
                    std::sqrt(static_cast<float>(old.width() * old.width() + old.height() * old.height()));
    visible = QRectF(visible.topLeft() * f, visible.size() * f);
    *center_old *= f;
    if (!rect.contains(*center_old))
        center_old = rect.center();
    view->fitInView(visible, Qt::KeepAspectRatio);
    view->centerOn(*center_old);
}
