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
    if (event->type() == QEvent::FileOpen)
        open_file_from_desktop(static_cast<QFileOpenEvent*>(event)->file());
    return vg::main_window::event(event);
}

void MainWindow::open_file_from_desktop(QString const& file)
{
    // A load lets pending events run (exiftool waits, error boxes, auto-save),
    // and the desktop posts the files opened together at once: a file that
    // arrives meanwhile waits here and is timed from the end of that load,
    // instead of being loaded inside it as a photo.
    file_open_queue.push_back(file);
    if (file_open_running)
        return;
    file_open_running = true;
    struct running_guard {
        MainWindow& window;
        ~running_guard()
        {
            window.file_open_running = false;
            window.file_open_queue.clear();
        }
    } guard{*this};

    while (!file_open_queue.empty()) {
        QString const next = file_open_queue.front();
        file_open_queue.pop_front();
        // Two files opened together are a photo and its mask; the second is
        // timed from the end of the first one's load.
        if (opens_as_photo(std::chrono::steady_clock::now() - last_file_open_time)) {
            qInfo().noquote() << "Opening from the desktop as the photo:" << next;
            save_brush(false, QString());
            load_photo(next, true, false, true, true);
        } else {
            qInfo().noquote() << "Opening from the desktop as the mask:" << next;
            load_mask(next, true, false, true, true);
        }
        last_file_open_time = std::chrono::steady_clock::now();
    }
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
