#include "files/side_file_writer.h"

#include "files/brush_record.h"

#include <vg/core/event_wait.h>
#include <vg/core/global_storage.h>
#include <vg/core/scoped_timer.h>
#include <vg/metadata/exiftool.h>
#include <vg/widgets/message_box.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <new>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

namespace brush_file {

struct side_file_writer::job {
    QString path;
    QString key;
    grey_plane brush_layer;
    grey_plane mask_plane;
    bool with_picture = false;
    bool with_mask_plane = false;
    std::string description;
    shot_place beside;
    bool attended = false;
    vg::scoped_timer::clock::time_point asked;
};

namespace {

QString key_of(QString const& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool on_gui_thread()
{
    QCoreApplication const* const app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

// A person acted for this write and can be told of its failure in a box.
bool asked_by_a_person()
{
    return on_gui_thread() && !vg::message_box::unattended() &&
           !vg::global_storage<std::string, bool>::get("in_remote_mode", false);
}

QString failure_text(QString const& path, QString const& reason)
{
    return QCoreApplication::translate("MainWindow",
                                       "The brush strokes and settings of this picture could not be saved in its "
                                       "side file:\n\"%1\"\n%2\nThe file on the drive holds what it held before.")
        .arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

side_file_writer::side_file_writer() : reports_(std::make_unique<QObject>())
{
    // Reports run on the GUI thread, and end with this writer.
    if (QCoreApplication* const app = QCoreApplication::instance())
        reports_->moveToThread(app->thread());
}

side_file_writer::~side_file_writer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    // The thread ends once its queue is empty.
    if (thread_.joinable())
        thread_.join();
}

template <class Done>
void side_file_writer::wait_until(std::unique_lock<std::mutex>& lock, Done done, bool events)
{
    if (events && on_gui_thread())
        vg::wait_serving_events(lock, changed_, done);
    else
        changed_.wait(lock, done);
}

namespace {

// Where the side file asked for at `path` goes now: beside its shot where
// that lies when its folder has moved since. The window checked `path` when
// it asked; a shot found nowhere now is written there as asked (the
// writer's thread may not see every mount the window's thread saw), unless
// its folder is there and holds another picture under its name now (the
// shot written over or made anew meanwhile): empty then.
QString side_file_now(QString const& path, shot_place const& beside, QString* reason)
{
    QString const folder = QFileInfo(path).absolutePath();
    if (!beside.known() || beside.is_its_folder(folder))
        return path;
    QString const shot = beside.path_now(reason);
    if (!shot.isEmpty())
        return side_file_path(shot);
    return beside.lost_from_its_folder(folder) ? QString() : path;
}

// The folder of a side file's path, to tell one place from another.
QString folder_of(QString const& path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

// Strokes that could not land beside their shot, its folder moving on and
// on: kept aside beside the shot where it lies now, else among the
// program's own files. The kept file's path, or empty when even that
// failed.
QString keep_aside(QString const& path, grey_plane const* brush_layer, grey_plane const* mask_plane,
                   std::string const& description, shot_place const& beside)
{
    QStringList places;
    QString const shot = beside.path_now(nullptr);
    if (!shot.isEmpty())
        places << kept_strokes_path(side_file_path(shot));
    QString const own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!own.isEmpty() && QDir().mkpath(own + QStringLiteral("/kept strokes")))
        places << kept_strokes_path(own + QStringLiteral("/kept strokes/") + QFileInfo(path).fileName());
    for (QString const& kept : places) {
        QString why;
        if (write_side_file(kept, brush_layer, mask_plane, description, &why))
            return kept;
    }
    return QString();
}

// write_side_file beside the shot where it lies now. A write that failed
// because the shot's folder moved meanwhile (exiftool was given the path
// the folder had) follows the shot: it is made again where the shot lies
// now, until it lands or the folder has kept moving for follow_limit.
bool write_beside(QString const& path, grey_plane const* brush_layer, grey_plane const* mask_plane,
                  std::string const& description, QString* reason, shot_place const& beside)
{
    QString target = side_file_now(path, beside, reason);
    if (target.isEmpty()) {
        qWarning("Side file %s not written: %s; the file on the drive is unchanged.", qUtf8Printable(path),
                 qUtf8Printable(*reason));
        return false;
    }
    shot_place const* const place = beside.known() ? &beside : nullptr;
    if (write_side_file(target, brush_layer, mask_plane, description, reason, place))
        return true;
    if (place == nullptr)
        return false;
    // The folder may have moved while the file was written, to stay away
    // or to come back under its name before the failure was seen (renamed
    // away and back while exiftool wrote), and may move again while the
    // write is made once more. Where the shot lies where the write failed,
    // the write is made once more only: the failure may have been the
    // drive's own (full, read-only), and would come again.
    auto const until = std::chrono::steady_clock::now() + side_file_writer::follow_limit;
    QString failed_in = folder_of(target);
    bool again_in_place = false;
    for (;;) {
        QString shot;
        QString problem;
        for (;;) {
            shot = beside.path_now(&problem);
            // Found, or its very folder holds another picture now: the
            // shot will not come back.
            if (!shot.isEmpty() || beside.lost_from_its_folder(QFileInfo(path).absolutePath()) ||
                std::chrono::steady_clock::now() >= until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (shot.isEmpty()) {
            if (beside.lost_from_its_folder(QFileInfo(path).absolutePath())) {
                *reason = problem;
                return false;
            }
            break;
        }
        target = side_file_path(shot);
        if (folder_of(target) == failed_in) {
            if (again_in_place)
                return false;
            again_in_place = true;
        }
        qInfo("Side file %s: its picture's folder moved while it was written; writing it again at %s.",
              qUtf8Printable(path), qUtf8Printable(target));
        if (write_side_file(target, brush_layer, mask_plane, description, reason, place))
            return true;
        failed_in = folder_of(target);
        if (std::chrono::steady_clock::now() >= until)
            break;
    }
    // Moved on and on: the strokes are not lost for that.
    QString const kept = keep_aside(path, brush_layer, mask_plane, description, beside);
    if (kept.isEmpty()) {
        qWarning("Side file %s not written: its picture's folder kept moving while it was written, and its strokes "
                 "could not be kept aside either.",
                 qUtf8Printable(path));
        return false;
    }
    qWarning("Side file %s not written: its picture's folder kept moving while it was written; its strokes are "
             "kept in %s.",
             qUtf8Printable(path), qUtf8Printable(kept));
    *reason = QStringLiteral("its picture's folder kept moving while it was written; its strokes and settings are "
                             "kept in \"%1\"")
                  .arg(QDir::toNativeSeparators(kept));
    return false;
}

}  // namespace

void side_file_writer::keep_back(QString const& path, QString const& reason)
{
    qWarning("Side file %s not written: %s; the file on the drive is unchanged.", qUtf8Printable(path),
             qUtf8Printable(reason));
    note_result(path, false, reason, asked_by_a_person());
}

void side_file_writer::write(QString const& path, grey_plane const* brush_layer, grey_plane const* mask_plane,
                             std::string description, shot_place const& beside)
{
    QString const key = key_of(path);
    bool const packed = brush_layer != nullptr && mask_plane != nullptr && needs_packed_form(*mask_plane);
    grey_plane const* const file_mask = packed ? mask_plane : nullptr;
    auto const path_done = [this, &key] { return pending_.count(key) == 0; };
    bool const attended = asked_by_a_person();
    auto const write_here = [&](grey_plane const* brush, grey_plane const* mask, std::string const& text) {
        QString reason;
        bool const written = write_beside(path, brush, mask, text, &reason, beside);
        note_result(path, written, reason, attended);
    };

    // No events run while a write is asked: one run meanwhile could ask
    // for another and overtake this one.
    std::unique_lock<std::mutex> lock(mutex_);
    if (!in_background_) {
        wait_until(lock, path_done, false);
        lock.unlock();
        write_here(brush_layer, file_mask, description);
        return;
    }
    if (brush_layer != nullptr) {
        wait_until(lock, [this] { return !planes_held_; }, false);
        planes_held_ = true;
    }
    lock.unlock();

    auto asked = std::make_unique<job>();
    asked->asked = vg::scoped_timer::clock::now();
    try {
        if (brush_layer != nullptr) {
            asked->brush_layer = *brush_layer;
            asked->with_picture = true;
            if (file_mask != nullptr) {
                asked->mask_plane = *file_mask;
                asked->with_mask_plane = true;
            }
        }
    } catch (std::bad_alloc const&) {
        // No room for the copies: written from the caller's planes, here and
        // now, after the writes of this path asked before.
        asked.reset();
        lock.lock();
        planes_held_ = false;
        changed_.notify_all();
        wait_until(lock, path_done, false);
        lock.unlock();
        write_here(brush_layer, file_mask, description);
        return;
    }
    asked->path = path;
    asked->key = key;
    asked->description = std::move(description);
    asked->beside = beside;
    asked->attended = attended;

    lock.lock();
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (std::system_error const&) {
            // No thread to be had (nothing is pending without one): written
            // here and now, as before there was a writer.
            planes_held_ = false;
            lock.unlock();
            write_here(asked->with_picture ? &asked->brush_layer : nullptr,
                       asked->with_mask_plane ? &asked->mask_plane : nullptr, asked->description);
            return;
        }
    }
    queue_.push_back(std::move(asked));
    ++pending_[key];
    lock.unlock();
    changed_.notify_all();
}

void side_file_writer::run()
{
    vg::exiftool_lane_scope const lane(vg::exiftool_lane::background);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !queue_.empty() || stop_; });
        if (queue_.empty())
            return;
        std::unique_ptr<job> next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();

        vg::scoped_timer timer("write_side_file", false);
        timer.start = next->asked;
        timer.lap("queued");
        if (test_seam_before_write)
            test_seam_before_write(next->path);
        QString reason;
        bool written = false;
        try {
            // Where its shot lies now: its folder may have been moved or
            // replaced since the write was asked.
            written = write_beside(next->path, next->with_picture ? &next->brush_layer : nullptr,
                                   next->with_mask_plane ? &next->mask_plane : nullptr, next->description, &reason,
                                   next->beside);
        } catch (std::exception const& e) {
            // The thread goes on with the next write.
            reason = QString::fromLocal8Bit(e.what());
            qWarning("Side file %s not written: %s; the file on the drive is unchanged.", qUtf8Printable(next->path),
                     e.what());
        }
        // Kept before the write counts as ended: whoever waits for it finds
        // its failure there.
        note_result(next->path, written, reason, next->attended);
        // In one piece, past std::cout: a window's timers may be writing
        // there (or into a stream a benchmark put in its place) meanwhile.
        std::ostringstream report;
        timer.write_report(report, vg::scoped_timer::clock::now());
        std::string const text = report.str();
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);

        QString const key = next->key;
        bool const held_planes = next->with_picture;
        // The planes go before another write may copy its own.
        next.reset();
        lock.lock();
        if (--pending_[key] == 0)
            pending_.erase(key);
        if (held_planes)
            planes_held_ = false;
        changed_.notify_all();
    }
}

void side_file_writer::wait_for(QString const& path)
{
    QString const key = key_of(path);
    std::unique_lock<std::mutex> lock(mutex_);
    wait_until(lock, [this, &key] { return pending_.count(key) == 0; }, true);
}

void side_file_writer::wait_for_all()
{
    // Failures that end while this waits are told together after it, in
    // one box, not one box each as the wait lets their reports run.
    bool const gui = on_gui_thread();
    bool const held_before = reports_held_;
    if (gui)
        reports_held_ = true;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_until(lock, [this] { return pending_.empty(); }, true);
    }
    // Whoever waits for all (closing among them) may be the last chance to
    // tell of a failure before the window goes.
    if (gui) {
        reports_held_ = held_before;
        report_failures();
    }
}

