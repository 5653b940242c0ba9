#pragma once
// What the benchmarks that drive the real program over its remote channel
// share: a quiet client and waits that leave the cores to the program.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>

namespace bench_driver {

// The remote client's debug lines (every call it sends) would bury the
// results: only the other messages are printed.
inline void hide_debug_lines()
{
    qInstallMessageHandler([](QtMsgType type, QMessageLogContext const& context, QString const& text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, text)));
    });
}

// Runs the event loop in short naps until `done` holds or `timeout_ms` have
// passed (no busy waiting: the driver's own CPU must not take a core from
// the program it measures). False on the time-out.
template <class Done>
bool run_events_until(Done done, int timeout_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QEventLoop nap;
        QTimer::singleShot(5, &nap, &QEventLoop::quit);
        nap.exec();
    }
    return true;
}

}  // namespace bench_driver
