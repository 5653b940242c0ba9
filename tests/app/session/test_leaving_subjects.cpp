// What becomes of a subject's result when the photographer leaves it with
// "Auto Save" on (the sessions of subject_session.h).
//
// With "Auto Save" on a subject is saved when it is left: a step, a
// thumbnail, another photo opened, a remote "LoadFiles", a pair arriving in
// the hot folder, closing. Before each leave Ctrl+S writes the subject's
// result; that copy is kept aside and the file removed, so the save on
// leaving has to write it again, byte for byte. With "only immediately
// after loading" a subject is saved once when it has arrived, and leaving
// it writes nothing.
//
// One session of the program per folder layout and way of saving walks
// through the subjects, leaving each in another way.
//
// A step is one piece: a command that arrives while it waits on a side
// file (held there by a wrapper of exiftool) acts on the subject arrived
// at, and a step stopped by a shot that cannot be decoded leaves the
// subject it left whole in the window.

#include "app/session/subject_session.h"

#include <QProcess>

#include <cstdio>
#include <utility>

namespace {

class LeavingSubjects : public subject_session {
protected:
    void reshoot_over_the_shown_subject(layout how, bool drawn);

    // Until the view shows subject k's own stroke through its photo.
    bool shows_stroke(int k)
    {
        return test_support::wait_until(
            [&] {
                QImage const shot = grab();
                return !shot.isNull() &&
                       distance(shot.pixel(on_screen(stroke_column(k), probe_row)), photo_colour(k, stroke_column(k))) >
                           40;
            },
            settle_ms);
    }

    // Subject k's strokes, and only they, in one side file of their own
    // beside its mask shot, waited for.
    ::testing::AssertionResult kept_aside(int k)
    {
        QString const at = QFileInfo(masks[k]).path();
        QStringList kept;
        if (test_support::wait_until(
                [&] {
                    kept = QDir(at).entryList({QFileInfo(masks[k]).completeBaseName() + " (strokes kept *).brush"},
                                              QDir::Files);
                    return kept.size() == 1 && strokes_in_side_file(at + "/" + kept.first()) == std::vector<int>{k};
                },
                settle_ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "kept aside for subject " << k << ": " << kept.join(", ").toStdString()
                                             << "\n"
                                             << run->output().constData();
    }

    // The side file of `shot` holds exactly `strokes`, waited for (it is
    // written while the window goes on).
    ::testing::AssertionResult side_file_holds(QString const& shot, std::vector<int> const& strokes)
    {
        if (test_support::wait_until([&] { return strokes_in_side_file(side_file_of(shot)) == strokes; }, settle_ms))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << qPrintable(side_file_of(shot)) << " holds the strokes "
               << ::testing::PrintToString(strokes_in_side_file(side_file_of(shot))) << "\n"
               << run->output().constData();
    }
};

// ---- saved when left ----------------------------------------------------------------------

// Separate photo and mask folders: each way of leaving a subject writes that
// subject's result, its own photo under its own mask shot with its own
// stroke, as Ctrl+S wrote it; the remote "Quit" saves the last one and ends
// the program without a box.
TEST_F(LeavingSubjects, SeparateFoldersEachSubjectIsSavedAsItIsLeft)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    // Nothing to save in the empty window.
    expect_notices("after the first load");

    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave(2, "the next arrow", [&] { click(places->next_photo); }, 3);
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    leave(3, "Ctrl+Left", [&] { press("ctrl+Left"); }, 2);
    // Met again, each brings back its own stroke.
    leave(2, "the previous arrow", [&] { click(places->previous_photo); }, 1);
    leave(1, "a thumbnail", [&] { click_thumbnail(3, 6); }, 4);
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    leave(4, "the open dialogs", [&] { open_through_dialogs(5); }, 5);
    ASSERT_NO_FATAL_FAILURE(stroke(5));
    leave(5, "a remote LoadFiles", [&] { ASSERT_TRUE(call("LoadFiles", {{"Photo", photos[6]}, {"Mask", masks[6]}})); },
          6);
    ASSERT_NO_FATAL_FAILURE(stroke(6));
    leave(6, "a pair in the hot folder", [&] { drop_into_hot_folder(7); }, 7);
    ASSERT_NO_FATAL_FAILURE(stroke(7));
    leave(7, "the remote Quit", [&] { quit_remotely(); }, 0);
}

// One folder holding photo 1, mask 1, photo 2, mask 2...: the result is
// named after the subject's photo, whichever way it is left, and holds that
// subject; closing with Ctrl+Q answered Yes saves the last one.
TEST_F(LeavingSubjects, SharedFolderEachSubjectIsSavedUnderItsPhotosName)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    expect_notices("after the first load");

    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave(2, "Ctrl+Left", [&] { press("ctrl+Left"); }, 1);
    leave(1, "the next arrow", [&] { click(places->next_photo); }, 2);
    leave(2, "a thumbnail", [&] { click_thumbnail(3, 6); }, 4);
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    leave(4, "the previous arrow", [&] { click(places->previous_photo); }, 3);
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    leave(3, "Ctrl+Q answered Yes", [&] { quit_with_ctrl_q(true); }, 0);
}

// "Quit now" after a language change closes as Ctrl+Q does: answered Abort
// the program runs on with the subject unsaved; answered Yes the subject is
// saved, the controller hears of it, and the program ends.
TEST_F(LeavingSubjects, QuitNowAfterALanguageChangeSavesAsCtrlQDoes)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    expect_notices("after the first load");
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    {
        SCOPED_TRACE("answered Abort");
        folder_state const before = state_of(out);
        ASSERT_NO_FATAL_FAILURE(quit_now_after_language_change(false, "5"));
        ASSERT_TRUE(run->running()) << "Abort ended the program";
        EXPECT_TRUE(shows_subject(1));
        EXPECT_EQ(touched(before, state_of(out)), "") << "results written though the close was aborted";
        notices_in();
        expect_notices("after the aborted close");
    }
    // Back to the language before, which is another change of the one stored.
    leave(1, "\"Quit now\" after a language change", [&] { quit_now_after_language_change(true, "4"); }, 0);
}

