#pragma once
// Pieces the panel builders share.

#include <QString>

class MainWindow;
class QLineEdit;

namespace vg {
class button_dark;
}

// A 23 x 22 icon button in the panels' two icon colours, without parent;
// an empty path gives a plain button.
vg::button_dark* make_button_with_icon(QString const& icon);

// A read-only path field keeps its text clear of its frame: a path that fits
// shows whole, from its leading "/"; a longer one shows its end, the file.
void keep_path_clear_of_frame(QLineEdit* field);

// After the background kind has shown or hidden the blur row and the output
// size controls: the Background and Save panels fit their new content.
void fit_background_and_save_panels(MainWindow& window);
