#pragma once
// The pairing of folders unchanged since it was worked out.
//
// A step, the thumbnail strip and the read-ahead ask for the pairing of the
// same folders again and again; where the folders are the same folders
// (device and inode) and their listings the same, the pairing worked out
// last stands. Where it went by what the shots are (their times, the pairs
// told before), that is part of it too: the pairing kept also holds what
// each shot was, and is taken only while every shot is still that, known
// without a look at any shot where the kernel told nothing of either
// folder's shots since (shot_changes.h), else by one look at each.

#include "files/folder_pairing.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace pairing_kept {

// What a shot is now: its device and inode, with its size and modification
// time. A shot written again, or another file given its inode number, is
// another shot.
struct shot_now {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t time_ns = 0;
    bool named_elsewhere = false;  // it has a second name (a hard link)

    bool operator==(shot_now const& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && time_ns == o.time_ns;
    }
    bool operator!=(shot_now const& o) const { return !(*this == o); }
};

// Each shot of the lists, looked at once (none where it is gone).
std::vector<std::optional<shot_now>> look_at(std::vector<QString> const& shots);

// The pairing kept for these listings (one folder: `masks` empty and
// `shared` set), none when they or their shots changed since.
folder_pairs const* find(bool shared, std::set<QString> const& photos, std::set<QString> const& masks);

// Keeps a pairing worked out from these listings. `by_what_shots_are`: it
// went by the shots' times or the pairs told before, and `shots_then` holds
// what each shot was when it looked (photos, then mask shots).
void keep(bool shared, std::set<QString> const& photos, std::set<QString> const& masks, folder_pairs const& pairs,
          bool by_what_shots_are, std::vector<std::optional<shot_now>> const& shots_then);

void forget_all();

}  // namespace pairing_kept
