// Every action that takes the window from subject to subject, or waits for
// the person, is one piece (the sessions of subject_session.h): the folder
// export, the delete, the close and the person's own windows. What arrives
// while one runs (a controller's call, a pair in the hot folder, a close)
// waits for it and then meets a whole subject; a question ("Query") is
// answered all along, and the controller's "Quit" ends the program cleanly
// whatever is open, saving the subject shown once.
//
// A wrapper of exiftool holds the reads of side files while the test wants
// (subject_session::holding_exiftool), so that a call or a pair arrives
// exactly while an action waits on one, with no luck needed.

#include "app/session/subject_session.h"

namespace {

class ActionsInOnePiece : public subject_session {
protected:
    // Subjects 1 to 6 with side files, subject 1 shown, Auto Save on.
    void start_with_side_files(QStringList const& environment = {})
    {
        ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, environment));
        ASSERT_NO_FATAL_FAILURE(make_side_files(subjects - 1));
    }

    // Clicks the trash button and answers "Delete image?" with Yes.
    void delete_shown_subject()
    {
        click(places->remove_single);
        QString const box = window_titled("Delete image?");
        ASSERT_FALSE(box.isEmpty()) << "no \"Delete image?\"";
        ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Return"}));
    }

    // Types `file` into the open dialog `dialog` and picks it.
    void pick_in_dialog(QString const& dialog, QString const& file)
    {
        ASSERT_NO_FATAL_FAILURE(pick_in_file_dialog(dialog, "Open", file));
    }

    // The open-photo button's dialog, open; the button saved the subject
    // shown first, as it does.
    QString open_photo_dialog()
    {
        click(places->open_photo);
        ++counted;
        return window_titled("Open Photo");
    }
};

// The controller's "Quit" while the export waits on the next subject's side
// file: the export stops there, as Cancel stops it, the close saves the
// subject it stands on, and the program ends with 0. The subjects saved are
// the first ones in the folder's order, each whole, one notice each: the
// controller knows which by counting.
TEST_F(ActionsInOnePiece, AQuitDuringAFolderExportStopsItAtTheNextSubject)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files(holding_exiftool()));
    ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
    ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
    ASSERT_TRUE(side_file_read_held()) << "the export read no side file";
    // Answered while the export holds every other call.
    EXPECT_TRUE(call("DoAction", {{"Name", "Quit"}}));
    ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
    ASSERT_NO_FATAL_FAILURE(expect_ended());

    std::map<int, reading> const saved = results();
    EXPECT_EQ(int(saved.size()), saved_notices()) << out_listing();
    EXPECT_GE(saved.size(), 1u);
    int k = 1;
    for (auto const& [subject, shown] : saved)
        EXPECT_EQ(subject, k++) << "the subjects saved are not the first ones: " << out_listing();
    expect_whole_results();
    EXPECT_TRUE(run->output().contains("the run stops before")) << run->output().constData();
}

// "LoadFiles" and a pair landing in the hot folder while the export waits
// on a side file: both wait for the export, which saves subjects 1 to 6,
// each once, whole, under its own name; then the call and the pair are
// taken up, each leaving a whole subject. After the controller's "Quit"
// every subject has its own result.
TEST_F(ActionsInOnePiece, ACallAndAPairDuringAFolderExportWaitForIt)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files(holding_exiftool()));
    ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
    ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
    ASSERT_TRUE(side_file_read_held()) << "the export read no side file";
    QPointer<vg::ipc_v2_response> const load = controller->call_async("LoadFiles", {{"Photo", photos[5]}, {"Mask", masks[5]}});
    ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
    // Long enough for the call and the pair to have acted, had they not
    // waited.
    QTest::qWait(1000);
    EXPECT_TRUE(load && !load->is_ready()) << "\"LoadFiles\" was answered in the middle of the export";
    ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
    ASSERT_TRUE(load && load->await(start_timeout_ms)) << "no answer to LoadFiles";
    EXPECT_GE(saved_notices(), 6) << "\"LoadFiles\" was answered before the export's six notices";

    // The export's six; then the subject "LoadFiles" leaves and the one the
    // pair leaves; the last one is saved by the "Quit".
    counted += 6 + 2;
    ASSERT_TRUE(test_support::wait_until([&] { return saved_notices() >= counted; }, settle_ms))
        << saved_notices() << " notices; " << out_listing() << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    ++counted;
    EXPECT_EQ(saved_notices(), counted) << out_listing();
    EXPECT_EQ(results().size(), std::size_t(subjects)) << out_listing();
    expect_whole_results();
}

