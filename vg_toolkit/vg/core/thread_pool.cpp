#include <vg/core/thread_pool.h>

#include <chrono>

namespace vg {

thread_pool<void>::thread_pool(int count)
{
    workers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        workers.push_back(std::make_unique<thread_wait>([this](thread& worker) { worker_loop(worker); }));
}

thread_pool<void>::~thread_pool()
{
    stop = true;
    while (!workers.empty())
        workers.pop_back();
}

void thread_pool<void>::add_task(task_type const& task)
{
    std::lock_guard<std::mutex> guard(tasks_mutex);
    tasks.push_back(task);
    ++queued;
    tasks_condition.notify_one();
}

void thread_pool<void>::worker_loop(thread& worker)
{
    while (!worker.stop) {
        std::unique_lock<std::mutex> lock(tasks_mutex);
        if (!tasks.empty()) {
            // Counted as running before it leaves the queue, so that the two
            // counters never both read 0 while the task is in between.
            ++running;
            task_type task = std::move(tasks.front());
            tasks.pop_front();
            --queued;
            lock.unlock();
            task(worker);
            --running;
            continue;
        }
        if (stop)
            return;
        tasks_condition.wait_for(lock, std::chrono::seconds(1), [this] { return !tasks.empty(); });
    }
}

}  // namespace vg
