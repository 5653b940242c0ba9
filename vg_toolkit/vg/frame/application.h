#pragma once
// The application object. It hands every event delivered to itself on to
// the main window while that window is visible; this is how the desktop's
// open-file events reach the window.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

namespace vg {

template <class Window>
class application : public QApplication {
public:
    application(int& argc, char** argv) : QApplication(argc, argv) {}
    // The window is not owned: only the guarded pointer is let go.
    ~application() override { main_window.clear(); }

    // QApplication's own handling first; a visible window's answer then
    // replaces its result.
    bool event(QEvent* e) override
    {
        bool const result = QApplication::event(e);
        Window* window = main_window.data();
        if (window != nullptr && window->isVisible())
            return static_cast<QObject*>(window)->event(e);
        return result;
    }

    QPointer<Window> main_window;
};

// A hook for moving the settings store elsewhere; here the store stays where
// QSettings puts it, and start-up does not call it.
inline void install_qsettings_global_redirect() {}

}  // namespace vg