// The delete loads the next subject with Auto Save off for its loads; a
// "LoadFiles" and then a pair that arrive while that load waits on the
// side file wait for the delete, and then leave the subject it arrived at
// with Auto Save on again: it is saved once, whole. A question ("Query")
// is answered while "Delete image?" is up, also when the box was opened
// in the event turn right after a call's reply.
TEST_F(ActionsInOnePiece, CallsAndAPairDuringTheDeleteSaveTheSubjectItArrivesAt)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files(holding_exiftool()));

    struct row {
        char const* what;
        int deleted;
        int arrived_at;  // saved once when left by what came meanwhile
        int next;
    };
    for (row const& each : {row{"LoadFiles", 1, 2, 3}, row{"a pair in the hot folder", 3, 4, subjects}}) {
        SCOPED_TRACE(std::string(each.what) + " during the delete of subject " + std::to_string(each.deleted));
        ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
        ASSERT_NO_FATAL_FAILURE(delete_shown_subject());
        ASSERT_TRUE(side_file_read_held()) << "the delete read no side file";
        QPointer<vg::ipc_v2_response> load;
        if (each.next == subjects) {
            ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
        } else {
            load = controller->call_async("LoadFiles", {{"Photo", photos[each.next]}, {"Mask", masks[each.next]}});
        }
        QTest::qWait(700);
        ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
        if (load) {
            ASSERT_TRUE(load->await(start_timeout_ms)) << "no answer to LoadFiles";
        }
        EXPECT_TRUE(shows_subject(each.next));
        ++counted;
        EXPECT_TRUE(notices_in() && QFile::exists(result_of(each.arrived_at))) << out_listing();
        EXPECT_FALSE(QFile::exists(result_of(each.deleted)));
        expect_whole_results();
        expect_notices("after the subject the delete arrived at was left");
    }

    // "LoadBrush" waits on a side file; the trash button clicked meanwhile
    // is taken in the event turn after its reply.
    ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
    QPointer<vg::ipc_v2_response> const brush = controller->call_async(
        "LoadBrush", {{"Filename", QFileInfo(masks[5]).path() + "/" + QFileInfo(masks[5]).completeBaseName() + ".brush"}});
    ASSERT_TRUE(side_file_read_held()) << "\"LoadBrush\" read no side file";
    click(places->remove_single);
    QTest::qWait(300);
    ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
    ASSERT_TRUE(brush && brush->await(start_timeout_ms));
    QString const box = window_titled("Delete image?");
    ASSERT_FALSE(box.isEmpty()) << "no \"Delete image?\"";
    QPointer<vg::ipc_v2_response> const busy = controller->call_async("Query", {{"Value", "IsBusy"}});
    EXPECT_TRUE(busy && busy->await(1000)) << "\"Query\" is not answered while \"Delete image?\" is up";
    ASSERT_TRUE(display->xdotool({"windowfocus", "--sync", box, "key", "Escape"}));
    EXPECT_TRUE(test_support::wait_until([&] { return windows_starting("Delete image?").isEmpty(); }, settle_ms));
    EXPECT_TRUE(QFile::exists(photos[subjects])) << "the subject was deleted without a Yes";
}

// The person's Ctrl+Q while a step waits on a side file and a controller's
// call waits for the step: the close question comes once the step has
// ended. The controller's "Quit" over the question closes it: the program
// saves the subject once, as the question's Yes does, and ends with 0.
TEST_F(ActionsInOnePiece, ACloseAskedForDuringAStepIsNotLostAndAQuitOverItsQuestionSaves)
{
    ASSERT_NO_FATAL_FAILURE(start_with_side_files(holding_exiftool()));
    ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
    press("ctrl+Right");
    ASSERT_TRUE(side_file_read_held()) << "the step read no side file";
    QPointer<vg::ipc_v2_response> const load = controller->call_async("LoadFiles", {{"Photo", photos[4]}, {"Mask", masks[4]}});
    press("ctrl+q");
    QTest::qWait(300);
    ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
    // The step saves the subject it left.
    ++counted;
    QString box;
    ASSERT_TRUE(ended_or_asked(box));
    ASSERT_FALSE(box.isEmpty()) << "Ctrl+Q was lost: no \"Save current image?\"";

    ASSERT_TRUE(call("DoAction", {{"Name", "Quit"}}));
    // The person's Abort comes too late: the question is gone.
    if (!windows_starting("Save current image?").isEmpty())
        display->xdotool({"windowfocus", "--sync", box, "key", "Escape"});
    ASSERT_NO_FATAL_FAILURE(expect_ended());
    ++counted;
    EXPECT_EQ(saved_notices(), counted);
    EXPECT_EQ(results().size(), 2u) << out_listing();
    EXPECT_TRUE(QFile::exists(result_of(2))) << "the subject shown was not saved by the Quit; " << out_listing();
    expect_whole_results();
}

