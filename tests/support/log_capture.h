#pragma once
// Collects the Qt log while alive; the lines may come from other threads
// (a worker logs from its own). stdout_capture collects standard output
// (the timer lines of loads and saves) on the test's thread.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>

namespace test_support {

class log_capture {
public:
    log_capture()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
        previous = qInstallMessageHandler(&log_capture::handle);
    }
    ~log_capture() { qInstallMessageHandler(previous); }
    log_capture(log_capture const&) = delete;
    log_capture& operator=(log_capture const&) = delete;

    // Whether a line holding `text` was logged.
    bool contains(QString const& text) const
    {
        QMutexLocker lock(&mutex());
        return std::any_of(lines().begin(), lines().end(), [&](QString const& l) { return l.contains(text); });
    }
    // How many lines hold `text`.
    int count(QString const& text) const
    {
        QMutexLocker lock(&mutex());
        return static_cast<int>(
            std::count_if(lines().begin(), lines().end(), [&](QString const& l) { return l.contains(text); }));
    }

private:
    static void handle(QtMsgType, QMessageLogContext const&, QString const& text)
    {
        QMutexLocker lock(&mutex());
        lines().append(text);
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    QtMessageHandler previous;
};

class stdout_capture {
public:
    stdout_capture() : previous(std::cout.rdbuf(text.rdbuf())) {}
    ~stdout_capture() { std::cout.rdbuf(previous); }
    stdout_capture(stdout_capture const&) = delete;
    stdout_capture& operator=(stdout_capture const&) = delete;

    // How often `needle` was written.
    int count(std::string const& needle) const
    {
        std::string const all = text.str();
        int n = 0;
        for (std::size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    std::ostringstream text;
    std::streambuf* previous;
};

}  // namespace test_support
