#pragma once
// Whole-application runs: a program started on a private X server, in a home
// of its own, driven with xdotool the way a user would.
//
//   test_support::virtual_display display;          // Xvfb, 1600 x 1000 x 24, no window manager
//   test_support::app_run run(display, test_support::built_program("app/halvern"), {});
//   ASSERT_TRUE(run.start()) << run.error();
//   QString const window = run.wait_for_window("Velgrain - Halvern");
//   ASSERT_FALSE(window.isEmpty()) << run.output();
//   run.send_keys(window, {"ctrl+q"});
//   ASSERT_TRUE(run.wait_for_exit(10000));
//   EXPECT_EQ(run.exit_code(), 0);
//
// Tests skip when the tools are missing:
//   if (QString const missing = test_support::virtual_display::missing_tools(); !missing.isEmpty())
//       GTEST_SKIP() << missing;

#include "support/isolated_home.h"

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/types.h>

namespace test_support {

// The path of a program built in this build tree, `relative` to its top
// folder ("app/halvern").
QString built_program(QString const& relative);

// A child process that ends with the test process however that ends (a
// failed assertion, a sanitizer's report, a crash, a kill): the kernel
// sends it SIGKILL when the thread that started it is gone. Start it from
// the test's main thread.
class child_of_test : public QProcess {
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};

// Every process group of a program run (app_run) still alive, and what the
// runs started, gets SIGKILL when the test process ends: by exit, or by a
// fatal signal (the signal's earlier handler, a sanitizer's, runs after).
// app_run registers its groups itself; for other groups a test starts.
void kill_group_with_test(pid_t group);
void forget_group(pid_t group);

// Xvfb on a display number it picks itself (-displayfd), 1600 x 1000 x 24,
// no window manager. Ended with the object, and with the test process.
class virtual_display {
public:
    // Empty when Xvfb and xdotool (and the `extra` programs) are installed;
    // otherwise a sentence naming what is missing, for GTEST_SKIP.
    static QString missing_tools(QStringList const& extra = {});

    virtual_display();
    ~virtual_display();
    virtual_display(virtual_display const&) = delete;
    virtual_display& operator=(virtual_display const&) = delete;

    bool running() const { return !display.isEmpty(); }
    QString const& name() const { return display; }  // ":N"
    QString const& error() const { return error_text; }

    // Runs xdotool with `arguments` on this display. True when it ends with
    // status 0 within `timeout_ms`; its standard output goes to `output`.
    bool xdotool(QStringList const& arguments, QByteArray* output = nullptr, int timeout_ms = 5000) const;

    // Ids of the visible windows whose title, as a window manager shows it
    // ("Startup failed — Velgrain - Halvern" for a box titled "Startup
    // failed"), is exactly `title`.
    QStringList windows_titled(QString const& title) const;
    // The same for a title that begins with `start`.
    QStringList windows_starting(QString const& start) const;

    // What `window` shows now, through this build's tools/grab_screen, as
    // RGB32; a null image when it cannot be grabbed.
    QImage grab(QString const& window) const;

    // Sets a property of the root window to `bytes` (format 8, CARDINAL),
    // as colour-managed desktops publish the screen's profile in
    // "_ICC_PROFILE"; empty bytes delete it. False when libX11 cannot be
    // loaded or the display opened.
    bool set_root_property(QByteArray const& name, QByteArray const& bytes) const;

private:
    QStringList windows_where(std::function<bool(QString const&)> const& wanted) const;

    QTemporaryDir folder;
    child_of_test server;
    QString display;
    QString error_text;
};

// One run of a program on a virtual display, in an isolated_home of its own
// (its working folder too) and in a process group of its own, which is ended
// by its id when the run outlives its test, and ends with the test process
// (the program by the kernel's parent-death signal, its group by
// kill_group_with_test).
class app_run {
public:
    struct options {
        // Record the files the program and its children write (under strace),
        // for written_outside_home().
        bool trace_writes = false;
        // Extra variables ("NAME=value"), set after the home's.
        QStringList environment;
    };

