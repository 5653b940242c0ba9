#pragma once
// Holds every side-file writer before each write it takes up, so that a
// test can act while a write is pending, and lets go after a while from a
// thread of its own (the code under test may be waiting with or without
// running events). Going, the hold lets go and waits for the program's
// writer: declare it after a writer of the test's own.

#include "files/side_file_writer.h"

#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace test_support {

class side_file_hold {
public:
    side_file_hold()
    {
        brush_file::side_file_writer::test_seam_before_write = [this](QString const&) {
            while (!released)
                QThread::msleep(1);
        };
    }
    ~side_file_hold()
    {
        released = true;
        for (std::thread& t : timers)
            t.join();
        brush_file::side_files().wait_for_all();
        brush_file::side_file_writer::test_seam_before_write = nullptr;
    }
    side_file_hold(side_file_hold const&) = delete;
    side_file_hold& operator=(side_file_hold const&) = delete;

    // Holds the writes taken up from now on.
    void hold() { released = false; }
    // Lets the writer go `ms` from now.
    void release_after(int ms)
    {
        timers.emplace_back([this, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            released = true;
        });
    }

private:
    std::atomic<bool> released{false};
    std::vector<std::thread> timers;
};

}  // namespace test_support
