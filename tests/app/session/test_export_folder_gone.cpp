// The folder export of the real program, driven by its controller, while
// its export folder goes in the middle of the run: renamed away for 3 s,
// its drive (a tmpfs of the test's own, bound onto it in a mount namespace
// of the test's own) unmounted for 3 s, and renamed away and back every
// 0.25 s for 3 s. Every result lands in the one export folder, or its
// notice names it not saved; no folder is made under the export folder's
// name and nothing is written on the bare mount point.
//
// The folder goes at an exact point, so no luck with timing is needed: an
// exiftool wrapper moves it at the tag read that begins the load of
// subject 3 (subject 2 is then being written), and a process of its own
// brings it back.

#include "app/session/subject_session.h"
#include "support/private_tmpfs.h"

#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>

namespace {

ino_t inode_of(QString const& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

class ExportFolderGone : public subject_session {
protected:
    // The wrapper: at the first read of subject 3's shots, while the file
    // "arm" lies in the gate, the export folder goes as `how` says
    // ("rename", "flap" or "unmount", with the drive bound from `drive`).
    // Each move is noted in "moves", a failed one as "FAILED ...", and
    // "done" once the folder is back for good.
    QStringList export_folder_mover(QString const& how, QString const& drive = QString())
    {
        gate = folder.filePath("gate");
        EXPECT_TRUE(QDir().mkpath(gate));
        QString const script = folder.filePath("moving-exiftool.pl");
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(R"(use strict; use warnings; use POSIX ();
my $gate = ')") + gate.toUtf8() + R"(';
my $out = ')" + out.toUtf8() + R"(';
my $drive = ')" + drive.toUtf8() + R"(';
my $how = ')" + how.toUtf8() + R"(';
open(my $real, '|-', 'setpriv', '--pdeathsig', 'KILL', 'exiftool', @ARGV) or die "exiftool: $!";
select((select($real), $| = 1)[0]);
sub note { open(my $m, '>>', "$gate/moves"); print $m "$_[0]\n"; close($m); }
sub away { rename($out, "${out}_away") ? note("away") : note("FAILED away: $!"); }
sub back { rename("${out}_away", $out) ? note("back") : note("FAILED back: $!"); }
sub later {
    my ($work) = @_;
    my $pid = fork();
    if (defined $pid && $pid == 0) { $work->(); note("done"); POSIX::_exit(0); }
}
my @pending;
while (my $line = <STDIN>) {
    push @pending, $line;
    next unless $line =~ /^-execute/;
    my $writes = grep({ /^-[^=
]*=/ } @pending);
    my ($shot) = grep({ m{/(?:a_photos|b_masks)/s3\.png
?$} } @pending);
    if (!$writes && defined $shot && unlink("$gate/arm")) {
        if ($how eq 'rename') {
            away();
            later(sub { select(undef, undef, undef, 3); back(); });
        } elsif ($how eq 'flap') {
            later(sub { for (1 .. 6) { away(); select(undef, undef, undef, 0.25); back(); select(undef, undef, undef, 0.25); } });
        } else {
            system('umount', '-l', $out) == 0 ? note("unmounted") : note("FAILED umount");
            later(sub { select(undef, undef, undef, 3);
                        system('mount', '--bind', $drive, $out) == 0 ? note("mounted") : note("FAILED mount"); });
        }
    }
    print $real @pending;
    @pending = ();
}
close($real);
)");
        file.close();
        QFile arm(gate + "/arm");
        EXPECT_TRUE(arm.open(QIODevice::WriteOnly));
        return {"HALVERN_EXIFTOOL=" + script};
    }

    QString moves() const
    {
        QFile file(gate + "/moves");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The export, to its end and the folder's return; then every subject
    // exported into `results_folder` with one notice each, none carrying an
    // error, unless its notice names the photo not saved.
    void export_while_the_folder_goes(QString const& results_folder)
    {
        ASSERT_TRUE(call("DoAction", {{"Name", "ExportAllInFolder"}}));
        counted += subjects - 1;
        EXPECT_TRUE(notices_in()) << out_listing() << "\n" << run->output().constData();
        EXPECT_TRUE(test_support::wait_until([&] { return moves().contains("done"); }, settle_ms))
            << "the folder did not come back: " << qPrintable(moves());
        EXPECT_FALSE(moves().isEmpty()) << "the export folder was not moved";
        EXPECT_FALSE(moves().contains("FAILED")) << "a folder was made in the export folder's place:\n"
                                                 << qPrintable(moves());
        EXPECT_FALSE(QFileInfo::exists(out + "_away"));
        expect_notices("after the export");
        for (int k = 1; k < subjects; ++k) {
            QString const result = results_folder + "/" + result_name(k);
            QString const photo = QDir::toNativeSeparators(photos[k]);
            bool const named = std::any_of(controller->notices.begin(), controller->notices.end(),
                                           [&](QVariantMap const& n) { return n.value("Error").toString().contains(photo); });
            if (QFileInfo::exists(result))
                EXPECT_EQ(read_result(bytes_of(result)), expected(k, false)) << "the result of subject " << k;
            else
                EXPECT_TRUE(named) << "subject " << k << " neither saved nor named not saved\n"
                                   << run->output().constData();
        }
        for (QVariantMap const& notice : controller->notices) {
            QString const error = notice.value("Error").toString();
            bool const names_a_photo = std::any_of(photos + 1, photos + subjects, [&](QString const& p) {
                return error.contains(QDir::toNativeSeparators(p));
            });
            EXPECT_TRUE(error.isEmpty() || names_a_photo) << "a notice of a failure names no photo: " << qPrintable(error);
        }
    }
};

// Renamed away for 3 s: the run waits, and every result is in the folder.
TEST_F(ExportFolderGone, RenamedAwayFor3Seconds)
{
    ino_t const before = inode_of(out);
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, export_folder_mover("rename")));
    ASSERT_NO_FATAL_FAILURE(export_while_the_folder_goes(out));
    EXPECT_TRUE(run->output().contains(QFile::encodeName(QDir::toNativeSeparators(out)) + " cannot be reached"))
        << "the export did not wait for its folder";
    EXPECT_EQ(results().size(), std::size_t(subjects - 1)) << out_listing();
    EXPECT_NE(before, ino_t(0));
    EXPECT_EQ(inode_of(out), before) << "the export folder is another one";
}

// Renamed away and back every 0.25 s for 3 s.
TEST_F(ExportFolderGone, RenamedAwayAndBackEveryQuarterSecond)
{
    ASSERT_NO_FATAL_FAILURE(start(layout::separate_folders, saving::when_left, export_folder_mover("flap")));
    ASSERT_NO_FATAL_FAILURE(export_while_the_folder_goes(out));
}

// The export folder is the mount point of a drive of its own, unmounted
// for 3 s: nothing lands on the bare mount point, everything on the drive.
TEST_F(ExportFolderGone, DriveUnmountedFor3Seconds)
{
    test_support::private_tmpfs drive(folder.filePath("drive"), 32 << 20);
    if (!drive.ok())
        GTEST_SKIP() << drive.error();
    ASSERT_EQ(::mount(QFile::encodeName(drive.folder()).constData(), QFile::encodeName(out).constData(), nullptr,
                      MS_BIND, nullptr),
              0)
        << std::strerror(errno);
    ASSERT_NO_FATAL_FAILURE(
        start(layout::separate_folders, saving::when_left, export_folder_mover("unmount", drive.folder())));
    ASSERT_NO_FATAL_FAILURE(export_while_the_folder_goes(drive.folder()));
    EXPECT_TRUE(moves().contains("unmounted")) << qPrintable(moves());
    EXPECT_TRUE(run->output().contains(QFile::encodeName(QDir::toNativeSeparators(out)) + " cannot be reached"))
        << "the export did not wait for its folder";
    ASSERT_NO_FATAL_FAILURE(quit_remotely());
    ASSERT_EQ(::umount2(QFile::encodeName(out).constData(), MNT_DETACH), 0) << std::strerror(errno);
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).join(", ").toStdString(),
              "")
        << "written on the bare mount point";
}

}  // namespace
