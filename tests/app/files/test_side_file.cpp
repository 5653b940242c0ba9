// Side files on disk, against the installed exiftool and against a stand-in
// that fails every write; written directly and by the background writer.
#include "files/brush_record.h"
#include "files/side_file.h"
#include "files/side_file_writer.h"

#include "app/support/side_file_hold.h"
#include "app/support/suite_home.h"
#include "support/log_capture.h"
#include "support/modal_boxes.h"
#include "support/waiting.h"

#include <vg/metadata/exiftool_tags.h>
#include <vg/widgets/message_box.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMutex>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using brush_file::grey_plane;

namespace {

grey_plane plane(int w, int h, unsigned char (*value)(int x, int y))
{
    grey_plane p(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.data_row(y)[x] = value(x, y);
    return p;
}

void expect_same_pixels(grey_plane const& a, grey_plane const& b)
{
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    for (int y = 0; y < a.height(); ++y)
        ASSERT_EQ(std::memcmp(a.data_row(y), b.data_row(y), static_cast<std::size_t>(a.width())), 0) << "row " << y;
}

QByteArray file_bytes(QString const& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString read_description(QString const& path)
{
    vg::exif_tag_map const tags = vg::exiftool::read_tags(path);
    auto const found = tags.find("Description");
    return found == tags.end() ? QString() : found->second;
}

std::string record_text(std::int32_t rotation)
{
    brush_file::record r;
    r.rotation = rotation;
    r.polygons = std::vector<brush_file::mask_polygon>{{{{0.25f, 0.5f}}, true}};
    return brush_file::description_text(r);
}

// Answers every command as a failed write.
char const* const failing_exiftool = R"perl(
use strict; use warnings;
$| = 1;
while (defined(my $line = <STDIN>)) {
    chomp $line;
    if ($line eq '-stay_open') { my $v = <STDIN>; exit 0 if defined $v && $v =~ /^(0|False)$/; next; }
    if ($line =~ /^-execute(\d+)$/) { print "    1 files weren't updated due to errors\n{ready$1}\n"; }
}
)perl";

class SideFile : public test_support::suite_home_test {
protected:
    QStringList folder_entries() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

}  // namespace

TEST_F(SideFile, NeedsPackedForm)
{
    EXPECT_FALSE(brush_file::needs_packed_form(grey_plane()));
    EXPECT_FALSE(brush_file::needs_packed_form(plane(7, 3, [](int, int) -> unsigned char { return 0; })));
    EXPECT_FALSE(brush_file::needs_packed_form(plane(7, 3, [](int, int) -> unsigned char { return 200; })));
    EXPECT_TRUE(brush_file::needs_packed_form(
        plane(7, 3, [](int x, int y) -> unsigned char { return x == 6 && y == 2 ? 1 : 0; })));
}

TEST_F(SideFile, WritesAndReadsBothForms)
{
    grey_plane const brush = plane(37, 21, [](int x, int y) -> unsigned char { return (x * 7 + y * 3) & 255; });
    grey_plane const uniform_mask = plane(37, 21, [](int, int) -> unsigned char { return 9; });
    grey_plane const mask = plane(37, 21, [](int x, int y) -> unsigned char { return x > y ? 255 : 0; });
    std::string const text = record_text(1234);

    struct form_case {
        char const* name;
        grey_plane const* mask;
        int depth;
    };
    form_case const forms[] = {{"no mask plane", nullptr, 8}, {"uniform mask plane", &uniform_mask, 8},
                               {"packed", &mask, 32}};
    for (auto const& form : forms) {
        SCOPED_TRACE(form.name);
        QString const path = dir.filePath(QStringLiteral("shot %1.brush").arg(form.depth));
        QFile::remove(path);
        ASSERT_TRUE(brush_file::write_side_file(path, &brush, form.mask, text));
        EXPECT_EQ(QImageReader(path).read().depth(), form.depth);
        EXPECT_EQ(read_description(path), QString::fromStdString(text));
        EXPECT_TRUE(brush_file::read_description(read_description(path).toStdString()));

        grey_plane brush_back, mask_back;
        QString problem;
        ASSERT_TRUE(brush_file::read_side_file_picture(path, brush_back, mask_back, &problem));
        expect_same_pixels(brush_back, brush);
        if (form.depth == 32)
            expect_same_pixels(mask_back, mask);
        else
            expect_same_pixels(mask_back, plane(37, 21, [](int, int) -> unsigned char { return 0; }));
    }
    EXPECT_EQ(folder_entries().size(), 2) << folder_entries().join(", ").toStdString();  // no temporaries
}

TEST_F(SideFile, TagOnlyKeepsPictureAndPermissions)
{
    QString const path = dir.filePath("photo.brush");
    grey_plane const brush = plane(16, 9, [](int x, int y) -> unsigned char { return x * 16 + y; });
    ASSERT_TRUE(brush_file::write_side_file(path, &brush, nullptr, record_text(1)));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    ASSERT_TRUE(brush_file::write_side_file(path, nullptr, nullptr, record_text(2)));
    EXPECT_EQ(read_description(path), QString::fromStdString(record_text(2)));
    grey_plane brush_back, mask_back;
    ASSERT_TRUE(brush_file::read_side_file_picture(path, brush_back, mask_back));
    expect_same_pixels(brush_back, brush);
    struct stat state {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &state), 0);
    EXPECT_EQ(state.st_mode & 07777, 0640u);
    EXPECT_EQ(folder_entries(), QStringList{"photo.brush"});

    // Keeping the picture of a file that does not exist writes nothing.
    EXPECT_FALSE(brush_file::write_side_file(dir.filePath("none.brush"), nullptr, nullptr, record_text(3)));
    EXPECT_EQ(folder_entries(), QStringList{"photo.brush"});
}

// A run killed while writing leaves its hidden temporaries (and exiftool's
// beside them); the next side file written into the folder removes those
// older than a minute, and nothing else.
TEST_F(SideFile, WritingRemovesStaleTemporariesOfKilledRuns)
{
    QStringList const stale{".shot.brush.0badf00d.brush", "..shot.brush.0badf00d.1234abcd.brush",
                            ".shot.brush.0badf00d.brush_exiftool_tmp"};
    QStringList const kept{".shot.brush.5e6f7a8b.brush", ".notes", "shot.brush.0badf00d.brush"};
    for (QString const& name : stale + kept) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.flush());
        int const age = name == kept.front() ? 10 : 120;  // a fresh one may be another writer's
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
    }
    grey_plane const brush = plane(4, 3, [](int, int) -> unsigned char { return 127; });
    ASSERT_TRUE(brush_file::write_side_file(dir.filePath("shot.brush"), &brush, nullptr, record_text(1)));
    QStringList expected = kept;
    expected << "shot.brush";
    expected.sort();
    QStringList found = folder_entries();
    found.sort();
    EXPECT_EQ(found.join(" | ").toStdString(), expected.join(" | ").toStdString());
}