void side_file_writer::note_result(QString const& path, bool written, QString const& reason, bool attended)
{
    if (written || !attended)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.push_back({path, reason});
    }
    schedule_report(0);
}

void side_file_writer::schedule_report(int delay_ms)
{
    if (QCoreApplication::instance() == nullptr)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (report_scheduled_)
            return;
        report_scheduled_ = true;
    }
    auto const report = [this] {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            report_scheduled_ = false;
        }
        // Another box open (the user is answering it) or work nobody
        // watches: told a little later, one box at a time.
        bool const widgets = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        if ((widgets && QApplication::activeModalWidget() != nullptr) || vg::message_box::unattended() || reporting_ ||
            reports_held_) {
            bool left;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                left = !failures_.empty();
            }
            if (left)
                schedule_report(200);
            return;
        }
        report_failures();
    };
    // From the writer's thread: to the GUI thread's queue.
    QObject* const context = reports_.get();
    QMetaObject::invokeMethod(
        context, [context, delay_ms, report] { QTimer::singleShot(delay_ms, context, report); }, Qt::QueuedConnection);
}

void side_file_writer::hold_reports(bool held)
{
    reports_held_ = held;
    bool waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = !failures_.empty();
    }
    if (!held && waiting)
        schedule_report(0);
}

void side_file_writer::report_before_closing()
{
    bool const held = reports_held_;
    reports_held_ = false;
    report_failures();
    reports_held_ = held;
}

