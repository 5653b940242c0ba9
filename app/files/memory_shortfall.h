#pragma once
// The steps of taking a picture in after its decode (its working form, the
// side file, the composition that follows) may run out of memory: a block,
// a picture or a thread that cannot be had. None of them may end the
// program, stop unattended work at a box, or leave the window half in the
// new subject.

#include <QString>

#include <functional>

class MainWindow;

namespace memory_shortfall {

// Runs `step` of taking in the picture at `path` (read when the memory ran
// out: a step may move it on). When the memory runs out in it
// (std::bad_alloc, a picture the image model could not make, a thread that
// would not start), the window lets go of its subject
// (MainWindow::let_go_of_subject) and the loaders say what could not be
// loaded and why, with the size its header gives: in a box, or in the log
// during unattended work. False then. Inside another such step it only
// runs `step`: the outer one answers for it.
bool within(MainWindow& window, QString const& path, std::function<void()> const& step);

}  // namespace memory_shortfall
