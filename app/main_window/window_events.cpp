// Window-level input of the main window: files opened with the application
// from the desktop, and key presses and releases.

#include "main_window/main_window.h"

#include "viewport/vg_graphics_view.h"

#include <QFileOpenEvent>
#include <QKeyEvent>
#include <QtDebug>

#include <algorithm>

bool MainWindow::opens_as_photo(std::chrono::steady_clock::duration elapsed)
{
    // Whole microseconds, then seconds; exactly one second still pairs.
    auto const microseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000;
    return double(microseconds) / 1e6 > 1.0;
}

bool MainWindow::event(QEvent* event)
{
    if (event->type() == QEvent::FileOpen) {
        QString const file = static_cast<QFileOpenEvent*>(event)->file();
        // Two files opened together are a photo and its mask; the second is
        // timed from the end of the first one's load.
        if (opens_as_photo(std::chrono::steady_clock::now() - last_file_open_time)) {
            qInfo().noquote() << "Opening from the desktop as the photo:" << file;
            // To connect with the loaders: save_brush(false, ""), then
            // load_photo(file, true, false, true, true).
        } else {
            qInfo().noquote() << "Opening from the desktop as the mask:" << file;
            // To connect with the loaders: load_mask(file, true, false, true, true).
        }
        last_file_open_time = std::chrono::steady_clock::now();
    }
    return vg::main_window::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    QWidget::keyPressEvent(event);
    if (view != nullptr && view->testAttribute(Qt::WA_UnderMouse))
        view->viewport()->update();
}

void MainWindow::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
    if (view != nullptr && view->testAttribute(Qt::WA_UnderMouse))
        view->viewport()->update();
}

void MainWindow::on_delete_polygon_node()
{
    if (selected_polygon < 0 || selected_polygon >= int(polygons.size()))
        return;
    std::vector<vg::point_2d_f>& nodes = polygons[std::size_t(selected_polygon)].points;
    if (nodes.empty())
        return;
    auto const found = std::find_if(nodes.begin(), nodes.end(),
                                    [this](vg::point_2d_f const& node) { return &node == selected_node; });
    if (found == nodes.end())
        return;
    std::size_t const index = std::size_t(found - nodes.begin());
    nodes.erase(found);
    if (nodes.empty()) {
        // The empty polygon stays in the list.
        selected_node = nullptr;
        selected_polygon = -1;
    } else {
        // The node that followed takes the place; the last node's place
        // moves back to the new last node.
        selected_node = &nodes[std::min(index, nodes.size() - 1)];
    }
    update_images();
}

void MainWindow::on_finish_polygon()
{
    selected_polygon = -1;
    selected_node = nullptr;
    update_images();
}
