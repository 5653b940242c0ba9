/*
 * Pairs photo shots with mask shots, from two folders or one shared folder, and steps through the
 * pairs. A listing goes first to pairing_kept; when that has no answer, gather looks at the shots,
 * told_pairs gives the pairs that still stand, pairing_rule reads the pairs from both, and the
 * outcome goes back to told_pairs and pairing_kept for the next call. pair_arrivals uses the same
 * rule for new shots but touches neither store. Inside, pairs are indices into path vectors, and
 * the sorted listings make an index the same as a place in the folder.
 */
#include "files/folder_pairing.h"

#include "files/pairing_kept.h"
#include "files/pairing_rule.h"
#include "files/told_pairs.h"

#include <QFileInfo>

#include <algorithm>
#include <iterator>
#include <optional>

namespace {

// Goes up only when pairing_kept had no answer, so it shows how often the full work was done;
// pair_arrivals does not count.
std::size_t pairings_worked_out = 0;

// The shots of a listing, each looked at once: what it is for the pairing
// kept, its time for the rule, its name and stamp for the pairs told.
struct listed_shots {
    // The four vectors run in step: index i is the same shot in each. The pairs from the rule are
    // such indices, so no vector may be sorted or shortened alone.
    std::vector<QString> paths;
    std::vector<std::optional<pairing_kept::shot_now>> now;
    std::vector<pairing_rule::shot> for_rule;
    std::vector<told_pairs::shot> for_told;
};

listed_shots gather(std::vector<QString> paths)
{
    listed_shots shots;
    // Gives one entry per path, in the same order. An empty entry leaves the shot without time and
    // stamp below, but it keeps its index.
    shots.now = pairing_kept::look_at(paths);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        QString const name = QFileInfo(paths[i]).fileName();
        auto const& now = shots.now[i];
        shots.for_rule.push_back({name, now ? std::optional<std::int64_t>(now->time_ns) : std::nullopt});
        shots.for_told.push_back(
            {name, now ? std::optional<same_shot::stamp>(same_shot::stamp{now->size, now->time_ns}) : std::nullopt});
    }
    // Moved last, because the look at the shots and the loop above still read the paths.
    shots.paths = std::move(paths);
    return shots;
}

QString folder_of(std::vector<QString> const& paths)
{
    // Takes the folder of the first path for all of them, so the paths have to come from one
    // folder; an empty listing gives an empty name.
    return paths.empty() ? QString() : QFileInfo(paths.front()).absolutePath();
}

std::vector<pairing_rule::pair> as_rule_pairs(told_pairs::places const& places)
{
    std::vector<pairing_rule::pair> pairs;
    for (auto const& [p, m] : places)
        pairs.push_back({p, m});
    return pairs;
}

told_pairs::places as_places(std::vector<pairing_rule::pair> const& pairs)
{
    told_pairs::places places;
    for (pairing_rule::pair const& pr : pairs)
        places.emplace_back(pr.photo, pr.mask);
    return places;
}

// What a pairing worked out holds beside its pairs, for the pairing kept.
struct worked_out {
    folder_pairs pairs;
    // Set when times or told pairs had a part in the reading, that is, when the pairs rest on more
    // than the two listings.
    bool by_what_shots_are = false;
    // In listing order; with two folders the photos come first and the masks follow.
    std::vector<std::optional<pairing_kept::shot_now>> shots;
};

