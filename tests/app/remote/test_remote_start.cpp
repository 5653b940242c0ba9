// Remote mode at start-up: the switch on the command line, the server on the
// loopback port, and a port that is taken.

#include "frame/startup.h"
#include "main_window/main_window.h"

#include "support/test_support.h"

#include <vg/core/global_storage.h>
#include <vg/ipc/ipc_v2.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QHostAddress>
#include <QMessageBox>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <string>

namespace {

// Builds the main window with chosen arguments and checks what remote mode leaves behind: the flag
// in global storage, the application's display name and a listener on loopback port 2406. The
// fixture passes the arguments through a static seam, so they must be set before the window is
// constructed. Flag, name, seam and settings are process-wide and outlive a window, which is why
// they are put back between tests.
bool remote_flag()
{
    return vg::global_storage<std::string, bool>::get("in_remote_mode", false);
}

class RemoteStart : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    // Without this, a test that switched remote mode on would leave its flag and marked display
    // name to the next one, and the checks for their absence would fail.
    void TearDown() override
    {
        MainWindow::test_seams = {};
        vg::global_storage<std::string, bool>::erase("in_remote_mode");
        QGuiApplication::setApplicationDisplayName("Velgrain - Halvern");
        QSettings().clear();
    }

    static std::unique_ptr<MainWindow> build_window(QStringList const& arguments)
    {
        MainWindow::test_seams.arguments = arguments;
        return std::make_unique<MainWindow>(nullptr);
    }
};

TEST(RemotePort, NameToPort)
{
    struct row {
        QString name;
        quint16 port;
    };
    // For the ASCII names the port is 1025 plus the sum of the character codes: "abc" gives 97 +
    // 98 + 99 = 294, so 1319, and the empty name gives 1025 itself. "ä" does not follow the plain
    // sum of its UTF-8 bytes (195 + 164 would give 1384), so its row pins how non-ASCII names come
    // out.
    for (row const& each : {row{"vg.halvern.ipc", 2406}, row{"abc", 1319}, row{QString::fromUtf8("ä"), 1897},
                            row{"", 1025}})
        EXPECT_EQ(vg::ipc_v2::name_to_port(each.name), each.port) << each.name.toStdString();
}

TEST_F(RemoteStart, FirstArgumentSwitchesRemoteModeOn)
{
    auto window = build_window({"halvern", "--enable-remote"});
    EXPECT_FALSE(window->remote_start_failed);
    EXPECT_TRUE(remote_flag());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Velgrain - Halvern [Remote Mode]");
    ASSERT_TRUE(window->ipc_server.is_listening());
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, 2406);
    EXPECT_TRUE(peer.waitForConnected(2000));
    peer.abort();

    // The server goes with the window.
    window.reset();
    // Listening succeeds only if the destroyed window released the port.
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, 2406));
}

TEST_F(RemoteStart, OnlyTheExactWordInFirstPlaceCounts)
{
    // Each list misses in one way: wrong position, wrong case, a trailing space, no switch.
    for (QStringList const& arguments : {QStringList{"halvern", "photo.jpg", "--enable-remote"},
                                         QStringList{"halvern", "--Enable-Remote"},
                                         QStringList{"halvern", "--enable-remote "}, QStringList{"halvern"}}) {
        auto window = build_window(arguments);
        EXPECT_FALSE(window->ipc_server.is_listening()) << arguments.join(' ').toStdString();
        EXPECT_FALSE(remote_flag()) << arguments.join(' ').toStdString();
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Velgrain - Halvern");
    }
}

// A taken port used to end the process with status 0 after the box, as if
// all had gone well: start-up now reports the failure.
TEST_F(RemoteStart, TakenPortShowsTheBoxAndFailsStartup)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 2406));

    QString title;
    QString text;
    bool only_ok = false;
    // Registered before start-up, because the modal box blocks until it is answered. The texts are
    // copied out here for the checks made after it has closed.
    test_support::on_next_modal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        only_ok = box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    MainWindow::test_seams.arguments = QStringList{"halvern", "--enable-remote"};
    // The cast is unchecked: the test process must have created its application as this type.
    auto* app = static_cast<startup::halvern_application*>(qApp);
    EXPECT_EQ(startup::show_main_window(*app), nullptr);
    EXPECT_TRUE(app->main_window.isNull());

    EXPECT_EQ(title, "Startup failed");
    EXPECT_EQ(text, QString("The IPC remote mode failed to start.\nError: The bound address is already in use (%1)")
                        .arg(int(QAbstractSocket::AddressInUseError)));
    EXPECT_TRUE(only_ok);
    // Nothing was written.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
}

}  // namespace
