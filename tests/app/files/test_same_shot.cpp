// The one rule of the same shot and the same folder (files/same_shot.h),
// case by case, as the drives give the numbers.
#include "files/same_shot.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using file_identity::identity;
using same_shot::verdict;

// The generation is left unset here, which the cases below use for a drive whose generation was
// not read.
identity shot(std::uint64_t device, std::uint64_t inode, std::int64_t size, std::int64_t modified_ns)
{
    identity i;
    i.device = device;
    i.inode = inode;
    i.size = size;
    i.modified_ns = modified_ns;
    return i;
}

// Takes its identity by value, so `loaded` can be given generation 4 in a case below and still
// hold 3 itself.
identity with_generation(identity i, std::uint32_t generation)
{
    i.has_generation = true;
    i.generation = generation;
    return i;
}

// Size and time are the same for every folder made here, so folder cases differ only in device,
// inode and generation.
identity folder(std::uint64_t device, std::uint64_t inode)
{
    identity i = shot(device, inode, 4096, 1);
    i.folder = true;
    return i;
}

}  // namespace

TEST(SameShot, ShotMetAgainUnderItsName)
{
    // Size and time must both match for `same`: device 9 or inode 91 alone changes nothing, while
    // a time one nanosecond later (124 for 123) leaves it to the picture. A generation counts only
    // when both sides have one: 3 against none is `same`, 3 against 4 is not.
    identity const loaded = with_generation(shot(7, 40, 1000, 5'000'000'123), 3);
    struct shot_case {
        char const* label;
        std::optional<identity> now;
        verdict expected;
    };
    shot_case const cases[] = {
        {"the very file", loaded, verdict::same},
        {"the very file, its generation not read", shot(7, 40, 1000, 5'000'000'123), verdict::same},
        {"its card mounted again: another inode", shot(7, 91, 1000, 5'000'000'123), verdict::same},
        {"its card in another reader: another device", shot(9, 40, 1000, 5'000'000'123), verdict::same},
        {"a rating written into it in place", shot(7, 40, 1040, 6'000'000'000), verdict::picture_decides},
        {"a rating written into a new file under its name", shot(7, 92, 1040, 6'000'000'000),
         verdict::picture_decides},
        {"its time alone changed", shot(7, 40, 1000, 5'000'000'124), verdict::picture_decides},
        {"a new file given its inode number, size and time", with_generation(loaded, 4), verdict::picture_decides},
        {"remounted and re-encoded", shot(9, 91, 990, 5'000'000'123), verdict::picture_decides},
        {"a folder under its name", folder(7, 40), verdict::none},
        {"nothing under its name", std::nullopt, verdict::none},
    };
    for (shot_case const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(same_shot::judge(loaded, c.now), c.expected);
    }
}

TEST(SameShot, FolderAtItsPlace)
{
    identity const before = folder(7, 12);
    struct folder_case {
        char const* label;
        identity now;
        // Decides only where the numbers differ: the very folder passes with false here, and a
        // folder with another generation fails with true.
        bool holds_the_same_shots;
        bool expected;
    };
    folder_case const cases[] = {
        {"the very folder", folder(7, 12), false, true},
        {"its card mounted again, holding its shots", folder(7, 30), true, true},
        {"its card in another reader, holding its shots", folder(9, 12), true, true},
        {"its card mounted again, holding other shots", folder(7, 30), false, false},
        {"a new folder given its inode number", with_generation(folder(7, 12), 2), true, false},
    };
    // Used only against a folder that has a generation itself, so the last case compares 1 with 2
    // under equal device and inode; `before` has none to compare.
    identity const told = with_generation(before, 1);
    for (folder_case const& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(same_shot::same_folder(c.now.has_generation ? told : before, c.now, c.holds_the_same_shots),
                  c.expected);
    }
}
