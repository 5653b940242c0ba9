// Files opened with the application, and the polygon keys.

#include "frame/startup.h"
#include "main_window/main_window.h"
#include "files/side_file_writer.h"

#include "viewport/vg_graphics_view.h"

#include <vg/widgets/lineedit.h>

#include "support/modal_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QSettings>
#include <QTemporaryDir>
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

// A subject on the drive: a photo of one colour and its back-lit mask
// shot, dark (the subject) on the left half and lit on the right.
struct shots {
    shots()
    {
        QImage photo(40, 30, QImage::Format_RGB32);
        photo.fill(qRgb(200, 120, 40));
        EXPECT_TRUE(photo.save(photo_a));
        photo.fill(qRgb(30, 90, 210));
        EXPECT_TRUE(photo.save(photo_b));
        QImage mask(40, 30, QImage::Format_RGB32);
        mask.fill(Qt::white);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 20; ++x)
                mask.setPixel(x, y, qRgb(0, 0, 0));
        EXPECT_TRUE(mask.save(mask_a));
    }
    QTemporaryDir dir;
    QString const photo_a = dir.filePath("a.png");
    QString const photo_b = dir.filePath("b.png");
    QString const mask_a = dir.filePath("a_mask.png");
};

std::uint32_t photo_pixel(MainWindow const& window, int x, int y)
{
    return reinterpret_cast<std::uint32_t const*>(window.photo.data_row(y))[x];
}

int mask_value(MainWindow const& window, int x, int y)
{
    return reinterpret_cast<unsigned char const*>(window.image_mask_optimized.data())[y * window.image_mask_optimized.width() + x];
}

void post_open(QString const& file)
{
    QCoreApplication::postEvent(qApp, new QFileOpenEvent(file));
}

// Lets the posted events, the loads and the queued view switch run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class OpenFileEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        window = build_window();
        app = static_cast<startup::halvern_application*>(qApp);
        app->main_window = window.get();
        window->show();
    }
    // The window goes before the shots' folder: going, it writes the side
    // file of the subject it shows there (a failure would be told in a box).
    void TearDown() override
    {
        app->main_window = nullptr;
        window.reset();
    }

    std::unique_ptr<MainWindow> window;
    startup::halvern_application* app = nullptr;
    shots files;
};

TEST_F(OpenFileEvents, TwoFilesOpenedTogetherAreAPhotoAndItsMask)
{
    test_support::no_box_expected no_box;
    post_open(files.photo_a);
    post_open(files.mask_a);
    settle();

    EXPECT_EQ(window->photo_path, files.photo_a);
    EXPECT_EQ(window->mask_path, files.mask_a);
    EXPECT_EQ(window->le_file_photo->text(), files.photo_a);
    EXPECT_EQ(window->le_file_mask->text(), files.mask_a);
    // The photo as loaded, and the mask computed from the shot: opaque on
    // the subject's half, transparent on the lit half; the composite view is
    // chosen.
    EXPECT_EQ(photo_pixel(*window, 5, 15), 0xFFC87828u);
    EXPECT_EQ(mask_value(*window, 5, 15), 255);
    EXPECT_EQ(mask_value(*window, 35, 15), 0);
    EXPECT_EQ(window->view_mode, 3);

    // More than a second later: a photo again, after the subject's markings
    // were saved beside its mask shot.
    window->brush_layer.fill(vg::pixel<1, unsigned char>(255));
    window->markings_changed = true;
    window->last_file_open_time -= 1100ms;
    post_open(files.photo_b);
    settle();
    EXPECT_EQ(window->photo_path, files.photo_b);
    EXPECT_EQ(window->mask_path, files.mask_a);
    brush_file::side_files().wait_for_all();
    EXPECT_TRUE(QFileInfo::exists(files.dir.filePath("a_mask.brush")));
    EXPECT_EQ(photo_pixel(*window, 5, 15), 0xFF1E5AD2u);
    EXPECT_EQ(mask_value(*window, 35, 15), 0);

    // The same file once more, again later than a second: still the photo.
    window->last_file_open_time -= 1100ms;
    post_open(files.photo_a);
    settle();
    EXPECT_EQ(window->photo_path, files.photo_a);
    EXPECT_EQ(window->mask_path, files.mask_a);
}

// The second file arrives while the first one's load runs a nested event
// loop (here the box for a photo that cannot be read): it waits for that
// load and then pairs as the mask.
TEST_F(OpenFileEvents, AFileArrivingDuringALoadWaitsForIt)
{
    test_support::modal_box_answers answers(QMessageBox::Cancel);
    post_open(files.dir.filePath("gone.png"));
    post_open(files.mask_a);
    settle();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_TRUE(window->photo_path.isEmpty()) << window->photo_path.toStdString();
    EXPECT_EQ(window->mask_path, files.mask_a);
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
