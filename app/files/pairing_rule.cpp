#include "files/pairing_rule.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <utility>

namespace pairing_rule {

namespace {

// ---- What each kind of evidence costs a reading ----------------------------
//
// In units of one shot left alone. A pair is told when every reading
// without it costs at least `clear_margin` more than the best.
constexpr double leave_alone = 1.0;
// The most the times may hold against one step from a pair to the next (a
// clock set an hour on): more than the two shots a subject leaves alone, so
// that no reading makes a jump where leaving one subject alone would do.
constexpr double clock_jump = 2.5;
// A change of the offset by about the gap between two subjects is what
// pairing one subject's photo with the next one's mask shot makes: that
// costs twice a clock's jump.
constexpr double shifted_by_a_subject = 2 * clock_jump;
constexpr double clear_margin = 0.75;
// A step across a hole in one camera's counter that the other camera's
// counter does not make too: as much as the times may hold against a step,
// so that where the two tell against each other (a copy that left no hole
// in the times) neither wins.
constexpr double counter_hole = 2.5;
// A mask shot named after its photo.
constexpr double named_alike = 1.5;
// A hot-folder pair whose two shots lie further apart than half the gap to
// the next subject.
constexpr double far_apart = 0.5;
// Leaving alone a shot of a pair told before, or pairing it elsewhere.
constexpr double ruled_out = 1e7;
// How many shots of each kind one step from a pair to the next may leave
// alone and still compare their offsets; longer runs of lost shots cost as
// much as any step may.
constexpr std::size_t local_skips = 8;
// How many shots beyond the difference of the counts a reading may leave
// alone in each folder.
constexpr std::size_t extra_alone = 8;

constexpr double infinite = std::numeric_limits<double>::infinity();

// ---- Names -----------------------------------------------------------------

struct name_parts {
    QString stem;  // without the extension, case folded
    QString key;   // the stem without a short lettered last part ("s3_a", "IMG_1_mask")
    bool has_digits = false;
    // The last run of digits, and what stands before and after it.
    QString prefix, suffix, digits;
};

bool is_digit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

name_parts parts_of(QString const& file_name)
{
    name_parts parts;
    QString const written = QFileInfo(file_name).completeBaseName();
    parts.stem = written.toCaseFolded();
    // The name up to a short lettered last part: s3_a and s3_b, IMG_0101
    // and IMG_0101_mask are one subject's.
    int key_end = written.size();
    int const cut = std::max({written.lastIndexOf(QLatin1Char('_')), written.lastIndexOf(QLatin1Char('-')),
                              written.lastIndexOf(QLatin1Char(' ')), written.lastIndexOf(QLatin1Char('.'))});
    if (cut > 0) {
        QString const tail = written.mid(cut + 1);
        bool lettered = !tail.isEmpty() && tail.size() <= 8;
        for (QChar c : tail)
            lettered = lettered && c.isLetter();
        if (lettered) {
            int end = cut;
            while (end > 0 && QString("_- .").contains(written[end - 1]))
                --end;
            if (end > 0)
                key_end = end;
        }
    }
    QString const key = written.left(key_end);
    parts.key = key.toCaseFolded();
    // The counter: the last number of that name, and its kind as the camera
    // wrote it (another case is another kind: the listing sorts "P2" before
    // "p1").
    int end = key.size();
    while (end > 0 && !is_digit(key[end - 1]))
        --end;
    if (end > 0) {
        int begin = end;
        while (begin > 0 && is_digit(key[begin - 1]))
            --begin;
        parts.has_digits = true;
        parts.prefix = key.left(begin);
        parts.digits = key.mid(begin, end - begin);
        parts.suffix = key.mid(end);
    }
    return parts;
}

enum class named { apart, alike_by_counter, after_it };

// How two shots' names tell of one subject: a name derived from the other
// (the same name up to a lettered last part, or the same name holding no
// counter) is a subject's; the same name of a counter may be two cameras'
// counters meeting.
named names_tell(name_parts const& a, name_parts const& b)
{
    if (a.key != b.key || a.key.isEmpty())
        return named::apart;
    if (a.stem == b.stem && a.has_digits)
        return named::alike_by_counter;
    return named::after_it;
}

// What names alike are worth to a pair: the one the other's name with a
// lettered part added (s3 and s3_mask) more than two names with parts of
// their own (s3_a and s3_b), which a third (s3_spare) may share too.
double name_bonus(name_parts const& a, name_parts const& b, bool alike_by_counter_counts)
{
    named const how = names_tell(a, b);
    if (how == named::alike_by_counter)
        return alike_by_counter_counts ? named_alike : 0.0;
    if (how == named::apart)
        return 0.0;
    bool const one_is_the_name = a.stem == a.key || b.stem == b.key;
    return one_is_the_name ? named_alike : named_alike / 2;
}

// ---- One folder's shots in the order its camera took them ------------------

struct sequence {
    std::size_t size = 0;
    std::vector<std::size_t> listing;  // place in the order taken -> place in the listing
    std::vector<std::int64_t> t;       // times, in the order taken (when `timed`)
    bool timed = false;                // every shot has a time, few share one
    // Whether a shot's time is in line with its camera's counter: a shot
    // written anew later (a rating, keywords) has a time of its own.
    std::vector<bool> in_line;
    std::int64_t granularity = 0;      // the drive's step of times
    std::int64_t small_gap = 0;        // a small gap between consecutive shots
    std::int64_t median_gap = 0;
    std::int64_t widest_gap = 0;
    std::int64_t wide_gap = 0;         // the gaps of most subjects are within it
    bool copy_pace = false;            // written as a copy writes: quickly, at a pace that follows the sizes
    bool persons_pace = false;         // shots seconds apart, at the pace of a person
    bool even = false;                 // written at an even pace
    std::vector<std::int64_t> counter;  // -1: no counter of the folder's kind
    std::int64_t modulus = 0;           // the counter wraps (9999 to 0001) past this; 0: never
    std::vector<std::size_t> counted;   // how many of the first x shots carry a counter
    std::vector<name_parts> names;
    // For the steps of a reading, worked out once: each shot's time as a
    // number (NaN where its time is out of line), and its counter run on
    // from the folder's first counted shot (9999 to 0001 is one step) with
    // the holes so far; shots of one `stretch` have counters one can step
    // between (-1: none).
    std::vector<double> seconds;
    std::vector<std::int64_t> run_on, holes, stretch;
};

std::int64_t counter_value(QString const& digits)
{
    if (digits.size() > 15)
        return -1;
    return digits.toLongLong();
}

// How far a counter went from `a` to `b`: cameras go from 9999 to 0001.
std::int64_t counter_step(std::int64_t a, std::int64_t b, std::int64_t modulus)
{
    if (modulus == 0)
        return b - a;
    std::int64_t step = ((b - a) % modulus + modulus) % modulus;
    if (b < a && step > 0)
        --step;
    return step;
}

sequence order_taken(std::vector<shot> const& shots)
{
    sequence seq;
    std::size_t const n = shots.size();
    seq.size = n;
    std::vector<name_parts> names;
    names.reserve(n);
    for (shot const& s : shots)
        names.push_back(parts_of(s.name));
    // A time beyond two and a half centuries of 1970 is no camera's (a
    // file dated by a hostile or broken writer): it tells nothing, and the
    // differences of the times kept fit in 64 bits.
    constexpr std::int64_t farthest_time = std::int64_t(1) << 62;
    auto usable = [](std::optional<std::int64_t> const& t) { return t && *t < farthest_time && *t > -farthest_time; };
    bool const all_timed = std::all_of(shots.begin(), shots.end(), [&](shot const& s) { return usable(s.time_ns); });

    // The folder's counter: the most common name around a number.
    std::map<std::pair<QString, QString>, std::vector<std::size_t>> kinds;
    for (std::size_t i = 0; i < n; ++i)
        if (names[i].has_digits && counter_value(names[i].digits) >= 0)
            kinds[{names[i].prefix.toCaseFolded(), names[i].suffix.toCaseFolded()}].push_back(i);
    std::vector<std::size_t> const* members = nullptr;
    for (auto const& [kind, list] : kinds)
        if (members == nullptr || list.size() > members->size())
            members = &list;
    if (members != nullptr && (members->size() < 2 || 2 * members->size() < n))
        members = nullptr;
    // Names of one kind written in other case sort apart in the listing
    // ("P2" before "p1"): nothing says the camera took them otherwise, and
    // their numbers in that order are no counter.
    if (members != nullptr && !std::all_of(members->begin(), members->end(), [&](std::size_t i) {
            return names[i].prefix == names[members->front()].prefix &&
                   names[i].suffix == names[members->front()].suffix;
        }))
        members = nullptr;

    std::vector<std::int64_t> counter_at(n, -1);
    std::int64_t modulus = 0;
    std::vector<std::int64_t> rank_key(n, 0);
    if (members != nullptr) {
        bool padded = false;
        int width = -1;
        bool one_width = true;
        for (std::size_t i : *members) {
            counter_at[i] = counter_value(names[i].digits);
            padded = padded || (names[i].digits.size() > 1 && names[i].digits[0] == QLatin1Char('0'));
            if (width >= 0 && width != names[i].digits.size())
                one_width = false;
            width = names[i].digits.size();
        }
        if (padded && one_width && width >= 3 && width <= 9) {
            modulus = 1;
            for (int k = 0; k < width; ++k)
                modulus *= 10;
        }
        // A counter that went past 9999 starts again at 0001: its shots
        // were taken from the ones after the widest gap on.
        std::int64_t start = 0;
        if (modulus > 0) {
            std::vector<std::int64_t> values;
            for (std::size_t i : *members)
                values.push_back(counter_at[i]);
            std::sort(values.begin(), values.end());
            std::int64_t widest = 0;
            std::int64_t after = values.front();
            for (std::size_t k = 1; k < values.size(); ++k)
                if (values[k] - values[k - 1] > widest) {
                    widest = values[k] - values[k - 1];
                    after = values[k];
                }
            std::int64_t const across = values.front() + modulus - values.back();
            if (widest > across && widest > modulus / 2)
                start = after;
        }
        for (std::size_t i : *members)
            rank_key[i] = counter_at[i] >= start ? counter_at[i] - start : counter_at[i] + modulus - start;
    }

    auto time_of = [&](std::size_t i) { return usable(shots[i].time_ns) ? *shots[i].time_ns : 0; };

    // The listing's order, but for what says plainly that the shots were
    // taken otherwise: the folder's counter (its numbers compared as
    // numbers, 9999 followed by 0001) reorders the shots it names among the
    // places they hold; without a counter, the times a person's pace gave
    // them.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    if (members != nullptr) {
        std::vector<std::size_t> counted_shots(*members);
        std::sort(counted_shots.begin(), counted_shots.end(), [&](std::size_t a, std::size_t b) {
            if (rank_key[a] != rank_key[b])
                return rank_key[a] < rank_key[b];
            if (all_timed && time_of(a) != time_of(b))
                return time_of(a) < time_of(b);
            return a < b;
        });
        std::vector<std::size_t> places(*members);
        std::sort(places.begin(), places.end());
        for (std::size_t k = 0; k < places.size(); ++k)
            order[places[k]] = counted_shots[k];
    } else if (all_timed && n >= 4) {
        // Times a person's pace gave: seconds apart, not a program writing
        // files a few milliseconds apart in an order of its own.
        std::vector<std::int64_t> sorted;
        for (std::size_t i = 0; i < n; ++i)
            sorted.push_back(time_of(i));
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::int64_t> gaps;
        for (std::size_t k = 1; k < n; ++k)
            gaps.push_back(sorted[k] - sorted[k - 1]);
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        if (gaps[gaps.size() / 2] >= 200000000)
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return time_of(a) < time_of(b); });
    }

    seq.listing = order;
    seq.modulus = modulus;
    seq.counted.assign(n + 1, 0);
    for (std::size_t x = 0; x < n; ++x) {
        std::size_t const i = order[x];
        seq.names.push_back(names[i]);
        seq.counter.push_back(counter_at[i]);
        seq.counted[x + 1] = seq.counted[x] + (counter_at[i] >= 0 ? 1 : 0);
        if (all_timed)
            seq.t.push_back(time_of(i));
    }

    seq.in_line.assign(n, all_timed);
    if (all_timed && members != nullptr && n >= 3) {
        // A shot written anew since it was taken (a rating, keywords) has a
        // time out of line with its neighbours by the counter, while they
        // are in line with each other; a clock set anew moves all the
        // shots after it and leaves each in line with the next.
        auto rising = [&](std::size_t a, std::size_t b) { return seq.t[a] <= seq.t[b]; };
        for (std::size_t x = 0; x < n; ++x) {
            bool const after_ok = x + 1 >= n || rising(x, x + 1);
            bool const before_ok = x == 0 || rising(x - 1, x);
            if (after_ok && before_ok)
                continue;
            bool const neighbours_ok = x == 0 || x + 1 >= n || rising(x - 1, x + 1);
            bool const two_after_ok = x + 2 >= n || rising(x + 1, x + 2);
            if (neighbours_ok && (x > 0 || two_after_ok))
                seq.in_line[x] = false;
        }
        // Shots written anew one after the other: each later than a shot
        // the counter puts after it. Where many are, a clock was set back.
        std::vector<bool> late(n, false);
        std::int64_t earliest_after = std::numeric_limits<std::int64_t>::max();
        std::size_t late_count = 0;
        for (std::size_t x = n; x-- > 0;) {
            if (seq.t[x] > earliest_after) {
                late[x] = true;
                ++late_count;
            }
            earliest_after = std::min(earliest_after, seq.t[x]);
        }
        if (late_count <= std::max<std::size_t>(2, n / 4))
            for (std::size_t x = 0; x < n; ++x)
                if (late[x])
                    seq.in_line[x] = false;
    }

    std::vector<std::int64_t> sorted;
    for (std::size_t x = 0; x < seq.t.size(); ++x)
        if (seq.in_line[x])
            sorted.push_back(seq.t[x]);
    if (sorted.size() >= 2) {
        std::sort(sorted.begin(), sorted.end());
        std::vector<std::int64_t> gaps;
        std::size_t ties = 0;
        for (std::size_t k = 1; k < sorted.size(); ++k) {
            gaps.push_back(sorted[k] - sorted[k - 1]);
            if (gaps.back() == 0)
                ++ties;
        }
        // Shots of one kind that share their times: the times cannot tell
        // them apart.
        seq.timed = 4 * ties <= gaps.size() && ties < gaps.size();
        if (seq.timed) {
            std::vector<std::int64_t> positive;
            for (std::int64_t g : gaps)
                if (g > 0)
                    positive.push_back(g);
            std::sort(positive.begin(), positive.end());
            seq.small_gap = positive[positive.size() / 10];
            for (std::int64_t step : {2000000000LL, 1000000000LL, 100000000LL, 10000000LL, 1000000LL, 1000LL}) {
                if (std::all_of(sorted.begin(), sorted.end(), [&](std::int64_t t) { return t % step == 0; })) {
                    seq.granularity = step;
                    break;
                }
            }
            std::vector<std::int64_t> middle(gaps);
            std::nth_element(middle.begin(), middle.begin() + std::ptrdiff_t(middle.size() / 2), middle.end());
            double const median = double(middle[middle.size() / 2]);
            seq.median_gap = middle[middle.size() / 2];
            seq.widest_gap = positive.back();
            seq.persons_pace = seq.median_gap >= 200000000;
            seq.wide_gap = positive[std::min(positive.size() - 1, positive.size() * 9 / 10)];
            // A copy writes a file in well under two seconds; a studio takes
            // a subject every few seconds or more.
            seq.copy_pace = positive.front() >= positive.back() / 3 && ties == 0 && seq.median_gap < 2000000000LL;
            double const slack = std::max(0.1 * median, 2.0 * double(seq.granularity));
            // Three gaps at least: two shots tell nothing of a pace.
            seq.even = gaps.size() >= 3 && std::all_of(gaps.begin(), gaps.end(), [&](std::int64_t g) { return std::abs(double(g) - median) <= slack; });
        }
    }
    if (!seq.timed)
        seq.in_line.assign(n, false);

    seq.seconds.assign(n, std::numeric_limits<double>::quiet_NaN());
    for (std::size_t x = 0; x < n; ++x)
        if (seq.in_line[x])
            seq.seconds[x] = double(seq.t[x]);
    seq.run_on.assign(n, 0);
    seq.holes.assign(n, 0);
    seq.stretch.assign(n, -1);
    std::int64_t stretch = -1, run_on = 0;
    std::size_t last = SIZE_MAX;
    for (std::size_t x = 0; x < n; ++x) {
        if (seq.counter[x] < 0)
            continue;
        std::int64_t const step = last == SIZE_MAX ? 0 : counter_step(seq.counter[last], seq.counter[x], modulus);
        // A counter set anew (another card, another folder of the camera)
        // starts a stretch of its own.
        if (last == SIZE_MAX || step <= 0 || step >= 1000) {
            ++stretch;
            run_on = 0;
        } else {
            run_on += step;
        }
        seq.stretch[x] = stretch;
        seq.run_on[x] = run_on;
        seq.holes[x] = run_on - std::int64_t(seq.counted[x + 1]);
        last = x;
    }
    return seq;
}

