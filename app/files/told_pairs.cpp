/*
 * Remembers, for the life of the process, which mask was paired with which photo in a pair of
 * folders, and finds those pairs again in later listings. keep() turns index pairs into
 * name-and-stamp keys; standing() turns the keys back into indices of the lists it is given, so
 * order and length may differ between calls. Both share one static list, which forget_all()
 * empties.
 */
#include "files/told_pairs.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace told_pairs {

namespace {

struct shot_key {
    QString name;
    same_shot::stamp stamp;
    bool operator<(shot_key const& o) const { return std::tie(name, stamp) < std::tie(o.name, o.stamp); }
};

struct of_folders {
    QString photos_in, masks_in;
    std::map<shot_key, shot_key> mask_of;  // by photo
};

std::vector<of_folders>& kept()
{
    static std::vector<of_folders> folders;
    return folders;
}

// Pairs of this many pairs of folders are kept, the ones asked for last.
constexpr std::size_t folders_kept = 16;

std::optional<shot_key> key_of(shot const& s)
{
    // Without a stamp a file cannot be told from another of its name, so it is neither kept nor
    // matched.
    if (!s.stamp)
        return std::nullopt;
    return shot_key{s.name, *s.stamp};
}

}  // namespace

places standing(QString const& photos_in, QString const& masks_in, std::vector<shot> const& photos,
                std::vector<shot> const& masks)
{
    places found;
    auto const folders = std::find_if(kept().begin(), kept().end(), [&](of_folders const& f) {
        return f.photos_in == photos_in && f.masks_in == masks_in;
    });
    if (folders == kept().end() || folders->mask_of.empty())
        return found;
    std::map<shot_key, std::size_t> mask_at;
    for (std::size_t i = 0; i < masks.size(); ++i)
        if (std::optional<shot_key> const key = key_of(masks[i]))
            mask_at.emplace(*key, i);
    // Results follow the order of `photos`; a pair is left out unless both its files are still
    // listed with the same name and stamp.
    for (std::size_t i = 0; i < photos.size(); ++i) {
        std::optional<shot_key> const key = key_of(photos[i]);
        if (!key)
            continue;
        auto const told = folders->mask_of.find(*key);
        if (told == folders->mask_of.end())
            continue;
        auto const mask = mask_at.find(told->second);
        if (mask != mask_at.end())
            found.emplace_back(i, mask->second);
    }
    return found;
}

void keep(QString const& photos_in, QString const& masks_in, places const& pairs, std::vector<shot> const& photos,
          std::vector<shot> const& masks)
{
    of_folders told{photos_in, masks_in, {}};
    // The indices must lie within `photos` and `masks`; they are not checked here. For a repeated
    // photo key the first pair stays.
    for (auto const& [p, m] : pairs) {
        std::optional<shot_key> const photo = key_of(photos[p]);
        std::optional<shot_key> const mask = key_of(masks[m]);
        if (photo && mask)
            told.mask_of.emplace(*photo, *mask);
    }
    auto& all = kept();
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](of_folders const& f) { return f.photos_in == photos_in && f.masks_in == masks_in; }),
              all.end());
    // The front is the entry kept longest ago, as each keep() appends: a 17th pair of folders
    // pushes out the first.
    if (all.size() >= folders_kept)
        all.erase(all.begin());
    all.push_back(std::move(told));
}

void forget_all()
{
    kept().clear();
}

}  // namespace told_pairs
