#pragma once
// Pairs once told, kept for as long as the program runs: when a shot lands
// later (the newest photo waiting for its mask shot), the subjects told
// before keep their shots, and an arrangement the shots cannot tell by
// themselves (a shot missing at the end of evenly paced subjects) is told
// by what was seen before it.
//
// A shot is kept by what it holds, not by the numbers a drive hands out: its
// name in its folder with its size and modification time (same_shot.h). A
// card put in again, on another device number or with its files numbered
// anew, keeps its pairs; a shot written anew (another time) or another shot
// under the name does not. The pairs are kept per pair of folders, by the
// folders' paths: a folder back at its place holding the same shots is the
// same folder.

#include "files/same_shot.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace told_pairs {

// A shot of a listing as it is now: its name and, where it could be looked
// at, its stamp.
struct shot {
    QString name;
    std::optional<same_shot::stamp> stamp;
};

using places = std::vector<std::pair<std::size_t, std::size_t>>;

// The pairs told before of the folders `photos_in` and `mask_in` (their
// paths; the same for one folder) whose shots both stand in these lists,
// as places in them.
places standing(QString const& photos_in, QString const& masks_in, std::vector<shot> const& photos,
                std::vector<shot> const& masks);

// Keeps `pairs` (places in the lists) as the pairs told of those folders,
// in place of those told before.
void keep(QString const& photos_in, QString const& masks_in, places const& pairs, std::vector<shot> const& photos,
          std::vector<shot> const& masks);

void forget_all();

}  // namespace told_pairs
