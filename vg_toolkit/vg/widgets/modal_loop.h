#pragma once
// A window that waits for a person (a modal dialog, a message box, a file
// dialog) runs an event loop of its own inside whatever opened it. While one
// runs, what it lives on must stay: the application holds back what would
// take that away (closing the main window) until the last has ended. Every
// exec of such a window runs inside a modal_loop.

namespace vg {

class modal_loop {
public:
    modal_loop();
    ~modal_loop();
    modal_loop(modal_loop const&) = delete;
    modal_loop& operator=(modal_loop const&) = delete;

    // How many run now, one inside another (GUI thread).
    static int running();
};

// Runs `exec` (a dialog's exec, a static dialog function) inside a
// modal_loop and returns what it returns.
template <class Exec>
auto in_modal_loop(Exec&& exec)
{
    modal_loop const loop;
    return exec();
}

}  // namespace vg