// ---- saved when arrived ------------------------------------------------------------------

// "Only immediately after loading", separate folders: every way of arriving
// saves the new subject once, as it arrived (the open buttons once per
// button); the subject left keeps its result, whatever was done to it
// since; closing asks nothing and saves nothing.
TEST_F(LeavingSubjects, SeparateFoldersOnlyWhenLoadingEachSubjectIsSavedAsItArrives)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_arrived));
    arrived(1, folder_state(), false);

    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave_unsaved(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2, false);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave_unsaved(2, "the next arrow", [&] { click(places->next_photo); }, 3, false);
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    leave_unsaved(3, "Ctrl+Left", [&] { press("ctrl+Left"); }, 2, true);
    leave_unsaved(2, "the previous arrow", [&] { click(places->previous_photo); }, 1, true);
    leave_unsaved(1, "a thumbnail", [&] { click_thumbnail(3, 6); }, 4, false);
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    // Each open button saves after its own load: the photo under the mask
    // shot still shown first, then the pair, once its mask shot is opened.
    leave_unsaved(
        4, "the open dialogs",
        [&] {
            open_through_dialogs(5);
            ++counted;
        },
        5, false);
    ASSERT_NO_FATAL_FAILURE(stroke(5));
    leave_unsaved(
        5, "a remote LoadFiles", [&] { ASSERT_TRUE(call("LoadFiles", {{"Photo", photos[6]}, {"Mask", masks[6]}})); },
        6, false);
    ASSERT_NO_FATAL_FAILURE(stroke(6));
    leave_unsaved(6, "a pair in the hot folder", [&] { drop_into_hot_folder(7); }, 7, false);
    ASSERT_NO_FATAL_FAILURE(stroke(7));
    leave_unsaved(7, "Ctrl+Q", [&] { quit_with_ctrl_q(false); }, 0, false);
}

// "Only immediately after loading", one shared folder: each arrival saves
// the subject under its photo's name; the remote "Quit" saves nothing.
TEST_F(LeavingSubjects, SharedFolderOnlyWhenLoadingEachSubjectIsSavedAsItArrives)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_arrived));
    arrived(1, folder_state(), false);

    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave_unsaved(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2, false);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave_unsaved(2, "Ctrl+Left", [&] { press("ctrl+Left"); }, 1, true);
    leave_unsaved(1, "the next arrow", [&] { click(places->next_photo); }, 2, true);
    leave_unsaved(2, "a thumbnail", [&] { click_thumbnail(3, 6); }, 4, false);
    ASSERT_NO_FATAL_FAILURE(stroke(4));
    leave_unsaved(4, "the previous arrow", [&] { click(places->previous_photo); }, 3, false);
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    leave_unsaved(3, "the remote Quit", [&] { quit_remotely(); }, 0, false);
}

// ---- a subject changes in one piece ------------------------------------------------------

