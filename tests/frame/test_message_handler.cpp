// The message handler: what reaches the console, on which stream, in which
// form; the fatal path on the GUI thread and on a worker.

#include <vg/frame/message_handler.h>

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QRegularExpression>

#include <iostream>
#include <sstream>
#include <thread>

namespace {

// Installs the handler for each test and swaps the buffers of std::cout and std::cerr for string
// streams, so a test can read what a message printed and on which stream. TearDown undoes this,
// since the buffers, the hook and the handler belong to the whole process.
class MessageHandler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixes the time format so that the patterns below can match it. The category part appears
        // only for a category other than the default one.
        qSetMessagePattern(QStringLiteral("%{time hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}"));
        vg::install_qt_message_handler(true, false);
        // rdbuf returns the buffer it replaces, which is kept for TearDown and for the death
        // tests.
        out_before = std::cout.rdbuf(out.rdbuf());
        err_before = std::cerr.rdbuf(err.rdbuf());
    }

    void TearDown() override
    {
        // The real buffers must be back before the fixture's string streams are destroyed, or the
        // global streams would point at freed buffers.
        std::cout.rdbuf(out_before);
        std::cerr.rdbuf(err_before);
        // A test's hook may refer to its locals, which are already gone here, so no further
        // message may reach it.
        vg::log_message_hook = nullptr;
        vg::install_qt_message_handler(false, false);
    }

    // What the console received since the last call.
    std::string take_out() { return take(out); }
    std::string take_err() { return take(err); }

    static std::string take(std::ostringstream& stream)
    {
        std::string const text = stream.str();
        // Emptying the stream makes the next call return only what was printed since this one.
        stream.str(std::string());
        return text;
    }

    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* out_before = nullptr;
    std::streambuf* err_before = nullptr;
};

// hh:mm:ss.zzz and a blank
std::string const time_stamp = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} ";

bool matches(std::string const& text, std::string const& pattern)
{
    // The pattern must cover the whole text, so a second line or a stray prefix fails the match.
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)))
        .match(QString::fromStdString(text))
        .hasMatch();
}

TEST_F(MessageHandler, LevelsStreamsAndCategories)
{
    // The logger is built directly so that file, line and function are set by the test and do not
    // depend on build options of the logging macros.
    QMessageLogger("probe.cpp", 12, "void probe()").debug("first %d", 1);
    EXPECT_TRUE(matches(take_out(), "Debug: " + time_stamp + "first 1\n"));
    QMessageLogger("probe.cpp", 12, "void probe()").info("second");
    EXPECT_TRUE(matches(take_out(), "Info: " + time_stamp + "second\n"));
    QMessageLogger("probe.cpp", 12, "void probe()", "halvern.probe").warning("third");
    EXPECT_TRUE(matches(take_out(), "Warning: " + time_stamp + "halvern\\.probe: third\n"));
    // Covers the three messages above: debug, info and warning all stay off std::cerr.
    EXPECT_EQ(take_err(), "");

    QMessageLogger("probe.cpp", 12, "void probe()").critical("fourth");
    EXPECT_EQ(take_out(), "");
    EXPECT_TRUE(matches(take_err(), "Critical: " + time_stamp + "fourth\n"));
}

TEST_F(MessageHandler, DropsOnlyTheExactLibpngProfileWarning)
{
    qWarning("libpng warning: iCCP: known incorrect sRGB profile");
    EXPECT_EQ(take_out(), "");
    EXPECT_EQ(take_err(), "");

    // The blank at the end makes this a different message. A comparison by prefix or trimmed text
    // would drop it too.
    qWarning("libpng warning: iCCP: known incorrect sRGB profile ");
    EXPECT_TRUE(matches(take_out(), "Warning: " + time_stamp + "libpng warning: iCCP: known incorrect sRGB profile \n"));
}

TEST_F(MessageHandler, LocationOnlyWithTheFlag)
{
    QMessageLogger("probe.cpp", 42, "void probe(int)").warning("plain");
    EXPECT_TRUE(matches(take_out(), "Warning: " + time_stamp + "plain\n"));

    // Installing again changes the flag for the messages that follow; TearDown turns it off again.
    vg::install_qt_message_handler(true, true);
    QMessageLogger("probe.cpp", 42, "void probe(int)").warning("located");
    EXPECT_TRUE(matches(take_out(), "Warning: " + time_stamp + "located \\(probe\\.cpp:42, void probe\\(int\\)\\)\n"));
    // A context without names has nothing to show.
    QMessageLogger().warning("nameless");
    EXPECT_TRUE(matches(take_out(), "Warning: " + time_stamp + "nameless\n"));
    EXPECT_TRUE(vg::qt_message_handler_with_location());
}

TEST_F(MessageHandler, HookGetsTheRawMessageOnce)
{
    std::vector<QString> hooked;
    vg::log_message_hook = [&hooked](QString const& line) { hooked.push_back(line); };
    QMessageLogger("probe.cpp", 1, "void probe()", "halvern.probe").warning("raw %s", "text");
    qWarning("libpng warning: iCCP: known incorrect sRGB profile");
    // One call for two messages: the dropped libpng warning does not reach the hook either.
    ASSERT_EQ(hooked.size(), 1u);
    // The hook's text has the level and the newline but neither the time nor the category that the
    // console line shows.
    EXPECT_EQ(hooked[0], "Warning: raw text\n");
}

TEST_F(MessageHandler, FatalOnAWorkerPrintsItsLineAndEndsWithoutABox)
{
    // In this style the child process runs the test from its start instead of continuing from a
    // fork, which suits a process with threads. SetUp therefore runs in the child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child's std::cerr gets its real buffer back first, because the pattern is matched
    // against the process's standard error. The location is expected although SetUp left the flag
    // off: a fatal line carries it regardless.
    EXPECT_DEATH(
        {
            std::cerr.rdbuf(err_before);
            std::thread worker([] { QMessageLogger("worker.cpp", 7, "void work()").fatal("lost %d", 3); });
            worker.join();
        },
        "Fatal: [0-9:.]+ lost 3 \\(worker\\.cpp:7, void work\\(\\)\\)");
}

TEST_F(MessageHandler, FatalOnTheGuiThreadShowsTheBoxFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The box callback is set before the fatal message, which blocks while the box is open. The
    // pattern expects the console line ahead of the box's, so the message is already printed when
    // the user sees the box.
    EXPECT_DEATH(
        {
            std::cerr.rdbuf(err_before);
            test_support::on_next_modal([](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                // The parent process sees only the child's standard error, so the box's title and
                // text are printed there for the pattern to check.
                std::fprintf(stderr, "box [%s] [%s]\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
                // Ends the modal box so that the handler can go on to terminate; otherwise the
                // child would wait for an answer.
                box->button(QMessageBox::Ok)->click();
            });
            QMessageLogger("gui.cpp", 9, "void gui()").fatal("broken");
        },
        "Fatal: [0-9:.]+ broken \\(gui\\.cpp:9, void gui\\(\\)\\)\n.*"
        "box \\[Fatal error\\] \\[Halvern encountered a fatal error and must be terminated:\nbroken\\]");
}

}  // namespace
