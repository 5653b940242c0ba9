// The real program on a private X server, started with names that are not
// UTF-8 on its command line, their bytes as a shell passes them: a box names
// each file, the log says why, and the window opens empty.

#include "app/support/raw_names.h"
#include "app/support/shot_files.h"
#include "support/app_driver.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

QString const program = test_support::built_program("app/halvern");
QString const title = "Velgrain - Halvern";
QString const dash = QString::fromUtf8(" \u2014 ");
int const start_timeout_ms = 60000;

TEST(FileNameRefusalsRun, CommandLineNamesThatAreNotUtf8AreNamedInABox)
{
    if (QString const m = test_support::virtual_display::missing_tools(); !m.isEmpty())
        GTEST_SKIP() << qPrintable(m);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QByteArray const root = QFile::encodeName(dir.path());
    test_support::write_picture(dir.filePath("a.png"), qRgb(200, 120, 40));
    test_support::copy_to_raw(dir.filePath("a.png"), root + "/M\xfcller.png");
    test_support::make_raw_folder(root + "/Fot\xf6s");
    test_support::copy_to_raw(dir.filePath("a.png"), root + "/Fot\xf6s/p.png");
    test_support::copy_to_raw(dir.filePath("a.png"), root + "/Fot\xf6s/m.png");

    test_support::virtual_display display;
    ASSERT_TRUE(display.running()) << qPrintable(display.error());
    struct row {
        char const* names;  // shell words after the program, "$1" the folder
        QString box_title;
        QStringList logged;
    };
    for (row const& each : {
             row{"\"$1\"/M*ller.png", "Error: Couldn't open M\\xFCller", {dir.path() + "/M\\xFCller.png"}},
             row{"\"$1\"/Fot*/p.png \"$1\"/Fot*/m.png",
                 "Error: Unreadable file names",
                 {dir.path() + "/Fot\\xF6s/p.png", dir.path() + "/Fot\\xF6s/m.png"}},
         }) {
        SCOPED_TRACE(each.names);
        // The shell's globs hand the program the names' own bytes.
        test_support::app_run run(display, "/bin/sh",
                                  {"-c", QString("exec \"$0\" %1").arg(each.names), program, dir.path()});
        ASSERT_TRUE(run.start()) << qPrintable(run.error());
        QString const box = run.wait_for_window(each.box_title + dash + title, start_timeout_ms);
        ASSERT_FALSE(box.isEmpty()) << run.output().constData();
        for (QString const& path : each.logged)
            EXPECT_TRUE(run.output().contains(("Couldn't open: " + path + " (its name is not UTF-8 text").toUtf8()))
                << run.output().constData();
        EXPECT_FALSE(run.output().contains("does not exist")) << run.output().constData();
        ASSERT_TRUE(run.send_keys(box, {"Return"}));
        QString const window = run.wait_for_window(title, start_timeout_ms);
        ASSERT_FALSE(window.isEmpty()) << run.output().constData();
        ASSERT_TRUE(run.send_keys(window, {"ctrl+q"}));
        ASSERT_TRUE(run.wait_for_exit(30000)) << run.output().constData();
        EXPECT_TRUE(run.exited()) << "signal " << run.exit_signal();
        EXPECT_EQ(run.exit_code(), 0) << run.output().constData();
    }
    test_support::remove_raw_tree(root);
}

}  // namespace
