/*
 * Hit-tests a mouse event against the polygons' nodes and selects or removes the first one it
 * meets. The pointer position goes from view to scene to photo pixels, and node coordinates, kept
 * as fractions of the photo, are multiplied up to match. selected_node points into a polygon's
 * vector, so a removal must set it anew, together with selected_polygon when the polygon goes too.
 */
#include "main_window/main_window.h"

#include "viewport/vg_graphics_view.h"

#include <QMouseEvent>

#include <cmath>

bool MainWindow::select_nodes(QMouseEvent* event)
{
    // Without a photo nodes have no place (normalising would divide by 0).
    if (view_mode == 4 || !photo || photo.width() <= 0 || photo.height() <= 0)
        return false;
    QPoint const pos(int(std::lround(event->localPos().x())), int(std::lround(event->localPos().y())));
    QPointF const p = view->scene_to_photo(view->mapToScene(pos));
    float const px = float(p.x());
    float const py = float(p.y());
    float const scale = float(view->transform().m11());
    float const w = float(photo.width());
    float const h = float(photo.height());

    for (std::size_t i = 0; i < polygons.size(); ++i) {
        std::vector<vg::point_2d_f>& points = polygons[i].points;
        for (std::size_t j = 0; j < points.size(); ++j) {
            vg::point_2d_f& node = points[j];
            // Dividing by the zoom keeps the reach constant on screen: a radius of 6 at scale 2 is
            // 3 photo pixels.
            float const r = float(&node == selected_node ? node_radius_selected : node_radius) / scale;
            if (!(std::abs(node.x * w - px) < r && std::abs(node.y * h - py) < r))
                continue;
            selected_polygon = int(i);
            if (event->button() == Qt::RightButton) {
                points.erase(points.begin() + std::ptrdiff_t(j));
                if (points.empty()) {
                    polygons.erase(polygons.begin() + std::ptrdiff_t(i));
                    selected_node = nullptr;
                    selected_polygon = -1;
                } else {
                    // The predecessor becomes selected, wrapping from the first node to the last.
                    selected_node = &points[j == 0 ? points.size() - 1 : j - 1];
                }
                update_images(nullptr, false);
            } else {
                selected_node = &node;
            }
            return true;
        }
    }
    return false;
}
