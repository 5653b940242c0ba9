// The real program on a private X server (1600 x 1000, no window manager),
// driven as a user would: the window it opens, quitting, and the geometry it
// keeps from one run to the next.

#include "app/support/shot_files.h"
#include "files/brush_record.h"
#include "files/side_file.h"
#include "support/app_driver.h"
#include "support/waiting.h"

#include <vg/metadata/exiftool_tags.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QSize>
#include <QThread>

#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

QString const program = test_support::built_program("app/halvern");
QString const title = "Velgrain - Halvern";
// Start-up under strace on a busy machine is slow; a window normally shows
// within a second or two.
int const start_timeout_ms = 30000;
int const exit_timeout_ms = 30000;

// One X server for all tests of this file.
class WholeApplication : public test_support::display_suite<WholeApplication> {
public:
    static QStringList extra_tools() { return {"strace", "xprop"}; }

protected:

    // The window's rectangle as the X server has it.
    static QRect geometry_of(QString const& window)
    {
        QByteArray text;
        if (!display->xdotool({"getwindowgeometry", "--shell", window}, &text))
            return {};
        QRect r;
        for (QByteArray const& line : text.split('\n')) {
            QList<QByteArray> const pair = line.split('=');
            if (pair.size() != 2)
                continue;
            int const v = pair[1].toInt();
            if (pair[0] == "X")
                r.moveLeft(v);
            else if (pair[0] == "Y")
                r.moveTop(v);
            else if (pair[0] == "WIDTH")
                r.setWidth(v);
            else if (pair[0] == "HEIGHT")
                r.setHeight(v);
        }
        return r;
    }

    // The size of the first picture in the window's _NET_WM_ICON, the icon
    // a window manager shows; empty when there is none.
    static QSize icon_of(QString const& window)
    {
        QProcess xprop;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display->name());
        xprop.setProcessEnvironment(environment);
        // Only the first two numbers: width and height.
        xprop.start("xprop", {"-id", window, "-len", "8", "_NET_WM_ICON"});
        if (!xprop.waitForFinished(5000))
            return {};
        QRegularExpressionMatch const m =
            QRegularExpression(R"(Icon \((\d+) x (\d+)\))").match(QString::fromLatin1(xprop.readAllStandardOutput()));
        return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
    }
};

TEST_F(WholeApplication, OpensItsWindowAndQuitsCleanlyWithCtrlQ)
{
    test_support::app_run::options how;
    how.trace_writes = true;
    test_support::app_run run(*display, program, {}, how);
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();

    // The whole 1600 x 1000 screen is available: no corner placement.
    EXPECT_EQ(geometry_of(window).size(), QSize(1280, 880));
    EXPECT_EQ(icon_of(window), QSize(256, 256));

    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(run.wait_for_exit(exit_timeout_ms)) << run.output().constData();
    EXPECT_TRUE(run.exited()) << "signal " << run.exit_signal();
    EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
    QStringList const outside = run.written_outside_home();
    EXPECT_TRUE(outside.isEmpty()) << qPrintable(outside.join('\n'));
}

TEST_F(WholeApplication, KeepsTheWindowGeometryForTheNextRun)
{
    QRect const chosen(40, 50, 1200, 700);
    test_support::app_run first(*display, program, {});
    ASSERT_TRUE(first.start()) << qPrintable(first.error());
    QString window = first.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << first.output().constData();
    // No window manager: the server applies the request as it stands.
    ASSERT_TRUE(display->xdotool({"windowsize", "--sync", window, QString::number(chosen.width()),
                                  QString::number(chosen.height()), "windowmove", "--sync", window,
                                  QString::number(chosen.x()), QString::number(chosen.y())}));
    ASSERT_EQ(geometry_of(window), chosen);
    ASSERT_TRUE(first.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(first.wait_for_exit(exit_timeout_ms)) << first.output().constData();
    ASSERT_EQ(first.exit_code(), 0) << first.output().constData();

    // The second run reads the first run's settings.
    test_support::app_run::options how;
    how.environment << "XDG_CONFIG_HOME=" + first.home() + "/.config";
    test_support::app_run second(*display, program, {}, how);
    ASSERT_TRUE(second.start()) << qPrintable(second.error());
    window = second.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << second.output().constData();
    EXPECT_EQ(geometry_of(window), chosen);
    ASSERT_TRUE(second.send_keys(window, {"ctrl+q"}));
    ASSERT_TRUE(second.wait_for_exit(exit_timeout_ms)) << second.output().constData();
    EXPECT_EQ(second.exit_code(), 0);
}

}  // namespace

