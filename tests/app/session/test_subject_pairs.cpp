// A subject is one photo with its own mask shot, whatever happens in its
// folders (the sessions of subject_session.h: photos and mask shots in two
// folders, a subject's two shots under one name).
//
// A step works from one listing of both folders taken as it starts: a pair
// that lands while the step waits on a side file (held there by a wrapper
// of exiftool, so no luck is needed) is met by the next step or by the hot
// folder, never half by this one. A shot whose partner has gone is named,
// and neither a step nor the folder export makes a result of one subject's
// photo under another's mask shot. A step stopped by a photo that cannot be
// opened has saved the subject it was leaving; that save stands for the
// subject's next leave.

#include "app/session/subject_session.h"

#include <vg/widgets/checkbox.h>

#include <QDateTime>

#include <cstdint>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

class SubjectPairs : public subject_session {
protected:
    // Subjects 1 to 6 with side files, subject 1 shown, Auto Save on.
    void start_with_side_files()
    {
        ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, holding_exiftool()));
        ASSERT_NO_FATAL_FAILURE(make_side_files(subjects - 1));
    }

    // The pair waiting aside lands under `name`, which sorts between two
    // subjects of the folders.
    void land_pair_named(QString const& name)
    {
        photos[subjects] = QFileInfo(photos[1]).path() + "/" + name;
        masks[subjects] = QFileInfo(masks[1]).path() + "/" + name;
        ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
    }

    // "Detect Newcomer" (on in remote mode) clicked off, where a window of
    // the program's size has the box.
    void switch_hot_folder_off()
    {
        QSize const size = window_size();
        ASSERT_TRUE(size.isValid());
        QPoint at;
        {
            std::unique_ptr<MainWindow> w = test_support::build_main_window(product_variant::photo_and_mask);
            w->resize(size);
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
            QCoreApplication::processEvents();
            // The box's own square, at its left end.
            QWidget const* box = w->cb_detect_newcomer;
            at = box->mapTo(w.get(), QPoint(8, box->height() / 2));
        }
        vg::exiftool::shutdown();
        QRect const square(at - QPoint(6, 6), QSize(13, 13));
        QImage const before = grab().copy(square);
        click(at);
        ASSERT_TRUE(test_support::wait_until([&] { return grab().copy(square) != before; }, settle_ms))
            << "the box \"Detect Newcomer\" did not change";
    }

    // Ctrl+Right from subject k while the read of the next subject's side
    // file is held; the pair named `name` lands meanwhile. The step saves k
    // as Ctrl+S did.
    void step_with_pair_landing(int k, QString const& name)
    {
        ASSERT_NO_FATAL_FAILURE(keep_reference(k));
        ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
        press("ctrl+Right");
        bool const held = side_file_read_held();
        if (held)
            land_pair_named(name);
        ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
        ASSERT_TRUE(held) << "the step read no side file";
        ++counted;
    }
};

// Without the hot folder: the step from subject 2 arrives at subject 3
// whole, though a pair sorting between them landed while it ran; the next
// steps meet that pair as a subject of its own.
TEST_F(SubjectPairs, APairLandingDuringAStepIsMetByTheNextStep)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files());
    ASSERT_NO_FATAL_FAILURE(switch_hot_folder_off());
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));

    ASSERT_NO_FATAL_FAILURE(step_with_pair_landing(2, "s2x.png"));
    EXPECT_TRUE(shows_subject(3));
    EXPECT_TRUE(notices_in()) << out_listing();
    EXPECT_TRUE(bytes_of(result_of(2)) == references[2]) << "the step's save of subject 2 differs from Ctrl+S's";
    expect_notices("after the step");

    // Each whole with its own stroke: subject 3 is left for 4, then the
    // steps back meet 3 and the pair that landed.
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    leave(3, "Ctrl+Right", [&] { press("ctrl+Right"); }, 4);
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    leave(4, "Ctrl+Left", [&] { press("ctrl+Left"); }, 3);
    leave(3, "Ctrl+Left", [&] { press("ctrl+Left"); }, subjects);
    ASSERT_NO_FATAL_FAILURE(stroke(subjects));
    leave(subjects, "Ctrl+Left", [&] { press("ctrl+Left"); }, 2);
    for (auto const& [k, shown] : results())
        EXPECT_EQ(shown, expected(k, true)) << "the result of subject " << k;
}

