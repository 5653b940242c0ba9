// Files opened with the application, and the polygon keys.

#include "frame/startup.h"
#include "main_window/main_window.h"

#include "viewport/vg_graphics_view.h"

#include <vg/frame/message_handler.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileOpenEvent>
#include <QSettings>
#include <QTest>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

std::unique_ptr<MainWindow> build_window()
{
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto window = std::make_unique<MainWindow>(nullptr);
    MainWindow::test_seams = {};
    return window;
}

TEST(OpenFile, MoreThanOneSecondAfterThePreviousIsAPhoto)
{
    struct row {
        std::chrono::steady_clock::duration elapsed;
        bool photo;
    };
    for (row const& each : {row{0ns, false}, row{999ms, false}, row{1s, false}, row{1s + 999ns, false},
                            row{1s + 1us, true}, row{100s, true}})
        EXPECT_EQ(MainWindow::opens_as_photo(each.elapsed), each.photo)
            << std::chrono::duration_cast<std::chrono::nanoseconds>(each.elapsed).count();
}

// Reads which way the window took each file from its log lines.
struct opened_files {
    opened_files()
    {
        vg::log_message_hook = [this](QString const& line) {
            if (line.contains("Opening from the desktop"))
                lines.push_back(line);
        };
    }
    ~opened_files() { vg::log_message_hook = nullptr; }
    std::vector<QString> lines;
};

TEST(OpenFile, EventsThroughTheApplicationPairPhotoAndMask)
{
    QSettings().clear();
    auto window = build_window();
    auto* app = static_cast<startup::halvern_application*>(qApp);
    app->main_window = window.get();
    window->show();
    opened_files seen;

    // Right after start, and two at once: photo, then its mask.
    QFileOpenEvent first("/shots/a.jpg");
    QCoreApplication::sendEvent(app, &first);
    QFileOpenEvent second("/shots/a_mask.jpg");
    QCoreApplication::sendEvent(app, &second);
    // Later than a second: a photo again.
    window->last_file_open_time -= 1100ms;
    QFileOpenEvent third("/shots/b.jpg");
    QCoreApplication::sendEvent(app, &third);
    window->last_file_open_time -= 1100ms;
    QFileOpenEvent fourth("/shots/b.jpg");
    QCoreApplication::sendEvent(app, &fourth);

    EXPECT_EQ(seen.lines, (std::vector<QString>{"Info: Opening from the desktop as the photo: /shots/a.jpg\n",
                                                "Info: Opening from the desktop as the mask: /shots/a_mask.jpg\n",
                                                "Info: Opening from the desktop as the photo: /shots/b.jpg\n",
                                                "Info: Opening from the desktop as the photo: /shots/b.jpg\n"}));
    app->main_window = nullptr;
}

// Counts the repaints of the main view, which every recomposition asks for.
class paint_counter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

class PolygonKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        window = build_window();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Past the start-up's view restore (queued 100 + 50 ms), whose fit
        // repaints the view: a busy machine ran it during the counts.
        QTest::qWait(250);
        window->view->viewport()->installEventFilter(&counter);
        window->polygons = {{{{0.1f, 0.1f}, {0.2f, 0.1f}, {0.2f, 0.2f}}, true}, {{{0.5f, 0.5f}}, false}};
    }

    // Repaints since the last call.
    int repaints()
    {
        QTest::qWait(30);
        int const count = counter.paints;
        counter.paints = 0;
        return count;
    }

    std::unique_ptr<MainWindow> window;
    paint_counter counter;
};

TEST_F(PolygonKeys, DeletingNodesMovesTheSelection)
{
    auto& nodes = window->polygons[0].points;
    window->selected_polygon = 0;

    // A middle node: the following one takes its place.
    window->selected_node = &nodes[1];
    window->on_delete_polygon_node();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(window->selected_node, &nodes[1]);
    EXPECT_EQ(nodes[1].x, 0.2f);
    EXPECT_EQ(nodes[1].y, 0.2f);
    EXPECT_GT(repaints(), 0);

    // The last node: the new last node is selected.
    window->on_delete_polygon_node();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(window->selected_node, &nodes[0]);

    // The only node: the selection goes, the empty polygon stays.
    window->on_delete_polygon_node();
    EXPECT_TRUE(window->polygons[0].points.empty());
    EXPECT_EQ(window->polygons.size(), 2u);
    EXPECT_EQ(window->selected_polygon, -1);
    EXPECT_EQ(window->selected_node, nullptr);
}

TEST_F(PolygonKeys, NothingSelectedChangesNothing)
{
    struct row {
        int polygon;
        int node;  // -1: a node of no polygon
    };
    vg::point_2d_f stray{0.3f, 0.3f};
    for (row const& each : {row{-1, 0}, row{0, -1}, row{7, 0}}) {
        window->selected_polygon = each.polygon;
        window->selected_node = each.node < 0 ? &stray : &window->polygons[0].points[std::size_t(each.node)];
        repaints();
        window->on_delete_polygon_node();
        EXPECT_EQ(window->polygons[0].points.size(), 3u);
        EXPECT_EQ(window->polygons[1].points.size(), 1u);
        EXPECT_EQ(repaints(), 0) << each.polygon << " " << each.node;
    }
}

TEST_F(PolygonKeys, KeysDeleteAndFinish)
{
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->selected_polygon = 0;
    window->selected_node = &window->polygons[0].points[0];
    QTest::keyClick(window.get(), Qt::Key_Backspace);
    QTest::keyClick(window.get(), Qt::Key_Delete);
    EXPECT_EQ(window->polygons[0].points.size(), 1u);
    EXPECT_EQ(window->selected_node, &window->polygons[0].points[0]);

    repaints();
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(window->selected_polygon, -1);
    EXPECT_EQ(window->selected_node, nullptr);
    EXPECT_EQ(window->polygons[0].points.size(), 1u);
    EXPECT_GT(repaints(), 0);
}

}  // namespace
