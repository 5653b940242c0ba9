#pragma once
// Side files written on a thread of their own: the window leaves a subject
// without waiting for its side file. It hands over the path, the record's
// text and copies of the planes the picture is made of; the writer thread
// runs write_side_file with them (the same bytes, the same temporary file,
// fsyncs and rename, the same warnings), its exiftool commands on the
// background lane so that the next subject's tag reads do not queue behind
// them.
//
// Order: writes run one at a time in the order they were asked, so the
// writes of one path land in that order. Whoever reads a side file waits
// for the writes of that path first (wait_for); whoever ends the work
// (closing, quitting, the end of a folder export) waits for all of them.
//
// A shot's folder that moves while its side file is written (renamed away
// and back by a tethering program, say): the write follows the shot where
// it lies now and is made again, until it lands, for a few seconds at
// most; then its strokes are kept aside (kept_strokes_path) where the shot
// lies then, else among the program's own files, and the log says where.
//
// Failures: a write that fails is logged (write_side_file's warning). When
// it was asked where a person acts (on the GUI thread, outside a
// vg::message_box::unattended_scope and remote mode) the person is also
// told in one box naming the file and the reason, soon after on the GUI
// thread, once no other box is open and no unattended work runs, or at the
// latest in wait_for_all (closing waits there). Each failure is told once.
//
// Memory: the planes of one write at most are held. A write with a picture
// asked while another one's planes are queued or being written waits until
// that one is on the drive (it takes about as long as a step, so stepping
// rarely waits, and then for the rest of one write); writes of the record
// alone hold no planes and never wait.

#include "files/side_file.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace brush_file {

class side_file_writer {
public:
    side_file_writer();
    // Writes everything asked first.
    ~side_file_writer();
    side_file_writer(side_file_writer const&) = delete;
    side_file_writer& operator=(side_file_writer const&) = delete;

    // Asks for write_side_file(path, brush_layer, mask_plane, description),
    // with copies of the planes (the mask plane only when the file holds
    // it). The caller's planes are free again when this returns. With a
    // known `beside` (the shot the side file belongs to), the file is
    // written beside that shot where it lies when the write is taken up,
    // or kept back (a failure like any other) when it lies nowhere.
    void write(QString const& path, grey_plane const* brush_layer, grey_plane const* mask_plane,
               std::string description, shot_place const& beside = shot_place());

    // A side file that is not written at all: its shot is nowhere to be
    // found. Logged and told as a failed write.
    void keep_back(QString const& path, QString const& reason);

    // Return once every write of `path` (of any path) asked so far has
    // ended, on the drive or failed. On the GUI thread events other than
    // user input run meanwhile, as while exiftool is waited for.
    void wait_for(QString const& path);
    void wait_for_all();

    // A write of `path` is asked and has not ended.
    bool pending(QString const& path) const;

    // Tells the person now of the failed writes not told yet (GUI thread;
    // nothing while an unattended scope lives or a box of this writer is
    // open). wait_for_all does this after its wait.
    void report_failures();

    // Held (GUI thread), no box is shown: the window is between two
    // subjects, and a box's event loop there would let in what waits for
    // the change to end. Released, what was held is told.
    void hold_reports(bool held);
    // Tells what is held now, on the GUI thread: the window is about to go,
    // and a report left for later would never be shown.
    void report_before_closing();

    // Off: write() writes at once on the calling thread, as the window did
    // before there was a writer (for comparing the two).
    void set_in_background(bool on);

    // Test seam: runs on the writer's thread before each write it takes up;
    // the program never sets it.
    static inline std::function<void(QString const& path)> test_seam_before_write;
    // Test seam: how long a write follows a shot whose folder keeps moving
    // before its strokes are kept aside; the program keeps the default.
    static inline std::chrono::milliseconds follow_limit{10000};

private:
    struct job;
    struct failure {
        QString path;
        QString reason;
    };

    // After a write ended: a failure of an attended write is kept for the
    // person and its report scheduled on the GUI thread.
    void note_result(QString const& path, bool written, QString const& reason, bool attended);
    void schedule_report(int delay_ms);

    // With `events` on the GUI thread, events other than user input run.
    template <class Done>
    void wait_until(std::unique_lock<std::mutex>& lock, Done done, bool events);
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<job>> queue_;
    // Writes asked and not ended, by absolute path; the one being written
    // included.
    std::map<QString, int> pending_;
    // Planes held by queued or running writes (a write reserves them before
    // it copies).
    bool planes_held_ = false;
    bool in_background_ = true;
    bool stop_ = false;
    // Failed attended writes not told yet; a report is scheduled; a box of
    // this writer is open (GUI thread only).
    std::deque<failure> failures_;
    bool report_scheduled_ = false;
    bool reporting_ = false;
    bool reports_held_ = false;
    std::unique_ptr<QObject> reports_;
    std::thread thread_;
};

// The writer of the program's windows; every side file goes through it.
side_file_writer& side_files();

// A name beside `side_file` that no shot's side file has, for strokes kept
// aside: "NAME (strokes kept DATE TIME).brush", with a number where one of
// that name is there or being written. The strokes kept there are never
// taken for another picture's.
QString kept_strokes_path(QString const& side_file);

}  // namespace brush_file
