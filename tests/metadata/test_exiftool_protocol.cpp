// The exiftool transport against a small stay-open stand-in written here,
// for what the real program does not do on demand: slow, split or missing
// answers, a dying or stubborn process, and echoing what it received.
#include <vg/metadata/exiftool_tags.h>

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

using test_support::log_capture;

// Reads argument lines with sysread (no buffering hides pending input) and
// answers each "-execute<id>" with the lines it got, each behind ">".
char const* const fake_script = R"perl(
use strict; use warnings; use Time::HiRes qw(usleep);
$| = 1;
my $mode = $ENV{FAKE_EXIFTOOL_MODE} // 'echo';
$SIG{TERM} = 'IGNORE' if $mode eq 'stubborn';
my $buf = '';
sub next_line {
    for (;;) {
        my $i = index($buf, "\n");
        if ($i >= 0) { my $l = substr($buf, 0, $i); $buf = substr($buf, $i + 1); return $l; }
        my $n = sysread(STDIN, $buf, 4096, length $buf);
        return undef unless $n;
    }
}
my @lines;
while (defined(my $line = next_line())) {
    if ($line eq '-stay_open') {
        my $v = next_line();
        exit 0 if $mode ne 'stubborn' && defined $v && $v eq '0';
        next;
    }
    if ($line =~ /^-execute(\d+)$/) {
        my $id = $1;
        exit 3 if $mode eq 'die';
        usleep(10000) while defined $ENV{FAKE_GATE} && !-e $ENV{FAKE_GATE};
        my $out = join('', map { ">$_\n" } @lines);
        @lines = ();
        $out = '-Argv=' . join('|', @ARGV) . "\n" if $mode eq 'argv';
        $out = "-Pid=$$\n" if $mode eq 'pid';
        $out = join('', map { "-Tag$_=" . ('v' x 40) . "\n" } 1 .. 500) if $mode eq 'big';
        $out = "-Orientation = Rotate 90 CW \nno equals sign\n\n-Make=Cam=Co\n-Orientation=Rotate 180\n"
             . "-Empty=\n-Before=nul\0-After=x\n" if $mode eq 'lines';
        usleep(($ENV{FAKE_DELAY_MS} // 0) * 1000);
        if ($mode eq 'pending') {
            usleep(300000);
            my $rin = ''; vec($rin, fileno(STDIN), 1) = 1;
            my $waiting = length($buf) || select(my $r = $rin, undef, undef, 0);
            $out .= '-Pending=' . ($waiting ? 1 : 0) . "\n";
        }
        my $all = $out . "{ready$id}\n";
        if ($mode eq 'split') {
            # Answer in three pieces, the marker cut in the middle.
            my $cut = length($all) - 5;
            print substr($all, 0, 3); usleep(100000);
            print substr($all, 3, $cut - 3); usleep(100000);
            print substr($all, $cut);
            next;
        }
        print $all;
        next;
    }
    push @lines, $line;
}
)perl";

// Each test starts a bridge of its own on the stand-in, in the given mode.
class ExiftoolProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        script = dir.filePath("fake-exiftool");
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fake_script);
        f.close();
        qputenv("HALVERN_EXIFTOOL", script.toUtf8());
        qunsetenv("FAKE_DELAY_MS");
        qunsetenv("FAKE_GATE");
    }
    void TearDown() override
    {
        vg::exiftool::shutdown();
        qunsetenv("HALVERN_EXIFTOOL");
        qunsetenv("FAKE_EXIFTOOL_MODE");
        qunsetenv("FAKE_DELAY_MS");
        qunsetenv("FAKE_GATE");
    }
    void start(char const* mode)
    {
        vg::exiftool::shutdown();
        qputenv("FAKE_EXIFTOOL_MODE", mode);
        vg::exiftool_worker_init();
    }
    // Submits one command and returns its answer ("<failed>" when none came).
    static QByteArray run(QByteArray const& args, int timeout_ms = 60000)
    {
        vg::exif_response* r = vg::exiftool::start_task(args);
        QByteArray const answer = r->await(timeout_ms) ? r->get_data() : QByteArray("<failed>");
        r->release();
        return answer;
    }
    QTemporaryDir dir;
    QString script;
};

