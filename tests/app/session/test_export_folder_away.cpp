// The folder export of the real program, driven by its controller, while
// the photo and mask folders are renamed away and come back in the middle
// of its work, as a tethering program or a share that drops out for a
// moment does to them: while a subject's shots are read, while a side file
// is written, and for long enough that the person looks at the dialog.
//
// The moves are made by an exiftool wrapper at exact points, so no luck
// with timing is needed: at the tag read that begins a shot's load (the
// pixels are read right after it, while the folders are still away), and
// at the moment exiftool puts its rewritten copy of a side file in place
// (the real exiftool, with its rename preceded by the folder's move).

#include "app/session/subject_session.h"

#include <QRegularExpression>
#include <QStandardPaths>

namespace {

class ExportFolderAway : public subject_session {
protected:
    // The wrapper and its gates in `gate`: "away_briefly" moves both
    // folders away for 0.5 s at the first read of each shot of subjects 2
    // to 6; "away_once" moves them away at the next such read, for good
    // (the test brings them back); "move_on_write" moves the mask folder
    // away for 0.5 s just before exiftool renames its copy of a side file;
    // "move_twice" moves it away there, and back just before exiftool
    // renames its copy of the next side file written in the folder away.
    // Every move is noted in "moves".
    QStringList moving_exiftool()
    {
        gate = folder.filePath("gate");
        EXPECT_TRUE(QDir().mkpath(gate));
        QString const real = QStandardPaths::findExecutable("exiftool");
        EXPECT_FALSE(real.isEmpty()) << "no exiftool";
        QString const inner = folder.filePath("renaming-exiftool.pl");
        QFile inner_file(inner);
        EXPECT_TRUE(inner_file.open(QIODevice::WriteOnly));
        inner_file.write(QByteArray(R"(use strict; use warnings; use POSIX ();
my $gate = ')") + gate.toUtf8() + R"(';
require Image::ExifTool;
# Loaded now, so that its Rename and Unlink are the ones replaced below.
require 'Image/ExifTool/Writer.pl';
sub move_folder_of {
    my ($copy) = @_;
    return unless $copy =~ m{^(.*)/\.[^/]*\.brush_exiftool_tmp$};
    my $dir = $1;
    if (unlink("$gate/move_on_write")) {
        rename($dir, "${dir}_away");
        open(my $m, '>>', "$gate/moves"); print $m "$copy\n"; close($m);
        my $pid = fork();
        if (defined $pid && $pid == 0) {
            select(undef, undef, undef, 0.5);
            rename("${dir}_away", $dir);
            POSIX::_exit(0);
        }
    } elsif (unlink("$gate/move_twice")) {
        rename($dir, "${dir}_away");
        open(my $m, '>>', "$gate/moves"); print $m "$copy\n"; close($m);
        open(my $b, '>', "$gate/move_back"); close($b);
    } elsif ($dir =~ m{^(.*)_away$} && unlink("$gate/move_back")) {
        rename($dir, $1);
        open(my $m, '>>', "$gate/moves"); print $m "$copy\n"; close($m);
    }
}
{
    no warnings 'redefine';
    # Its copy goes into place by a rename, or (in place) is copied into
    # the file and then removed: the folder moves just before either.
    my $rename = \&Image::ExifTool::Rename;
    *Image::ExifTool::Rename = sub { move_folder_of($_[1]); return $rename->(@_); };
    my $unlink = \&Image::ExifTool::Unlink;
    *Image::ExifTool::Unlink = sub { my ($et, @files) = @_; move_folder_of($_) for @files; return $unlink->(@_); };
}
do ')" + real.toUtf8() + R"('; die $@ if $@;
)");
        inner_file.close();

        QString const outer = folder.filePath("moving-exiftool.pl");
        QFile outer_file(outer);
        EXPECT_TRUE(outer_file.open(QIODevice::WriteOnly));
        outer_file.write(QByteArray(R"(use strict; use warnings; use POSIX ();
my $gate = ')") + gate.toUtf8() + R"(';
my $root = ')" + folder.path().toUtf8() + R"(';
open(my $real, '|-', 'setpriv', '--pdeathsig', 'KILL', 'perl', ')" + inner.toUtf8() + R"(', @ARGV)
    or die "exiftool: $!";
select((select($real), $| = 1)[0]);
sub away { rename("$root/$_", "$root/${_}_away") for qw(a_photos b_masks); }
sub back_later {
    my $pid = fork();
    if (defined $pid && $pid == 0) {
        select(undef, undef, undef, 0.5);
        rename("$root/${_}_away", "$root/$_") for qw(a_photos b_masks);
        POSIX::_exit(0);
    }
}
my (@pending, %met);
while (my $line = <STDIN>) {
    push @pending, $line;
    next unless $line =~ /^-execute/;
    my $writes = grep({ /^-[^=
]*=/ } @pending);
    my ($shot) = grep({ m{/(?:a_photos|b_masks)/s[2-6]\.png
?$} } @pending);
    my $armed = -e "$gate/away_briefly" || -e "$gate/away_once";
    if (!$writes && defined $shot && $armed && !$met{$shot}++) {
        my $briefly = -e "$gate/away_briefly";
        if ($briefly || unlink("$gate/away_once")) {
            away();
            open(my $m, '>>', "$gate/moves"); print $m $shot; close($m);
            back_later() if $briefly;
        }
    }
    print $real @pending;
    @pending = ();
}
close($real);
)");
        outer_file.close();
        return {"HALVERN_EXIFTOOL=" + outer};
    }

    void arm(char const* name)
    {
        QFile file(gate + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    int moves() const
    {
        QFile file(gate + "/moves");
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

    // What the shots' folders hold that is not a shot or a side file (a
    // temporary left behind), and folders left renamed away or made anew.
    std::string leftovers() const
    {
        QStringList found;
        QRegularExpression const own(QStringLiteral("^s[1-7]\\.(png|brush)$"));
        for (QString const name : {"a_photos", "b_masks"}) {
            QDir const dir(folder.filePath(name));
            if (!dir.exists())
                found << name + " is not there";
            for (QString const& file : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (!own.match(file).hasMatch())
                    found << name + "/" + file;
            if (QDir(folder.filePath(name + "_away")).exists())
                found << name + "_away";
        }
        return found.join(", ").toStdString();
    }

    void export_all()
    {
        ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
    }

    // The saving dialog's window, waited for.
    QString saving_dialog() const { return window_titled("Saving"); }
};

// Both folders go for half a second at the start of each subject's load,
// its tag read: the pixels are then read while they are away. Every
// subject is waited for and loaded again once they are back.
TEST_F(ExportFolderAway, FoldersAwayMidLoadAreWaitedForAtEverySubject)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, moving_exiftool()));
    ASSERT_NO_FATAL_FAILURE(arm("away_briefly"));
    ASSERT_NO_FATAL_FAILURE(export_all());
    ASSERT_NO_FATAL_FAILURE(expect_all_exported(false));
    // Subject 2 may have been decoded ahead before the export; the loads
    // of the others met the folders away.
    EXPECT_GE(moves(), 4) << run->output().constData();
    test_support::wait_until([&] { return leftovers().empty(); }, 3000);
    EXPECT_EQ(leftovers(), "");
}

// The mask folder goes while exiftool writes the edited subject's side
// file, just before it renames its copy into place: the side file is
// written at the folder's new place (it comes back with it), and neither
// exiftool's copy nor the program's temporary is left in the folder.
TEST_F(ExportFolderAway, SideFileWrittenWhileItsFolderMovesLeavesNoTemporary)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, moving_exiftool()));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(arm("move_on_write"));
    ASSERT_NO_FATAL_FAILURE(export_all());
    ASSERT_NO_FATAL_FAILURE(expect_all_exported(true));
    EXPECT_EQ(moves(), 1) << "the side file was not written through exiftool";
    test_support::wait_until([&] { return leftovers().empty(); }, 3000);
    EXPECT_EQ(leftovers(), "");
    EXPECT_TRUE(QFileInfo(folder.filePath("b_masks/s1.brush")).isFile()) << out_listing() << "\n" << run->output().constData();
}

// The mask folder goes while the edited subject's side file is written,
// and comes back while it is written again at the folder's new place: the
// side file follows the folder once more and lands beside its mask shot,
// with its stroke, and nothing is left behind.
TEST_F(ExportFolderAway, SideFileWhoseFolderMovesAwayAndBackWhileWrittenLandsBesideItsShot)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, moving_exiftool()));
    ASSERT_NO_FATAL_FAILURE(stroke(1));
    ASSERT_NO_FATAL_FAILURE(arm("move_twice"));
    ASSERT_NO_FATAL_FAILURE(export_all());
    ASSERT_NO_FATAL_FAILURE(expect_all_exported(true));
    EXPECT_EQ(moves(), 2) << run->output().constData();
    QString const side_file = folder.filePath("b_masks/s1.brush");
    EXPECT_TRUE(test_support::wait_until(
        [&] { return strokes_in_side_file(side_file) == std::vector<int>{1} && leftovers().empty(); }, settle_ms))
        << "the side file holds " << ::testing::PrintToString(strokes_in_side_file(side_file)) << "; left: "
        << leftovers() << "\n"
        << run->output().constData();
    EXPECT_FALSE(run->output().contains("strokes are kept in")) << run->output().constData();
}

