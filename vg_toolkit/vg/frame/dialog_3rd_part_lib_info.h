#pragma once
// The dialog that lists the libraries the program uses: a heading, the UI
// framework's entry, then one box per library added by the caller, each
// with its name, an attribution and optionally a licence text.

#include <QDialog>
#include <QString>

class QVBoxLayout;

namespace vg {

class dialog_3rd_part_lib_info : public QDialog {
    Q_OBJECT

public:
    struct library {
        QString name;
        // May hold line breaks.
        QString text;
        // Path of a licence text, usually a resource; empty for none.
        QString license_resource;
    };

    explicit dialog_3rd_part_lib_info(QWidget* parent = nullptr);

    void add_library(library const& entry);

    QVBoxLayout* layout = nullptr;

public slots:
    // Fixes the dialog to its size hint, then runs it modally.
    int exec() override;
};

}  // namespace vg
