#include "output/result_writer.h"

#include <vg/core/scoped_timer.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <new>

namespace output {

void write_formats(save_job& job)
{
    vg::scoped_timer timer("write_formats", true);
    for (std::size_t i = 0; i < job.formats.size(); ++i) {
        result_format const& f = job.formats[i];
        QString reason = f.refused;
        bool written = false;
        if (reason.isEmpty()) {
            try {
                written = job.result.save(f.name, QString(), f.quality, f.library, true, true, false, &reason);
            } catch (std::bad_alloc const&) {
                reason = QCoreApplication::translate("MainWindow", "Not enough memory for an image of this size.");
            }
        }
        timer.lap(QFileInfo(f.name).suffix().toStdString());
        if (!written) {
            job.all_written = false;
            QString folder = QFileInfo(f.name).absolutePath();
            if (!folder.endsWith('/'))
                folder += '/';
            job.failed_folder = folder;
            job.failure_reason = reason;
            return;
        }
        if (i + 1 < job.formats.size() && job.cancel != nullptr && job.cancel->load()) {
            job.cancelled = true;
            return;
        }
    }
}

result_writer::result_writer() : thread_([this] { run(); }) {}

result_writer::~result_writer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void result_writer::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return (job_ && !written_) || stop_; });
        if (job_ && !written_) {
            save_job* const job = job_.get();
            lock.unlock();
            write_formats(*job);
            lock.lock();
            written_ = true;
            changed_.notify_all();
            continue;
        }
        if (stop_)
            return;
    }
}

void result_writer::start(std::unique_ptr<save_job> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        written_ = false;
    }
    changed_.notify_all();
}

std::unique_ptr<save_job> result_writer::collect()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (job_ && !written_) {
        // As a wait for exiftool does: the window's timers and the remote
        // commands are served, the user's input waits.
        lock.unlock();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        lock.lock();
        changed_.wait_for(lock, std::chrono::milliseconds(2), [this] { return !job_ || written_; });
    }
    written_ = false;
    return std::move(job_);
}

bool result_writer::outstanding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return job_ != nullptr;
}

}  // namespace output
