#pragma once
// The window's saving-progress dialog. It is visible exactly while a save
// runs, and its cancel flag stops a save between formats.

#include <vg/core/scoped_timer.h>

#include <QDialog>

#include <atomic>

class MainWindow;
class QLabel;
class QProgressBar;

namespace vg {
class button_dark;
}

class hv_dialog_saving : public QDialog {
    Q_OBJECT

public:
    // Hidden, with the window as parent; the window makes it application-modal.
    explicit hv_dialog_saving(MainWindow* window);

    // Shows the dialog without a nested event loop. With progress (folder
    // export) Cancel and the time label are visible; without, the bar is a
    // busy indicator. Clears the cancel flag and restarts the clock.
    void show(bool with_progress);
    // The time label: seconds since show and the estimate of the whole run
    // from the bar's value and maximum.
    void calc_eta();
    // Centres the dialog over the window when it then lies wholly inside
    // the available area of the window's screen.
    void centre_over(QWidget const* window);

    QProgressBar* progress = nullptr;
    vg::button_dark* cancel = nullptr;
    QLabel* time_label = nullptr;
    // Set by Cancel; a result written in the background reads it too.
    std::atomic<bool> cancelled{false};
    // Its start is the zero of the time label.
    vg::scoped_timer clock{std::string(), false};
};