// With the hot folder on: the step arrives at subject 2 whole; the pair that
// landed meanwhile is taken up by the hot folder after it, which leaves
// subject 2 saved whole. No result is made under the new photo's name
// before that pair is left.
TEST_F(SubjectPairs, APairLandingDuringAStepIsTakenUpByTheHotFolderAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files());
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(step_with_pair_landing(1, "s1x.png"));
    EXPECT_TRUE(shows_subject(subjects)) << "the hot folder did not take up the pair";
    // Subject 2, left by the pair.
    ++counted;
    EXPECT_TRUE(notices_in()) << out_listing();
    expect_notices("after the pair was taken up");
    EXPECT_TRUE(bytes_of(result_of(1)) == references[1]) << "the step's save of subject 1 differs from Ctrl+S's";
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, true)}, {2, expected(2, false)}})) << out_listing();

    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    ++counted;
    EXPECT_EQ(saved_notices(), counted);
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, true)}, {2, expected(2, false)},
                                                 {subjects, expected(subjects, false)}}))
        << out_listing();
}

// Subject 3's mask shot is gone: the steps in both directions name its
// photo (in words, with no box in the way of the next key) and go past it,
// from subject 2 to 4 and back; every result is its own subject's, and none
// is made for subject 3.
TEST_F(SubjectPairs, AMissingMaskShotIsNamedAndItsPhotoPassedOverByTheSteps)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_TRUE(QFile::remove(masks[3]));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave(
        2, "Ctrl+Right past the photo without a mask shot",
        [&] { press("ctrl+Right"); }, 4);
    EXPECT_TRUE(run->output().contains(QDir::toNativeSeparators(photos[3]).toUtf8())) << "the log does not name it";
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    leave(
        4, "Ctrl+Left past the photo without a mask shot",
        [&] { press("ctrl+Left"); }, 2);
    EXPECT_TRUE(windows_starting("Photos and mask shots do not pair").isEmpty()) << "a box stands in the way";
    EXPECT_FALSE(QFile::exists(result_of(3))) << out_listing();
    for (auto const& [k, shown] : results())
        EXPECT_EQ(shown, expected(k, true)) << "the result of subject " << k;
}

// The folder export with subject 3's mask shot gone before it starts and
// subject 5 taken away while it runs: every result is its own subject's,
// one notice for each photo (those of subjects 3 and 5 with the reason),
// and the log names subject 3's photo as without a partner and subject 5's
// as gone before the export reached it.
TEST_F(SubjectPairs, TheFolderExportNamesWhatItCannotPairAndMixesNothing)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files());
    ASSERT_TRUE(QFile::remove(masks[3]));
    ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
    ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
    ASSERT_TRUE(side_file_read_held()) << "the export read no side file";
    ASSERT_TRUE(QFile::remove(photos[5]) && QFile::remove(masks[5]));
    ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());

    QByteArray const gone = QDir::toNativeSeparators(photos[5]).toUtf8() + ": gone before the export reached it";
    QByteArray const unpaired = QDir::toNativeSeparators(photos[3]).toUtf8() + ": no mask shot could be told";
    EXPECT_TRUE(test_support::wait_until([&] { return run->output().contains(gone); }, settle_ms))
        << run->output().constData();
    EXPECT_TRUE(run->output().contains(unpaired)) << run->output().constData();
    counted += 6;
    EXPECT_TRUE(notices_in()) << out_listing();
    expect_notices("after the export");
    int told = 0;
    for (QVariantMap const& notice : controller->notices)
        told += notice.value("Error").toString().contains(QDir::toNativeSeparators(photos[3])) ||
                notice.value("Error").toString().contains(QDir::toNativeSeparators(photos[5]));
    EXPECT_EQ(told, 2) << "the controller was not told of the photos not exported";
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, false)},
                                                 {2, expected(2, false)},
                                                 {4, expected(4, false)},
                                                 {6, expected(6, false)}}))
        << out_listing();
}

