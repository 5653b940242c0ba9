/*
 * Reads the baseline switch from the environment and answers modal dialogs from a timer, which
 * goes on firing inside a dialog's own event loop.
 */
#include "support/test_support.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace test_support {

bool baseline_forced()
{
    return qgetenv("HALVERN_SIMD") == "baseline";
}

void on_next_modal(std::function<void(QWidget*)> action, int timeout_ms)
{
    auto timer = new QTimer;
    auto remaining = std::make_shared<int>(timeout_ms / 10);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, remaining, action]() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            // Stopped before the action runs: an event loop started there would otherwise bring
            // further ticks.
            timer->stop();
            timer->deleteLater();
            action(modal);
            return;
        }
        if (--*remaining <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

}  // namespace test_support
