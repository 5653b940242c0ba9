#include <vg/application_log.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

namespace {

TEST(ApplicationLog, OneLogWhoseCommandsKeepTheirFirstRegistration)
{
    EXPECT_EQ(vg::application_log::instance(), nullptr);
    vg::application_log::init(qApp);
    vg::application_log* log = vg::application_log::instance();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->parent(), qApp);
    vg::application_log::init(nullptr);
    EXPECT_EQ(vg::application_log::instance(), log);

    QString ran;
    log->add_command("MultiThreading", [&ran](QString const& rest) { ran = "first" + rest; }, false);
    log->add_command("multithreading", [&ran](QString const& rest) { ran = "second" + rest; }, true);
    ASSERT_EQ(log->commands.count("multithreading"), 1u);
    EXPECT_EQ(log->commands.count("MultiThreading"), 0u);
    vg::application_log::command const& kept = log->commands.at("multithreading");
    EXPECT_FALSE(kept.hidden);
    kept.handler(" 4");
    EXPECT_EQ(ran, "first 4");

    // The window never keeps the application running; opening twice shows
    // one window.
    EXPECT_FALSE(log->window->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_EQ(log->window->windowTitle(), "Application Log");
    log->open_log_window();
    log->open_log_window();
    EXPECT_TRUE(log->window->isVisible());
    log->window->hide();
}

}  // namespace