// Whether the two cameras' counters tell against a step from one pair
// (photo ua, mask ub) to the next (va, vb): one counter stepped over a hole
// (a shot lost) that the other did not.
bool counters_disagree(sequence const& p, sequence const& m, std::size_t ua, std::size_t ub, std::size_t va,
                       std::size_t vb)
{
    if (p.stretch[ua] < 0 || p.stretch[ua] != p.stretch[va] || m.stretch[ub] < 0 || m.stretch[ub] != m.stretch[vb])
        return false;
    std::int64_t const step_p = p.run_on[va] - p.run_on[ua];
    std::int64_t const step_m = m.run_on[vb] - m.run_on[ub];
    return step_p != step_m && (p.holes[va] > p.holes[ua] || m.holes[vb] > m.holes[ub]);
}

// The shots of a sequence from `from` up to `to`, for a look at part of a
// long session.
sequence slice(sequence const& s, std::size_t from, std::size_t to)
{
    sequence part = s;
    auto cut = [&](auto& v) {
        using value_type = typename std::decay_t<decltype(v)>::value_type;
        v = std::vector<value_type>(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to));
    };
    part.size = to - from;
    cut(part.listing);
    if (!part.t.empty())
        cut(part.t);
    cut(part.counter);
    cut(part.names);
    cut(part.seconds);
    cut(part.run_on);
    cut(part.holes);
    cut(part.stretch);
    std::vector<bool> in_line(s.in_line.begin() + std::ptrdiff_t(from), s.in_line.begin() + std::ptrdiff_t(to));
    part.in_line = in_line;
    part.counted.assign(part.size + 1, 0);
    for (std::size_t x = 0; x < part.size; ++x)
        part.counted[x + 1] = part.counted[x] + (part.counter[x] >= 0 ? 1 : 0);
    return part;
}

// ---- The evidence a reading is scored by -----------------------------------

struct evidence {
    bool times = false;
    double tolerance = 0;  // ns: offsets within it of each other are one offset
    double subject_gaps = 0;  // ns: changes up to this look like a shift by a subject
    bool counters = false;
    bool names = false;         // names made after the photo's
    bool names_alike = false;   // and names alike by a counter
    bool arrivals = false;
};

