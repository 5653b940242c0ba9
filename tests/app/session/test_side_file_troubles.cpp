// Side files and odd names in the real program on a private X server:
//
// - a mask folder on a drive that is full, or read-only: a subject left
//   after a stroke is told not to be saved, in one box, and its old side
//   file stays as it was; nothing is left half-written;
// - names 225 and 250 bytes long, with a line feed or a carriage return,
//   on the command line and from a controller's "LoadFiles": an upright
//   photo (stored turned, EXIF orientation 6) is saved upright with the side
//   file of its mask shot, or, where the side file's name cannot exist on
//   the drive, the person is told so (logged in remote mode).
//
// The drive is a small tmpfs mounted in a mount namespace of this test's
// thread (which the program inherits); where that cannot be had the test
// skips, saying why.

#include "files/brush_record.h"
#include "files/side_file.h"
#include "support/app_driver.h"
#include "support/waiting.h"

#include <vg/ipc/ipc_v2.h>
#include <vg/metadata/exiftool_tags.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QString const program = test_support::built_program("app/halvern");
QString const title = "Velgrain - Halvern";
QString const side_file_box = "Error: Side file not written";
int const start_timeout_ms = 60000;
int const settle_ms = 30000;

constexpr int shot_width = 480;
constexpr int shot_height = 320;

// The photo as the camera stores it: turned a quarter (320 x 480 pixels)
// with EXIF orientation 6 ("Rotate 90 CW"), so that shown upright it is
// 480 x 320 like its mask shot.
bool write_turned_photo(QString const& path)
{
    QImage picture(shot_height, shot_width, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(200, 60 + y / 4, 40 + x / 4));
    // Written under a plain name and tagged there; then named as asked.
    QString const plain = QFileInfo(path).absolutePath() + "/plain.jpg";
    if (!picture.save(plain, "JPEG", 95) || !vg::exiftool::write_tags(plain, {{"Orientation#", "6"}}))
        return false;
    return QFile::rename(plain, path);
}

bool write_mask(QString const& path)
{
    QImage backlit(shot_width, shot_height, QImage::Format_RGB32);
    backlit.fill(Qt::white);
    for (int y = 40; y < 280; ++y)
        for (int x = 60; x < 400; ++x)
            backlit.setPixel(x, y, qRgb(0, 0, 0));
    return backlit.save(path, "PNG");
}

