/*
 * Checks how vg::image_threaded_process cuts a rectangle or a whole image into bands and runs a
 * job on each, on worker threads where it can. The first tests fix the core count, let the job
 * record its band and compare the record once the call has returned, since the call waits for its
 * bands. The later ones cover what happens around the split: concurrent calls, detaching of shared
 * pixels, exceptions, threads that cannot start, and background work.
 */
#include <vg/image/image_threaded_process.h>

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using grey = vg::image_unified<vg::image_simple<1>>;

// Collects the bands of one call. Jobs add from several threads, hence the lock; sorted() and
// direct reads of bands take none and are right only after the call has returned.
struct band_record {
    std::mutex mutex;
    std::vector<QRect> bands;
    void add(QRect const& r)
    {
        std::lock_guard<std::mutex> g(mutex);
        bands.push_back(r);
    }
    std::vector<QRect> sorted()
    {
        auto copy = bands;
        std::sort(copy.begin(), copy.end(), [](QRect const& a, QRect const& b) {
            return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
        });
        return copy;
    }
};

}  // namespace

TEST(BandLoop, RowBands)
{
    test_support::scoped_core_count cores(4);
    grey image(8, 10, true);
    band_record rec;
    // The last argument false splits by rows. Ten rows over four workers give 10 / 4 = 2 rows
    // each, and the last band takes the remainder as well: rows 0-1, 2-3, 4-5 and 6-9.
    vg::image_threaded_process(image, QRect(0, 0, 8, 10), [&](grey&, QRect band) { rec.add(band); }, false);
    auto const bands = rec.sorted();
    ASSERT_EQ(bands.size(), 4u);
    EXPECT_EQ(bands[0], QRect(QPoint(0, 0), QPoint(7, 1)));
    EXPECT_EQ(bands[1], QRect(QPoint(0, 2), QPoint(7, 3)));
    EXPECT_EQ(bands[2], QRect(QPoint(0, 4), QPoint(7, 5)));
    EXPECT_EQ(bands[3], QRect(QPoint(0, 6), QPoint(7, 9)));
}

TEST(BandLoop, MoreWorkersThanRowsAndEmptyRectangles)
{
    test_support::scoped_core_count cores(8);
    grey image(4, 3, true);
    band_record rec;
    // 3 / 8 is 0 rows per worker, so the work is not split and one band covers the whole
    // rectangle.
    vg::image_threaded_process(image, QRect(0, 0, 4, 3), [&](grey&, QRect band) { rec.add(band); }, false);
    ASSERT_EQ(rec.bands.size(), 1u);
    EXPECT_EQ(rec.bands[0], QRect(0, 0, 4, 3));

    band_record none;
    // Corners are inclusive, so this is -1 wide and 3 high, and the next is 4 wide and 0 high. The
    // split direction has a length each time, yet no job may run.
    vg::image_threaded_process(image, QRect(QPoint(3, 0), QPoint(1, 2)), [&](grey&, QRect b) { none.add(b); }, false);
    vg::image_threaded_process(image, QRect(QPoint(0, 2), QPoint(3, 1)), [&](grey&, QRect b) { none.add(b); }, true);
    EXPECT_TRUE(none.bands.empty());
}

TEST(BandLoop, ColumnBandsStartAtTheLeftEdge)
{
    test_support::scoped_core_count cores(3);
    band_record rec;
    // True splits by columns. The width is 14 - 5 + 1 = 10, so 10 / 3 = 3 columns each from x = 5:
    // 5-7, 8-10 and, with the remainder, 11-14.
    vg::image_threaded_process<0>(QRect(QPoint(5, 2), QPoint(14, 6)), [&](QRect band) { rec.add(band); }, true);
    auto bands = rec.bands;
    std::sort(bands.begin(), bands.end(), [](QRect const& a, QRect const& b) { return a.left() < b.left(); });
    ASSERT_EQ(bands.size(), 3u);
    EXPECT_EQ(bands[0], QRect(QPoint(5, 2), QPoint(7, 6)));
    EXPECT_EQ(bands[1], QRect(QPoint(8, 2), QPoint(10, 6)));
    EXPECT_EQ(bands[2], QRect(QPoint(11, 2), QPoint(14, 6)));
}

