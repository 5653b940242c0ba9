#pragma once
// The window's saving-progress dialog. It is visible exactly while a save
// runs, and its cancel flag stops a save between formats.

#include <vg/core/scoped_timer.h>

#include <QDialog>
#include <QString>

#include <atomic>
#include <optional>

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

    // The run cannot go on until `folder` can be reached again: the heading
    // says so, the bar names the folder (its whole path in the tool tip),
    // and the time label counts the wait instead of an estimate that would
    // stand still. Called again while the wait lasts, it counts on.
    void wait_for_folder(QString const& folder);
    // The folder is back: heading and bar as before, and the time of the
    // wait is left out of the estimate (nothing was done meanwhile).
    void end_wait();
    bool waiting() const { return waiting_since_.has_value(); }

    QProgressBar* progress = nullptr;
    vg::button_dark* cancel = nullptr;
    QLabel* time_label = nullptr;
    // Set by Cancel; a result written in the background reads it too.
    std::atomic<bool> cancelled{false};
    // Its start is the zero of the time label.
    vg::scoped_timer clock{std::string(), false};

private:
    QLabel* caption_ = nullptr;
    QString waited_folder_;
    std::optional<vg::scoped_timer::clock::time_point> waiting_since_;
    // Waits that have ended since show.
    vg::scoped_timer::clock::duration waited_{};

public:
    // Test seam: moves the start of the wait under way into the past.
    void test_seam_wait_started_earlier(vg::scoped_timer::clock::duration by)
    {
        if (waiting_since_)
            *waiting_since_ -= by;
    }
};