// A step stopped by a photo that cannot be opened ("Couldn't open" answered
// Cancel) has saved the subject it was leaving; leaving it afterwards
// writes nothing more and sends no notice. The same when the controller's
// "Quit" closes the box: the close does not save it again.
TEST_F(SubjectPairs, ASubjectLeftByAStoppedStepIsWrittenOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(damage(photos[2]));
    ASSERT_NO_FATAL_FAILURE(stopped_step(1));
    folder_state const saved = state_of(out);
    // Stopped again by the same photo: the save stands, unwritten.
    press("ctrl+Right");
    QString const box = window_titled("Error: Couldn't open");
    ASSERT_FALSE(box.isEmpty()) << "no \"Couldn't open\" box";
    ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Escape"}));
    ASSERT_TRUE(
        test_support::wait_until([&] { return windows_starting("Error: Couldn't open").isEmpty(); }, settle_ms));
    press("ctrl+0");
    EXPECT_TRUE(shows_subject(1));
    notices_in();
    expect_notices("after the step was stopped again");
    EXPECT_EQ(touched(saved, state_of(out)), "") << "subject 1 was written again by the step stopped again";
    press("ctrl+Left");
    EXPECT_TRUE(shows_subject(6));
    notices_in();
    expect_notices("after subject 1 was left");
    EXPECT_EQ(touched(saved, state_of(out)), "") << "subject 1 was written again";

    ASSERT_NO_FATAL_FAILURE(stroke(6));
    ASSERT_NO_FATAL_FAILURE(damage(photos[5]));
    press("ctrl+Left");
    ASSERT_FALSE(window_titled("Error: Couldn't open").isEmpty()) << "no \"Couldn't open\" box";
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    // The step's save of subject 6, and no other.
    ++counted;
    EXPECT_EQ(saved_notices(), counted);
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, true)}, {6, expected(6, true)}})) << out_listing();
}

// A pair in the hot folder whose photo cannot be decoded: the subject shown
// was saved as the pair was taken up and stays; it is not saved again when
// it is left at last, by the controller's "Quit".
TEST_F(SubjectPairs, ASubjectLeftForAHotFolderPairThatCannotBeTakenIsWrittenOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(damage(folder.filePath("incoming/photo.png")));
    ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
    ++counted;
    EXPECT_TRUE(notices_in()) << out_listing();
    EXPECT_TRUE(test_support::wait_until(
        [&] { return run->output().contains(("Newcomer " + photos[subjects] + " cannot be decoded yet").toUtf8()); },
        settle_ms));
    EXPECT_TRUE(shows_subject(1));
    expect_notices("after the pair was met");
    // The pair is tried again a moment later: subject 1 is left once more
    // and its save stands, unwritten.
    QByteArray const not_decoded = ("Newcomer " + photos[subjects] + " cannot be decoded yet").toUtf8();
    EXPECT_TRUE(test_support::wait_until([&] { return run->output().count(not_decoded) >= 2; }, settle_ms))
        << "the pair was not tried again";
    notices_in();
    expect_notices("after the pair was tried again");
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_EQ(saved_notices(), counted) << "subject 1 was saved again as the program ended";
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, true)}})) << out_listing();
}


