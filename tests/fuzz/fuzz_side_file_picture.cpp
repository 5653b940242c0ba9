// A side file's picture over arbitrary bytes: the brush layer (and the mask
// plane) it gives, read by content whatever the file holds.
#include "files/side_file.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <iostream>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_side_file_picture";
    static char* argv[] = {name, nullptr};
    static QCoreApplication const app(argc, argv);
    static QTemporaryDir const dir;
    static bool const quiet = [] {
        std::cout.setstate(std::ios::failbit);
        std::cerr.setstate(std::ios::failbit);
        return true;
    }();
    (void)quiet;
    QString const path = dir.filePath(QStringLiteral("shot.brush"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<char const*>(data), static_cast<qint64>(size));
    }
    brush_file::grey_plane brush;
    brush_file::grey_plane mask;
    QString problem;
    if (!brush_file::read_side_file_picture(path, brush, mask, &problem))
        return 0;
    // A picture read gives a brush layer, and a mask plane of its size when
    // there is one.
    if (brush.width() <= 0 || brush.height() <= 0)
        std::abort();
    if (mask.width() > 0 && (mask.width() != brush.width() || mask.height() != brush.height()))
        std::abort();
    return 0;
}
