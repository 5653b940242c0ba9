// The save panel's handlers: the export folder, and the output preview
// refreshed when an output-size option changes.

#include "main_window/main_window.h"
#include "frame/settings_value.h"

#include <vg/widgets/checkbox.h>
#include <vg/widgets/modal_loop.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

// Puts the picked folder into path_save and the settings, then has the output file name rebuilt
// from it; a cancelled dialog changes neither. The option handlers redraw only while view_mode is
// 4, whereas resetting the rectangle redraws in every mode.
void MainWindow::on_choose_export_folder()
{
    QString const pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The inner read supplies the default for the outer one: path_save first, then photo_path,
    // then the pictures folder.
    QString start = settings_value::read_folder(
        settings, QStringLiteral("path_save"), settings_value::read_folder(settings, QStringLiteral("photo_path"), pictures));
    // A stored folder may have been deleted or unmounted since.
    if (!QFileInfo(start).isDir())
        start = pictures;
    start += QStringLiteral("/dummy.file");

    QString const chosen = vg::in_modal_loop([&] {
        return test_seam_export_folder_dialog
                   ? test_seam_export_folder_dialog(start)
                   : QFileDialog::getExistingDirectory(this, tr("choose directory to save images to"), start,
                                                       QFileDialog::ShowDirsOnly);
    });
    if (chosen.isEmpty())
        return;
    // path_save keeps a trailing slash: "/a/b" becomes "/a/b/", while the root "/" stays as it is.
    path_save = chosen.endsWith(QLatin1Char('/')) ? chosen : chosen + QLatin1Char('/');
    settings.setValue(QStringLiteral("path_save"), path_save);
    // Must follow the assignment to path_save.
    set_output_filename();
}

void MainWindow::on_output_option_changed()
{
    if (view_mode == 4)
        update_images();
}

void MainWindow::on_output_fit_mode_changed()
{
    if (view_mode == 4)
        update_images();
}

void MainWindow::on_reset_output_rect()
{
    rect_subject = QRect(0, 0, photo.width(), photo.height());
    border_shrink(false, false);
    update_images();
}

void MainWindow::on_shrink_rect_as_subject_size_toggled()
{
    // Stored in every view mode; without the checkbox, false is stored.
    settings.setValue(QStringLiteral("cb_output_shrink_rect_as_subject_size"),
                      cb_output_shrink_rect_as_subject_size != nullptr &&
                          cb_output_shrink_rect_as_subject_size->isChecked());
    if (view_mode == 4)
        update_images();
}
