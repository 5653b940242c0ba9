// The showing of a file name's raw bytes, over arbitrary bytes: never a
// control character or a broken surrogate pair in the text, every byte
// accounted for, and a name the program reaches (with no control bytes)
// shown as the very text Qt makes of it.
#include "files/file_names.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    QByteArray const raw(reinterpret_cast<char const*>(data), static_cast<int>(size));
    QString const text = file_names::shown(raw);
    for (int i = 0; i < text.size(); ++i) {
        QChar const c = text.at(i);
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            std::abort();
        if (c.isHighSurrogate() && (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()))
            std::abort();
        if (c.isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            std::abort();
    }
    // Each byte is either kept in a character or written as four.
    if (text.toUtf8().size() < raw.size())
        std::abort();
    bool controls = false;
    for (char b : raw)
        controls = controls || static_cast<std::uint8_t>(b) < 0x20 || b == 0x7F;
    if (file_names::reachable(raw) && !controls && text != QFile::decodeName(raw))
        std::abort();
    return 0;
}
