// The AI mask task with fixed seeds and short delays: the order of its
// signals, the size and shape of its placeholder mask, and the handle's
// answers.

#include <vg/ml/ml_integration.h>

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using vg::ml_api::background_removal_task;

// Scope guard over a static member: the constructor sets the seed and short delays for every task,
// and the destructor puts the defaults back. Keep it alive until the run has ended. The last test
// relies on that reset, because it measures the ordinary delay.
struct short_seeded_tasks {
    explicit short_seeded_tasks(std::uint32_t seed)
    {
        background_removal_task::test_seams = {seed, 1, 3};
    }
    ~short_seeded_tasks() { background_removal_task::test_seams = {}; }
};

// After a failed run, result keeps its default value; result_was_plane tells that apart from a
// mask that did arrive.
struct observed_run {
    std::vector<QString> emitted;
    vg::image_unified_w8 result;
    bool result_was_plane = false;
    bool finished = false;
    bool emitted_before_loop = false;
};

vg::image_unified<vg::image_freeimage> photo(int w, int h)
{
    return vg::image_unified<vg::image_freeimage>(w, h, true);
}

// Runs one request to its end and records what the handle said.
observed_run run_task(vg::ml_integration& integration, int w, int h)
{
    observed_run run;
    vg::ml_task_handle* handle = integration.get_background_mask(photo(w, h));
    // A null handle returns with finished still false, so callers assert on finished before they
    // look at anything else.
    if (handle == nullptr)
        return run;
    // The slots are connected after the request has returned, so a signal emitted inside
    // get_background_mask would be missed and show up as a gap in the recorded order.
    QObject::connect(handle, &vg::ml_task_handle::started, [&] { run.emitted.push_back("started"); });
    QObject::connect(handle, &vg::ml_task_handle::ready, [&] {
        run.emitted.push_back("ready");
        std::any const any = handle->get_result();
        // The pointer form of any_cast yields null on another type instead of throwing. The plane
        // points into the local any, hence the copy into run.
        if (auto const* plane = std::any_cast<vg::image_unified_w8>(&any)) {
            run.result_was_plane = true;
            run.result = *plane;
        }
    });
    QObject::connect(handle, &vg::ml_task_handle::failed, [&](vg::ml_task_error code, QString const& detail) {
        run.emitted.push_back(QStringLiteral("failed %1 %2").arg(code).arg(detail));
    });
    QObject::connect(handle, &vg::ml_task_handle::finished, [&](bool success) {
        run.emitted.push_back(success ? "finished true" : "finished false");
        run.finished = true;
        // The handle is still emitting this signal, so it must not be deleted here; deleteLater
        // postpones that to the event loop.
        handle->deleteLater();
    });
    // Read before the wait below starts the event loop: a signal already recorded here did not
    // come through that loop.
    run.emitted_before_loop = !run.emitted.empty();
    (void)QTest::qWaitFor([&] { return run.finished; }, 5000);
    return run;
}

std::vector<QString> const success_order{"started", "ready", "finished true"};
// A failure also ends with finished, so waiting for that one signal covers both outcomes.
std::vector<QString> const failure_order{"started", "failed 1 random-task-failure", "finished false"};

TEST(AiMaskTask, EachSeedGivesOneOfTheTwoSignalOrdersAndAboutOneInTenFails)
{
    vg::ml_integration integration;
    integration.init();
    int failures = 0;
    int const seeds = 200;
    for (std::uint32_t seed = 0; seed < seeds; ++seed) {
        short_seeded_tasks const seam(seed);
        observed_run const run = run_task(integration, 40, 30);
        ASSERT_TRUE(run.finished) << "seed " << seed;
        EXPECT_FALSE(run.emitted_before_loop);
        if (run.emitted == failure_order) {
            ++failures;
        } else {
            EXPECT_EQ(run.emitted, success_order) << "seed " << seed;
        }
    }
    // One in ten of 200 seeds is 20 expected failures, with a standard deviation of about 4.2. The
    // bounds leave room for the luck of these fixed seeds, yet a change to how random numbers are
    // drawn can move the count.
    EXPECT_GE(failures, 8);
    EXPECT_LE(failures, 36);
}

TEST(AiMaskTask, TheSameSeedGivesTheSameOutcomeAndMask)
{
    vg::ml_integration integration;
    integration.init();
    for (std::uint32_t seed : {3u, 77u}) {
        // One guard spans both runs, so the second task must start again from the seed rather than
        // continue the first one's random sequence.
        short_seeded_tasks const seam(seed);
        observed_run const first = run_task(integration, 120, 80);
        observed_run const second = run_task(integration, 120, 80);
        EXPECT_EQ(first.emitted, second.emitted);
        ASSERT_EQ(first.result.width(), second.result.width());
        // A failed run has no pixels to compare. The byte count, 120 * 80 = 9600, takes one byte
        // per pixel and rows without padding.
        if (first.result_was_plane && first.result.width() > 0) {
            EXPECT_EQ(0, std::memcmp(first.result.data(), second.result.data(), 120 * 80));
        }
    }
}