// The controller's "Quit" while a window of the person's runs an event loop
// of its own: the window is closed as Cancel, the subject is saved once
// and the program ends with 0.
TEST_F(ActionsInOnePiece, AQuitWhileAWindowOfThePersonIsOpenSavesOnceAndEnds)
{
    // Opened by a button of the window, or by keys.
    struct row {
        char const* title;
        QPoint window_places::*button;
        char const* keys;
    };
    // The open-photo button saves the subject before its dialog: the close
    // finds it saved.
    for (row const& each : {row{"Settings", &window_places::settings, nullptr},
                            row{"Open Photo", &window_places::open_photo, nullptr},
                            row{"Open Lookup Table", &window_places::open_lut, nullptr},
                            row{"Application Information", nullptr, "ctrl+shift+g"}}) {
        SCOPED_TRACE(each.title);
        ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
        if (each.keys != nullptr)
            press(each.keys);
        else
            click(places.get()->*each.button);
        ASSERT_FALSE(window_titled(each.title).isEmpty()) << "no window \"" << each.title << "\"";
        ASSERT_TRUE(call("DoAction", {{"Name", "Quit"}}));
        ASSERT_NO_FATAL_FAILURE(expect_ended());
        EXPECT_EQ(saved_notices(), 1) << "\"ImageSaved\" notices";
        EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, false)}}));
        controller.reset();
        run.reset();
        QDir(out).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
        QDir(folder.path()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(out));
    }
}

// A subject taken to the window while the open-photo dialog is up (by the
// controller's "LoadFiles", or a pair in the hot folder) is the one the
// chosen photo replaces: it is saved then, once; the subject the button
// saved before its dialog is not saved again when it is left meanwhile.
TEST_F(ActionsInOnePiece, ASubjectLoadedUnderTheOpenPhotoDialogIsSavedWhenThePhotoComes)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    counted = saved_notices();

    QString dialog = open_photo_dialog();
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"Open Photo\"";
    ASSERT_TRUE(call("LoadFiles", {{"Photo", photos[2]}, {"Mask", masks[2]}}));
    ASSERT_NO_FATAL_FAILURE(pick_in_dialog(dialog, photos[3]));
    ++counted;
    EXPECT_TRUE(notices_in() && QFile::exists(result_of(2))) << out_listing();
    expect_notices("after the photo chosen under which subject 2 came");
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, false)}, {2, expected(2, false)}}));

    // Subject 3 whole again, then the same with a pair of the hot folder.
    click(places->open_mask);
    dialog = window_titled("Open Mask");
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"Open Mask\"";
    ASSERT_NO_FATAL_FAILURE(pick_in_dialog(dialog, masks[3]));
    EXPECT_TRUE(shows_subject(3));
    dialog = open_photo_dialog();
    ASSERT_FALSE(dialog.isEmpty()) << "no dialog \"Open Photo\"";
    ASSERT_NO_FATAL_FAILURE(drop_into_hot_folder(subjects));
    // The pair is taken up under the dialog.
    ASSERT_TRUE(test_support::wait_until(
        [&] { return run->output().contains(("load_mask:" + masks[subjects]).toUtf8()); }, settle_ms));
    QTest::qWait(500);
    ASSERT_NO_FATAL_FAILURE(pick_in_dialog(dialog, photos[4]));
    ++counted;
    EXPECT_TRUE(notices_in() && QFile::exists(result_of(subjects))) << out_listing();
    expect_notices("after the photo chosen under which the pair came");
    expect_whole_results();
    EXPECT_EQ(results().size(), 4u) << out_listing();
}

}  // namespace