void side_file_writer::report_failures()
{
    if (!on_gui_thread() || reporting_ || reports_held_ || vg::message_box::unattended())
        return;
    // Without widgets there is nobody to show a box to: the warnings said it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::lock_guard<std::mutex> lock(mutex_);
        failures_.clear();
        return;
    }
    reporting_ = true;
    for (;;) {
        std::deque<failure> told;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            told.swap(failures_);
        }
        if (told.empty())
            break;
        QStringList texts;
        for (failure const& f : told)
            texts << failure_text(f.path, f.reason);
        // Failures that end while this box is open follow in the next one.
        vg::message_box::critical(nullptr, QCoreApplication::translate("MainWindow", "Error: Side file not written"),
                                  texts.join(QStringLiteral("\n\n")));
    }
    reporting_ = false;
}

bool side_file_writer::pending(QString const& path) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.count(key_of(path)) > 0;
}

void side_file_writer::set_in_background(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    in_background_ = on;
}

QString kept_strokes_path(QString const& side_file)
{
    QFileInfo const info(side_file);
    QString const stem = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                         QStringLiteral(" (strokes kept ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh.mm.ss"));
    QString candidate = stem + QStringLiteral(").brush");
    for (int n = 2; QFileInfo::exists(candidate) || side_files().pending(candidate); ++n)
        candidate = stem + QStringLiteral(" %1).brush").arg(n);
    return candidate;
}

side_file_writer& side_files()
{
    static side_file_writer writer;
    return writer;
}

}  // namespace brush_file