TEST_F(SideFile, FailedTagWriteKeepsTheOldFile)
{
    QString const path = dir.filePath("photo.brush");
    grey_plane const brush = plane(16, 9, [](int x, int) -> unsigned char { return x * 10; });
    ASSERT_TRUE(brush_file::write_side_file(path, &brush, nullptr, record_text(1)));
    QByteArray const before = file_bytes(path);
    ASSERT_FALSE(before.isEmpty());

    QString const script = dir.filePath("failing-exiftool");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(failing_exiftool);
    }
    vg::exiftool::shutdown();
    qputenv("HALVERN_EXIFTOOL", script.toUtf8());
    grey_plane const other = plane(16, 9, [](int, int y) -> unsigned char { return y * 20; });
    grey_plane const mask = plane(16, 9, [](int x, int) -> unsigned char { return x & 1 ? 255 : 0; });
    bool const new_picture = brush_file::write_side_file(path, &other, &mask, record_text(2));
    bool const tag_only = brush_file::write_side_file(path, nullptr, nullptr, record_text(3));
    bool const first_visit = brush_file::write_side_file(dir.filePath("new.brush"), &other, nullptr, record_text(4));
    // Written in the background, it fails alike and says so alike.
    test_support::log_capture log;
    {
        brush_file::side_file_writer writer;
        writer.write(path, &other, nullptr, record_text(5));
    }
    vg::exiftool::shutdown();
    qunsetenv("HALVERN_EXIFTOOL");

    EXPECT_FALSE(new_picture);
    EXPECT_FALSE(tag_only);
    EXPECT_FALSE(first_visit);
    EXPECT_TRUE(log.contains("Side file " + path +
                             " not written: the settings could not be written; the file on the drive is unchanged."));
    EXPECT_EQ(file_bytes(path), before);
    EXPECT_EQ(folder_entries(), (QStringList{"failing-exiftool", "photo.brush"}));
}

