// The application log: one per process, its console tees, the window's
// flush, filter and commands, and the clear question.

#include <vg/frame/application_log.h>

#include "support/modal_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives a test the one log of the process. Calling init again leaves an existing log alone, so a
// test that uses this can run by itself or after others. State left in the log, such as commands
// or filter text, carries over to the next test.
vg::application_log* the_log()
{
    vg::application_log::init(qApp);
    return vg::application_log::instance();
}

// The source that receives console output, stored under the application's name.
vg::application_log::source& main_source(vg::application_log* log)
{
    return log->sources[QCoreApplication::applicationName()];
}

// Runs the event loop until `done` or `timeout_ms`.
template <class Condition>
bool wait_for(Condition done, int timeout_ms = 2000)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds returns at once without
    // processing events.
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        // Waiting this way processes events, which the log's flush timer needs in order to fire. A
        // plain sleep would hold it back and the condition could never come true.
        QTest::qWait(5);
    }
    return true;
}

TEST(ApplicationLog, OneLogWhoseCommandsKeepTheirFirstRegistration)
{
    // Holds only while no earlier test has called init, so this test has to stay ahead of those
    // that use the_log().
    EXPECT_EQ(vg::application_log::instance(), nullptr);
    vg::application_log::init(qApp);
    vg::application_log* log = vg::application_log::instance();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->parent(), qApp);
    vg::application_log::init(nullptr);
    EXPECT_EQ(vg::application_log::instance(), log);
    EXPECT_TRUE(log->installed);

    QString ran;
    // Names are stored in lower case, so the two registrations collide. The first keeps both its
    // handler and its visibility; the second's `true` for hidden is dropped with it.
    log->add_command("MultiThreading", [&ran](QString const& rest) { ran = "first" + rest; }, false);
    log->add_command("multithreading", [&ran](QString const& rest) { ran = "second" + rest; }, true);
    ASSERT_EQ(log->commands.count("multithreading"), 1u);
    EXPECT_EQ(log->commands.count("MultiThreading"), 0u);
    vg::application_log::command const& kept = log->commands.at("multithreading");
    EXPECT_FALSE(kept.hidden);
    kept.handler(" 4");
    EXPECT_EQ(ran, "first 4");
    // The log outlives this test and the handler refers to the local `ran`, so the command must go
    // before the function returns.
    log->commands.erase("multithreading");

    // The window never keeps the application running; opening twice shows
    // one window.
    EXPECT_FALSE(log->window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(log->window->windowTitle(), "Application Log");
    log->open_log_window();
    log->open_log_window();
    EXPECT_TRUE(log->window->isVisible());
    log->window->hide();
}

TEST(ApplicationLog, LinePrintedWhileHiddenAppearsOnceAfterShowing)
{
    vg::application_log* log = the_log();
    log->window->hide();
    std::cout << "printed while hidden 7391\n" << std::flush;
    // Longer than two flush intervals of 100 ms, so a flush that took text while the window is
    // hidden would show in the next check.
    QTest::qWait(250);
    EXPECT_FALSE(main_source(log).text.contains("7391"));

    EXPECT_EQ(log->flush_timer.interval(), 100);
    // The timer runs even while the window is hidden; it is the taking of text that waits for the
    // window to show.
    EXPECT_TRUE(log->flush_timer.isActive());
    log->window->show();
    EXPECT_TRUE(wait_for([&] { return main_source(log).text.contains("7391"); }));
    // Leaves time for two more flushes, so a line delivered a second time would be counted.
    QTest::qWait(250);
    EXPECT_EQ(main_source(log).text.count("printed while hidden 7391"), 1);
    EXPECT_EQ(main_source(log).view->toPlainText().count("printed while hidden 7391"), 1);
    log->window->hide();
}

// Workers print while the window takes the text away every 100 ms: every
// line arrives once and whole, on the console as in the log.
TEST(ApplicationLog, LinesFromManyThreadsArriveOnceAndWhole)
{
    vg::application_log* log = the_log();
    log->open_log_window();
    int const threads = 6;
    int const lines = 400;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < lines; ++i) {
                // The line is built first and written with a single insertion. Separate insertions
                // for its parts could mix with those of other threads, and the test would then
                // fail through its own doing.
                std::string const line = "tee t" + std::to_string(t) + " n" + std::to_string(i) + " whole\n";
                (i % 3 == 0 ? std::cerr : std::cout) << line;
            }
        });
    // The GUI thread keeps flushing meanwhile.
    for (int round = 0; round < 20; ++round)
        QTest::qWait(10);
    for (std::thread& worker : workers)
        worker.join();
    // The marker, "tee t5 n399 whole", is the last line of the last worker but need not be the
    // last to arrive. The wait therefore also asks for an empty console buffer, which means that
    // the other workers' lines have been taken too.
    QString const marker = QStringLiteral("tee t%1 n%2 whole").arg(threads - 1).arg(lines - 1);
    ASSERT_TRUE(wait_for([&] { return main_source(log).text.contains(marker) && log->console_text.str().empty(); }));

    // A multiset keeps duplicates, so a line delivered twice counts as 2. A torn line is missed by
    // the lookup, and stray pieces push the total away from 6 * 400 = 2400.
    std::multiset<QString> seen;
    for (QString const& line : main_source(log).text.split('\n'))
        if (line.contains("tee t"))
            seen.insert(line);
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(seen.count(QStringLiteral("tee t%1 n%2 whole").arg(t).arg(i)), 1u) << t << " " << i;
    EXPECT_EQ(seen.size(), std::size_t(threads * lines));
    log->window->hide();
}