// What the times hold against a step whose offset moved by `change`:
// nothing within the tolerance; up to the cost of a shift by a subject
// where it moved by about a gap between subjects; a clock's jump beyond.
double time_cost(double change, double tolerance, double subject_gaps)
{
    if (change <= tolerance)
        return 0;
    double const ramp = shifted_by_a_subject * std::min(1.0, (change - tolerance) / (2 * tolerance));
    return change > subject_gaps ? std::min(ramp, clock_jump) : ramp;
}

// ---- What a reading tells of each shot -------------------------------------

struct verdict {
    enum kind { undecided, alone, paired } state = undecided;
    std::size_t partner = 0;  // place in the order taken, of the other kind (one folder: the other shot)
};

struct readings {
    double best = 0;
    std::vector<pair> pairs;  // places in the order taken
    std::vector<verdict> photos, masks;  // one folder: `photos` holds every shot
    // The cost of the best reading holding a pair (places in the order
    // taken); infinite when it cannot be.
    std::function<double(std::size_t, std::size_t)> holding;
};

// ---- Two folders -----------------------------------------------------------

class two_folder_alignment {
public:
    two_folder_alignment(sequence const& photos, sequence const& masks, std::vector<pair> const& told,
                         evidence const& ev)
        : p(photos), m(masks), n(photos.size), mm(masks.size), ev(ev)
    {
        told_photo.assign(n, -1);
        told_mask.assign(mm, -1);
        for (pair const& tp : told) {
            told_photo[tp.photo] = std::int64_t(tp.mask);
            told_mask[tp.mask] = std::int64_t(tp.photo);
        }
        std::size_t const shorter = std::min(n, mm);
        std::size_t const least_pairs = shorter > extra_alone ? shorter - extra_alone : 0;
        lo = -std::int64_t(n - least_pairs);
        hi = std::int64_t(mm - least_pairs);
        for (pair const& tp : told) {
            lo = std::min(lo, std::int64_t(tp.mask) - std::int64_t(tp.photo));
            hi = std::max(hi, std::int64_t(tp.mask) - std::int64_t(tp.photo));
        }
        width = std::size_t(hi - lo + 1);
        sp.assign(n + 1, 0);
        for (std::size_t a = 0; a < n; ++a)
            sp[a + 1] = sp[a] + (told_photo[a] >= 0 ? ruled_out : leave_alone);
        sm.assign(mm + 1, 0);
        for (std::size_t b = 0; b < mm; ++b)
            sm[b + 1] = sm[b] + (told_mask[b] >= 0 ? ruled_out : leave_alone);
        prepare_prior();
        ramp_per_ns = ev.tolerance > 0 ? shifted_by_a_subject / (2 * ev.tolerance) : 0;
        node_cost.assign(n * width, infinite);
        off.assign(n * width, 0.0);
        counter_offset.assign(n * width, 0);
        counted_stretches.assign(n * width, -1);
        std::int64_t const mask_stretches = 1 + (mm > 0 ? *std::max_element(m.stretch.begin(), m.stretch.end()) : 0);
        each_cell([&](std::size_t a, std::size_t b) {
            std::size_t const c = cell(a, b);
            node_cost[c] = work_out_node(a, b);
            off[c] = offset(a, b);
            if (ev.counters && p.stretch[a] >= 0 && m.stretch[b] >= 0) {
                counter_offset[c] = m.run_on[b] - p.run_on[a];
                counted_stretches[c] = p.stretch[a] * mask_stretches + m.stretch[b];
            }
        });
    }

    // The best reading's pairs alone.
    std::vector<pair> best_pairs()
    {
        forward();
        return best_path();
    }

    readings solve()
    {
        forward();
        backward();
        readings r;
        r.best = best_total;
        r.pairs = best_path();
        tell(r);
        r.holding = [this](std::size_t a, std::size_t b) { return in_band(a, b) ? f[cell(a, b)] + bk[cell(a, b)] : infinite; };
        return r;
    }

    // How far the offset between the clocks moves from one pair to the
    // next; none where a shot's time tells nothing.
    std::optional<double> offset_change(std::size_t ua, std::size_t ub, std::size_t va, std::size_t vb) const
    {
        if (!ev.times || !timed(ua, ub) || !timed(va, vb))
            return std::nullopt;
        return std::abs(offset(va, vb) - offset(ua, ub));
    }

    // The changes of offset between consecutive pairs of the best reading
    // (after `solve`).
    std::vector<double> offset_changes(std::vector<pair> const& pairs) const
    {
        std::vector<double> changes;
        for (std::size_t k = 1; k < pairs.size(); ++k) {
            pair const& u = pairs[k - 1];
            pair const& v = pairs[k];
            if (v.photo - u.photo - 1 <= local_skips && v.mask - u.mask - 1 <= local_skips && timed(u.photo, u.mask) &&
                timed(v.photo, v.mask))
                changes.push_back(std::abs(offset(v.photo, v.mask) - offset(u.photo, u.mask)));
        }
        return changes;
    }

private:
    sequence const& p;
    sequence const& m;
    std::size_t n, mm;
    evidence ev;
    std::vector<std::int64_t> told_photo, told_mask;
    std::int64_t lo = 0, hi = 0;  // mask place minus photo place of the cells kept
    std::size_t width = 0;
    std::vector<double> sp, sm;  // what leaving alone the first x shots costs
    std::vector<double> f, bk;   // best cost up to and including a pair; after it
    std::vector<std::int64_t> from;  // the pair before (cell), -1 none; -2 - cell: after a jump from it
    std::vector<double> before_min;  // least A(u) over u.a <= a, u.b <= b
    std::vector<std::int64_t> before_arg;
    std::vector<double> after_min;   // least X(v) over v.a >= a, v.b >= b
    std::vector<double> prior;       // per photo: half the gap to its neighbours (arrivals), 0 none
    std::vector<double> node_cost;   // what taking each pair costs by itself
    std::vector<double> off;         // each pair's offset between the clocks (NaN: no time)
    double ramp_per_ns = 0;
    // Each pair's offset between the counters run on, and which stretches
    // of the two counters it lies in (-1: no counters to compare).
    std::vector<std::int64_t> counter_offset, counted_stretches;
    double best_total = 0;
    std::int64_t best_last = -1;

    bool in_band(std::size_t a, std::size_t b) const
    {
        std::int64_t const d = std::int64_t(b) - std::int64_t(a);
        return a < n && b < mm && d >= lo && d <= hi;
    }
    std::size_t cell(std::size_t a, std::size_t b) const
    {
        return a * width + std::size_t(std::int64_t(b) - std::int64_t(a) - lo);
    }
    double offset(std::size_t a, std::size_t b) const { return m.seconds[b] - p.seconds[a]; }
    bool timed(std::size_t a, std::size_t b) const { return !std::isnan(p.seconds[a]) && !std::isnan(m.seconds[b]); }

    void prepare_prior()
    {
        prior.assign(n, 0);
        if (!ev.arrivals || !ev.times || n < 2)
            return;
        for (std::size_t a = 0; a < n; ++a) {
            double gap = infinite;
            if (a > 0 && p.in_line[a] && p.in_line[a - 1])
                gap = std::min(gap, double(p.t[a] - p.t[a - 1]));
            if (a + 1 < n && p.in_line[a] && p.in_line[a + 1])
                gap = std::min(gap, double(p.t[a + 1] - p.t[a]));
            prior[a] = gap > 0 && gap != infinite ? gap / 2 : 0;
        }
    }

    double node(std::size_t a, std::size_t b) const { return node_cost[cell(a, b)]; }
    double work_out_node(std::size_t a, std::size_t b) const
    {
        if ((told_photo[a] >= 0 && std::size_t(told_photo[a]) != b) ||
            (told_mask[b] >= 0 && std::size_t(told_mask[b]) != a))
            return ruled_out;
        double cost = 0;
        if (ev.names)
            cost -= name_bonus(p.names[a], m.names[b], ev.names_alike);
        if (prior[a] > 0 && m.in_line[b] && std::abs(offset(a, b)) > prior[a])
            cost += far_apart;
        return cost;
    }

    double continuity(std::size_t ua, std::size_t ub, std::size_t va, std::size_t vb) const
    {
        return continuity(cell(ua, ub), ua, ub, cell(va, vb), va, vb);
    }
    inline double continuity(std::size_t cu, std::size_t ua, std::size_t ub, std::size_t cv, std::size_t va,
                             std::size_t vb) const
    {
        double cost = 0;
        if (ev.times) {
            // NaN where a time is out of line: no comparison.
            double const change = std::abs(off[cv] - off[cu]);
            if (change > ev.tolerance) {
                double const ramp = std::min(shifted_by_a_subject, (change - ev.tolerance) * ramp_per_ns);
                cost += change > ev.subject_gaps ? std::min(ramp, clock_jump) : ramp;
            }
        }
        if (counter_offset[cu] != counter_offset[cv] && counted_stretches[cu] >= 0 &&
            counted_stretches[cu] == counted_stretches[cv] && (p.holes[va] > p.holes[ua] || m.holes[vb] > m.holes[ub]))
            cost += counter_hole;
        return cost;
    }
    // A step that compares nothing: as much as any step may cost.
    double jump() const { return shifted_by_a_subject + (ev.counters ? counter_hole : 0); }

    double skipped(std::size_t ua, std::size_t ub, std::size_t va, std::size_t vb) const
    {
        return sp[va] - sp[ua + 1] + sm[vb] - sm[ub + 1];
    }