TEST(BandLoop, CountChangesAfterThePoolExists)
{
    grey image(16, 16, true);
    {
        test_support::scoped_core_count cores(8);
        band_record rec;
        vg::image_threaded_process(image, QRect(0, 0, 16, 16), [&](grey&, QRect b) { rec.add(b); }, false);
        EXPECT_EQ(rec.bands.size(), 8u);
    }
    // The number of bands must follow the present core count, not the one in force when the pool
    // was made.
    test_support::scoped_core_count cores(2);
    band_record rec;
    vg::image_threaded_process(image, QRect(0, 0, 16, 16), [&](grey&, QRect b) { rec.add(b); }, false);
    EXPECT_EQ(rec.bands.size(), 2u);
}

TEST(BandLoop, WorkerCountsBelowOneAreClamped)
{
    for (int stored : {0, -3}) {
        test_support::scoped_core_count cores(stored);
        EXPECT_EQ(vg::band_worker_count(0), 1);
        grey image(4, 4, true);
        band_record rec;
        vg::image_threaded_process(image, QRect(0, 0, 4, 4), [&](grey&, QRect b) { rec.add(b); }, false);
        EXPECT_EQ(rec.bands.size(), 1u);
    }
    EXPECT_EQ(vg::band_worker_count(1), 1);
}

TEST(BandLoop, ConcurrentCallsOfOneInstance)
{
    // Two threads run the same instance at once; each call must wait for its
    // own bands only and see every row written.
    test_support::scoped_core_count cores(3);
    // Both threads go through this one lambda, so the inner job has a single type and both calls
    // use the same template instance.
    auto fill_rows = [](grey& image, unsigned char value) {
        vg::image_threaded_process(image, QRect(0, 0, image.width(), image.height()),
                                   [value](grey& img, QRect band) {
                                       for (int y = band.top(); y <= band.bottom(); ++y)
                                           std::memset(img.impl.data_row(y), value, static_cast<size_t>(img.width()));
                                   },
                                   false);
    };
    for (int round = 0; round < 50; ++round) {
        // The two calls have bands of different sizes: 97 rows give 32, 32 and 33, while 51 rows
        // give 17 each. The images start at 0, so a row not yet written when a call returns fails
        // the check.
        grey a(64, 97, true);
        grey b(33, 51, true);
        std::thread other([&] { fill_rows(b, 2); });
        fill_rows(a, 1);
        other.join();
        for (int i = 0; i < a.impl.count_; ++i)
            ASSERT_EQ(a.impl.data_[i], 1);
        for (int i = 0; i < b.impl.count_; ++i)
            ASSERT_EQ(b.impl.data_[i], 2);
    }
}

TEST(BandLoop, PixelRanges)
{
    test_support::scoped_core_count cores(3);
    vg::image_unified<vg::image_simple<4>> image(5, 10, true);
    std::mutex mutex;
    std::vector<std::pair<int, int>> ranges;  // first row, row count
    std::vector<unsigned> offsets;
    // This form has no rectangle: the job gets the first pixel and the end of its range, plus the
    // offset of the range in bytes.
    vg::image_threaded_process(image, [&](vg::image_unified<vg::image_simple<4>>&, auto first, auto end,
                                          unsigned offset) {
        // Pixel pointers count bytes, so a row is 5 * 4 = 20 of them, and 10 rows over 3 workers
        // start at rows 0, 3 and 6, or bytes 0, 60 and 120.
        int const row_bytes = first.width * 4;
        std::lock_guard<std::mutex> g(mutex);
        ranges.emplace_back(static_cast<int>((first.pixel - first.buffer_start) / row_bytes),
                            static_cast<int>((end.pixel - first.pixel) / row_bytes));
        offsets.push_back(offset);
    });
    std::sort(ranges.begin(), ranges.end());
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 3}, {3, 3}, {6, 4}}));
    EXPECT_EQ(offsets, (std::vector<unsigned>{0, 3 * 5 * 4, 6 * 5 * 4}));
}