namespace {

// The processes whose parent is `parent` and whose command line names
// exiftool.
std::vector<pid_t> exiftool_children(pid_t parent)
{
    std::vector<pid_t> found;
    for (QString const& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        pid_t const pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat("/proc/" + entry + "/stat");
        QFile cmdline("/proc/" + entry + "/cmdline");
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, so count from
        // its closing parenthesis.
        QByteArray const text = stat.readAll();
        QList<QByteArray> const fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent && cmdline.readAll().contains("exiftool"))
            found.push_back(pid);
    }
    return found;
}

// Gone, or a zombie nobody has collected yet: it runs no more.
bool ended(pid_t pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    QByteArray const text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

}  // namespace

namespace {

// Subjects in a photo folder and a mask folder (named so that the photo's
// path sorts first, as the command line wants it); every other one has a
// side file already, with a record the program does not write itself (so
// leaving such a subject rewrites its record).
struct stepping_folders {
    static constexpr int width = 1200;
    static constexpr int height = 900;

    explicit stepping_folders(int subjects)
    {
        EXPECT_TRUE(QDir(files.path()).mkpath("1_photos") && QDir(files.path()).mkpath("2_masks"));
        QImage mask(width, height, QImage::Format_RGB32);
        mask.fill(Qt::white);
        for (int y = height / 4; y < height * 3 / 4; ++y)
            for (int x = width / 3; x < width * 2 / 3; ++x)
                mask.setPixel(x, y, qRgb(0, 0, 0));
        for (int i = 0; i < subjects; ++i) {
            QString const name = QString("shot_%1").arg(i);
            photos << files.filePath("1_photos/" + name + ".jpg");
            masks << files.filePath("2_masks/" + name + ".jpg");
            sides << files.filePath("2_masks/" + name + ".brush");
            EXPECT_TRUE(test_support::noisy_picture(width, height, 7 + i).save(photos.back(), "JPG", 90));
            EXPECT_TRUE(mask.save(masks.back(), "JPG", 90));
            if (i % 2 == 1) {
                brush_file::grey_plane brush(width, height, false);
                std::memset(brush.data(), 100 + i, std::size_t(width) * height);
                brush_file::record r;
                r.rotation = 0;
                EXPECT_TRUE(brush_file::write_side_file(sides.back(), &brush, nullptr, brush_file::description_text(r)));
                QFile file(sides.back());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                before[sides.back()] = file.readAll();
            }
        }
    }

    // The side files' folder holds a hidden temporary: one is being written.
    bool writing() const
    {
        for (QString const& name : QDir(files.filePath("2_masks")).entryList(QDir::Files | QDir::Hidden))
            if (name.startsWith('.') && name.endsWith(".brush"))
                return true;
        return false;
    }

    // Each side file as it was, or whole as the program writes one: a PNG to
    // its end that reads at the shot's size, with a record in its
    // description. Empty when all are; else what is wrong.
    QString old_or_new() const
    {
        QStringList wrong;
        for (QString const& side : sides) {
            QFile file(side);
            if (!file.exists()) {
                if (before.count(side) > 0)
                    wrong << side + ": gone";
                continue;
            }
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray const bytes = file.readAll();
            if (before.count(side) > 0 && bytes == before.at(side))
                continue;
            brush_file::grey_plane brush;
            brush_file::grey_plane mask;
            QString problem;
            if (!bytes.endsWith(QByteArray::fromHex("49454e44ae426082")))
                wrong << side + ": cut short";
            else if (!brush_file::read_side_file_picture(side, brush, mask, &problem) || brush.width() != width ||
                     brush.height() != height)
                wrong << side + ": picture " + problem;
            else if (!brush_file::read_description(
                         vg::exiftool::read_tags(side)[QStringLiteral("Description")].toStdString()))
                wrong << side + ": no record";
        }
        return wrong.join('\n');
    }

    QTemporaryDir files;
    QStringList photos;
    QStringList masks;
    QStringList sides;
    std::map<QString, QByteArray> before;
};

}  // namespace

