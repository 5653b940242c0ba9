// Loads raster files as the program loads a photo and writes each through
// its saver as PNG (both encoders), TIFF, JPEG and BMP, with a dump of the
// loaded pixels beside them: two builds' outputs of the same files compare
// byte for byte.
//   load_and_save OUTPUT_FOLDER FILE...
#include <vg/image/image_unified.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iostream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList const arguments = app.arguments();
    if (arguments.size() < 3) {
        std::cerr << "usage: load_and_save OUTPUT_FOLDER FILE..." << std::endl;
        return 2;
    }
    QDir const out(arguments[1]);
    int status = 0;
    for (int i = 2; i < arguments.size(); ++i) {
        vg::image_unified_freeimage image;
        if (!image.load(arguments[i], false, false, true)) {
            std::cerr << "cannot load " << arguments[i].toStdString() << std::endl;
            status = 1;
            continue;
        }
        QString const stem = out.filePath(QFileInfo(arguments[i]).fileName());
        QFile pixels(stem + ".pixels");
        if (pixels.open(QIODevice::WriteOnly))
            for (int y = 0; y < image.height(); ++y)
                pixels.write(reinterpret_cast<char const*>(image.data_row(y)),
                             static_cast<qint64>(image.width()) * image.bytes_per_pixel());
        struct output {
            char const* suffix;
            vg::save_libraries library;
        };
        for (output const& o : {output{".png", vg::save_libraries::freeimage}, output{".fast.png", vg::save_libraries::fpng},
                                output{".tif", vg::save_libraries::freeimage}, output{".jpg", vg::save_libraries::freeimage},
                                output{".bmp", vg::save_libraries::freeimage}}) {
            if (!image.save(stem + o.suffix, "", 90, o.library, false, false, true)) {
                std::cerr << "cannot save " << (stem + o.suffix).toStdString() << std::endl;
                status = 1;
            }
        }
    }
    return status;
}
