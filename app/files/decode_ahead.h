#pragma once
// Decoding the next subject's photo and mask shot while the window still
// works on the current one: the folder export knows which files its next
// step loads, and starts them here before it saves the current subject.
// The loaders ask here first; what was decoded ahead is handed over only
// when the file is unchanged since, else the loader decodes it itself as it
// always did (and asks the user when it cannot).
//
// One decode per kind at a time, each on a thread of its own, doing what a
// loader does on the GUI thread: the toolkit's load with tags and
// orientation, then the working form (32-bit photo, 8-bit mask). The GUI
// thread only starts, takes and drops.

#include <vg/image/image_unified.h>

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <thread>

class decode_ahead {
public:
    enum kind { photo = 0, mask = 1 };

    struct decoded {
        vg::image_unified<vg::image_freeimage> image;
        QDateTime time;  // the file's modification time
    };

    decode_ahead();
    // Waits for decodes still running.
    ~decode_ahead();
    decode_ahead(decode_ahead const&) = delete;
    decode_ahead& operator=(decode_ahead const&) = delete;

    // Starts decoding `path` as `k`, unless it is decoding or decoded already
    // with the same orientation choice; another file of that kind is dropped.
    void start(QString const& path, kind k, bool correct_orientation);
    // The image of `path` in its working form, when a decode of it was
    // started (waiting for it to end), it succeeded and the file has not
    // changed since it began; nothing otherwise. Either way the slot of that
    // kind is empty afterwards.
    std::optional<decoded> take(QString const& path, kind k, bool correct_orientation);
    // Waits until the decodes started have ended; their pictures stay to
    // be taken.
    void wait();
    // Drops everything (waiting for decodes still running).
    void clear();

private:
    struct job;
    std::unique_ptr<job> jobs_[2];
};
