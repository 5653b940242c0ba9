#pragma once
// A wait of the GUI thread for work on another thread that does not freeze
// the program: meanwhile timers, sockets and remote commands are served, and
// the user's input waits for its end, as during an exiftool command.

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace vg {

// Waits on `changed` until `done` holds (tested with `lock` held), serving
// every event but user input between the tests.
template <class Done>
void wait_serving_events(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, Done done)
{
    while (!done()) {
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        lock.lock();
        changed.wait_for(lock, std::chrono::milliseconds(2), done);
    }
}

}  // namespace vg
