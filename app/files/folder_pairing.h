#pragma once
// How the shots of the photo and mask folders pair into subjects, worked out
// from one listing of each folder taken at one moment. Every way a subject
// is chosen (a step, a thumbnail, the delete's next subject, the read-ahead,
// the folder export, the hot folder) goes by these pairs, so none ever cuts
// one subject's photo with another's mask shot.
//
// The pairs are the alignment of pairing_rule.h: each camera's shots in the
// order it took them (its counter, its clock), paired where the kinds of
// evidence at hand agree (the offset between the clocks as the session
// shows it, the counters, names made after the photo's, places in whole
// folders); where two readings remain, the shots in question have no
// partner and are named, and every other subject pairs all the same.
//
// Pairs once told are kept by what their shots hold (told_pairs.h) and
// stand when a shot lands: the newest photo waiting for its mask shot has no
// partner, and the subjects before it keep theirs. The pairing of folders
// unchanged since is not worked out again (pairing_kept.h).

#include <QString>

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

struct folder_pairs {
    std::vector<std::pair<QString, QString>> pairs;  // photo, mask shot; in photo listing order
    // The shots no partner could be told for, in listing order: the photos
    // first, then the mask shots (one folder: its shots).
    std::vector<QString> unpaired;
    std::size_t unpaired_photos = 0;  // how many of `unpaired` are photos
    // Paired by place: every k-th photo with the k-th mask shot of the
    // listings (one folder: two by two). A step moves photo and mask shot
    // each by their places, as whole folders always have.
    bool by_place = false;
    bool shared_folder = false;
    std::size_t photos_listed = 0;
    std::size_t masks_listed = 0;
};
folder_pairs pair_separate_folders(std::set<QString> const& photos, std::set<QString> const& masks);
folder_pairs pair_shared_folder(std::set<QString> const& listing);

// Where a step from the subject shown (`photo`, `mask`) goes among `pairs`:
// to the neighbouring pair, wrapping at both ends. From a window without a
// subject (its fields hold folders) or a subject that is not one of the
// pairs (a shot gone), to the first pair after the photo's place in the
// listing (backwards: the last before it), wrapping. No pairs: no step.
struct paired_step {
    QString photo;  // empty: no step
    QString mask;
    // Shots without a partner that the step goes past, in the order met
    // (photos first).
    std::vector<QString> unpaired;
};
paired_step step_among_pairs(folder_pairs const& pairs, QString const& photo, QString const& mask, bool backwards);

// The pairs among shots landing in the hot folder. `taken` are the
// subjects it took up last in these folders (photo, mask shot; oldest
// first): they show the session's own order and delay, and the new shots
// (`photos`, `masks`; one folder: `photos` holds them all) pair with the
// same evidence a step's pairing goes by. A lost transfer costs its own
// subject only. `named_alike`: the folders name a subject's two shots alike
// (folders_name_subjects_alike), so a pair's names must agree. The pairs of
// new shots only, in the order they were taken.
std::vector<std::pair<QString, QString>> pair_arrivals(std::vector<std::pair<QString, QString>> const& taken,
                                                       std::vector<QString> const& photos,
                                                       std::vector<QString> const& masks, bool shared,
                                                       bool named_alike = false);

// Whether two folders name a subject's photo and mask shot alike as a rule
// (most names of one found in the other), and not as two bodies of one
// make whose counters meet would (the names alone at opposite ends).
bool folders_name_subjects_alike(std::set<QString> const& photos, std::set<QString> const& masks);

// How often a pairing was worked out rather than taken from folders
// unchanged since; forgets the pairs told and the pairings kept.
std::size_t folder_pairings_worked_out();
void forget_told_pairs();