// A command from the controller that arrives while a step waits on the next
// subject's side file (its mask shot in, its photo not yet) waits for the
// step: "LoadFiles" then saves the subject arrived at, whole, and loads its
// pair; "Quit" saves it and ends the program. The step's own save of the
// subject left is untouched.
TEST_F(LeavingSubjects, CommandsThatArriveDuringAStepWaitForIt)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, holding_exiftool()));
    expect_notices("after the first load");
    // Subjects 1 to 3 get their strokes and side files.
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    leave(2, "Ctrl+Right", [&] { press("ctrl+Right"); }, 3);
    ASSERT_NO_FATAL_FAILURE(stroke(3));
    leave(3, "Ctrl+Left", [&] { press("ctrl+Left"); }, 2);

    command_during_step(2, 3, "LoadFiles", "LoadFiles", {{"Photo", photos[1]}, {"Mask", masks[1]}}, 1);
    command_during_step(1, 2, "Quit", "DoAction", {{"Name", "Quit"}}, 0);
}

// A step stopped by a shot that cannot be decoded ("Couldn't open",
// answered Cancel) leaves the window holding the subject it left, photo,
// mask shot and stroke: leaving it afterwards, by a step or by closing,
// saves that subject whole. Separate folders with a damaged photo (the
// step has loaded the mask shot already), a shared one with a damaged mask
// shot (the step has loaded the photo already).
TEST_F(LeavingSubjects, SeparateFoldersAStoppedStepKeepsTheWholeSubject)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    expect_notices("after the first load");
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(damage(photos[3]));
    ASSERT_NO_FATAL_FAILURE(stopped_step(2));
    leave(2, "Ctrl+Left after the stopped step", [&] { press("ctrl+Left"); }, 1);
}

TEST_F(LeavingSubjects, SharedFolderAStoppedStepKeepsTheWholeSubject)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::shared_folder, saving::when_left));
    expect_notices("after the first load");
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    leave(1, "Ctrl+Right", [&] { press("ctrl+Right"); }, 2);
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(damage(masks[3]));
    ASSERT_NO_FATAL_FAILURE(stopped_step(2));
    leave(2, "Ctrl+Q answered Yes after the stopped step", [&] { quit_with_ctrl_q(true); }, 0);
}

// "SaveBeforeFolderChange" while the hot folder waits for the mask shot of
// a pair whose photo has landed: the subject shown is saved once, by the
// call; the pair's arrival does not save it again.
TEST_F(LeavingSubjects, SaveBeforeFolderChangeWhileAPairIsPendingSavesOnce)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    expect_notices("after the first load");
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(keep_reference(1));
    ASSERT_TRUE(QFile::rename(folder.filePath("incoming/photo.png"), photos[subjects]));
    // The detector meets the lone photo.
    QTest::qWait(1000);
    EXPECT_TRUE(call("SaveBeforeFolderChange", {}));
    ++counted;
    ASSERT_TRUE(notices_in() && QFile::exists(result_of(1))) << out_listing();
    EXPECT_TRUE(bytes_of(result_of(1)) == references[1]);
    expect_notices("after the save for the folder change");
    folder_state const before = state_of(out);
    ASSERT_TRUE(QFile::rename(folder.filePath("incoming/mask.png"), masks[subjects]));
    EXPECT_TRUE(shows_subject(subjects));
    notices_in();
    expect_notices("after the pair's arrival");
    EXPECT_EQ(touched(before, state_of(out)), "") << "results written as the pair arrived";
    ASSERT_NO_FATAL_FAILURE(stroke(subjects));
    leave(subjects, "the remote Quit", [&] { quit_remotely(); }, 0);
}

// ---- side files ---------------------------------------------------------------------------

// A rating tool writes into the mask shot shown (as a new file under its
// name, and in place): its picture is the same, so the stroke made on it
// goes into its side file when the subject is left, and comes back when it
// is met again.
TEST_F(LeavingSubjects, MetadataWrittenIntoTheMaskShotKeepsItsStrokes)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    char const* const ways[] = {"-overwrite_original", "-overwrite_original_in_place"};
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(ways[k - 1]);
        qint64 const size_before = QFileInfo(masks[k]).size();
        ASSERT_EQ(QProcess::execute("exiftool", {"-q", ways[k - 1], "-Rating=3", masks[k]}), 0);
        ASSERT_NE(QFileInfo(masks[k]).size(), size_before) << "exiftool left the shot as it was";
        ASSERT_NO_FATAL_FAILURE(stroke(k));
        press("ctrl+Right");
        ASSERT_TRUE(shows_subject(k + 1));
        EXPECT_TRUE(side_file_holds(masks[k], {k}));
    }
    for (int k = 2; k >= 1; --k) {
        press("ctrl+Left");
        ASSERT_TRUE(shows_subject(k));
        EXPECT_TRUE(shows_stroke(k)) << "subject " << k << " met again without its stroke";
    }
    EXPECT_FALSE(run->output().contains(" not written")) << run->output().constData();
    EXPECT_TRUE(windows_starting("Strokes not written").isEmpty());
}