QByteArray bytes_of(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList entries(QString const& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

class SideFileTroubles : public test_support::display_suite<SideFileTroubles> {
public:
    static void TearDownTestSuite()
    {
        display_suite::TearDownTestSuite();
        vg::exiftool::shutdown();
    }

protected:
    void SetUp() override
    {
        display_suite::SetUp();
        if (!set_up())
            return;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir().mkpath(results()));
    }

    // Every run starts from these settings, not from what the run before
    // left (its folders may be gone with their drive).
    void write_settings()
    {
        ASSERT_TRUE(QDir().mkpath(folder.filePath("config/Velgrain")));
        QFile conf(folder.filePath("config/Velgrain/Halvern.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write(QString("[General]\npath_save=%1/\nsettings_format_png=true\nsettings_format_jpeg=false\n"
                           "settings_format_tiff=false\nsettings_format_bmp=false\nauto_save=false\n")
                       .arg(results())
                       .toUtf8());
    }

    void TearDown() override
    {
        if (run)
            run->kill();
        run.reset();
    }

    QString results() const { return folder.filePath("results"); }

    // The program with photo and mask shot on its command line, its window
    // shown and the subject loaded.
    void start(QString const& photo, QString const& mask)
    {
        ASSERT_NO_FATAL_FAILURE(write_settings());
        test_support::app_run::options how;
        how.environment << "XDG_CONFIG_HOME=" + folder.filePath("config");
        run = std::make_unique<test_support::app_run>(*display, program, QStringList{photo, mask}, how);
        ASSERT_TRUE(run->start()) << qPrintable(run->error());
        window = run->wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run->output().constData();
        // The side file is read last when a subject is loaded.
        ASSERT_TRUE(test_support::poll_until([&] { return run->output().contains("load_brush"); }, settle_ms))
            << run->output().constData();
    }

    // The visible windows whose title begins with `start`.
    QStringList windows_starting(QString const& start) const { return display->windows_starting(start); }

    // Waits for a box titled `box_title` and answers it; false when none
    // came within the limit.
    bool answer_box(QString const& box_title, int timeout_ms = settle_ms)
    {
        QStringList boxes;
        if (!test_support::poll_until(
                [&] {
                    boxes = windows_starting(box_title);
                    return !boxes.isEmpty() || !run->running();
                },
                timeout_ms) ||
            boxes.isEmpty())
            return false;
        run->send_keys(boxes.first(), {"Return"});
        return test_support::poll_until([&] { return windows_starting(box_title).isEmpty(); }, settle_ms);
    }

    // Quits with Ctrl+Q and answers every box of `box_title` on the way;
    // how many there were. Ctrl+Q is pressed again when a box took it.
    int quit(QString const& box_title)
    {
        int boxes = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 pressed = -1;
        while (run->running() && clock.elapsed() < settle_ms * 2) {
            if (windows_starting(box_title).isEmpty() && (pressed < 0 || clock.elapsed() - pressed > 5000)) {
                run->send_keys(window, {"ctrl+q"});
                pressed = clock.elapsed();
            }
            if (answer_box(box_title, 500))
                ++boxes;
        }
        EXPECT_TRUE(run->wait_for_exit(settle_ms)) << run->output().constData();
        EXPECT_EQ(run->exit_code(), 0) << run->output().constData();
        return boxes;
    }

    // A stroke of the black brush across the middle of the view, where the
    // subject is.
    void stroke()
    {
        ASSERT_TRUE(run->send_keys(window, {"1"}));
        QByteArray text;
        ASSERT_TRUE(display->xdotool({"getwindowgeometry", "--shell", window}, &text));
        int width = 0, height = 0;
        for (QByteArray const& line : text.split('\n')) {
            if (line.startsWith("WIDTH="))
                width = line.mid(6).toInt();
            if (line.startsWith("HEIGHT="))
                height = line.mid(7).toInt();
        }
        ASSERT_GT(width, 0);
        int const y = height / 2;
        int const from = width / 3;
        int const to = width * 2 / 3;
        ASSERT_TRUE(display->xdotool({"mousemove", "--window", window, QString::number(from), QString::number(y),
                                      "mousedown", "1"}));
        for (int i = 1; i <= 10; ++i)
            ASSERT_TRUE(display->xdotool(
                {"mousemove", "--window", window, QString::number(from + (to - from) * i / 10), QString::number(y)}));
        ASSERT_TRUE(display->xdotool({"mouseup", "1"}));
        display->xdotool({"mousemove", "1599", "999"});
        test_support::spin(300);
    }

    QTemporaryDir folder;
    std::unique_ptr<test_support::app_run> run;
    QString window;
};

// ---- a drive that cannot take the side file ------------------------------------------

// A small tmpfs over `point`, in a mount namespace of the calling thread
// alone: the program started from this thread sees it, nothing else on the
// machine does. Unmounted when the object goes.
class private_drive {
public:
    explicit private_drive(QString const& point) : point_(QFile::encodeName(point))
    {
        if (::unshare(CLONE_NEWNS) != 0) {
            why_not_ = QString("no mount namespace of its own (%1)").arg(std::strerror(errno));
            return;
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", point_.constData(), "tmpfs", 0, "size=3m") != 0) {
            why_not_ = QString("cannot mount a tmpfs (%1)").arg(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~private_drive()
    {
        if (mounted_)
            ::umount2(point_.constData(), MNT_DETACH);
    }

    QString const& why_not() const { return why_not_; }

    // Fills the drive to the last byte.
    bool fill() const
    {
        QByteArray const name = point_ + "/filler";
        int const fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        static char const block[65536] = {};
        for (std::size_t size = sizeof block; size > 0; size /= 2)
            while (::write(fd, block, size) == static_cast<ssize_t>(size)) {
            }
        ::close(fd);
        return true;
    }

    bool make_read_only() const
    {
        return ::mount(nullptr, point_.constData(), nullptr, MS_REMOUNT | MS_RDONLY, "size=3m") == 0;
    }

private:
    QByteArray point_;
    QString why_not_;
    bool mounted_ = false;
};

}  // namespace

TEST_F(SideFileTroubles, SideFileThatCannotBeWrittenIsToldAndTheOldOneStays)
{
    enum class trouble { full, read_only };
    struct trouble_case {
        char const* label;
        trouble what;
        char const* reason;
    };
    for (trouble_case const& c : {trouble_case{"full", trouble::full, "No space left on device"},
                                  trouble_case{"read-only", trouble::read_only, "Read-only file system"}}) {
        SCOPED_TRACE(c.label);
        QString const point = folder.filePath(QString("drive-%1").arg(int(c.what)));
        ASSERT_TRUE(QDir().mkpath(point));
        private_drive drive(point);
        if (!drive.why_not().isEmpty())
            GTEST_SKIP() << qPrintable(drive.why_not());

        QString const photos = point + "/a_photos";
        QString const masks = point + "/b_masks";
        ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(masks));
        for (int k = 1; k <= 2; ++k) {
            ASSERT_TRUE(write_turned_photo(QString("%1/s%2.jpg").arg(photos).arg(k)));
            ASSERT_TRUE(write_mask(QString("%1/s%2.png").arg(masks).arg(k)));
        }
        // The first subject was edited in an earlier session.
        QString const side = masks + "/s1.brush";
        brush_file::grey_plane earlier(shot_width, shot_height, false);
        earlier.fill(vg::pixel<1, unsigned char>(127));
        brush_file::record r;
        r.rotation = 0;
        ASSERT_TRUE(brush_file::write_side_file(side, &earlier, nullptr, brush_file::description_text(r)));
        QByteArray const before = bytes_of(side);
        ASSERT_FALSE(before.isEmpty());

        ASSERT_NO_FATAL_FAILURE(start(photos + "/s1.jpg", masks + "/s1.png"));
        ASSERT_NO_FATAL_FAILURE(stroke());
        ASSERT_TRUE(c.what == trouble::full ? drive.fill() : drive.make_read_only());

        // Leaving the subject writes its side file: it cannot be.
        ASSERT_TRUE(run->send_keys(window, {"ctrl+Right"}));
        EXPECT_TRUE(answer_box(side_file_box)) << run->output().constData();
        // Told once.
        test_support::spin(1500);
        EXPECT_TRUE(windows_starting(side_file_box).isEmpty());
        EXPECT_TRUE(run->output().contains(QString("Side file %1 not written:").arg(side).toUtf8()));
        EXPECT_TRUE(run->output().contains(c.reason)) << run->output().constData();

        // Back to it and out: whatever is written meanwhile fails alike and
        // is told alike; the old side file stays whole throughout.
        ASSERT_TRUE(run->send_keys(window, {"ctrl+Left"}));
        test_support::spin(3000);
        quit(side_file_box);
        EXPECT_EQ(bytes_of(side), before);
        EXPECT_EQ(entries(masks), (QStringList{"s1.brush", "s1.png", "s2.png"}));
        run.reset();
        // The next drive is seen by an exiftool started in its namespace.
        vg::exiftool::shutdown();
    }
}

// ---- another picture under the shot's name -----------------------------------------------

// A person at the window, another picture written under the mask shot's
// name while its subject is shown with a stroke: the step asks what
// becomes of the stroke. Escape takes the default: the stroke is kept in
// a side file of its own beside the shot, and no file dialog opens.
TEST_F(SideFileTroubles, EscapeOnStrokesNotWrittenKeepsThemBesideTheShot)
{
    QString const photos = folder.filePath("asked/a_photos");
    QString const masks = folder.filePath("asked/b_masks");
    ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(masks));
    for (int k = 1; k <= 2; ++k) {
        ASSERT_TRUE(write_turned_photo(QString("%1/s%2.jpg").arg(photos).arg(k)));
        ASSERT_TRUE(write_mask(QString("%1/s%2.png").arg(masks).arg(k)));
    }
    ASSERT_NO_FATAL_FAILURE(start(photos + "/s1.jpg", masks + "/s1.png"));
    ASSERT_NO_FATAL_FAILURE(stroke());
    QImage another(shot_width, shot_height, QImage::Format_RGB32);
    another.fill(Qt::black);
    ASSERT_TRUE(another.save(masks + "/s1.png", "PNG"));

    ASSERT_TRUE(run->send_keys(window, {"ctrl+Right"}));
    QStringList boxes;
    ASSERT_TRUE(test_support::poll_until([&] { return !(boxes = windows_starting("Strokes not written")).isEmpty(); },
                                         settle_ms))
        << run->output().constData();
    ASSERT_TRUE(run->send_keys(boxes.first(), {"Escape"}));
    QStringList kept;
    EXPECT_TRUE(test_support::poll_until(
        [&] {
            kept = QDir(masks).entryList({"s1 (strokes kept *).brush"}, QDir::Files);
            return kept.size() == 1;
        },
        settle_ms))
        << "no strokes kept beside the shot\n"
        << run->output().constData();
    EXPECT_TRUE(windows_starting("Keep the strokes").isEmpty()) << "Escape opened a file dialog";
    EXPECT_FALSE(QFileInfo::exists(masks + "/s1.brush")) << "a side file was written for the new picture";
    quit(side_file_box);
}

// ---- names --------------------------------------------------------------------------------

TEST_F(SideFileTroubles, LongNamesAndLineBreaksAreSavedUprightWithTheirSideFiles)
{
    struct name_case {
        char const* label;
        QString stem;
        bool side_file_fits;  // "<stem>.brush" fits the drive's 255 bytes
    };
    name_case const cases[] = {
        {"225 bytes", QString(225, 'p'), true},
        {"250 bytes", QString(250, 'q'), false},
        {"line feed", "a\nb", true},
        {"carriage return", "c\rd", true},
    };
    int n = 0;
    for (name_case const& c : cases) {
        SCOPED_TRACE(c.label);
        QString const photos = folder.filePath(QString("%1/a_photos").arg(++n));
        QString const masks = folder.filePath(QString("%1/b_masks").arg(n));
        QString const out = folder.filePath(QString("%1/out").arg(n));
        ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(masks) && QDir().mkpath(out));
        ASSERT_TRUE(write_turned_photo(photos + "/" + c.stem + ".jpg"));
        ASSERT_TRUE(write_mask(masks + "/" + c.stem + ".png"));

        ASSERT_NO_FATAL_FAILURE(start(photos + "/" + c.stem + ".jpg", masks + "/" + c.stem + ".png"));
        ASSERT_NO_FATAL_FAILURE(stroke());
        // The result, into the folder of the settings.
        QStringList const before = entries(results());
        ASSERT_TRUE(run->send_keys(window, {"ctrl+s"}));
        QString result;
        bool const saved = test_support::poll_until(
            [&] {
                for (QString const& name : entries(results()))
                    if (!before.contains(name) && !name.startsWith('.'))
                        result = results() + "/" + name;
                return !result.isEmpty() && QImageReader(result).canRead();
            },
            settle_ms);
        if (saved) {
            // Upright: as wide as the mask shot.
            EXPECT_EQ(QImageReader(result).size(), QSize(shot_width, shot_height));
            EXPECT_TRUE(QFile::rename(result, out + "/result.png"));
        } else {
            // A result whose name cannot exist is told as such.
            EXPECT_TRUE(answer_box("Error: Saving failed at")) << run->output().constData();
            EXPECT_TRUE(run->output().contains("File name too long")) << run->output().constData();
        }

        // Leaving writes the side file; one that cannot exist is told.
        int const told = quit(side_file_box);
        QString const side = masks + "/" + c.stem + ".brush";
        if (c.side_file_fits) {
            EXPECT_EQ(told, 0);
            EXPECT_TRUE(saved);
            ASSERT_TRUE(QFileInfo(side).isFile());
            vg::exif_tag_map const tags = vg::exiftool::read_tags(side);
            ASSERT_EQ(tags.count("Description"), 1u);
            EXPECT_TRUE(brush_file::read_description(tags.at("Description").toStdString()));
            EXPECT_EQ(QImageReader(side).size(), QSize(shot_width, shot_height));
        } else {
            EXPECT_EQ(told, 1);
            EXPECT_TRUE(run->output().contains("not written: File name too long")) << run->output().constData();
        }
        // Nothing half-written anywhere.
        for (QString const& place : {photos, masks, results()})
            for (QString const& name : entries(place))
                EXPECT_FALSE(name.startsWith('.')) << qPrintable(place + "/" + name);
        run.reset();
    }
}

