// The AI mask of a photo and of a folder, in the AI variant with the real
// exiftool and the AI task on fixed seeds with short delays: which photos
// get a task, what lands in their side files, Abort, a failing task, a
// result that arrives after the user stepped on, and "Auto Calculate".

#include "main_window/main_window.h"
#include "files/side_file_writer.h"
#include "app/support/ai_task_seeds.h"
#include "app/support/main_window_builder.h"

#include "support/modal_boxes.h"

#include <vg/metadata/exiftool.h>
#include <vg/ml/ml_integration.h>
#include <vg/widgets/button_dark.h>
#include <vg/widgets/checkbox.h>
#include <vg/widgets/lineedit.h>

#include <QImage>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

using vg::ml_api::background_removal_task;

// Counts the tasks started and the results dropped, from the log lines of
// the task and the window; every line still goes to the installed handler.
struct log_counts {
    int tasks_started = 0;
    int results_dropped = 0;
};
log_counts counts;
QtMessageHandler previous_handler = nullptr;

void counting_handler(QtMsgType type, QMessageLogContext const& context, QString const& message)
{
    if (message.startsWith(QLatin1String("Started task")))
        ++counts.tasks_started;
    if (message.startsWith(QLatin1String("AI mask of ")) && message.contains(QLatin1String("dropped")))
        ++counts.results_dropped;
    if (previous_handler != nullptr)
        previous_handler(type, context, message);
}

// Read as the program reads it: once the writes asked are on the drive.
QString colour_type(QString const& brush)
{
    brush_file::side_files().wait_for(brush);
    vg::exif_tag_map const tags = vg::exiftool::read_specific_tags(brush, {QStringLiteral("ColorType")});
    auto const found = tags.find(QStringLiteral("ColorType"));
    return found != tags.end() ? found->second : QString();
}

class AiMask : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("ml.api.debug=true"));
        previous_handler = qInstallMessageHandler(counting_handler);
        success_seed = test_support::ai_task_seed_that(false);
        failure_seed = test_support::ai_task_seed_that(true);
    }
    static void TearDownTestSuite()
    {
        qInstallMessageHandler(previous_handler);
        vg::exiftool::shutdown();
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        counts = {};
        use_seed(success_seed);
        QSettings().clear();
        window = test_support::build_main_window(product_variant::ai);
        window->updates_suspended = false;
    }
    void TearDown() override
    {
        background_removal_task::test_seams = {};
        window.reset();
    }

    static void use_seed(std::uint32_t seed, int low = 5, int high = 15)
    {
        background_removal_task::test_seams = {seed, low, high};
    }

    QString photo(QString const& name, QRgb colour = 0xFF336699u)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        QString const path = dir.filePath(name + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString brush_of(QString const& name) const { return dir.filePath(name + QStringLiteral(".brush")); }

    // A side file with an AI mask, written by the window as a run would.
    void give_ai_mask(QString const& path)
    {
        window->load_photo(path, true, false, true, true);
        vg::image_unified_w8 plane(40, 30, true);
        std::memset(plane.data(), 255, 40 * 10);
        window->mask_plane = plane;
        window->save_brush(false, QString());
    }

    void wait_until_idle(int limit_ms = 30000)
    {
        QTest::qWait(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->ai_folder_running == 0; }, limit_ms));
    }

    void expect_idle_buttons()
    {
        EXPECT_EQ(window->ai_folder_running, 0);
        EXPECT_TRUE(window->b_calculate_ai_mask->isEnabled());
        EXPECT_TRUE(window->b_calculate_ai_folder->isEnabled());
        EXPECT_EQ(window->b_calculate_ai_folder->text(), QStringLiteral("Calculate All in Folder"));
    }

    static inline std::uint32_t success_seed = 0;
    static inline std::uint32_t failure_seed = 0;
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

TEST_F(AiMask, CalculateMaskDisablesBothButtonsUntilTheMaskArrives)
{
    window->load_photo(photo(QStringLiteral("a")), true, false, true, true);
    window->b_calculate_ai_mask->click();
    EXPECT_FALSE(window->b_calculate_ai_mask->isEnabled());
    EXPECT_FALSE(window->b_calculate_ai_folder->isEnabled());
    EXPECT_EQ(window->ai_folder_running, 2);
    wait_until_idle();
    expect_idle_buttons();
    EXPECT_TRUE(window->ai_mask_ready);
    // Nothing is written until the user leaves the photo.
    EXPECT_FALSE(QFileInfo::exists(brush_of("a")));
}

// c has a side file without an AI mask: its picture must be written again.
TEST_F(AiMask, FolderRunComputesEveryPhotoWithoutAnAiMask)
{
    QString const a = photo(QStringLiteral("a"));
    QString const b = photo(QStringLiteral("b"));
    QString const c = photo(QStringLiteral("c"));
    give_ai_mask(b);
    ASSERT_TRUE(colour_type(brush_of("b")).contains(QStringLiteral("RGB")));
    window->load_photo(c, true, false, true, true);
    window->markings_changed = true;
    window->save_brush(false, QString());
    brush_file::side_files().wait_for_all();
    ASSERT_TRUE(QFileInfo::exists(brush_of("c")));
    ASSERT_FALSE(colour_type(brush_of("c")).contains(QStringLiteral("RGB")));
    window->load_photo(a, true, false, true, true);
    counts = {};

    window->b_calculate_ai_folder->click();
    EXPECT_EQ(window->b_calculate_ai_folder->text(), QStringLiteral("Abort"));
    EXPECT_FALSE(window->b_calculate_ai_mask->isEnabled());
    wait_until_idle();

    EXPECT_EQ(counts.tasks_started, 2);
    for (char const* name : {"a", "b", "c"})
        EXPECT_TRUE(colour_type(brush_of(name)).contains(QStringLiteral("RGB"))) << name;
    expect_idle_buttons();

    // Every photo has its mask now: a new run ends at once without a task.
    counts = {};
    window->b_calculate_ai_folder->click();
    wait_until_idle();
    EXPECT_EQ(counts.tasks_started, 0);
    expect_idle_buttons();
}

