// Saving the application log to the desktop and the network report.

#include <vg/frame/application_log.h>

#include "support/modal_boxes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>

#include <unistd.h>

namespace {

// The tests save the application log to the desktop folder and check the file piece by piece, then
// the boxes and the report window that the log's two buttons bring up. They share the one log
// instance of the process, so text added by one test is still there in the next; only the desktop
// folder is put back, before and after each test. The expected network report is computed again at
// each comparison, so the machine's interfaces must stay the same while a test runs.
QString const separator(80, '-');

QString desktop()
{
    // The fixture deletes whatever this path names, with all its contents, so the tests need a
    // home folder of their own.
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        log = vg::application_log::instance();
        ASSERT_NE(log, nullptr);
        remove_desktop();
    }
    void TearDown() override { remove_desktop(); }

    static void remove_desktop()
    {
        // Permissions come first: the test of the unwritable desktop leaves a folder without the
        // write bit, and entries of such a folder cannot be deleted.
        QFile::setPermissions(desktop(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir(desktop()).removeRecursively();
        // The desktop may also be a plain file, which the unwritable case makes when run as root;
        // removeRecursively() does nothing for that.
        QFile::remove(desktop());
    }

    vg::application_log* log = nullptr;
};

TEST_F(LogFile, NamedAfterTheSecondWithHeaderReportAndSources)
{
    ASSERT_TRUE(QDir().mkpath(desktop()));
    log->add_data("Halvern", "a line of the application\n");
    log->add_data("Burstline", "a line of the controller\n");

    qint64 const before = QDateTime::currentSecsSinceEpoch();
    QString const path = log->save_log();
    qint64 const after = QDateTime::currentSecsSinceEpoch();
    ASSERT_FALSE(path.isEmpty());
    bool named = false;
    // The clock may tick during the save, so each second from before to after is accepted: with
    // 100 and 101 either number may be in the name.
    for (qint64 second = before; second <= after; ++second)
        named |= path == desktop() + "/Halvern Log " + QString::number(second) + ".log";
    EXPECT_TRUE(named) << qPrintable(path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString const text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("Application: Halvern (2.6.7)\nInstalled at: " +
                                QCoreApplication::applicationDirPath() + "\nDate: "));
    int const report = text.indexOf(separator + "\n");
    ASSERT_GT(report, 0);
    // A separator and its line end take 81 characters, so the report starts at report + 81. The
    // second separator is followed by a blank line, which makes 82 characters to skip before the
    // first source's text.
    int const sources = text.indexOf(separator + "\n\n", report + 81);
    ASSERT_GT(sources, report);
    EXPECT_EQ(text.mid(report + 81, sources - report - 81), vg::application_log::network_report());

    // The whole stored text is compared, not just the line added above, because the shared log may
    // hold earlier lines. The Burstline check below is stricter: its header must stand right
    // before the one line, so nothing else may have been added to that source.
    QString const application = log->sources["Halvern"].text;
    EXPECT_TRUE(text.mid(sources + 82).startsWith(application));
    EXPECT_TRUE(text.endsWith("\n\n" + separator + "\nApplication: Burstline\na line of the controller\n"));
    // Saving changes nothing in the log.
    EXPECT_EQ(log->sources["Halvern"].text, application);
}

TEST_F(LogFile, NetworkReportListsFlagsInOrderAndAddresses)
{
    QString const report = vg::application_log::network_report();
    for (QNetworkInterface const& interface : QNetworkInterface::allInterfaces()) {
        EXPECT_TRUE(report.contains("Interface: " + interface.name() + " (" + interface.humanReadableName() +
                                    ") HW: " + interface.hardwareAddress() + "\n"));
        for (QNetworkAddressEntry const& entry : interface.addressEntries())
            EXPECT_TRUE(report.contains("\tAddress: " + entry.ip().toString() + "/" +
                                        QString::number(entry.prefixLength()) + "\n"));
        if (interface.flags().testFlag(QNetworkInterface::IsLoopBack) &&
            interface.flags().testFlag(QNetworkInterface::IsUp) &&
            interface.flags().testFlag(QNetworkInterface::IsRunning)) {
            // The space after the name keeps "lo" from matching "lo1". Section 1 of the text split
            // at line ends is the line after the interface's heading, which holds the flags.
            int const at = report.indexOf("Interface: " + interface.name() + " ");
            QString const flags = report.mid(at).section('\n', 1, 1);
            EXPECT_TRUE(flags.startsWith("\tIsUp|IsRunning|") && flags.contains("|IsLoopBack"))
                << qPrintable(flags);
        }
    }
}

TEST_F(LogFile, ButtonConfirmsThePath)
{
    ASSERT_TRUE(QDir().mkpath(desktop()));
    // This has to stand before the click: the box comes up inside click(), and the number of boxes
    // is read straight after it.
    test_support::modal_box_answers answers(QMessageBox::Ok);
    log->button_save->click();
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "Application logs saved");
    EXPECT_TRUE(answers.boxes[0].text.startsWith("The application logs were saved to\n" + desktop() + "/Halvern Log "));
}

TEST_F(LogFile, UnwritableDesktopWarnsAndConfirmsNothing)
{
    // Root writes into a read-only folder; nobody writes below a file.
    if (geteuid() == 0) {
        // A plain file takes the folder's name, so no path below it can be created, whatever
        // rights the process has.
        QFile blocker(desktop());
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    } else {
        ASSERT_TRUE(QDir().mkpath(desktop()));
        ASSERT_TRUE(QFile::setPermissions(desktop(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    test_support::modal_box_answers answers(QMessageBox::Ok);
    log->button_save->click();
    // Exactly one box means that the warning is not followed by the confirmation of a save.
    ASSERT_EQ(answers.boxes.size(), 1u);
    EXPECT_EQ(answers.boxes[0].title, "Failed to save application logs");
    EXPECT_TRUE(answers.boxes[0].text.startsWith("Can't save the application logs to\n" + desktop() + "/Halvern Log "));
    EXPECT_TRUE(answers.boxes[0].text.endsWith(
        ".log\n\nYou might not have write permission or the disk might be full."));
}

TEST_F(LogFile, NetworkReportWindow)
{
    log->button_network_report->click();
    QTextEdit* report = nullptr;
    // The window is found by its title among the visible top-level widgets, as the click hands
    // back no pointer to it.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowTitle() == "Network report" && widget->isVisible())
            report = qobject_cast<QTextEdit*>(widget);
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isReadOnly());
    EXPECT_EQ(report->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(report->lineWrapMode(), QTextEdit::NoWrap);
    EXPECT_EQ(report->toPlainText(), vg::application_log::network_report());
    // It opens at the size of its text: nothing to scroll sideways, and
    // downwards only when the screen is too low for all the lines.
    QCoreApplication::processEvents();
    EXPECT_EQ(report->horizontalScrollBar()->maximum(), 0);
    // If lines are left over, the window must already use eight tenths of the free height, for
    // example 864 of 1080 pixels.
    if (report->verticalScrollBar()->maximum() > 0) {
        EXPECT_GE(report->height(), QGuiApplication::primaryScreen()->availableGeometry().height() * 8 / 10);
    }
    QPointer<QTextEdit> closed(report);
    report->close();
    // Deletion on close is a posted event that needs sending by name here, since no event loop
    // runs to deliver it. The QPointer turns null once the window is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
}

}  // namespace
