// Stored window-geometry bytes, as start-up reads them from the settings:
// checked whole first, then handed to Qt.

#include "main_window/main_window.h"

#include <QApplication>
#include <QByteArray>
#include <QWidget>

#include <cstddef>
#include <cstdint>

namespace {

QWidget* window = nullptr;

}  // namespace

// The application and the widget are made once, before the first input, and
// never destroyed: Qt's set-up and teardown are not what is tested. The
// minimal platform loads no fonts (fontconfig keeps allocations it never
// frees).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "minimal");
    new QApplication(*argc, *argv);
    window = new QWidget;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const bytes(reinterpret_cast<char const*>(data), static_cast<int>(size));
    if (MainWindow::stored_geometry_is_whole(bytes))
        window->restoreGeometry(bytes);
    return 0;
}
