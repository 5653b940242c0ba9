#pragma once
// Waiting in tests for something the event loop brings about, with a limit,
// so that a test fails instead of hanging.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

namespace test_support {

// The limit of a wait for what surely comes (a run's end, a box a run
// shows): only a failing test reaches it, so it is as long as a machine
// busy with other tests may need.
constexpr int patient_wait_ms = 60000;

// Runs the event loop (deferred deletions included) until `done` holds or
// `timeout_ms` passed; returns `done()`.
inline bool wait_until(std::function<bool()> const& done, int timeout_ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    QTimer tick;  // wakes the blocking wait below
    tick.start(2);
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Runs the event loop for `ms`.
inline void spin(int ms)
{
    wait_until([] { return false; }, ms);
}

// Checks `done` every 10 ms, running events in between, until it holds or
// `limit_ms` has passed; returns whether it held.
inline bool poll_until(std::function<bool()> const& done, int limit_ms = 10000)
{
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(10);
    }
    return true;
}

}  // namespace test_support
