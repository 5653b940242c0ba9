#pragma once
// Collects the Qt log while alive; the lines may come from other threads
// (a worker logs from its own).

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <algorithm>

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

}  // namespace test_support
