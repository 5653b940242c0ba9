/*
 * A repeating 50 ms timer inspects the modal and popup windows, while a gtest listener records in
 * a shared state whether the running test has failed. Each tick reads that flag to choose between
 * closing what shows at once and timing the modal window.
 */
#include "support/box_guard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace test_support {

namespace {

struct guard_state {
    bool test_failed = false;
    QPointer<QWidget> watched;
    QElapsedTimer watched_since;
};

guard_state& state()
{
    static guard_state s;
    return s;
}

void close_window(QWidget* window)
{
    std::fprintf(stderr, "[box guard] closing \"%s\"\n", qUtf8Printable(window->windowTitle()));
    if (auto* dialog = qobject_cast<QDialog*>(window))
        dialog->reject();
    else
        window->close();
}

void look_at_modal_windows()
{
    guard_state& s = state();
    QWidget* const modal = QApplication::activeModalWidget();
    if (s.test_failed) {
        if (QWidget* popup = QApplication::activePopupWidget())
            close_window(popup);
        if (modal != nullptr && modal->isVisible())
            close_window(modal);
        return;
    }
    if (modal == nullptr || !modal->isVisible()) {
        s.watched = nullptr;
        return;
    }
    // Another window restarts the clock, so two boxes of 40 s each in a row never reach the 60 s
    // limit. The QPointer turns null when its window is destroyed.
    if (modal != s.watched) {
        s.watched = modal;
        s.watched_since.start();
        return;
    }
    if (s.watched_since.elapsed() < unanswered_box_limit_ms)
        return;
    // This failure also reaches the listener, which sets test_failed, so later ticks close any
    // further box without waiting.
    ADD_FAILURE() << "the window \"" << modal->windowTitle().toStdString() << "\" was left unanswered for "
                  << unanswered_box_limit_ms / 1000 << " s";
    close_window(modal);
}

class failure_listener : public ::testing::EmptyTestEventListener {
    void OnTestStart(::testing::TestInfo const&) override
    {
        // Clears a failure recorded between tests, such as in a suite's set-up.
        state().test_failed = false;
        state().watched = nullptr;
    }
    void OnTestPartResult(::testing::TestPartResult const& result) override
    {
        if (result.failed())
            state().test_failed = true;
    }
    void OnTestEnd(::testing::TestInfo const&) override { state().test_failed = false; }
};

}  // namespace

void install_box_guard()
{
    static bool installed = false;
    // Without an application nothing is marked installed, so a later call can still succeed.
    if (installed || qApp == nullptr)
        return;
    installed = true;
    ::testing::UnitTest::GetInstance()->listeners().Append(new failure_listener);
    // Owned by the application: it goes before Qt does, the listener after.
    auto* timer = new QTimer(qApp);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [] { look_at_modal_windows(); });
    timer->start();
}

}  // namespace test_support