    // Least A(u) = f(u) - sp[u.a + 1] - sm[u.b + 1] over u.a <= x, u.b <= y.
    std::pair<double, std::int64_t> before(std::int64_t x, std::int64_t y) const
    {
        x = std::min(x, std::int64_t(n) - 1);
        y = std::min({y, std::int64_t(mm) - 1, x + hi});
        x = std::min(x, y - lo);
        if (x < 0 || y < 0)
            return {infinite, -1};
        std::size_t const c = cell(std::size_t(x), std::size_t(y));
        return {before_min[c], before_arg[c]};
    }
    // Least X(v) = node(v) + bk(v) + sp[v.a] + sm[v.b] over v.a >= x, v.b >= y.
    double after(std::int64_t x, std::int64_t y) const
    {
        x = std::max(x, std::int64_t(0));
        y = std::max({y, std::int64_t(0), x + lo});
        x = std::max(x, y - hi);
        if (x >= std::int64_t(n) || y >= std::int64_t(mm))
            return infinite;
        return after_min[cell(std::size_t(x), std::size_t(y))];
    }

    template <typename Visit>
    void each_cell(Visit&& visit) const
    {
        for (std::size_t a = 0; a < n; ++a) {
            std::int64_t const b0 = std::max<std::int64_t>(0, std::int64_t(a) + lo);
            std::int64_t const b1 = std::min<std::int64_t>(std::int64_t(mm) - 1, std::int64_t(a) + hi);
            for (std::int64_t b = b0; b <= b1; ++b)
                visit(a, std::size_t(b));
        }
    }

    void forward()
    {
        std::size_t const cells = n * width;
        f.assign(cells, infinite);
        from.assign(cells, -1);
        before_min.assign(cells, infinite);
        before_arg.assign(cells, -1);
        each_cell([&](std::size_t a, std::size_t b) {
            std::size_t const c = cell(a, b);
            double best = sp[a] + sm[b];
            std::int64_t came = -1;
            for (std::size_t ua = a > local_skips + 1 ? a - local_skips - 1 : 0; ua < a; ++ua) {
                std::int64_t const from_b = std::max<std::int64_t>(
                    {std::int64_t(b) - std::int64_t(local_skips) - 1, std::int64_t(ua) + lo, 0});
                std::int64_t const to_b = std::min<std::int64_t>(std::int64_t(b) - 1, std::int64_t(ua) + hi);
                for (std::int64_t ubi = from_b; ubi <= to_b; ++ubi) {
                    std::size_t const ub = std::size_t(ubi);
                    std::size_t const cu = cell(ua, ub);
                    double const fu = f[cu];
                    if (fu == infinite)
                        continue;
                    double const cost = fu + skipped(ua, ub, a, b) + continuity(cu, ua, ub, c, a, b);
                    if (cost < best) {
                        best = cost;
                        came = std::int64_t(cu);
                    }
                }
            }
            if (a > 0 && b > 0) {
                auto const [least, arg] = before(std::int64_t(a) - 1, std::int64_t(b) - 1);
                double const cost = least + sp[a] + sm[b] + jump();
                if (cost < best) {
                    best = cost;
                    came = -2 - arg;
                }
            }
            f[c] = best + node(a, b);
            from[c] = came;
            // Prefix minimum of A, in the order cells are visited.
            double least = f[c] - sp[a + 1] - sm[b + 1];
            std::int64_t arg = std::int64_t(c);
            if (a > 0 && in_band(a - 1, b) && before_min[cell(a - 1, b)] < least) {
                least = before_min[cell(a - 1, b)];
                arg = before_arg[cell(a - 1, b)];
            }
            if (b > 0 && in_band(a, b - 1) && before_min[cell(a, b - 1)] < least) {
                least = before_min[cell(a, b - 1)];
                arg = before_arg[cell(a, b - 1)];
            }
            before_min[c] = least;
            before_arg[c] = arg;
        });
        best_total = sp[n] + sm[mm];
        best_last = -1;
        each_cell([&](std::size_t a, std::size_t b) {
            double const total = f[cell(a, b)] + sp[n] - sp[a + 1] + sm[mm] - sm[b + 1];
            if (total < best_total) {
                best_total = total;
                best_last = std::int64_t(cell(a, b));
            }
        });
    }

    void backward()
    {
        std::size_t const cells = n * width;
        bk.assign(cells, infinite);
        after_min.assign(cells, infinite);
        for (std::size_t a = n; a-- > 0;) {
            std::int64_t const b0 = std::max<std::int64_t>(0, std::int64_t(a) + lo);
            std::int64_t const b1 = std::min<std::int64_t>(std::int64_t(mm) - 1, std::int64_t(a) + hi);
            for (std::int64_t bi = b1; bi >= b0; --bi) {
                std::size_t const b = std::size_t(bi);
                std::size_t const c = cell(a, b);
                double best = sp[n] - sp[a + 1] + sm[mm] - sm[b + 1];
                for (std::size_t va = a + 1; va <= a + local_skips + 1 && va < n; ++va) {
                    std::int64_t const from_b = std::max<std::int64_t>(std::int64_t(b) + 1, std::int64_t(va) + lo);
                    std::int64_t const to_b = std::min<std::int64_t>(
                        {std::int64_t(b) + std::int64_t(local_skips) + 1, std::int64_t(mm) - 1, std::int64_t(va) + hi});
                    for (std::int64_t vbi = from_b; vbi <= to_b; ++vbi) {
                        std::size_t const vb = std::size_t(vbi);
                        std::size_t const cv = cell(va, vb);
                        double const bv = bk[cv];
                        if (bv == infinite)
                            continue;
                        double const cost = skipped(a, b, va, vb) + continuity(c, a, b, cv, va, vb) + node_cost[cv] + bv;
                        best = std::min(best, cost);
                    }
                }
                best = std::min(best, jump() - sp[a + 1] - sm[b + 1] + after(std::int64_t(a) + 1, std::int64_t(b) + 1));
                bk[c] = best;
                double least = node(a, b) + bk[c] + sp[a] + sm[b];
                if (in_band(a + 1, b))
                    least = std::min(least, after_min[cell(a + 1, b)]);
                if (b + 1 < mm && in_band(a, b + 1))
                    least = std::min(least, after_min[cell(a, b + 1)]);
                after_min[c] = least;
            }
        }
    }

    std::vector<pair> best_path() const
    {
        std::vector<pair> path;
        std::int64_t c = best_last;
        while (c >= 0) {
            std::size_t const a = std::size_t(c) / width;
            std::size_t const b = std::size_t(std::int64_t(a) + std::int64_t(std::size_t(c) % width) + lo);
            path.push_back({a, b});
            std::int64_t const came = from[std::size_t(c)];
            c = came >= -1 ? came : -2 - came;
        }
        std::reverse(path.begin(), path.end());
        return path;
    }

    // Each shot's verdict, from the least cost of the readings that leave
    // it alone and of those that pair it otherwise.
    void tell(readings& r) const
    {
        std::vector<double> photo_alone(n, sp[n] + sm[mm]), mask_alone(mm, sp[n] + sm[mm]);
        // Readings whose first pair lies past the shot, or whose last lies before it.
        for (std::size_t a = 0; a < n; ++a)
            photo_alone[a] = std::min(photo_alone[a], after(std::int64_t(a) + 1, 0));
        for (std::size_t b = 0; b < mm; ++b)
            mask_alone[b] = std::min(mask_alone[b], after(0, std::int64_t(b) + 1));
        std::vector<double> end_by_row(n, infinite), end_by_column(mm, infinite);
        each_cell([&](std::size_t a, std::size_t b) {
            double const total = f[cell(a, b)] + sp[n] - sp[a + 1] + sm[mm] - sm[b + 1];
            end_by_row[a] = std::min(end_by_row[a], total);
            end_by_column[b] = std::min(end_by_column[b], total);
        });
        double least = infinite;
        for (std::size_t a = 0; a < n; ++a) {
            photo_alone[a] = std::min(photo_alone[a], least);
            least = std::min(least, end_by_row[a]);
        }
        least = infinite;
        for (std::size_t b = 0; b < mm; ++b) {
            mask_alone[b] = std::min(mask_alone[b], least);
            least = std::min(least, end_by_column[b]);
        }
        // Steps between two pairs that pass over the shot: per pair before,
        // the least cost of the steps to each photo place and to each mask
        // place after it; a photo passed over is passed over by every step
        // to a place beyond it.
        each_cell([&](std::size_t ua, std::size_t ub) {
            std::size_t const cu = cell(ua, ub);
            double const fu = f[cu];
            if (fu == infinite)
                return;
            double by_photo[local_skips + 2], by_mask[local_skips + 2];
            std::fill(std::begin(by_photo), std::end(by_photo), infinite);
            std::fill(std::begin(by_mask), std::end(by_mask), infinite);
            for (std::size_t va = ua + 1; va <= ua + local_skips + 1 && va < n; ++va)
                for (std::size_t vb = ub + 1; vb <= ub + local_skips + 1 && vb < mm; ++vb) {
                    if (!in_band(va, vb))
                        continue;
                    std::size_t const cv = cell(va, vb);
                    double const cost =
                        fu + skipped(ua, ub, va, vb) + continuity(cu, ua, ub, cv, va, vb) + node_cost[cv] + bk[cv];
                    by_photo[va - ua] = std::min(by_photo[va - ua], cost);
                    by_mask[vb - ub] = std::min(by_mask[vb - ub], cost);
                }
            double least = infinite;
            for (std::size_t k = local_skips + 1; k >= 2; --k) {
                least = std::min(least, by_photo[k]);
                if (ua + k - 1 < n)
                    photo_alone[ua + k - 1] = std::min(photo_alone[ua + k - 1], least);
            }
            least = infinite;
            for (std::size_t k = local_skips + 1; k >= 2; --k) {
                least = std::min(least, by_mask[k]);
                if (ub + k - 1 < mm)
                    mask_alone[ub + k - 1] = std::min(mask_alone[ub + k - 1], least);
            }
        });
        // Jumps that pass over it.
        for (std::size_t a = 0; a < n; ++a) {
            std::int64_t const ai = std::int64_t(a);
            for (std::int64_t y = std::max<std::int64_t>(-1, ai + lo - 1); y <= std::min<std::int64_t>(std::int64_t(mm) - 1, ai - 1 + hi); ++y)
                photo_alone[a] = std::min(photo_alone[a], jump() + before(ai - 1, y).first + after(ai + 1, y + 1));
        }
        for (std::size_t b = 0; b < mm; ++b) {
            std::int64_t const bi = std::int64_t(b);
            for (std::int64_t x = std::max<std::int64_t>(-1, bi - hi - 1); x <= std::min<std::int64_t>(std::int64_t(n) - 1, bi - 1 - lo); ++x)
                mask_alone[b] = std::min(mask_alone[b], jump() + before(x, bi - 1).first + after(x + 1, bi + 1));
        }
        // The two best partners of each shot.
        struct two_best {
            double first = infinite, second = infinite;
            std::size_t partner = 0;
            void offer(double cost, std::size_t with)
            {
                if (cost < first) {
                    second = first;
                    first = cost;
                    partner = with;
                } else if (cost < second) {
                    second = cost;
                }
            }
        };
        std::vector<two_best> photo_partners(n), mask_partners(mm);
        each_cell([&](std::size_t a, std::size_t b) {
            double const through = f[cell(a, b)] + bk[cell(a, b)];
            photo_partners[a].offer(through, b);
            mask_partners[b].offer(through, a);
        });
        double const clear = r.best + clear_margin;
        r.photos.assign(n, {});
        r.masks.assign(mm, {});
        for (pair const& pr : r.pairs) {
            two_best const& pp = photo_partners[pr.photo];
            two_best const& mp = mask_partners[pr.mask];
            double const otherwise = std::min({photo_alone[pr.photo], mask_alone[pr.mask],
                                               pp.partner == pr.mask ? pp.second : pp.first,
                                               mp.partner == pr.photo ? mp.second : mp.first});
            if (otherwise >= clear) {
                r.photos[pr.photo] = {verdict::paired, pr.mask};
                r.masks[pr.mask] = {verdict::paired, pr.photo};
            }
        }
        std::vector<bool> photo_in(n, false), mask_in(mm, false);
        for (pair const& pr : r.pairs) {
            photo_in[pr.photo] = true;
            mask_in[pr.mask] = true;
        }
        for (std::size_t a = 0; a < n; ++a)
            if (!photo_in[a] && photo_partners[a].first >= clear)
                r.photos[a].state = verdict::alone;
        for (std::size_t b = 0; b < mm; ++b)
            if (!mask_in[b] && mask_partners[b].first >= clear)
                r.masks[b].state = verdict::alone;
    }
};

