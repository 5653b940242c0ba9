#pragma once
// A fixed set of workers taking tasks from a locked queue. A worker always
// takes a queued task before it looks at the stop flag, so every task queued
// before or during destruction runs. Idle workers sleep in 1-second timed
// waits; the destructor wakes none, so an idle pool takes up to a second to
// shut down.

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

    // Tasks queued and not taken, and tasks taken and not finished. Both are
    // read without the lock; their sum is 0 only when all work is done.
    std::uint64_t queued_count() const { return queued.load(); }
    std::uint64_t running_count() const { return running.load(); }
    int worker_count() const { return static_cast<int>(workers.size()); }

    std::vector<std::unique_ptr<thread_wait>> workers;
    std::deque<task_type> tasks;
    std::mutex tasks_mutex;
    std::atomic<bool> stop{false};
    std::condition_variable tasks_condition;
    std::atomic<std::uint64_t> running{0};
    std::atomic<std::uint64_t> queued{0};

private:
    void worker_loop(thread& worker);
};

}  // namespace vg