worked_out work_out_separate(std::set<QString> const& photo_set, std::set<QString> const& mask_set)
{
    worked_out out;
    folder_pairs& result = out.pairs;
    result.photos_listed = photo_set.size();
    result.masks_listed = mask_set.size();
    listed_shots const photos = gather(std::vector<QString>(photo_set.begin(), photo_set.end()));
    listed_shots const masks = gather(std::vector<QString>(mask_set.begin(), mask_set.end()));
    out.shots = photos.now;
    out.shots.insert(out.shots.end(), masks.now.begin(), masks.now.end());
    QString const photos_in = folder_of(photos.paths);
    QString const masks_in = folder_of(masks.paths);

    std::vector<bool> photo_paired(photos.paths.size(), false), mask_paired(masks.paths.size(), false);
    // With one side empty there is nothing to pair: the told pairs are neither asked nor
    // overwritten, and the other side's shots all end up unpaired.
    if (!photos.paths.empty() && !masks.paths.empty()) {
        told_pairs::places const told = told_pairs::standing(photos_in, masks_in, photos.for_told, masks.for_told);
        pairing_rule::reading const reading =
            pairing_rule::pair_two_folders(photos.for_rule, masks.for_rule, as_rule_pairs(told));
        out.by_what_shots_are = reading.by_times || !told.empty();
        for (pairing_rule::pair const& pr : reading.pairs) {
            result.pairs.emplace_back(photos.paths[pr.photo], masks.paths[pr.mask]);
            photo_paired[pr.photo] = true;
            mask_paired[pr.mask] = true;
        }
        // Whole folders by place, as a step has always moved in them.
        result.by_place = photos.paths.size() == masks.paths.size() && reading.pairs.size() == photos.paths.size() &&
                          std::all_of(reading.pairs.begin(), reading.pairs.end(),
                                      [](pairing_rule::pair const& pr) { return pr.photo == pr.mask; });
        // The pairs just read become told pairs for the next reading of these folders.
        told_pairs::keep(photos_in, masks_in, as_places(reading.pairs), photos.for_told, masks.for_told);
    }
    // step_among_pairs searches this list by photo with lower_bound and upper_bound, which need it
    // sorted.
    std::sort(result.pairs.begin(), result.pairs.end());
    for (std::size_t i = 0; i < photos.paths.size(); ++i)
        if (!photo_paired[i])
            result.unpaired.push_back(photos.paths[i]);
    // Taken between the two loops: the photos stand in front in `unpaired`, the masks behind, and
    // this count is the border that step_among_pairs splits at.
    result.unpaired_photos = result.unpaired.size();
    for (std::size_t i = 0; i < masks.paths.size(); ++i)
        if (!mask_paired[i])
            result.unpaired.push_back(masks.paths[i]);
    return out;
}

worked_out work_out_shared(std::set<QString> const& listing)
{
    worked_out out;
    folder_pairs& result = out.pairs;
    result.shared_folder = true;
    // The one listing serves as both sides, so its size is given for photos and masks alike.
    result.photos_listed = result.masks_listed = listing.size();
    listed_shots const shots = gather(std::vector<QString>(listing.begin(), listing.end()));
    out.shots = shots.now;
    QString const folder = folder_of(shots.paths);
    told_pairs::places const told = told_pairs::standing(folder, folder, shots.for_told, shots.for_told);
    pairing_rule::reading const reading = pairing_rule::pair_one_folder(shots.for_rule, as_rule_pairs(told));
    out.by_what_shots_are = reading.by_times || !told.empty();
    std::vector<bool> paired(shots.paths.size(), false);
    // Starts true when the count is even and every shot has a partner; the loop then drops it at
    // the first pair that is not two neighbours.
    bool two_by_two = shots.paths.size() % 2 == 0 && reading.pairs.size() * 2 == shots.paths.size();
    for (pairing_rule::pair const& pr : reading.pairs) {
        // The first of a subject's two shots by name is its photo, as the
        // window steps them.
        std::size_t const first = std::min(pr.photo, pr.mask), second = std::max(pr.photo, pr.mask);
        result.pairs.emplace_back(shots.paths[first], shots.paths[second]);
        paired[first] = paired[second] = true;
        // Pairs 0-1 and 2-3 keep it true. Pairs 0-2 and 1-3 also use up four shots, but 2 is not 0
        // + 1, so it turns false.
        two_by_two = two_by_two && first % 2 == 0 && second == first + 1;
    }
    // An empty folder passes the test of counts above (0 shots, 0 pairs), hence the check that
    // there are pairs at all.
    result.by_place = two_by_two && !reading.pairs.empty();
    told_pairs::keep(folder, folder, as_places(reading.pairs), shots.for_told, shots.for_told);
    std::sort(result.pairs.begin(), result.pairs.end());
    for (std::size_t i = 0; i < shots.paths.size(); ++i)
        if (!paired[i])
            result.unpaired.push_back(shots.paths[i]);
    // In a shared folder all the leftovers count as photos, so the part of `unpaired` behind this
    // border is empty.
    result.unpaired_photos = result.unpaired.size();
    return out;
}

}  // namespace

