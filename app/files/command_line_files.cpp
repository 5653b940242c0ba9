#include "main_window/main_window.h"

#include "files/file_name_refusals.h"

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
    // A name looked at that is not UTF-8 reaches here as other text and
    // names nothing: the user is told which file it is, not left with an
    // empty window.
    QStringList missing;
    for (QString const& name : names.mid(0, 2))
        if (!names_a_file(name))
            missing << name;
    file_name_refusals::say_unreachable(missing);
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
