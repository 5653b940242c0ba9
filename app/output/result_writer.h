#pragma once
// Writing a composed result: its formats, in order, each through the image
// writer (the encoder, the one atomic file writer, the metadata through
// exiftool). A save writes on the GUI thread (write_formats); the folder
// export hands the result to a result_writer instead, which writes it on a
// thread of its own while the window steps to the next subject, its
// metadata through the background exiftool (as the side files are).
//
// What a user or a peer sees of a save (the failure box, the "ImageSaved"
// notice, the progress step) happens only on the GUI thread, when the
// window collects a finished result.

#include <vg/image/image_unified.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace output {

// One file of a result.
struct result_format {
    QString name;  // full path, extension included
    int quality = 0;
    vg::save_libraries library = vg::save_libraries::freeimage;
    // PNG and TIFF keep the alpha. JPEG has none, and BMP results carry
    // none a reader takes: those are written flattened onto white.
    bool keeps_alpha = true;
    // Why this file must not be written (it is a loaded shot); empty otherwise.
    QString refused;
};

// A composed result and what became of its writing.
struct save_job {
    // The full-size render. Its pixels may be the result's own (a result of
    // the render's size shares them rather than copying them): it must live
    // as long as the result.
    vg::image_unified<vg::image_crossbreed> composite;
    vg::image_unified<vg::image_freeimage> result;
    std::vector<result_format> formats;
    // The saving dialog's cancel flag, looked at after every format but the
    // last; null when there is no dialog.
    std::atomic<bool> const* cancel = nullptr;

    bool all_written = true;
    // Stopped at a cancel check: no notice and no progress step follow.
    bool cancelled = false;
    // The folder of the format that failed, and the reason.
    QString failed_folder;
    QString failure_reason;
};

// Writes the job's formats in order; the first failure ends it (later
// formats are not tried).
void write_formats(save_job& job);

// A thread that writes one job at a time.
class result_writer {
public:
    result_writer();
    // Lets a job in flight finish first.
    ~result_writer();
    result_writer(result_writer const&) = delete;
    result_writer& operator=(result_writer const&) = delete;

    // Hands a job over. The previous one must have been collected.
    void start(std::unique_ptr<save_job> job);
    // The job handed over last, once it is written (waiting for it, while
    // events other than user input run); null when none is outstanding.
    std::unique_ptr<save_job> collect();
    // A job is handed over and not yet collected.
    bool outstanding() const;

private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<save_job> job_;
    bool written_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace output