TEST_F(AiMask, AbortDuringTheSecondTaskStopsAfterItsPhoto)
{
    QString const a = photo(QStringLiteral("a"));
    QString const b = photo(QStringLiteral("b"));
    photo(QStringLiteral("c"));
    QString const d = photo(QStringLiteral("d"));
    give_ai_mask(b);
    window->load_photo(a, true, false, true, true);
    counts = {};
    use_seed(success_seed, 150, 200);

    window->b_calculate_ai_folder->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return counts.tasks_started == 2; }, 20000));
    window->b_calculate_ai_folder->click();
    EXPECT_EQ(window->b_calculate_ai_folder->text(), QStringLiteral("Please wait..."));
    EXPECT_FALSE(window->b_calculate_ai_folder->isEnabled());
    wait_until_idle();

    EXPECT_EQ(counts.tasks_started, 2);
    EXPECT_TRUE(colour_type(brush_of("c")).contains(QStringLiteral("RGB")));
    brush_file::side_files().wait_for_all();
    EXPECT_FALSE(QFileInfo::exists(brush_of("d")));
    EXPECT_EQ(window->le_file_photo->text(), d);
    expect_idle_buttons();
}

TEST_F(AiMask, AFailingTaskShowsOneBoxCallsTheCallbackOnceAndStopsTheRun)
{
    QString const a = photo(QStringLiteral("a"));
    photo(QStringLiteral("b"));
    window->load_photo(a, true, false, true, true);
    counts = {};
    use_seed(failure_seed);

    for (bool folder : {false, true}) {
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        int calls = 0;
        window->ai_folder_queue.clear();
        window->calc_ai_mask(folder, false, [&] { ++calls; });
        wait_until_idle();
        QTest::qWait(50);
        ASSERT_EQ(boxes.boxes.size(), 1u) << folder;
        EXPECT_EQ(boxes.boxes[0].title, QStringLiteral("Error while getting AI mask"));
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Error while getting AI mask: random-task-failure"));
        EXPECT_EQ(calls, 1) << folder;
        expect_idle_buttons();
        EXPECT_FALSE(window->ai_mask_ready);
    }
    // One task each: the failed folder run did not go on; its photos wait.
    EXPECT_EQ(counts.tasks_started, 2);
    EXPECT_EQ(window->ai_folder_queue.size(), 2);
    EXPECT_EQ(window->le_file_photo->text(), a);
}

// The mask of the photo the task was asked for never reaches another one.
TEST_F(AiMask, AResultArrivingAfterTheUserSteppedOnIsDropped)
{
    QString const a = photo(QStringLiteral("a"));
    QString const b = photo(QStringLiteral("b"));
    window->load_photo(a, true, false, true, true);
    // Long enough for the step to the next photo to end first.
    use_seed(success_seed, 1500, 1600);
    int calls = 0;
    window->calc_ai_mask(false, false, [&] { ++calls; });
    EXPECT_EQ(window->ai_folder_running, 2);
    QTest::qWait(20);
    window->load_photo(b, true, false, true, true);
    wait_until_idle();

    EXPECT_EQ(counts.results_dropped, 1);
    EXPECT_EQ(calls, 1);
    expect_idle_buttons();
    EXPECT_FALSE(window->ai_mask_ready);
    window->markings_changed = true;
    window->save_brush(false, QString());
    EXPECT_FALSE(colour_type(brush_of("b")).contains(QStringLiteral("RGB")));
}

TEST_F(AiMask, AutoCalculateAsksForPhotosWithoutAMask)
{
    QString const a = photo(QStringLiteral("a"));
    QString const b = photo(QStringLiteral("b"));
    QString const c = photo(QStringLiteral("c"));
    give_ai_mask(b);
    window->load_photo(a, true, false, true, true);
    counts = {};

    // Switched on for a photo without a mask: one task, and the choice is kept.
    window->cb_auto_ai_mask->click();
    wait_until_idle();
    EXPECT_EQ(counts.tasks_started, 1);
    EXPECT_TRUE(window->settings.value("auto_ai_mask").toBool());
    EXPECT_TRUE(window->ai_mask_ready);
    EXPECT_EQ(window->mask_plane.width(), 40);
    EXPECT_EQ(window->mask_plane.height(), 30);

    window->load_photo(c, true, false, true, true);
    wait_until_idle();
    EXPECT_EQ(counts.tasks_started, 2);
    EXPECT_TRUE(window->ai_mask_ready);

    window->load_photo(b, true, false, true, true);
    wait_until_idle();
    EXPECT_EQ(counts.tasks_started, 2);
    EXPECT_TRUE(window->ai_mask_ready);
    // The mask came back from the side file as it was given.
    ASSERT_EQ(window->mask_plane.width(), 40);
    ASSERT_EQ(window->mask_plane.height(), 30);
    auto const* p = reinterpret_cast<unsigned char const*>(window->mask_plane.data());
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[40 * 10], 0);
    EXPECT_EQ(window->image_mask_rotated.height(), 30);

    window->cb_auto_ai_mask->click();
    EXPECT_FALSE(window->settings.value("auto_ai_mask").toBool());
}

}  // namespace
