#pragma once
// What the benchmarks that drive the real program over its remote channel
// share: a quiet client and waits that leave the cores to the program.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <cstdio>
#include <string>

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

// The environment of a run of the program in `home` on the X display
// `display`: its settings, caches, runtime and temporary files all there.
inline QProcessEnvironment program_environment(QString const& home, QString const& display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_CACHE_HOME", home + "/.cache");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home + "/.runtime");
    env.insert("TMPDIR", home + "/tmp");
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    env.remove("XAUTHORITY");
    return env;
}

// Starts a private Xvfb of 1600 x 1000 in `server`, its errors into `log`;
// `name` becomes its display (":N"). False with `why` when it cannot.
inline bool start_xvfb(QProcess& server, QString const& log, QString& name, std::string& why)
{
    server.setStandardErrorFile(log);
    server.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"});
    if (!server.waitForStarted(5000)) {
        why = "Xvfb did not start (scripts/install_deps.sh installs it)";
        return false;
    }
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 10000 && server.state() == QProcess::Running)
        if (server.waitForReadyRead(500))
            number += server.readAllStandardOutput();
    if (!number.contains('\n')) {
        why = "Xvfb gave no display number";
        return false;
    }
    name = ":" + QString::fromLatin1(number.trimmed());
    return true;
}

}  // namespace bench_driver