// Sessions whose shots carry the names and times of cameras and tethering
// programs: a subject's two shots a second or two apart, the subjects about
// forty seconds apart, an hour ago. Subject k's photo and mask shot are
// the fixture's (its colour, its rectangle) under the names given.
class TimedSubjects : public SubjectPairs {
protected:
    // Subjects 1 to `last` under the names `photo_name(k)` in `photo_folder`
    // and `mask_name(k)` in `mask_folder` (one folder for both may be
    // given); the shots of `no_photo` and `no_mask` are not there.
    // `times(k)`: when subject k's photo and mask shot were taken, in ms
    // after an hour ago (by default a camera's and a mask camera's times
    // with the same clock, subjects about forty seconds apart).
    using shot_times = std::function<std::pair<std::int64_t, std::int64_t>(int)>;
    void lay_out(QString const& photo_folder, std::function<QString(int)> const& photo_name,
                 QString const& mask_folder, std::function<QString(int)> const& mask_name, int last,
                 std::set<int> const& no_photo = {}, std::set<int> const& no_mask = {}, shot_times times = {})
    {
        if (!times)
            times = [](int k) {
                std::int64_t const taken_ms = 40000LL * k + 170 * (k % 3);
                return std::make_pair(taken_ms, taken_ms + 1400 + 90 * k);
            };
        std::int64_t const start_ms = (QDateTime::currentSecsSinceEpoch() - 3600) * 1000;
        for (int k = 1; k <= last; ++k) {
            photos[k] = folder.filePath(photo_folder + "/" + photo_name(k));
            masks[k] = folder.filePath(mask_folder + "/" + mask_name(k));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(photos[k]).path()) && QDir().mkpath(QFileInfo(masks[k]).path()));
            auto const [photo_ms, mask_ms] = times(k);
            if (no_photo.count(k) == 0) {
                ASSERT_TRUE(write_photo(photos[k], k));
                ASSERT_NO_FATAL_FAILURE(taken_at(photos[k], start_ms + photo_ms));
            }
            if (no_mask.count(k) == 0) {
                ASSERT_TRUE(write_mask(masks[k], k));
                ASSERT_NO_FATAL_FAILURE(taken_at(masks[k], start_ms + mask_ms));
            }
        }
    }

    // Subjects 1 to 5 whole as the window meets them, subject 6's photo
    // landing (renamed in) after the start with the times `times` gives it;
    // its mask shot waits aside at `mask_aside`.
    void tethered_session(shot_times const& times, QString& mask_aside)
    {
        ASSERT_NO_FATAL_FAILURE(lay_out(
            "a_photos", [](int k) { return QString("A_%1.png").arg(7000 + k); }, "b_masks",
            [](int k) { return QString("B_%1.png").arg(90 + k, 4, 10, QChar('0')); }, 6, {6}, {6}, times));
        QString const photo_aside = folder.filePath("incoming/photo.png");
        mask_aside = folder.filePath("incoming/mask.png");
        ASSERT_TRUE(QDir().mkpath(folder.filePath("incoming")));
        ASSERT_TRUE(write_photo(photo_aside, 6) && write_mask(mask_aside, 6));
        std::int64_t const start_ms = (QDateTime::currentSecsSinceEpoch() - 3600) * 1000;
        ASSERT_NO_FATAL_FAILURE(taken_at(photo_aside, start_ms + times(6).first));
        ASSERT_NO_FATAL_FAILURE(taken_at(mask_aside, start_ms + times(6).second));
        ASSERT_NO_FATAL_FAILURE(start_laid_out(saving::when_left));
        ASSERT_NO_FATAL_FAILURE(stroke(1));
        ASSERT_TRUE(QFile::rename(photo_aside, photos[6]));
    }

    // The arrangements of tethering: a mask camera whose clock runs 37 s
    // ahead (mask shot 1.5 s after its photo, subjects 20 s apart), and a
    // program writing photo k, its mask shot 11 ms later, the next photo
    // 9 ms after that.
    static std::pair<std::int64_t, std::int64_t> clocks_37_s_apart(int k)
    {
        return {20000LL * k, 20000LL * k + 1500 + 37000};
    }
    static std::pair<std::int64_t, std::int64_t> written_at_an_even_pace(int k)
    {
        return {20LL * k, 20LL * k + 11};
    }

    // The program as start() runs it, on the shots laid out.
    void start_laid_out(saving when)
    {
        ASSERT_NO_FATAL_FAILURE(run_program(when, photos[1], masks[1]));
        ASSERT_TRUE(shows_subject(1));
    }

    // Photos IMG_0101, 0102, 0104 and 0105 (0103 deleted), mask shots
    // DSC_5001 to 5005: the names tell nothing, the times do.
    void lay_out_two_cameras()
    {
        ASSERT_NO_FATAL_FAILURE(lay_out(
            "a_photos", [](int k) { return QString("IMG_%1.png").arg(100 + k, 4, 10, QChar('0')); }, "b_masks",
            [](int k) { return QString("DSC_%1.png").arg(5000 + k); }, 5, {3}));
    }

    // A step or click, with no box coming up in its way.
    void without_box(std::function<void()> const& act)
    {
        act();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(windows_starting("Photos and mask shots do not pair").isEmpty()) << "a box stands in the way";
    }

    // Ctrl+Right or Ctrl+Left, with no box.
    std::function<void()> key(char const* chord)
    {
        return [this, chord] { without_box([&] { press(chord); }); };
    }

    // A click on the strip's `index`-th of `buttons` buttons, with no box.
    std::function<void()> click_on(int index, int buttons)
    {
        return [this, index, buttons] { without_box([&] { click_thumbnail(index, buttons); }); };
    }

    // leave(), ending the test at its first fault: the steps after it would
    // each wait out their limits on a window that went astray.
    void go(int k, char const* way, std::function<void()> const& act, int next)
    {
        leave(k, way, act, next);
        ASSERT_FALSE(HasFailure()) << "no further steps after the first fault";
    }

    // From subject 1 (stroked) with subject 6's photo waiting: Ctrl+Right
    // to 2, Ctrl+Left to 1 and on past the photo waiting to 5, Ctrl+Right
    // past it again to 1; each arrives at its own subject.
    void steps_among_the_older_subjects()
    {
        ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Right", key("ctrl+Right"), 2));
        ASSERT_NO_FATAL_FAILURE(stroke(2));
        ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Right", key("ctrl+Right"), 3));
        ASSERT_NO_FATAL_FAILURE(stroke(3));
        ASSERT_NO_FATAL_FAILURE(go(3, "Ctrl+Left", key("ctrl+Left"), 2));
        ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Left", key("ctrl+Left"), 1));
        ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Left past the photo waiting", key("ctrl+Left"), 5));
        EXPECT_EQ(times_named(photos[6]), 1) << run->output().constData();
        ASSERT_NO_FATAL_FAILURE(stroke(5));
        ASSERT_NO_FATAL_FAILURE(go(5, "Ctrl+Right past the photo waiting", key("ctrl+Right"), 1));
        EXPECT_EQ(times_named(photos[6]), 1) << "the same photo named again";
        expect_only_own_results({1, 2, 3, 5});
    }

    void steps_among_the_older_subjects_then_the_mask_shot_lands(QString const& mask_aside)
    {
        ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Right", key("ctrl+Right"), 2));
        ASSERT_NO_FATAL_FAILURE(stroke(2));
        ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Left", key("ctrl+Left"), 1));
        ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Left past the photo waiting", key("ctrl+Left"), 5));
        ASSERT_NO_FATAL_FAILURE(stroke(5));
        auto const mask_lands = [&] { ASSERT_TRUE(QFile::rename(mask_aside, masks[6])); };
        ASSERT_NO_FATAL_FAILURE(go(5, "the mask shot landing", mask_lands, 6));
        EXPECT_TRUE(windows_starting("Photos and mask shots do not pair").isEmpty()) << "a box stands in the way";
        expect_only_own_results({1, 2, 5});
    }

    // Every result in the output folder is one of these subjects', whole
    // with its own stroke; no result under any other name.
    void expect_only_own_results(std::set<int> const& edited)
    {
        std::set<QString> expected_names;
        for (auto const& [k, shown] : results()) {
            EXPECT_EQ(shown, expected(k, edited.count(k) > 0)) << "the result of subject " << k;
            expected_names.insert(result_name(k));
        }
        for (QString const& name : QDir(out).entryList(QDir::Files))
            EXPECT_TRUE(expected_names.count(name) > 0) << "a result of no subject: " << qPrintable(name);
    }

    // How often the log names `shot` as passed over.
    int times_named(QString const& shot) const
    {
        QByteArray const line = "passed over:\n" + QDir::toNativeSeparators(shot).toUtf8();
        return run->output().count(line);
    }
};

