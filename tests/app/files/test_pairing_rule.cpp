// The pairing of photos with mask shots, judged on a simulated studio
// (studio_sessions.h): thousands of sessions whose truth is known, drawn
// from a seed, each family one kind of arrangement. No pair may join two
// subjects' shots, whatever the arrangement (outside the one that lies
// beyond what names and times show); where one reading plainly fits, few
// subjects may be refused; an evenly paced session with a shot lost at an
// end is refused. The hot folder's arrivals pair by the same rule: a lost
// transfer costs its own subject only.

#include "files/folder_pairing.h"
#include "files/file_times.h"
#include "files/pairing_rule.h"

#include "app/files/studio_sessions.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <limits>
#include <map>
#include <set>

namespace {

std::int64_t nanoseconds(double seconds)
{
    return std::int64_t(std::llround(seconds * 1e9));
}

// A session's shots in listing order, as a folder lists them.
std::vector<studio::shot> listed(std::vector<studio::shot> shots)
{
    std::sort(shots.begin(), shots.end(), [](studio::shot const& a, studio::shot const& b) {
        return QString::fromStdString(a.name) < QString::fromStdString(b.name);
    });
    return shots;
}

std::vector<pairing_rule::shot> for_rule(std::vector<studio::shot> const& shots)
{
    std::vector<pairing_rule::shot> out;
    for (studio::shot const& s : shots)
        out.push_back({QString::fromStdString(s.name), nanoseconds(s.seconds)});
    return out;
}

// How a family fared.
struct tally {
    int sessions = 0;
    int mixes = 0;
    int subjects = 0;  // subjects whose both shots are there
    int refused = 0;
    std::string first_mix;
    double refused_share() const { return subjects == 0 ? 0.0 : double(refused) / subjects; }
};

// Judges a pairing of a session: a mix is a pair of two subjects' shots (or
// of a stray); a refusal a subject whose two shots are there and not paired.
void judge(studio::session const& s, std::vector<studio::shot> const& photos, std::vector<studio::shot> const& masks,
           std::vector<std::pair<std::size_t, std::size_t>> const& pairs, tally& t)
{
    std::set<int> whole, paired;
    if (s.shared) {
        std::map<int, int> shots_of;
        for (studio::shot const& x : photos)
            if (x.subject != 0)
                ++shots_of[x.subject];
        for (auto const& [k, count] : shots_of)
            if (count == 2)
                whole.insert(k);
    } else {
        std::set<int> with_photo;
        for (studio::shot const& x : photos)
            if (x.subject != 0)
                with_photo.insert(x.subject);
        for (studio::shot const& x : masks)
            if (with_photo.count(x.subject) > 0)
                whole.insert(x.subject);
    }
    for (auto const& [p, m] : pairs) {
        studio::shot const& photo = photos[p];
        studio::shot const& mask = s.shared ? photos[m] : masks[m];
        if (photo.subject == 0 || photo.subject != mask.subject) {
            if (!s.beyond_evidence) {
                ++t.mixes;
                if (t.first_mix.empty())
                    t.first_mix = photo.name + " with " + mask.name;
            }
        } else {
            paired.insert(photo.subject);
        }
    }
    ++t.sessions;
    if (s.beyond_evidence)
        return;
    t.subjects += int(whole.size());
    for (int k : whole)
        t.refused += paired.count(k) == 0 ? 1 : 0;
}

void report(std::string const& family, tally const& t)
{
    std::printf("  %-72s %5d sessions  %4.1f %% refused  %d mixed\n", family.c_str(), t.sessions,
                100.0 * t.refused_share(), t.mixes);
}

// A few per cent at most where one reading plainly fits; evenly paced
// subjects in two folders that lost a shot at an end have two readings
// (no counter shows a hole there) and are refused.
void expect_fair(studio::recipe const& r, tally const& t)
{
    EXPECT_EQ(t.mixes, 0) << r.family << ": " << t.first_mix;
    if (r.plain)
        EXPECT_LE(t.refused_share(), 0.05) << r.family;
    if (r.lost_at_ends && r.rhythm == studio::pace::even && !r.shared)
        EXPECT_GE(t.refused_share(), 0.95) << r.family;
}

// Thousands of sessions through the rule itself.
TEST(PairingRule, TheSimulatedStudioMixesNoSubjectAndRefusesFew)
{
    std::printf("The simulated studio, the rule:\n");
    for (studio::recipe const& r : studio::families()) {
        std::mt19937_64 rng(std::hash<std::string>()(r.family));
        tally t;
        for (int i = 0; i < 300; ++i) {
            studio::session const s = studio::draw(r, rng);
            std::vector<studio::shot> const photos = listed(s.photos);
            std::vector<studio::shot> const masks = listed(s.masks);
            pairing_rule::reading const reading = s.shared
                                                      ? pairing_rule::pair_one_folder(for_rule(photos), {})
                                                      : pairing_rule::pair_two_folders(for_rule(photos), for_rule(masks), {});
            std::vector<std::pair<std::size_t, std::size_t>> pairs;
            for (pairing_rule::pair const& pr : reading.pairs)
                pairs.emplace_back(pr.photo, pr.mask);
            judge(s, photos, masks, pairs, t);
        }
        report(r.family, t);
        expect_fair(r, t);
    }
}

// The same studio on the drive: shots written with their times, paired by
// the folder pairing a step, the strip and the export go by.
TEST(PairingRule, TheSimulatedStudioOnTheDrive)
{
    std::printf("The simulated studio, folders on the drive:\n");
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    int folder = 0;
    auto write = [&](QString const& into, std::vector<studio::shot> const& shots) {
        QDir().mkpath(into);
        std::set<QString> paths;
        for (studio::shot const& s : shots) {
            QString const path = into + "/" + QString::fromStdString(s.name);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.close();
            std::int64_t const ns = nanoseconds(s.seconds);
            timespec const times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
            EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
            paths.insert(path);
        }
        return paths;
    };
    for (studio::recipe const& r : studio::families()) {
        std::mt19937_64 rng(std::hash<std::string>()(r.family) + 1);
        tally t;
        for (int i = 0; i < 30; ++i) {
            studio::session const s = studio::draw(r, rng);
            std::vector<studio::shot> const photos = listed(s.photos);
            std::vector<studio::shot> const masks = listed(s.masks);
            QString const base = home.filePath(QString::number(folder++));
            std::set<QString> const photo_paths = write(base + "/photos", photos);
            std::set<QString> const mask_paths = write(base + "/masks", masks);
            forget_told_pairs();
            folder_pairs const found =
                s.shared ? pair_shared_folder(photo_paths) : pair_separate_folders(photo_paths, mask_paths);
            std::vector<QString> const photo_list(photo_paths.begin(), photo_paths.end());
            std::vector<QString> const mask_list(mask_paths.begin(), mask_paths.end());
            std::vector<std::pair<std::size_t, std::size_t>> pairs;
            for (auto const& [photo, mask] : found.pairs) {
                auto place = [](std::vector<QString> const& list, QString const& path) {
                    return std::size_t(std::lower_bound(list.begin(), list.end(), path) - list.begin());
                };
                pairs.emplace_back(place(photo_list, photo), place(s.shared ? photo_list : mask_list, mask));
            }
            judge(s, photos, masks, pairs, t);
            QDir(base).removeRecursively();
        }
        report(r.family, t);
        expect_fair(r, t);
    }
}

// The cases studios met: each judged by whose shots a pair holds.
TEST(PairingRule, TwoBodiesOfOneMakeAWrappedCounterAndNumbersWrittenTwoWays)
{
    struct shot_row {
        std::string name;
        double seconds;
        int subject;
    };
    struct row {
        char const* what;
        std::vector<shot_row> photos, masks;
        std::set<int> told;
    };
    // Subjects 20 s apart, each mask shot 1.5 s after its photo; `photo` and
    // `mask` name subject k's shots.
    auto session = [](int count, std::function<std::string(int)> const& photo, std::function<std::string(int)> const& mask,
                      std::set<int> photo_lost, std::set<int> mask_lost, double apart = 20) {
        std::pair<std::vector<shot_row>, std::vector<shot_row>> two;
        for (int k = 1; k <= count; ++k) {
            if (photo_lost.count(k) == 0)
                two.first.push_back({photo(k), apart * k, k});
            if (mask_lost.count(k) == 0)
                two.second.push_back({mask(k), apart * k + 1.5 + 3000, k});
        }
        return two;
    };
    auto img = [](int base) { return [base](int k) { return studio::counter_name("IMG_", base + k, 4, ".jpg"); }; };
    auto img_png = [](int base) { return [base](int k) { return studio::counter_name("IMG_", base + k, 4, ".png"); }; };
    auto dsc_wrapping = [](int k) { return studio::counter_name("DSC_", studio::counted(9996, k), 4, ".png"); };
    auto bodies = session(10, img(100), img_png(97), {}, {5});
    auto bodies_photo_lost = session(10, img(100), img_png(97), {6}, {});
    auto behind = session(20, img(100), img_png(93), {}, {12});
    auto ahead = session(10, img(100), img_png(104), {}, {3});
    auto wrapped = session(29, img(100), dsc_wrapping, {}, {});
    auto two_ways = session(12, [](int k) { return "s" + std::to_string(k) + ".jpg"; },
                            [](int k) { return studio::counter_name("s", k, 3, ".png"); }, {}, {});
    std::vector<row> const rows{
        {"two bodies of one make, a mask shot missing", bodies.first, bodies.second,
         {1, 2, 3, 4, 6, 7, 8, 9, 10}},
        {"two bodies of one make, a photo missing", bodies_photo_lost.first, bodies_photo_lost.second,
         {1, 2, 3, 4, 5, 7, 8, 9, 10}},
        {"two bodies, the mask counter 7 behind", behind.first, behind.second,
         [] {
             std::set<int> all;
             for (int k = 1; k <= 20; ++k)
                 if (k != 12)
                     all.insert(k);
             return all;
         }()},
        {"two bodies, the mask counter 4 ahead", ahead.first, ahead.second, {1, 2, 4, 5, 6, 7, 8, 9, 10}},
        {"a counter from 9999 to 0001", wrapped.first, wrapped.second,
         [] {
             std::set<int> all;
             for (int k = 1; k <= 29; ++k)
                 all.insert(k);
             return all;
         }()},
        {"numbers with and without zeros", two_ways.first, two_ways.second,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (row const& r : rows) {
        SCOPED_TRACE(r.what);
        auto sorted = [](std::vector<shot_row> v) {
            std::sort(v.begin(), v.end(), [](shot_row const& a, shot_row const& b) {
                return QString::fromStdString(a.name) < QString::fromStdString(b.name);
            });
            return v;
        };
        std::vector<shot_row> const photos = sorted(r.photos);
        std::vector<shot_row> const masks = sorted(r.masks);
        std::vector<pairing_rule::shot> ps, ms;
        for (shot_row const& x : photos)
            ps.push_back({QString::fromStdString(x.name), nanoseconds(1.7e9 + x.seconds)});
        for (shot_row const& x : masks)
            ms.push_back({QString::fromStdString(x.name), nanoseconds(1.7e9 + x.seconds)});
        std::set<int> paired;
        for (pairing_rule::pair const& pr : pairing_rule::pair_two_folders(ps, ms, {}).pairs) {
            EXPECT_EQ(photos[pr.photo].subject, masks[pr.mask].subject)
                << photos[pr.photo].name << " with " << masks[pr.mask].name;
            paired.insert(photos[pr.photo].subject);
        }
        EXPECT_EQ(paired, r.told);
    }
}

// The hot folder: shots land one after the other, and after each the
// arrivals are paired with the subjects taken up before them. Photo first
// or mask shot first, two bodies of one make, one folder; at a studio's
// pace or an even one; one transfer lost after the first subject.
TEST(PairingRule, ALostTransferInTheHotFolderCostsItsOwnSubjectOnly)
{
    struct landed {
        std::string name;
        double seconds;
        int subject;
        bool photo;
    };
    struct arrangement {
        char const* what;
        bool shared, mask_first, one_make, even;
    };
    for (arrangement const& a : {arrangement{"photo first", false, false, false, false},
                                 arrangement{"mask shot first", false, true, false, false},
                                 arrangement{"two bodies of one make", false, false, true, false},
                                 arrangement{"an even pace", false, false, false, true},
                                 arrangement{"one folder", true, false, false, false},
                                 arrangement{"one folder, an even pace", true, false, false, true}}) {
        std::mt19937_64 rng(std::hash<std::string>()(a.what));
        auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
        auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        int mixes = 0, late = 0, subjects = 0;
        for (int round = 0; round < 150; ++round) {
            int const count = integer(8, 14);
            double const delay = uniform(0.8, 3.0) * (a.mask_first ? -1 : 1);
            double const period = uniform(8, 30);
            // Not the session's first subject: nothing before it shows the
            // session's delay, and its mask shot alone, a photo landing
            // next, reads as a subject as well (see the README).
            int const lost = integer(2, count - 1);
            bool const lost_photo = integer(0, 1) == 1;
            long photo_counter = integer(100, 9000);
            long mask_counter = a.one_make ? photo_counter + integer(-5, 5) : integer(100, 9000);
            std::vector<landed> all;
            double at = 1.7e9 + uniform(0, 1000);
            for (int k = 1; k <= count; ++k) {
                std::string photo = studio::counter_name("IMG_", photo_counter++, 4, ".jpg");
                std::string mask = a.shared ? studio::counter_name("IMG_", photo_counter++, 4, ".jpg")
                                            : studio::counter_name(a.one_make ? "IMG_" : "DSC_", mask_counter++, 4, ".png");
                if (!(k == lost && lost_photo))
                    all.push_back({photo, at, k, true});
                if (!(k == lost && !lost_photo))
                    all.push_back({mask, at + (a.shared ? std::abs(delay) : delay), k, false});
                // At a studio's pace: a subject's two shots nearer each
                // other than half the gap to the next subject.
                double const least_gap = 2.5 * std::abs(delay);
                at += a.even ? std::max(period, least_gap) : uniform(std::max(4.0, least_gap), 30);
            }
            std::sort(all.begin(), all.end(), [](landed const& x, landed const& y) { return x.seconds < y.seconds; });
            std::vector<std::pair<landed, landed>> taken;
            std::vector<landed> waiting;
            std::set<int> done;
            for (landed const& shot : all) {
                waiting.push_back(shot);
                for (;;) {
                    // The last eight subjects taken up, then the shots waiting.
                    std::vector<landed> photos, masks;
                    std::vector<pairing_rule::pair> told;
                    for (std::size_t i = taken.size() > 8 ? taken.size() - 8 : 0; i < taken.size(); ++i) {
                        if (a.shared) {
                            told.push_back({photos.size(), photos.size() + 1});
                            photos.push_back(taken[i].first);
                            photos.push_back(taken[i].second);
                        } else {
                            told.push_back({photos.size(), masks.size()});
                            photos.push_back(taken[i].first);
                            masks.push_back(taken[i].second);
                        }
                    }
                    std::size_t const new_photos = photos.size(), new_masks = masks.size();
                    for (landed const& w : waiting)
                        (a.shared || w.photo ? photos : masks).push_back(w);
                    auto as_shots = [](std::vector<landed> const& v) {
                        std::vector<pairing_rule::shot> out;
                        for (landed const& x : v)
                            out.push_back({QString::fromStdString(x.name), nanoseconds(x.seconds)});
                        return out;
                    };
                    pairing_rule::options arrivals;
                    arrivals.arrivals = true;
                    pairing_rule::reading reading;
                    if (a.shared)
                        reading = pairing_rule::pair_one_folder(as_shots(photos), told, arrivals);
                    else if (!masks.empty())
                        reading = pairing_rule::pair_two_folders(as_shots(photos), as_shots(masks), told, arrivals);
                    std::vector<pairing_rule::pair> fresh;
                    for (pairing_rule::pair const& pr : reading.pairs)
                        if (pr.photo >= new_photos && pr.mask >= (a.shared ? new_photos : new_masks))
                            fresh.push_back(pr);
                    if (fresh.empty())
                        break;
                    auto const first = *std::min_element(fresh.begin(), fresh.end(), [&](auto const& x, auto const& y) {
                        return photos[x.photo].seconds < photos[y.photo].seconds;
                    });
                    landed const p = photos[first.photo];
                    landed const m = a.shared ? photos[first.mask] : masks[first.mask];
                    if (p.subject != m.subject)
                        ++mixes;
                    else
                        done.insert(p.subject);
                    taken.emplace_back(p, m);
                    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                                 [&](landed const& x) { return x.name == p.name || x.name == m.name; }),
                                  waiting.end());
                }
            }
            subjects += count - 1;
            late += count - 1 - int(done.size());
        }
        EXPECT_EQ(mixes, 0) << a.what;
        EXPECT_EQ(late, 0) << a.what << ": subjects beyond the lost one not taken up, of " << subjects;
    }
}

// In folders that name a subject's two shots alike, arrivals pair by their
// names however their times lie: shots moved in that were written long
// before, the mask shot written a second after its photo where the subject
// taken up before showed 10 ms.
TEST(PairingRule, ArrivalsNamedAlikePairByNameHoweverTheirTimesLie)
{
    std::int64_t const then = std::int64_t(1'766'000'000) * 1'000'000'000;
    for (std::int64_t late_ms : {10, 400, 1000, 3000}) {
        std::vector<pairing_rule::shot> const photos = {{"s1.png", then}, {"s2.png", then - 2'000'000'000}};
        std::vector<pairing_rule::shot> const masks = {{"s1.png", then + 10'000'000},
                                                       {"s2.png", then - 2'000'000'000 + late_ms * 1'000'000}};
        pairing_rule::options options;
        options.arrivals = true;
        options.named_alike = true;
        EXPECT_EQ(pairing_rule::pair_two_folders(photos, masks, {{0, 0}}, options).pairs,
                  (std::vector<pairing_rule::pair>{{0, 0}, {1, 1}}))
            << "the mask shot " << late_ms << " ms after its photo";
    }
}

// Times no camera gives (a file dated by a broken or hostile writer, up to
// the ends of 64 bits): they tell nothing, and reading them overflows
// nothing. The times of files past 2262 (ext4 keeps them to 2446) are
// taken at the end of what 64 bits of nanoseconds hold.
TEST(PairingRule, TimesNoCameraGivesTellNothing)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(file_times::nanoseconds(std::int64_t(15'000'000'000), 0), most);
    EXPECT_EQ(file_times::nanoseconds(std::int64_t(-15'000'000'000), 0), least);
    EXPECT_EQ(file_times::nanoseconds(std::int64_t(1'700'000'000), 5), 1'700'000'000'000'000'005);

    std::vector<pairing_rule::shot> const photos = {
        {"IMG_0001.jpg", most}, {"IMG_0002.jpg", least}, {"IMG_0003.jpg", 0}, {"IMG_0004.jpg", most - 1}};
    std::vector<pairing_rule::shot> const masks = {
        {"DSC_0001.png", least + 1}, {"DSC_0002.png", most}, {"DSC_0003.png", (std::int64_t(1) << 62) + 7},
        {"DSC_0004.png", -(std::int64_t(1) << 62)}};
    pairing_rule::reading const two = pairing_rule::pair_two_folders(photos, masks, {});
    EXPECT_EQ(two.pairs, (std::vector<pairing_rule::pair>{{0, 0}, {1, 1}, {2, 2}, {3, 3}})) << "whole folders by place";
    EXPECT_FALSE(two.by_times);
    std::vector<pairing_rule::shot> shared = photos;
    shared.insert(shared.end(), masks.begin(), masks.end());
    for (bool arrivals : {false, true}) {
        pairing_rule::options options;
        options.arrivals = arrivals;
        for (pairing_rule::pair const& p : pairing_rule::pair_one_folder(shared, {}, options).pairs)
            EXPECT_TRUE(p.photo < shared.size() && p.mask < shared.size() && p.photo != p.mask);
        for (pairing_rule::pair const& p : pairing_rule::pair_two_folders(photos, masks, {}, options).pairs)
            EXPECT_TRUE(p.photo < photos.size() && p.mask < masks.size());
    }
}

}  // namespace