folder_pairs pair_separate_folders(std::set<QString> const& photos, std::set<QString> const& masks)
{
    // The flag keeps separate and shared folders apart in the store. The pairs are copied out at
    // once, so callers never hold a pointer into it.
    if (folder_pairs const* kept = pairing_kept::find(false, photos, masks))
        return *kept;
    ++pairings_worked_out;
    worked_out const out = work_out_separate(photos, masks);
    pairing_kept::keep(false, photos, masks, out.pairs, out.by_what_shots_are, out.shots);
    return out.pairs;
}

folder_pairs pair_shared_folder(std::set<QString> const& listing)
{
    // Fills the place of the mask listing, which a shared folder does not have.
    static std::set<QString> const none;
    if (folder_pairs const* kept = pairing_kept::find(true, listing, none))
        return *kept;
    ++pairings_worked_out;
    worked_out const out = work_out_shared(listing);
    pairing_kept::keep(true, listing, none, out.pairs, out.by_what_shots_are, out.shots);
    return out.pairs;
}

std::vector<std::pair<QString, QString>> pair_arrivals(std::vector<std::pair<QString, QString>> const& taken,
                                                       std::vector<QString> const& photos,
                                                       std::vector<QString> const& masks, bool shared,
                                                       bool named_alike)
{
    // Subjects already taken go in front as told pairs, to show the rule how this session's shots
    // belong together; the new shots follow. Only pairs made wholly of new shots are returned, in
    // the order their photos were taken.
    std::vector<std::pair<QString, QString>> found;
    std::vector<pairing_rule::pair> told;
    pairing_rule::options arrivals;
    arrivals.arrivals = true;
    arrivals.named_alike = named_alike;
    // The shots in the order they were taken, for the order of the pairs.
    auto taken_before = [](listed_shots const& shots, std::size_t a, std::size_t b) {
        auto const& x = shots.now[a];
        auto const& y = shots.now[b];
        if (x && y && x->time_ns != y->time_ns)
            return x->time_ns < y->time_ns;
        return shots.paths[a] < shots.paths[b];
    };
    if (shared) {
        std::vector<QString> paths;
        for (auto const& [photo, mask] : taken) {
            // A taken subject fills two places in a row: two subjects give 0-1 and 2-3, and the
            // first new shot has index 4.
            told.push_back({paths.size(), paths.size() + 1});
            paths.push_back(photo);
            paths.push_back(mask);
        }
        std::size_t const first_new = paths.size();
        // With a shared folder the new shots all come in `photos`; `masks` is not read on this
        // way.
        paths.insert(paths.end(), photos.begin(), photos.end());
        listed_shots const shots = gather(paths);
        // A subject taken up whose shots went since shows nothing.
        told.erase(std::remove_if(told.begin(), told.end(),
                                  [&](pairing_rule::pair const& pr) { return !shots.now[pr.photo] || !shots.now[pr.mask]; }),
                   told.end());
        pairing_rule::reading const reading = pairing_rule::pair_one_folder(shots.for_rule, told, arrivals);
        std::vector<pairing_rule::pair> fresh;
        for (pairing_rule::pair const& pr : reading.pairs)
            if (pr.photo >= first_new && pr.mask >= first_new)
                fresh.push_back(pr);
        std::sort(fresh.begin(), fresh.end(),
                  [&](pairing_rule::pair const& x, pairing_rule::pair const& y) { return taken_before(shots, x.photo, y.photo); });
        // Of a subject's two shots, the first by name comes first, as the
        // window takes them.
        for (pairing_rule::pair const& pr : fresh) {
            QString const& a = shots.paths[pr.photo];
            QString const& b = shots.paths[pr.mask];
            // Compared by path and not by index, since the new shots keep the order the caller
            // gave them.
            found.emplace_back(std::min(a, b), std::max(a, b));
        }
        // Nothing taken up before in this folder shows the session's order
        // and delay, and nothing tells otherwise: the first two new shots by
        // name, as the folder has always been read.
        if (found.empty() && taken.empty() && photos.size() >= 2) {
            // Gives one pair, however many shots wait: C, A and B yield A with B, and C is left
            // for a later call.
            std::vector<QString> by_name(photos);
            std::sort(by_name.begin(), by_name.end());
            found.emplace_back(by_name[0], by_name[1]);
        }
        return found;
    }
    std::vector<QString> photo_paths, mask_paths;
    for (auto const& [photo, mask] : taken) {
        // Both lists grow by one per subject, so a taken photo and its mask share an index and the
        // new shots start at taken.size() on both sides.
        told.push_back({photo_paths.size(), mask_paths.size()});
        photo_paths.push_back(photo);
        mask_paths.push_back(mask);
    }
    std::size_t const first_new = taken.size();
    photo_paths.insert(photo_paths.end(), photos.begin(), photos.end());
    mask_paths.insert(mask_paths.end(), masks.begin(), masks.end());
    // Without a new shot on each side no new pair is possible, so the files are not looked at.
    if (photo_paths.size() == first_new || mask_paths.size() == first_new)
        return found;
    listed_shots const photo_shots = gather(photo_paths);
    listed_shots const mask_shots = gather(mask_paths);
    told.erase(std::remove_if(told.begin(), told.end(),
                              [&](pairing_rule::pair const& pr) {
                                  return !photo_shots.now[pr.photo] || !mask_shots.now[pr.mask];
                              }),
               told.end());
    pairing_rule::reading const reading =
        pairing_rule::pair_two_folders(photo_shots.for_rule, mask_shots.for_rule, told, arrivals);
    std::vector<pairing_rule::pair> fresh;
    // A pair with an index below `first_new` holds a shot of a subject already taken and would be
    // handed out a second time.
    for (pairing_rule::pair const& pr : reading.pairs)
        if (pr.photo >= first_new && pr.mask >= first_new)
            fresh.push_back(pr);
    std::sort(fresh.begin(), fresh.end(), [&](pairing_rule::pair const& x, pairing_rule::pair const& y) {
        return taken_before(photo_shots, x.photo, y.photo);
    });
    for (pairing_rule::pair const& pr : fresh)
        found.emplace_back(photo_shots.paths[pr.photo], mask_shots.paths[pr.mask]);
    return found;
}

