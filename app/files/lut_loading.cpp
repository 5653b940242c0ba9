#include "files/lut_loading.h"

#include "main_window/main_window.h"

#include <vg/core/exception.h>
#include <vg/core/scoped_timer.h>
#include <vg/widgets/lineedit.h>
#include <vg/widgets/message_box.h>

#include <QFileInfo>
#include <QMessageBox>

namespace {

// Modification time of the LUT file last read, for the whole process: a
// file that has not changed since is not read again.
struct remembered_lut_time {
    bool set = false;
    QDateTime time;
};
remembered_lut_time lut_time;

QDateTime modification_time(QString const& path)
{
    QFileInfo const info(path);
    return info.exists() ? info.lastModified() : QDateTime();
}

void read_lut(vg::lut_rgba_variable& lut, QString const& path)
{
    // Case-sensitive, on the bytes: "look.CUBE" goes to the .3dl reader.
    QByteArray const name = path.toUtf8();
    if (name.endsWith(".vglut"))
        lut.load_vglut(path);
    else if (name.endsWith(".cube"))
        load_cube_lut(lut, path);
    else
        load_3dl_lut(lut, path);
}

}  // namespace

void MainWindow::load_lut(QString const& path)
{
    QString const shown = le_file_lut != nullptr ? le_file_lut->text() : QString();
    if (!lut_time.set) {
        lut_time.set = true;
        lut_time.time = shown.isEmpty() ? QDateTime() : modification_time(shown);
    }
    if (path.isEmpty()) {
        unload_lut();
        return;
    }

    while (!QFileInfo::exists(path)) {
        QMessageBox::StandardButton const answer = vg::message_box::critical(
            nullptr, tr("Error: Couldn't open %1").arg(path),
            tr("Couldn't open: %1\nDoes it still exist? Is the drive plugged in / reachable?").arg(path),
            QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry);
        if (answer != QMessageBox::Retry) {
            unload_lut();
            return;
        }
    }

    QDateTime const time = modification_time(path);
    if (path == shown && lut_time.time.isValid() && time <= lut_time.time)
        return;

    lut_time.time = time;
    if (le_file_lut != nullptr)
        le_file_lut->setText(path);
    settings.setValue(QStringLiteral("path_lut"), path);
    try {
        // The readers replace `lut` only when the whole file was accepted.
        read_lut(lut, path);
        calc_lut_full();
    } catch (vg::exception const& error) {
        // The LUT kept is the one before; its table follows the file shown.
        calc_lut_full();
        if (vg::message_box::unattended())
            qCritical("%s: %s", qUtf8Printable(path), error.what());
        else
            QMessageBox::critical(this, tr("Error"), QString::fromUtf8(error.what()), QMessageBox::Ok,
                                  QMessageBox::Ok);
    }
}

void MainWindow::unload_lut()
{
    if (le_file_lut != nullptr)
        le_file_lut->setText(QString());
    settings.setValue(QStringLiteral("path_lut"), QString());
    lut.reset();
    calc_lut_full();
}

void MainWindow::calc_lut_full()
{
    vg::scoped_timer timer("calc_lut_full", true);
    // Without a LUT file the compositing leaves the colours as they are and
    // never reads the table: its 64 MB are not spent on the identity.
    if (le_file_lut != nullptr && le_file_lut->text().isEmpty()) {
        lut_full = vg::colour_table();
        return;
    }
    if (lut_full.count() != vg::colour_table::full_count)
        lut_full.allocate(vg::colour_table::full_count);
    lut.expand_into(lut_full.data());
}

void load_desaturation_lut(desaturation_grid& grid, QString const& path)
{
    vg::lut_rgba_variable source(17, std::vector<vg::lut_rgba_variable::entry>(17 * 17 * 17));
    load_3dl_lut(source, path);
    for (int r = 0; r < 17; ++r)
        for (int g = 0; g < 17; ++g)
            for (int b = 0; b < 17; ++b)
                grid[std::size_t(b + 17 * (g + 17 * r))] =
                    vg::lut_rgba_variable::pack(source.sample_at_grid17(r, g, b));
}
