#pragma once
// The toolkit's main-window base: a QMainWindow that the product's window
// derives from. It adds nothing the product relies on.

#include <QMainWindow>

namespace vg {

class main_window : public QMainWindow {
    Q_OBJECT

public:
    explicit main_window(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags())
        : QMainWindow(parent, flags)
    {
    }
};

}  // namespace vg
