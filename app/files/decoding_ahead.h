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

// Everything beside the file's bytes that shapes a decoded picture: a
// picture decoded ahead, handed over or buffered is taken only by a load
// that would decode the file the very same way. A mask shot's decode keeps
// a grey file grey and turns a colour JPEG grey on the way (its loader
// takes only grey): such a picture given to a photo's load would show and
// save the photo without its colours.
struct decode_rule {
    bool mask = false;  // decoded in a mask shot's form
    bool correct_orientation = true;
    // The profile that replaces one without a D50 illuminant, and the switch
    // that skips that test: the settings dialog changes them.
    int non_d50_profile_fallback = 0;
    bool ignore_non_d50_profile = false;

    // The rule a load on this thread decodes under now: in a mask shot's
    // form while the thread keeps grey grey (the mask loaders).
    static decode_rule of_load(bool correct_orientation);
    static decode_rule of(bool mask, bool correct_orientation);
    bool operator==(decode_rule const& other) const;
    bool operator!=(decode_rule const& other) const { return !(*this == other); }
};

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

    // The picture of `path` from any batch decoding or holding it under the
    // rule of a load on this thread (decode_rule::of_load), once decoded,
    // when the file is unchanged: true, and `into` has it (`read_as`, when
    // given, the file as it was read). False when no batch has it so (or it
    // could not be decoded, or the file changed). A picture of the path
    // decoded under another rule (the other kind of shot, the orientation
    // or profile rule of before) is never given.
    static bool take(QString const& path, bool correct_orientation, photo_image& into,
                     file_state* read_as = nullptr);
    // The file as a batch found it before reading it, for a shot of `path`
    // it decodes or holds.
    static std::optional<file_state> state_of(QString const& path);

private:
    struct job {
        shot_to_decode shot;
        decode_rule rule;
        file_state before;
        photo_image picture;
        std::thread thread;
    };
    std::vector<std::unique_ptr<job>> jobs;
};

}  // namespace image_file_loading