// ---- One folder ------------------------------------------------------------

class one_folder_alignment {
public:
    one_folder_alignment(sequence const& shots, std::vector<pair> const& told, evidence const& ev)
        : s(shots), n(shots.size), ev(ev)
    {
        forced.assign(n, -1);
        for (pair const& tp : told)
            if (tp.mask == tp.photo + 1)
                forced[tp.photo] = std::int64_t(tp.mask), forced[tp.mask] = std::int64_t(tp.photo);
        sk.assign(n + 1, 0);
        for (std::size_t x = 0; x < n; ++x)
            sk[x + 1] = sk[x] + (forced[x] >= 0 ? ruled_out : leave_alone);
    }

    std::vector<pair> best_pairs() { return solve().pairs; }

    // How far the delay from photo to mask shot moves from the pair at `u`
    // to the pair at `v`; none where a time tells nothing.
    std::optional<double> delay_change(std::size_t u, std::size_t v) const
    {
        if (!ev.times || !timed(u) || !timed(v))
            return std::nullopt;
        return std::abs(delay(v) - delay(u));
    }

    readings solve()
    {
        readings r;
        std::size_t const nodes = n >= 2 ? n - 1 : 0;
        f.assign(nodes, infinite);
        bk.assign(nodes, infinite);
        from.assign(nodes, -1);
        std::vector<double> a_min(nodes, infinite);  // least f(u) - sk[u + 2] over u <= i
        std::vector<std::int64_t> a_arg(nodes, -1);
        for (std::size_t v = 0; v < nodes; ++v) {
            double best = sk[v];
            std::int64_t came = -1;
            for (std::size_t u = v >= local_skips + 2 ? v - local_skips - 2 : 0; u + 2 <= v; ++u) {
                if (f[u] == infinite)
                    continue;
                double const cost = f[u] + sk[v] - sk[u + 2] + continuity(u, v);
                if (cost < best) {
                    best = cost;
                    came = std::int64_t(u);
                }
            }
            if (v >= 2 && a_min[v - 2] + sk[v] + jump() < best) {
                best = a_min[v - 2] + sk[v] + jump();
                came = -2 - a_arg[v - 2];
            }
            f[v] = best + node(v);
            from[v] = came;
            a_min[v] = f[v] - sk[v + 2];
            a_arg[v] = std::int64_t(v);
            if (v > 0 && a_min[v - 1] < a_min[v]) {
                a_min[v] = a_min[v - 1];
                a_arg[v] = a_arg[v - 1];
            }
        }
        std::vector<double> x_min(nodes + 1, infinite);  // least node(v) + bk(v) + sk[v] over v >= i
        for (std::size_t u = nodes; u-- > 0;) {
            double best = sk[n] - sk[u + 2];
            for (std::size_t v = u + 2; v < nodes && v <= u + local_skips + 2; ++v)
                if (bk[v] != infinite)
                    best = std::min(best, sk[v] - sk[u + 2] + continuity(u, v) + node(v) + bk[v]);
            if (u + 2 < nodes)
                best = std::min(best, jump() - sk[u + 2] + x_min[u + 2]);
            bk[u] = best;
            x_min[u] = std::min(x_min[u + 1], node(u) + bk[u] + sk[u]);
        }
        r.best = sk[n];
        std::int64_t last = -1;
        for (std::size_t u = 0; u < nodes; ++u) {
            double const total = f[u] + sk[n] - sk[u + 2];
            if (total < r.best) {
                r.best = total;
                last = std::int64_t(u);
            }
        }
        while (last >= 0) {
            r.pairs.push_back({std::size_t(last), std::size_t(last) + 1});
            std::int64_t const came = from[std::size_t(last)];
            last = came >= -1 ? came : -2 - came;
        }
        std::reverse(r.pairs.begin(), r.pairs.end());

        // Least cost of the readings leaving each shot alone.
        std::vector<double> alone(n, sk[n]);
        for (std::size_t x = 0; x + 1 <= nodes; ++x)
            alone[x] = std::min(alone[x], x_min[x + 1]);
        double least_end = infinite;
        for (std::size_t x = 0; x < n; ++x) {
            // Readings whose last pair ends before x.
            if (x >= 2 && x - 2 < nodes)
                least_end = std::min(least_end, f[x - 2] + sk[n] - sk[x]);
            alone[x] = std::min(alone[x], least_end);
        }
        for (std::size_t u = 0; u < nodes; ++u) {
            if (f[u] == infinite)
                continue;
            for (std::size_t v = u + 3; v < nodes && v <= u + local_skips + 2; ++v) {
                double const cost = f[u] + sk[v] - sk[u + 2] + continuity(u, v) + node(v) + bk[v];
                for (std::size_t x = u + 2; x < v; ++x)
                    alone[x] = std::min(alone[x], cost);
            }
        }
        for (std::size_t x = 2; x + 1 < n; ++x)
            if (x + 1 <= nodes)
                alone[x] = std::min(alone[x], jump() + a_min[x - 2] + x_min[x + 1]);
        auto through = [&](std::int64_t i) {
            return i >= 0 && std::size_t(i) < nodes ? f[std::size_t(i)] + bk[std::size_t(i)] : infinite;
        };
        double const clear = r.best + clear_margin;
        r.photos.assign(n, {});
        std::vector<bool> in(n, false);
        for (pair const& pr : r.pairs) {
            std::int64_t const i = std::int64_t(pr.photo);
            in[pr.photo] = in[pr.mask] = true;
            double const otherwise = std::min({alone[pr.photo], alone[pr.mask], through(i - 1), through(i + 1)});
            if (otherwise >= clear) {
                r.photos[pr.photo] = {verdict::paired, pr.mask};
                r.photos[pr.mask] = {verdict::paired, pr.photo};
            }
        }
        for (std::size_t x = 0; x < n; ++x)
            if (!in[x] && std::min(through(std::int64_t(x) - 1), through(std::int64_t(x))) >= clear)
                r.photos[x].state = verdict::alone;
        r.holding = [this, nodes](std::size_t a, std::size_t b) {
            return b == a + 1 && a < nodes ? f[a] + bk[a] : infinite;
        };
        return r;
    }

    std::vector<double> offset_changes(std::vector<pair> const& pairs) const
    {
        std::vector<double> changes;
        for (std::size_t k = 1; k < pairs.size(); ++k)
            if (pairs[k].photo - pairs[k - 1].photo - 2 <= local_skips && timed(pairs[k].photo) && timed(pairs[k - 1].photo))
                changes.push_back(std::abs(delay(pairs[k].photo) - delay(pairs[k - 1].photo)));
        return changes;
    }

private:
    sequence const& s;
    std::size_t n;
    evidence ev;
    std::vector<std::int64_t> forced;
    std::vector<double> sk;
    std::vector<double> f, bk;
    std::vector<std::int64_t> from;

    double delay(std::size_t i) const { return double(s.t[i + 1] - s.t[i]); }
    double jump() const { return shifted_by_a_subject; }
    bool timed(std::size_t i) const { return s.in_line[i] && s.in_line[i + 1]; }

