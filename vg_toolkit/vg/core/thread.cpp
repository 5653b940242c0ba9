/*
 * Runs one callable on a std::thread: start() stores it and launches do_work(), which calls it,
 * drops it, raises both flags and then runs the finish callbacks.
 */
#include <vg/core/thread.h>

#include <mutex>

namespace vg {

int thread::next_id()
{
    static std::mutex mutex;
    static int counter = 0;
    std::lock_guard<std::mutex> guard(mutex);
    return ++counter;
}

thread::thread(work_type work_) : id(next_id())
{
    start(work_);
}

thread::thread() : id(next_id()) {}

void thread::start(work_type const& work_)
{
    // Set before the thread exists: do_work() raises both flags at its end, and a later reset here
    // could undo that.
    finished = false;
    stop = false;
    work = work_;
    handle = std::make_shared<std::thread>([this] { do_work(); });
}

void thread::join()
{
    if (handle && handle->joinable())
        handle->join();
}

void thread::do_work()
{
    if (!work)
        throw std::bad_function_call();
    work(*this);
    work = nullptr;
    finished = true;
    stop = true;
    for (auto& callback : on_finish) {
        if (!callback)
            throw std::bad_function_call();
        callback();
    }
    for (auto& callback : on_finish_thread) {
        if (!callback)
            throw std::bad_function_call();
        callback(*this);
    }
}

thread::~thread()
{
    for (auto& callback : on_stop)
        callback();
    for (auto& callback : on_stop_thread)
        callback(*this);
    // Raised before the join, so that work polling the flag can return; the finish lists outlive
    // the join because do_work() walks them.
    stop = true;
    join();
    work = nullptr;
    on_finish_thread.clear();
    on_finish.clear();
    on_stop_thread.clear();
    on_stop.clear();
    handle.reset();
}

thread_wait::~thread_wait()
{
    join();
}

}  // namespace vg
