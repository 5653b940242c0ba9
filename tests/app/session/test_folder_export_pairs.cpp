// The folder export of the real program, driven by its controller, while
// the photo and mask folders are renamed away and come back, as a tethering
// program or a share that drops out for a moment does to them.
//
// The export is held on the read of a subject's side file (the exiftool
// wrapper of subject_session.h), the folders are renamed away meanwhile,
// and they come back once the program says it waits for them: no luck with
// timing is needed.

#include "app/session/subject_session.h"

namespace {

class FolderExportAway : public subject_session {
protected:
    void rename_folders(QString const& from, QString const& to)
    {
        for (QString const folder : {"a_photos", "b_masks"})
            ASSERT_TRUE(QDir(folder_path()).rename(folder + from, folder + to)) << qPrintable(folder + from);
    }
    QString folder_path() const { return folder.path(); }
};

// Every subject is exported whole, its own photo under its own mask shot,
// with one notice each and none carrying an error: the export waited for
// its folders instead of ending without a word.
TEST_F(FolderExportAway, FoldersRenamedAwayAndBackMidExportAreWaitedFor)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, holding_exiftool()));
    ASSERT_NO_FATAL_FAILURE(make_side_files(subjects - 1));
    ASSERT_NO_FATAL_FAILURE(hold_side_file_reads());
    ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
    // The export loads subject 2 and waits on its side file.
    ASSERT_TRUE(side_file_read_held()) << "the export read no side file";
    ASSERT_NO_FATAL_FAILURE(rename_folders("", "_away"));
    ASSERT_NO_FATAL_FAILURE(let_side_file_reads_go());
    EXPECT_TRUE(test_support::wait_until([&] { return run->output().contains("cannot be reached"); }, settle_ms))
        << "the export did not wait for its folders\n"
        << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(rename_folders("_away", ""));

    counted += subjects - 1;
    EXPECT_TRUE(notices_in()) << out_listing();
    expect_notices("after the export");
    for (QVariantMap const& notice : controller->notices)
        EXPECT_EQ(notice.value("Error").toString(), QString()) << "a notice with an error";
    EXPECT_EQ(results(), (std::map<int, reading>{{1, expected(1, false)},
                                                 {2, expected(2, false)},
                                                 {3, expected(3, false)},
                                                 {4, expected(4, false)},
                                                 {5, expected(5, false)},
                                                 {6, expected(6, false)}}))
        << out_listing();
}

}  // namespace
