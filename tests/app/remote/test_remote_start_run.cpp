// Remote mode in the real program when the port is taken: the box, then
// status 1 once it is answered.

#include "support/app_driver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QHostAddress>
#include <QTcpServer>

namespace {

TEST(RemoteStartRun, TakenPortShowsTheBoxAndEndsWithStatusOne)
{
    if (QString const m = test_support::virtual_display::missing_tools(); !m.isEmpty())
        GTEST_SKIP() << qPrintable(m);
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 2406)) << qPrintable(holder.errorString());
    // What the program will meet, in the language this environment gives
    // both processes.
    QTcpServer refused;
    ASSERT_FALSE(refused.listen(QHostAddress::LocalHost, 2406));
    QString const reason = QString("%1 (%2)").arg(refused.errorString()).arg(int(refused.serverError()));

    test_support::virtual_display display;
    ASSERT_TRUE(display.running()) << qPrintable(display.error());
    test_support::app_run run(display, test_support::built_program("app/halvern"), {"--enable-remote"});
    ASSERT_TRUE(run.start()) << qPrintable(run.error());
    // A window manager shows the box's title with the display name, which
    // remote mode has marked.
    QString const box = run.wait_for_window(QString::fromUtf8("Startup failed \u2014 Velgrain - Halvern [Remote Mode]"),
                                            30000);
    ASSERT_FALSE(box.isEmpty()) << run.output().constData();
    // The box's text is not readable from outside; the critical line carries
    // the same error text and number.
    EXPECT_TRUE(run.output().contains(("Failed to start IPC server: " + reason).toUtf8())) << run.output().constData();
    EXPECT_TRUE(display.windows_titled("Velgrain - Halvern [Remote Mode]").isEmpty());

    ASSERT_TRUE(run.send_keys(box, {"Return"}));
    ASSERT_TRUE(run.wait_for_exit(30000)) << run.output().constData();
    EXPECT_TRUE(run.exited()) << "signal " << run.exit_signal();
    EXPECT_EQ(run.exit_code(), 1);
    EXPECT_FALSE(QFile::exists(run.home() + "/.config/Velgrain/Halvern.conf"));
}

}  // namespace