    double node(std::size_t i) const
    {
        if ((forced[i] >= 0 && std::size_t(forced[i]) != i + 1) ||
            (forced[i + 1] >= 0 && std::size_t(forced[i + 1]) != i))
            return ruled_out;
        double cost = 0;
        if (ev.names)
            cost -= name_bonus(s.names[i], s.names[i + 1], true);
        // A lost shot between the two leaves a hole in the counter.
        if (ev.counters && s.counter[i] >= 0 && s.counter[i + 1] >= 0) {
            std::int64_t const step = counter_step(s.counter[i], s.counter[i + 1], s.modulus);
            if (step > 1 && step < 1000)
                cost += counter_hole;
        }
        if (ev.arrivals && ev.times && timed(i)) {
            double gap = infinite;
            if (i > 0 && s.in_line[i - 1])
                gap = std::min(gap, double(s.t[i] - s.t[i - 1]));
            if (i + 2 < n && s.in_line[i + 2])
                gap = std::min(gap, double(s.t[i + 2] - s.t[i + 1]));
            if (gap != infinite && delay(i) > gap / 2)
                cost += far_apart;
        }
        return cost;
    }

    double continuity(std::size_t u, std::size_t v) const
    {
        if (!ev.times || !timed(u) || !timed(v))
            return 0;
        return time_cost(std::abs(delay(v) - delay(u)), ev.tolerance, ev.subject_gaps);
    }
};

// ---- Putting the evidence together -----------------------------------------

// Times are evidence of pairs only where they were made as the shots were
// taken: not where they share values, nor where both folders were written
// at an even pace (a copy, which leaves no hole where a shot is missing),
// nor where one folder was written right after the other.
bool times_tell(sequence const& photos, sequence const& masks)
{
    if (!photos.timed || !masks.timed)
        return false;
    if (photos.even && masks.even)
        return false;
    std::int64_t const p_first = *std::min_element(photos.t.begin(), photos.t.end());
    std::int64_t const p_last = *std::max_element(photos.t.begin(), photos.t.end());
    std::int64_t const m_first = *std::min_element(masks.t.begin(), masks.t.end());
    std::int64_t const m_last = *std::max_element(masks.t.begin(), masks.t.end());
    // One folder copied right after the other: the first file of the one
    // written a copy's step after the last of the other, each at the pace
    // of a copy (which follows the files' sizes, not a person's).
    std::int64_t const pace = std::max(photos.widest_gap, masks.widest_gap);
    bool const one_after_other = photos.copy_pace && masks.copy_pace &&
                                 ((m_first > p_last && double(m_first - p_last) <= 1.5 * double(pace)) ||
                                  (p_first > m_last && double(p_first - m_last) <= 1.5 * double(pace)));
    if (one_after_other)
        return false;
    // Both folders written side by side at one pace, a file of each in turn.
    std::vector<std::int64_t> all;
    for (sequence const* s : {&photos, &masks})
        for (std::size_t x = 0; x < s->size; ++x)
            if (s->in_line[x])
                all.push_back(s->t[x]);
    std::sort(all.begin(), all.end());
    if (all.size() >= 6) {
        std::vector<std::int64_t> gaps;
        for (std::size_t k = 1; k < all.size(); ++k)
            gaps.push_back(all[k] - all[k - 1]);
        std::vector<std::int64_t> middle(gaps);
        std::nth_element(middle.begin(), middle.begin() + std::ptrdiff_t(middle.size() / 2), middle.end());
        double const median = double(middle[middle.size() / 2]);
        double const slack = std::max(0.3 * median, 2.0 * double(std::max(photos.granularity, masks.granularity)));
        if (std::all_of(gaps.begin(), gaps.end(), [&](std::int64_t g) { return std::abs(double(g) - median) <= slack; }))
            return false;
    }
    return true;
}

bool counters_tell(sequence const& s)
{
    return s.counted[s.size] >= 2;
}

// The tolerance of offsets: a quarter of a small gap between one kind's
// shots, narrowed to the noise the best reading shows.
template <typename Alignment>
bool settle_tolerance(evidence& ev, double& wide_tolerance, bool& validated, std::int64_t small_gap,
                      std::int64_t granularity, std::size_t most_pairs, std::function<Alignment()> const& make)
{
    validated = false;
    if (small_gap <= 0)
        return false;
    double const widest = std::max(double(small_gap) / 4, double(granularity));
    double const narrowest = std::max(double(small_gap) / 64, double(granularity));
    struct look {
        std::size_t pairs = 0;
        std::vector<double> changes;
    };
    auto look_at = [&](double tolerance) {
        ev.tolerance = tolerance;
        Alignment alignment = make();
        std::vector<pair> const pairs = alignment.best_pairs();
        return look{pairs.size(), alignment.offset_changes(pairs)};
    };
    // Three standard deviations of the offsets from the median change (a
    // clock's jump leaves that as it is).
    auto noise_of = [&](std::vector<double> changes) {
        changes.erase(std::remove_if(changes.begin(), changes.end(), [&](double c) { return c > widest; }),
                      changes.end());
        if (changes.empty())
            return 0.0;
        std::nth_element(changes.begin(), changes.begin() + std::ptrdiff_t(changes.size() / 2), changes.end());
        return 3 * 1.4826 * changes[changes.size() / 2];
    };
    look const wide = look_at(widest);
    wide_tolerance = widest;
    if (wide.changes.size() < 3) {
        ev.tolerance = widest;
        return true;
    }
    // Enough pairs in a row to judge the times by.
    validated = true;
    wide_tolerance = std::clamp(noise_of(wide.changes), narrowest, widest);
    // The narrowest tolerance at which the best reading pairs most shots
    // and its offsets scatter within it. Too wide a tolerance takes a shift
    // of the pairs by a subject for noise, where the subjects came at a
    // steady pace for a while; too narrow a one leaves the pairs of a
    // drifting or jittering clock alone.
    for (double tolerance = narrowest; tolerance < widest; tolerance *= 2) {
        look const here = look_at(tolerance);
        if (3 * here.pairs < 2 * most_pairs)
            continue;
        double const noise = noise_of(here.changes);
        if (noise <= tolerance * 1.5) {
            ev.tolerance = std::max(tolerance, std::min(noise, widest));
            return true;
        }
    }
    // Offsets that scatter as widely as the shots themselves at every
    // tolerance: the times were not made as the shots were taken.
    std::size_t const within =
        std::size_t(std::count_if(wide.changes.begin(), wide.changes.end(), [&](double c) { return c <= widest; }));
    if (2 * within < wide.changes.size())
        return false;
    ev.tolerance = wide_tolerance;
    return true;
}

// The delay from a photo to its mask shot the subjects taken up showed
// (its size), and whether they showed one delay: all of one sign, spread
// less than the delay itself.
std::int64_t typical_delay(std::vector<std::int64_t> delays)
{
    for (std::int64_t& d : delays)
        d = std::abs(d);
    std::nth_element(delays.begin(), delays.begin() + std::ptrdiff_t(delays.size() / 2), delays.end());
    return delays[delays.size() / 2];
}

// Files land in the hot folder with a jitter of their own (a write, a
// transfer): the delay of a subject's two shots is taken within a quarter
// of a second at least, a quarter of this scale.
constexpr std::int64_t landing_jitter = 1000000000;

bool delays_agree(std::vector<std::int64_t> const& delays, std::int64_t typical)
{
    auto const [low, high] = std::minmax_element(delays.begin(), delays.end());
    return (*low >= 0 || *high <= 0) && *high - *low <= std::max(typical, landing_jitter / 4);
}

// Where two tolerances of the offsets read a shot otherwise, neither tells
// of it: a steady pace for a while lets a wide tolerance take a shift by a
// subject for noise, a narrow one leaves a jittering clock's pairs alone.
void keep_where_agreed(readings& r, readings const& other)
{
    auto agree = [](verdict& v, verdict const& w) {
        if (v.state != w.state || (v.state == verdict::paired && v.partner != w.partner))
            v = verdict{};
    };
    for (std::size_t x = 0; x < r.photos.size(); ++x)
        agree(r.photos[x], other.photos[x]);
    for (std::size_t x = 0; x < r.masks.size(); ++x)
        agree(r.masks[x], other.masks[x]);
}

struct combined {
    std::vector<bool> photo_taken, mask_taken;
    std::vector<pair> pairs;  // places in the order taken
};

