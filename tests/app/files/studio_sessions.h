// A simulated studio: sessions of photos and mask shots whose truth is
// known, drawn from a seed, as studios and their cameras make them.
//
// A session is a run of subjects; each subject is a photo and a mask shot
// taken a moment apart (or the mask shot first), by one camera or two.
// Each camera has a clock of its own (offset from the other by any amount,
// drifting, set an hour on mid-session, jittering) and a counter of its own
// that names its shots (IMG_0101, DSC_5001; two bodies of one make count
// alike; a counter goes from 9999 to 0001; numbers with and without leading
// zeros; names made after the photo's). Shots get lost on the way (the
// camera counted them, no file arrived), strays lie among them (a grey
// card, a test shot), and a copying program may have written the files
// anew, at an even pace, in name order. Every shot carries the subject it
// belongs to (0: a stray), so that a pairing can be judged.

#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace studio {

struct shot {
    std::string name;
    double seconds = 0;  // the file's modification time
    int subject = 0;     // 0: a stray of no subject
    bool timed = true;
};

struct session {
    std::string family;
    bool shared = false;          // one folder: `photos` holds every shot
    std::vector<shot> photos;
    std::vector<shot> masks;
    // Whether one reading plainly fits: few of its subjects may be refused.
    bool plain = true;
    // Whether the arrangement lies beyond what names and times can show
    // (an evenly paced session that lost its first photo and its last mask
    // shot looks whole): a pairing by place is all that can be made.
    bool beyond_evidence = false;
};

enum class pace { uneven, even, quick };
enum class naming { two_makes, one_make, wrapping, zeros, derived, renamed_alike, shared_counter, shared_suffixes, words };
enum class timing { cameras, none, copied, copied_interleaved, copied_unevenly };

struct recipe {
    std::string family;
    int subjects_min = 8, subjects_max = 12;
    pace rhythm = pace::uneven;
    naming names = naming::two_makes;
    timing times = timing::cameras;
    bool shared = false;
    int lost_min = 0, lost_max = 1;    // shots lost (either kind)
    bool lost_at_ends = false;         // lost shots of the first or last subject only
    bool lost_in_middle = false;       // lost shots of neither the first nor the last subject
    bool first_mask_lost = false;
    int strays = 0;
    double jitter_share = 0.0;        // of the smallest gap between subjects
    bool drift = false;
    bool jump = false;
    bool mask_first = false;
    bool plain = true;
    double granularity = 0;  // seconds: a card's drive keeps times to 2 s
    int rewritten = 0;       // shots written anew later (a rating): a time of their own
    int lost_run = 0;        // mask shots lost one after the other
};

inline std::string counter_name(char const* prefix, long value, int width, char const* extension)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s%0*ld%s", prefix, width, value, extension);
    return buffer;
}

// A camera counter from `start`, wrapping from 9999 to 0001.
inline long counted(long start, int k)
{
    long v = start + k;
    while (v > 9999)
        v -= 9999;
    return v;
}

