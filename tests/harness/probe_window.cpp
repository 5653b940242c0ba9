// A small window for the tests of the whole-application driver.
//
//   probe_window TITLE [--write FILE] [--hang]   shows a window titled TITLE;
//                                                Ctrl+Q quits with status 0
//   probe_window --exit N                        prints its environment, exits with N
//
// --write writes FILE once the window shows, and a settings value in its home.
// --hang ignores SIGTERM and Ctrl+Q and keeps a child process ("sleep") in
// its process group; it prints "child PID".
#include <QApplication>
#include <QFile>
#include <QKeySequence>
#include <QSettings>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    if (args.value(0) == "--exit") {
        for (char const* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                 "TMPDIR", "QT_QPA_PLATFORM", "DISPLAY"})
            std::printf("%s=%s\n", name, qgetenv(name).constData());
        char cwd[4096] = {};
        std::printf("PWD=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "");
        return args.value(1).toInt();
    }

    bool const hang = args.contains("--hang");
    if (hang) {
        std::signal(SIGTERM, SIG_IGN);
        pid_t const child = fork();
        if (child == 0) {
            execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::printf("child %d\n", int(child));
        std::fflush(stdout);
    }

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(args.value(0));
    window.resize(320, 200);
    if (!hang) {
        auto* quit = new QShortcut(QKeySequence("Ctrl+Q"), &window);
        QObject::connect(quit, &QShortcut::activated, &app, &QApplication::quit);
    }
    window.show();

    int const write_at = args.indexOf("--write");
    if (write_at >= 0) {
        QString const target = args.value(write_at + 1);
        QTimer::singleShot(0, [target]() {
            QSettings("Velgrain", "Probe").setValue("shown", true);
            QFile file(target);
            if (file.open(QIODevice::WriteOnly))
                file.write("probe\n");
        });
    }
    return app.exec();
}
