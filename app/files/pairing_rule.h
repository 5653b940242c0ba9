#pragma once
// Which photo goes with which mask shot, told from what the shots show of
// themselves: their names and the times they were taken. No file is read
// here; folder_pairing.h gathers the shots of the folders and keeps what
// was told.
//
// Each camera took its own shots in an order of its own (its counter, its
// clock), and a subject is a photo with the mask shot taken with it, so the
// pairs are an alignment of the two sequences in which shots may be left
// alone (lost, strays, a shot still to land). The alignment is scored by
// every kind of evidence at hand, each where it can be trusted:
//   - the times: one camera's times between its own shots carry no clock
//     offset, so the offset between the two clocks (mask shot's time minus
//     photo's) stays the same from one pair to the next, within the noise
//     the session itself shows; it may drift, and it may jump once (a clock
//     set an hour on), at a capped cost. Times written by a copy at an even
//     pace tell nothing and are not used;
//   - the counters in the names: a shot lost on the way leaves a hole in
//     its camera's counter, and the other camera's counter steps over it
//     too;
//   - the names: a mask shot named after its photo (s3.jpg and s3_mask.png,
//     "anna" in both folders) is that photo's; two bodies of one make name
//     their shots alike by chance (IMG_0103 in both folders, three subjects
//     apart), so names alike of a shared counter only choose among readings
//     the other evidence finds equally good;
//   - places: as many photos as mask shots pair by place, in the order the
//     cameras took them, unless the evidence puts a pair elsewhere;
//   - every shot left alone costs.
// A pair is told only where every reading without it costs clearly more;
// where two readings remain, the shots in question are left alone, and the
// rest is told all the same. Pairs told before are kept as they stand.
//
// One folder holding photo 1, mask shot 1, photo 2, ... is the same
// alignment of consecutive shots: the delay from a photo to its mask shot
// stays the same, names (s3_a, s3_b) tell, a lost shot leaves a hole in the
// counter.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pairing_rule {

struct shot {
    QString name;  // the file name, without its folder
    std::optional<std::int64_t> time_ns;  // when it was taken or written; none when unknown
};

// Places of a photo and its mask shot in the lists given (one folder: the
// places of its two shots in the one list).
struct pair {
    std::size_t photo = 0;
    std::size_t mask = 0;
    bool operator==(pair const& o) const { return photo == o.photo && mask == o.mask; }
    bool operator<(pair const& o) const { return photo < o.photo || (photo == o.photo && mask < o.mask); }
};

struct options {
    // The shots landed in a watched folder as they were written, on this
    // machine's clock: at a studio's pace a subject's two shots lie nearer
    // each other than half the gap to the next subject. Used only where no
    // pair told before shows the session's own delay.
    bool arrivals = false;
    // The folders name a subject's two shots alike throughout (the hot
    // folder tells from its whole listings): names alike count, and a pair
    // whose names differ is none.
    bool named_alike = false;
};

struct reading {
    std::vector<pair> pairs;  // ordered by the photo's place
    // Whether the times of the shots took part: the same names with other
    // times may pair otherwise.
    bool by_times = false;
};

// Pairs of two folders; `told` are kept.
reading pair_two_folders(std::vector<shot> const& photos, std::vector<shot> const& masks,
                         std::vector<pair> const& told, options const& = {});

// Pairs of one folder holding both shots of each subject; the first of a
// pair (in the order taken) is the photo.
reading pair_one_folder(std::vector<shot> const& shots, std::vector<pair> const& told, options const& = {});

}  // namespace pairing_rule