TEST_F(SideFile, UnreadablePictures)
{
    QString const path = dir.filePath("broken.brush");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n not really");
    }
    grey_plane brush = plane(2, 2, [](int, int) -> unsigned char { return 127; });
    grey_plane mask;
    QString problem;
    EXPECT_FALSE(brush_file::read_side_file_picture(path, brush, mask, &problem));
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_EQ(brush.width(), 2);  // unchanged
    EXPECT_FALSE(brush_file::read_side_file_picture(dir.filePath("missing.brush"), brush, mask));
}

// The writer leaves the bytes writing at once leaves, from copies of the
// planes taken when it is asked.
TEST_F(SideFile, WriterWritesTheSameBytesFromCopies)
{
    grey_plane const brush = plane(37, 21, [](int x, int y) -> unsigned char { return (x * 7 + y * 3) & 255; });
    grey_plane const mask = plane(37, 21, [](int x, int y) -> unsigned char { return x > y ? 255 : 0; });
    grey_plane const uniform_mask = plane(37, 21, [](int, int) -> unsigned char { return 0; });
    struct write_case {
        char const* name;
        bool picture;
        grey_plane const* mask;
    };
    // The record alone keeps the picture the case before wrote.
    write_case const cases[] = {{"one channel", true, &uniform_mask}, {"packed", true, &mask}, {"record only", false, nullptr}};
    ASSERT_TRUE(QDir(dir.path()).mkpath("direct"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("writer"));
    QString const direct = dir.filePath("direct/shot.brush");
    QString const written = dir.filePath("writer/shot.brush");
    brush_file::side_file_writer writer;
    int n = 0;
    for (write_case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const text = record_text(++n);
        ASSERT_TRUE(brush_file::write_side_file(direct, c.picture ? &brush : nullptr, c.mask, text));
        grey_plane brush_given = brush;
        grey_plane mask_given = c.mask != nullptr ? *c.mask : grey_plane();
        writer.write(written, c.picture ? &brush_given : nullptr, c.mask != nullptr ? &mask_given : nullptr, text);
        // The window draws on at once.
        std::memset(brush_given.data(), 1, 37 * 21);
        if (c.mask != nullptr)
            std::memset(mask_given.data(), 1, 37 * 21);
        writer.wait_for(written);
        EXPECT_FALSE(writer.pending(written));
        EXPECT_EQ(file_bytes(written), file_bytes(direct));
    }
    EXPECT_EQ(QDir(dir.filePath("writer")).entryList(QDir::Files | QDir::Hidden), QStringList{"shot.brush"});
}

// Writes of one path land in the order asked; whoever waits for the path
// sees the last. A second picture waits until the planes of the first are
// written; the record alone never waits. The commands go to the
// background exiftool.
TEST_F(SideFile, WriterKeepsOrderAndHoldsOnePictureAtATime)
{
    vg::exiftool::shutdown();
    grey_plane const brush = plane(64, 48, [](int x, int y) -> unsigned char { return (x ^ y) & 255; });
    QString const path = dir.filePath("shot.brush");
    QString const other = dir.filePath("other.brush");
    brush_file::side_file_writer writer;
    test_support::side_file_hold hold;
    writer.write(path, &brush, nullptr, record_text(1));
    writer.write(path, nullptr, nullptr, record_text(2));
    writer.write(path, nullptr, nullptr, record_text(3));
    EXPECT_TRUE(writer.pending(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    hold.release_after(100);
    writer.write(other, &brush, nullptr, record_text(4));
    EXPECT_TRUE(QFileInfo::exists(path)) << "the second picture did not wait for the first";
    writer.wait_for(path);
    EXPECT_FALSE(writer.pending(path));
    writer.wait_for_all();
    EXPECT_FALSE(writer.pending(other));
    EXPECT_GT(vg::exiftool::process_id(vg::exiftool_lane::background), 0);
    EXPECT_EQ(vg::exiftool::process_id(vg::exiftool_lane::foreground), 0) << "the writer used the window's exiftool";
    EXPECT_EQ(read_description(path), QString::fromStdString(record_text(3)));
    EXPECT_EQ(read_description(other), QString::fromStdString(record_text(4)));
}

// Every side-file name the drive holds is written, also where the hidden
// temporary (with exiftool's own temporary of it) would be too long, and
// names with line breaks; one the drive cannot hold fails, saying so.
TEST_F(SideFile, LongAndLineBreakNamesKeepTheirSideFiles)
{
    grey_plane const brush = plane(12, 8, [](int x, int y) -> unsigned char { return (x * 19 + y) & 255; });
    grey_plane const mask = plane(12, 8, [](int x, int) -> unsigned char { return x > 5 ? 255 : 0; });
    struct name_case {
        char const* label;
        QString stem;
    };
    name_case const cases[] = {
        {"221 bytes", QString(221, 'a')},
        {"225 bytes", QString(225, 'b')},
        {"249 bytes: the name at the limit", QString(249, 'c')},
        {"248 bytes in two-byte letters", QString(124, QChar(0xfc))},
        {"line feed", "a\nb"},
        {"carriage return", "a\rb"},
        {"line feed, dollar and at", "c\n$d@e"},
        {"line feed and a name that is an option", "\n-execute"},
    };
    QStringList expected;
    int n = 0;
    for (name_case const& c : cases) {
        SCOPED_TRACE(c.label);
        QString const path = dir.filePath(c.stem + ".brush");
        expected << c.stem + ".brush";
        std::string const text = record_text(++n);
        QString reason;
        ASSERT_TRUE(brush_file::write_side_file(path, &brush, n % 2 ? &mask : nullptr, text, &reason))
            << reason.toStdString();
        EXPECT_EQ(read_description(path), QString::fromStdString(text));
        grey_plane brush_back, mask_back;
        ASSERT_TRUE(brush_file::read_side_file_picture(path, brush_back, mask_back));
        expect_same_pixels(brush_back, brush);
        // The record alone, over the file written.
        ASSERT_TRUE(brush_file::write_side_file(path, nullptr, nullptr, record_text(100 + n)));
        EXPECT_EQ(read_description(path), QString::fromStdString(record_text(100 + n)));
    }

    QString const too_long = dir.filePath(QString(250, 'd') + ".brush");
    test_support::log_capture log;
    QString reason;
    EXPECT_FALSE(brush_file::write_side_file(too_long, &brush, nullptr, record_text(1), &reason));
    EXPECT_EQ(reason, "File name too long");
    EXPECT_TRUE(log.contains("not written: File name too long; the file on the drive is unchanged."));

    QStringList entries = folder_entries();
    entries.sort();
    expected.sort();
    EXPECT_EQ(entries, expected) << "temporaries left behind";
}

// A write that fails is told once, in a box naming the file and the
// reason, to the person who asked for it; asked where nobody watches it is
// only logged; whoever waits for all writes (closing) tells it before going
// on.
TEST_F(SideFile, FailedWriteIsToldOnceWhereAPersonAsked)
{
    grey_plane const brush = plane(8, 8, [](int, int) -> unsigned char { return 127; });
    QString const missing = dir.filePath("gone/shot.brush");
    brush_file::side_file_writer writer;
    auto const told = [&](test_support::modal_box_answers const& boxes) {
        return std::count_if(boxes.boxes.begin(), boxes.boxes.end(), [&](auto const& b) {
            return b.title == "Error: Side file not written" && b.text.contains(missing) &&
                   b.text.contains("No such file or directory");
        });
    };
    {
        SCOPED_TRACE("a step");
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        writer.write(missing, &brush, nullptr, record_text(1));
        writer.wait_for(missing);
        EXPECT_TRUE(test_support::wait_until([&] { return !boxes.boxes.empty(); }, test_support::patient_wait_ms));
        test_support::spin(400);
        EXPECT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(told(boxes), 1);
    }
    {
        SCOPED_TRACE("nobody watching");
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        test_support::log_capture log;
        {
            vg::message_box::unattended_scope unattended;
            writer.write(missing, &brush, nullptr, record_text(2));
            writer.wait_for_all();
        }
        test_support::spin(400);
        EXPECT_TRUE(boxes.boxes.empty());
        EXPECT_TRUE(log.contains("Side file " + missing + " not written: No such file or directory"));
    }
    {
        SCOPED_TRACE("closing");
        test_support::modal_box_answers boxes(QMessageBox::Ok);
        writer.write(missing, nullptr, nullptr, record_text(3));
        writer.write(dir.filePath("gone/other.brush"), &brush, nullptr, record_text(4));
        writer.wait_for_all();
        // Both in one box, before the wait returns.
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(told(boxes), 1);
        EXPECT_TRUE(boxes.boxes[0].text.contains(dir.filePath("gone/other.brush")));
        test_support::spin(400);
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

// A drive with room for the picture but not for exiftool's copy of it: the
// reason names the full drive, and nothing is left behind. On a small tmpfs
// in a mount namespace of this thread; skipped where that cannot be had.
TEST_F(SideFile, FullDriveDuringTheRecordIsNamedAsTheReason)
{
    QString const point = dir.filePath("drive");
    ASSERT_TRUE(QDir().mkpath(point));
    QByteArray const native = QFile::encodeName(point);
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", native.constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    struct unmount {
        QByteArray point;
        ~unmount() { ::umount2(point.constData(), MNT_DETACH); }
    } const unmounted{native};
    // exiftool is started anew from this thread, so that it sees the drive.
    vg::exiftool::shutdown();

    // Full, then one page given back: the picture fits, a second copy not.
    QByteArray const filler = native + "/filler";
    int const fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    static char const block[65536] = {};
    for (std::size_t size = sizeof block; size > 0; size /= 2)
        while (::write(fd, block, size) == static_cast<ssize_t>(size)) {
        }
    off_t const full = ::lseek(fd, 0, SEEK_END);
    ASSERT_EQ(::ftruncate(fd, full - full % 4096 - 4096), 0);
    ::close(fd);

    grey_plane const brush = plane(12, 8, [](int x, int y) -> unsigned char { return (x + y) & 1 ? 0 : 255; });
    QString const path = point + "/shot.brush";
    QString reason;
    EXPECT_FALSE(brush_file::write_side_file(path, &brush, nullptr, record_text(1), &reason));
    EXPECT_EQ(reason, "the settings could not be written (No space left on device)");
    EXPECT_EQ(QDir(point).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
    vg::exiftool::shutdown();
}

// A side file asked for while its shot's folder is replaced, swapped or
// turned away from goes beside that shot where it lies when the write is
// taken up, never beside the shot that took its path.
TEST_F(SideFile, WriterFollowsItsShotOrKeepsTheFileBack)
{
    grey_plane const brush = plane(12, 8, [](int x, int y) -> unsigned char { return (x * 5 + y) & 255; });
    auto const touch = [](QString const& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("shot") == 4;
    };
    auto const move = [](QString const& from, QString const& to) {
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    };
    struct follow_case {
        char const* what;
        // The change to the folder `named` (the shot's, as loaded) and the
        // folder `root` it lies in; gives the folder where the side file
        // belongs now.
        std::function<QString(QString const& named, QString const& root)> change;
    };
    follow_case const cases[] = {
        {"a new folder made under its name",
         [&](QString const& named, QString const& root) {
             EXPECT_TRUE(move(named, root + "/old") && QDir().mkpath(named) && touch(named + "/shot.png"));
             return root + "/old";
         }},
        {"swapped with another folder",
         [&](QString const& named, QString const& root) {
             EXPECT_TRUE(QDir().mkpath(root + "/other") && touch(root + "/other/shot.png"));
             EXPECT_TRUE(move(named, root + "/swap") && move(root + "/other", named) && move(root + "/swap", root + "/other"));
             return root + "/other";
         }},
        {"a link turned to another folder",
         [&](QString const& named, QString const& root) {
             EXPECT_TRUE(QDir().mkpath(root + "/next") && touch(root + "/next/shot.png"));
             EXPECT_TRUE(QFile::link(root + "/next", root + "/turned") && move(root + "/turned", named));
             return root + "/real";
         }},
    };
    int n = 0;
    for (follow_case const& c : cases) {
        SCOPED_TRACE(c.what);
        QString const root = dir.filePath(QString("follow%1").arg(++n));
        QString const named = root + "/session";
        bool const linked = std::strcmp(c.what, "a link turned to another folder") == 0;
        ASSERT_TRUE(QDir().mkpath(linked ? root + "/real" : named));
        if (linked)
            ASSERT_TRUE(QFile::link(root + "/real", named));
        ASSERT_TRUE(touch(named + "/shot.png"));
        brush_file::shot_place const place = brush_file::shot_place::of(named + "/shot.png");
        ASSERT_TRUE(place.known());

        brush_file::side_file_writer writer;
        {
            test_support::side_file_hold hold;
            vg::message_box::unattended_scope unattended;
            writer.write(named + "/shot.brush", &brush, nullptr, record_text(n), place);
            QString const belongs = c.change(named, root);
            hold.release_after(0);
            writer.wait_for_all();
            EXPECT_FALSE(QFileInfo::exists(named + "/shot.brush")) << "written beside the shot that took its path";
            EXPECT_EQ(read_description(belongs + "/shot.brush"), QString::fromStdString(record_text(n)));
        }
    }
}

// A side file goes beside the very shot it belongs to: a shot written over
// in place, or deleted and made anew under its name (the drive may give the
// new file the old one's inode number), is another picture, and the file is
// kept back; the shot as it was loaded, renamed with its folder or not,
// keeps getting it.
TEST_F(SideFile, SideFileGoesOnlyBesideTheVeryShotItBelongsTo)
{
    grey_plane const brush = plane(12, 8, [](int x, int y) -> unsigned char { return (x * 3 + y) & 255; });
    auto const write = [](QString const& path, QByteArray const& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    struct shot_case {
        char const* what;
        std::function<void(QString const& shot)> change;
        bool written;
    };
    shot_case const cases[] = {
        {"left as it was", [](QString const&) {}, true},
        {"written over in place", [&](QString const& shot) { EXPECT_TRUE(write(shot, "another shot")); }, false},
        {"deleted and made anew under its name",
         [&](QString const& shot) { EXPECT_TRUE(QFile::remove(shot) && write(shot, "shot")); }, false},
        {"deleted", [](QString const& shot) { EXPECT_TRUE(QFile::remove(shot)); }, false},
        // As a card put in again gives it: other numbers, the same name,
        // size and time.
        {"a copy of itself with its size and time put in its place",
         [&](QString const& shot) {
             QFileInfo const was(shot);
             QFile copy(shot + ".copy");
             EXPECT_TRUE(copy.open(QIODevice::WriteOnly) && copy.write("shot") == 4);
             EXPECT_TRUE(copy.setFileTime(was.lastModified(), QFileDevice::FileModificationTime));
             copy.close();
             struct stat a {}, b {};
             ::stat(QFile::encodeName(shot).constData(), &a);
             ::stat(QFile::encodeName(shot + ".copy").constData(), &b);
             // To the nanosecond, as the shot has it.
             struct timespec const times[2] = {a.st_atim, a.st_mtim};
             EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(shot + ".copy").constData(), times, 0), 0);
             EXPECT_NE(a.st_ino, b.st_ino);
             EXPECT_EQ(::rename(QFile::encodeName(shot + ".copy").constData(), QFile::encodeName(shot).constData()), 0);
         },
         true},
    };
    int n = 0;
    for (shot_case const& c : cases) {
        SCOPED_TRACE(c.what);
        QString const folder = dir.filePath(QString("very%1").arg(++n));
        ASSERT_TRUE(QDir().mkpath(folder) && write(folder + "/shot.png", "shot"));
        brush_file::shot_place const place = brush_file::shot_place::of(folder + "/shot.png");
        ASSERT_TRUE(place.known());
        // Within one tick of the clock a shot made anew could keep the old
        // one's time; the drive's clock has moved on once this file is made.
        QDateTime const loaded = QFileInfo(folder + "/shot.png").lastModified();
        while (QFileInfo(folder + "/marker").lastModified() <= loaded)
            ASSERT_TRUE(write(folder + "/marker", "m"));
        c.change(folder + "/shot.png");
        EXPECT_EQ(place.is_its_folder(folder), c.written);
        QString problem;
        EXPECT_EQ(place.path_now(&problem).isEmpty(), !c.written) << qPrintable(problem);

        brush_file::side_file_writer writer;
        vg::message_box::unattended_scope unattended;
        writer.write(folder + "/shot.brush", &brush, nullptr, record_text(n), place);
        writer.wait_for_all();
        EXPECT_EQ(QFileInfo::exists(folder + "/shot.brush"), c.written);
    }
}

// A shot's folder moved away while its side file waits to be written, and
// not found again within the time the writer follows it: the strokes are
// kept aside among the program's own files, and the failure says where.
TEST_F(SideFile, StrokesOfAShotFoundNowhereAreKeptAsideAfterAWhile)
{
    grey_plane const brush = plane(12, 8, [](int x, int y) -> unsigned char { return (x + y * 7) & 255; });
    QString const folder = dir.filePath("gone/session");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(dir.filePath("elsewhere")));
    QFile shot(folder + "/shot.png");
    ASSERT_TRUE(shot.open(QIODevice::WriteOnly) && shot.write("shot") == 4);
    shot.close();
    brush_file::shot_place const place = brush_file::shot_place::of(folder + "/shot.png");
    ASSERT_TRUE(place.known());

    auto const limit = brush_file::side_file_writer::follow_limit;
    brush_file::side_file_writer::follow_limit = std::chrono::milliseconds(300);
    test_support::log_capture log;
    {
        brush_file::side_file_writer writer;
        test_support::side_file_hold hold;
        vg::message_box::unattended_scope unattended;
        writer.write(folder + "/shot.brush", &brush, nullptr, record_text(5), place);
        ASSERT_EQ(::rename(QFile::encodeName(folder).constData(),
                           QFile::encodeName(dir.filePath("elsewhere/session")).constData()),
                  0);
        hold.release_after(0);
        writer.wait_for_all();
    }
    brush_file::side_file_writer::follow_limit = limit;
    QString const own = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/kept strokes";
    QStringList const kept = QDir(own).entryList({"shot (strokes kept *).brush"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << "nothing kept in " << qPrintable(own);
    EXPECT_EQ(read_description(own + "/" + kept.first()), QString::fromStdString(record_text(5)));
    EXPECT_TRUE(log.contains("its strokes are kept in"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("elsewhere/session/shot.brush")));
}