// The names of this process' threads, as the system shows them.
QStringList thread_names()
{
    QStringList names;
    for (QString const& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QString("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

TEST_F(ExiftoolProtocol, CommandLineAndWireTextOfEachOperation)
{
    start("argv");
    // The system keeps the first 15 bytes of a thread's name.
    EXPECT_TRUE(thread_names().contains("Exiftol IO Work"));
    EXPECT_EQ(run("x\n"), "-Argv=-stay_open|1|-@|-|-common_args|-charset|filename=utf8|-args|-sort|-fast|"
                          "-userParam|processOwner=Halvern\n");

    start("echo");
    QString const path = dir.filePath("a.png");
    int const id = vg::exif_response::next_id();
    vg::exif_response* r = vg::exiftool::start_task("one\ntwo\n");
    EXPECT_EQ(r->id(), id);
    ASSERT_TRUE(r->await(60000));
    // The argument text, then the empty line and the execute line.
    EXPECT_EQ(r->get_data(), ">one\n>two\n>\n");
    r->release();

    // The operations build these commands; the stand-in's answer lines have
    // no "=" (only ">"), so every parsed map is empty.
    log_capture log;
    vg::exiftool::verbose(true);
    EXPECT_TRUE(vg::exiftool::read_tags(path).empty());
    EXPECT_TRUE(vg::exiftool::read_specific_tags(path, {"ColorType", "Orientation"}).empty());
    EXPECT_TRUE(vg::exiftool::write_tags(path, {}));
    EXPECT_TRUE(vg::exiftool::write_tags(path, {{"Orientation#", "1"}, {"Description", "50%1 %2"}}));
    EXPECT_TRUE(vg::exiftool::read_tags(path, true).empty());
    vg::exiftool::verbose(false);
    QString const p = path;
    auto const wrote = [&](QString const& text) {
        return log.contains(QString("bool vg::exiftool_worker::write(const QString &): Writing '%1").arg(text));
    };
    EXPECT_TRUE(wrote(QString("%1\n\n-execute").arg(p)));
    EXPECT_TRUE(wrote(QString("-ColorType\n-Orientation\n%1\n\n-execute").arg(p)));
    EXPECT_TRUE(wrote(QString("\n%1\n-overwrite_original_in_place\n-m\n\n-execute").arg(p)));
    EXPECT_TRUE(wrote("\n" + p +
                      "\n-overwrite_original_in_place\n-m\n-Description=50%1 %2\n-Orientation#=1\n\n-execute"));
    EXPECT_TRUE(wrote(QString("-G1\n%1\n\n-execute").arg(p)));
}

TEST_F(ExiftoolProtocol, AnswersInPiecesAndLongAnswersAreAssembled)
{
    start("split");
    EXPECT_EQ(run("piece\n"), ">piece\n>\n");
    EXPECT_EQ(run("again\n"), ">again\n>\n");

    start("big");
    QByteArray const big = run("x\n");
    EXPECT_EQ(big.size(), 500 * 46 + 9 * 1 + 90 * 2 + 401 * 3);
    EXPECT_TRUE(big.endsWith("-Tag500=" + QByteArray(40, 'v') + "\n"));
    vg::exif_tag_map const tags = vg::exiftool::read_tags(dir.filePath("x.png"));
    EXPECT_EQ(tags.size(), 500u);
}

TEST_F(ExiftoolProtocol, AnswerLinesBecomeTags)
{
    start("lines");
    // Split at the first "=", trimmed; lines without "=" are skipped, the
    // last of a repeated name wins, and the text ends at a NUL byte.
    EXPECT_EQ(vg::exiftool::read_tags(dir.filePath("a.png")),
              (vg::exif_tag_map{{"Orientation", "Rotate 180"}, {"Make", "Cam=Co"}, {"Empty", ""}, {"Before", "nul"}}));
}

TEST_F(ExiftoolProtocol, CommandsRunOneAtATimeInOrder)
{
    start("pending");
    vg::exif_response* first = vg::exiftool::start_task("first\n");
    vg::exif_response* second = vg::exiftool::start_task("second\n");
    EXPECT_EQ(second->id(), first->id() + 1);
    ASSERT_TRUE(second->await(60000));
    ASSERT_TRUE(first->is_ready());
    // While the stand-in worked on the first command nothing else was sent.
    EXPECT_EQ(first->get_data(), ">first\n>\n-Pending=0\n");
    EXPECT_EQ(second->get_data(), ">second\n>\n-Pending=0\n");
    first->release();
    second->release();
}

TEST_F(ExiftoolProtocol, IdsKeepCountingAcrossARestartOfTheBridge)
{
    start("echo");
    vg::exif_response* a = vg::exiftool::start_task("a\n");
    ASSERT_TRUE(a->await(60000));
    int const first = a->id();
    a->release();
    start("echo");
    vg::exif_response* b = vg::exiftool::start_task("b\n");
    ASSERT_TRUE(b->await(60000));
    EXPECT_EQ(b->id(), first + 1);
    b->release();
}

TEST_F(ExiftoolProtocol, TimeOutAbortAndLateAnswers)
{
    qputenv("FAKE_DELAY_MS", "400");
    start("echo");

    // await(0) on an answered request is true at once.
    vg::exif_response* done = vg::exiftool::start_task("done\n");
    ASSERT_TRUE(done->await(60000));
    EXPECT_TRUE(done->await(0));
    done->release();

    // A time-out reports the error; the late answer still reaches the
    // request, moves the queue on and then frees the request.
    vg::exif_response* slow = vg::exiftool::start_task("slow\n");
    QPointer<vg::exif_response> slow_alive(slow);
    QSignalSpy slow_errors(slow, &vg::exif_response::error);
    EXPECT_FALSE(slow->await(0));
    EXPECT_EQ(slow_errors.count(), 1);
    EXPECT_EQ(slow_errors.at(0).at(0).value<vg::exif_error>(), vg::exif_error::timeout);
    slow->release();

    // An aborted request gives up at once and is never signalled.
    vg::exif_response* aborted = vg::exiftool::start_task("aborted\n");
    QSignalSpy aborted_ready(aborted, &vg::exif_response::ready);
    aborted->abort();
    EXPECT_FALSE(aborted->await(60000));

    vg::exif_response* last = vg::exiftool::start_task("last\n");
    QPointer<vg::exif_response> last_alive(last);
    ASSERT_TRUE(last->await(60000));
    EXPECT_EQ(last->get_data(), ">last\n>\n");
    EXPECT_TRUE(slow_alive.isNull());
    EXPECT_EQ(aborted_ready.count(), 0);
    EXPECT_FALSE(aborted->is_ready());
    aborted->release();
    last->release();
    EXPECT_TRUE(last_alive.isNull());
}

TEST_F(ExiftoolProtocol, DeadOrMissingProgramEndsRequestsAtOnce)
{
    struct dead_case {
        char const* label;
        char const* mode;
        bool missing_script;
        bool no_perl;
    };
    dead_case const cases[] = {
        {"process dies on a command", "die", false, false},
        {"script missing", "echo", true, false},
        {"perl missing", "echo", false, true},
    };
    QByteArray const path = qgetenv("PATH");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.missing_script)
            qputenv("HALVERN_EXIFTOOL", dir.filePath("no-such-script").toUtf8());
        if (c.no_perl)
            qputenv("PATH", dir.path().toUtf8());
        log_capture log;
        start(c.mode);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 3; ++i) {
            vg::exif_response* r = vg::exiftool::start_task("x\n");
            EXPECT_FALSE(r->await(60000));
            r->release();
        }
        EXPECT_TRUE(vg::exiftool::read_tags(dir.filePath("a.png")).empty());
        EXPECT_FALSE(vg::exiftool::write_tags(dir.filePath("a.png"), {{"Description", "x"}}));
        // Far below one 60 s time-out for all five commands.
        EXPECT_LT(clock.elapsed(), 20000);
        if (c.no_perl) {
            EXPECT_TRUE(log.contains("void vg::exiftool_worker_init(): Worker started: Failed"));
        }
        qputenv("PATH", path);
        qputenv("HALVERN_EXIFTOOL", script.toUtf8());
    }
    // A working program afterwards is picked up by the next bridge.
    start("echo");
    EXPECT_EQ(run("back\n"), ">back\n>\n");
}

