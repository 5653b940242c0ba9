/*
 * Queues tasks and runs them on workers or on a caller. add_task() appends under tasks_mutex and
 * wakes one sleeper; worker_loop() and run_queued_task() take from the front under that lock.
 * Starting workers has its own lock, workers_mutex.
 */
#include <vg/core/thread_pool.h>

#include <chrono>
#include <iostream>
#include <new>
#include <system_error>

namespace vg {

thread_pool<void>::thread_pool(int count) : wanted(count > 0 ? count : 0)
{
    std::lock_guard<std::mutex> guard(workers_mutex);
    start_workers();
}

void thread_pool<void>::start_workers()
{
    try {
        // Room is taken first: a push_back that failed to grow would destroy a running worker, and
        // its join would wait on a loop that has not been told to stop.
        workers.reserve(static_cast<std::size_t>(wanted));
        while (static_cast<int>(workers.size()) < wanted) {
            workers.push_back(std::make_unique<thread_wait>([this](thread& worker) { worker_loop(worker); }));
            started.store(static_cast<int>(workers.size()));
        }
    } catch (std::system_error const& e) {
        static std::atomic<bool> said{false};
        if (!said.exchange(true))
            std::cerr << "thread_pool: a worker thread could not be started (" << e.what() << "); "
                      << workers.size() << " of " << wanted << " run, the rest is tried again later" << std::endl;
    } catch (std::bad_alloc const&) {
    }
}

void thread_pool<void>::top_up()
{
    if (started.load() >= wanted || stop)
        return;
    std::lock_guard<std::mutex> guard(workers_mutex);
    start_workers();
}

bool thread_pool<void>::run_queued_task()
{
    std::unique_lock<std::mutex> lock(tasks_mutex);
    if (tasks.empty())
        return false;
    ++running;
    task_type task = std::move(tasks.front());
    tasks.pop_front();
    --queued;
    lock.unlock();
    // Gives the task the thread& it expects; it has no system thread, so its destructor has
    // nothing to join.
    thread stand_in;
    task(stand_in);
    --running;
    return true;
}

thread_pool<void>::~thread_pool()
{
    // Must come before the first pop_back: ~thread_wait() joins before ~thread() raises the
    // worker's own stop, so this flag is what ends worker_loop().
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
            // Released before the call, since a task may itself call add_task(), which locks the
            // same non-recursive mutex.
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
