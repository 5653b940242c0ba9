#pragma once
// The window's saving-progress dialog. It is visible exactly while a save
// runs, and its cancel flag stops a save between formats.

#include <QDialog>

class MainWindow;

class hv_dialog_saving : public QDialog {
    Q_OBJECT

public:
    // Application-modal, hidden, with the window as parent.
    explicit hv_dialog_saving(MainWindow* window);

    bool cancelled = false;
};