// The same names handed over by a controller ("LoadFiles"), in remote mode:
// the side file written at "SaveBrush", the result at the controller's save.
// Nobody watches a box there: a side file that cannot exist is logged.
TEST_F(SideFileTroubles, RemoteLoadFilesWithLongNamesAndLineBreaks)
{
    struct name_case {
        char const* label;
        QString stem;
        bool side_file_fits;
    };
    name_case const cases[] = {
        {"225 bytes", QString(225, 'r'), true},
        {"250 bytes", QString(250, 's'), false},
        {"line feed", "e\nf", true},
        {"carriage return", "g\rh", true},
    };
    QString const photos = folder.filePath("remote/a_photos");
    QString const masks = folder.filePath("remote/b_masks");
    ASSERT_TRUE(QDir().mkpath(photos) && QDir().mkpath(masks));
    for (name_case const& c : cases) {
        ASSERT_TRUE(write_turned_photo(photos + "/" + c.stem + ".jpg"));
        ASSERT_TRUE(write_mask(masks + "/" + c.stem + ".png"));
    }

    ASSERT_NO_FATAL_FAILURE(write_settings());
    test_support::app_run::options how;
    how.environment << "XDG_CONFIG_HOME=" + folder.filePath("config");
    run = std::make_unique<test_support::app_run>(*display, program, QStringList{"--enable-remote"}, how);
    ASSERT_TRUE(run->start()) << qPrintable(run->error());
    window = run->wait_for_window(title + " [Remote Mode]", start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run->output().constData();
    vg::ipc_v2_client controller;
    ASSERT_TRUE(test_support::poll_until(
        [&] { return controller.is_connected() || controller.start("vg.halvern.ipc"); }, start_timeout_ms))
        << run->output().constData();
    auto const call = [&](QString const& command, QVariantMap const& arguments) {
        QPointer<vg::ipc_v2_response> response = controller.call_async(command, arguments);
        return response && response->await(start_timeout_ms);
    };
    // The controller's save writes the result with Auto Save on.
    ASSERT_TRUE(call("DoAction", {{"Name", "EnableAutoMode"}}));

    for (name_case const& c : cases) {
        SCOPED_TRACE(c.label);
        QStringList const before = entries(results());
        ASSERT_TRUE(call("LoadFiles", {{"Photo", photos + "/" + c.stem + ".jpg"}, {"Mask", masks + "/" + c.stem + ".png"}}));
        test_support::spin(500);
        ASSERT_TRUE(call("SaveBrush", {})) << run->output().constData();
        QString const side = masks + "/" + c.stem + ".brush";
        if (c.side_file_fits) {
            ASSERT_TRUE(QFileInfo(side).isFile());
            vg::exif_tag_map const tags = vg::exiftool::read_tags(side);
            ASSERT_EQ(tags.count("Description"), 1u);
            EXPECT_TRUE(brush_file::read_description(tags.at("Description").toStdString()));
        } else {
            EXPECT_TRUE(run->output().contains(QString("Side file %1 not written: File name too long").arg(side).toUtf8()))
                << run->output().constData();
        }
        // The controller's save: upright, as wide as the mask shot; or a
        // name that cannot exist, logged as such.
        QByteArray const too_long = "The name of the file is too long for this drive.";
        int const told_before = run->output().count(too_long);
        ASSERT_TRUE(call("SaveBeforeFolderChange", {}));
        QString result;
        bool const saved = test_support::poll_until(
            [&] {
                for (QString const& name : entries(results()))
                    if (!before.contains(name) && name.startsWith(c.stem.left(10)))
                        result = results() + "/" + name;
                return c.side_file_fits ? !result.isEmpty() && QImageReader(result).canRead()
                                        : run->output().count(too_long) > told_before;
            },
            settle_ms);
        EXPECT_TRUE(saved) << run->output().constData();
        if (c.side_file_fits) {
            ASSERT_FALSE(result.isEmpty());
            EXPECT_EQ(QImageReader(result).size(), QSize(shot_width, shot_height));
        } else {
            EXPECT_TRUE(result.isEmpty());
        }
        EXPECT_TRUE(windows_starting("Error").isEmpty()) << "a box where nobody watches";
    }
    EXPECT_TRUE(call("DoAction", {{"Name", "Quit"}}));
    EXPECT_TRUE(run->wait_for_exit(settle_ms)) << run->output().constData();
    for (QString const& place : {photos, masks, results()})
        for (QString const& name : entries(place))
            EXPECT_FALSE(name.startsWith('.')) << qPrintable(place + "/" + name);
}
