#pragma once
// A fixed set of workers taking tasks from a locked queue. A worker always
// takes a queued task before it looks at the stop flag, so every task queued
// before or during destruction runs. Idle workers sleep in 1-second timed
// waits; the destructor wakes none, so an idle pool takes up to a second to
// shut down.
//
// A worker the system will not start (no room for its stack under an
// address-space limit, too many threads) is left out: the pool runs with
// those it has, and top_up() tries the missing ones again. A pool may so
// have no worker at all: whoever waits for its tasks then runs them itself
// (run_queued_task).

#include <vg/core/thread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vg {

template <class Result = void>
class thread_pool;

template <>
class thread_pool<void> {
public:
    using task_type = std::function<void(thread&)>;

    explicit thread_pool(int count);
    thread_pool(thread_pool const&) = delete;
    thread_pool& operator=(thread_pool const&) = delete;
    ~thread_pool();

    void add_task(task_type const& task);

    // Starts the workers that could not be started before; cheap when none
    // is missing. Not during destruction.
    void top_up();
    // Takes one queued task and runs it on the calling thread; false when
    // none was queued.
    bool run_queued_task();

    // Tasks queued and not taken, and tasks taken and not finished. Both are
    // read without the lock; their sum is 0 only when all work is done.
    std::uint64_t queued_count() const { return queued.load(); }
    std::uint64_t running_count() const { return running.load(); }
    // The workers running; at most the count asked for.
    int worker_count() const { return started.load(); }

    std::vector<std::unique_ptr<thread_wait>> workers;
    std::deque<task_type> tasks;
    std::mutex tasks_mutex;
    std::atomic<bool> stop{false};
    std::condition_variable tasks_condition;
    std::atomic<std::uint64_t> running{0};
    std::atomic<std::uint64_t> queued{0};

private:
    void worker_loop(thread& worker);
    void start_workers();

    int wanted = 0;
    std::atomic<int> started{0};
    std::mutex workers_mutex;
};

}  // namespace vg