inline session draw(recipe const& r, std::mt19937_64& rng)
{
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    auto integer = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
    session s;
    s.family = r.family;
    s.shared = r.shared;
    s.plain = r.plain;
    int const count = integer(r.subjects_min, r.subjects_max);

    // When each subject was taken.
    std::vector<double> taken(std::size_t(count), 0.0);
    double period = uniform(6, 30);
    double smallest_gap = 1e9;
    for (int k = 1; k < count; ++k) {
        double gap = 0;
        switch (r.rhythm) {
        case pace::uneven: gap = uniform(4, 30); break;
        case pace::even: gap = period; break;
        case pace::quick: gap = uniform(1.1, 3.0); break;
        }
        smallest_gap = std::min(smallest_gap, gap);
        taken[std::size_t(k)] = taken[std::size_t(k - 1)] + gap;
    }
    if (count < 2)
        smallest_gap = period;
    double const delay = r.rhythm == pace::quick ? uniform(0.3, 0.8) : uniform(0.8, 3.0) * (r.mask_first ? -1 : 1);
    double const jitter = r.jitter_share * smallest_gap;
    double const photo_clock = 1.7e9 + uniform(0, 86400);
    double const mask_clock = photo_clock + (r.shared ? 0.0 : uniform(-7200, 7200));
    double const drift = r.drift ? uniform(-0.005, 0.005) : 0.0;  // seconds per second: 18 s an hour at most
    int const jump_at = r.jump ? integer(1, count - 1) : count + 1;
    double const jump = r.jump ? (integer(0, 1) ? 3600.0 : -3600.0) : 0.0;

    // Which subjects lose which shot.
    std::set<int> photo_lost, mask_lost;
    int const lost = integer(r.lost_min, r.lost_max);
    for (int l = 0; l < lost; ++l) {
        int k = r.lost_at_ends     ? (integer(0, 1) ? 0 : count - 1)
                : r.lost_in_middle ? integer(1, count - 2)
                                   : integer(0, count - 1);
        bool const photo = integer(0, 1) == 1;
        std::set<int>& kind = photo ? photo_lost : mask_lost;
        std::set<int>& other = photo ? mask_lost : photo_lost;
        if (other.count(k) > 0)  // both shots of one subject lost: it is no subject at all
            continue;
        kind.insert(k);
    }
    if (r.lost_run > 0 && count > r.lost_run + 2) {
        int const from = integer(1, count - 1 - r.lost_run);
        for (int k = from; k < from + r.lost_run; ++k) {
            photo_lost.erase(k);
            mask_lost.insert(k);
        }
    }
    if (r.first_mask_lost) {
        photo_lost.erase(0);
        mask_lost.insert(0);
    }

    // Strays: between two subjects, in one folder or the other.
    struct stray {
        int after;  // the subject it follows
        bool photo_side;
    };
    std::vector<stray> strays;
    // Each in a gap of its own: a grey card shot with both cameras at once
    // would be a subject like any other.
    std::set<int> gaps_with_stray;
    for (int k = 0; k < r.strays && int(gaps_with_stray.size()) < count; ++k) {
        int after = integer(0, count - 1);
        while (gaps_with_stray.count(after) > 0)
            after = (after + 1) % count;
        gaps_with_stray.insert(after);
        strays.push_back({after, integer(0, 1) == 1});
    }

    // Names and times, in the order each camera took its shots.
    long const photo_start = integer(1, 9000);
    long mask_start = integer(1, 9000);
    switch (r.names) {
    case naming::one_make: {
        int offset = integer(-8, 8);
        if (offset == 0)
            offset = 3;
        mask_start = std::max(1L, photo_start + offset);
        break;
    }
    case naming::wrapping: mask_start = 9999 - integer(0, count - 2); break;
    default: break;
    }
    long photo_counter = 0, mask_counter = 0;
    auto photo_name = [&](long k, bool is_stray) -> std::string {
        switch (r.names) {
        case naming::zeros: return is_stray ? "grey_card.jpg" : "s" + std::to_string(k + 1) + ".jpg";
        case naming::words: {
            static char const* const first[] = {"anna", "bert", "carla", "dieter", "emma", "felix", "greta", "hugo",
                                                "ida", "jonas", "karin", "lena", "max", "nora", "otto", "paula"};
            static char const* const second[] = {"mayer", "schulz", "wolf", "krause", "brandt", "haas", "roth", "lang"};
            return std::string(first[integer(0, 15)]) + " " + second[integer(0, 7)] + " " + char('a' + integer(0, 25)) +
                   char('a' + integer(0, 25)) + ".jpg";
        }
        case naming::derived:
        case naming::renamed_alike:
            return is_stray ? "test_" + std::to_string(k) + ".jpg" : counter_name("IMG_", counted(photo_start, int(k)), 4, ".jpg");
        default: return counter_name("IMG_", counted(photo_start, int(k)), 4, ".jpg");
        }
    };
    auto stem_of = [](std::string const& name) { return name.substr(0, name.rfind('.')); };
    auto mask_name = [&](long k, std::string const& photo, bool is_stray) -> std::string {
        switch (r.names) {
        case naming::two_makes: return counter_name("DSC_", counted(mask_start, int(k)), 4, ".png");
        case naming::one_make:
        case naming::wrapping: return counter_name("IMG_", counted(mask_start, int(k)), 4, ".png");
        case naming::zeros: return is_stray ? "test.png" : counter_name("s", k + 1, 3, ".png");
        case naming::derived: return is_stray ? "grey_card.png" : stem_of(photo) + "_mask.png";
        case naming::renamed_alike: return is_stray ? "grey_card.png" : stem_of(photo) + ".png";
        default: return counter_name("DSC_", counted(mask_start, int(k)), 4, ".png");
        }
    };
    auto photo_time = [&](double when) { return photo_clock + when + uniform(-jitter, jitter) / 2; };
    auto mask_time = [&](double when, int k) {
        return mask_clock + when + drift * when + (k >= jump_at ? jump : 0.0) + uniform(-jitter, jitter) / 2;
    };

    std::vector<shot> photos, masks;
    std::vector<shot> one_folder;
    long one_counter = 0;
    for (int k = 0; k < count; ++k) {
        double const when = taken[std::size_t(k)];
        if (r.shared) {
            bool const suffixes = r.names == naming::shared_suffixes;
            std::string const base = "s" + std::to_string(k + 1);
            shot first{suffixes ? base + "_a.jpg" : counter_name("IMG_", counted(photo_start, int(one_counter)), 4, ".jpg"),
                       photo_time(when), k + 1};
            ++one_counter;
            shot second{suffixes ? base + "_b.jpg" : counter_name("IMG_", counted(photo_start, int(one_counter)), 4, ".jpg"),
                        photo_time(when + std::abs(delay)), k + 1};
            ++one_counter;
            if (photo_lost.count(k) == 0)
                one_folder.push_back(first);
            if (mask_lost.count(k) == 0)
                one_folder.push_back(second);
        } else {
            shot const photo{photo_name(photo_counter, false), photo_time(when), k + 1};
            shot const mask{mask_name(mask_counter, photo.name, false), mask_time(when + delay, k), k + 1};
            ++photo_counter;
            ++mask_counter;
            if (photo_lost.count(k) == 0)
                photos.push_back(photo);
            if (mask_lost.count(k) == 0)
                masks.push_back(mask);
        }
        for (stray const& st : strays) {
            if (st.after != k)
                continue;
            double const next = k + 1 < count ? taken[std::size_t(k + 1)] : when + period;
            double const at = when + std::abs(delay) + uniform(0.3, 0.7) * (next - when - std::abs(delay));
            if (r.shared) {
                one_folder.push_back({counter_name("IMG_", counted(photo_start, int(one_counter)), 4, ".jpg"), photo_time(at), 0});
                ++one_counter;
            } else if (st.photo_side) {
                photos.push_back({photo_name(photo_counter, r.names == naming::zeros || r.names == naming::derived || r.names == naming::renamed_alike), photo_time(at), 0});
                ++photo_counter;
            } else {
                masks.push_back({mask_name(mask_counter, std::string(), r.names == naming::zeros || r.names == naming::derived || r.names == naming::renamed_alike), mask_time(at, k), 0});
                ++mask_counter;
            }
        }
    }

    // Times that tell nothing: one moment for every file, or a copy in
    // name order at an even pace, photos first.
    auto by_name = [](shot const& a, shot const& b) { return a.name < b.name; };
    if (r.times == timing::none) {
        for (auto* list : {&photos, &masks, &one_folder})
            for (shot& x : *list)
                x.seconds = 1.7e9;
    } else if (r.times == timing::copied || r.times == timing::copied_unevenly) {
        double at = 1.7e9;
        for (auto* list : {&one_folder, &photos, &masks}) {
            std::vector<shot> sorted(*list);
            std::sort(sorted.begin(), sorted.end(), by_name);
            for (shot& x : sorted) {
                at += r.times == timing::copied ? 0.05 : uniform(0.03, 0.08);
                for (shot& y : *list)
                    if (y.name == x.name)
                        y.seconds = at;
            }
        }
    } else if (r.times == timing::copied_interleaved) {
        // A program copying both folders side by side, a file of each in turn.
        std::vector<shot> ps(photos), ms(masks);
        std::sort(ps.begin(), ps.end(), by_name);
        std::sort(ms.begin(), ms.end(), by_name);
        double at = 1.7e9;
        for (std::size_t k = 0; k < std::max(ps.size(), ms.size()); ++k)
            for (auto* pair_of : {&ps, &ms})
                if (k < pair_of->size()) {
                    at += 0.05;
                    auto& list = pair_of == &ps ? photos : masks;
                    for (shot& y : list)
                        if (y.name == (*pair_of)[k].name)
                            y.seconds = at;
                }
    }
    if (r.granularity > 0)
        for (auto* list : {&photos, &masks, &one_folder})
            for (shot& x : *list)
                x.seconds = std::floor(x.seconds / r.granularity) * r.granularity;
    for (int k = 0; k < r.rewritten; ++k) {
        auto& list = r.shared || integer(0, 1) ? (r.shared ? one_folder : photos) : masks;
        if (!list.empty())
            list[std::size_t(integer(0, int(list.size()) - 1))].seconds += uniform(3600, 86400 * 3);
    }

    s.photos = r.shared ? one_folder : photos;
    s.masks = masks;
    // The one arrangement no evidence can show: as many photos as mask
    // shots, not by place, where the times tell nothing of the places (an
    // even pace, a copy, no times) and the names nothing either.
    if (!r.shared && s.photos.size() == s.masks.size()) {
        std::vector<shot> ps(s.photos), ms(s.masks);
        bool diagonal = true;
        // In the order taken, as each camera's counter runs.
        for (std::size_t i = 0; i < ps.size(); ++i)
            diagonal = diagonal && ps[i].subject == ms[i].subject && ps[i].subject != 0;
        bool const times_blind = r.times != timing::cameras || r.rhythm == pace::even;
        bool const names_blind = r.names != naming::derived;
        if (!diagonal && times_blind && names_blind)
            s.beyond_evidence = true;
    }
    // At an even pace, a clock set anew for the first or the last subject
    // alone makes that subject's shot look like a stray: with a shot lost
    // at the other end, the session reads as well shifted by one.
    if (r.jump && r.rhythm == pace::even && (jump_at == 1 || jump_at == count - 1) && lost > 0)
        s.beyond_evidence = true;
    return s;
}