TEST_F(ExiftoolProtocol, ShutdownEndsTheProcessAndFailsWaitingRequests)
{
    {
        log_capture log;
        start("echo");
        EXPECT_EQ(run("x\n"), ">x\n>\n");
        vg::exiftool::shutdown();
        EXPECT_TRUE(log.contains("bool vg::exiftool_worker::shutdown(): Process finished on iteration 0"));
        EXPECT_TRUE(log.contains("static void vg::exiftool::shutdown(): Worker shutdown: Ok"));
    }
    {
        // A request waited on by another thread ends when the bridge does.
        qputenv("FAKE_DELAY_MS", "30000");
        start("echo");
        bool answered = true;
        QElapsedTimer clock;
        clock.start();
        std::thread waiter([&] {
            vg::exif_response* r = vg::exiftool::start_task("never\n");
            answered = r->await(60000);
            r->release();
        });
        QThread::msleep(300);
        vg::exiftool::shutdown();
        waiter.join();
        EXPECT_FALSE(answered);
        EXPECT_LT(clock.elapsed(), 20000);
        qunsetenv("FAKE_DELAY_MS");
    }
    {
        // A process that ignores the closing command and termination is killed.
        log_capture log;
        start("stubborn");
        EXPECT_EQ(run("x\n"), ">x\n>\n");
        vg::exiftool::shutdown();
        EXPECT_TRUE(log.contains("bool vg::exiftool_worker::shutdown(): Sending termination signal to process."));
        EXPECT_TRUE(log.contains("bool vg::exiftool_worker::shutdown(): Sending kill signal to process."));
        EXPECT_TRUE(log.contains("static void vg::exiftool::shutdown(): Worker shutdown: Ok"));
    }
}