bool folders_name_subjects_alike(std::set<QString> const& photos, std::set<QString> const& masks)
{
    // The stems in listing order, and whether each has a partner of its
    // name in the other folder.
    auto stems_of = [](std::set<QString> const& listing) {
        std::vector<QString> stems;
        // Only the last suffix is cut and case is ignored, so "IMG_01.JPG" and "img_01.png" give
        // the same stem, while "a.1.jpg" keeps "a.1".
        for (QString const& path : listing)
            stems.push_back(QFileInfo(path).completeBaseName().toCaseFolded());
        return stems;
    };
    std::vector<QString> const photo_stems = stems_of(photos), mask_stems = stems_of(masks);
    std::set<QString> const in_photos(photo_stems.begin(), photo_stems.end());
    std::set<QString> const in_masks(mask_stems.begin(), mask_stems.end());
    auto partnered = [](std::vector<QString> const& stems, std::set<QString> const& other) {
        std::vector<bool> found;
        for (QString const& stem : stems)
            found.push_back(other.count(stem) > 0);
        return found;
    };
    std::vector<bool> const photo_found = partnered(photo_stems, in_masks);
    std::vector<bool> const mask_found = partnered(mask_stems, in_photos);
    std::size_t const photos_found = std::size_t(std::count(photo_found.begin(), photo_found.end(), true));
    std::size_t const shorter = std::min(photo_stems.size(), mask_stems.size());
    // At least four fifths of the shorter folder's count must be found, in whole numbers: with 10
    // shots, 8 partners pass (40 against 40) and 7 do not (35). An empty folder shows nothing and
    // fails.
    if (shorter == 0 || 5 * photos_found < 4 * shorter)
        return false;
    // Two bodies of one make whose counters meet: the names alone at
    // opposite ends of the two folders.
    auto alone_at = [](std::vector<bool> const& found, bool front) {
        // Counts the names without a partner from one end up to the first that has one; gaps
        // further in do not matter.
        std::size_t count = 0;
        for (std::size_t i = 0; i < found.size() && !found[front ? i : found.size() - 1 - i]; ++i)
            ++count;
        return count;
    };
    // Photos 01 to 10 and masks 03 to 12 share eight names and pass the four fifths, but 01 and 02
    // stand alone at the front and 11 and 12 at the back, so the match is taken for chance. Names
    // left over at the same end of both folders do not count against it.
    bool const opposite = (alone_at(photo_found, true) > 0 && alone_at(mask_found, false) > 0) ||
                          (alone_at(photo_found, false) > 0 && alone_at(mask_found, true) > 0);
    return !opposite;
}