TEST(BandLoop, WritingJobsDetachASharedPicture)
{
    test_support::scoped_core_count cores(2);
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(0xff000000u);
    vg::image_unified<vg::image_crossbreed> image;
    image.impl = picture;  // shares
    vg::image_threaded_process(image, QRect(0, 0, 4, 4),
                               [](vg::image_unified<vg::image_crossbreed>& img, QRect band) {
                                   for (int y = band.top(); y <= band.bottom(); ++y)
                                       for (int x = 0; x < 4; ++x)
                                           img.get(x, y) = vg::pixel_argb(0xffffffffu);
                               },
                               false);
    // The picture keeps its black because the image got pixels of its own before the bands wrote
    // white.
    EXPECT_EQ(picture.pixel(1, 1), 0xff000000u);
    EXPECT_EQ(image.get(1, 1).value(), 0xffffffffu);
}

// A job that cannot get its block ends its band, not the process: the
// caller gets the exception once every other band has run.
TEST(BandLoop, AJobsExceptionReachesTheCaller)
{
    test_support::scoped_core_count cores(4);
    grey image(8, 40, true);
    band_record rec;
    auto throwing = [&](grey&, QRect band) {
        // 40 rows over 4 workers give bands of 10, so this is the second one and the other three
        // are recorded.
        if (band.top() == 10)
            throw std::bad_alloc();
        rec.add(band);
    };
    EXPECT_THROW(vg::image_threaded_process(image, QRect(0, 0, 8, 40), throwing, false), std::bad_alloc);
    EXPECT_EQ(rec.bands.size(), 3u);

    std::atomic<int> ranges{0};
    EXPECT_THROW(vg::image_threaded_process(image,
                                            [&](grey&, auto first, auto, unsigned) {
                                                // Counted before the throw, so the failing range is
                                                // among the 4.
                                                ++ranges;
                                                if (first.pixel == first.buffer_start)
                                                    throw std::bad_alloc();
                                            }),
                 std::bad_alloc);
    EXPECT_EQ(ranges.load(), 4);
    // The pool is still whole.
    band_record after;
    vg::image_threaded_process(image, QRect(0, 0, 8, 40), [&](grey&, QRect b) { after.add(b); }, false);
    EXPECT_EQ(after.bands.size(), 4u);
}

