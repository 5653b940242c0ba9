#pragma once
// The dialog that lists the libraries the program uses. Its contents are
// built by the application frame; the toolkit fixes its size at exec().

#include <QDialog>

namespace vg {

class dialog_3rd_part_lib_info : public QDialog {
    Q_OBJECT

public:
    explicit dialog_3rd_part_lib_info(QWidget* parent = nullptr);

public slots:
    // Fixes the dialog to its size hint, then runs it modally.
    int exec() override;
};

}  // namespace vg
