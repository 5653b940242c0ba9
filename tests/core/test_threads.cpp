/*
 * Tests the thread object and the pool built on it: serial ids, the finished and stop flags, stop
 * callbacks, and a pool destructor that waits for queued work. Values written by running work come
 * back through atomics.
 */
#include <vg/core/thread.h>
#include <vg/core/thread_pool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

TEST(Thread, IdsAreSerial)
{
    vg::thread a;
    vg::thread b;
    // Holds only while no other vg::thread is created between a and b.
    EXPECT_EQ(b.id, a.id + 1);
    EXPECT_TRUE(a.finished);
    EXPECT_FALSE(a.stop);
}

TEST(Thread, WorkRunsAndFinishes)
{
    std::atomic<int> ran{0};
    vg::thread t([&](vg::thread& self) { ran = self.id; });
    t.join();
    EXPECT_EQ(ran.load(), t.id);
    EXPECT_TRUE(t.finished);
    EXPECT_TRUE(t.stop);
    EXPECT_FALSE(static_cast<bool>(t.work));
}

TEST(Thread, DestructorRunsStopCallbacksInOrder)
{
    std::vector<int> order;
    {
        vg::thread t;
        t.on_stop.push_back([&] { order.push_back(1); });
        // The 9 would show that stop was already set when this callback ran; 2 means it was still
        // clear.
        t.on_stop_thread.push_back([&](vg::thread& self) { order.push_back(self.stop ? 9 : 2); });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ThreadPool, QueuedTasksAllRunBeforeDestructionReturns)
{
    std::atomic<int> done{0};
    {
        // Fifty tasks of at least 200 microseconds on two workers need 5 ms or more, so the
        // destructor normally meets a filled queue.
        vg::thread_pool<void> pool(2);
        for (int i = 0; i < 50; ++i)
            pool.add_task([&](vg::thread&) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                ++done;
            });
    }
    EXPECT_EQ(done.load(), 50);
}

TEST(ThreadPool, TaskGetsItsWorkersThread)
{
    vg::thread_pool<void> pool(3);
    std::set<int> worker_ids;
    for (auto const& w : pool.workers)
        worker_ids.insert(w->id);
    std::atomic<int> seen{-1};
    pool.add_task([&](vg::thread& t) { seen = t.id; });
    // seen is destroyed before the pool, so the task must have finished writing to it before the
    // test returns.
    while (pool.queued_count() + pool.running_count() != 0 || seen < 0)
        std::this_thread::yield();
    EXPECT_EQ(worker_ids.count(seen.load()), 1u);
}

TEST(ThreadPool, IdlePoolShutsDownWithinAboutASecond)
{
    auto const start = std::chrono::steady_clock::now();
    {
        vg::thread_pool<void> pool(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}