// Work on a thread of its own goes to a second process: the window's
// commands are answered while that one is held, and each process keeps its
// own verbose flag, restart and shut-down.
TEST_F(ExiftoolProtocol, BackgroundLaneIsASecondProcessOfItsOwn)
{
    start("pid");
    qint64 const foreground = vg::exiftool::process_id(vg::exiftool_lane::foreground);
    ASSERT_GT(foreground, 0);
    QByteArray const foreground_answer = "-Pid=" + QByteArray::number(foreground) + "\n";
    EXPECT_EQ(run("a\n"), foreground_answer);
    EXPECT_EQ(vg::exiftool::process_id(vg::exiftool_lane::background), 0) << "started before its first command";

    // The background process answers only once the gate file exists.
    QString const gate = dir.filePath("gate");
    qputenv("FAKE_GATE", gate.toUtf8());
    std::atomic<bool> held_answered{false};
    QByteArray held_answer;
    std::thread held([&] {
        vg::exiftool_lane_scope const lane(vg::exiftool_lane::background);
        EXPECT_EQ(vg::exiftool_lane_scope::current(), vg::exiftool_lane::background);
        vg::exiftool_worker_init();
        held_answer = run("held\n");
        held_answered = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([] { return vg::exiftool::process_id(vg::exiftool_lane::background) != 0; }, 20000));
    qunsetenv("FAKE_GATE");
    qint64 const background = vg::exiftool::process_id(vg::exiftool_lane::background);
    EXPECT_NE(background, foreground);
    EXPECT_EQ(vg::exiftool_lane_scope::current(), vg::exiftool_lane::foreground);
    EXPECT_EQ(run("not held\n"), foreground_answer);
    EXPECT_FALSE(held_answered) << "the window's command was answered by the held process";
    QFile(gate).open(QIODevice::WriteOnly);
    held.join();
    QByteArray const background_answer = "-Pid=" + QByteArray::number(background) + "\n";
    EXPECT_EQ(held_answer, background_answer);
    QStringList const threads = thread_names();
    EXPECT_TRUE(threads.contains("Exiftol IO Work")) << qPrintable(threads.join(", "));
    EXPECT_TRUE(threads.contains("Exiftol backgro")) << qPrintable(threads.join(", "));

    // Verbose is the background process's alone; a background process that
    // died is started again by its next command, the other one runs on.
    {
        log_capture log;
        std::thread verbose_background([&] {
            vg::exiftool_lane_scope const lane(vg::exiftool_lane::background);
            vg::exiftool::verbose(true);
            EXPECT_EQ(run("seen\n"), background_answer);
            ASSERT_EQ(::kill(static_cast<pid_t>(background), SIGKILL), 0);
            EXPECT_TRUE(QTest::qWaitFor([] { return vg::exiftool::process_id(vg::exiftool_lane::background) == 0; },
                                        20000));
            QByteArray const again = run("again\n");
            EXPECT_TRUE(again.startsWith("-Pid=")) << again.constData();
            EXPECT_NE(again, background_answer);
            vg::exiftool::verbose(false);
        });
        verbose_background.join();
        EXPECT_EQ(run("unseen\n"), foreground_answer);
        EXPECT_TRUE(log.contains("Writing 'seen"));
        EXPECT_FALSE(log.contains("Writing 'unseen"));
    }

    log_capture log;
    qint64 const restarted = vg::exiftool::process_id(vg::exiftool_lane::background);
    vg::exiftool::shutdown();
    EXPECT_EQ(log.count("static void vg::exiftool::shutdown(): Worker shutdown: Ok"), 2);
    EXPECT_EQ(vg::exiftool::process_id(vg::exiftool_lane::foreground), 0);
    EXPECT_EQ(vg::exiftool::process_id(vg::exiftool_lane::background), 0);
    for (qint64 const pid : {foreground, restarted})
        EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0) << "exiftool " << pid << " still runs";
}

}  // namespace
