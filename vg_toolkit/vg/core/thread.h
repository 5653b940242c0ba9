#pragma once
// One piece of work on its own system thread, with a serial id, two flags
// and four callback lists. An exception that leaves the work or a callback
// ends the process: nothing on the thread catches it.

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <thread>

namespace vg {

class thread {
public:
    using work_type = std::function<void(thread&)>;

    // Starts the work at once on a new system thread.
    explicit thread(work_type work);
    // No work and no system thread; start() later.
    thread();
    thread(thread const&) = delete;
    thread& operator=(thread const&) = delete;
    ~thread();

    void start(work_type const& work);
    // Waits for the system thread, when there is one to wait for.
    void join();
    // The body of the system thread.
    void do_work();

    std::shared_ptr<std::thread> handle;
    int id;
    std::atomic<bool> finished{true};
    std::atomic<bool> stop{false};
    std::list<std::function<void()>> on_stop;
    std::list<std::function<void(thread&)>> on_stop_thread;
    std::list<std::function<void()>> on_finish;
    std::list<std::function<void(thread&)>> on_finish_thread;
    work_type work;

private:
    static int next_id();
};

// What a pool holds for each worker: joins its thread before it goes.
class thread_wait : public thread {
public:
    using thread::thread;
    virtual ~thread_wait();
};

}  // namespace vg