// Takes the pairs of the readings without names (`plain`) and with them
// (`named`): a pair the plain reading tells stands unless the named one
// tells otherwise of its shots by names made after the photo's; a pair only
// the named reading tells stands where the plain reading is undecided of
// both shots and finds it as good as its best.
combined combine(readings const& plain, readings const* with_names, std::size_t n, std::size_t mm,
                 std::function<bool(std::size_t, std::size_t)> const& derived,
                 std::function<bool(std::size_t, std::size_t)> const& named_apart,
                 std::function<bool(std::size_t, std::size_t)> const& names_trusted,
                 std::function<verdict const&(readings const&, std::size_t)> const& photo_of,
                 std::function<verdict const&(readings const&, std::size_t)> const& mask_of)
{
    combined c;
    c.photo_taken.assign(n, false);
    c.mask_taken.assign(mm, false);
    auto contradicts = [&](verdict const& v, std::size_t partner) {
        return v.state == verdict::alone || (v.state == verdict::paired && v.partner != partner);
    };
    for (pair const& pr : plain.pairs) {
        if (photo_of(plain, pr.photo).state != verdict::paired || named_apart(pr.photo, pr.mask))
            continue;
        if (with_names != nullptr) {
            verdict const& vp = photo_of(*with_names, pr.photo);
            verdict const& vm = mask_of(*with_names, pr.mask);
            bool const against = (contradicts(vp, pr.mask) && vp.state == verdict::paired && derived(pr.photo, vp.partner)) ||
                                 (contradicts(vm, pr.photo) && vm.state == verdict::paired && derived(vm.partner, pr.mask));
            if (against)
                continue;
        }
        c.pairs.push_back(pr);
    }
    if (with_names != nullptr) {
        for (pair const& pr : with_names->pairs) {
            if (photo_of(*with_names, pr.photo).state != verdict::paired || named_apart(pr.photo, pr.mask) ||
                !names_trusted(pr.photo, pr.mask))
                continue;
            if (photo_of(plain, pr.photo).state != verdict::undecided || mask_of(plain, pr.mask).state != verdict::undecided)
                continue;
            if (plain.holding(pr.photo, pr.mask) > plain.best + clear_margin)
                continue;
            c.pairs.push_back(pr);
        }
    }
    std::sort(c.pairs.begin(), c.pairs.end());
    // Pairs of the two readings that cross or share a shot: neither stands.
    c.pairs.erase(std::unique(c.pairs.begin(), c.pairs.end()), c.pairs.end());
    std::size_t const count = c.pairs.size();
    std::vector<std::size_t> highest_before(count + 1, 0), lowest_after(count + 1, SIZE_MAX);
    for (std::size_t k = 0; k < count; ++k)
        highest_before[k + 1] = std::max(highest_before[k], c.pairs[k].mask + 1);
    for (std::size_t k = count; k-- > 0;)
        lowest_after[k] = std::min(lowest_after[k + 1], c.pairs[k].mask);
    std::vector<pair> kept;
    for (std::size_t k = 0; k < count; ++k) {
        pair const& x = c.pairs[k];
        bool const same_photo = (k > 0 && c.pairs[k - 1].photo == x.photo) || (k + 1 < count && c.pairs[k + 1].photo == x.photo);
        // Sorted by photo: another pair of a photo before with a mask at or
        // after this one's, or of a photo after with a mask at or before.
        std::size_t first_same = k, last_same = k;
        while (first_same > 0 && c.pairs[first_same - 1].photo == x.photo)
            --first_same;
        while (last_same + 1 < count && c.pairs[last_same + 1].photo == x.photo)
            ++last_same;
        bool const crossed = highest_before[first_same] > x.mask || lowest_after[last_same + 1] <= x.mask;
        if (!same_photo && !crossed)
            kept.push_back(x);
    }
    c.pairs = std::move(kept);
    for (pair const& pr : c.pairs) {
        c.photo_taken[pr.photo] = true;
        c.mask_taken[pr.mask] = true;
    }
    return c;
}

// Whether a pair can join the pairs taken without crossing one.
bool fits_between(std::vector<pair> const& pairs, pair const& pr)
{
    for (pair const& x : pairs)
        if ((x.photo < pr.photo) != (x.mask < pr.mask) || x.photo == pr.photo || x.mask == pr.mask)
            return false;
    return true;
}

}  // namespace

reading pair_two_folders(std::vector<shot> const& photo_shots, std::vector<shot> const& mask_shots,
                         std::vector<pair> const& told_listed, options const& opts)
{
    if (photo_shots.empty() || mask_shots.empty())
        return {};
    sequence const photos = order_taken(photo_shots);
    sequence const masks = order_taken(mask_shots);
    std::size_t const n = photos.size, mm = masks.size;
    std::vector<std::size_t> photo_rank(n), mask_rank(mm);
    for (std::size_t x = 0; x < n; ++x)
        photo_rank[photos.listing[x]] = x;
    for (std::size_t x = 0; x < mm; ++x)
        mask_rank[masks.listing[x]] = x;
    std::vector<pair> told;
    for (pair const& tp : told_listed)
        if (tp.photo < n && tp.mask < mm)
            told.push_back({photo_rank[tp.photo], mask_rank[tp.mask]});
    std::sort(told.begin(), told.end());
    // Pairs told before that now cross one another cannot all stand.
    for (std::size_t k = 1; k < told.size(); ++k)
        if (told[k].mask <= told[k - 1].mask || told[k].photo == told[k - 1].photo) {
            told.clear();
            break;
        }

    evidence ev;
    ev.counters = counters_tell(photos) && counters_tell(masks);
    ev.arrivals = opts.arrivals && told.empty();
    ev.times = times_tell(photos, masks);
    double wide_tolerance = 0;
    bool times_validated = false;
    ev.subject_gaps = 3.0 * double(std::max(photos.median_gap, masks.median_gap));
    if (ev.times) {
        std::int64_t small_gap = std::min(photos.small_gap, masks.small_gap);
        std::int64_t const granularity = std::max(photos.granularity, masks.granularity);
        // Shots landing in the hot folder beside the subjects taken up
        // before them: a mask shot joins its photo about as long after it as
        // theirs did, within half that delay, however few the subjects seen.
        if (opts.arrivals) {
            std::vector<std::int64_t> delays;
            for (pair const& tp : told)
                if (photos.in_line[tp.photo] && masks.in_line[tp.mask])
                    delays.push_back(masks.t[tp.mask] - photos.t[tp.photo]);
            if (!delays.empty()) {
                std::int64_t const typical = typical_delay(delays);
                small_gap = std::min(small_gap, std::max<std::int64_t>(std::int64_t(std::min(2.0 * double(typical), 4e18)), landing_jitter));
                // Subjects taken up whose shots landed in no order of their
                // own (photo first, then mask shot first, one apart from the
                // other by more than the delay itself): the times tell
                // nothing of which shots belong together.
                if (!delays_agree(delays, typical))
                    ev.times = false;
            }
        }
        // The noise of the times is the session's: a long one is looked at
        // in its first few hundred shots.
        constexpr std::size_t enough = 400;
        std::optional<sequence> photo_part, mask_part;
        std::vector<pair> told_part;
        if (n > enough) {
            std::size_t const masks_then = std::min(mm, enough + (mm > n ? mm - n : 0) + extra_alone);
            photo_part = slice(photos, 0, enough);
            mask_part = slice(masks, 0, masks_then);
            for (pair const& tp : told)
                if (tp.photo < enough && tp.mask < masks_then)
                    told_part.push_back(tp);
        }
        sequence const& ps = photo_part ? *photo_part : photos;
        sequence const& ms = mask_part ? *mask_part : masks;
        std::vector<pair> const& ts = photo_part ? told_part : told;
        ev.times = settle_tolerance<two_folder_alignment>(
            ev, wide_tolerance, times_validated, small_gap, granularity > small_gap / 2 ? 0 : granularity, std::min(ps.size, ms.size),
            [&] { return two_folder_alignment(ps, ms, ts, ev); });
    }
    // Shots a few milliseconds apart are a program's writing as well as a
    // camera's (a card copied into the hot folder at once), in an order and
    // at a pace of its own: they tell nothing against the counters, the
    // names and the places.
    if (ev.times && !photos.persons_pace && !masks.persons_pace)
        ev.times = false;

    // What the names tell: a mask shot named after its photo (strongly);
    // the same name of a counter (IMG_0103 in both folders) only where two
    // bodies of one make cannot have made it: their counters meet, leaving
    // names alone at opposite ends, the first names of one folder and the
    // last of the other.
    std::map<QString, std::vector<std::size_t>> photos_by_key;
    for (std::size_t a = 0; a < n; ++a)
        photos_by_key[photos.names[a].key].push_back(a);
    std::vector<char> photo_named(n, 0), mask_named(mm, 0);  // 1: alike by a counter, 2: after it
    std::size_t named_after = 0;
    for (std::size_t b = 0; b < mm; ++b) {
        auto const same_key = photos_by_key.find(masks.names[b].key);
        if (same_key == photos_by_key.end())
            continue;
        for (std::size_t a : same_key->second) {
            named const how = names_tell(photos.names[a], masks.names[b]);
            char const strength = how == named::after_it ? 2 : how == named::alike_by_counter ? 1 : 0;
            photo_named[a] = std::max(photo_named[a], strength);
            mask_named[b] = std::max(mask_named[b], strength);
        }
        if (mask_named[b] == 2)
            ++named_after;
    }
    bool const any_named = std::any_of(photo_named.begin(), photo_named.end(), [](char c) { return c > 0; });
    // Mask shots named after their photos: a pair whose names differ is
    // none, whatever else tells for it.
    bool const derived_names = named_after > 0 && 2 * named_after >= std::min(n, mm);
    bool alike_names_tell = false;
    {
        auto ends = [](std::vector<char> const& named_here) {
            std::size_t before = 0, after = 0;
            while (before < named_here.size() && named_here[before] == 0)
                ++before;
            while (after < named_here.size() && named_here[named_here.size() - 1 - after] == 0)
                ++after;
            return std::make_pair(before, after);
        };
        auto const [photos_before, photos_after] = ends(photo_named);
        auto const [masks_before, masks_after] = ends(mask_named);
        alike_names_tell = any_named && !((photos_before > 0 && masks_after > 0) || (photos_after > 0 && masks_before > 0));
    }
    auto derived = [&](std::size_t a, std::size_t b) { return names_tell(photos.names[a], masks.names[b]) == named::after_it; };
    auto names_trusted = [&](std::size_t a, std::size_t b) {
        return names_tell(photos.names[a], masks.names[b]) != named::alike_by_counter;
    };
    // Where the times tell nothing, names that can be trusted are read with
    // the counters and places: nothing else tells a stray from a subject.
    if (opts.named_alike)
        alike_names_tell = true;
    // Folders naming every subject's two shots alike: the names tell the
    // pairs, however far apart the shots landed; the times of shots moved
    // in (written long before, or by a transfer held up) tell nothing more.
    if (opts.named_alike && any_named)
        ev.times = false;
    if ((!ev.times || opts.named_alike) && any_named && (named_after > 0 || alike_names_tell)) {
        ev.names = true;
        ev.names_alike = alike_names_tell;
    }

    two_folder_alignment plain_alignment(photos, masks, told, ev);
    readings plain = plain_alignment.solve();
    if (ev.times && wide_tolerance > 1.25 * ev.tolerance) {
        evidence wide = ev;
        wide.tolerance = wide_tolerance;
        two_folder_alignment wide_alignment(photos, masks, told, wide);
        keep_where_agreed(plain, wide_alignment.solve());
    }

    // With the times, names made after the photo's are a reading of their
    // own, which fills in what the rest leaves undecided and may tell
    // against it. Names alike by a counter do not: where the times tell
    // little (a steady pace, a jittering clock), two bodies of one make
    // would read as well shifted by their counters' difference.
    bool const undecided =
        std::any_of(plain.photos.begin(), plain.photos.end(), [](verdict const& v) { return v.state == verdict::undecided; }) ||
        std::any_of(plain.masks.begin(), plain.masks.end(), [](verdict const& v) { return v.state == verdict::undecided; });
    std::optional<readings> named_readings;
    std::optional<two_folder_alignment> named_alignment;
    if (!ev.names && named_after > 0 && (undecided || named_after > 0)) {
        evidence with = ev;
        with.names = true;
        named_alignment.emplace(photos, masks, told, with);
        named_readings = named_alignment->solve();
    }
    auto named_apart = [&](std::size_t a, std::size_t b) {
        return (derived_names || opts.named_alike) && names_tell(photos.names[a], masks.names[b]) == named::apart;
    };
    combined c = combine(
        plain, named_readings ? &*named_readings : nullptr, n, mm, derived, named_apart, names_trusted,
        [](readings const& r, std::size_t a) -> verdict const& { return r.photos[a]; },
        [](readings const& r, std::size_t b) -> verdict const& { return r.masks[b]; });

    // As many photos as mask shots: by place, in the order taken, where the
    // readings are undecided of both shots and nothing tells against the
    // pair: names made after the photos', the counters beside it.
    if (n == mm) {
        std::vector<pair> places;
        for (std::size_t x = 0; x < n; ++x) {
            if (c.photo_taken[x] || c.mask_taken[x])
                continue;
            auto decided = [&](readings const& r) {
                return r.photos[x].state != verdict::undecided || r.masks[x].state != verdict::undecided;
            };
            if (decided(plain) || (named_readings && decided(*named_readings)))
                continue;
            if (derived_names && names_tell(photos.names[x], masks.names[x]) != named::after_it)
                continue;
            if (!fits_between(c.pairs, {x, x}))
                continue;
            places.push_back({x, x});
        }
        // Places stand only where the reading by place holds as a whole:
        // a hole in one counter alone, or a subject's gap in the offsets,
        // puts places apart somewhere, and nothing tells where.
        bool whole = true;
        for (std::size_t x = 0; x + 1 < n && whole; ++x) {
            if (ev.counters && counters_disagree(photos, masks, x, x, x + 1, x + 1))
                whole = false;
            // A clock set anew (or a shot written anew at the end) moves the
            // offset by far more than a subject's gap: no shift by a subject.
            std::optional<double> const change = plain_alignment.offset_change(x, x, x + 1, x + 1);
            if (times_validated && change && *change > std::max(wide_tolerance, ev.tolerance) &&
                *change <= ev.subject_gaps)
                whole = false;
        }
        if (!whole)
            places.clear();
        c.pairs.insert(c.pairs.end(), places.begin(), places.end());
        std::sort(c.pairs.begin(), c.pairs.end());
    }
    for (pair const& tp : told)
        if (std::find(c.pairs.begin(), c.pairs.end(), tp) == c.pairs.end() && fits_between(c.pairs, tp))
            c.pairs.push_back(tp);

    reading result;
    for (pair const& pr : c.pairs)
        result.pairs.push_back({photos.listing[pr.photo], masks.listing[pr.mask]});
    std::sort(result.pairs.begin(), result.pairs.end());
    result.by_times = ev.times;
    return result;
}

