// Photos and mask shots paired by what the shots show of themselves, in
// sessions of the real program: the times the cameras took them (the
// files' modification times), the counters in their names, names made after
// the photo's. Two bodies of one make naming their shots alike, a counter
// wrapping from 9999 to 0001, a hot folder losing a transfer, a camera's
// jitter, and a fresh start with the newest photo still waiting. Each result
// written is judged by whose photo and whose mask shot it holds: never two
// subjects' in one; a shot without its partner is passed over and named.

#include "app/session/subject_session.h"

#include <QColor>
#include <QDateTime>

#include <cstdint>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A camera's run of ten or more subjects: more than the session fixture's
// seven colours and rectangles tell apart.
constexpr int most_subjects = 12;
// Inside every subject's rectangle.
constexpr int probe_x = 200;
constexpr int probe_y = 150;

// No two share an edge within 5 pixels.
QRect body_of(int k)
{
    return QRect(QPoint(10 + 6 * k, 10 + 5 * k), QPoint(300 + 12 * k, 180 + 10 * k));
}

QRgb hue_of(int k)
{
    return QColor::fromHsv((k - 1) * 30, 220, 230).rgb();
}

bool paint_photo(QString const& path, int k)
{
    QImage picture(shot_width, shot_height, QImage::Format_RGB32);
    picture.fill(hue_of(k));
    return picture.save(path, "PNG");
}

bool paint_mask(QString const& path, int k)
{
    return write_backlit(path, body_of(k));
}

// Whose photo and whose mask shot a result holds (0: none recognised).
struct whose {
    QSize size;
    int photo = 0;
    int mask = 0;
    bool operator==(whose const& o) const { return size == o.size && photo == o.photo && mask == o.mask; }
};

void PrintTo(whose const& w, std::ostream* os)
{
    *os << w.size.width() << " x " << w.size.height() << ", photo " << w.photo << ", mask shot " << w.mask;
}

whose own(int k)
{
    return {QSize(shot_width, shot_height), k, k};
}

