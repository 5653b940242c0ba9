#include "main_window/main_window.h"

#include <QFileInfo>

namespace {

// Folders and names of nothing are not files to load.
bool names_a_file(QString const& name)
{
    return QFileInfo(name).isFile();
}

}  // namespace

MainWindow::command_line_choice MainWindow::choose_command_line_files(QStringList const& arguments)
{
    // Everything after the program name, "--enable-remote" included: in
    // remote mode it is the first of the names looked at.
    QStringList const names = arguments.mid(1);
    command_line_choice chosen;
    if (names.size() == 1) {
        if (names_a_file(names.at(0)))
            chosen.photo = QFileInfo(names.at(0)).absoluteFilePath();
        return chosen;
    }
    if (names.size() < 2 || !names_a_file(names.at(0)) || !names_a_file(names.at(1)))
        return chosen;
    // The names are compared as given, by code units.
    bool const first_is_photo = names.at(0) < names.at(1);
    chosen.photo = QFileInfo(names.at(first_is_photo ? 0 : 1)).absoluteFilePath();
    chosen.mask = QFileInfo(names.at(first_is_photo ? 1 : 0)).absoluteFilePath();
    return chosen;
}