std::size_t folder_pairings_worked_out()
{
    return pairings_worked_out;
}

void forget_told_pairs()
{
    // The kept pairings have to go as well, because told pairs may have shaped them.
    told_pairs::forget_all();
    pairing_kept::forget_all();
}

namespace {

// Whether `shot` lies strictly between `from` and `to` as a step in that
// direction goes, wrapping at the ends of the listing.
bool between(QString const& shot, QString const& from, QString const& to, bool backwards)
{
    // When both ends are the same shot, the step goes once round the whole listing and every other
    // shot lies between.
    if (backwards)
        return to < from ? (to < shot && shot < from) : (shot < from || to < shot);
    return from < to ? (from < shot && shot < to) : (from < shot || shot < to);
}

// The shots of `among` that a step from `from` to `to` goes past, in the
// order met.
void passed_over(std::vector<QString>& into, std::vector<QString>::const_iterator first,
                 std::vector<QString>::const_iterator last, QString const& from, QString const& to, bool backwards)
{
    // The range has to be sorted by path: partition_point below relies on `met` having all the
    // shots before `from` in front.
    std::vector<QString> met;
    for (auto it = first; it != last; ++it)
        if (between(*it, from, to, backwards))
            met.push_back(*it);
    // In the order met: past the end of the listing the step wraps to its start.
    auto const wrap = std::partition_point(met.begin(), met.end(), [&](QString const& shot) {
        // Puts the border at `from`: shots before it in front, shots after it behind. Which part
        // the step meets first depends on the direction.
        return backwards ? shot < from : !(shot > from);
    });
    if (backwards) {
        // Backwards from "m" to "p" past a, b, y and z, the step meets b, a, then z, y: each part
        // is turned round, and the front one stays first.
        std::reverse(met.begin(), wrap);
        std::reverse(wrap, met.end());
    } else {
        // Forwards from "m" to "c" past a, b, y and z, the step meets y, z, then a, b, so the part
        // behind the border moves to the front.
        std::rotate(met.begin(), wrap, met.end());
    }
    into.insert(into.end(), met.begin(), met.end());
}

}  // namespace