whose judge(QByteArray const& png)
{
    whose w;
    QImage const result = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    w.size = result.size();
    if (w.size != QSize(shot_width, shot_height))
        return w;
    QRgb const sample = result.pixel(probe_x, probe_y);
    for (int k = 1; k <= most_subjects && qAlpha(sample) >= 250; ++k)
        if (distance(sample, hue_of(k)) <= 12)
            w.photo = k;
    // The outline at half opacity: the mask's softening leaves it in place.
    int left = shot_width, top = shot_height, right = -1, bottom = -1;
    for (int y = 0; y < shot_height; ++y)
        for (int x = 0; x < shot_width; ++x)
            if (qAlpha(result.pixel(x, y)) >= 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    for (int k = 1; k <= most_subjects && right >= 0; ++k) {
        QRect const b = body_of(k);
        if (std::max({std::abs(left - b.left()), std::abs(top - b.top()), std::abs(right - b.right()),
                      std::abs(bottom - b.bottom())}) <= 2)
            w.mask = k;
    }
    return w;
}

// A counter name as cameras write them: IMG_0101.png.
QString counter_name(QString const& prefix, int number)
{
    return QString("%1%2.png").arg(prefix).arg(number, 4, 10, QChar('0'));
}

// Subjects 20 s apart, each mask shot 1.5 s after its photo.
std::pair<std::int64_t, std::int64_t> evenly(int k)
{
    return {20000LL * k, 20000LL * k + 1500};
}

// A camera's times: gaps of 4 to 30 s between subjects, each mask shot
// 1.5 s after its photo.
std::pair<std::int64_t, std::int64_t> like_a_camera(int k)
{
    static std::int64_t const gap_s[most_subjects + 1] = {0, 0, 7, 23, 4, 15, 30, 11, 5, 18, 26, 9, 13};
    std::int64_t at = 0;
    for (int i = 1; i <= k; ++i)
        at += gap_s[i] * 1000;
    return {at, at + 1500};
}

class PairsByEvidence : public subject_session {
protected:
    // When subject k's photo and mask shot were taken, in ms after an hour ago.
    using shot_times = std::function<std::pair<std::int64_t, std::int64_t>(int)>;

    // Subjects 1 to `last`: subject k's photo `photo_name(k)` in
    // `photo_folder`, its mask shot `mask_name(k)` in `mask_folder` (one
    // folder for both may be given), taken at `times(k)`; the mask shots of
    // `no_mask` are not there.
    void lay_out(QString const& photo_folder, std::function<QString(int)> const& photo_name,
                 QString const& mask_folder, std::function<QString(int)> const& mask_name, int last,
                 shot_times const& times, std::set<int> const& no_mask = {})
    {
        ASSERT_LE(last, most_subjects);
        for (int k = 1; k <= last; ++k) {
            photo_at[k] = folder.filePath(photo_folder + "/" + photo_name(k));
            mask_at[k] = folder.filePath(mask_folder + "/" + mask_name(k));
            ASSERT_NO_FATAL_FAILURE(write_shot(photo_at[k], k, true, times(k).first));
            if (no_mask.count(k) == 0) {
                ASSERT_NO_FATAL_FAILURE(write_shot(mask_at[k], k, false, times(k).second));
            }
        }
    }

    // Subject k's photo or mask shot at `path`, taken `ms` after an hour ago.
    void write_shot(QString const& path, int k, bool photo, std::int64_t ms) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(photo ? paint_photo(path, k) : paint_mask(path, k)) << qPrintable(path);
        ASSERT_NO_FATAL_FAILURE(taken_at(path, hour_ago_ms + ms));
    }

    // The program in remote mode on the shots laid out, a fresh start:
    // subject 1 loaded by the controller and shown.
    void start_program(saving when)
    {
        ASSERT_NO_FATAL_FAILURE(run_program(when, photo_at[1], mask_at[1]));
        ASSERT_TRUE(shows(1));
    }

    // Until the view shows subject k's photo.
    ::testing::AssertionResult shows(int k)
    {
        QRgb seen = 0;
        bool const shown = test_support::wait_until(
            [&] {
                QImage const shot = grab();
                if (shot.isNull())
                    return false;
                seen = shot.pixel(on_screen(probe_x, probe_y));
                return distance(seen, hue_of(k)) <= 16;
            },
            settle_ms);
        if (shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the view does not show subject " << k << "'s photo (it shows "
                                             << qRed(seen) << ", " << qGreen(seen) << ", " << qBlue(seen) << ")";
    }

    QString result_path(int k) const
    {
        return out + "/" + QFileInfo(photo_at[k]).completeBaseName() + "_hv_transparent_background.png";
    }

    // Subject k's result, written (once more) as it was left: its own.
    void left_whole(int k)
    {
        ++counted;
        bool const reported = notices_in();
        EXPECT_TRUE(reported) << saved_notices() << " notices, " << counted << " expected; " << out_listing();
        ASSERT_TRUE(QFile::exists(result_path(k))) << "no result of subject " << k << "; " << out_listing();
        EXPECT_EQ(judge(bytes_of(result_path(k))), own(k)) << "the result of subject " << k;
        expect_notices("after the subject was left");
    }

    // Leaves subject k by `chord` for subject `next`, no box in the way;
    // the test ends at the first fault, as the steps after it would each
    // wait out their limits on a window gone astray.
    void step(int k, char const* chord, int next)
    {
        SCOPED_TRACE(std::string("from subject ") + std::to_string(k) + " by " + chord);
        expect_notices("before the step");
        press(chord);
        ASSERT_TRUE(shows(next));
        ASSERT_NO_FATAL_FAILURE(left_whole(k));
        EXPECT_TRUE(windows_starting("Photos and mask shots do not pair").isEmpty()) << "a box stands in the way";
        ASSERT_FALSE(HasFailure()) << "no further steps after the first fault";
    }

    // Ctrl+Right from subject 1 through `order` and back to subject 1, each
    // subject saved whole as it is left.
    void step_through(std::vector<int> const& order)
    {
        int at = 1;
        for (int next : order) {
            ASSERT_NO_FATAL_FAILURE(step(at, "ctrl+Right", next));
            at = next;
        }
        SCOPED_TRACE("wrapping");
        ASSERT_NO_FATAL_FAILURE(step(at, "ctrl+Right", 1));
    }

    // Every result in the output folder is the own subject's of the photo
    // it is named after; none of the subjects `none_of`.
    void expect_only_own_results(int last, std::set<int> const& none_of = {})
    {
        std::set<QString> seen;
        for (int k = 1; k <= last; ++k) {
            if (!QFile::exists(result_path(k)))
                continue;
            seen.insert(QFileInfo(result_path(k)).fileName());
            EXPECT_EQ(none_of.count(k), 0u) << "a result of subject " << k;
            EXPECT_EQ(judge(bytes_of(result_path(k))), own(k)) << "the result of subject " << k;
        }
        for (QString const& name : QDir(out).entryList(QDir::Files))
            EXPECT_TRUE(seen.count(name) > 0) << "a result of no subject: " << qPrintable(name);
    }

    // The pairing's words over the view: along its foot a band darkened
    // whatever lies under it, with light letters on it (the view's black
    // margin alone has no letters, the checkerboard is not dark enough).
    bool words_over_the_view()
    {
        return test_support::wait_until(
            [&] {
                QImage const shot = grab();
                if (shot.isNull())
                    return false;
                QRect const foot = QRect(places->view.left() + 14, places->view.bottom() - 36, places->view.width() - 28, 24) & shot.rect();
                int dark = 0, light = 0;
                for (int y = foot.top(); y <= foot.bottom(); ++y)
                    for (int x = foot.left(); x <= foot.right(); ++x) {
                        QRgb const c = shot.pixel(x, y);
                        int const hi = std::max({qRed(c), qGreen(c), qBlue(c)});
                        int const lo = std::min({qRed(c), qGreen(c), qBlue(c)});
                        dark += hi < 80;
                        light += lo > 170 && hi - lo < 30;
                    }
                return dark > foot.width() * foot.height() / 2 && light > 20;
            },
            settle_ms);
    }

    // How often the log names `shot` as passed over (first of those named).
    int times_named(QString const& shot) const
    {
        return run->output().count("passed over:\n" + QDir::toNativeSeparators(shot).toUtf8());
    }

    // How a subject's two shots land in the hot folder.
    enum class landing { photo_first, mask_first, one_folder };

    // Subjects 1 to 9 at a camera's pace, subject 1 in the folders from the
    // start and the others landing in the hot folder one after the other,
    // each shot whole by a rename (as a tethering program moves a finished
    // file in) with the time it was taken; subject 5's mask shot never
    // lands. Each subject is taken up whole as it lands, and the one before
    // it saved whole as it is left; subject 5's photo is named once a newer
    // subject is whole, and no result is made for it.
    void hot_folder_losing_a_transfer(landing how)
    {
        int const last = 9;
        int const lost = 5;
        bool const shared = how == landing::one_folder;
        for (int k = 1; k <= last; ++k) {
            photo_at[k] = folder.filePath(shared ? "shots/" + counter_name("IMG_", 100 + 2 * k - 1)
                                                 : "a_photos/" + counter_name("IMG_", 100 + k));
            mask_at[k] = folder.filePath(shared ? "shots/" + counter_name("IMG_", 100 + 2 * k)
                                                : "b_masks/" + counter_name("DSC_", 500 + k));
            // The mask camera fires first or second, 1.5 s from the photo.
            auto [photo_ms, mask_ms] = like_a_camera(k);
            if (how == landing::mask_first)
                std::swap(photo_ms, mask_ms);
            ASSERT_NO_FATAL_FAILURE(write_shot(k == 1 ? photo_at[k] : aside(photo_at[k]), k, true, photo_ms));
            if (k != lost) {
                ASSERT_NO_FATAL_FAILURE(write_shot(k == 1 ? mask_at[k] : aside(mask_at[k]), k, false, mask_ms));
            }
        }
        ASSERT_NO_FATAL_FAILURE(start_program(saving::when_left));
        auto const land = [&](QString const& shot) { ASSERT_TRUE(QFile::rename(aside(shot), shot)) << qPrintable(shot); };
        int shown = 1;
        for (int k = 2; k <= last; ++k) {
            SCOPED_TRACE("subject " + std::to_string(k) + " landing");
            if (k == lost) {
                ASSERT_NO_FATAL_FAILURE(land(photo_at[k]));
                continue;
            }
            bool const photo_first = how != landing::mask_first;
            ASSERT_NO_FATAL_FAILURE(land(photo_first ? photo_at[k] : mask_at[k]));
            // The partner lands a moment later, as the second camera's shot
            // comes after the first's: the program meets the first shot
            // alone (beside the photo left waiting) and must not take a
            // subject of it. A pace, not a wait for the program.
            QTest::qWait(300);
            ASSERT_NO_FATAL_FAILURE(land(photo_first ? mask_at[k] : photo_at[k]));
            ASSERT_TRUE(shows(k)) << run->output().right(2000).constData();
            ASSERT_NO_FATAL_FAILURE(left_whole(shown));
            shown = k;
            if (k == lost + 1) {
                EXPECT_TRUE(test_support::wait_until([&] { return times_named(photo_at[lost]) > 0; }, settle_ms))
                    << "the photo left waiting is not named; " << run->output().constData();
            }
        }
        ASSERT_NO_FATAL_FAILURE(quit_remotely());
        ++counted;
        EXPECT_EQ(saved_notices(), counted) << "the last subject was not saved as the program ended";
        for (int k = 1; k <= last; ++k)
            EXPECT_EQ(QFile::exists(result_path(k)), k != lost) << "the result of subject " << k;
        expect_only_own_results(last, {lost});
        EXPECT_EQ(times_named(photo_at[lost]), 1) << run->output().constData();
    }

    // Where a shot waits before it lands.
    QString aside(QString const& shot) const
    {
        return folder.filePath("incoming/" + QFileInfo(QFileInfo(shot).path()).fileName() + "/" +
                               QFileInfo(shot).fileName());
    }

    std::int64_t const hour_ago_ms = (QDateTime::currentSecsSinceEpoch() - 3600) * 1000;
    QString photo_at[most_subjects + 1];
    QString mask_at[most_subjects + 1];
};

// Two bodies of one make: photos IMG_0101 to 0110, mask shots IMG_0098 to
// 0107, each mask shot named as the photo three subjects before its own;
// subject 5's mask shot (IMG_0102) is missing. Every step arrives at a
// subject whole, subject 5's photo is passed over and named, and no
// result holds two subjects' shots.
TEST_F(PairsByEvidence, TwoBodiesOfOneMakeWithAMaskShotMissing)
{
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "a_photos", [](int k) { return counter_name("IMG_", 100 + k); }, "b_masks",
        [](int k) { return counter_name("IMG_", 97 + k); }, 10, evenly, {5}));
    ASSERT_NO_FATAL_FAILURE(start_program(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(step_through({2, 3, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(times_named(photo_at[5]), 1) << run->output().constData();
    expect_only_own_results(10, {5});
}

// Photos IMG_0101 to 0110, mask shots DSC_9997, 9998, 9999, 0001 to 0007:
// whole folders whose listings put the mask camera's counter out of
// order. Each subject steps and saves with its own mask shot.
TEST_F(PairsByEvidence, ACounterWrappingFrom9999To0001)
{
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "a_photos", [](int k) { return counter_name("IMG_", 100 + k); }, "b_masks",
        [](int k) { return counter_name("DSC_", k <= 3 ? 9996 + k : k - 3); }, 10, like_a_camera));
    ASSERT_NO_FATAL_FAILURE(start_program(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(step_through({2, 3, 4, 5, 6, 7, 8, 9, 10}));
    expect_only_own_results(10);
}

// Real cameras: subjects 4 to 30 s apart (subjects 3 and 4 only 4 s),
// subject 3's mask shot 1.8 s after its photo and subject 8's 1.2 s, and
// subject 4's mask shot never taken (the mask camera's counter runs on
// without a hole). Every other subject steps and saves whole.
TEST_F(PairsByEvidence, CamerasJitterAroundAShortGapAndAMissingMaskShot)
{
    auto const times = [](int k) {
        auto t = like_a_camera(k);
        if (k == 3)
            t.second += 300;
        if (k == 8)
            t.second -= 300;
        return t;
    };
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "a_photos", [](int k) { return counter_name("IMG_", 100 + k); }, "b_masks",
        [](int k) { return counter_name("DSC_", 2200 + (k < 4 ? k : k - 1)); }, 10, times, {4}));
    ASSERT_NO_FATAL_FAILURE(start_program(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(step_through({2, 3, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(times_named(photo_at[4]), 1) << run->output().constData();
    expect_only_own_results(10, {4});
}

TEST_F(PairsByEvidence, AHotFolderLosingATransferPhotoFirst)
{
    hot_folder_losing_a_transfer(landing::photo_first);
}

TEST_F(PairsByEvidence, AHotFolderLosingATransferMaskShotFirst)
{
    hot_folder_losing_a_transfer(landing::mask_first);
}

// One camera in one folder: IMG_0101 subject 1's photo, IMG_0102 its mask
// shot, and so on; IMG_0110 never lands.
TEST_F(PairsByEvidence, AHotFolderLosingATransferInOneFolder)
{
    hot_folder_losing_a_transfer(landing::one_folder);
}

// A fresh start on evenly paced subjects, the newest photo still waiting
// for its mask shot (six photos, five mask shots, no hole in any counter):
// the times fit "the newest photo waits" and "the oldest mask shot was
// lost" alike, so no subject can be told. Every key is answered in words
// over the view, the window keeps the subject the controller loaded, and
// nothing is written.
TEST_F(PairsByEvidence, AFreshStartWithTheNewestPhotoWaitingRefusesWhatCannotBeTold)
{
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "a_photos", [](int k) { return counter_name("A_", 7000 + k); }, "b_masks",
        [](int k) { return counter_name("B_", 90 + k); }, 6, evenly, {6}));
    ASSERT_NO_FATAL_FAILURE(start_program(saving::when_left));
    int answered = 0;
    for (char const* chord : {"ctrl+Right", "ctrl+Left", "ctrl+Right", "ctrl+Left"}) {
        SCOPED_TRACE(chord);
        press(chord);
        ++answered;
        EXPECT_TRUE(test_support::wait_until([&] { return run->output().count("No step: ") >= answered; }, settle_ms))
            << "the key was not answered; " << run->output().constData();
        EXPECT_TRUE(shows(1));
        if (answered == 1) {
            EXPECT_TRUE(words_over_the_view()) << "no words over the view";
        }
    }
    notices_in();
    expect_notices("after the keys");
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList()) << "results written";
}

// The same with mask shots named after their photos (IMG_0101.png and
// IMG_0101_mask.png): the names tell, every subject steps whole, and the
// photo waiting is passed over and named.
TEST_F(PairsByEvidence, AFreshStartWithTheNewestPhotoWaitingPairsByNamesMadeAfterThePhotos)
{
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "a_photos", [](int k) { return counter_name("IMG_", 100 + k); }, "b_masks",
        [](int k) { return QString("IMG_%1_mask.png").arg(100 + k, 4, 10, QChar('0')); }, 6, evenly, {6}));
    ASSERT_NO_FATAL_FAILURE(start_program(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(step_through({2, 3, 4, 5}));
    EXPECT_EQ(times_named(photo_at[6]), 1) << run->output().constData();
    expect_only_own_results(6, {6});
}

}  // namespace
