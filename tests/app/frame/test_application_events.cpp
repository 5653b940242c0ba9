// The application object hands its events on to the main window while the
// window is visible.

#include "frame/startup.h"
#include "main_window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileOpenEvent>

#include <vector>

namespace {

QEvent::Type const custom_type = static_cast<QEvent::Type>(QEvent::registerEventType());

// Records what reaches the window's event handler. It refuses the custom
// event, which QApplication accepts, so the result tells who answered.
class recording_window : public MainWindow {
public:
    recording_window() : MainWindow(nullptr) {}

    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::FileOpen) {
            opened.push_back(static_cast<QFileOpenEvent*>(e)->file());
            return false;
        }
        if (e->type() == custom_type) {
            ++custom;
            return false;
        }
        return MainWindow::event(e);
    }

    std::vector<QString> opened;
    int custom = 0;
};

TEST(ApplicationEvents, ReachTheVisibleWindowOnly)
{
    auto* app = static_cast<startup::halvern_application*>(qApp);
    MainWindow::test_seams.arguments = QStringList{"halvern"};
    auto* window = new recording_window;
    MainWindow::test_seams = {};
    app->main_window = window;

    // Hidden: the application alone handles them.
    QFileOpenEvent hidden_open(QStringLiteral("/shots/hidden.jpg"));
    QCoreApplication::sendEvent(app, &hidden_open);
    QEvent hidden_custom(custom_type);
    EXPECT_TRUE(QCoreApplication::sendEvent(app, &hidden_custom));
    EXPECT_TRUE(window->opened.empty());
    EXPECT_EQ(window->custom, 0);

    // Visible: the window sees them and its answer is the result.
    window->show();
    QFileOpenEvent shown_open(QStringLiteral("/shots/shown.jpg"));
    QCoreApplication::sendEvent(app, &shown_open);
    QEvent shown_custom(custom_type);
    EXPECT_FALSE(QCoreApplication::sendEvent(app, &shown_custom));
    ASSERT_EQ(window->opened.size(), 1u);
    EXPECT_EQ(window->opened.front(), "/shots/shown.jpg");
    EXPECT_EQ(window->custom, 1);

    // Deleted: the guarded pointer empties and nothing is forwarded.
    delete window;
    EXPECT_TRUE(app->main_window.isNull());
    QEvent after(custom_type);
    EXPECT_TRUE(QCoreApplication::sendEvent(app, &after));
}

}  // namespace