reading pair_one_folder(std::vector<shot> const& listed_shots, std::vector<pair> const& told_listed,
                        options const& opts)
{
    if (listed_shots.size() < 2)
        return {};
    sequence const shots = order_taken(listed_shots);
    std::size_t const n = shots.size;
    std::vector<std::size_t> rank(n);
    for (std::size_t x = 0; x < n; ++x)
        rank[shots.listing[x]] = x;
    std::vector<pair> told;
    for (pair const& tp : told_listed)
        if (tp.photo < n && tp.mask < n) {
            // Whichever of the two was taken first.
            std::size_t const a = std::min(rank[tp.photo], rank[tp.mask]), b = std::max(rank[tp.photo], rank[tp.mask]);
            if (b == a + 1)
                told.push_back({a, b});
        }

    evidence ev;
    ev.counters = counters_tell(shots);
    ev.arrivals = opts.arrivals && told.empty();
    ev.times = shots.timed && !shots.even;
    double wide_tolerance = 0;
    {
        // A subject's gap is the gap from one photo to the next: two shots on.
        std::vector<std::int64_t> gaps;
        for (std::size_t x = 0; x + 2 < n; ++x)
            if (shots.in_line[x] && shots.in_line[x + 2] && shots.t[x + 2] > shots.t[x])
                gaps.push_back(shots.t[x + 2] - shots.t[x]);
        if (!gaps.empty()) {
            std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
            ev.subject_gaps = 3.0 * double(gaps[gaps.size() / 2]);
        }
    }
    std::int64_t small_gap = shots.small_gap;
    if (opts.arrivals) {
        // As for two folders: about the delay of the subjects taken up before.
        std::vector<std::int64_t> delays;
        for (pair const& tp : told)
            if (shots.in_line[tp.photo] && shots.in_line[tp.mask])
                delays.push_back(std::abs(shots.t[tp.mask] - shots.t[tp.photo]));
        if (!delays.empty()) {
            std::int64_t const typical = typical_delay(delays);
            small_gap = std::min(small_gap, std::max<std::int64_t>(std::int64_t(std::min(2.0 * double(typical), 4e18)), landing_jitter));
            if (!delays_agree(delays, typical))
                ev.times = false;
        }
    }
    bool times_validated = false;
    if (ev.times)
        ev.times = settle_tolerance<one_folder_alignment>(
            ev, wide_tolerance, times_validated, small_gap, shots.granularity > small_gap / 2 ? 0 : shots.granularity, n / 2,
            [&] { return one_folder_alignment(shots, told, ev); });
    if (ev.times && !shots.persons_pace)
        ev.times = false;
    one_folder_alignment plain_alignment(shots, told, ev);
    readings plain = plain_alignment.solve();
    if (ev.times && wide_tolerance > 1.25 * ev.tolerance) {
        evidence wide = ev;
        wide.tolerance = wide_tolerance;
        one_folder_alignment wide_alignment(shots, told, wide);
        keep_where_agreed(plain, wide_alignment.solve());
    }
    bool any_named = false;
    for (std::size_t x = 0; x + 1 < n; ++x)
        any_named = any_named || names_tell(shots.names[x], shots.names[x + 1]) != named::apart;
    std::optional<readings> named_readings;
    std::optional<one_folder_alignment> named_alignment;
    if (any_named) {
        evidence with = ev;
        with.names = true;
        named_alignment.emplace(shots, told, with);
        named_readings = named_alignment->solve();
    }
    auto derived = [&](std::size_t a, std::size_t b) { return names_tell(shots.names[a], shots.names[b]) == named::after_it; };
    std::size_t named_after = 0;
    for (std::size_t x = 0; x + 1 < n; ++x)
        if (derived(x, x + 1))
            ++named_after;
    bool const derived_names = named_after > 0 && 4 * named_after >= n;
    auto named_apart = [&](std::size_t a, std::size_t b) {
        return derived_names && names_tell(shots.names[a], shots.names[b]) == named::apart;
    };
    auto the_shot = [](readings const& r, std::size_t x) -> verdict const& { return r.photos[x]; };
    auto trusted = [](std::size_t, std::size_t) { return true; };
    combined c = combine(plain, named_readings ? &*named_readings : nullptr, n, n, derived, named_apart, trusted,
                         the_shot, the_shot);
    // A shot is one pair's only.
    std::vector<bool> taken(n, false);
    std::vector<pair> pairs;
    for (pair const& pr : c.pairs)
        if (!taken[pr.photo] && !taken[pr.mask]) {
            taken[pr.photo] = taken[pr.mask] = true;
            pairs.push_back(pr);
        }
    // An even count: two by two, in the order taken, where the readings are
    // undecided of both shots and neither names, the counter nor the times
    // tell against the pair: as for two folders, the reading two by two
    // holds as a whole or not at all. Shots landing in the hot folder are no
    // whole folder.
    bool whole = n % 2 == 0 && !opts.arrivals;
    for (std::size_t x = 0; x + 3 < n && whole; x += 2) {
        std::optional<double> const change = plain_alignment.delay_change(x, x + 2);
        if (times_validated && change && *change > std::max(wide_tolerance, ev.tolerance) && *change <= ev.subject_gaps)
            whole = false;
    }
    if (whole) {
        for (std::size_t x = 0; x + 1 < n; x += 2) {
            if (taken[x] || taken[x + 1])
                continue;
            auto decided = [&](readings const& r) {
                return r.photos[x].state != verdict::undecided || r.photos[x + 1].state != verdict::undecided;
            };
            if (decided(plain) || (named_readings && decided(*named_readings)))
                continue;
            if (derived_names && names_tell(shots.names[x], shots.names[x + 1]) != named::after_it)
                continue;
            if (ev.counters && shots.counter[x] >= 0 && shots.counter[x + 1] >= 0 &&
                counter_step(shots.counter[x], shots.counter[x + 1], shots.modulus) != 1)
                continue;
            taken[x] = taken[x + 1] = true;
            pairs.push_back({x, x + 1});
        }
    }
    for (pair const& tp : told)
        if (!taken[tp.photo] && !taken[tp.mask]) {
            taken[tp.photo] = taken[tp.mask] = true;
            pairs.push_back(tp);
        }
    reading result;
    for (pair const& pr : pairs)
        result.pairs.push_back({shots.listing[pr.photo], shots.listing[pr.mask]});
    std::sort(result.pairs.begin(), result.pairs.end());
    result.by_times = ev.times;
    return result;
}

}  // namespace pairing_rule