TEST(ApplicationLog, FilterKeepsMatchingLinesInAnyCase)
{
    vg::application_log* log = the_log();
    // The command line doubles as the filter, so text left from an earlier test would hide lines
    // here.
    log->command_line->clear();
    vg::application_log::source& source = main_source(log);
    log->add_data(QCoreApplication::applicationName(), "Filter ALPHA one\n\nfilter beta two\nAlpha three\n");
    QString const whole = source.text;

    // The filter works as the text is typed, without Return. The blank line goes too, since it
    // does not contain the word, while `source.text` keeps everything.
    QTest::keyClicks(log->command_line, "alpha");
    EXPECT_EQ(source.view->toPlainText(), "Filter ALPHA one\nAlpha three\n");
    // New text arriving while filtered is filtered too.
    log->add_data(QCoreApplication::applicationName(), "ALPHA four\nnone\n");
    EXPECT_EQ(source.view->toPlainText(), "Filter ALPHA one\nAlpha three\nALPHA four\n");

    log->command_line->clear();
    EXPECT_EQ(source.view->toPlainText(), source.text);
    // Only the beginning is compared, because more text was added after `whole` was taken.
    EXPECT_TRUE(source.text.startsWith(whole));
}

TEST(ApplicationLog, CommandsRunWithTheRestOfTheLine)
{
    vg::application_log* log = the_log();
    log->open_log_window();
    // The starting text tells a handler that never ran from one that ran with an empty rest.
    QString multithreading_rest = "not run";
    QString multi_rest = "not run";
    log->add_command("multithreading", [&](QString const& rest) { multithreading_rest = rest; });
    log->add_command("multi", [&](QString const& rest) { multi_rest = rest; });
    log->add_command("secret", [](QString const&) {}, true);

    // The longest name wins; the rest keeps its case and its blank.
    QTest::keyClicks(log->command_line, "Multithreading 3");
    QTest::keyClick(log->command_line, Qt::Key_Return);
    EXPECT_EQ(multithreading_rest, " 3");
    EXPECT_EQ(multi_rest, "not run");
    EXPECT_TRUE(log->command_line->text().isEmpty());

    // No word boundary.
    QTest::keyClicks(log->command_line, "multiX");
    QTest::keyClick(log->command_line, Qt::Key_Return);
    EXPECT_EQ(multi_rest, "X");

    QTest::keyClicks(log->command_line, "no such command");
    QTest::keyClick(log->command_line, Qt::Key_Return);
    EXPECT_EQ(log->command_line->text(), "no such command");
    // An unknown command stays in the line, so it has to be removed here, or the next keys would
    // make "no such commandhelp".
    log->command_line->clear();

    QTest::keyClicks(log->command_line, "help");
    QTest::keyClick(log->command_line, Qt::Key_Return);
    EXPECT_TRUE(log->command_line->text().isEmpty());
    // The list is not read right after Return; the wait lets the event loop bring it into the
    // source's text.
    ASSERT_TRUE(wait_for([&] { return main_source(log).text.contains("List of commands:"); }));
    QString const text = main_source(log).text;
    QString const listed = text.mid(text.lastIndexOf("List of commands:"));
    // The names are sorted and include the built-in help. The exact match also fails if another
    // visible command sorts among them, so tests have to erase what they register.
    EXPECT_TRUE(listed.startsWith("List of commands:\n    help\n    multi\n    multithreading\n")) << qPrintable(listed);
    EXPECT_FALSE(listed.contains("secret"));
    // Two of the handlers refer to locals of this test and must not stay in the log after it ends.
    log->commands.erase("multithreading");
    log->commands.erase("multi");
    log->commands.erase("secret");
    log->window->hide();
}

TEST(ApplicationLog, ClearAsksAndKeepsTheTabs)
{
    vg::application_log* log = the_log();
    log->add_data(QCoreApplication::applicationName(), "kept unless cleared\n");
    log->add_data("Burstline", "other source\n");
    int const tabs = log->tabs->count();
    // Each source name has a tab of its own, so the application and Burstline make at least two.
    ASSERT_GE(tabs, 2);

    {
        // The object answers boxes while it lives and records them. Each answer has its own block,
        // so No is no longer in force when Yes is set up.
        test_support::modal_box_answers answers(QMessageBox::No);
        log->button_clear->click();
        ASSERT_EQ(answers.boxes.size(), 1u);
        EXPECT_EQ(answers.boxes[0].title, "Clear application logs");
        EXPECT_EQ(answers.boxes[0].text, "Do you really want to clear the application logs?");
    }
    EXPECT_TRUE(main_source(log).text.contains("kept unless cleared"));
    // Compared in full because only this test writes to Burstline. The application's source also
    // holds output from elsewhere, hence the search for a part above.
    EXPECT_EQ(log->sources["Burstline"].text, "other source\n");

    {
        test_support::modal_box_answers answers(QMessageBox::Yes);
        log->button_clear->click();
    }
    EXPECT_TRUE(main_source(log).text.isEmpty());
    EXPECT_TRUE(log->sources["Burstline"].text.isEmpty());
    EXPECT_TRUE(log->sources["Burstline"].view->toPlainText().isEmpty());
    // Clearing empties the sources but keeps their tabs.
    EXPECT_EQ(log->tabs->count(), tabs);
}

TEST(ApplicationLog, MarkupIsShownAsText)
{
    vg::application_log* log = the_log();
    log->command_line->clear();
    // Read as rich text, the tags would turn into formatting and the entity into a bare ampersand.
    log->add_data("Markup", "<b>not bold</b> &amp;\n");
    EXPECT_EQ(log->sources["Markup"].view->toPlainText(), "<b>not bold</b> &amp;");
}

}  // namespace