// Killed outright (no chance to end its helpers) while it writes the side
// files of the subjects it leaves, the program leaves each of them as it
// was or whole, never gone or cut short, and takes both its exiftool
// processes (the window's and the background writer's) with it.
// The settings file a link to a FIFO (a named pipe nobody writes into):
// the program starts all the same, says once that it cannot use the file,
// and the quit says the settings were not saved; the FIFO stays a FIFO.
TEST_F(WholeApplication, StartsAndQuitsWithTheSettingsFileALinkToAFifo)
{
    QTemporaryDir config;
    QString const fifo = config.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    ASSERT_TRUE(QDir().mkpath(config.filePath("Velgrain")));
    ASSERT_TRUE(QFile::link(fifo, config.filePath("Velgrain/Halvern.conf")));
    test_support::app_run::options how;
    how.environment << "XDG_CONFIG_HOME=" + config.path();
    test_support::app_run run(*display, program, {}, how);
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    // A start held by the FIFO never shows its window.
    QString const window = run.wait_for_window(title, 60000);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
    QString box;
    test_support::wait_until(
        [&] {
            QStringList const boxes = display->windows_starting("Settings not saved");
            box = boxes.isEmpty() ? QString() : boxes.first();
            return !box.isEmpty() || !run.running();
        },
        30000);
    ASSERT_FALSE(box.isEmpty()) << run.output().constData();
    ASSERT_TRUE(run.send_keys(box, {"Return"}));
    ASSERT_TRUE(run.wait_for_exit(exit_timeout_ms)) << run.output().constData();
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(QString::fromUtf8(run.output()).count("cannot be used: It is a FIFO"), 1) << run.output().constData();
    struct stat state {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &state), 0);
    EXPECT_TRUE(S_ISFIFO(state.st_mode));
    EXPECT_TRUE(QFileInfo(config.filePath("Velgrain/Halvern.conf")).isSymLink());
}

TEST_F(WholeApplication, KilledWhileWritingSideFilesLeavesEachOldOrNew)
{
    stepping_folders folders(6);
    test_support::app_run run(*display, program, {folders.photos[0], folders.masks[0]});
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    // The first subject's metadata is read through exiftool as it loads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !exiftool_children(run.process_group()).empty(); }, start_timeout_ms))
        << run.output().constData();

    // The first step writes the first subject's side file in the
    // background, through the second exiftool process.
    ASSERT_TRUE(run.send_keys(window, {"ctrl+Right"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(folders.sides[0]) && !folders.writing(); },
                                start_timeout_ms))
        << run.output().constData();
    std::vector<pid_t> helpers;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            helpers = exiftool_children(run.process_group());
            return helpers.size() == 2;
        },
        start_timeout_ms))
        << helpers.size() << " exiftool processes\n"
        << run.output().constData();

    // Steps on until a side file is caught being written, and kills it there.
    bool caught = false;
    for (int step = 1; step < folders.sides.size() - 1 && !caught; ++step) {
        ASSERT_TRUE(run.send_keys(window, {"ctrl+Right"}));
        QElapsedTimer watch;
        watch.start();
        while (!caught && watch.elapsed() < 3000) {
            caught = folders.writing();
            if (!caught)
                QThread::usleep(200);
        }
    }
    ASSERT_EQ(::kill(run.process_group(), SIGKILL), 0);
    ASSERT_TRUE(caught) << "no side file was seen being written\n" << run.output().constData();
    ASSERT_TRUE(run.wait_for_exit(exit_timeout_ms));
    for (pid_t const helper : helpers)
        EXPECT_TRUE(QTest::qWaitFor([helper] { return ended(helper); }, exit_timeout_ms))
            << "exiftool " << helper << " still runs after its program was killed";
    EXPECT_EQ(folders.old_or_new(), QString());
}

// Quitting right after a step waits for the side file of the subject left;
// both exiftool processes end with the program.
TEST_F(WholeApplication, QuitRightAfterAStepLeavesTheSideFileWritten)
{
    stepping_folders folders(2);
    test_support::app_run run(*display, program, {folders.photos[0], folders.masks[0]});
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    QString const window = run.wait_for_window(title, start_timeout_ms);
    ASSERT_FALSE(window.isEmpty()) << run.output().constData();
    ASSERT_TRUE(run.send_keys(window, {"ctrl+Right", "ctrl+q"}));
    std::set<pid_t> helpers;
    QElapsedTimer watch;
    watch.start();
    while (run.running() && watch.elapsed() < exit_timeout_ms) {
        for (pid_t const helper : exiftool_children(run.process_group()))
            helpers.insert(helper);
        QThread::msleep(5);
    }
    ASSERT_TRUE(run.wait_for_exit(exit_timeout_ms)) << run.output().constData();
    EXPECT_EQ(helpers.size(), 2u);
    for (pid_t const helper : helpers)
        EXPECT_TRUE(QTest::qWaitFor([helper] { return ended(helper); }, exit_timeout_ms))
            << "exiftool " << helper << " still runs after its program ended";
    EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
    EXPECT_TRUE(run.output().contains("write_side_file")) << run.output().constData();
    ASSERT_TRUE(QFile::exists(folders.sides[0])) << run.output().constData();
    EXPECT_EQ(folders.old_or_new(), QString());
}
