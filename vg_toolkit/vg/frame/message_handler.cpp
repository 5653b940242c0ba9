/*
 * Receives the messages that Qt code logs, on whichever thread logs them, and writes each one as a
 * single whole line to the console. install_qt_message_handler() stores the location flag and
 * registers handle_message(), which asks level_of() for prefix and stream, builds the line, calls
 * the hook, then writes under the lock from console_lock(). The flag is atomic because it can be
 * changed while other threads are logging.
 */
#include <vg/frame/message_handler.h>

#include <QApplication>
#include <QMessageBox>
#include <QMutex>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <iostream>
#include <string>

namespace vg {

std::function<void(QString const&)> log_message_hook;

namespace {

// Read from every thread that logs.
std::atomic<bool> with_location_flag{false};

// libpng repeats this for many harmless camera profiles.
QString const dropped_message = QStringLiteral("libpng warning: iCCP: known incorrect sRGB profile");

// The console lock lives until process exit; messages written during the
// static destruction after it was destroyed go out unlocked.
struct console_lock_holder {
    QMutex mutex;
    // Kept outside the object so that it can still be read once the holder is destroyed.
    static inline std::atomic<bool> alive{false};
    console_lock_holder() { alive = true; }
    ~console_lock_holder() { alive = false; }
};

QMutex* console_lock()
{
    static console_lock_holder holder;
    return console_lock_holder::alive ? &holder.mutex : nullptr;
}

struct level {
    char const* prefix;
    std::ostream* stream;
};

// Returns false and leaves `out` untouched for a type it does not know; handle_message() then
// drops the message.
bool level_of(QtMsgType type, level& out)
{
    switch (type) {
    case QtDebugMsg:
        out = {"Debug: ", &std::cout};
        return true;
    case QtInfoMsg:
        out = {"Info: ", &std::cout};
        return true;
    case QtWarningMsg:
        out = {"Warning: ", &std::cout};
        return true;
    case QtCriticalMsg:
        out = {"Critical: ", &std::cerr};
        return true;
    case QtFatalMsg:
        out = {"Fatal: ", &std::cerr};
        return true;
    }
    return false;
}

// Widgets may be used on the GUI thread only, so on another thread, or without a QApplication,
// this does nothing.
void show_fatal_box(QString const& text)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app == nullptr || QThread::currentThread() != app->thread())
        return;
    QMessageBox::critical(nullptr, QObject::tr("Fatal error"),
                          QObject::tr("%1 encountered a fatal error and must be terminated:\n%2")
                              .arg(QGuiApplication::applicationDisplayName(), text),
                          QMessageBox::Ok);
}

void handle_message(QtMsgType type, QMessageLogContext const& context, QString const& text)
{
    if (text == dropped_message)
        return;
    level how{};
    if (!level_of(type, how))
        return;

    std::string line = qFormatLogMessage(type, context, text).toUtf8().constData();
    // Qt leaves file and function null where the context is not recorded. With the default
    // pattern, a warning "x" becomes "Warning: x (a.cpp:12, void f())".
    if ((type == QtFatalMsg || with_location_flag) && context.file != nullptr && context.function != nullptr) {
        line += " (";
        line += context.file;
        line += ':';
        line += std::to_string(context.line);
        line += ", ";
        line += context.function;
        line += ')';
    }

    if (log_message_hook)
        log_message_hook(QString::fromLatin1(how.prefix) + text + QLatin1Char('\n'));

    // One insertion per line, so that no other writer's text lands inside it.
    std::string const whole = how.prefix + line + '\n';
    if (QMutex* lock = console_lock()) {
        QMutexLocker locker(lock);
        how.stream->write(whole.data(), static_cast<std::streamsize>(whole.size()));
        how.stream->flush();
    } else {
        how.stream->write(whole.data(), static_cast<std::streamsize>(whole.size()));
        how.stream->flush();
    }

    // The lock is already released here: the box runs an event loop, and a message logged from it
    // would otherwise wait for this same lock.
    if (type == QtFatalMsg)
        show_fatal_box(text);
}

}  // namespace

void install_qt_message_handler(bool install, bool with_location)
{
    // Stored before the handler goes in, so that its first message already uses the new flag.
    with_location_flag = with_location;
    qInstallMessageHandler(install ? handle_message : nullptr);
}

bool qt_message_handler_with_location()
{
    return with_location_flag;
}

}  // namespace vg