paired_step step_among_pairs(folder_pairs const& pairs, QString const& photo, QString const& mask, bool backwards)
{
    paired_step step;
    auto const& list = pairs.pairs;
    // Without pairs there is no goal: the step comes back with no shots set.
    if (list.empty())
        return step;
    std::size_t const n = list.size();
    std::optional<std::size_t> to;

    // By place, no shot is unpaired, so the returns in this branch have no passed-over shots to
    // report.
    if (pairs.by_place) {
        // Whole folders: each shot moves by its places, as it always has,
        // also where the person holds a photo with another place's mask shot.
        std::vector<QString> photos, masks;
        for (auto const& [p, m] : list) {
            photos.push_back(p);
            masks.push_back(m);
        }
        if (pairs.shared_folder) {
            std::vector<QString> shots;
            // The pairs are sorted and each is two neighbours, so this puts the listing together
            // again in its order.
            for (auto const& [p, m] : list) {
                shots.push_back(p);
                shots.push_back(m);
            }
            auto const p = std::find(shots.begin(), shots.end(), photo);
            auto const m = std::find(shots.begin(), shots.end(), mask);
            // If either shot is not in the listing, the search by photo further down decides
            // instead.
            if (p != shots.end() && m != shots.end()) {
                std::size_t const size = shots.size();
                // Backwards is written as size - 2 forwards, since the unsigned index must not go
                // below zero: among six shots, place 0 goes to 2 forwards and to 4 backwards.
                std::size_t const by = backwards ? size - 2 % size : 2 % size;
                step.photo = shots[(std::size_t(p - shots.begin()) + by) % size];
                step.mask = shots[(std::size_t(m - shots.begin()) + by) % size];
                return step;
            }
        } else {
            auto const p = std::find(photos.begin(), photos.end(), photo);
            auto const m = std::find(masks.begin(), masks.end(), mask);
            if (p != photos.end() && m != masks.end()) {
                // One place back is n - 1 places on: of five pairs, place 0 goes to 4.
                std::size_t const by = backwards ? n - 1 : 1;
                step.photo = photos[(std::size_t(p - photos.begin()) + by) % n];
                step.mask = masks[(std::size_t(m - masks.begin()) + by) % n];
                return step;
            }
        }
    }

    // Found only when photo and mask are shown as the pair they are in the list; a photo with
    // another mask goes to the search below.
    auto const here = std::find(list.begin(), list.end(), std::make_pair(photo, mask));
    if (here != list.end()) {
        std::size_t const i = std::size_t(here - list.begin());
        to = backwards ? (i + n - 1) % n : (i + 1) % n;
    } else {
        // The first pair whose photo lies after the photo's place (the
        // last before it), wrapping.
        if (backwards) {
            // lower_bound gives the first pair whose photo is not before this one, so the pair in
            // front of it is the last before. With pairs at b and d, photo c goes back to b, and
            // photo a wraps to d.
            auto const before = std::lower_bound(list.begin(), list.end(), photo,
                                                 [](auto const& pair, QString const& p) { return pair.first < p; });
            to = before == list.begin() ? n - 1 : std::size_t(before - list.begin()) - 1;
        } else {
            // upper_bound also passes a pair with this very photo, so stepping on from a photo
            // shown with a foreign mask does not land on the same photo again.
            auto const after = std::upper_bound(list.begin(), list.end(), photo,
                                                [](QString const& p, auto const& pair) { return p < pair.first; });
            to = after == list.end() ? 0 : std::size_t(after - list.begin());
        }
    }
    step.photo = list[*to].first;
    step.mask = list[*to].second;
    // The only pair is the subject shown: there is nowhere to go.
    bool const stays = step.photo == photo && step.mask == mask;
    // The photos and the masks left over are each sorted by themselves but not together, so the
    // two parts are walked one by one, each against the path of its own side.
    auto const photos_end = pairs.unpaired.begin() + std::ptrdiff_t(pairs.unpaired_photos);
    passed_over(step.unpaired, pairs.unpaired.begin(), photos_end, photo, step.photo, backwards);
    if (!pairs.shared_folder)
        passed_over(step.unpaired, photos_end, pairs.unpaired.end(), mask, step.mask, backwards);
    // Cleared only now, because the calls above need the goal. With a single pair that is already
    // shown, the round passes every unpaired shot, and they are still reported although the step
    // leads nowhere.
    if (stays) {
        step.photo.clear();
        step.mask.clear();
    }
    return step;
}