// Under an address-space limit that leaves no room for a thread's stack the
// system starts no worker: every form runs its bands on the calling thread,
// and the pool takes its workers as soon as they can be had again.
TEST(BandLoop, BandsRunOnTheCallerWhenNoThreadCanStart)
{
    if (!test_support::address_space_limits_apply())
        GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
    // The limit holds for a whole process, so a child takes it. Its result names the step that
    // failed, 0 for none. After a fork only the calling thread exists in the child, so a pool with
    // workers from the parent would be of no use there.
    int const result = test_support::in_forked_child([] {
        // Instances (N = 5) that this process has not used yet: their pools
        // are made under the limit.
        struct rlimit before {};
        getrlimit(RLIMIT_AS, &before);
        if (!test_support::limit_address_space(4u << 20))
            return 1;
        // The stacks of threads that ended are kept for the next ones: they
        // are taken by threads that wait, until no further one can start.
        std::atomic<bool> release{false};
        std::vector<std::thread> holders;
        try {
            // A failed start throws std::system_error and ends the loop; the cap of 1000 keeps it
            // finite if the limit has no effect.
            while (holders.size() < 1000)
                holders.emplace_back([&release] {
                    while (!release)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
        } catch (std::system_error const&) {
        }
        // Ends and joins the holders on every return below; a std::thread destroyed while joinable
        // would end the process. Declared after release and holders, it is destroyed before them.
        struct joining {
            std::atomic<bool>& release;
            std::vector<std::thread>& holders;
            ~joining()
            {
                release = true;
                for (std::thread& t : holders)
                    t.join();
            }
        } const join_holders{release, holders};
        if (holders.size() >= 1000)
            return 2;  // the limit leaves room for stacks after all
        std::thread::id const caller = std::this_thread::get_id();
        std::atomic<int> elsewhere{0};
        grey image(16, 50, true);
        auto fill = [&](grey& img, QRect band) {
            if (std::this_thread::get_id() != caller)
                ++elsewhere;
            for (int y = band.top(); y <= band.bottom(); ++y)
                std::memset(img.impl.data_row(y), 7, 16);
        };
        vg::image_threaded_process<vg::image_simple<1>, 5>(image, QRect(0, 0, 16, 50), fill, false);
        int rows_seen = 0;
        // A plain int is enough, since the bands are to run on this thread: 5 bands of 10 rows
        // make 50.
        vg::image_threaded_process<5>(QRect(0, 0, 16, 50), [&](QRect band) { rows_seen += band.height(); }, false);
        std::atomic<int> ranges{0};
        vg::image_threaded_process<vg::image_simple<1>, 5>(image, [&](grey&, auto, auto, unsigned) { ++ranges; });
        for (int i = 0; i < image.impl.count_; ++i)
            if (image.impl.data_[i] != 7)
                return 3;
        if (rows_seen != 50 || ranges.load() != 5 || elsewhere.load() != 0)
            return 4;

        // Room again: the pool starts its workers at its next call.
        setrlimit(RLIMIT_AS, &before);
        // The same instance as before, so it is the same pool that now has to find workers; one
        // band off the calling thread is enough.
        vg::image_threaded_process<vg::image_simple<1>, 5>(image, QRect(0, 0, 16, 50), fill, false);
        return elsewhere.load() > 0 ? 0 : 5;
    });
    EXPECT_EQ(result, 0);
}

// A thread that works in the background has pools of its own: band work of
// another thread is never queued behind its bands. Here the background
// bands wait until the other thread's call has finished; sharing their
// pool, that call could not finish.
TEST(BandLoop, BackgroundWorkHasPoolsOfItsOwn)
{
    test_support::scoped_core_count cores(2);
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool open = false;
    std::atomic<int> waiting{0};
    std::atomic<int> left{0};
    std::thread background([&] {
        vg::background_band_work const flag;
        vg::image_threaded_process(
            QRect(0, 0, 4, 4),
            [&](QRect) {
                ++waiting;
                std::unique_lock<std::mutex> lock(gate_mutex);
                // The time limit keeps a failure from hanging: if the foreground call were queued
                // behind these bands, they would leave after 5 seconds and left_when_done would be
                // above 0.
                gate.wait_for(lock, std::chrono::seconds(5), [&] { return open; });
                ++left;
            },
            false);
    });
    // Both background bands must be in the job first, so that their pool has no free worker.
    while (waiting.load() < 2)
        std::this_thread::yield();

    std::atomic<int> bands{0};
    int left_when_done = -1;
    std::thread foreground([&] {
        vg::image_threaded_process(QRect(0, 0, 4, 4), [&](QRect) { ++bands; }, false);
        left_when_done = left.load();
    });
    foreground.join();
    EXPECT_EQ(bands.load(), 2);
    EXPECT_EQ(left_when_done, 0) << "the call waited behind the background bands";
    {
        // Changed under the lock, so a band cannot miss it between testing the flag and going to
        // sleep.
        std::lock_guard<std::mutex> lock(gate_mutex);
        open = true;
    }
    gate.notify_all();
    background.join();
}
