#pragma once
// Photos and mask shots decoded on threads of their own, ahead of the loads
// that take them: a subject's photo and mask shot side by side instead of
// one after the other, and, while the user looks at a subject, the next one
// of the folder, so that the next step finds it decoded.
//
// A load of one of the shots (decode_from_drive) waits for that shot alone
// and takes its picture while the file is unchanged since its bytes were
// read; pictures no load asks for go with the next batch or drop(). One
// batch (a photo and its mask shot) is decoded or held at a time: the
// memory of one subject beyond the one shown. GUI thread only.

#include "files/image_file_loading.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace image_file_loading {

struct shot_to_decode {
    QString path;
    bool mask = false;  // grey, as the mask loader decodes it
};

class decoding_ahead {
public:
    decoding_ahead();
    ~decoding_ahead();
    decoding_ahead(decoding_ahead const&) = delete;
    decoding_ahead& operator=(decoding_ahead const&) = delete;

    // Starts decoding each shot on a thread of its own; a batch still
    // running or held is dropped first. An empty path, a folder, or a shot
    // for which no thread can be started is left to its load.
    void start(std::vector<shot_to_decode> const& shots, bool correct_orientation);

    // Waits for the batch and gives a picture for each shot of start(), in
    // its order, with the file as it was before its bytes were read: empty
    // where a shot was left to its load, could not be decoded or changed
    // meanwhile.
    struct decoded {
        photo_image picture;
        file_state before;
    };
    std::vector<decoded> finish();

    // Waits for the batch and lets it go.
    void drop();

    // Whether a batch is running or held.
    bool busy() const { return !jobs.empty(); }
    // Whether the batch holds (or decodes) `path`.
    bool holds(QString const& path) const;

    // The picture of `path` from any batch decoding or holding it, once
    // decoded, when the file is unchanged and it was decoded under the
    // orientation rule `correct_orientation`: true, and `into` has it
    // (`read_as`, when given, the file as it was read). False when no batch
    // has it (or it could not be decoded, the file changed, or the rule has
    // changed since).
    static bool take(QString const& path, bool correct_orientation, photo_image& into,
                     file_state* read_as = nullptr);
    // The file as a batch found it before reading it, for a shot of `path`
    // it decodes or holds.
    static std::optional<file_state> state_of(QString const& path);

private:
    struct job {
        shot_to_decode shot;
        file_state before;
        photo_image picture;
        std::thread thread;
    };
    std::vector<std::unique_ptr<job>> jobs;
    bool correct_orientation = true;
};

}  // namespace image_file_loading