    app_run(virtual_display const& display, QString const& program, QStringList const& arguments);
    app_run(virtual_display const& display, QString const& program, QStringList const& arguments,
            options const& how);
    ~app_run();
    app_run(app_run const&) = delete;
    app_run& operator=(app_run const&) = delete;

    // Starts the program; false with error() when it cannot.
    bool start();
    QString const& error() const { return error_text; }
    QString home() const { return home_dir ? home_dir->path() : QString(); }
    pid_t process_group() const { return pid; }

    // The id of a visible window titled exactly `title`, as soon as there is
    // one; empty after `timeout_ms` or once the program has ended.
    QString wait_for_window(QString const& title, int timeout_ms = 10000);
    // The main window of a program started in remote mode, as soon as it
    // shows; empty once the program has ended or after `timeout_ms`, or
    // when the start failed (its port taken by a program this run does not
    // know of: the "Startup failed" box; `start_failed` is set then).
    QString wait_for_remote_window(int timeout_ms, bool& start_failed);
    // Gives `window` the keyboard focus, then presses each chord in turn
    // (xdotool names: "ctrl+q", "Return", "Escape", "alt+n").
    bool send_keys(QString const& window, QStringList const& chords) const;
    // Types `text` into the focused window.
    bool type_text(QString const& window, QString const& text) const;

    // True while the program runs.
    bool running();
    // Waits for the program to end. On timeout its process group is ended
    // (kill()) and the result is false.
    bool wait_for_exit(int timeout_ms);
    // SIGTERM to the process group, SIGKILL to what is left after a second.
    void kill();

    bool exited() const { return finished && exit_signal_number == 0; }
    int exit_code() const { return exit_status; }          // when exited()
    int exit_signal() const { return exit_signal_number; }  // when ended by a signal

    // What the program wrote to standard output and standard error.
    QByteArray output() const;
    // Files and folders the program (or a child) created, wrote, renamed or
    // removed outside its home, sorted; needs options::trace_writes. Device,
    // /proc and /sys paths are not files and are left out.
    QStringList written_outside_home() const;

private:
    void reap(int status);

    virtual_display const& display;
    QString program;
    QStringList arguments;
    options how;
    QTemporaryDir base;
    std::unique_ptr<isolated_home> home_dir;
    pid_t pid = 0;
    bool finished = false;
    int exit_status = -1;
    int exit_signal_number = 0;
    QString error_text;
};

// Writes the settings a whole-application run of the program starts with
// into `config_home` (its XDG_CONFIG_HOME): "Auto Save" on, saving when a
// subject is left or, with `save_when_arrived`, once it has arrived, PNG
// alone (fastest compression) into `out`, over transparency; then `more`.
// False when the file cannot be written.
bool write_saving_settings(QString const& config_home, QString const& out, bool save_when_arrived,
                           QVariantMap const& more = {});

// The fixture of a suite of whole-application tests: one virtual display,
// made for the suite and ended with it. A test is skipped, with the reason,
// where Xvfb, xdotool or a program `Suite::extra_tools()` names is missing.
// A fixture's own SetUp calls this one first and goes on only while
// `set_up()` holds.
template <class Suite>
class display_suite : public ::testing::Test {
public:
    static QStringList extra_tools() { return {}; }
    static QString missing() { return virtual_display::missing_tools(Suite::extra_tools()); }
    static void SetUpTestSuite()
    {
        if (missing().isEmpty())
            display = std::make_unique<virtual_display>();
    }
    static void TearDownTestSuite() { display.reset(); }

protected:
    void SetUp() override
    {
        if (QString const m = missing(); !m.isEmpty())
            GTEST_SKIP() << qPrintable(m);
        ASSERT_TRUE(display->running()) << qPrintable(display->error());
    }
    static bool set_up() { return !IsSkipped() && !HasFatalFailure(); }

    static inline std::unique_ptr<virtual_display> display;
};

}  // namespace test_support
