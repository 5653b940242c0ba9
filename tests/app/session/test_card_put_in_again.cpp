// A card taken out of its reader and put in again, every shot on it
// unchanged: the real program under Xvfb, its photo and mask folders on an
// exFAT card through FUSE (fuse_card.h), which numbers its files anew at
// every mount; in another reader the drive also comes back on another
// device number. The shots are the same shots:
//
// - a stroke drawn before the card went lands in the mask shot's side file
//   at the next Ctrl+S;
// - a folder export the card left in its middle waits for it, then exports
//   every remaining subject.

#include "app/session/fuse_card.h"
#include "app/session/subject_session.h"

#include <QFile>

#include <memory>
#include <string>

#include <sys/stat.h>

namespace {

class CardPutInAgain : public subject_session {
protected:
    // The photo and mask folders of the separate layout on the card, the
    // session folders links to them; false, with why, where no card can be
    // had.
    bool folders_on_a_card(std::string& why)
    {
        card = fuse_card_in(folder, why);
        if (!card)
            return false;
        // Made in another order than the program and the card's walk
        // look them up after a mount, beside another folder looked up
        // before them: each gets another number at the next mount.
        for (QString const name : {"b_masks", "a_photos"}) {
            QString const on_card = card->mount_point() + "/" + name;
            if (!QDir().mkpath(on_card) || !QFile::link(on_card, folder.filePath(name))) {
                ADD_FAILURE() << "no folder " << qPrintable(on_card) << " linked at " << qPrintable(name);
                return false;
            }
        }
        return QDir().mkpath(card->mount_point() + "/c_other/d");
    }

    static ino_t inode_of(QString const& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    // Out and in again; the mask shot of subject 1 and its folder have
    // other numbers then (else the case is not made).
    void out_and_in(bool another_reader)
    {
        ino_t const before = inode_of(masks[1]);
        ino_t const folder_before = inode_of(QFileInfo(masks[1]).path());
        // The program may look its folders up in the moment after a mount,
        // before the card's walk: then the card goes out and in once more.
        for (int attempt = 1;; ++attempt) {
            ASSERT_TRUE(card->take_out()) << card->error();
            ASSERT_FALSE(QFileInfo::exists(masks[1]));
            ASSERT_TRUE(card->put_in(another_reader, {"c_other/d"})) << card->error();
            if (inode_of(masks[1]) != before && inode_of(QFileInfo(masks[1]).path()) != folder_before)
                return;
            ASSERT_LT(attempt, 5) << "the card gives the shot and its folder their numbers again";
        }
    }

    // The program's exiftool through a wrapper that holds the first read
    // of subject 3's photo (the start of its load) while "hold" lies in the
    // gate folder, and shows it with "held".
    QStringList exiftool_holding_subject_3()
    {
        gate = folder.filePath("gate");
        return exiftool_holding(gate, only_reads() + R"( && grep({ m{/a_photos/s3\.png\n?$} } @pending))");
    }

    void stroke_lands_after_out_and_in(bool another_reader);
    void export_goes_on_once_the_card_is_back(bool export_folder_on_the_card);

    std::unique_ptr<fuse_exfat_card> card;
};

// Ctrl+S after the card was out and in again: the stroke is in the side
// file beside the mask shot, and nothing was kept back or aside.
void CardPutInAgain::stroke_lands_after_out_and_in(bool another_reader)
{
    std::string why;
    if (!folders_on_a_card(why))
        GTEST_SKIP() << why;
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(out_and_in(another_reader));
    press("ctrl+s");
    EXPECT_TRUE(test_support::wait_until(
        [&] { return strokes_in_side_file(side_file_of(masks[1])) == std::vector<int>{1}; }, settle_ms))
        << "the side file holds " << ::testing::PrintToString(strokes_in_side_file(side_file_of(masks[1]))) << "\n"
        << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    EXPECT_FALSE(run->output().contains(" not written")) << run->output().constData();
    EXPECT_EQ(QDir(QFileInfo(masks[1]).path()).entryList({"*strokes kept*"}).join(", ").toStdString(), "");
}

TEST_F(CardPutInAgain, StrokeDrawnBeforeTheCardWentLandsInItsSideFile)
{
    stroke_lands_after_out_and_in(false);
}

TEST_F(CardPutInAgain, StrokeLandsInItsSideFileWhenTheCardIsBackInAnotherReader)
{
    stroke_lands_after_out_and_in(true);
}

// The folder export of the subjects on the card; the card is taken out
// as subject 3 begins to load, and put in again (in another reader) once
// the export waits for it: every subject is exported, none named replaced.
// Also with the export folder on the card: back with other numbers, it is
// the same folder, holding what it held, and the results go on into it.
void CardPutInAgain::export_goes_on_once_the_card_is_back(bool export_folder_on_the_card)
{
    std::string why;
    if (!folders_on_a_card(why))
        GTEST_SKIP() << why;
    if (export_folder_on_the_card) {
        QString const on_card = card->mount_point() + "/e_out";
        ASSERT_TRUE(QDir().mkpath(on_card));
        ASSERT_TRUE(QDir(out).removeRecursively());
        ASSERT_TRUE(QFile::link(on_card, out));
        QFile earlier(on_card + "/earlier session.png");
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier result");
        earlier.close();
    }
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, exiftool_holding_subject_3()));
    QFile hold(gate + "/hold");
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    hold.close();
    ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
    bool const held = test_support::wait_until([&] { return QFile::exists(gate + "/held"); }, settle_ms);
    bool const taken_out = held && card->take_out();
    ASSERT_TRUE(QFile::remove(gate + "/hold"));
    ASSERT_TRUE(held) << "subject 3 was not loaded\n" << run->output().constData();
    ASSERT_TRUE(taken_out) << card->error();
    ASSERT_TRUE(test_support::wait_until([&] { return run->output().contains("cannot be reached"); }, settle_ms))
        << "the export did not wait for the card\n"
        << run->output().constData();
    ASSERT_TRUE(card->put_in(true)) << card->error();

    ASSERT_NO_FATAL_FAILURE(expect_all_exported(false));
    EXPECT_FALSE(run->output().contains("replaced by another file")) << run->output().constData();
    EXPECT_FALSE(run->output().contains("not the folder it was")) << run->output().constData();
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
}

TEST_F(CardPutInAgain, ExportGoesOnWithEverySubjectOnceTheCardIsBack)
{
    export_goes_on_once_the_card_is_back(false);
}

TEST_F(CardPutInAgain, ExportGoesOnIntoItsFolderOnTheCardOnceTheCardIsBack)
{
    export_goes_on_once_the_card_is_back(true);
}

}  // namespace
