#include "files/image_size_refusal.h"

#include <vg/files/image_file_headers.h>
#include <vg/widgets/message_box.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace image_size_refusal {

QString text(QString const& path)
{
    std::optional<vg::image_size> const size = vg::oversized_image(path);
    if (!size)
        return QString();
    double const megapixels = double(size->width) * double(size->height) / 1e6;
    return QCoreApplication::translate("MainWindow",
                                       "Couldn't open: %1\nIt is %2 x %3 pixels (%4 megapixels), more than this "
                                       "computer can work on (at most %5 megapixels).")
        .arg(QFileInfo(path).absoluteFilePath())
        .arg(size->width)
        .arg(size->height)
        .arg(megapixels, 0, 'f', 0)
        .arg(double(vg::image_pixel_limit()) / 1e6, 0, 'f', 0);
}

bool show(QString const& path)
{
    QString const why = text(path);
    if (why.isEmpty())
        return false;
    qWarning("%s", qUtf8Printable(why));
    vg::message_box::critical(nullptr,
                              QCoreApplication::translate("MainWindow", "Error: Couldn't open %1")
                                  .arg(QFileInfo(path).baseName()),
                              why, QMessageBox::Ok, QMessageBox::Ok);
    return true;
}

}  // namespace image_size_refusal
