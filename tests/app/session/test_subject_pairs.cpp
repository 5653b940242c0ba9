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

    // The box that names the shots without a partner, answered with Ok.
    void answer_pairing_box()
    {
        QString const box = window_titled("Photos and mask shots do not pair");
        ASSERT_FALSE(box.isEmpty()) << "no word of the shot without a partner";
        ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Return"}));
        ASSERT_TRUE(test_support::wait_until(
            [&] { return windows_starting("Photos and mask shots do not pair").isEmpty(); }, settle_ms));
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
// photo and go past it, from subject 2 to 4 and back; every result is its
// own subject's, and none is made for subject 3.
TEST_F(SubjectPairs, AMissingMaskShotIsNamedAndItsPhotoPassedOverByTheSteps)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_TRUE(QFile::remove(masks[3]));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave(
        2, "Ctrl+Right past the photo without a mask shot",
        [&] {
            press("ctrl+Right");
            answer_pairing_box();
        },
        4);
    EXPECT_TRUE(run->output().contains(QDir::toNativeSeparators(photos[3]).toUtf8())) << "the log does not name it";
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    leave(
        4, "Ctrl+Left past the photo without a mask shot",
        [&] {
            press("ctrl+Left");
            answer_pairing_box();
        },
        2);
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
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_EQ(saved_notices(), counted) << "subject 1 was saved again as the program ended";
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, true)}})) << out_listing();
}

}  // namespace
