// Stored window-geometry bytes, as start-up reads them from the settings:
// checked whole first, then handed to Qt.

#include "main_window/main_window.h"

#include <QApplication>
#include <QByteArray>
#include <QWidget>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_window_geometry";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    static QWidget window;
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<int>(size));
    if (MainWindow::stored_geometry_is_whole(bytes))
        window.restoreGeometry(bytes);
    return 0;
}