// Names that tell nothing and a photo deleted: the strip's button of
// IMG_0104 loads IMG_0104 with its own mask shot DSC_5004 (not DSC_5003,
// whose photo is gone), and the steps from there pass DSC_5003 over, named,
// without a box.
TEST_F(TimedSubjects, AClickPastAGapWhereNamesTellNothingLoadsTheSubjectWhole)
{
    ASSERT_NO_FATAL_FAILURE(lay_out_two_cameras());
    ASSERT_NO_FATAL_FAILURE(start_laid_out(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(go(1, "the strip's button of IMG_0104", click_on(2, 4), 4));
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    ASSERT_NO_FATAL_FAILURE(go(4, "Ctrl+Left past DSC_5003", key("ctrl+Left"), 2));
    EXPECT_EQ(times_named(masks[3]), 1) << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Right past DSC_5003", key("ctrl+Right"), 4));
    ASSERT_NO_FATAL_FAILURE(go(4, "Ctrl+Right", key("ctrl+Right"), 5));
    EXPECT_EQ(times_named(masks[3]), 1) << "the same shot named again";
    expect_only_own_results({1, 2, 4});
}

// The delete in those folders goes on to the next subject whole (IMG_0104
// with DSC_5004), and the steps from there pair as before.
TEST_F(TimedSubjects, TheDeleteAndTheStepsAfterItPairWhereNamesTellNothing)
{
    ASSERT_NO_FATAL_FAILURE(lay_out_two_cameras());
    ASSERT_NO_FATAL_FAILURE(start_laid_out(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Right", key("ctrl+Right"), 2));
    click(places->remove_single);
    QString const box = window_titled("Delete image?");
    ASSERT_FALSE(box.isEmpty()) << "no \"Delete image?\"";
    ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Return"}));
    EXPECT_TRUE(shows_subject(4)) << "the delete did not go on to IMG_0104 with its own mask shot";
    EXPECT_TRUE(test_support::wait_until([&] { return !QFile::exists(photos[2]) && !QFile::exists(masks[2]); },
                                         settle_ms));
    EXPECT_TRUE(QFile::exists(masks[3])) << "another subject's shot was deleted";
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    ASSERT_NO_FATAL_FAILURE(go(4, "Ctrl+Right", key("ctrl+Right"), 5));
    ASSERT_NO_FATAL_FAILURE(stroke(5));
    ASSERT_NO_FATAL_FAILURE(go(5, "Ctrl+Right, wrapping", key("ctrl+Right"), 1));
    ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Right past DSC_5003", key("ctrl+Right"), 4));
    expect_only_own_results({1, 4, 5});
}

// One folder holding s1_a (photo), s1_b (mask shot), ... with s3_b gone:
// the steps and the strip pass s3_a over, named; no photo is taken for a
// mask shot nor a mask shot for a photo.
TEST_F(TimedSubjects, AShotMissingInASharedFolderIsPassedOverAndNamed)
{
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "shots", [](int k) { return QString("s%1_a.png").arg(k); }, "shots",
        [](int k) { return QString("s%1_b.png").arg(k); }, 6, {}, {3}));
    ASSERT_NO_FATAL_FAILURE(start_laid_out(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(go(1, "the strip's button of s4_a", click_on(2, 5), 4));
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    ASSERT_NO_FATAL_FAILURE(go(4, "Ctrl+Left past s3_a", key("ctrl+Left"), 2));
    EXPECT_EQ(times_named(photos[3]), 1) << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Right past s3_a", key("ctrl+Right"), 4));
    ASSERT_NO_FATAL_FAILURE(go(4, "Ctrl+Right", key("ctrl+Right"), 5));
    EXPECT_EQ(times_named(photos[3]), 1) << "the same shot named again";
    expect_only_own_results({1, 2, 4});
}

// Two cameras' names, the newest photo landing after the window met the
// folders whole and still waiting for its mask shot: the steps among the
// older subjects are made, whole, without a box; the photo waiting is named
// once however often the steps go past it. (Met first with the photo
// already waiting, subjects evenly spaced, the times allow two readings and
// nothing pairs: see the pairing's tests.)
TEST_F(TimedSubjects, StepsAmongWholeSubjectsWhileTheNewestPhotoWaits)
{
    QString mask_aside;
    ASSERT_NO_FATAL_FAILURE(tethered_session(
        [](int k) {
            std::int64_t const taken_ms = 40000LL * k + 170 * (k % 3);
            return std::make_pair(taken_ms, taken_ms + 1400 + 90 * k);
        },
        mask_aside));
    ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Right", key("ctrl+Right"), 2));
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Right", key("ctrl+Right"), 3));
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    ASSERT_NO_FATAL_FAILURE(go(3, "Ctrl+Left", key("ctrl+Left"), 2));
    ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Left", key("ctrl+Left"), 1));
    ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Left past the photo waiting", key("ctrl+Left"), 5));
    EXPECT_EQ(times_named(photos[6]), 1) << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(stroke(5));
    ASSERT_NO_FATAL_FAILURE(go(5, "Ctrl+Right past the photo waiting", key("ctrl+Right"), 1));
    EXPECT_EQ(times_named(photos[6]), 1) << "the same photo named again";
    expect_only_own_results({1, 2, 3, 5});
}

// The same with the hot folder on, the newest photo landing before its mask
// shot: the steps among the older subjects are made whole without a box
// while it waits, and once its mask shot lands the hot folder takes the
// pair up, whole.
TEST_F(TimedSubjects, StepsWhileTheNewestPhotoWaitsWithTheHotFolderOn)
{
    ASSERT_NO_FATAL_FAILURE(lay_out(
        "a_photos", [](int k) { return QString("A_%1.png").arg(7000 + k); }, "b_masks",
        [](int k) { return QString("B_%1.png").arg(90 + k, 4, 10, QChar('0')); }, 6, {6}, {6}));
    // Subject 6's shots wait aside, taken a minute after subject 5's.
    QString const photo_aside = folder.filePath("incoming/photo.png");
    QString const mask_aside = folder.filePath("incoming/mask.png");
    ASSERT_TRUE(QDir().mkpath(folder.filePath("incoming")));
    ASSERT_TRUE(write_photo(photo_aside, 6) && write_mask(mask_aside, 6));
    std::int64_t const now_ms = QDateTime::currentMSecsSinceEpoch();
    ASSERT_NO_FATAL_FAILURE(taken_at(photo_aside, now_ms - 2000));
    ASSERT_NO_FATAL_FAILURE(taken_at(mask_aside, now_ms - 500));
    ASSERT_NO_FATAL_FAILURE(start_laid_out(saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_TRUE(QFile::rename(photo_aside, photos[6]));
    ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Right", key("ctrl+Right"), 2));
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(go(2, "Ctrl+Left", key("ctrl+Left"), 1));
    ASSERT_NO_FATAL_FAILURE(go(1, "Ctrl+Left past the photo waiting", key("ctrl+Left"), 5));
    ASSERT_NO_FATAL_FAILURE(stroke(5));
    auto const mask_lands = [&] { ASSERT_TRUE(QFile::rename(mask_aside, masks[6])); };
    ASSERT_NO_FATAL_FAILURE(go(5, "the mask shot landing", mask_lands, 6));
    EXPECT_TRUE(windows_starting("Photos and mask shots do not pair").isEmpty()) << "a box stands in the way";
    expect_only_own_results({1, 2, 5});
}

// The tethering case with a mask camera whose clock runs 37 s ahead, and
// with a program writing at an even pace: the window met subjects 1 to 5
// whole, then subject 6's photo lands and waits for its mask shot. Every
// step among the older subjects gives each photo its own mask shot (how
// near a photo and a mask shot lie in time tells nothing here), no box
// comes up, and the photo waiting is named once.
TEST_F(TimedSubjects, TwoClocksApartTheStepsKeepThePairsWhileTheNewestPhotoWaits)
{
    QString mask_aside;
    ASSERT_NO_FATAL_FAILURE(tethered_session(clocks_37_s_apart, mask_aside));
    ASSERT_NO_FATAL_FAILURE(steps_among_the_older_subjects());
}

TEST_F(TimedSubjects, WrittenAtAnEvenPaceTheStepsKeepThePairsWhileTheNewestPhotoWaits)
{
    QString mask_aside;
    ASSERT_NO_FATAL_FAILURE(tethered_session(written_at_an_even_pace, mask_aside));
    ASSERT_NO_FATAL_FAILURE(steps_among_the_older_subjects());
}

// The same with the hot folder taking up subject 6 once its mask shot
// lands: the pair is taken whole, and the older subjects' results stay
// their own.
TEST_F(TimedSubjects, TwoClocksApartTheHotFolderTakesTheNewestPairWhole)
{
    QString mask_aside;
    ASSERT_NO_FATAL_FAILURE(tethered_session(clocks_37_s_apart, mask_aside));
    ASSERT_NO_FATAL_FAILURE(steps_among_the_older_subjects_then_the_mask_shot_lands(mask_aside));
}

TEST_F(TimedSubjects, WrittenAtAnEvenPaceTheHotFolderTakesTheNewestPairWhole)
{
    QString mask_aside;
    ASSERT_NO_FATAL_FAILURE(tethered_session(written_at_an_even_pace, mask_aside));
    ASSERT_NO_FATAL_FAILURE(steps_among_the_older_subjects_then_the_mask_shot_lands(mask_aside));
}

}  // namespace