// The placeholder: the input's size, 0 everywhere but one filled rectangle
// of 255 that starts in the first 90 % of each direction; nothing drawn for
// an input one pixel wide or high.
TEST(AiMaskTask, ResultHasTheInputSizeAndOneRectangle)
{
    struct size_case {
        int w;
        int h;
        bool drawn;
    };
    vg::ml_integration integration;
    integration.init();
    int checked = 0;
    // The long, thin sizes expose swapped width and height; 2x2 is the smallest size that must
    // still show a rectangle.
    for (size_case const c : {size_case{64, 48, true}, size_case{1, 50, false}, size_case{50, 1, false},
                              size_case{2, 2, true}, size_case{1000, 7, true}, size_case{3, 997, true}}) {
        for (std::uint32_t seed = 0; seed < 12; ++seed) {
            short_seeded_tasks const seam(seed);
            observed_run const run = run_task(integration, c.w, c.h);
            ASSERT_TRUE(run.finished);
            if (run.emitted != success_order)
                continue;
            ++checked;
            ASSERT_TRUE(run.result_was_plane);
            ASSERT_EQ(run.result.width(), c.w);
            ASSERT_EQ(run.result.height(), c.h);
            auto const* p = reinterpret_cast<unsigned char const*>(run.result.data());
            // The bounding box starts inside out, so the first 255 pixel sets all four edges.
            int l = c.w, t = c.h, r = -1, b = -1, count = 0;
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    unsigned char const v = p[y * c.w + x];
                    ASSERT_TRUE(v == 0 || v == 255);
                    if (v == 255) {
                        ++count;
                        l = std::min(l, x);
                        r = std::max(r, x);
                        t = std::min(t, y);
                        b = std::max(b, y);
                    }
                }
            if (!c.drawn) {
                EXPECT_EQ(count, 0) << c.w << "x" << c.h;
                continue;
            }
            ASSERT_GT(count, 0) << c.w << "x" << c.h << " seed " << seed;
            // A solid rectangle fills its bounding box: columns 2 to 5 and rows 1 to 3 need 4 * 3
            // = 12 pixels. A hole or a second separate shape makes the count smaller.
            EXPECT_EQ(count, (r - l + 1) * (b - t + 1)) << "not one filled rectangle";
            EXPECT_LE(l, int(0.9f * float(c.w)));
            EXPECT_LE(t, int(0.9f * float(c.h)));
        }
    }
    // Failed runs are skipped, so this keeps the test from passing with little checked. There are
    // 6 * 12 = 72 runs; if the outcome depends on the seed alone, five failing seeds still leave
    // 42.
    EXPECT_GT(checked, 40);
}

TEST(AiMaskTask, HandleAnswersAndRequestsBeforeInit)
{
    vg::ml_integration integration;
    EXPECT_EQ(integration.get_background_mask(photo(8, 8)), nullptr);

    vg::ml_task_handle const orphan(nullptr, nullptr);
    EXPECT_EQ(orphan.get_error(), 1);
    EXPECT_FALSE(orphan.get_result().has_value());
    EXPECT_FALSE(orphan.is_ready());
    EXPECT_FALSE(orphan.was_cancelled());

    integration.init();
    // A second init must leave the object usable, as the request below shows.
    integration.init();
    EXPECT_TRUE(integration.initialised);
    short_seeded_tasks const seam(3);
    vg::ml_task_handle* handle = integration.get_background_mask(photo(16, 16), {{"ignored", 1}});
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->parent(), &integration);
    // Cancelling is expected to change nothing the handle reports: finished still arrives and
    // was_cancelled stays false.
    handle->cancel();
    bool finished = false;
    QObject::connect(handle, &vg::ml_task_handle::finished, [&] { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 5000));
    EXPECT_FALSE(handle->is_ready());
    EXPECT_FALSE(handle->was_cancelled());
    // The wait is over and no signal is being emitted, so a direct delete works here. It also
    // detaches the handle from its parent, which therefore won't delete it again.
    delete handle;
}

// The program's delays: 500 to 1500 ms between started() and finished().
TEST(AiMaskTask, WithoutTheSeamTheDelayIsAtLeastHalfASecond)
{
    vg::ml_integration integration;
    integration.init();
    vg::ml_task_handle* handle = integration.get_background_mask(photo(8, 8));
    QElapsedTimer clock;
    // -1 means not finished yet, since 0 would be a valid reading.
    qint64 elapsed = -1;
    QObject::connect(handle, &vg::ml_task_handle::started, [&] { clock.start(); });
    QObject::connect(handle, &vg::ml_task_handle::finished, [&] { elapsed = clock.elapsed(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return elapsed >= 0; }, 5000));
    EXPECT_GE(elapsed, 500);
    delete handle;
}

}  // namespace
