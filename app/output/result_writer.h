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
//
// While a subject that will be saved when it is left is shown unchanged,
// its result may be encoded ahead (an encode-only job: nothing written,
// nothing reported). A later save of the same result, which its
// fingerprint tells, writes those bytes instead of encoding again.

#include "output/export_folder.h"

#include <vg/image/image_unified.h>

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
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

    bool operator==(result_format const& other) const;
};

struct save_job;

// Everything a result's files are made of: its formats, size, colour
// profile and tags, and a checksum pair (CRC-32, Adler-32) of every row of
// pixels. Two results with equal fingerprints give the same files.
struct result_fingerprint {
    std::vector<result_format> formats;
    int width = 0;
    int height = 0;
    unsigned bits = 0;
    QByteArray profile;
    vg::exif_tag_map tags;
    std::vector<std::uint64_t> rows;

    bool operator==(result_fingerprint const& other) const;
};
result_fingerprint fingerprint_of(save_job& job);

// A result whose one file to write is a PNG of the codec (the default
// setting): the kind that can be encoded ahead.
bool can_encode_ahead(save_job const& job);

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

    // Encoded ahead: `prepared` becomes the file of the one format to
    // write, and nothing is written or reported.
    bool encode_only = false;
    result_fingerprint fingerprint;  // of an encode-only job
    // That format's file, encoded ahead (or taken over from an encode-only
    // job with the same fingerprint); null when encoding failed or was not
    // possible, or when the result is encoded as it is written.
    std::unique_ptr<vg::prepared_save> prepared;

    // The photo the result is of: a word that it was not saved names it.
    QString photo;
    // The export folder the files go into, as the save (or the folder
    // export) found it when it started; not known for a target the person
    // chose. The files are written into that very folder or not at all.
    export_folder folder;
    // Why the folder must not be written into (a mount point with nothing
    // mounted on it); empty otherwise.
    QString folder_refused;
    // The folder under the path was not that folder when the files were
    // to be written: nothing was written.
    bool folder_lost = false;
    // The folder left its path while the files were written: they are in
    // the folder, wherever it went (their tags may not be, when exiftool
    // wrote them by the path).
    bool folder_moved = false;
    // Times a folder export handed the job over again once its folder was
    // back.
    int rewrites = 0;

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
    // The job handed over is done: collect() returns it at once.
    bool written() const;
    // The job handed over is an encode-only one and it is done: the window
    // may collect it at any time, as it is nobody else's to report.
    bool encoded_ahead_waiting() const;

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
