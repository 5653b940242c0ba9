// The stored theme list ("themes" in the settings) over arbitrary text.
#include "main_window/main_window.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QString const text = QString::fromUtf8(reinterpret_cast<char const*>(data), int(size));
    (void)MainWindow::themes_from_text(text);
    return 0;
}