// The families of the studio, each one kind of arrangement.
inline std::vector<recipe> families()
{
    std::vector<recipe> all;
    auto add = [&](recipe r) { all.push_back(r); };
    {
        recipe r;
        r.family = "two makes, uneven pace, one to three lost";
        r.lost_min = 1;
        r.lost_max = 3;
        add(r);
    }
    {
        recipe r;
        r.family = "two bodies of one make, one or two lost";
        r.names = naming::one_make;
        r.lost_min = 1;
        r.lost_max = 2;
        add(r);
    }
    {
        recipe r;
        r.family = "two bodies of one make, interval timer, one lost in the middle";
        r.lost_in_middle = true;
        r.names = naming::one_make;
        r.rhythm = pace::even;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "a counter that wraps, whole or with a shot lost";
        r.names = naming::wrapping;
        r.subjects_min = 10;
        r.subjects_max = 30;
        r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "numbers with and without zeros, whole or a shot lost";
        r.names = naming::zeros;
        r.subjects_min = 10;
        r.subjects_max = 14;
        r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "clocks drifting";
        r.drift = true;
        r.lost_min = 1;
        r.lost_max = 2;
        add(r);
    }
    {
        recipe r;
        r.family = "a clock set an hour on, a shot lost";
        r.jump = true;
        r.rhythm = pace::uneven;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "a clock set an hour on at an even pace, a shot lost";
        r.jump = true;
        r.rhythm = pace::even;
        r.lost_min = r.lost_max = 1;
        r.plain = false;  // the subjects after the jump may be told apart by nothing
        add(r);
    }
    {
        recipe r;
        r.family = "jitter under a tenth of the gaps";
        r.jitter_share = 0.1;
        r.lost_min = 1;
        r.lost_max = 2;
        add(r);
    }
    {
        recipe r;
        r.family = "quick sequences";
        r.rhythm = pace::quick;
        r.lost_min = 1;
        r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "interval timer, whole";
        r.rhythm = pace::even;
        r.lost_max = 0;
        add(r);
    }
    {
        recipe r;
        r.family = "interval timer, a shot lost in the middle";
        r.lost_in_middle = true;
        r.rhythm = pace::even;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "interval timer, a shot lost at an end";
        r.rhythm = pace::even;
        r.lost_min = r.lost_max = 1;
        r.lost_at_ends = true;
        r.plain = false;
        add(r);
    }
    {
        recipe r;
        r.family = "copied at an even pace, a shot lost";
        r.times = timing::copied;
        r.lost_min = r.lost_max = 1;
        r.plain = false;
        add(r);
    }
    {
        recipe r;
        r.family = "strays, a shot lost";
        r.strays = 2;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "names sharing nothing, the first mask shot lost";
        r.first_mask_lost = true;
        r.lost_max = 0;
        add(r);
    }
    {
        recipe r;
        r.family = "no camera times, a shot lost in the middle";
        r.lost_in_middle = true;
        r.times = timing::none;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "names made after the photo's, the first mask shot lost";
        r.names = naming::derived;
        r.first_mask_lost = true;
        r.lost_max = 0;
        r.rhythm = pace::even;
        add(r);
    }
    {
        recipe r;
        r.family = "names alike by renaming, two lost, an even pace";
        r.names = naming::renamed_alike;
        r.rhythm = pace::even;
        r.lost_min = r.lost_max = 2;
        // At an even pace the times cannot tell a shot lost at an end, and
        // names alike could be two bodies' counters meeting: such subjects
        // are refused.
        r.plain = false;
        add(r);
    }
    {
        recipe r;
        r.family = "one folder, one camera, a shot lost";
        r.shared = true;
        r.names = naming::shared_counter;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "one folder, names a and b, two lost";
        r.shared = true;
        r.names = naming::shared_suffixes;
        r.lost_min = r.lost_max = 2;
        add(r);
    }
    {
        recipe r;
        r.family = "one folder, one camera, even pace, a shot lost at an end";
        r.shared = true;
        r.names = naming::shared_counter;
        r.rhythm = pace::even;
        r.lost_min = r.lost_max = 1;
        r.lost_at_ends = true;
        r.plain = false;
        add(r);
    }
    {
        recipe r;
        r.family = "mask shot first, two makes, a shot lost";
        r.mask_first = true;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "two bodies of one make, jitter, two lost";
        r.names = naming::one_make;
        r.jitter_share = 0.08;
        r.lost_min = r.lost_max = 2;
        add(r);
    }
    {
        recipe r;
        r.family = "a card keeping times to 2 s, a shot lost";
        r.granularity = 2;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "shots written anew later (ratings), a shot lost";
        r.rewritten = 2;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    {
        recipe r;
        r.family = "whole folders, a shot written anew later";
        r.rewritten = 1;
        r.lost_max = 0;
        add(r);
    }
    {
        recipe r;
        r.family = "a long day: 40 to 120 subjects, up to six lost, strays";
        r.subjects_min = 40;
        r.subjects_max = 120;
        r.lost_min = 1;
        r.lost_max = 6;
        r.strays = 2;
        add(r);
    }
    {
        recipe r;
        r.family = "copied side by side, a shot lost";
        r.times = timing::copied_interleaved;
        r.lost_min = r.lost_max = 1;
        r.plain = false;
        add(r);
    }
    {
        recipe r;
        r.family = "copied at a pace that follows the sizes, a shot lost";
        r.times = timing::copied_unevenly;
        r.lost_min = r.lost_max = 1;
        r.plain = false;
        add(r);
    }
    {
        recipe r;
        r.family = "a battery flat: three mask shots lost in a row";
        r.lost_run = 3;
        r.lost_max = 0;
        add(r);
    }
    {
        recipe r;
        r.family = "photos named by their subjects, a shot lost";
        r.names = naming::words;
        r.lost_min = r.lost_max = 1;
        add(r);
    }
    return all;
}

}  // namespace studio
