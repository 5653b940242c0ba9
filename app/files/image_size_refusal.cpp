/*
 * Words a refused picture's message and shows it. A refusal already noted for the path wins;
 * without one, the file's header is checked for size. Empty text means neither applies, and then
 * no box appears. A memory shortfall is noted first and shown second, because the text is built
 * from that note.
 */
#include "files/image_size_refusal.h"

#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace image_size_refusal {

QString text(QString const& path)
{
    std::optional<vg::memory_refusal> refusal = vg::memory_refusal_of(path);
    if (!refusal) {
        std::optional<vg::image_size> const size = vg::oversized_image(path);
        if (!size)
            return QString();
        // Known from the header alone, so the last field is false: this selects the size wording
        // at the end, with the current limit.
        refusal = vg::memory_refusal{path, *size, vg::image_pixel_limit(), false};
    }
    vg::image_size const& size = refusal->size;
    QString const file = QFileInfo(path).absoluteFilePath();
    // Converted before multiplying, so a huge width times height cannot overflow an integer; 12000
    // x 9000 gives 108.
    double const megapixels = double(size.width) * double(size.height) / 1e6;
    // Without usable dimensions the pixel figures are left out.
    if (refusal->out_of_memory && (size.width <= 0 || size.height <= 0))
        return QCoreApplication::translate("MainWindow",
                                           "Couldn't open: %1\nThere was not enough memory to work on it.")
            .arg(file);
    if (refusal->out_of_memory)
        return QCoreApplication::translate("MainWindow",
                                           "Couldn't open: %1\nIt is %2 x %3 pixels (%4 megapixels); there was "
                                           "not enough memory to work on it.")
            .arg(file)
            .arg(size.width)
            .arg(size.height)
            .arg(megapixels, 0, 'f', 0);
    return QCoreApplication::translate("MainWindow",
                                       "Couldn't open: %1\nIt is %2 x %3 pixels (%4 megapixels), more than this "
                                       "computer can work on (at most %5 megapixels).")
        .arg(file)
        .arg(size.width)
        .arg(size.height)
        .arg(megapixels, 0, 'f', 0)
        .arg(double(refusal->limit) / 1e6, 0, 'f', 0);
}

bool show(QString const& path)
{
    QString const why = text(path);
    if (why.isEmpty())
        return false;
    // Through "%s", a percent sign in a file name is not taken as a format.
    qWarning("%s", qUtf8Printable(why));
    vg::message_box::critical(nullptr,
                              QCoreApplication::translate("MainWindow", "Error: Couldn't open %1")
                                  .arg(QFileInfo(path).baseName()),
                              why, QMessageBox::Ok, QMessageBox::Ok);
    return true;
}

void show_out_of_memory(QString const& path, vg::image_size size)
{
    vg::note_memory_refusal({path, size, vg::image_pixel_limit(), true});
    show(path);
}

}  // namespace image_size_refusal
