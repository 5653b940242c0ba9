#pragma once
// Whether the shots of a folder changed since the pairing of its subjects
// was worked out, as the kernel tells it.
//
// The pairing of two day folders of 5,000 shots each is kept between steps;
// where it went by the shots' times, it stands only while every shot is the
// very shot it was. Looking at each shot on every step (10,000 stats) would
// cost a step nearly what the pairing itself costs. Where a folder lies on a
// drive whose every change this machine's kernel makes and tells, a count of
// what it told of the folder's shots (image files written, touched, made,
// removed, renamed) takes the place of that look: an unchanged count is an
// unchanged folder. Side files, temporaries and subfolders are no shots: the
// side file every step writes leaves the count as it is.
//
// The count follows the folder the name gives at the moment it is asked
// (its inode): another folder put under the name has a count of its own, and
// a folder followed anew never gives a count given before.
//
// GUI thread only, as the pairing that asks.

#include <QString>

#include <cstdint>
#include <optional>

namespace shot_changes {

// The count of the folder the name `folder` gives now; none where the
// kernel does not tell every change made there (a network share, a
// user-space filesystem such as a FUSE card reader), or where the folder
// cannot be followed (no folder there, the kernel's limit of watches met).
std::optional<std::uint64_t> count(QString const& folder);

}  // namespace shot_changes