// The columns of `shot` (a grab of the saving dialog) holding the bar's
// text: its colour, lighter than any other text of the dialog.
int bar_text_span(QImage const& shot)
{
    QRgb const text = qRgb(230, 235, 233);
    int left = shot.width(), right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (distance(shot.pixel(x, y), text) <= 10) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < 0 ? 0 : right - left + 1;
}

// The dialog while the export waits: the bar names the folder (a path
// across the bar, not a percentage) and the time label counts on.
TEST_F(ExportFolderAway, DialogNamesTheFolderItWaitsForAndCountsTheWait)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, moving_exiftool()));
    ASSERT_NO_FATAL_FAILURE(arm("away_once"));
    ASSERT_NO_FATAL_FAILURE(export_all());
    ASSERT_TRUE(test_support::wait_until([&] { return moves() == 1; }, settle_ms)) << "the folders were not moved";
    bool const waits = test_support::wait_until([&] { return run->output().contains("cannot be reached"); }, settle_ms);
    QString const dialog = saving_dialog();
    QImage first;
    QImage second;
    // The time label, left of Cancel below the bar.
    auto label_of = [](QImage const& shot) { return shot.copy(0, shot.height() - 45, shot.width() - 120, 45); };
    if (waits && !dialog.isEmpty()) {
        QTest::qWait(300);
        first = display->grab(dialog).convertToFormat(QImage::Format_RGB32);
        // A label that counts seconds changes within a few of them.
        test_support::wait_until(
            [&] {
                second = display->grab(dialog).convertToFormat(QImage::Format_RGB32);
                return !second.isNull() && !first.isNull() && label_of(second) != label_of(first);
            },
            settle_ms);
    }
    for (QString const name : {"a_photos", "b_masks"})
        ASSERT_TRUE(QDir(folder.path()).rename(name + "_away", name)) << qPrintable(name);
    ASSERT_TRUE(waits) << "the export did not wait for its folders\n" << run->output().constData();
    ASSERT_FALSE(dialog.isEmpty()) << "no saving dialog while the export waits";
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    if (char const* keep = std::getenv("HALVERN_KEEP_SCREENSHOTS"))
        first.save(QString::fromLocal8Bit(keep) + "/export_waits_for_folder.png");

    EXPECT_GT(bar_text_span(first), first.width() / 2) << "the bar does not name the folder";
    EXPECT_NE(label_of(first), label_of(second)) << "the time label stands still while the export waits";

    expect_all_exported(false);
    EXPECT_EQ(leftovers(), "");
}

}  // namespace