// The controller leaves a subject with "LoadFiles" and ends the program
// with "Quit", Auto Save on: each subject's side file is written with its
// result.
TEST_F(LeavingSubjects, RemoteLoadFilesAndQuitWriteTheSideFile)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_TRUE(call("LoadFiles", {{"Photo", photos[2]}, {"Mask", masks[2]}}));
    ASSERT_TRUE(shows_subject(2));
    EXPECT_TRUE(side_file_holds(masks[1], {1}));
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_EQ(read_result(bytes_of(result_of(2))), expected(2, true));
    EXPECT_TRUE(side_file_holds(masks[2], {2}));
}

// Another picture written under the mask shot's name while its subject is
// shown (a tethering program's next shot), a controller driving the
// program: nobody is asked, the step keeps the stroke in a side file of its
// own beside it; nothing is written as the new picture's side file, and the
// log says why.
TEST_F(LeavingSubjects, AnotherPictureUnderTheMaskShotsNameKeepsItsStrokesAside)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_TRUE(write_mask(masks[1], 2));
    press("ctrl+Right");
    ASSERT_TRUE(shows_subject(2));
    EXPECT_TRUE(kept_aside(1));
    EXPECT_TRUE(windows_starting("Strokes not written").isEmpty()) << "a box in remote mode";
    EXPECT_FALSE(QFileInfo::exists(side_file_of(masks[1]))) << "a side file was written for the new picture";
    EXPECT_TRUE(run->output().contains(
        (side_file_of(masks[1]) + " not written: another picture has taken its name").toUtf8()))
        << run->output().constData();

    // The controller's "SaveBrush", with nobody to ask: kept beside it all
    // the same.
    ASSERT_NO_FATAL_FAILURE(stroke(2));
    ASSERT_TRUE(write_mask(masks[2], 3));
    ASSERT_TRUE(call("SaveBrush", {}));
    EXPECT_TRUE(kept_aside(2));
    EXPECT_FALSE(QFileInfo::exists(side_file_of(masks[2]))) << "a side file was written for the new picture";
    EXPECT_TRUE(windows_starting("Strokes not written").isEmpty()) << "a box in remote mode";
}

// A re-shoot written over the subject the hot folder shows (subject 3's
// pictures under its names, Auto Save when a subject arrives), and the
// person steps on: with no stroke drawn on it, the subject leaves quietly;
// with a stroke, the stroke is kept in a side file of its own beside the
// mask shot. No box either way, the program being driven by its
// controller: the controller's next command is answered at once.
void LeavingSubjects::reshoot_over_the_shown_subject(layout how, bool drawn)
{
    ASSERT_NO_FATAL_FAILURE(start(how, saving::when_arrived));
    ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
    ASSERT_TRUE(shows_subject(subjects));
    if (drawn)
        ASSERT_NO_FATAL_FAILURE(stroke(subjects));
    QString const staging = folder.filePath("reshoot");
    ASSERT_TRUE(QDir().mkpath(staging));
    ASSERT_TRUE(write_photo(staging + "/photo.png", 3) && write_mask(staging + "/mask.png", 3));
    // Each whole at once, over the shot of its name, as a camera's.
    for (auto const& [from, to] : {std::pair{staging + "/photo.png", photos[subjects]},
                                   std::pair{staging + "/mask.png", masks[subjects]}})
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    press("ctrl+Right");
    EXPECT_TRUE(shows_subject(1));
    EXPECT_TRUE(call("SetPath", {{"Name", "ExportLocation"}, {"Value", out}})) << "SetPath unanswered";
    EXPECT_TRUE(windows_starting("Strokes not written").isEmpty()) << "a box in remote mode";
    QStringList const kept =
        QDir(QFileInfo(masks[subjects]).path()).entryList({"*(strokes kept *"}, QDir::Files);
    if (drawn) {
        EXPECT_TRUE(kept_aside(subjects));
    } else {
        EXPECT_EQ(kept.join(", ").toStdString(), "") << "strokes kept where none were drawn";
        EXPECT_TRUE(run->output().contains("and no stroke was drawn on it since it was opened"))
            << run->output().constData();
    }
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
}

TEST_F(LeavingSubjects, ReshootOverTheShownSubjectInSeparateFoldersLeavesItQuietly)
{
    reshoot_over_the_shown_subject(layout::separate_folders, false);
}

TEST_F(LeavingSubjects, ReshootOverTheShownSubjectInASharedFolderLeavesItQuietly)
{
    reshoot_over_the_shown_subject(layout::shared_folder, false);
}

TEST_F(LeavingSubjects, ReshootOverAShownSubjectWithAStrokeKeepsItAsideWithoutABox)
{
    reshoot_over_the_shown_subject(layout::separate_folders, true);
}

}  // namespace
